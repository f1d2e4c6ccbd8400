#include "updater/server/HTTPLib_Indy.h"

#include <QScopeGuard>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Frees a curl header list when the request is done.
struct TSListDeleter
{
    void operator()(curl_slist *AList) const { curl_slist_free_all(AList); }
};
using TSList = std::unique_ptr<curl_slist, TSListDeleter>;

void Append(TSList &AList, const QByteArray &ALine)
{
    curl_slist *list = curl_slist_append(AList.get(), ALine.constData());
    if (!list)
        throw std::bad_alloc();
    (void)AList.release();
    AList.reset(list);
}

// The largest announced body length taken in advance: a server's claim is not trusted further.
constexpr curl_off_t MaxReservedBody = 64 << 20;

constexpr long ReceiveBufferSize = 512 << 10;

// What one transfer collects.
struct TTransfer
{
    CURL *Handle;
    QByteArray Body;
    QStringList Headers;
    QString StatusText;
};

size_t WriteBody(char *AData, size_t ASize, size_t ACount, void *ATransfer)
{
    auto &transfer = *static_cast<TTransfer *>(ATransfer);
    // The body is taken in one piece of memory of its announced length, not grown step by step
    // with a copy at every step.
    curl_off_t length = -1;
    if (transfer.Body.isEmpty()
        && curl_easy_getinfo(transfer.Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length)
                   == CURLE_OK
        && length > 0 && length <= MaxReservedBody)
        transfer.Body.reserve(static_cast<qsizetype>(length));
    transfer.Body.append(AData, static_cast<qsizetype>(ASize * ACount));
    return ASize * ACount;
}

// Keeps the headers of the last response only: a proxy's CONNECT answer or an interim
// "100 Continue" starts with a status line of its own.
size_t WriteHeader(char *AData, size_t ASize, size_t ACount, void *ATransfer)
{
    auto &transfer = *static_cast<TTransfer *>(ATransfer);
    const QString line = QString::fromLatin1(AData, static_cast<qsizetype>(ASize * ACount))
                                 .trimmed();
    if (line.startsWith(u"HTTP/", Qt::CaseInsensitive)) {
        transfer.Headers.clear();
        const qsizetype code = line.indexOf(u' ');
        const qsizetype text = code < 0 ? -1 : line.indexOf(u' ', code + 1);
        transfer.StatusText = text < 0 ? QString() : line.mid(text + 1);
    } else if (!line.isEmpty()) {
        transfer.Headers.append(line);
    }
    return ASize * ACount;
}

void InitCurl()
{
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK)
        throw Exception(QString::fromUtf8(curl_easy_strerror(rc)));
}

// Cookies the server set in this transfer: the store is cleared before each request.
QString StoredCookies(CURL *AHandle)
{
    curl_slist *cookies = nullptr;
    if (curl_easy_getinfo(AHandle, CURLINFO_COOKIELIST, &cookies) != CURLE_OK || !cookies)
        return QString();
    QStringList pairs;
    for (curl_slist *item = cookies; item; item = item->next) {
        // Netscape cookie file line: domain, tailmatch, path, secure, expires, name, value.
        const QList<QByteArray> fields = QByteArray(item->data).split('\t');
        if (fields.size() >= 7)
            pairs.append(QString::fromUtf8(fields[5] + '=' + fields[6]));
    }
    curl_slist_free_all(cookies);
    return pairs.join(QStringLiteral("; "));
}

int SocketErrorCode(CURLcode ACode, long AOsErrno)
{
    if (ACode == CURLE_OPERATION_TIMEDOUT)
        return ETIMEDOUT;
    if (AOsErrno != 0)
        return static_cast<int>(AOsErrno);
    return ACode == CURLE_GOT_NOTHING ? ECONNRESET : 0;
}

} // namespace

EHttpSocketError::EHttpSocketError(QString AMessage, int ASystemCode)
    : Exception(std::move(AMessage))
    , FSystemCode(ASystemCode)
{}

struct TfxIndyHttpLib::TfxHttpConnection
{
    explicit TfxHttpConnection(const TfxHttpTimeouts &ATimeouts)
        : FHttp(curl_easy_init())
        , FMulti(curl_multi_init())
    {
        if (!FHttp || !FMulti)
            throw std::bad_alloc();
        // Idle: less than one byte a second for the whole period is no byte at all.
        curl_easy_setopt(FHttp, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ATimeouts.ConnectMs));
        curl_easy_setopt(FHttp, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(FHttp,
                         CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max(1, ATimeouts.IdleMs / 1000)));
        curl_easy_setopt(FHttp, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(FHttp, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(FHttp, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(FHttp, CURLOPT_TCP_NODELAY, 1L);
        // A download's replies run to a hundred kilobytes and more: read in large blocks, a reply
        // takes one or two reads and waits instead of one per 16 KB.
        curl_easy_setopt(FHttp, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
        curl_easy_setopt(FHttp, CURLOPT_COOKIEFILE, ""); // this handle's own cookie store
        curl_easy_setopt(FHttp, CURLOPT_ERRORBUFFER, FErrorText);
        curl_easy_setopt(FHttp, CURLOPT_WRITEFUNCTION, WriteBody);
        curl_easy_setopt(FHttp, CURLOPT_HEADERFUNCTION, WriteHeader);
    }
    ~TfxHttpConnection()
    {
        curl_easy_cleanup(FHttp);
        curl_multi_cleanup(FMulti);
    }
    TfxHttpConnection(const TfxHttpConnection &) = delete;
    TfxHttpConnection &operator=(const TfxHttpConnection &) = delete;

    // Sets the request up and sends what the socket takes of it now. The body, the header list
    // and the transfer must live until Finish or Abandon.
    void Start(const TfxHttpRequestParams &AParams,
               const QByteArray &ABody,
               TSList &AHeaders,
               TTransfer &ATransfer);
    // Whether the request's header and a body of this size have gone out.
    bool RequestSent(qsizetype ABodySize) const;
    // Completes the started request and reads its response.
    ComPtr<IfxHttpResponse> Finish(TTransfer &ATransfer);
    // Drops the started request; a connection left half-way is closed.
    void Abandon();
    void SetProxy(const TfxHttpRequestParams &AParams);

    CURL *FHttp;
    // The handle runs through a multi handle of its own, which keeps the connection's socket
    // alive from one request to the next.
    CURLM *FMulti;
    bool FBusy = false; // guarded by the pool lock
    char FErrorText[CURL_ERROR_SIZE] = {};
};

void TfxIndyHttpLib::TfxHttpConnection::SetProxy(const TfxHttpRequestParams &AParams)
{
    // An explicit empty proxy also keeps curl from taking one from the environment.
    curl_easy_setopt(FHttp, CURLOPT_PROXY, AParams.ProxyServer.toUtf8().constData());
    if (AParams.ProxyServer.isEmpty())
        return;
    bool isNumber = false;
    const int port = AParams.ProxyPort.toInt(&isNumber);
    curl_easy_setopt(FHttp, CURLOPT_PROXYPORT, static_cast<long>(isNumber ? port : 80));
    if (AParams.ProxyAutoAuth) {
        // No credentials of our own: a proxy that asks for them gets none.
        curl_easy_setopt(FHttp, CURLOPT_PROXYUSERNAME, nullptr);
        curl_easy_setopt(FHttp, CURLOPT_PROXYPASSWORD, nullptr);
    } else {
        curl_easy_setopt(FHttp, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(FHttp, CURLOPT_PROXYUSERNAME, AParams.ProxyUserName.toUtf8().constData());
        curl_easy_setopt(FHttp, CURLOPT_PROXYPASSWORD, AParams.ProxyPassword.toUtf8().constData());
    }
}

void TfxIndyHttpLib::TfxHttpConnection::Start(const TfxHttpRequestParams &AParams,
                                              const QByteArray &ABody,
                                              TSList &AHeaders,
                                              TTransfer &ATransfer)
{
    const QString method = AParams.Method.toUpper();
    if (method == u"POST") {
        curl_easy_setopt(FHttp, CURLOPT_POST, 1L);
        curl_easy_setopt(FHttp, CURLOPT_POSTFIELDS, ABody.constData());
        curl_easy_setopt(FHttp, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ABody.size()));
    } else if (method == u"GET") {
        if (!AParams.URLData.isEmpty())
            throw Exception(QStringLiteral("not impemented"));
        curl_easy_setopt(FHttp, CURLOPT_HTTPGET, 1L);
    } else {
        throw Exception(
                QStringLiteral("HTTP (INDY): invalid request method \"%1\"").arg(AParams.Method));
    }

    const QByteArray url = QUrl(AParams.URL).toEncoded();
    curl_easy_setopt(FHttp, CURLOPT_URL, url.constData());
    SetProxy(AParams);

    TSList &headers = AHeaders;
    Append(headers, "Accept: */*");
    // Bodies go at once: waiting for "100 Continue" costs a round trip or a second.
    Append(headers, "Expect:");
    if (!AParams.ContentType.isEmpty())
        Append(headers, "Content-Type: " + AParams.ContentType.toUtf8());
    if (AParams.CustomHeaders)
        for (int i = 0; i < AParams.CustomHeaders->Count(); ++i) {
            const QString line = AParams.CustomHeaders->Strings(i);
            const qsizetype eq = line.indexOf(AParams.CustomHeaders->NameValueSeparator());
            if (eq > 0)
                Append(headers, (line.left(eq) + QStringLiteral(": ") + line.mid(eq + 1)).toUtf8());
        }
    curl_easy_setopt(FHttp, CURLOPT_HTTPHEADER, headers.get());

    curl_easy_setopt(FHttp, CURLOPT_COOKIELIST, "ALL");
    QStringList cookies;
    for (const QString &pair : AParams.Cookies.split(u';', Qt::SkipEmptyParts))
        if (!pair.trimmed().isEmpty())
            cookies.append(pair.trimmed());
    const QByteArray cookieText = cookies.join(QStringLiteral("; ")).toUtf8();
    curl_easy_setopt(FHttp, CURLOPT_COOKIE, cookies.isEmpty() ? nullptr : cookieText.constData());

    curl_easy_setopt(FHttp, CURLOPT_WRITEDATA, &ATransfer);
    curl_easy_setopt(FHttp, CURLOPT_HEADERDATA, &ATransfer);
    FErrorText[0] = 0;
    if (curl_multi_add_handle(FMulti, FHttp) != CURLM_OK)
        throw std::bad_alloc();
    // The request goes out now, over a new connection too: a server that waited for it until
    // the caller finished might have given up. What goes wrong on the way is Finish's to tell.
    for (int running = 1; running > 0;) {
        if (curl_multi_perform(FMulti, &running) != CURLM_OK || RequestSent(ABody.size()))
            break;
        if (running > 0)
            curl_multi_poll(FMulti, nullptr, 0, 1000, nullptr);
    }
}

bool TfxIndyHttpLib::TfxHttpConnection::RequestSent(qsizetype ABodySize) const
{
    long headerBytes = 0;
    curl_off_t bodyBytes = 0;
    curl_easy_getinfo(FHttp, CURLINFO_REQUEST_SIZE, &headerBytes);
    curl_easy_getinfo(FHttp, CURLINFO_SIZE_UPLOAD_T, &bodyBytes);
    return headerBytes > 0 && bodyBytes >= ABodySize;
}

void TfxIndyHttpLib::TfxHttpConnection::Abandon()
{
    curl_multi_remove_handle(FMulti, FHttp);
    curl_easy_setopt(FHttp, CURLOPT_HTTPHEADER, nullptr);
}

ComPtr<IfxHttpResponse> TfxIndyHttpLib::TfxHttpConnection::Finish(TTransfer &ATransfer)
{
    CURLcode rc = CURLE_OK;
    {
        const auto remove = qScopeGuard([this] { Abandon(); });
        for (int running = 1; running > 0;) {
            const CURLMcode mc = curl_multi_perform(FMulti, &running);
            if (mc != CURLM_OK)
                throw EHttpSocketError(QString::fromUtf8(curl_multi_strerror(mc)), 0);
            // The wait ends with the socket's next event; the curl time-outs are checked at
            // least once a second.
            if (running > 0)
                curl_multi_poll(FMulti, nullptr, 0, 1000, nullptr);
        }
        int left = 0;
        while (const CURLMsg *message = curl_multi_info_read(FMulti, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == FHttp)
                rc = message->data.result;
    }
    TTransfer &transfer = ATransfer;
    long status = 0;
    curl_easy_getinfo(FHttp, CURLINFO_RESPONSE_CODE, &status);
    // A refusal is the answer even when the connection broke before its body ended: a proxy that
    // turns a request down without reading its body resets the connection behind its answer.
    // The caller reports only the status text of such an answer, never its headers or body.
    const bool refused = status >= 400 && !transfer.StatusText.isEmpty();
    if (rc != CURLE_OK && !refused) {
        long osErrno = 0;
        curl_easy_getinfo(FHttp, CURLINFO_OS_ERRNO, &osErrno);
        // A socket error is told by its system text; curl's own text carries timings.
        const QString text = osErrno != 0 ? QStringLiteral("%1: %2")
                                                    .arg(QString::fromUtf8(curl_easy_strerror(rc)),
                                                         QString::fromLocal8Bit(std::strerror(
                                                                 static_cast<int>(osErrno))))
                             : FErrorText[0] ? QString::fromUtf8(FErrorText)
                                             : QString::fromUtf8(curl_easy_strerror(rc));
        throw EHttpSocketError(text, SocketErrorCode(rc, osErrno));
    }
    return MakeCom<TfxHttpResponse>(static_cast<int>(status),
                                    transfer.StatusText,
                                    transfer.Headers,
                                    StoredCookies(FHttp),
                                    std::move(transfer.Body));
}

TfxIndyHttpLib::TfxIndyHttpLib(TfxHttpTimeouts ATimeouts)
    : FTimeouts(ATimeouts)
{
    InitCurl();
}

TfxIndyHttpLib::~TfxIndyHttpLib() = default;

TfxIndyHttpLib::TfxHttpConnection &TfxIndyHttpLib::AcquireConnection()
{
    std::lock_guard lock(FLock);
    for (auto it = FConnections.rbegin(); it != FConnections.rend(); ++it)
        if (!(*it)->FBusy) {
            (*it)->FBusy = true;
            return **it;
        }
    FConnections.push_back(std::make_unique<TfxHttpConnection>(FTimeouts));
    FConnections.back()->FBusy = true;
    return *FConnections.back();
}

void TfxIndyHttpLib::ReleaseConnection(TfxHttpConnection &AConnection)
{
    std::lock_guard lock(FLock);
    AConnection.FBusy = false;
}

TfxIndyHttpLib::ConnectionLease::ConnectionLease(TfxIndyHttpLib &APool)
    : FPool(APool)
    , FConnection(APool.AcquireConnection())
{}

TfxIndyHttpLib::ConnectionLease::~ConnectionLease()
{
    FPool.ReleaseConnection(FConnection);
}

// A request on a leased connection, from its start to its response.
class TfxIndyHttpLib::TExchange final : public TfxHttpExchange
{
public:
    TExchange(TfxIndyHttpLib &APool, const TfxHttpRequestParams &AParams)
        : FPool(&APool)
        , FConnection(APool)
        , FBody(AParams.URLData)
        , FTransfer{FConnection->FHttp, {}, {}, {}}
    {
        FConnection->Start(AParams, FBody, FHeaders, FTransfer);
        FStarted = true;
    }
    ~TExchange() override
    {
        if (FStarted)
            FConnection->Abandon();
    }

    ComPtr<IfxHttpResponse> Finish() override
    {
        FStarted = false;
        return FConnection->Finish(FTransfer);
    }

private:
    ComPtr<IfxHttpLib> FPool; // the pool lives as long as the lease on its connection
    ConnectionLease FConnection;
    QByteArray FBody;
    TSList FHeaders;
    TTransfer FTransfer;
    bool FStarted = false;
};

void TfxIndyHttpLib::DoRequest(const TfxHttpRequestParams &AParams,
                               ComPtr<IfxHttpResponse> &AResponse)
{
    AResponse = StartRequest(AParams)->Finish();
}

std::unique_ptr<TfxHttpExchange> TfxIndyHttpLib::StartRequest(const TfxHttpRequestParams &AParams)
{
    return std::make_unique<TExchange>(*this, AParams);
}

bool TfxIndyHttpLib::SameError(const Exception &E, int AErrCode)
{
    if (AErrCode != fxHttpErrNoConnection)
        return false;
    const auto *socketError = dynamic_cast<const EHttpSocketError *>(&E);
    if (!socketError)
        return false;
    const int code = socketError->SystemCode();
    return code == ECONNABORTED || code == ECONNRESET || code == ECONNREFUSED || code == ETIMEDOUT;
}

int TfxIndyHttpLib::ConnectionCount()
{
    std::lock_guard lock(FLock);
    return static_cast<int>(FConnections.size());
}
