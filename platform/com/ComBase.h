#pragma once

#include "platform/core/Exception.h"
#include "platform/core/Unknown.h"
#include "platform/platform_export.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// The core of the COM-style runtime beyond IUnknown: the further result codes with their texts,
// OleCheck, the class-factory interface, the task allocator and the per-thread initialisation.

using DWORD = uint32_t;
using WORD = uint16_t;

inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
inline constexpr HRESULT MK_E_UNAVAILABLE = static_cast<HRESULT>(0x800401E3);
inline constexpr HRESULT REGDB_E_READREGDB = static_cast<HRESULT>(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = static_cast<HRESULT>(0x80040151);
inline constexpr HRESULT REGDB_E_IIDNOTREG = static_cast<HRESULT>(0x80040155);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802B);
inline constexpr HRESULT TYPE_E_INVDATAREAD = static_cast<HRESULT>(0x80028018);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4A);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000F);
// The Windows code for "the specified module could not be found" as an HRESULT.
inline constexpr HRESULT HRESULT_MOD_NOT_FOUND = static_cast<HRESULT>(0x8007007E);

// The system's text for a result code ("Class not registered"), or "" for a code it does not know.
PLATFORM_EXPORT QString ComErrorText(HRESULT code);

// Raises EOleSysError with ComErrorText(code), or "OLE error XXXXXXXX" for an unknown code.
[[noreturn]] PLATFORM_EXPORT void RaiseOleSysError(HRESULT code);

// Returns a success code unchanged; raises EOleSysError for a failure (RaiseOleSysError).
PLATFORM_EXPORT HRESULT OleCheck(HRESULT code);

// The interface of class objects: creates instances of one class.
class IClassFactory : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{00000001-0000-0000-C000-000000000046}");

    // A new instance answering iid in *object. outer is the controlling IUnknown for aggregation;
    // a class that cannot be aggregated answers CLASS_E_NOAGGREGATION for a non-null outer.
    virtual HRESULT CreateInstance(IUnknown *outer, const GUID &iid, void **object) = 0;
    // Keeps the server loaded (lock true) or lets it go (false), whatever the object count.
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// The task allocator: memory that one module allocates and another frees (reply buffers, texts
// handed across an interface). Any thread; CoTaskMemFree(nullptr) does nothing.
PLATFORM_EXPORT void *CoTaskMemAlloc(std::size_t size);
PLATFORM_EXPORT void *CoTaskMemRealloc(void *block, std::size_t size);
PLATFORM_EXPORT void CoTaskMemFree(void *block);

// Per-thread initialisation. Every thread that creates objects through the registry initialises
// first; calls are counted per thread, and each successful initialisation (S_OK or S_FALSE) is
// balanced by one CoUninitialize. The first call of a thread answers S_OK, further ones S_FALSE;
// asking for another concurrency model than the thread's first answers RPC_E_CHANGED_MODE and
// counts nothing. This runtime keeps no apartments: the model is recorded, not enforced.
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

PLATFORM_EXPORT HRESULT CoInitialize(void *reserved = nullptr);
PLATFORM_EXPORT HRESULT CoInitializeEx(void *reserved, DWORD coInit);
PLATFORM_EXPORT void CoUninitialize();
// Whether the calling thread is initialised.
PLATFORM_EXPORT bool CoIsInitialized();

// The exports of an in-process server library, with C linkage:
//   DllGetClassObject(clsid, iid, object): the class object of clsid answering iid;
//     CLASS_E_CLASSNOTAVAILABLE (and nullptr) for a class it does not serve.
//   DllCanUnloadNow(): S_OK when no object and no server lock is alive, else S_FALSE.
//   DllRegisterServer() / DllUnregisterServer(): write or remove the server's registry entries.
//   DllGetTypeLib (TypeLib.h): the server's type library.
using DllGetClassObjectFunc = HRESULT (*)(const CLSID *clsid, const IID *iid, void **object);
using DllCanUnloadNowFunc = HRESULT (*)();
using DllRegisterServerFunc = HRESULT (*)();
using DllUnregisterServerFunc = HRESULT (*)();

// Declares one of these exports in a server: visible from the library whatever its defaults.
#define QOR_COM_EXPORT extern "C" __attribute__((visibility("default")))
