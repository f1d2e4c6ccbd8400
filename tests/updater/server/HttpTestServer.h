#pragma once

#include <httplib.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// A real HTTP server on 127.0.0.1 (a free port) for the transport tests: it records every
// request and answers with a handler the test sets. "/redirect/N" answers with a 302 to
// "/redirect/N-1" down to "/redirect/0", which the handler answers.
class THttpTestServer
{
public:
    struct TRecord
    {
        std::string Method;
        std::string Path;
        httplib::Headers Headers;
        QByteArray Body;
        int RemotePort;
    };
    using THandler = std::function<void(const httplib::Request &, httplib::Response &)>;

    THttpTestServer();
    ~THttpTestServer();

    QString Url(const QString &APath = QStringLiteral("/srv")) const;
    void SetHandler(THandler AHandler);
    std::vector<TRecord> Requests();
    // Distinct client connections seen so far.
    int ConnectionCount();

private:
    void Handle(const httplib::Request &ARequest, httplib::Response &AResponse);

    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
    std::mutex FLock;
    THandler FHandler;
    std::vector<TRecord> FRequests;
    std::set<int> FPorts;
};

// A port on 127.0.0.1 where nothing listens (bound and released at once).
int UnusedPort();

// A server that accepts connections, reads the request and resets the connection.
class TResettingServer
{
public:
    TResettingServer();
    ~TResettingServer();
    QString Url() const;

private:
    int FSocket = -1;
    int FPort = 0;
    std::thread FThread;
};
