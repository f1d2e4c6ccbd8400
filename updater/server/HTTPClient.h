#pragma once

#include "platform/core/Exception.h"
#include "platform/core/Unknown.h"
#include "platform/core/Variant.h"
#include "platform/text/StringList.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// The request layer of the HTTP transport: one request described by TfxHttpRequestParams is
// carried out by a back end (IfxHttpLib: the socket back end of HTTPLib_Indy or the Qt Network
// back end of HTTPLib_WinHttp) and answered by an IfxHttpResponse. TfxHttpRequest adds the proxy
// settings, custom headers, redirect following and the GET/POST helpers on top of a back end;
// TfxHttpParams builds the form text of a request.

// The question SameError answers for code 901: is the exception a failure to reach the server?
inline constexpr int fxHttpErrNoConnection = 901;

// How long a request waits for the server: to connect, and for the next byte while connected. A
// request that waits longer fails as a lost connection does (SameError with code 901).
struct TfxHttpTimeouts
{
    int ConnectMs = 30 * 1000;
    int IdleMs = 10 * 60 * 1000;
};

// One request. CustomHeaders (name=value lines) is not owned and may be null.
struct TfxHttpRequestParams
{
    QString Method; // "GET" or "POST"
    QString URL;
    QByteArray URLData; // the request body
    QString ContentType;
    QString Cookies; // name=value pairs separated by ";"
    const TStrings *CustomHeaders = nullptr;
    QString ProxyServer;
    QString ProxyPort;
    bool ProxyAutoAuth = false;
    QString ProxyUserName;
    QString ProxyPassword;

    // Clears every field and sets method and URL.
    void Init(const QString &AMethod, const QString &AURL);
};

// The answer to one request. It owns its document and headers; one thread at a time.
class IfxHttpResponse : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{51A95A78-9589-4CDF-9C1B-49E4278106FB}");

    // The reply body, positioned anywhere.
    virtual QIODevice &Document() = 0;
    // "Name: value" lines; names compare ignoring case, the name/value separator is ':'.
    virtual TStrings &Headers() = 0;
    // The cookies the server set: name=value pairs joined by "; ".
    virtual QString Cookies() = 0;
    virtual int StatusCode() = 0;
    virtual QString StatusText() = 0;

protected:
    ~IfxHttpResponse() = default;
};

// A request on its way whose response is read later: a download asks for its next piece before it
// writes the one in hand. Finish waits for the response and hands it over, raising what the back
// end raises; an exchange dropped unfinished abandons its request. One thread at a time.
class TfxHttpExchange
{
public:
    virtual ~TfxHttpExchange() = default;
    virtual ComPtr<IfxHttpResponse> Finish() = 0;
};

// A back end that carries out requests. Any thread may call it; requests from several threads
// run side by side.
class IfxHttpLib : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{38FF56D7-D712-4426-81FD-6908DBF26F27}");

    // Sends the request and stores the answer in AResponse whatever its status. Raises the back
    // end's own exception when no answer arrives (connection refused, reset, name not found...).
    virtual void DoRequest(const TfxHttpRequestParams &AParams, ComPtr<IfxHttpResponse> &AResponse)
            = 0;
    // For AErrCode fxHttpErrNoConnection: true when E is this back end's failure to reach the
    // server. False for any other code.
    virtual bool SameError(const Exception &E, int AErrCode) = 0;
    // DoRequest in two halves: the request is sent now, as far as the connection takes it, and
    // its response read by the exchange's Finish. The body and the custom headers must live
    // until then. This default sends the request only in Finish.
    virtual std::unique_ptr<TfxHttpExchange> StartRequest(const TfxHttpRequestParams &AParams);

protected:
    ~IfxHttpLib() = default;
};

// A request object over a back end: proxy settings, content type and custom headers kept between
// calls, and the GET/POST helpers. The helpers return true when the final status is 200; they
// follow up to five redirects (301, 302) with the same method and body, so a sixth redirect in a
// row is the final answer. Body texts are decoded
// by their byte-order mark, as ANSI when there is none.
// One thread at a time (the custom header list is shared by all calls). The helpers raise what
// the back end raises; GetToFile raises EFCreateError when the file cannot be written.
class IfxHttpRequest : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{16F6EA72-475D-4870-9463-39D5ED896A04}");

    virtual QString GetProxyServer() = 0;
    virtual void SetProxyServer(const QString &AValue) = 0;
    virtual QString GetProxyPort() = 0;
    virtual void SetProxyPort(const QString &AValue) = 0;
    virtual bool GetProxyAutoAuth() = 0;
    virtual void SetProxyAutoAuth(bool AValue) = 0;
    virtual QString GetProxyUserName() = 0;
    virtual void SetProxyUserName(const QString &AValue) = 0;
    virtual QString GetProxyPassword() = 0;
    virtual void SetProxyPassword(const QString &AValue) = 0;
    virtual QString GetContentType() = 0;
    virtual void SetContentType(const QString &AValue) = 0;
    // name=value lines sent as request headers with every call; owned by the request.
    virtual TStrings &GetCustomHeaders() = 0;

    virtual bool Get(const QString &AURL,
                     const QString &ACookies,
                     ComPtr<IfxHttpResponse> &AResponse)
            = 0;
    virtual bool Get(const QString &AURL, const QString &ACookies, QString &ABody) = 0;
    virtual bool Get(const QString &AURL, QString &ABody) = 0;
    // On status 200 the body is saved to the file (replacing it).
    virtual bool GetToFile(const QString &AURL, const QString &AFileName) = 0;
    // The body as "application/octet-stream".
    virtual bool Post(const QString &AURL,
                      const QByteArray &AData,
                      const QString &ACookies,
                      ComPtr<IfxHttpResponse> &AResponse)
            = 0;
    // The form text as UTF-8, "application/x-www-form-urlencoded;charset=utf-8".
    virtual bool Post(const QString &AURL,
                      const QString &AForm,
                      const QString &ACookies,
                      ComPtr<IfxHttpResponse> &AResponse)
            = 0;
    virtual bool Post(const QString &AURL,
                      const QString &AForm,
                      QString &ASetCookie,
                      QString &ABody)
            = 0;
    virtual bool Post(const QString &AURL, const QString &AForm, QString &ABody) = 0;
    virtual bool SameError(const Exception &E, int AErrCode) = 0;
    // Reads the system proxy (see TfxHttpRequest) into ProxyServer and ProxyPort; false, with
    // nothing changed, when there is none.
    virtual bool UseSystemProxy() = 0;

protected:
    ~IfxHttpRequest() = default;
};

class TfxHttpRequest final : public TInterfacedObject<IfxHttpRequest>
{
public:
    explicit TfxHttpRequest(ComPtr<IfxHttpLib> ALib);

    QString GetProxyServer() override { return FProxyServer; }
    void SetProxyServer(const QString &AValue) override { FProxyServer = AValue; }
    QString GetProxyPort() override { return FProxyPort; }
    void SetProxyPort(const QString &AValue) override { FProxyPort = AValue; }
    bool GetProxyAutoAuth() override { return FProxyAutoAuth; }
    void SetProxyAutoAuth(bool AValue) override { FProxyAutoAuth = AValue; }
    QString GetProxyUserName() override { return FProxyUserName; }
    void SetProxyUserName(const QString &AValue) override { FProxyUserName = AValue; }
    QString GetProxyPassword() override { return FProxyPassword; }
    void SetProxyPassword(const QString &AValue) override { FProxyPassword = AValue; }
    QString GetContentType() override { return FContentType; }
    void SetContentType(const QString &AValue) override { FContentType = AValue; }
    TStrings &GetCustomHeaders() override { return *FCustomHeaders; }

    bool Get(const QString &AURL,
             const QString &ACookies,
             ComPtr<IfxHttpResponse> &AResponse) override;
    bool Get(const QString &AURL, const QString &ACookies, QString &ABody) override;
    bool Get(const QString &AURL, QString &ABody) override;
    bool GetToFile(const QString &AURL, const QString &AFileName) override;
    bool Post(const QString &AURL,
              const QByteArray &AData,
              const QString &ACookies,
              ComPtr<IfxHttpResponse> &AResponse) override;
    bool Post(const QString &AURL,
              const QString &AForm,
              const QString &ACookies,
              ComPtr<IfxHttpResponse> &AResponse) override;
    bool Post(const QString &AURL,
              const QString &AForm,
              QString &ASetCookie,
              QString &ABody) override;
    bool Post(const QString &AURL, const QString &AForm, QString &ABody) override;
    // A binary POST with these header lines instead of the object's list, in two halves (see
    // IfxHttpLib::StartRequest): calls on several threads at once share nothing that a call
    // changes. Finish follows the redirects. AData and AHeaders must live until then.
    std::unique_ptr<TfxHttpExchange> StartPost(const QString &AURL,
                                               const QByteArray &AData,
                                               const TStrings &AHeaders);
    bool SameError(const Exception &E, int AErrCode) override;
    // The value ProxyServer of the key Software\Microsoft\Windows\CurrentVersion\Internet Settings
    // of HKEY_CURRENT_USER split at its first ":" into host and port; without one, the http_proxy
    // (else https_proxy) environment variable, a URL or host:port.
    bool UseSystemProxy() override;

private:
    // Sends the request with this object's settings; the exchange follows redirects.
    std::unique_ptr<TfxHttpExchange> Start(TfxHttpRequestParams AParams);
    ComPtr<IfxHttpResponse> Execute(TfxHttpRequestParams AParams);

    ComPtr<IfxHttpLib> FLib;
    QString FProxyServer;
    QString FProxyPort;
    bool FProxyAutoAuth = false;
    QString FProxyUserName;
    QString FProxyPassword;
    QString FContentType;
    std::unique_ptr<TStringList> FCustomHeaders;
};

// A response held in memory, the form both back ends hand out.
class TfxHttpResponse final : public TInterfacedObject<IfxHttpResponse>
{
public:
    // AHeaders are "Name: value" lines.
    TfxHttpResponse(int AStatusCode,
                    const QString &AStatusText,
                    const QStringList &AHeaders,
                    const QString &ACookies,
                    QByteArray ADocument);

    QIODevice &Document() override { return FDocument; }
    TStrings &Headers() override { return *FHeaders; }
    QString Cookies() override { return FCookies; }
    int StatusCode() override { return FStatusCode; }
    QString StatusText() override { return FStatusText; }

private:
    int FStatusCode;
    QString FStatusText;
    std::unique_ptr<TStringList> FHeaders;
    QString FCookies;
    QByteArray FData;
    QBuffer FDocument;
};

// The value of a response header, trimmed; empty when absent.
QString HttpHeaderValue(const TStrings &AHeaders, const QString &AName);

struct TfxHttpParam
{
    QString Name;
    Variant Value;
};

// A form parameter list: names compare ignoring case and keep their first position.
// A value; one thread at a time.
class TfxHttpParams
{
public:
    void Clear() { FParams.clear(); }
    int Count() const { return static_cast<int>(FParams.size()); }
    const TfxHttpParam &Item(int AIndex) const { return FParams.at(AIndex); }
    // Null when there is no such parameter.
    Variant Param(const QString &AName) const;
    // Replaces the value of an existing parameter or appends a new one.
    void SetParam(const QString &AName, const Variant &AValue);
    // Sets each parameter of another list by name.
    void Append(const TfxHttpParams &AParams);
    // The form text: name[=value] joined by "&". A null value gives the name alone; a date
    // "YYYY-MM-DD" and/or "THH:MM:SS.ZZZ" for its positive date and time parts; any other value
    // its text with space and ASCII punctuation as %XX (upper-case hex) and every other character
    // (letters, digits, control and non-ASCII characters) as it is.
    QString GetURLStr() const;

private:
    std::vector<TfxHttpParam> FParams;
};
