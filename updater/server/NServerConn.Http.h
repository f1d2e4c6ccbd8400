#pragma once

#include "updater/server/HTTPClient.h"
#include "updater/server/NServerIntf.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>

class TMemIniFile;

// The HTTP transport of a server session: every session operation is a POST of a named server
// method to the configured address (section HTTP, key URL), as a form or, for a compressed job,
// a binary body with the method and session in request headers. Replies are unframed ("gzipv2")
// and decoded as UTF-8.
//
// Settings (section HTTP): HttpLib "WINHTTP" selects the Qt Network back end, anything else the
// socket back end; URL; ProxyEnable, ProxyServer, ProxyPort, ProxyAuthentication, ProxyUser,
// ProxyPassword (a proxy is used when ProxyEnable is "TRUE", or empty with ProxyServer given;
// without ProxyServer the system proxy is looked up).
//
// Errors: a status other than 200 raises ENError with the status text; a server that cannot be
// reached raises ENError "Нет соединения с сервером приложений.\r\r<reason>" with code E_ABORT;
// other transport errors propagate as the back end raised them; a reply without the expected
// job_id or ok attribute raises "XMLPr.ExtractVal:\rXML format error!"; a corrupt compressed
// reply raises EZDecompressionError.
// Threads: calls are serialised by the connection (the request object's header list is shared),
// so the main thread and a job poll may both call it.
class TfxHTTPConnection final : public TInterfacedObject<INServerConnection>
{
public:
    // The value of a key of the client settings; empty when missing.
    using TReadSetting = std::function<QString(const QString &ASection, const QString &AIdent)>;

    explicit TfxHTTPConnection(const TMemIniFile &AIniFile);
    explicit TfxHTTPConnection(const TReadSetting &AReadSetting);

    QString GetConnectionMode() override { return QStringLiteral("HTTP"); }
    void Connect(const QString &, bool) override {}
    void Disconnect() override;
    void SetSessionID(int64_t AID) override;
    void BeforeLogout() override {}
    QString ProcessJob(const QString &ATask, bool ACompress) override;
    // A compressed job's binary call carries its own header lines: it does not take the
    // connection's lock and may run on several threads at once (a download of several files).
    void ProcessJobUtf8(const QString &ATask, bool ACompress, TPackedReply &AReply) override;
    // The compressed job's binary call sent at once; null for an uncompressed one.
    std::unique_ptr<TJobCallAhead> StartJobUtf8(const QString &ATask, bool ACompress) override;
    bool ConcurrentJobs() override { return true; }
    int StartJob(const QString &ATask) override;
    bool CancelJob(int AJobID) override;
    Variant GetJobStatus(int AJobID) override;
    QString FetchJob(int AJobID) override;
    Variant GetMetadata(const QString &AProviderName) override;

    // The request object with the proxy settings read at construction.
    IfxHttpRequest &HTTP() const { return *FHTTP; }
    QString URL() const { return FURL; }

private:
    class TBinaryJobCall;

    // A form POST of the method with sessionid and the parameters; the unframed reply text.
    QString FormCall(const QString &AMethod, const TfxHttpParams &AParams);
    // A binary POST of job_process.
    QString BinaryCall(const QByteArray &ABody);
    // Posts through the request object, turning a failure to reach the server into the
    // lost-connection error and a status other than 200 into ENError; the response.
    ComPtr<IfxHttpResponse> Send(const std::function<bool(ComPtr<IfxHttpResponse> &)> &APost);

    std::mutex FLock;
    ComPtr<IfxHttpRequest> FHTTP;
    TfxHttpRequest *FRequest; // FHTTP's object
    QString FURL;
    int64_t FSessionID = 0;
};
