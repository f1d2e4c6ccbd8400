#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/TypeLib.h"

#include <QString>

#include <atomic>
#include <functional>
#include <vector>

// What an in-process server library needs to implement its exports: one TComServerModule per
// library (a static object of the library) that knows the server's type library, its creatable
// classes, and counts live objects and server locks for DllCanUnloadNow.
//
// A server library links this runtime statically and keeps its symbols to itself (hidden
// visibility, the runtime's libraries excluded from its exports), so that its counts are its own.
//
// Objects and factories may be created and released on any thread; classes are added while the
// library is being loaded.

// Writes the entries of an in-process class: HKEY_CLASSES_ROOT\CLSID\{clsid} (default value the
// description) with InprocServer32 (default value the library file, ThreadingModel) and ProgID,
// and HKEY_CLASSES_ROOT\<progId> with its CLSID. SELFREG_E_CLASS when a write fails.
HRESULT RegisterInprocServer(const CLSID &clsid,
                             const QString &libraryFile,
                             const QString &progId,
                             const QString &description,
                             const QString &threadingModel = QStringLiteral("Apartment"));
// Removes those entries; S_OK also when they did not exist.
HRESULT UnregisterInprocServer(const CLSID &clsid, const QString &progId);

class TComServerModule
{
public:
    // Makes one new object of a class; raising is allowed (the factory turns it into a code).
    using TCreator = std::function<ComPtr<IUnknown>()>;

    // typeLib is the server's static description, which outlives the module object.
    explicit TComServerModule(const TypeLibDesc &typeLib);
    TComServerModule(const TComServerModule &) = delete;
    TComServerModule &operator=(const TComServerModule &) = delete;

    // Serves a coclass of the type library. A class added later for the same identifier wins.
    // Raises EOleSysError TYPE_E_ELEMENTNOTFOUND when clsid is not a coclass of the library.
    void AddClass(const CLSID &clsid, TCreator creator);

    // The bodies of the exports.
    HRESULT GetClassObject(const CLSID *clsid, const IID *iid, void **object);
    HRESULT CanUnloadNow() const;
    HRESULT GetTypeLib(const TypeLibDesc **library) const;
    // Registers every class with the program identifier library name + "." + class name and this
    // library's file as the server.
    HRESULT RegisterServer() const;
    HRESULT UnregisterServer() const;

    // The file of the library this module object lives in.
    QString LibraryFile() const;
    const TypeLibDesc &TypeLib() const { return FTypeLib; }

    // Counting, for the objects of the server (TComModuleReference does it for them).
    void AddObjectReference() { FObjects.fetch_add(1, std::memory_order_relaxed); }
    void ReleaseObjectReference() { FObjects.fetch_sub(1, std::memory_order_acq_rel); }
    void Lock(bool lock);
    long ObjectCount() const { return FObjects.load(std::memory_order_acquire); }

private:
    struct ClassEntry
    {
        CLSID Clsid;
        QString Name;
        TCreator Creator;
    };
    const TypeInfoDesc *FindCoClass(const CLSID &clsid) const;

    const TypeLibDesc &FTypeLib;
    std::vector<ClassEntry> FClasses;
    std::atomic<long> FObjects{0};
    std::atomic<long> FLocks{0};
};

// Held by each object of a server (a member): the object counts as live for DllCanUnloadNow from
// its construction to its destruction.
class TComModuleReference
{
public:
    explicit TComModuleReference(TComServerModule &module)
        : FModule(module)
    {
        FModule.AddObjectReference();
    }
    TComModuleReference(const TComModuleReference &) = delete;
    TComModuleReference &operator=(const TComModuleReference &) = delete;
    ~TComModuleReference() { FModule.ReleaseObjectReference(); }

private:
    TComServerModule &FModule;
};

// Defines the five exports of an in-process server, each forwarding to the module that
// `moduleExpr` gives (an expression of type TComServerModule&, evaluated on every call).
#define QOR_COM_SERVER_EXPORTS(moduleExpr) \
    QOR_COM_EXPORT HRESULT DllGetClassObject(const CLSID *clsid, const IID *iid, void **object) \
    { \
        return (moduleExpr).GetClassObject(clsid, iid, object); \
    } \
    QOR_COM_EXPORT HRESULT DllCanUnloadNow() \
    { \
        return (moduleExpr).CanUnloadNow(); \
    } \
    QOR_COM_EXPORT HRESULT DllRegisterServer() \
    { \
        return (moduleExpr).RegisterServer(); \
    } \
    QOR_COM_EXPORT HRESULT DllUnregisterServer() \
    { \
        return (moduleExpr).UnregisterServer(); \
    } \
    QOR_COM_EXPORT HRESULT DllGetTypeLib(const TypeLibDesc **library) \
    { \
        return (moduleExpr).GetTypeLib(library); \
    }
