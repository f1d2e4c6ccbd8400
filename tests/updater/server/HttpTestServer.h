#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <vector>

// The development application server (tools/appserver) as the HTTP tests use it: the real binary
// on a free loopback port, with a trace of every request it receives.

// One request as the server recorded it in its trace (appserver --trace).
struct TRecord
{
    QString Method;
    QString Path;
    int RemotePort = 0;
    std::map<QString, QString> Headers; // lower-case names
    QByteArray Body;

    // The header's value, empty when absent; the name compares ignoring case.
    QString Header(const QString &AName) const;
};

// Starts appserver with the switches (plus --port 0 and --trace) and waits, at most 10 s, for its
// "listening" line; raises std::runtime_error when it does not come. Stops the server on
// destruction. Its log (stderr) goes to a file so that a full pipe can never block it.
// One thread uses an object.
class TAppServerProcess
{
public:
    explicit TAppServerProcess(const QStringList &AArgs = {});
    ~TAppServerProcess();
    TAppServerProcess(const TAppServerProcess &) = delete;
    TAppServerProcess &operator=(const TAppServerProcess &) = delete;

    int Port() const { return FPort; }
    QString Url(const QString &APath = QStringLiteral("/srv")) const;
    // Every request so far, oldest first: the server writes a request down before it answers, so
    // a request whose answer arrived is there.
    std::vector<TRecord> Requests() const;
    TRecord LastRequest() const;
    // Client connections seen so far (distinct client ports).
    int ConnectionCount() const;
    QString Log() const;

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    int FPort = 0;
};

// A loopback port where nothing listens (bound and released at once).
int UnusedPort();
