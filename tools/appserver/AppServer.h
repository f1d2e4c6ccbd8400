#pragma once

#include "FaultPlan.h"
#include "Jobs.h"
#include "Providers.h"

#include <QString>

#include <memory>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

struct TAppServerConfig
{
    int Port = 8080;          // 0: any free port
    TServerModelConfig Model; // users, certificates, session conflicts, version
    int JobPolls = -1;        // ≥ 0: tasks outside the session providers start jobs with that
                              // many incomplete polls; < 0: they are answered at once
    qint64 FirstJobID = 1;
    std::vector<TFault> Faults;
};

// The HTTP entry point of the development application server on 127.0.0.1. Every POST (any path)
// is one call: a form body (method, sessionid and the method's parameters) or a binary body (the
// task, "gzipv2"-framed or plain, with the headers method and sessionid). The methods are
// job_process, job_start, job_cancel, job_get_status, job_fetch and get_metadata; tasks go to
// the provider their root element names after their TRUST_CODE was checked. Each request is
// logged on one line to stderr.
// Threads: Bind, Run and RegisterProvider on one thread; Stop from any thread; the requests are
// served on the HTTP library's worker threads. Bind raises Exception when the port is taken.
class TAppServer
{
public:
    explicit TAppServer(TAppServerConfig config);
    ~TAppServer();
    TAppServer(const TAppServer &) = delete;
    TAppServer &operator=(const TAppServer &) = delete;

    // Adds or replaces the handler of a provider (the root element name, upper case).
    void RegisterProvider(const QString &name, TProviderHandler handler);
    // Binds 127.0.0.1 at the configured port and returns the port bound.
    int Bind();
    // Serves until Stop.
    void Run();
    void Stop();

private:
    struct TCall;
    void Serve(const httplib::Request &request,
               httplib::Response &response,
               const QByteArray &body);
    void Dispatch(TCall &call);
    QString RunTask(TCall &call);

    TAppServerConfig FConfig;
    TServerModel FModel;
    TJobTable FJobs;
    TFaultPlan FFaults;
    TProviderTable FProviders;
    std::unique_ptr<httplib::Server> FServer;
};
