/*
 * Implements the server side of in-process classes: writing and removing their registry entries,
 * and the module object behind a library's exports. GetClassObject finds the class by identifier
 * and wraps its creator in a fresh TClassFactory. The factory holds a module reference, so
 * CanUnloadNow answers S_FALSE while a factory, another counted object or a server lock is alive.
 * RegisterServer builds each class's program identifier from the type library's name and the
 * coclass name recorded by AddClass.
 */
#include "platform/com/ComServer.h"

#include "platform/com/DynamicLibrary.h"
#include "platform/registry/Registry.h"

#include <new>

namespace {

// The class object handed out by GetClassObject: a new one per request, counted as a live object
// of the module so that a held factory keeps the library loaded.
class TClassFactory final : public TInterfacedObject<IClassFactory>
{
public:
    // FModuleReference is the first member, so the factory counts as live before the creator is
    // stored and until after it is destroyed.
    TClassFactory(TComServerModule &module, TComServerModule::TCreator creator)
        : FModuleReference(module)
        , FModule(module)
        , FCreator(std::move(creator))
    {}

    HRESULT CreateInstance(IUnknown *outer, const GUID &iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Aggregation is refused for every class; *object stays null.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Failures of the class's own construction become codes: nothing raised leaves the server.
        try {
            const ComPtr<IUnknown> instance = FCreator();
            // A creator returning null counts as a failure rather than a successful empty result.
            if (!instance)
                return E_FAIL;
            // QueryInterface adds the caller's reference; instance drops its own on return, so the
            // new object is released when the query fails.
            return instance->QueryInterface(iid, object);
        } catch (const std::bad_alloc &) {
            return E_OUTOFMEMORY;
        } catch (const EOleSysError &e) {
            // An EOleSysError carrying a success code would otherwise look like success with a
            // null object, so it becomes E_FAIL.
            return FAILED(e.ErrorCode()) ? e.ErrorCode() : E_FAIL;
        } catch (...) {
            return E_FAIL;
        }
    }
    HRESULT LockServer(bool lock) override
    {
        // Always S_OK: an unbalanced unlock is absorbed by Lock rather than reported.
        FModule.Lock(lock);
        return S_OK;
    }

private:
    TComModuleReference FModuleReference;
    TComServerModule &FModule;
    TComServerModule::TCreator FCreator;
};

QString TextOf(const char16_t *text)
{
    // A null name in the static type description gives an empty string.
    return text ? QString::fromUtf16(text) : QString();
}

} // namespace

HRESULT RegisterInprocServer(const CLSID &clsid,
                             const QString &libraryFile,
                             const QString &progId,
                             const QString &description,
                             const QString &threadingModel)
{
    const QString clsidText = GUIDToString(clsid);
    const QString classKey = QStringLiteral("\\CLSID\\") + clsidText;
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_CLASSES_ROOT);
        // A refused open stops registration with SELFREG_E_CLASS; entries already written stay in
        // place.
        if (!reg.OpenKey(classKey, true))
            return SELFREG_E_CLASS;
        reg.WriteString(QString(), description);
        if (!reg.OpenKey(classKey + QStringLiteral("\\InprocServer32"), true))
            return SELFREG_E_CLASS;
        reg.WriteString(QString(), libraryFile);
        reg.WriteString(QStringLiteral("ThreadingModel"), threadingModel);
        // Without a program identifier, only the class key and its InprocServer32 subkey are
        // written.
        if (!progId.isEmpty()) {
            if (!reg.OpenKey(classKey + QStringLiteral("\\ProgID"), true))
                return SELFREG_E_CLASS;
            reg.WriteString(QString(), progId);
            if (!reg.OpenKey(QStringLiteral("\\") + progId, true))
                return SELFREG_E_CLASS;
            reg.WriteString(QString(), description);
            if (!reg.OpenKey(QStringLiteral("\\") + progId + QStringLiteral("\\CLSID"), true))
                return SELFREG_E_CLASS;
            reg.WriteString(QString(), clsidText);
        }
    } catch (...) {
        // Any exception from the registry wrapper becomes a code, so nothing is raised out of a
        // server export.
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT UnregisterInprocServer(const CLSID &clsid, const QString &progId)
{
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_CLASSES_ROOT);
        const QString classKey = QStringLiteral("\\CLSID\\") + GUIDToString(clsid);
        // Absent keys are skipped, so unregistering twice still answers S_OK.
        if (reg.KeyExists(classKey))
            reg.DeleteKey(classKey);
        if (!progId.isEmpty() && reg.KeyExists(QStringLiteral("\\") + progId))
            reg.DeleteKey(QStringLiteral("\\") + progId);
    } catch (...) {
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

TComServerModule::TComServerModule(const TypeLibDesc &typeLib)
    : FTypeLib(typeLib)
{}

const TypeInfoDesc *TComServerModule::FindCoClass(const CLSID &clsid) const
{
    // Only coclass entries match, so another type sharing the GUID is ignored.
    for (uint32_t i = 0; i < FTypeLib.TypeCount; ++i) {
        const TypeInfoDesc &type = FTypeLib.Types[i];
        if (type.Kind == TKIND_COCLASS && type.Guid == clsid)
            return &type;
    }
    return nullptr;
}

void TComServerModule::AddClass(const CLSID &clsid, TCreator creator)
{
    const TypeInfoDesc *coClass = FindCoClass(clsid);
    if (!coClass)
        RaiseOleSysError(TYPE_E_ELEMENTNOTFOUND);
    // The name is copied out of the type description here for RegisterServer to build program
    // identifiers from.
    FClasses.push_back({clsid, TextOf(coClass->Name), std::move(creator)});
}

HRESULT TComServerModule::GetClassObject(const CLSID *clsid, const IID *iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // *object is set to null before the other pointer checks, so a caller that passed a slot sees
    // null on every failure.
    if (!clsid || !iid)
        return E_POINTER;
    // The class added last serves its identifier.
    for (auto it = FClasses.rbegin(); it != FClasses.rend(); ++it) {
        if (it->Clsid == *clsid) {
            try {
                // A new factory per request; only allocation failure is caught here.
                return MakeCom<TClassFactory>(*this, it->Creator)->QueryInterface(*iid, object);
            } catch (const std::bad_alloc &) {
                return E_OUTOFMEMORY;
            }
        }
    }
    // No entry serves the identifier; *object stays null.
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT TComServerModule::CanUnloadNow() const
{
    // Both counts must be zero: one live factory or one unbalanced LockServer(true) keeps the
    // answer S_FALSE.
    return FObjects.load(std::memory_order_acquire) == 0
                           && FLocks.load(std::memory_order_acquire) == 0
                   ? S_OK
                   : S_FALSE;
}

HRESULT TComServerModule::GetTypeLib(const TypeLibDesc **library) const
{
    if (!library)
        return E_POINTER;
    *library = &FTypeLib;
    return S_OK;
}

void TComServerModule::Lock(bool lock)
{
    if (lock) {
        FLocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // An unbalanced unlock must not drive the count below zero and keep the library forever.
    long current = FLocks.load(std::memory_order_relaxed);
    // A failed exchange reloads current and retries, so racing unlocks never go below zero: with
    // FLocks at 1, one writes 0 and the other reloads 0 and stops.
    while (current > 0
           && !FLocks.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) {
    }
}

QString TComServerModule::LibraryFile() const
{
    // Looks up the module containing this object's address, which is the server library when the
    // module is a static object of it.
    return GetModuleFileNameOf(this);
}

HRESULT TComServerModule::RegisterServer() const
{
    const QString library = LibraryFile();
    // Without a known library file nothing is written, so no entry names an empty path.
    if (library.isEmpty())
        return E_FAIL;
    const QString libName = TextOf(FTypeLib.Name);
    for (const ClassEntry &entry : FClasses) {
        // Type library "Lib" and class "Item" give program identifier "Lib.Item" and description
        // "Item". The first failure ends the loop, leaving earlier classes registered.
        const HRESULT hr = RegisterInprocServer(entry.Clsid,
                                                library,
                                                libName + u'.' + entry.Name,
                                                entry.Name);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT TComServerModule::UnregisterServer() const
{
    const QString libName = TextOf(FTypeLib.Name);
    HRESULT result = S_OK;
    for (const ClassEntry &entry : FClasses) {
        const HRESULT hr = UnregisterInprocServer(entry.Clsid, libName + u'.' + entry.Name);
        // Continues after a failure so that every class is attempted, and reports the last failing
        // code.
        if (FAILED(hr))
            result = hr;
    }
    return result;
}
