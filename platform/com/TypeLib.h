#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/ComString.h"

#include <QString>

#include <cstdint>

// Type libraries: how an in-process server describes itself. A server exports
//     extern "C" HRESULT DllGetTypeLib(const TypeLibDesc **library);
// which hands out a pointer to a static description that stays valid while the library is loaded.
// The loader (LoadTypeLib) copies it, so the type library object outlives the file being unloaded.

// The kinds of type a library declares, with the platform's numbers.
enum TYPEKIND : int32_t {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
    TKIND_MAX = 8
};

extern "C" {
// One type of a library. Texts are NUL-terminated UTF-16; DocString may be null.
struct TypeInfoDesc
{
    int32_t Kind; // a TYPEKIND
    const char16_t *Name;
    GUID Guid;
    const char16_t *DocString;
};

// A whole library. StructSize is sizeof(TypeLibDesc) of the server, so that the loader can tell
// a description it understands.
struct TypeLibDesc
{
    uint32_t StructSize;
    const char16_t *Name;
    GUID LibId;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    const char16_t *DocString;
    uint32_t TypeCount;
    const TypeInfoDesc *Types;
};
}

// What a library says of itself (ITypeLib::GetLibAttr).
struct TLIBATTR
{
    GUID guid;
    uint16_t wMajorVerNum = 0;
    uint16_t wMinorVerNum = 0;
};

// What a type says of itself (ITypeInfo::GetTypeAttr).
struct TYPEATTR
{
    GUID guid;
    TYPEKIND typekind = TKIND_MAX;
};

// The member identifier that stands for the type (or library) itself in GetDocumentation.
inline constexpr int32_t MEMBERID_NIL = -1;

class ITypeLib;

// One type of a loaded library.
class ITypeInfo : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{00020401-0000-0000-C000-000000000046}");

    // The attributes, to be given back with ReleaseTypeAttr.
    virtual HRESULT GetTypeAttr(TYPEATTR **attr) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR *attr) = 0;
    // For MEMBERID_NIL: the type's name and documentation; any out-parameter may be null.
    // Other members: TYPE_E_ELEMENTNOTFOUND (the description carries no members).
    virtual HRESULT GetDocumentation(
            int32_t memberId, BSTR *name, BSTR *docString, DWORD *helpContext, BSTR *helpFile)
            = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib **library, uint32_t *index) = 0;

protected:
    ~ITypeInfo() = default;
};

// A loaded type library: its own name, identifier and version, and its types by index.
// Immutable, so any thread may read it.
class ITypeLib : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{00020402-0000-0000-C000-000000000046}");

    virtual uint32_t GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, ITypeInfo **info) = 0;
    virtual HRESULT GetTypeInfoType(uint32_t index, TYPEKIND *kind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(const GUID &guid, ITypeInfo **info) = 0;
    // The attributes, to be given back with ReleaseTLibAttr.
    virtual HRESULT GetLibAttr(TLIBATTR **attr) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR *attr) = 0;
    // index -1: the library's own name and documentation; else those of the type at index
    // (TYPE_E_ELEMENTNOTFOUND out of range). Any out-parameter may be null.
    virtual HRESULT GetDocumentation(
            int32_t index, BSTR *name, BSTR *docString, DWORD *helpContext, BSTR *helpFile)
            = 0;

protected:
    ~ITypeLib() = default;
};

// The signature of the export.
using DllGetTypeLibFunc = HRESULT (*)(const TypeLibDesc **library);

// A type library object holding a copy of the description (for a server that answers GetTypeInfo
// from its own description). E_POINTER for null arguments, TYPE_E_INVDATAREAD for a description
// whose size, texts or type list do not hold together.
HRESULT CreateTypeLib(const TypeLibDesc *description, ITypeLib **library);

// Loads the library file (a name without a folder is searched for as the system searches for
// libraries), asks its DllGetTypeLib for the description and returns a copy; the file is then
// unloaded again. A missing file, one that is not a library, or one without the export answers
// TYPE_E_CANTLOADLIBRARY; a failing export answers its own code; a malformed description
// TYPE_E_INVDATAREAD.
// The description is data the library's own code hands out (relocated pointers, built by its
// initialisers), so reading it takes loading the library, its initialisers included; nothing
// cheaper gives the same description. The load is undone at once. A library that the dynamic
// linker keeps resident (one defining unique C++ symbols, or linked "nodelete") stays in the
// process; LoadLibrary still fails for it once its file is deleted, as for any other.
HRESULT LoadTypeLib(const QString &fileName, ITypeLib **library);
