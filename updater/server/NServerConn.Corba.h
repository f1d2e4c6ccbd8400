#pragma once

#include "updater/server/NServerIntf.h"
#include "updater/server/TOLVEXLib_TLB.h"

#include <QByteArray>
#include <QString>

class TMemIniFile;

// The session transport through the server-interface library (tolvex): the library's object
// broker and its three server objects (session provider, data set provider, transaction engine)
// reach the application server at "corbaloc" locations. The transport binds them at every
// login, hands them the session id and sends the task documents through the transaction engine.
//
// The objects are created through the registration-free activation (KsComObj); when the library
// is not known to it yet, the copy beside the program is registered first.
// Library failures raise EOleSysError. The objects are created on the main thread; the job poll
// calls GetJobStatus and FetchJob from its own thread (which has initialised COM). The session
// serialises the calls, so the transport takes no lock.
class TCorbaIntf final : public TInterfacedObject<INServerConnection>
{
public:
    // The three locations as given; no SSL.
    static ComPtr<INServerConnection> Create(const QString &ASessionProviderLocation,
                                             const QString &ADataSetProviderLocation,
                                             const QString &ATransactEngineLocation);
    // Section CORBA of the ini file, or the client parameter list when AIniFile is null:
    // SessionProvider, DataSetProvider, TransactEngine, Server, UseSSL, SSLProvider. Locations
    // without their own key are built from Server; raises Exception when one stays empty.
    static ComPtr<INServerConnection> Create(TMemIniFile *AIniFile);

    // "corbaloc:iiop:1.2@" + host:port + "/" + object name for each ";"-separated entry of
    // AServer, joined with ";".
    static QString ServerLocation(const QString &AServer, const QString &AObjectName);

    QString SessionProviderLocation() const { return FSessionProviderLocation; }
    QString DataSetProviderLocation() const { return FDataSetProviderLocation; }
    QString TransactEngineLocation() const { return FTransactEngineLocation; }
    bool UseSSL() const { return FUseSSL; }
    QString SSLCertificateProviderName() const { return FSSLCertificateProviderName; }

    QString GetConnectionMode() override;
    void Connect(const QString &AUserName, bool ACertLogin) override;
    void Disconnect() override;
    void SetSessionID(int64_t AID) override;
    void BeforeLogout() override;
    QString ProcessJob(const QString &ATask, bool ACompress) override;
    int StartJob(const QString &ATask) override;
    bool CancelJob(int AJobID) override;
    Variant GetJobStatus(int AJobID) override;
    QString FetchJob(int AJobID) override;
    Variant GetMetadata(const QString &AProviderName) override;

    TCorbaIntf(QString ASessionProviderLocation,
               QString ADataSetProviderLocation,
               QString ATransactEngineLocation);
    ~TCorbaIntf() override;

private:
    void CheckLibrary();
    void ApplySSLSettings(const QString &AUserName);
    ComPtr<ITransactEngineEx> TransactEngineEx() const;
    ComPtr<ITransactEngine> TransactEngine() const;

    QString FSessionProviderLocation;
    QString FDataSetProviderLocation;
    QString FTransactEngineLocation;
    QString FSSLCertificateProviderName;
    bool FUseSSL = false;
    ComPtr<IORBProvider> FOrb;
    ComPtr<ISessionProvider> FSessionProvider;
    ComPtr<IDataSetProvider> FDataSetProvider;
    ComPtr<ITransactEngine> FTransactEngine;
};
