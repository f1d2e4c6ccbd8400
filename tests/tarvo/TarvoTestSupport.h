#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/TypeLib.h"
#include "tests/support/TestSupport.h"
#include "tests/updater/server/HttpTestServer.h"

#include <QString>
#include <QStringList>

#include <memory>

class IClientObject;

// The plug-in as the client meets it: a private home (registry, dialog log), the development
// server with the plug-in's providers (a script and a request log of its own), the client's
// session logged in to it through the framework, and tarvo.so loaded with its exports at hand.
// The library is loaded by the fixture's first call of Load(), so a test decides when the
// plug-in initialises. One test per process (as CTest runs them): the library stays loaded.
class TarvoFixture
{
public:
    // AServerArgs: further switches of appserver.
    explicit TarvoFixture(const QString &AScript = QString(),
                          const QStringList &AServerArgs = QStringList());
    ~TarvoFixture();

    void Load();
    // Whether an earlier fixture of this process initialised the library already (it stays
    // initialised until the process ends).
    static bool LoadedBefore();
    HRESULT GetClassObject(const CLSID &AClsid, const IID &AIid, void **AObject);
    HRESULT CanUnloadNow();
    HRESULT RegisterServer();
    HRESULT UnregisterServer();
    ComPtr<IClassFactory> Factory(const CLSID &AClsid);
    // A new object of the class answering IClientObject.
    ComPtr<IClientObject> Create(const CLSID &AClsid);

    // The requests of the plug-in's providers so far, as appserver logged them: each the XML text
    // of a task root, without the job's own attributes (TRUST_CODE, zip_result, timeout), in
    // a form that compares equal for equal XML (attributes sorted). ARoot: only the requests of
    // that provider (root element).
    QStringList LoggedRequests(const QString &ARoot = QString()) const;
    QString Dialogs() const;

    std::unique_ptr<TestHome> Home;
    std::unique_ptr<ScopedEnv> DialogLog;
    std::unique_ptr<TAppServerProcess> Server;

private:
    QString FLogFile;
    void *FLibrary = nullptr;
    DllGetClassObjectFunc FGetClassObject = nullptr;
    DllCanUnloadNowFunc FCanUnloadNow = nullptr;
    DllRegisterServerFunc FRegisterServer = nullptr;
    DllUnregisterServerFunc FUnregisterServer = nullptr;
};

// The XML text in the compared form of LoggedRequests (its root, attributes sorted, the job's
// own attributes left out).
QString NormalXML(const QString &AXML);
