/*
 * Carries out TfxHttpRequest's helpers: each one fills a TfxHttpRequestParams, Start stamps it
 * with the object's proxy, content type and header settings, and a TRedirectingExchange over the
 * back end sends it. That exchange starts the first request through IfxHttpLib::StartRequest as
 * soon as it is built, so a back end that overrides StartRequest sends at once, while the default
 * TDeferredExchange waits until Finish. Each redirect after that is sent with DoRequest once the
 * previous answer is in. The helpers call Start and Finish back to back through Execute, while
 * StartPost leaves Finish to its caller. TfxHttpResponse holds a reply in memory behind a QBuffer,
 * and TfxHttpParams turns a parameter list into form text.
 */
#include "updater/server/HTTPClient.h"

#include "platform/core/DateTime.h"
#include "platform/registry/Registry.h"
#include "platform/text/Encodings.h"

#include <QSaveFile>
#include <QUrl>

#include <cmath>

namespace {

const QString FormContentType = QStringLiteral("application/x-www-form-urlencoded;charset=utf-8");
const QString BinaryContentType = QStringLiteral("application/octet-stream");
// The redirect counter starts at zero, so five redirects are followed and a sixth redirect
// response is returned as the answer.
constexpr int MaxRedirects = 5;

bool IsRedirect(int AStatus)
{
    // Only 301 and 302 are followed; any other status, such as 303 or 307, ends the exchange as
    // the final answer.
    return AStatus == 301 || AStatus == 302;
}

QString BodyText(IfxHttpResponse &AResponse)
{
    QIODevice &document = AResponse.Document();
    // The document may be left at any position, so it is rewound first; a byte-order mark picks
    // the decoding, and without one the bytes are read as ANSI.
    document.seek(0);
    return DecodeDetectingBom(document.readAll(), TEncoding::Ansi).Text;
}

// The next address of a redirect; a relative Location is taken relative to the current one.
QString RedirectTarget(const QString &ACurrent, IfxHttpResponse &AResponse)
{
    const QUrl location(HttpHeaderValue(AResponse.Headers(), QStringLiteral("Location")));
    if (location.isRelative())
        return QUrl(ACurrent).resolved(location).toString();
    return location.toString();
}

bool EncodedInForm(char16_t c)
{
    // These ranges are the space and the ASCII punctuation; letters, digits, control characters
    // and non-ASCII characters fall outside them and are not escaped.
    return (c >= 32 && c <= 47) || (c >= 58 && c <= 63) || (c >= 91 && c <= 96)
           || (c >= 123 && c <= 126);
}

QString EncodeFormValue(const QString &AValue)
{
    static const char Hex[] = "0123456789ABCDEF";
    QString result;
    result.reserve(AValue.size());
    for (const QChar ch : AValue) {
        const char16_t c = ch.unicode();
        // Every escaped code is at most 126, so both c >> 4 and c & 15 index Hex; for example a
        // space (32) becomes %20 and '&' (38) becomes %26.
        if (EncodedInForm(c)) {
            result += u'%';
            result += QLatin1Char(Hex[c >> 4]);
            result += QLatin1Char(Hex[c & 15]);
        } else {
            result += ch;
        }
    }
    return result;
}

// Fixed ISO-like text, independent of the format settings.
QString FormatFormDate(double AValue)
{
    QString result;
    // The integer part gives the date and the fraction gives the time, each written only when it
    // is positive. So 0 gives an empty text, a whole number gives only YYYY-MM-DD, and a negative
    // value gives neither part.
    const double datePart = std::trunc(AValue);
    if (datePart > 0) {
        int year, month, day;
        DecodeDate(AValue, year, month, day);
        result = QString::asprintf("%04d-%02d-%02d", year, month, day);
    }
    if (AValue - datePart > 0) {
        int hour, minute, second, msec;
        DecodeTime(AValue, hour, minute, second, msec);
        result += QString::asprintf("T%02d:%02d:%02d.%03d", hour, minute, second, msec);
    }
    return result;
}

// "host:port" or "scheme://host:port/" of a proxy environment variable.
bool SplitProxyUrl(const QString &AValue, QString &AHost, QString &APort)
{
    const QString text = AValue.trimmed();
    if (text.isEmpty())
        return false;
    const QUrl url = QUrl::fromUserInput(text.contains(u"://") ? text
                                                               : QStringLiteral("http://") + text);
    if (url.host().isEmpty())
        return false;
    AHost = url.host();
    APort = QString::number(url.port(80));
    return true;
}

TfxHttpRequestParams BinaryPost(const QString &AURL,
                                const QByteArray &AData,
                                const QString &ACookies,
                                const TStrings *AHeaders)
{
    TfxHttpRequestParams params;
    params.Init(QStringLiteral("POST"), AURL);
    params.URLData = AData;
    params.ContentType = BinaryContentType;
    params.Cookies = ACookies;
    // The header list is only pointed to, so it has to stay alive until the exchange is finished.
    params.CustomHeaders = AHeaders;
    return params;
}

// A request sent only when its response is asked for.
class TDeferredExchange final : public TfxHttpExchange
{
public:
    TDeferredExchange(ComPtr<IfxHttpLib> ALib, TfxHttpRequestParams AParams)
        : FLib(std::move(ALib))
        , FParams(std::move(AParams))
    {}

    ComPtr<IfxHttpResponse> Finish() override
    {
        ComPtr<IfxHttpResponse> response;
        // The whole request runs here, so nothing is sent until Finish is called.
        FLib->DoRequest(FParams, response);
        return response;
    }

private:
    ComPtr<IfxHttpLib> FLib;
    TfxHttpRequestParams FParams;
};

// The first request's exchange, then the redirects it leads to, each sent when the one before
// is answered.
class TRedirectingExchange final : public TfxHttpExchange
{
public:
    TRedirectingExchange(ComPtr<IfxHttpLib> ALib, TfxHttpRequestParams AParams)
        : FLib(std::move(ALib))
        , FParams(std::move(AParams))
        , FFirst(FLib->StartRequest(FParams))
    {}

    ComPtr<IfxHttpResponse> Finish() override
    {
        ComPtr<IfxHttpResponse> response = FFirst->Finish();
        for (int redirects = 0;; ++redirects) {
            // A redirect past the last one followed is the answer as it stands.
            if (!IsRedirect(response->StatusCode()) || redirects == MaxRedirects)
                return response;
            // A redirect keeps the stored method, body, cookies and headers and changes only the
            // URL, and each later hop is sent synchronously with DoRequest.
            FParams.URL = RedirectTarget(FParams.URL, *response);
            FLib->DoRequest(FParams, response);
        }
    }

private:
    ComPtr<IfxHttpLib> FLib;
    TfxHttpRequestParams FParams;
    std::unique_ptr<TfxHttpExchange> FFirst;
};

} // namespace

std::unique_ptr<TfxHttpExchange> IfxHttpLib::StartRequest(const TfxHttpRequestParams &AParams)
{
    return std::make_unique<TDeferredExchange>(ComPtr<IfxHttpLib>(this), AParams);
}

void TfxHttpRequestParams::Init(const QString &AMethod, const QString &AURL)
{
    *this = TfxHttpRequestParams();
    Method = AMethod;
    URL = AURL;
}

TfxHttpRequest::TfxHttpRequest(ComPtr<IfxHttpLib> ALib)
    : FLib(std::move(ALib))
    , FCustomHeaders(std::make_unique<TStringList>())
{}

std::unique_ptr<TfxHttpExchange> TfxHttpRequest::Start(TfxHttpRequestParams AParams)
{
    AParams.ProxyServer = FProxyServer;
    AParams.ProxyPort = FProxyPort;
    AParams.ProxyAutoAuth = FProxyAutoAuth;
    AParams.ProxyUserName = FProxyUserName;
    AParams.ProxyPassword = FProxyPassword;
    // An empty object content type leaves the one the helper chose (form or octet-stream) in
    // place; a set one overrides both.
    if (!FContentType.isEmpty())
        AParams.ContentType = FContentType;
    // Headers passed by StartPost take precedence; otherwise the params point at the object's own
    // list, which is shared by every call on this object.
    if (!AParams.CustomHeaders)
        AParams.CustomHeaders = FCustomHeaders.get();
    return std::make_unique<TRedirectingExchange>(FLib, std::move(AParams));
}

ComPtr<IfxHttpResponse> TfxHttpRequest::Execute(TfxHttpRequestParams AParams)
{
    return Start(std::move(AParams))->Finish();
}

bool TfxHttpRequest::Get(const QString &AURL,
                         const QString &ACookies,
                         ComPtr<IfxHttpResponse> &AResponse)
{
    TfxHttpRequestParams params;
    params.Init(QStringLiteral("GET"), AURL);
    params.Cookies = ACookies;
    AResponse = Execute(std::move(params));
    // Any other final status, including an unfollowed sixth redirect, returns false, but the
    // response is still handed back.
    return AResponse->StatusCode() == 200;
}

bool TfxHttpRequest::Get(const QString &AURL, const QString &ACookies, QString &ABody)
{
    ComPtr<IfxHttpResponse> response;
    const bool ok = Get(AURL, ACookies, response);
    // The body is decoded even when the status is not 200, so an error page still reaches the
    // caller.
    ABody = BodyText(*response);
    return ok;
}

bool TfxHttpRequest::Get(const QString &AURL, QString &ABody)
{
    return Get(AURL, QString(), ABody);
}

bool TfxHttpRequest::GetToFile(const QString &AURL, const QString &AFileName)
{
    ComPtr<IfxHttpResponse> response;
    // A non-200 answer writes nothing. QSaveFile replaces the target only on commit, so a failed
    // write leaves any existing file as it was.
    if (!Get(AURL, QString(), response))
        return false;
    QIODevice &document = response->Document();
    document.seek(0);
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(document.readAll()) < 0 || !file.commit())
        throw EFCreateError(
                QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, file.errorString()));
    return true;
}

std::unique_ptr<TfxHttpExchange> TfxHttpRequest::StartPost(const QString &AURL,
                                                           const QByteArray &AData,
                                                           const TStrings &AHeaders)
{
    // The caller's header list goes in here, so Start keeps it instead of the object's shared
    // list, and no cookies are sent.
    return Start(BinaryPost(AURL, AData, QString(), &AHeaders));
}

bool TfxHttpRequest::Post(const QString &AURL,
                          const QByteArray &AData,
                          const QString &ACookies,
                          ComPtr<IfxHttpResponse> &AResponse)
{
    AResponse = Execute(BinaryPost(AURL, AData, ACookies, nullptr));
    return AResponse->StatusCode() == 200;
}

bool TfxHttpRequest::Post(const QString &AURL,
                          const QString &AForm,
                          const QString &ACookies,
                          ComPtr<IfxHttpResponse> &AResponse)
{
    TfxHttpRequestParams params;
    params.Init(QStringLiteral("POST"), AURL);
    params.URLData = AForm.toUtf8();
    params.ContentType = FormContentType;
    params.Cookies = ACookies;
    AResponse = Execute(std::move(params));
    return AResponse->StatusCode() == 200;
}

bool TfxHttpRequest::Post(const QString &AURL,
                          const QString &AForm,
                          QString &ASetCookie,
                          QString &ABody)
{
    ComPtr<IfxHttpResponse> response;
    const bool ok = Post(AURL, AForm, QString(), response);
    // The cookies come from the final response of the redirect chain.
    ASetCookie = response->Cookies();
    ABody = BodyText(*response);
    return ok;
}

bool TfxHttpRequest::Post(const QString &AURL, const QString &AForm, QString &ABody)
{
    QString cookies;
    return Post(AURL, AForm, cookies, ABody);
}

bool TfxHttpRequest::SameError(const Exception &E, int AErrCode)
{
    return FLib->SameError(E, AErrCode);
}

bool TfxHttpRequest::UseSystemProxy()
{
    QString host;
    QString port;
    try {
        TRegistry registry(KEY_READ);
        registry.SetRootKey(HKEY_CURRENT_USER);
        if (registry.OpenKeyReadOnly(QStringLiteral(
                    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"))) {
            const QString value = registry.ReadString(QStringLiteral("ProxyServer"));
            // Only the first colon splits the value: "proxy:8080" gives proxy and 8080, and a
            // value with no colon is all host with no port.
            const qsizetype colon = value.indexOf(u':');
            host = colon < 0 ? value : value.left(colon);
            port = colon < 0 ? QString() : value.mid(colon + 1);
        }
    } catch (const Exception &) {
        host.clear(); // an unreadable setting is no setting
    }
    // A value such as ":8080" leaves a port with an empty host, so the port is cleared before the
    // environment variables are tried, http_proxy first and then https_proxy.
    if (host.isEmpty()) {
        port.clear();
        if (!SplitProxyUrl(qEnvironmentVariable("http_proxy"), host, port)
            && !SplitProxyUrl(qEnvironmentVariable("https_proxy"), host, port))
            return false;
    }
    FProxyServer = host;
    FProxyPort = port;
    return true;
}

TfxHttpResponse::TfxHttpResponse(int AStatusCode,
                                 const QString &AStatusText,
                                 const QStringList &AHeaders,
                                 const QString &ACookies,
                                 QByteArray ADocument)
    : FStatusCode(AStatusCode)
    , FStatusText(AStatusText)
    , FHeaders(std::make_unique<TStringList>())
    , FCookies(ACookies)
    , FData(std::move(ADocument))
{
    FHeaders->SetNameValueSeparator(u':');
    for (const QString &line : AHeaders)
        FHeaders->Add(line);
    // The buffer reads FData, which this object owns, so the document lives as long as the
    // response; it is opened read-only at position 0.
    FDocument.setBuffer(&FData);
    FDocument.open(QIODevice::ReadOnly);
}

QString HttpHeaderValue(const TStrings &AHeaders, const QString &AName)
{
    for (int i = 0; i < AHeaders.Count(); ++i) {
        const QString line = AHeaders.Strings(i);
        const qsizetype colon = line.indexOf(u':');
        // A colon at position 0 means the line has no name, so it is skipped. The first matching
        // line wins, so only the first value of a repeated header is returned.
        if (colon > 0 && line.left(colon).trimmed().compare(AName, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QString();
}

Variant TfxHttpParams::Param(const QString &AName) const
{
    for (const TfxHttpParam &param : FParams)
        if (param.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return param.Value;
    return Null();
}

void TfxHttpParams::SetParam(const QString &AName, const Variant &AValue)
{
    for (TfxHttpParam &param : FParams)
        if (param.Name.compare(AName, Qt::CaseInsensitive) == 0) {
            param.Value = AValue;
            return;
        }
    // An existing name keeps its position and its first spelling; a new name is added at the end.
    FParams.push_back(TfxHttpParam{AName, AValue});
}

void TfxHttpParams::Append(const TfxHttpParams &AParams)
{
    for (const TfxHttpParam &param : AParams.FParams)
        SetParam(param.Name, param.Value);
}

QString TfxHttpParams::GetURLStr() const
{
    QString result;
    for (const TfxHttpParam &param : FParams) {
        // Separators go between entries, found by address, so an empty list gives empty text;
        // names are written without encoding.
        if (&param != &FParams.front())
            result += u'&';
        result += param.Name;
        if (VarIsNull(param.Value))
            continue;
        result += u'=';
        // Dates bypass EncodeFormValue, which would otherwise escape their '-', ':' and '.'
        // characters.
        if (VarType(param.Value) == varDate)
            result += FormatFormDate(param.Value.AsDate());
        else
            result += EncodeFormValue(VarToStr(param.Value));
    }
    return result;
}
