#include "platform/com/ComActivation.h"

#include "platform/com/DynamicLibrary.h"
#include "platform/os/Files.h"
#include "platform/os/OSError.h"
#include "platform/registry/Registry.h"

#include <QScopeGuard>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct LoadedLibrary
{
    HMODULE Module;
    DllGetClassObjectFunc GetClassObject;
    DllCanUnloadNowFunc CanUnloadNow;
    // Calls into the library under way (it must not be unloaded meanwhile), and the number of
    // class objects handed out, which tells CoFreeUnusedLibraries that one was taken while it
    // asked the library.
    int Busy = 0;
    uint64_t Uses = 0;
};

// The libraries this runtime loaded, by native path; each holds one load reference. The lock is
// never held while a library's code runs: its entry points may call back into the runtime.
std::mutex LibrariesLock;
std::map<QString, LoadedLibrary> Libraries;

// The default value of a key of HKEY_CLASSES_ROOT; empty when the key or value is missing.
QString ReadClassesRoot(const QString &key)
{
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    if (!reg.OpenKeyReadOnly(key))
        return {};
    return reg.ReadString(QString());
}

QString ClsidKey(const CLSID &clsid)
{
    return QStringLiteral("CLSID\\") + GUIDToString(clsid);
}

// Finds or loads the library and marks a call into it as under way (the caller ends it with
// EndCall); path is its key in the table.
HRESULT BeginCall(const QString &path, LoadedLibrary &out)
{
    std::lock_guard lock(LibrariesLock);
    auto it = Libraries.find(path);
    if (it == Libraries.end()) {
        EnsureRunningObjectTable();
        const HMODULE module = LoadLibrary(path);
        if (!module)
            return GetLastOSError() == ENOENT ? HRESULT_MOD_NOT_FOUND : CO_E_ERRORINDLL;
        const auto getClassObject = reinterpret_cast<DllGetClassObjectFunc>(
                GetProcAddress(module, "DllGetClassObject"));
        if (!getClassObject) {
            FreeLibrary(module);
            return CO_E_ERRORINDLL;
        }
        const auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFunc>(
                GetProcAddress(module, "DllCanUnloadNow"));
        it = Libraries.emplace(path, LoadedLibrary{module, getClassObject, canUnloadNow}).first;
    }
    ++it->second.Busy;
    ++it->second.Uses;
    out = it->second;
    return S_OK;
}

void EndCall(const QString &path)
{
    std::lock_guard lock(LibrariesLock);
    --Libraries.at(path).Busy;
}

} // namespace

HRESULT CoGetClassObject(const CLSID &clsid, CLSCTX context, void *, const IID &iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!CoIsInitialized())
        return CO_E_NOTINITIALIZED;
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    QString fileName;
    try {
        fileName = ReadClassesRoot(ClsidKey(clsid) + QStringLiteral("\\InprocServer32"));
    } catch (const Exception &) {
        return REGDB_E_READREGDB;
    }
    if (fileName.isEmpty())
        return REGDB_E_CLASSNOTREG;
    const QString path = ToNativePath(fileName);
    LoadedLibrary library{};
    const HRESULT hr = BeginCall(path, library);
    if (FAILED(hr))
        return hr;
    const auto end = qScopeGuard([&] { EndCall(path); });
    return library.GetClassObject(&clsid, &iid, object);
}

HRESULT CoCreateInstance(
        const CLSID &clsid, IUnknown *outer, CLSCTX context, const IID &iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    const HRESULT hr = CoGetClassObject(clsid,
                                        context,
                                        nullptr,
                                        IClassFactory::IID,
                                        factory.put_void());
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(outer, iid, object);
}

void CoFreeUnusedLibraries()
{
    // Ask outside the lock; unload only what said yes, was not called meanwhile and is not in a
    // call now.
    struct Candidate
    {
        QString Path;
        DllCanUnloadNowFunc CanUnloadNow;
        uint64_t Uses;
        bool Unload = false;
    };
    std::vector<Candidate> candidates;
    {
        std::lock_guard lock(LibrariesLock);
        for (auto &[path, library] : Libraries) {
            if (library.CanUnloadNow && library.Busy == 0) {
                ++library.Busy;
                candidates.push_back({path, library.CanUnloadNow, library.Uses});
            }
        }
    }
    for (Candidate &candidate : candidates)
        candidate.Unload = candidate.CanUnloadNow() == S_OK;
    std::vector<HMODULE> unloaded;
    {
        std::lock_guard lock(LibrariesLock);
        for (const Candidate &candidate : candidates) {
            const auto it = Libraries.find(candidate.Path);
            LoadedLibrary &library = it->second;
            if (--library.Busy == 0 && candidate.Unload && library.Uses == candidate.Uses) {
                unloaded.push_back(library.Module);
                Libraries.erase(it);
            }
        }
    }
    // Unloading runs the library's destructors, which may call back too.
    for (HMODULE module : unloaded)
        FreeLibrary(module);
}

HRESULT CLSIDFromProgID(const QString &progId, CLSID *clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = GUID_NULL;
    if (progId.isEmpty())
        return CO_E_CLASSSTRING;
    QString text;
    try {
        text = ReadClassesRoot(progId + QStringLiteral("\\CLSID"));
    } catch (const Exception &) {
        return REGDB_E_READREGDB;
    }
    return TryStringToGUID(text, *clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(const CLSID &clsid, QString *progId)
{
    if (!progId)
        return E_POINTER;
    try {
        *progId = ReadClassesRoot(ClsidKey(clsid) + QStringLiteral("\\ProgID"));
    } catch (const Exception &) {
        return REGDB_E_READREGDB;
    }
    return progId->isEmpty() ? REGDB_E_CLASSNOTREG : S_OK;
}

CLSID ProgIDToClassID(const QString &progId)
{
    CLSID clsid;
    OleCheck(CLSIDFromProgID(progId, &clsid));
    return clsid;
}

QString ClassIDToProgID(const CLSID &clsid)
{
    QString progId;
    OleCheck(ProgIDFromCLSID(clsid, &progId));
    return progId;
}

ComPtr<IUnknown> CreateComObject(const CLSID &clsid)
{
    ComPtr<IUnknown> object;
    OleCheck(CoCreateInstance(clsid,
                              nullptr,
                              CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IUnknown,
                              object.put_void()));
    return object;
}

ComPtr<IDispatch> CreateOleObject(const QString &progId)
{
    ComPtr<IDispatch> object;
    OleCheck(CoCreateInstance(ProgIDToClassID(progId),
                              nullptr,
                              CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IDispatch::IID,
                              object.put_void()));
    return object;
}

ComPtr<IDispatch> GetActiveOleObject(const QString &progId)
{
    ComPtr<IUnknown> object;
    OleCheck(GetActiveObject(ProgIDToClassID(progId), nullptr, object.put()));
    ComPtr<IDispatch> dispatch;
    OleCheck(object.As(dispatch));
    return dispatch;
}
