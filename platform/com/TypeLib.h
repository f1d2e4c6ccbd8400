#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/ComString.h"
#include "platform/com/Dispatch.h"

#include <QString>

#include <cstddef>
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

// How a member of a type is reached (FUNCDESC::invkind), with the platform's numbers.
enum INVOKEKIND : int32_t {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8
};

// A constant of an enumeration in a member description (TypeMemberDesc::Kind).
inline constexpr int32_t MEMBER_CONST = 0;

// The type a member description names: an automation type (the variant type numbers), or
// VT_USERDEFINED for a type of the same library (an enumeration, say).
inline constexpr uint16_t VT_USERDEFINED = 29;

extern "C" {
// One type of a library. Texts are NUL-terminated UTF-16; DocString may be null.
struct TypeInfoDesc
{
    int32_t Kind; // a TYPEKIND
    const char16_t *Name;
    GUID Guid;
    const char16_t *DocString;
};

// One member of a type of the library: a method or property accessor of an interface (Kind an
// INVOKEKIND) or a constant of an enumeration (Kind MEMBER_CONST, its number in Value). Type is
// the result, property or constant type (a variant type number); VT_USERDEFINED refers to the
// library's type at index RefType. HelpContext 0 and a null DocString mean no help.
struct TypeMemberDesc
{
    uint32_t TypeIndex;
    int32_t Kind;
    int32_t MemberId;
    const char16_t *Name;
    uint16_t Type;
    int32_t RefType;
    int32_t Value;
    uint32_t ParamCount;
    const char16_t *DocString;
    uint32_t HelpContext;
};

// A whole library. StructSize is sizeof(TypeLibDesc) of the server, so that the loader can tell
// a description it understands. The members and help come last: a description that ends after
// Types (TypeLibDescBaseSize) describes its types without members.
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
    uint32_t MemberCount = 0;
    const TypeMemberDesc *Members = nullptr;
    // The library's help file, and each type's help context (TypeCount entries, or null).
    const char16_t *HelpFile = nullptr;
    const uint32_t *HelpContexts = nullptr;
};
}

// The size of a description without members and help.
inline constexpr uint32_t TypeLibDescBaseSize = offsetof(TypeLibDesc, MemberCount);

// What a library says of itself (ITypeLib::GetLibAttr).
struct TLIBATTR
{
    GUID guid;
    uint16_t wMajorVerNum = 0;
    uint16_t wMinorVerNum = 0;
};

// What a type says of itself (ITypeInfo::GetTypeAttr): its identifier, kind, and how many
// functions (methods and property accessors) and constants it has.
struct TYPEATTR
{
    GUID guid;
    TYPEKIND typekind = TKIND_MAX;
    uint16_t cFuncs = 0;
    uint16_t cVars = 0;
    uint16_t cImplTypes = 0;
};

// A reference to another type of the same library (its index there).
using HREFTYPE = uint32_t;
using MEMBERID = DISPID;

struct TYPEDESC
{
    uint16_t vt = 0;
    HREFTYPE hreftype = 0; // for VT_USERDEFINED
};

struct ELEMDESC
{
    TYPEDESC tdesc;
};

// A method or property accessor (ITypeInfo::GetFuncDesc).
struct FUNCDESC
{
    MEMBERID memid = 0;
    INVOKEKIND invkind = INVOKE_FUNC;
    int16_t cParams = 0;
    int16_t cParamsOpt = 0;
    ELEMDESC elemdescFunc; // the result, or the property's type
    uint16_t wFuncFlags = 0;
};

enum VARKIND : int32_t { VAR_PERINSTANCE = 0, VAR_STATIC = 1, VAR_CONST = 2, VAR_DISPATCH = 3 };

// A constant (ITypeInfo::GetVarDesc); lpvarValue is its value.
struct VARDESC
{
    MEMBERID memid = 0;
    Variant *lpvarValue = nullptr;
    ELEMDESC elemdescVar;
    uint16_t wVarFlags = 0;
    VARKIND varkind = VAR_CONST;
};

// The member identifier that stands for the type (or library) itself in GetDocumentation.
inline constexpr int32_t MEMBERID_NIL = -1;

class ITypeLib;
class ITypeComp;

// One type of a loaded library, with its members. Methods in the platform's slot order; those
// that need a compiled implementation (binding, invoking, entry points, instances) answer
// E_NOTIMPL.
class ITypeInfo : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{00020401-0000-0000-C000-000000000046}");

    // The attributes, to be given back with ReleaseTypeAttr.
    virtual HRESULT GetTypeAttr(TYPEATTR **attr) = 0;
    virtual HRESULT GetTypeComp(ITypeComp **comp) = 0;
    // The function or constant at index (TYPE_E_ELEMENTNOTFOUND out of range), to be given back
    // with ReleaseFuncDesc / ReleaseVarDesc.
    virtual HRESULT GetFuncDesc(uint32_t index, FUNCDESC **desc) = 0;
    virtual HRESULT GetVarDesc(uint32_t index, VARDESC **desc) = 0;
    // The member's name (parameter names are not described): at most maxNames names.
    virtual HRESULT GetNames(MEMBERID memberId, BSTR *names, uint32_t maxNames, uint32_t *count)
            = 0;
    virtual HRESULT GetRefTypeOfImplType(uint32_t index, HREFTYPE *refType) = 0;
    virtual HRESULT GetImplTypeFlags(uint32_t index, int32_t *flags) = 0;
    // Members by name, ignoring case; DISP_E_UNKNOWNNAME for a name the type lacks.
    virtual HRESULT GetIDsOfNames(const char16_t *const *names, uint32_t count, MEMBERID *ids) = 0;
    virtual HRESULT Invoke(void *instance,
                           MEMBERID memberId,
                           WORD flags,
                           DISPPARAMS *params,
                           Variant *result,
                           EXCEPINFO *excepInfo,
                           uint32_t *argErr)
            = 0;
    // MEMBERID_NIL: the type's name, documentation and help context; another member: the
    // member's (TYPE_E_ELEMENTNOTFOUND for one the type lacks). The help file is the library's.
    // Any out-parameter may be null.
    virtual HRESULT GetDocumentation(
            MEMBERID memberId, BSTR *name, BSTR *docString, DWORD *helpContext, BSTR *helpFile)
            = 0;
    virtual HRESULT GetDllEntry(
            MEMBERID memberId, INVOKEKIND kind, BSTR *dllName, BSTR *name, WORD *ordinal)
            = 0;
    // The library's type that a VT_USERDEFINED type description refers to.
    virtual HRESULT GetRefTypeInfo(HREFTYPE refType, ITypeInfo **info) = 0;
    virtual HRESULT AddressOfMember(MEMBERID memberId, INVOKEKIND kind, void **address) = 0;
    virtual HRESULT CreateInstance(IUnknown *outer, const GUID &iid, void **object) = 0;
    virtual HRESULT GetMops(MEMBERID memberId, BSTR *mops) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib **library, uint32_t *index) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR *attr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC *desc) = 0;
    virtual void ReleaseVarDesc(VARDESC *desc) = 0;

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
    // index -1: the library's own name, documentation and help file; else those of the type at
    // index, with its help context (TYPE_E_ELEMENTNOTFOUND out of range). Any out-parameter may
    // be null.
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
// whose size, texts, type list or members do not hold together (a member of a type that is not
// there, or referring to one that is not).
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
