/*
 * Runs HTTP requests on Qt Network from a thread of their own and turns each reply into a response
 * object or an EHttpNetworkError. DoRequest copies the caller's parameters into a TQtRequest and
 * passes it to TNetworkThread::Execute, which posts it to the network thread and blocks on a
 * future. On that thread Start builds the QNetworkRequest, picks the QNetworkAccessManager kept
 * for the request's proxy setting and arms a connect timer. When the reply finishes, ResultOf
 * turns it into a TQtResult. The managers are created, used and destroyed only on the network
 * thread, and the constructor waits until that thread's event loop can take calls.
 */
#include "updater/server/HTTPLib_WinHttp.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <future>
#include <map>
#include <utility>
#include <vector>

namespace {

// A request copied off the caller's objects, since it is carried out on the network thread.
struct TQtRequest
{
    // Upper-cased by CopyRequest, so "get" becomes "GET" and matches the GET test in Start.
    QByteArray Method;
    QUrl URL;
    QByteArray Body;
    // Name and value pairs in the order they are set: Accept-Encoding first, then Content-Type and
    // Cookie when present, then the custom headers.
    std::vector<std::pair<QByteArray, QByteArray>> Headers;
    QString ProxyServer;
    QString ProxyPort;
    bool ProxyAutoAuth = false;
    QString ProxyUserName;
    QString ProxyPassword;
};

// When Failed is set, only ErrorCode and ErrorText are filled; otherwise only the status, headers,
// cookies and body are filled.
struct TQtResult
{
    bool Failed = false;
    int ErrorCode = 0;
    QString ErrorText;
    int StatusCode = 0;
    QString StatusText;
    QStringList Headers;
    QString Cookies;
    QByteArray Body;
};

// Copies into values this struct owns every field the network thread reads, so no code on that
// thread refers to the caller's parameter object or its header list.
TQtRequest CopyRequest(const TfxHttpRequestParams &AParams)
{
    TQtRequest request;
    request.Method = AParams.Method.toUpper().toUtf8();
    request.URL = QUrl(AParams.URL);
    request.Body = AParams.URLData;
    request.Headers.emplace_back("Accept-Encoding", "identity");
    if (!AParams.ContentType.isEmpty())
        request.Headers.emplace_back("Content-Type", AParams.ContentType.toUtf8());
    if (!AParams.Cookies.isEmpty())
        request.Headers.emplace_back("Cookie", AParams.Cookies.toUtf8());
    // Each custom line is split at its first name-value separator, so "X-Id=7" with '=' gives the
    // header X-Id: 7. A line without the separator, or one that starts with it (eq <= 0), is
    // dropped.
    if (const TStrings *custom = AParams.CustomHeaders)
        for (int i = 0; i < custom->Count(); ++i) {
            const QString line = custom->Strings(i);
            const qsizetype eq = line.indexOf(custom->NameValueSeparator());
            if (eq > 0)
                request.Headers.emplace_back(line.left(eq).toUtf8(), line.mid(eq + 1).toUtf8());
        }
    request.ProxyServer = AParams.ProxyServer;
    request.ProxyPort = AParams.ProxyPort;
    request.ProxyAutoAuth = AParams.ProxyAutoAuth;
    request.ProxyUserName = AParams.ProxyUserName;
    request.ProxyPassword = AParams.ProxyPassword;
    return request;
}

// An empty server gives an explicit NoProxy rather than the application's default proxy. A port
// that is not a number falls back to 80, so "8080" gives 8080 and "" gives 80. With ProxyAutoAuth
// no user or password is set.
QNetworkProxy ProxyOf(const TQtRequest &ARequest)
{
    if (ARequest.ProxyServer.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    bool isNumber = false;
    const int port = ARequest.ProxyPort.toInt(&isNumber);
    QNetworkProxy proxy(QNetworkProxy::HttpProxy,
                        ARequest.ProxyServer,
                        static_cast<quint16>(isNumber ? port : 80));
    if (!ARequest.ProxyAutoAuth) {
        proxy.setUser(ARequest.ProxyUserName);
        proxy.setPassword(ARequest.ProxyPassword);
    }
    return proxy;
}

// Transport failures, as opposed to HTTP answers that Qt also reports as errors (404...).
bool IsTransportError(QNetworkReply::NetworkError AError)
{
    // Qt numbers its network-layer errors below the first proxy error, so only those count here. A
    // proxy, content or protocol error on a reply that carries a status code is passed on as an
    // answer.
    return AError > QNetworkReply::NoError && AError < QNetworkReply::ProxyConnectionRefusedError;
}

// Set on a reply whose connect time-out expired: it is aborted, which Qt reports as a cancel.
const char TimedOutProperty[] = "basaltTimedOut";

TQtResult ResultOf(QNetworkReply &AReply)
{
    // A fired connect timer, Qt's transfer time-out and any other abort all come out as
    // TimeoutError, with "Error code: <n>" appended after a CR.
    TQtResult result;
    // The idle time-out (Qt's transfer time-out) aborts the reply as well.
    if (AReply.property(TimedOutProperty).toBool()
        || AReply.error() == QNetworkReply::OperationCanceledError
        || AReply.error() == QNetworkReply::TimeoutError) {
        result.Failed = true;
        result.ErrorCode = QNetworkReply::TimeoutError;
        result.ErrorText = QStringLiteral("Operation timed out\rError code: ")
                           + QString::number(result.ErrorCode);
        return result;
    }
    const QVariant status = AReply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status code means no HTTP answer arrived at all; the code kept is the raw
    // QNetworkReply::NetworkError value.
    if (!status.isValid() || IsTransportError(AReply.error())) {
        result.Failed = true;
        result.ErrorCode = static_cast<int>(AReply.error());
        result.ErrorText = AReply.errorString() + QStringLiteral("\rError code: ")
                           + QString::number(result.ErrorCode);
        return result;
    }
    // From here on the reply is an answer even when Qt flags it as an error: a 404 gives
    // StatusCode 404 together with its headers and body.
    result.StatusCode = status.toInt();
    result.StatusText = QString::fromLatin1(
            AReply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    for (const auto &[name, value] : AReply.rawHeaderPairs())
        result.Headers.append(QString::fromLatin1(name + ": " + value));
    // Taken straight from the reply's header, because the Manual cookie attributes set in Start
    // keep the manager's cookie jar out of the exchange.
    result.Cookies = QString::fromLatin1(AReply.rawHeader("Set-Cookie"));
    result.Body = AReply.readAll();
    return result;
}

} // namespace

// The thread that runs the requests. Its managers, one per proxy setting, live and die on it;
// they keep connections to the server open between requests.
class TfxWinHttpLib::TNetworkThread final : public QThread
{
public:
    // Blocks until run has created the context object and signalled FReady, so Execute never posts
    // to a null FContext.
    explicit TNetworkThread(const TfxHttpTimeouts &ATimeouts)
        : FTimeouts(ATimeouts)
    {
        std::future<void> ready = FReady.get_future();
        start();
        ready.wait();
    }
    // quit ends the event loop, and wait lets run destroy the managers on the network thread
    // before this object goes away.
    ~TNetworkThread() override
    {
        quit();
        wait();
    }

    // May be called from any thread. The request moves into a queued call on the network thread,
    // and the caller blocks on the future until the reply's finished handler sets it. The promise
    // is shared because both the queued call and the finished connection hold it.
    TQtResult Execute(TQtRequest ARequest)
    {
        auto promise = std::make_shared<std::promise<TQtResult>>();
        std::future<TQtResult> result = promise->get_future();
        QMetaObject::invokeMethod(
                FContext,
                [this, request = std::move(ARequest), promise] { Start(request, promise); },
                Qt::QueuedConnection);
        return result.get();
    }

protected:
    void run() override
    {
        // Lives on the network thread's stack, so calls queued to it run on that thread; it stays
        // alive until exec returns.
        QObject context;
        FContext = &context;
        FReady.set_value();
        exec();
        // Destroys the managers on the thread that created them, after the loop has stopped.
        FManagers.clear();
    }

private:
    // One manager for each distinct proxy type, host, port, user and password, joined with
    // newlines into the map key. Requests with the same proxy setting share a manager and the
    // connections it keeps open.
    QNetworkAccessManager &Manager(const QNetworkProxy &AProxy)
    {
        const QString key = QStringLiteral("%1\n%2\n%3\n%4\n%5")
                                    .arg(int(AProxy.type()))
                                    .arg(AProxy.hostName())
                                    .arg(AProxy.port())
                                    .arg(AProxy.user(), AProxy.password());
        std::unique_ptr<QNetworkAccessManager> &manager = FManagers[key];
        if (!manager) {
            manager = std::make_unique<QNetworkAccessManager>();
            manager->setProxy(AProxy);
            manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
            // Nobody answers proxyAuthenticationRequired or authenticationRequired: without
            // credentials of its own the request gets the server's or proxy's refusal.
        }
        return *manager;
    }

    // Runs on the network thread.
    void Start(const TQtRequest &ARequest, const std::shared_ptr<std::promise<TQtResult>> &APromise)
    {
        QNetworkRequest request(ARequest.URL);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // Forces HTTP/1.1. Cookies are neither loaded from nor saved to the manager's jar, and the
        // cache is neither read nor written, so one request leaves nothing behind for the next.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        for (const auto &[name, value] : ARequest.Headers)
            request.setRawHeader(name, value);
        // Qt's transfer time-out aborts the reply when no data has moved for IdleMs.
        request.setTransferTimeout(FTimeouts.IdleMs);

        QNetworkAccessManager &manager = Manager(ProxyOf(ARequest));
        // A GET with a body, and every other method, goes through sendCustomRequest with the
        // upper-cased verb.
        QNetworkReply *reply = ARequest.Method == "GET" && ARequest.Body.isEmpty()
                                       ? manager.get(request)
                                       : manager.sendCustomRequest(request,
                                                                   ARequest.Method,
                                                                   ARequest.Body);
        // Until the request has gone out, the connect time-out applies.
        auto *connectTimer = new QTimer(reply);
        connectTimer->setSingleShot(true);
        QObject::connect(connectTimer, &QTimer::timeout, reply, [reply] {
            reply->setProperty(TimedOutProperty, true);
            reply->abort();
        });
        // Once the request is sent, the connect timer stops and only the idle time-out applies.
        // The timer is a child of the reply and is deleted with it.
        QObject::connect(reply, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
        connectTimer->start(FTimeouts.ConnectMs);
        // The promise is set from finished alone, and the reply is deleted later on this thread,
        // after ResultOf has read it.
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, APromise] {
            APromise->set_value(ResultOf(*reply));
            reply->deleteLater();
        });
    }

    const TfxHttpTimeouts FTimeouts;
    std::promise<void> FReady;
    QObject *FContext = nullptr;
    std::map<QString, std::unique_ptr<QNetworkAccessManager>> FManagers; // network thread only
};

TfxWinHttpLib::TfxWinHttpLib(TfxHttpTimeouts ATimeouts)
    : FThread(std::make_unique<TNetworkThread>(ATimeouts))
{}

TfxWinHttpLib::~TfxWinHttpLib() = default;

void TfxWinHttpLib::DoRequest(const TfxHttpRequestParams &AParams,
                              ComPtr<IfxHttpResponse> &AResponse)
{
    // Blocks this thread until the network thread delivers the result.
    TQtResult result = FThread->Execute(CopyRequest(AParams));
    if (result.Failed)
        throw EHttpNetworkError(result.ErrorText, result.ErrorCode);
    AResponse = MakeCom<TfxHttpResponse>(result.StatusCode,
                                         result.StatusText,
                                         result.Headers,
                                         result.Cookies,
                                         std::move(result.Body));
}

// Matches only fxHttpErrNoConnection, and only an EHttpNetworkError whose code is a refused
// connection or TimeoutError. TimeoutError covers every abort that ResultOf maps to it.
bool TfxWinHttpLib::SameError(const Exception &E, int AErrCode)
{
    const auto *networkError = dynamic_cast<const EHttpNetworkError *>(&E);
    return AErrCode == fxHttpErrNoConnection && networkError
           && (networkError->ErrorCode() == QNetworkReply::ConnectionRefusedError
               || networkError->ErrorCode() == QNetworkReply::TimeoutError);
}
