/*
 * Runs the session through the library's object broker and three server objects, each bound to its
 * "corbaloc" location. Create reads the locations and SSL settings. Connect checks the library,
 * starts the broker, applies SSL when asked, and binds the data set provider, transaction engine
 * and session provider. SetSessionID hands every bound object the same id, and Disconnect clears
 * it and drops the objects. The job calls go through the transaction engine, and both byte calls
 * send UTF-8 and decompress the reply.
 */
#include "updater/server/NServerConn.Corba.h"

#include "basalt/com/KsComObj.h"
#include "platform/com/ComActivation.h"
#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/core/PlatformNames.h"
#include "platform/core/ResourceString.h"
#include "platform/text/IniFile.h"
#include "updater/server/ClientIniParams.h"
#include "updater/server/CompressionUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>

#include <memory>

namespace {
const TResourceString SNoConnectionParams(
        "В ini-файле '%s' не найдены параметры соединения к серверу");
const TResourceString SLibraryNotFound("Необходимая библиотека \"%s\" не найдена!");
const TResourceString SNoTransactEngineEx("Ошибка получения интерфейса ITransactEngineEx");

QString LibraryFileName()
{
    return QStringLiteral("tolvex") + LibrarySuffix;
}

// A new object of the library's class, answering the interface I.
template<class I>
ComPtr<I> CreateLibraryObject(const CLSID &AClassID)
{
    ComPtr<I> object;
    OleCheck(CreateComObj(AClassID).As(object));
    return object;
}

// The class of a program identifier: from the registration-free table when it knows the name,
// otherwise from the registry.
CLSID ClassOfProgID(const QString &AProgID)
{
    // If the registration-free lookup raises EOleError, the registry is tried next. When that also
    // fails, the first EOleError is raised again, not the registry's result.
    try {
        return ResolveComObj(AProgID);
    } catch (const EOleError &) {
        CLSID clsid;
        if (SUCCEEDED(CLSIDFromProgID(AProgID, &clsid)))
            return clsid;
        throw;
    }
}

// Copies the library's reply and gives its memory back, also when the copy fails.
QByteArray TakeReply(uint8_t *AReply, int32_t ALength)
{
    // The owner frees the buffer on every return path, including the empty one and a failing
    // QByteArray copy.
    const std::unique_ptr<uint8_t, decltype(&CoTaskMemFree)> owner(AReply, &CoTaskMemFree);
    // A null buffer or a length of zero or less gives an empty array.
    if (!AReply || ALength <= 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(AReply), ALength);
}

QString ReplyText(const QByteArray &AReply)
{
    return QString::fromUtf8(GZipV2Decompress(AReply));
}

void SetupService(IService *AService, const QString &ALocation, bool ANoReconnect)
{
    const WideString location(ALocation);
    OleCheck(AService->set_Location(location.get()));
    // Unlike the other two objects, the session provider keeps its reconnect setting, because
    // SetupService is given false for it in Connect.
    OleCheck(AService->set_Timeout(-1));
    if (ANoReconnect)
        OleCheck(AService->set_Reconnect(0));
}

} // namespace

TCorbaIntf::TCorbaIntf(QString ASessionProviderLocation,
                       QString ADataSetProviderLocation,
                       QString ATransactEngineLocation)
    : FSessionProviderLocation(std::move(ASessionProviderLocation))
    , FDataSetProviderLocation(std::move(ADataSetProviderLocation))
    , FTransactEngineLocation(std::move(ATransactEngineLocation))
{}

TCorbaIntf::~TCorbaIntf() = default;

ComPtr<INServerConnection> TCorbaIntf::Create(const QString &ASessionProviderLocation,
                                              const QString &ADataSetProviderLocation,
                                              const QString &ATransactEngineLocation)
{
    return MakeCom<TCorbaIntf>(ASessionProviderLocation,
                               ADataSetProviderLocation,
                               ATransactEngineLocation);
}

QString TCorbaIntf::ServerLocation(const QString &AServer, const QString &AObjectName)
{
    // For example, "a:1;b:2" with "TransactEngine" gives
    // "corbaloc:iiop:1.2@a:1/TransactEngine;corbaloc:iiop:1.2@b:2/TransactEngine".
    QStringList locations;
    for (const QString &server : AServer.split(u';'))
        locations << QStringLiteral("corbaloc:iiop:1.2@") + server + u'/' + AObjectName;
    return locations.join(u';');
}

ComPtr<INServerConnection> TCorbaIntf::Create(TMemIniFile *AIniFile)
{
    // Every key is read from the same source, so keys are never mixed between the ini file and the
    // client parameters.
    const auto key = [AIniFile](const char *AName) {
        const QString name = QLatin1String(AName);
        return AIniFile ? AIniFile->ReadString(QStringLiteral("CORBA"), name, QString())
                        : GetClientIniParam(name);
    };
    QString locations[3] = {key("SessionProvider"), key("DataSetProvider"), key("TransactEngine")};
    const char *const objectNames[3] = {"SessionProvider", "DataSetProvider", "TransactEngine"};
    const QString server = key("Server");
    // An explicit location wins over Server. For example, with only Server "h:1" set, all three
    // locations become corbaloc addresses on h:1.
    if (!server.isEmpty())
        for (int i = 0; i < 3; ++i)
            if (locations[i].isEmpty())
                locations[i] = ServerLocation(server, QLatin1String(objectNames[i]));
    // The check runs after the fallback, so an empty location here means neither its own key nor
    // Server gave one.
    for (const QString &location : locations)
        if (location.isEmpty())
            throw Exception(Format(SNoConnectionParams,
                                   {AIniFile ? AIniFile->FileName() : ClientIniFileName()}));

    const ComPtr<TCorbaIntf> intf = MakeCom<TCorbaIntf>(locations[0], locations[1], locations[2]);
    // The test ignores case, so "true" turns SSL on while "1" or "yes" leave it off.
    intf->FUseSSL = key("UseSSL").compare(u"TRUE", Qt::CaseInsensitive) == 0;
    intf->FSSLCertificateProviderName = key("SSLProvider");
    return intf;
}

QString TCorbaIntf::GetConnectionMode()
{
    return QStringLiteral("CORBA");
}

void TCorbaIntf::CheckLibrary()
{
    QString known;
    // When the activation already gives a module for the broker class, no file is looked for.
    if (GetComObjModuleName(CLSID_ORBProvider, known))
        return;
    const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(LibraryFileName());
    if (!QFileInfo::exists(file))
        throw Exception(Format(SLibraryNotFound, {LibraryFileName()}));
    // The file is found beside the executable, and its absence raises before any object is
    // created.
    ProcessFile(file);
}

void TCorbaIntf::ApplySSLSettings(const QString &AUserName)
{
    ComPtr<ISSLCertificateProvider> provider;
    // The provider's class comes from the SSLProvider setting through ClassOfProgID.
    OleCheck(CreateComObj(ClassOfProgID(FSSLCertificateProviderName)).As(provider));
    const WideString user(AUserName);
    WideString privateKey, keyPassword, caCertificates, certificate;
    OleCheck(provider->GetPrivateKey(user.get(), privateKey.put()));
    OleCheck(provider->GetKeyPassword(user.get(), keyPassword.put()));
    OleCheck(provider->GetCACertificates(caCertificates.put()));
    OleCheck(provider->GetCertificate(user.get(), certificate.put()));

    ComPtr<IORBSSLSettings> settings;
    // The settings come from the running broker, so this must follow FOrb->Start in Connect.
    OleCheck(FOrb.As(settings));
    OleCheck(settings->set_VerifyMode(-1));
    OleCheck(settings->set_Certificate(certificate.get()));
    OleCheck(settings->set_PrivateKey(privateKey.get()));
    OleCheck(settings->set_KeyPassword(keyPassword.get()));
    OleCheck(settings->set_CACertificates(caCertificates.get()));
}

void TCorbaIntf::Connect(const QString &AUserName, bool ACertLogin)
{
    // The library must be known to the activation before any of its objects can be created.
    CheckLibrary();
    FOrb = CreateLibraryObject<IORBProvider>(CLSID_ORBProvider);
    OleCheck(FOrb->Start(1));
    // A certificate login skips the SSL settings even when UseSSL is on.
    if (!ACertLogin && FUseSSL)
        ApplySSLSettings(AUserName);

    FDataSetProvider = CreateLibraryObject<IDataSetProvider>(CLSID_DataSetProvider);
    SetupService(FDataSetProvider.get(), FDataSetProviderLocation, true);
    FTransactEngine = CreateLibraryObject<ITransactEngine>(CLSID_TransactEngine);
    SetupService(FTransactEngine.get(), FTransactEngineLocation, true);
    // The old session provider is released before its replacement is created.
    FSessionProvider.reset();
    FSessionProvider = CreateLibraryObject<ISessionProvider>(CLSID_SessionProvider);
    SetupService(FSessionProvider.get(), FSessionProviderLocation, false);
}

void TCorbaIntf::Disconnect()
{
    // The objects go also when the library refuses the reset: a later login binds new ones.
    const auto release = qScopeGuard([this] {
        FDataSetProvider.reset();
        FTransactEngine.reset();
        FSessionProvider.reset();
        FOrb.reset();
    });
    // The id is cleared while the objects are still bound, so each of them receives 0 before the
    // guard releases it.
    SetSessionID(0);
}

void TCorbaIntf::SetSessionID(int64_t AID)
{
    // The library keeps 32-bit ids: the server's ids fit, higher bits are cut off.
    const auto id = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(AID)));
    // Unbound objects are skipped, so this works before Connect and after Disconnect.
    IService *const services[] = {FSessionProvider.get(),
                                  FTransactEngine.get(),
                                  FDataSetProvider.get()};
    for (IService *service : services)
        if (service)
            OleCheck(service->set_SessionID(id));
}

void TCorbaIntf::BeforeLogout()
{
    // Only the transaction engine has reconnect switched off here; the other objects are left as
    // they are.
    if (FTransactEngine)
        OleCheck(FTransactEngine->set_Reconnect(0));
}

ComPtr<ITransactEngine> TCorbaIntf::TransactEngine() const
{
    if (!FTransactEngine)
        throw Exception(QStringLiteral("The server objects are not connected"));
    return FTransactEngine;
}

ComPtr<ITransactEngineEx> TCorbaIntf::TransactEngineEx() const
{
    ComPtr<ITransactEngineEx> engine;
    // An engine that does not answer ITransactEngineEx raises SNoTransactEngineEx. An unbound
    // engine raises first, inside TransactEngine().
    if (FAILED(TransactEngine().As(engine)))
        throw Exception(SNoTransactEngineEx);
    return engine;
}

QString TCorbaIntf::ProcessJob(const QString &ATask, bool ACompress)
{
    QByteArray request = ATask.toUtf8();
    // The reply is decompressed in every case, whether or not the request was compressed.
    if (ACompress)
        request = GZipV2CompressLarge(request);
    const ComPtr<ITransactEngineEx> engine = TransactEngineEx();
    int32_t length = 0;
    uint8_t *reply = nullptr;
    OleCheck(engine->ProcessBytes(static_cast<int32_t>(request.size()),
                                  reinterpret_cast<const uint8_t *>(request.constData()),
                                  &length,
                                  &reply));
    return ReplyText(TakeReply(reply, length));
}

int TCorbaIntf::StartJob(const QString &ATask)
{
    const WideString task(ATask);
    int32_t id = 0;
    OleCheck(TransactEngine()->StartJob(task.get(), &id));
    return id;
}

bool TCorbaIntf::CancelJob(int AJobID)
{
    WordBool cancelled = WordFalse;
    OleCheck(TransactEngine()->CancelJob(AJobID, &cancelled));
    // Any value other than WordFalse counts as cancelled.
    return cancelled != WordFalse;
}

Variant TCorbaIntf::GetJobStatus(int AJobID)
{
    Variant status;
    OleCheck(TransactEngine()->GetJobStatus(AJobID, &status));
    return status;
}

QString TCorbaIntf::FetchJob(int AJobID)
{
    const ComPtr<ITransactEngineEx> engine = TransactEngineEx();
    int32_t length = 0;
    uint8_t *reply = nullptr;
    OleCheck(engine->FetchJobBytes(AJobID, &length, &reply));
    return ReplyText(TakeReply(reply, length));
}

Variant TCorbaIntf::GetMetadata(const QString &AProviderName)
{
    // This is the same guard that TransactEngine() applies, here for the data set provider.
    if (!FDataSetProvider)
        throw Exception(QStringLiteral("The server objects are not connected"));
    const WideString name(AProviderName);
    Variant metadata;
    OleCheck(FDataSetProvider->GetMetadata(name.get(), &metadata));
    return metadata;
}
