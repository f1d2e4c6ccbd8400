/*
 * Runs a local HTTP server that answers the job protocol's POST calls, can serve files of one
 * folder over GET and can answer chains of redirects. A POST passes Serve, ParseCall,
 * DispatchWithFaults, then either ApplyFault or Dispatch and RunTask, and ends in WriteReply and
 * LogCall, with one TCall carrying the request's state through all of them. The provider table,
 * job table, model, piece cache and trace file are shared by the worker threads of the pool. Bind
 * must come before Run, which only listens on the socket Bind opened; Stop ends Run.
 */
#include "tools/appserver/AppServer.h"

#include "tools/appserver/DataSetProvider.h"
#include "tools/appserver/WireFormat.h"

#include <httplib.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

// RunTask answers a job_process task that it turns into a job with this prefix followed by the
// job's id.
const QString JobStartedPrefix = QStringLiteral("job started:");

// The task trust code: lower-case MD5 of the UTF-8 text of the root's name and the attributes
// action, ID, VERSION, DOCUMENT_ID, DOCUMENTCLASS_ID and ref_name.
QString TrustCode(const TTaskContext &task)
{
    // The root's tag and the attribute values are joined with no separator in the order listed, so
    // the client must build the code from the same list in the same order.
    QString text = task.Task.tagName();
    for (const char *name :
         {"action", "ID", "VERSION", "DOCUMENT_ID", "DOCUMENTCLASS_ID", "ref_name"})
        text += task.Attr(QString::fromLatin1(name));
    return Md5Hex(text.toUtf8(), false);
}

// Parses a decimal id; empty or non-numeric text fails, and the BadRequest message names the
// field, so a job_id of "abc" yields an error that mentions job_id.
qint64 ToID(const QString &text, const char *what)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        throw EServerTaskError(ServerErrorCode::BadRequest,
                               QStringLiteral("Неверный %1 \"%2\".")
                                       .arg(QLatin1String(what), text));
    return value;
}

// The HTTP library has no way for a handler to abandon its connection, so the handler finds its
// socket by the connection's address pair and cuts it: a shutdown sends the end of stream
// without a reply; disconnecting the socket (AF_UNSPEC) makes the kernel send a reset. The
// library's own write then fails and it closes the descriptor as usual.
void CutConnection(const httplib::Request &request, bool reset)
{
    std::error_code error;
    // The error_code overload never throws: if the descriptor folder cannot be read the loop
    // simply does not run and nothing is cut.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        // Descriptors that are not sockets fail getsockname and are skipped. The listening socket
        // shares the local port but has no peer, so getpeername fails and it is skipped too. Only
        // IPv4 sockets are compared, which fits the loopback address Bind uses.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0
            || local.sin_family != AF_INET || ntohs(local.sin_port) != request.local_port
            || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0
            || ntohs(peer.sin_port) != request.remote_port)
            continue;
        if (reset) {
            // A zero linger time makes the stack drop unsent data, so the connection ends with a
            // reset instead of an orderly close.
            const linger abortive{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            sockaddr unspecified{};
            unspecified.sa_family = AF_UNSPEC;
            connect(fd, &unspecified, sizeof unspecified);
        } else {
            shutdown(fd, SHUT_RDWR);
        }
        // On loopback the local and remote port pair picks out one connection, so the first match
        // ends the search; when nothing matches, the function returns without cutting anything.
        return;
    }
}

// The reply with the root element's attribute set; a reply that is no document stays as it is.
QString WithRootAttribute(const QString &reply, const QString &name, const QString &value)
{
    // Only the root element's markup is returned, so nothing outside it survives. The UTF-8
    // setting keeps non-ASCII text as characters.
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    if (!doc.loadXML(reply) || !doc.documentElement())
        return reply;
    doc.setEncoding(QStringLiteral("UTF-8"));
    doc.documentElement().setAttribute(name, value);
    return doc.documentElement().xml();
}

} // namespace

// One request as it goes through the server.
struct TAppServer::TCall
{
    QString Method;
    // Stays 0 when the session id is absent or not a number.
    qint64 SessionID = 0;
    std::map<QString, QString> Params; // form parameters
    QString TaskText;                  // job_process and job_start
    IXMLDOMElement Task;               // parsed when the text is a document
    bool Zip = false;                  // the task asked for a compressed reply
    std::vector<int> Ignored;          // the codes of the task's ignore marks
    QString Reply;
    // 0 means the connection was cut and WriteReply sends nothing; other values become the HTTP
    // status.
    int Status = 200;
    QString Note;                             // for the log: the fault applied
    bool Truncate = false;                    // send half of the body only (fault)
    // Set only when no fault matched, and RunTask reads or fills the piece cache only then, so
    // replies altered by Attr or Cut never enter the cache.
    bool Cacheable = false;                   // no fault touches the reply
    // Set only after the provider has answered a cacheable task; WriteReply then stores the framed
    // reply under it.
    std::optional<TPieceKey> PieceKey;        // the piece the task asks for
    std::shared_ptr<const QByteArray> Cached; // its reply, framed, from the cache

    // A name missing from the form gives an empty string.
    QString Param(const char *name) const
    {
        const auto it = Params.find(QString::fromLatin1(name));
        return it == Params.end() ? QString() : it->second;
    }
    // Both helpers give empty strings when the task did not parse; fault matching and the log then
    // see no provider or action.
    QString Provider() const { return Task ? Task.tagName() : QString(); }
    QString Action() const { return Task ? TaskAttr(Task, QStringLiteral("action")) : QString(); }
};

TAppServer::TAppServer(TAppServerConfig config)
    : FConfig(std::move(config))
    , FModel(FConfig.Model)
    , FJobs(FConfig.FirstJobID)
    , FFaults(FConfig.Faults)
    , FProviders(StandardProviders())
    , FServer(std::make_unique<httplib::Server>())
{
    // Clients keep their connections (the pool of the socket back end); enough workers that
    // several kept connections do not starve new ones, and no cap on requests per connection.
    FServer->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // The count is effectively unlimited, so a kept connection is never closed for having served
    // too many requests.
    FServer->set_keep_alive_max_count(1000000);
    // Headers and body go out in separate writes: without this a kept connection waits for the
    // delayed acknowledgement of the first before the second leaves.
    FServer->set_tcp_nodelay(true);
    // The cache needs both a byte budget and a key function; without either FPieces stays null and
    // every cache step is skipped.
    if (FConfig.PieceCacheBytes > 0 && FConfig.PieceKey)
        FPieces = std::make_unique<TPieceCache>(FConfig.PieceCacheBytes);
    // The trace is appended to; if it cannot be opened, construction throws and the server does
    // not start.
    if (!FConfig.TraceFile.isEmpty()) {
        FTrace.setFileName(FConfig.TraceFile);
        if (!FTrace.open(QIODevice::WriteOnly | QIODevice::Append))
            throw Exception(QStringLiteral("cannot write the trace \"%1\"").arg(FConfig.TraceFile));
    }
    // The cookie header goes out with every response, including redirects, errors and static
    // files.
    if (!FConfig.SetCookie.isEmpty())
        FServer->set_default_headers({{"Set-Cookie", FConfig.SetCookie.toStdString()}});
    FServer->Post(".*",
                  [this](const httplib::Request &request,
                         httplib::Response &response,
                         const httplib::ContentReader &reader) {
                      // Read the body here: the library refuses form bodies above 8 KB itself.
                      QByteArray body;
                      // Returning true keeps the reader going, so the whole body is gathered in
                      // memory before the call is traced and served.
                      reader([&](const char *data, size_t size) {
                          body.append(data, static_cast<qsizetype>(size));
                          return true;
                      });
                      TraceRequest(request, body);
                      if (!Redirect(request, response))
                          Serve(request, response, body);
                  });
    // The GET route exists only when a static folder is configured.
    if (!FConfig.StaticFolder.isEmpty())
        FServer->Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
            TraceRequest(request, QByteArray());
            if (!Redirect(request, response))
                ServeStatic(request, response);
        });
}

// Writes one compact JSON line per request. The body is base64, so gzip frames and other binary
// bodies survive the text file.
void TAppServer::TraceRequest(const httplib::Request &request, const QByteArray &body)
{
    if (FConfig.TraceFile.isEmpty())
        return;
    QJsonObject headers;
    for (const auto &[name, value] : request.headers)
        // Leave out what the HTTP library adds of its own (the connection's addresses).
        if (!name.starts_with("LOCAL_") && !name.starts_with("REMOTE_"))
            headers.insert(QString::fromStdString(name), QString::fromStdString(value));
    const QJsonObject line{{QStringLiteral("method"), QString::fromStdString(request.method)},
                           {QStringLiteral("path"), QString::fromStdString(request.path)},
                           {QStringLiteral("remote_port"), request.remote_port},
                           {QStringLiteral("headers"), headers},
                           {QStringLiteral("body"), QString::fromLatin1(body.toBase64())}};
    // The lock keeps lines from different workers from interleaving, and the flush after each line
    // keeps the trace complete if the process is killed.
    std::lock_guard lock(FTraceLock);
    FTrace.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    FTrace.flush();
}

// With chains enabled, /redirect/3 answers 302 to /redirect/2, then /redirect/1, then /redirect/0.
// At 0, or when the number does not parse and atoi gives 0, the request falls through to normal
// handling, where a GET of redirect/0 gets 404 because the name holds a slash.
bool TAppServer::Redirect(const httplib::Request &request, httplib::Response &response)
{
    const std::string prefix = "/redirect/";
    if (!FConfig.RedirectChains || !request.path.starts_with(prefix))
        return false;
    const int left = std::atoi(request.path.c_str() + prefix.size());
    if (left <= 0)
        return false;
    response.status = 302;
    response.set_header("Location", prefix + std::to_string(left - 1));
    std::fprintf(stderr, "%s %s status=302\n", request.method.c_str(), request.path.c_str());
    return true;
}

void TAppServer::ServeStatic(const httplib::Request &request, httplib::Response &response)
{
    // Only plain names of the folder itself: nothing outside it can be asked for.
    const QString name = QString::fromStdString(request.path).sliced(1);
    // The file object is built before the checks but is opened only when every name check passes,
    // because the condition short-circuits.
    QFile file(QDir(FConfig.StaticFolder).filePath(name));
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.')
        || !file.open(QIODevice::ReadOnly)) {
        response.status = 404;
    } else {
        response.status = 200;
        response.set_content(file.readAll().toStdString(), "application/octet-stream");
    }
    std::fprintf(stderr, "GET %s status=%d\n", request.path.c_str(), response.status);
}

TAppServer::~TAppServer() = default;

void TAppServer::RegisterProvider(const QString &name, TProviderHandler handler)
{
    // Names are stored upper-cased, so lookups ignore case, and registering a name again replaces
    // its handler.
    FProviders[name.toUpper()] = std::move(handler);
}

TProviderHandler TAppServer::Provider(const QString &name) const
{
    const auto it = FProviders.find(name.toUpper());
    // An unknown name gives an empty handler.
    return it == FProviders.end() ? TProviderHandler() : it->second;
}

int TAppServer::Bind()
{
    const char *host = "127.0.0.1";
    // Port 0 lets the library pick a free port, and the return value tells the caller which one.
    // Either way the server listens on loopback only.
    const int port = FConfig.Port == 0
                             ? FServer->bind_to_any_port(host)
                             : (FServer->bind_to_port(host, FConfig.Port) ? FConfig.Port : -1);
    if (port <= 0)
        throw Exception(QStringLiteral("cannot listen on %1:%2")
                                .arg(QLatin1String(host))
                                .arg(FConfig.Port));
    return port;
}

void TAppServer::Run()
{
    // Blocks the calling thread until Stop is called from another thread.
    FServer->listen_after_bind();
}

void TAppServer::Stop()
{
    FServer->stop();
}

void TAppServer::Serve(const httplib::Request &request,
                       httplib::Response &response,
                       const QByteArray &body)
{
    QElapsedTimer timer;
    timer.start();
    TCall call;
    // Failures become reply texts, not HTTP errors: the status stays 200 and WriteReply still
    // runs, so a task that asked for zip receives its error text framed. Task errors keep their
    // own code; any other Exception is reported as BadRequest with the "exception:" prefix.
    try {
        ParseCall(request, body, call);
        DispatchWithFaults(request, response, call);
    } catch (const EServerTaskError &e) {
        call.Reply = ServerErrorText(QStringLiteral("error:"), e.Code(), e.Message(), false);
    } catch (const Exception &e) {
        call.Reply = ServerErrorText(QStringLiteral("exception:"),
                                     ServerErrorCode::BadRequest,
                                     e.Message(),
                                     false);
    }
    const qsizetype sent = WriteReply(call, response);
    LogCall(call, body.size(), sent, timer.nsecsElapsed());
}

void TAppServer::ParseCall(const httplib::Request &request, const QByteArray &body, TCall &call)
{
    // Two encodings are accepted: a form body holding the method, sessionid and task fields, or
    // method and sessionid headers with the task in a GZipV2 frame as the body.
    const bool form = request.get_header_value("Content-Type")
                              .starts_with("application/x-www-form-urlencoded");
    if (form) {
        call.Params = DecodeFormBody(body);
        call.Method = call.Param("method");
        call.SessionID = call.Param("sessionid").toLongLong();
        call.TaskText = call.Param("task");
    } else {
        call.Method = QString::fromStdString(request.get_header_value("method"));
        call.SessionID = QString::fromStdString(request.get_header_value("sessionid")).toLongLong();
        call.TaskText = QString::fromUtf8(UnframeGZipV2(body));
    }
    // Only the two task methods parse XML; the other methods read their arguments from Params.
    if (call.Method != u"job_process" && call.Method != u"job_start")
        return;
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    // An unparsable task leaves Task null; RunTask then re-parses the text to report why.
    if (!doc.loadXML(call.TaskText) || !doc.documentElement())
        return;
    // Texts of the task that providers answer back stay UTF-8, not character references.
    doc.setEncoding(QStringLiteral("UTF-8"));
    call.Task = doc.documentElement();
    // Only the exact value "1" asks for a compressed reply.
    call.Zip = TaskAttr(call.Task, QStringLiteral("zip_result")) == u"1";
    // An ignore_exception child whose id is not a number is recorded as 0.
    for (const IXMLDOMNode &child : call.Task.childNodes())
        if (child.nodeName() == u"ignore_exception")
            call.Ignored.push_back(
                    TaskAttr(IXMLDOMElement::Cast(child), QStringLiteral("id")).toInt());
}

void TAppServer::DispatchWithFaults(const httplib::Request &request,
                                    httplib::Response &response,
                                    TCall &call)
{
    // Matching uses the call's method, provider, action and ignore codes.
    const TFaultDecision decision = FFaults.Match(call.Method,
                                                  call.Provider(),
                                                  call.Action(),
                                                  call.Ignored);
    // A delay and a gate apply first and in addition to any fault. A gate that stays closed for 10
    // seconds lets the call through anyway and logs a timeout.
    if (decision.DelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(decision.DelayMs));
        call.Note = QStringLiteral(" delay=%1ms").arg(decision.DelayMs);
    }
    if (decision.Gate)
        call.Note += decision.Gate->Pass(std::chrono::seconds(10))
                             ? QStringLiteral(" gate=open")
                             : QStringLiteral(" gate=timeout");
    if (decision.Fault) {
        ApplyFault(*decision.Fault, request, response, call);
    } else {
        call.Cacheable = true;
        Dispatch(call);
    }
}

void TAppServer::ApplyFault(const TFault &fault,
                            const httplib::Request &request,
                            httplib::Response &response,
                            TCall &call)
{
    // Drop and Reset cut the connection and set status 0 so nothing is written. Http sends the
    // fault's status, with its text as both reason and body. Attr and Cut run the real dispatch
    // first and then change the reply. Delay and Gate were already handled by the caller.
    switch (fault.Kind) {
    case TFault::Drop:
    case TFault::Reset:
        CutConnection(request, fault.Kind == TFault::Reset);
        call.Status = 0;
        call.Note += fault.Kind == TFault::Reset ? QStringLiteral(" fault=reset")
                                                 : QStringLiteral(" fault=drop");
        break;
    case TFault::Http:
        call.Status = fault.Number;
        response.reason = fault.Text.toStdString();
        call.Reply = fault.Text;
        call.Note += QStringLiteral(" fault=http");
        break;
    case TFault::Error:
    case TFault::Ignorable:
    case TFault::Exception:
        call.Reply = ServerErrorText(fault.Kind == TFault::Exception ? QStringLiteral("exception:")
                                                                     : QStringLiteral("error:"),
                                     fault.Number,
                                     fault.Text,
                                     fault.Kind == TFault::Ignorable);
        call.Note += QStringLiteral(" fault=error");
        break;
    case TFault::Qor:
        call.Reply = QStringLiteral("QOR-") + fault.Text;
        call.Note += QStringLiteral(" fault=qor");
        break;
    case TFault::Reply:
        call.Reply = fault.Text;
        call.Note += QStringLiteral(" fault=reply");
        break;
    case TFault::Attr:
        Dispatch(call);
        call.Reply = WithRootAttribute(call.Reply, fault.Text, fault.Value);
        call.Note += QStringLiteral(" fault=attr");
        break;
    case TFault::Cut:
        Dispatch(call);
        call.Truncate = true;
        call.Note += QStringLiteral(" fault=truncate");
        break;
    case TFault::Delay:
    case TFault::Gate:
        break;
    }
}

qsizetype TAppServer::WriteReply(const TCall &call, httplib::Response &response)
{
    if (call.Status == 0)
        return 0;
    // Only successful zip replies are framed; a 503 from an Http fault goes out as plain text even
    // when the task asked for zip.
    const bool framed = call.Zip && call.Status == 200;
    // A cache hit sends the stored frame as it is, with no new compression.
    if (call.Cached && framed) {
        const qsizetype sent = call.Truncate ? call.Cached->size() / 2 : call.Cached->size();
        response.status = call.Status;
        response.set_content(call.Cached->constData(), size_t(sent), "application/octet-stream");
        return sent;
    }
    QByteArray content = call.Reply.toUtf8();
    if (framed)
        content = FrameGZipV2(content);
    // PieceKey is set only for a provider answer under cacheable conditions, so no error text,
    // fault reply or job reply is ever stored.
    if (framed && call.PieceKey && FPieces)
        FPieces->Store(*call.PieceKey, content);
    // Truncation keeps the first half of the bytes, rounded down: 1001 bytes send 500. The
    // returned count is what the log reports as out.
    const qsizetype sent = call.Truncate ? content.size() / 2 : content.size();
    response.status = call.Status;
    // The one copy into the response: a file piece makes most replies of an update.
    response.set_content(content.constData(),
                         size_t(sent),
                         framed ? "application/octet-stream" : "text/plain; charset=utf-8");
    return sent;
}

void TAppServer::LogCall(const TCall &call, qsizetype received, qsizetype sent, qint64 nanoseconds)
{
    // A logged line looks like "job_process PROV/act session=5 in=120 out=64 2.3ms status=200
    // cache=hit". An empty method is shown as "-", and each note carries its own leading space.
    const QString target = call.Task ? QStringLiteral(" %1/%2").arg(call.Provider(), call.Action())
                                     : QString();
    std::fprintf(stderr,
                 "%s%s session=%lld in=%lld out=%lld %.1fms status=%d%s\n",
                 qPrintable(call.Method.isEmpty() ? QStringLiteral("-") : call.Method),
                 qPrintable(target),
                 static_cast<long long>(call.SessionID),
                 static_cast<long long>(received),
                 static_cast<long long>(sent),
                 static_cast<double>(nanoseconds) / 1e6,
                 call.Status,
                 qPrintable(call.Note));
}

void TAppServer::Dispatch(TCall &call)
{
    const QString &method = call.Method;
    if (method == u"job_process") {
        call.Reply = RunTask(call);
        return;
    }
    // The task runs now and only its result waits in the job table together with the zip flag. The
    // job-id reply itself goes out plain, and job_fetch restores the flag so the result is framed
    // then. A negative poll count is treated as 0 here.
    if (method == u"job_start") {
        const QString result = RunTask(call);
        const qint64 id = FJobs.Start({result, call.Zip},
                                      call.Provider() + u'/' + call.Action(),
                                      std::max(FConfig.JobPolls, 0));
        call.Zip = false;
        call.Reply = QStringLiteral("<job job_id=\"%1\"/>").arg(id);
        return;
    }
    // Every other method checks the session before doing anything.
    if (method == u"get_metadata") {
        FModel.CheckSession(call.SessionID);
        call.Reply = SampleDataSetMetadata(call.Param("provider_name"));
        return;
    }
    if (method == u"job_cancel" || method == u"job_get_status" || method == u"job_fetch") {
        FModel.CheckSession(call.SessionID);
        const qint64 id = ToID(call.Param("job_id"), "job_id");
        if (method == u"job_cancel") {
            call.Reply = QStringLiteral("<job job_id=\"%1\" ok=\"%2\"/>")
                                 .arg(id)
                                 .arg(FJobs.Cancel(id) ? 1 : 0);
        } else if (method == u"job_get_status") {
            call.Reply = FJobs.Poll(id).ToXml(id);
        } else {
            TJobResult result = FJobs.Fetch(id);
            call.Zip = result.Zip;
            call.Reply = std::move(result.Text);
        }
        return;
    }
    // An unknown method is the one case that answers with HTTP 400 and a plain-text body.
    call.Status = 400;
    call.Reply = QStringLiteral("Unknown method \"%1\"").arg(method);
}

QString TAppServer::RunTask(TCall &call)
{
    // The text is parsed a second time only to get the parser's reason for the error message.
    if (!call.Task) {
        const IXMLDOMDocument doc = IXMLDOMDocument::Create();
        doc.loadXML(call.TaskText);
        throw EServerTaskError(ServerErrorCode::BadRequest,
                               QStringLiteral("Неверный документ задания: %1")
                                       .arg(doc.parseError().reason));
    }
    const TTaskContext task{FModel, call.Task, call.SessionID};
    // A missing or wrong TRUST_CODE is rejected before the provider is looked up.
    if (task.Attr(QStringLiteral("TRUST_CODE")) != TrustCode(task))
        throw EServerTaskError(ServerErrorCode::TrustCode,
                               QStringLiteral("Неверный код доверия задания."));
    const QString provider = call.Provider().toUpper();
    const auto it = FProviders.find(provider);
    if (it == FProviders.end())
        throw EServerTaskError(ServerErrorCode::UnknownProvider,
                               QStringLiteral("Провайдер \"%1\" не найден.").arg(call.Provider()));
    std::optional<TPieceKey> pieceKey;
    // The cache is used only when it exists, no fault applied, zip was asked, the method is
    // job_process and jobs are off (JobPolls < 0). A key function that returns false leaves this
    // task uncached.
    if (FPieces && call.Cacheable && call.Zip && call.Method == u"job_process"
        && FConfig.JobPolls < 0) {
        TPieceKey key;
        if (FConfig.PieceKey(task, key)) {
            if (auto cached = FPieces->Find(key)) {
                // The provider's own check, which the kept reply passes by.
                FModel.CheckSession(call.SessionID);
                call.Cached = std::move(cached);
                call.Note += QStringLiteral(" cache=hit");
                // On a hit the reply text is empty; WriteReply sends the cached frame instead.
                return QString();
            }
            pieceKey = key;
        }
    }
    // If the provider throws, nothing below runs, so no key is set and no job is started.
    QString result = it->second(task);
    // Only the provider's own answer is kept, never an error text.
    call.PieceKey = pieceKey;
    // Session work is answered at once; other tasks run as jobs when the server is set to.
    if (FConfig.JobPolls >= 0 && call.Method == u"job_process" && provider != u"SESSIONPROVIDER"
        && provider != u"PUBLIC") {
        const qint64 id = FJobs.Start({std::move(result), call.Zip},
                                      call.Provider() + u'/' + call.Action(),
                                      FConfig.JobPolls);
        return JobStartedPrefix + QString::number(id);
    }
    return result;
}
