/*
 * Carries the session over HTTP: every call is a POST to one URL read from the HTTP section.
 * Settings come through a reader callback, either from an ini file or from elsewhere, and choose
 * the library, its time-outs and the proxy. Plain calls send a form with method, sessionid and
 * their own fields. Compressed jobs send the packed task as the body, with method and sessionid as
 * header lines. FLock guards the session id and the shared request's header list. Send turns
 * failed posts into ENError, and replies are decompressed as text.
 */
#include "updater/server/NServerConn.Http.h"

#include "basalt/utils/NXMLUtils.h"
#include "platform/core/ResourceString.h"
#include "platform/text/IniFile.h"
#include "updater/server/CompressionUtils.h"
#include "updater/server/HTTPLib_Indy.h"
#include "updater/server/HTTPLib_WinHttp.h"
#include "updater/server/NError.h"

#include <climits>

namespace {

const TResourceString SNoServerConnection("Нет соединения с сервером приложений.");

const QString HttpSection = QStringLiteral("HTTP");

// A time-out of the SERVER section in whole seconds; the default when missing or not positive.
int TimeoutMs(const TfxHTTPConnection::TReadSetting &ARead, const QString &AName, int ADefaultMs)
{
    bool ok = false;
    const int seconds = ARead(QStringLiteral("SERVER"), AName).trimmed().toInt(&ok);
    // The value is trimmed first, so " 20 " gives 20000. "0", "-5", "abc", a missing key, or
    // anything above INT_MAX / 1000 (2147483) keeps the default, so the product never overflows.
    return ok && seconds > 0 && seconds <= INT_MAX / 1000 ? seconds * 1000 : ADefaultMs;
}

ComPtr<IfxHttpLib> CreateHttpLib(const TfxHTTPConnection::TReadSetting &ARead)
{
    TfxHttpTimeouts timeouts;
    timeouts.ConnectMs = TimeoutMs(ARead, QStringLiteral("ConnectTimeout"), timeouts.ConnectMs);
    timeouts.IdleMs = TimeoutMs(ARead, QStringLiteral("IdleTimeout"), timeouts.IdleMs);
    const QString name = ARead(HttpSection, QStringLiteral("HttpLib")).toUpper();
    // The name is compared after toUpper, so "winhttp" also selects WinHttp. Any other value,
    // empty included, selects Indy.
    if (name == u"WINHTTP")
        return MakeCom<TfxWinHttpLib>(timeouts);
    return MakeCom<TfxIndyHttpLib>(timeouts);
}

void ApplyProxySettings(IfxHttpRequest &AHTTP, const TfxHTTPConnection::TReadSetting &ARead)
{
    const QString port = ARead(HttpSection, QStringLiteral("ProxyPort"));
    const QString authentication = ARead(HttpSection, QStringLiteral("ProxyAuthentication"))
                                           .toUpper();
    const QString user = ARead(HttpSection, QStringLiteral("ProxyUser"));
    const QString password = ARead(HttpSection, QStringLiteral("ProxyPassword"));
    const QString server = ARead(HttpSection, QStringLiteral("ProxyServer"));
    const QString enable = ARead(HttpSection, QStringLiteral("ProxyEnable")).toUpper();

    // The proxy is used when ProxyEnable is TRUE, or when ProxyEnable is empty and a ProxyServer
    // is given. Any other ProxyEnable value, such as "FALSE", leaves the request untouched.
    if (!(enable == u"TRUE" || (enable.isEmpty() && !server.isEmpty())))
        return;
    // Enabled without a server means the system's proxy, and ProxyPort is then ignored.
    if (server.isEmpty()) {
        AHTTP.UseSystemProxy();
    } else {
        AHTTP.SetProxyServer(server);
        AHTTP.SetProxyPort(port);
    }
    if (authentication.isEmpty() || authentication == u"AUTO") {
        AHTTP.SetProxyAutoAuth(true);
    } else if (authentication == u"TRUE" || authentication == u"MANUAL") {
        AHTTP.SetProxyAutoAuth(false);
        AHTTP.SetProxyUserName(user);
        AHTTP.SetProxyPassword(password);
    }
}

// The integer after `name="` up to the next double quote.
int ExtractAttribute(const QString &AReply, const QString &AName)
{
    // For example, a reply holding job_id="42", with name job_id, gives 42.
    return XMLResponsePr::ExtractInt(AReply, AName + QStringLiteral("=\""), QStringLiteral("\""));
}

} // namespace

TfxHTTPConnection::TfxHTTPConnection(const TMemIniFile &AIniFile)
    : TfxHTTPConnection([&AIniFile](const QString &ASection, const QString &AIdent) {
        // The reader is called only while the delegated constructor runs, so it does not outlive
        // AIniFile.
        return AIniFile.ReadString(ASection, AIdent, QString());
    })
{}

TfxHTTPConnection::TfxHTTPConnection(const TReadSetting &AReadSetting)
{
    const ComPtr<TfxHttpRequest> request = MakeCom<TfxHttpRequest>(CreateHttpLib(AReadSetting));
    // FRequest is a plain pointer into the object that FHTTP keeps referenced. It is needed for
    // StartPost, which the interface does not offer.
    FRequest = request.get();
    FHTTP = request;
    FURL = AReadSetting(HttpSection, QStringLiteral("URL"));
    ApplyProxySettings(*FHTTP, AReadSetting);
}

void TfxHTTPConnection::Disconnect()
{
    std::lock_guard lock(FLock);
    // Only the id is cleared; the request, URL and proxy settings stay for the next login.
    FSessionID = 0;
}

void TfxHTTPConnection::SetSessionID(int64_t AID)
{
    std::lock_guard lock(FLock);
    FSessionID = AID;
}

ComPtr<IfxHttpResponse> TfxHTTPConnection::Send(
        const std::function<bool(ComPtr<IfxHttpResponse> &)> &APost)
{
    ComPtr<IfxHttpResponse> response;
    try {
        // A post that reports failure must fill the response, because its status text becomes the
        // ENError message.
        if (!APost(response))
            throw ENError(response->StatusText(), QString());
    } catch (const ENError &) {
        throw;
    } catch (const Exception &E) {
        // A lost connection becomes an ENError with code E_ABORT, the fixed message, two CRs and
        // the library's text. Other exceptions pass on unchanged.
        if (FHTTP->SameError(E, fxHttpErrNoConnection))
            throw ENError(SNoServerConnection.Load() + QStringLiteral("\r\r") + E.Message(),
                          static_cast<int>(E_ABORT));
        throw;
    }
    return response;
}

QString TfxHTTPConnection::FormCall(const QString &AMethod, const TfxHttpParams &AParams)
{
    // The lock is held through the whole post, because the session id and the request's header
    // list are shared with BinaryCall.
    std::lock_guard lock(FLock);
    // The headers are cleared so that a form call does not carry the method and sessionid header
    // lines left by BinaryCall.
    FHTTP->GetCustomHeaders().Clear();
    TfxHttpParams params;
    params.SetParam(QStringLiteral("method"), AMethod);
    // method and sessionid come first; the caller's fields are appended after them.
    params.SetParam(QStringLiteral("sessionid"), static_cast<long long>(FSessionID));
    params.Append(AParams);
    const QString form = params.GetURLStr();
    return GZipV2DecompressText(Send([&](ComPtr<IfxHttpResponse> &AResponse) {
                                    return FHTTP->Post(FURL, form, QString(), AResponse);
                                })->Document());
}

QString TfxHTTPConnection::BinaryCall(const QByteArray &ABody)
{
    std::lock_guard lock(FLock);
    TStrings &headers = FHTTP->GetCustomHeaders();
    headers.Clear();
    headers.AddPair(QStringLiteral("method"), QStringLiteral("job_process"));
    headers.AddPair(QStringLiteral("sessionid"), QString::number(FSessionID));
    return GZipV2DecompressText(Send([&](ComPtr<IfxHttpResponse> &AResponse) {
                                    return FHTTP->Post(FURL, ABody, QString(), AResponse);
                                })->Document());
}

QString TfxHTTPConnection::ProcessJob(const QString &ATask, bool ACompress)
{
    // A compressed task goes as the raw body with header lines; an uncompressed one goes as the
    // form field "task".
    if (ACompress)
        return BinaryCall(GZipV2CompressLarge(ATask.toUtf8()));
    TfxHttpParams params;
    params.SetParam(QStringLiteral("task"), ATask);
    return FormCall(QStringLiteral("job_process"), params);
}

// A compressed job's binary POST: it carries its own header lines, so it takes no lock of the
// connection and calls on several threads run side by side.
class TfxHTTPConnection::TBinaryJobCall final : public TJobCallAhead
{
public:
    TBinaryJobCall(TfxHTTPConnection &AConnection, const QString &ATask)
        : FConnection(&AConnection)
        , FBody(GZipV2CompressLarge(ATask.toUtf8()))
    {
        // The header list belongs to this call, which is why it avoids the shared headers that
        // FormCall and BinaryCall clear.
        FHeaders.AddPair(QStringLiteral("method"), QStringLiteral("job_process"));
        {
            // The lock is held only to read the id, so a job started now carries the id that is
            // current at its start.
            std::lock_guard lock(AConnection.FLock);
            FHeaders.AddPair(QStringLiteral("sessionid"), QString::number(AConnection.FSessionID));
        }
        // What goes wrong now is raised by Finish, in the call's turn.
        try {
            // The exchange starts at once; Finish waits for it later.
            FExchange = AConnection.FRequest->StartPost(AConnection.FURL, FBody, FHeaders);
        } catch (const Exception &) {
            FFailure = std::current_exception();
        }
    }

    void Finish(TPackedReply &AReply) override
    {
        AReply = TPackedReply(FConnection
                                      ->Send([this](ComPtr<IfxHttpResponse> &AResponse) {
                                          // Raising inside the post lets Send map the stored
                                          // failure like any other, for example a lost connection.
                                          if (FFailure)
                                              std::rethrow_exception(FFailure);
                                          AResponse = FExchange->Finish();
                                          // Any status other than 200 makes Send raise ENError
                                          // with the status text.
                                          return AResponse->StatusCode() == 200;
                                      })
                                      ->Document());
    }

private:
    // The reference keeps the connection alive while the call is pending.
    ComPtr<TfxHTTPConnection> FConnection;
    QByteArray FBody;
    TStringList FHeaders;
    std::unique_ptr<TfxHttpExchange> FExchange;
    std::exception_ptr FFailure;
};

void TfxHTTPConnection::ProcessJobUtf8(const QString &ATask, bool ACompress, TPackedReply &AReply)
{
    if (!ACompress) {
        INServerConnection::ProcessJobUtf8(ATask, ACompress, AReply);
        return;
    }
    // Start and finish run back to back, so this is the blocking form of the call started ahead.
    TBinaryJobCall(*this, ATask).Finish(AReply);
}

std::unique_ptr<TJobCallAhead> TfxHTTPConnection::StartJobUtf8(const QString &ATask, bool ACompress)
{
    // Only compressed jobs are started ahead; null means there is no call ahead.
    if (!ACompress)
        return nullptr;
    return std::make_unique<TBinaryJobCall>(*this, ATask);
}

int TfxHTTPConnection::StartJob(const QString &ATask)
{
    TfxHttpParams params;
    params.SetParam(QStringLiteral("task"), ATask);
    // The reply's job_id attribute is the new job's id.
    return ExtractAttribute(FormCall(QStringLiteral("job_start"), params),
                            QStringLiteral("job_id"));
}

bool TfxHTTPConnection::CancelJob(int AJobID)
{
    TfxHttpParams params;
    params.SetParam(QStringLiteral("job_id"), AJobID);
    // The job counts as cancelled only when the reply's ok attribute is above zero.
    return ExtractAttribute(FormCall(QStringLiteral("job_cancel"), params), QStringLiteral("ok"))
           > 0;
}

Variant TfxHTTPConnection::GetJobStatus(int AJobID)
{
    TfxHttpParams params;
    params.SetParam(QStringLiteral("job_id"), AJobID);
    // The decompressed reply text is returned as the Variant, with no further parsing.
    return FormCall(QStringLiteral("job_get_status"), params);
}

QString TfxHTTPConnection::FetchJob(int AJobID)
{
    TfxHttpParams params;
    params.SetParam(QStringLiteral("job_id"), AJobID);
    return FormCall(QStringLiteral("job_fetch"), params);
}

Variant TfxHTTPConnection::GetMetadata(const QString &AProviderName)
{
    TfxHttpParams params;
    params.SetParam(QStringLiteral("provider_name"), AProviderName);
    // Like GetJobStatus, this returns the reply text itself as the metadata.
    return FormCall(QStringLiteral("get_metadata"), params);
}
