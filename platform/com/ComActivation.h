#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/Dispatch.h"
#include "platform/com/RunningObjectTable.h"

#include <QString>

// Creating objects through the registry, as the system's COM runtime does: the class's entry
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 names the library (its default value), which is
// loaded once and asked for the class object through DllGetClassObject; HKEY_CLASSES_ROOT\<ProgID>
// \CLSID maps program identifiers to classes. Only in-process servers exist here.
// Any thread that has called CoInitialize may create objects; the library table is locked inside.

using CLSCTX = DWORD;
inline constexpr CLSCTX CLSCTX_INPROC_SERVER = 0x1;
inline constexpr CLSCTX CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr CLSCTX CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr CLSCTX CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr CLSCTX CLSCTX_SERVER = 0x15;
inline constexpr CLSCTX CLSCTX_ALL = 0x17;

// The class object of clsid answering iid. CO_E_NOTINITIALIZED on a thread without CoInitialize;
// REGDB_E_CLASSNOTREG when the class has no in-process server entry (or the context excludes
// in-process servers); HRESULT_MOD_NOT_FOUND when the library file is missing; CO_E_ERRORINDLL
// when it does not load or lacks DllGetClassObject; otherwise the export's own answer.
HRESULT CoGetClassObject(
        const CLSID &clsid, CLSCTX context, void *reserved, const IID &iid, void **object);
// A new object: CoGetClassObject for IClassFactory, then CreateInstance(outer, iid).
HRESULT CoCreateInstance(
        const CLSID &clsid, IUnknown *outer, CLSCTX context, const IID &iid, void **object);
// Unloads the libraries loaded by CoGetClassObject whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// HKEY_CLASSES_ROOT\<progId>\CLSID; CO_E_CLASSSTRING for an unknown or malformed entry.
HRESULT CLSIDFromProgID(const QString &progId, CLSID *clsid);
// HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID; REGDB_E_CLASSNOTREG when there is none.
HRESULT ProgIDFromCLSID(const CLSID &clsid, QString *progId);

// The raising forms the product's code calls (EOleSysError for a failure code).
CLSID ProgIDToClassID(const QString &progId);
QString ClassIDToProgID(const CLSID &clsid);
ComPtr<IUnknown> CreateComObject(const CLSID &clsid);
// The automation object of a program identifier.
ComPtr<IDispatch> CreateOleObject(const QString &progId);

// The running automation object of a program identifier (EOleSysError when there is none).
ComPtr<IDispatch> GetActiveOleObject(const QString &progId);
