#pragma once

#include "tools/appserver/FaultPlan.h"
#include "tools/appserver/Jobs.h"
#include "tools/appserver/PieceCache.h"
#include "tools/appserver/Providers.h"

#include <QFile>
#include <QString>

#include <memory>
#include <mutex>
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
    // For transport tests and benchmarks:
    QString TraceFile;           // non-empty: every request appended there as one JSON line
    bool RedirectChains = false; // "/redirect/N" answers 302 to "/redirect/N-1"
    QString SetCookie;           // non-empty: every answer carries this Set-Cookie header
    QString StaticFolder;        // non-empty: GET "/NAME" answers that folder's file NAME
    // The key of the piece of a file a task asks for (false: the task is no such request): the
    // compressed replies of such tasks are kept in a cache of at most PieceCacheBytes bytes.
    std::function<bool(const TTaskContext &, TPieceKey &)> PieceKey;
    qint64 PieceCacheBytes = 0; // 0: no cache
};

// The HTTP entry point of the development application server on 127.0.0.1. Every POST (any path)
// is one call: a form body (method, sessionid and the method's parameters) or a binary body (the
// task, "gzipv2"-framed or plain, with the headers method and sessionid). The methods are
// job_process, job_start, job_cancel, job_get_status, job_fetch and get_metadata; tasks go to
// the provider their root element names after their TRUST_CODE was checked. Each request is
// logged on one line to stderr; with a trace file it is also recorded there as received (see
// TraceRequest) before it is answered, so a client that has its answer finds its request there.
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
    // The handler registered for the provider (null when none), for a handler that serves some
    // of its requests and hands the rest to the one before it.
    TProviderHandler Provider(const QString &name) const;
    // Binds 127.0.0.1 at the configured port and returns the port bound.
    int Bind();
    // Serves until Stop.
    void Run();
    void Stop();
    // The cache of piece replies, or nullptr when the server keeps none.
    TPieceCache *PieceCache() const { return FPieces.get(); }

private:
    struct TCall;
    // One POST: parse, dispatch under the fault plan, answer, log.
    void Serve(const httplib::Request &request,
               httplib::Response &response,
               const QByteArray &body);
    // The method, session and task of a form or binary body; the task parsed when it is a
    // document, with its compression wish and ignore marks.
    void ParseCall(const httplib::Request &request, const QByteArray &body, TCall &call);
    // The fault plan's delay and gate, then the fault it names instead of (or around) Dispatch.
    void DispatchWithFaults(const httplib::Request &request,
                            httplib::Response &response,
                            TCall &call);
    void ApplyFault(const TFault &fault,
                    const httplib::Request &request,
                    httplib::Response &response,
                    TCall &call);
    // The reply into the response, "gzipv2"-framed when the task asked for it and the call
    // succeeded; returns the bytes sent (none for a cut connection).
    qsizetype WriteReply(const TCall &call, httplib::Response &response);
    // One line on stderr per request.
    void LogCall(const TCall &call, qsizetype received, qsizetype sent, qint64 nanoseconds);
    void Dispatch(TCall &call);
    QString RunTask(TCall &call);
    // Appends {"method","path","remote_port","headers":{name:value},"body":Base64} to the trace.
    void TraceRequest(const httplib::Request &request, const QByteArray &body);
    // The 302 of a redirect chain; false when the request is none.
    bool Redirect(const httplib::Request &request, httplib::Response &response);
    void ServeStatic(const httplib::Request &request, httplib::Response &response);

    TAppServerConfig FConfig;
    TServerModel FModel;
    TJobTable FJobs;
    TFaultPlan FFaults;
    TProviderTable FProviders;
    std::unique_ptr<httplib::Server> FServer;
    std::mutex FTraceLock;
    QFile FTrace; // under FTraceLock
    std::unique_ptr<TPieceCache> FPieces;
};
