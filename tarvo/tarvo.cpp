// The plug-in library: its initialisation (the COM server object, the reference data module, the
// class factories) and its five exports.
//
// The initialisation runs on the first call of an export rather than in the library's
// constructors: the dynamic loader holds its lock while constructors run, and fetching the
// document types runs server jobs whose threads the loader would have to serve.
#include "tarvo/Ref_DM.h"
#include "tarvo/TarvoImportStatusProcess.h"
#include "tarvo/TarvoModules.h"
#include "tarvo/tarvo_TLB.h"

#include "outside/framework/LocalKernel.h"
#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"

#include <QDebug>
#include <QFileInfo>

namespace {

// The COM server object lives in the library's own storage, so that it can name the library
// file; it is made ready by the first export call.
TComServerModule &Server()
{
    static TComServerModule server(TarvoTypeLib());
    return server;
}

bool Loaded = false;

// A module object as the server serves it: counted as live for DllCanUnloadNow.
template<class T>
class TServed final : public T
{
public:
    TServed()
        : FReference(Server())
    {}

private:
    TComModuleReference FReference;
};

template<class T>
void AddFactory(const CLSID &AClsid)
{
    Server().AddClass(AClsid, [] { return ComPtr<IUnknown>(MakeCom<TServed<T>>()); });
}

void LoadLibraryOnce()
{
    if (Loaded)
        return;
    Loaded = true;
    Server();
    // The document types come from the server; a client that is not logged in yet (or a server
    // that fails) must not keep the library from loading: the module stays closed and the forms
    // that need it open it again.
    try {
        CreateRefDM(ServerConnected());
    } catch (const std::exception &e) {
        qWarning("tarvo: the exchange document types were not loaded: %s", e.what());
    }
    // The order matters: a class identifier served twice is served by the factory created last.
    AddFactory<TImportDocDocument>(CLASS_ImportDocDocument);
    AddFactory<TExportDocDocument>(CLASS_ExportDocDocument);
    AddFactory<TImportDocModule>(CLASS_ImportDocModule);
    AddFactory<TExportDocModule>(CLASS_ExportDocModule);
    AddFactory<TTarvoDocTypeListModule>(CLASS_TarvoFkDocTypeListModule);
    AddFactory<TTarvoDocTypeListReference>(CLASS_TarvoFkDocTypeListReference);
    AddFactory<TAboutFormModule>(CLASS_AboutFormModule);
    AddFactory<TTarvoAboutFormModule>(CLASS_AboutFormModule);
    AddFactory<TTarvoImportStatusProcess>(CLASS_TarvoImportStatusProcess);
}

QString TypeLibKey()
{
    return QStringLiteral("\\TypeLib\\") + GUIDToString(LIBID_tarvo);
}

// HKEY_CLASSES_ROOT\TypeLib\{libid}\1.0 with the library's help string, its file for locale 0
// and its folder.
bool RegisterTypeLib()
{
    const QString versionKey
            = TypeLibKey()
              + QStringLiteral("\\%1.%2").arg(tarvoMajorVersion).arg(tarvoMinorVersion);
    const QString file = Server().LibraryFile();
    TRegistry reg;
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    if (!reg.OpenKey(versionKey, true))
        return false;
    reg.WriteString(QString(), QString::fromUtf16(TarvoTypeLib().DocString));
    if (!reg.OpenKey(versionKey + QStringLiteral("\\FLAGS"), true))
        return false;
    reg.WriteString(QString(), QStringLiteral("0"));
    if (!reg.OpenKey(versionKey + QStringLiteral("\\HELPDIR"), true))
        return false;
    reg.WriteString(QString(), QFileInfo(file).absolutePath());
    if (!reg.OpenKey(versionKey + QStringLiteral("\\0\\win32"), true))
        return false;
    reg.WriteString(QString(), file);
    return true;
}

void UnregisterTypeLib()
{
    TRegistry reg;
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    if (reg.KeyExists(TypeLibKey()))
        reg.DeleteKey(TypeLibKey());
}

// Registration answers what the platform's registration of automation servers answers: S_OK, or
// E_FAIL for any failure.
HRESULT Registration(bool ARegister)
{
    try {
        LoadLibraryOnce();
        if (ARegister) {
            if (!RegisterTypeLib() || FAILED(Server().RegisterServer()))
                return E_FAIL;
        } else {
            UnregisterTypeLib();
            if (FAILED(Server().UnregisterServer()))
                return E_FAIL;
        }
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace

QOR_COM_EXPORT HRESULT DllGetClassObject(const CLSID *clsid, const IID *iid, void **object)
{
    try {
        LoadLibraryOnce();
    } catch (...) {
        if (object)
            *object = nullptr;
        return E_UNEXPECTED;
    }
    return Server().GetClassObject(clsid, iid, object);
}

QOR_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return Loaded ? Server().CanUnloadNow() : S_OK;
}

QOR_COM_EXPORT HRESULT DllRegisterServer()
{
    return Registration(true);
}

QOR_COM_EXPORT HRESULT DllUnregisterServer()
{
    return Registration(false);
}

QOR_COM_EXPORT HRESULT DllGetTypeLib(const TypeLibDesc **library)
{
    if (!library)
        return E_POINTER;
    *library = &TarvoTypeLib();
    return S_OK;
}
