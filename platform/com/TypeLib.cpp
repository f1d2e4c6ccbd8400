/*
 * Builds an in-memory type library from a flat description that a server module exports.
 * LoadTypeLib loads the module, calls its DllGetTypeLib and passes the description to
 * CreateTypeLib. CreateTypeLib checks the description and copies it into LibraryData: the types,
 * and with the full layout also their members, help contexts and help file. TTypeLibrary owns that
 * copy. Each TTypeInfo it hands out refers to one TypeData inside it and holds a reference to the
 * library. Member lookups search functions before constants, and every returned descriptor is
 * allocated with new and deleted by the matching Release method.
 */
#include "platform/com/TypeLib.h"

#include "platform/com/DynamicLibrary.h"

#include <memory>
#include <vector>

namespace {

// One function or constant of a type. RefType is a type index that counts only when Type is
// VT_USERDEFINED. Value is used for constants, ParamCount for functions.
struct MemberData
{
    int32_t Kind; // an INVOKEKIND, or MEMBER_CONST
    MEMBERID Id;
    QString Name;
    uint16_t Type;
    int32_t RefType;
    int32_t Value;
    uint32_t ParamCount;
    QString DocString;
    uint32_t HelpContext;
};

// Functions and constants are kept in separate lists, each in description order; the indexes of
// GetFuncDesc and GetVarDesc count within their own list.
struct TypeData
{
    TYPEKIND Kind;
    QString Name;
    GUID Guid;
    QString DocString;
    uint32_t HelpContext = 0;
    std::vector<MemberData> Functions;
    std::vector<MemberData> Constants;
};

// The whole library, owned by TTypeLibrary; its one help file is reported for the library and for
// every type and member.
struct LibraryData
{
    QString Name;
    GUID LibId;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    QString DocString;
    QString HelpFile;
    std::vector<TypeData> Types;
};

// Stores a copy of a text into an optional out-parameter.
HRESULT PutText(BSTR *target, const QString &text)
{
    // A null target means the caller did not ask for this text, which counts as success.
    if (!target)
        return S_OK;
    *target = SysAllocQString(text);
    return *target ? S_OK : E_OUTOFMEMORY;
}

// Fills whichever out-parameters are given, and an empty help file leaves helpFile null. If any
// allocation fails, every text already stored is freed and nulled, so the caller gets
// E_OUTOFMEMORY and no partly filled result.
HRESULT PutDocumentation(const QString &name,
                         const QString &docString,
                         uint32_t context,
                         const QString &file,
                         BSTR *nameOut,
                         BSTR *docOut,
                         DWORD *helpContext,
                         BSTR *helpFile)
{
    if (helpContext)
        *helpContext = context;
    if (helpFile)
        *helpFile = nullptr; // no help file: none
    if (FAILED(PutText(nameOut, name)) || FAILED(PutText(docOut, docString))
        || (!file.isEmpty() && FAILED(PutText(helpFile, file)))) {
        for (BSTR *text : {nameOut, docOut, helpFile})
            if (text)
                SysFreeString(std::exchange(*text, nullptr));
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

class TTypeLibrary;

// Answers one type of the library: its attributes, function and constant descriptors, names and
// documentation. Invocation, binding, DLL entries and implemented interfaces answer E_NOTIMPL or
// TYPE_E_ELEMENTNOTFOUND.
class TTypeInfo final : public TInterfacedObject<ITypeInfo>
{
public:
    TTypeInfo(ComPtr<ITypeLib> library, const LibraryData &data, uint32_t index)
        : FLibrary(std::move(library))
        , FData(data)
        , FType(data.Types[index])
        , FIndex(index)
    {}

    // The function and constant counts are narrowed to 16 bits; the caller frees the result
    // through ReleaseTypeAttr.
    HRESULT GetTypeAttr(TYPEATTR **attr) override
    {
        if (!attr)
            return E_POINTER;
        *attr = new TYPEATTR{FType.Guid,
                             FType.Kind,
                             static_cast<uint16_t>(FType.Functions.size()),
                             static_cast<uint16_t>(FType.Constants.size()),
                             0};
        return S_OK;
    }
    HRESULT GetTypeComp(ITypeComp **comp) override { return NoObject(comp); }
    // index counts within Functions only, so 0 is the first function whatever constants the type
    // has.
    HRESULT GetFuncDesc(uint32_t index, FUNCDESC **desc) override
    {
        if (!desc)
            return E_POINTER;
        *desc = nullptr;
        if (index >= FType.Functions.size())
            return TYPE_E_ELEMENTNOTFOUND;
        const MemberData &member = FType.Functions[index];
        *desc = new FUNCDESC{member.Id,
                             static_cast<INVOKEKIND>(member.Kind),
                             static_cast<int16_t>(member.ParamCount),
                             0,
                             ElemDesc(member),
                             0};
        return S_OK;
    }
    // The constant's value is a separately allocated Variant, which ReleaseVarDesc deletes
    // together with the descriptor.
    HRESULT GetVarDesc(uint32_t index, VARDESC **desc) override
    {
        if (!desc)
            return E_POINTER;
        *desc = nullptr;
        if (index >= FType.Constants.size())
            return TYPE_E_ELEMENTNOTFOUND;
        const MemberData &member = FType.Constants[index];
        *desc = new VARDESC{member.Id, new Variant(member.Value), ElemDesc(member), 0, VAR_CONST};
        return S_OK;
    }
    // At most one name is written, the member's own, since parameter names are not kept; with
    // maxNames 0 the member is still looked up, but nothing is written.
    HRESULT GetNames(MEMBERID memberId, BSTR *names, uint32_t maxNames, uint32_t *count) override
    {
        if (!names || !count)
            return E_POINTER;
        *count = 0;
        const MemberData *member = Find(memberId);
        if (!member)
            return TYPE_E_ELEMENTNOTFOUND;
        if (maxNames == 0)
            return S_OK;
        names[0] = SysAllocQString(member->Name);
        *count = 1;
        return S_OK;
    }
    HRESULT GetRefTypeOfImplType(uint32_t, HREFTYPE *refType) override
    {
        if (refType)
            *refType = 0;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetImplTypeFlags(uint32_t, int32_t *flags) override
    {
        if (flags)
            *flags = 0;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // Only names[0] is looked up, case-insensitively. For example, {"Open", "Path"} yields Open's
    // id and DISPID_UNKNOWN and returns DISP_E_UNKNOWNNAME; an unknown first name also gets
    // DISPID_UNKNOWN.
    HRESULT GetIDsOfNames(const char16_t *const *names, uint32_t count, MEMBERID *ids) override
    {
        if (!names || !ids)
            return E_POINTER;
        HRESULT hr = S_OK;
        for (uint32_t i = 0; i < count; ++i) {
            // Only the member's own name is described; parameter names are unknown.
            ids[i] = DISPID_UNKNOWN;
            const MemberData *member = i == 0 ? FindByName(QString::fromUtf16(names[i])) : nullptr;
            if (member)
                ids[i] = member->Id;
            else
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT Invoke(
            void *, MEMBERID, WORD, DISPPARAMS *, Variant *, EXCEPINFO *, uint32_t *) override
    {
        return E_NOTIMPL;
    }
    HRESULT GetDocumentation(MEMBERID memberId,
                             BSTR *name,
                             BSTR *docString,
                             DWORD *helpContext,
                             BSTR *helpFile) override
    {
        // MEMBERID_NIL asks for the type itself; any other id is looked up among functions, then
        // constants. Both report the library's help file.
        if (memberId == MEMBERID_NIL)
            return PutDocumentation(FType.Name,
                                    FType.DocString,
                                    FType.HelpContext,
                                    FData.HelpFile,
                                    name,
                                    docString,
                                    helpContext,
                                    helpFile);
        const MemberData *member = Find(memberId);
        if (!member)
            return TYPE_E_ELEMENTNOTFOUND;
        return PutDocumentation(member->Name,
                                member->DocString,
                                member->HelpContext,
                                FData.HelpFile,
                                name,
                                docString,
                                helpContext,
                                helpFile);
    }
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR *dllName, BSTR *name, WORD *ordinal) override
    {
        for (BSTR *text : {dllName, name})
            if (text)
                *text = nullptr;
        if (ordinal)
            *ordinal = 0;
        return E_NOTIMPL;
    }
    // A reference type is a type index of the library, as ReadMembers checked for RefType, so it
    // is resolved by GetTypeInfo with that index.
    HRESULT GetRefTypeInfo(HREFTYPE refType, ITypeInfo **info) override
    {
        return FLibrary->GetTypeInfo(refType, info);
    }
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void **address) override
    {
        if (address)
            *address = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateInstance(IUnknown *, const GUID &, void **object) override
    {
        if (object)
            *object = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetMops(MEMBERID, BSTR *mops) override
    {
        if (mops)
            *mops = nullptr;
        return E_NOTIMPL;
    }
    // Each non-null out-parameter is filled; the library comes back with a reference of its own
    // for the caller.
    HRESULT GetContainingTypeLib(ITypeLib **library, uint32_t *index) override
    {
        if (library)
            *library = ComPtr<ITypeLib>(FLibrary).detach();
        if (index)
            *index = FIndex;
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR *attr) override { delete attr; }
    void ReleaseFuncDesc(FUNCDESC *desc) override { delete desc; }
    // The value Variant that GetVarDesc allocated is deleted before the descriptor.
    void ReleaseVarDesc(VARDESC *desc) override
    {
        if (desc)
            delete desc->lpvarValue;
        delete desc;
    }

private:
    template<class T>
    static HRESULT NoObject(T **object)
    {
        if (object)
            *object = nullptr;
        return E_NOTIMPL;
    }
    // The referenced type is carried only for VT_USERDEFINED; for other types it is 0.
    static ELEMDESC ElemDesc(const MemberData &member)
    {
        return ELEMDESC{TYPEDESC{member.Type,
                                 member.Type == VT_USERDEFINED
                                         ? static_cast<HREFTYPE>(member.RefType)
                                         : 0}};
    }
    // Functions are searched before constants and the first match wins, so with a duplicate id or
    // name the function is answered.
    template<class Match>
    const MemberData *FindIf(Match match) const
    {
        for (const auto *list : {&FType.Functions, &FType.Constants})
            for (const MemberData &member : *list)
                if (match(member))
                    return &member;
        return nullptr;
    }
    const MemberData *Find(MEMBERID id) const
    {
        return FindIf([id](const MemberData &member) { return member.Id == id; });
    }
    const MemberData *FindByName(const QString &name) const
    {
        return FindIf([&name](const MemberData &member) {
            return member.Name.compare(name, Qt::CaseInsensitive) == 0;
        });
    }

    ComPtr<ITypeLib> FLibrary; // keeps the data FType refers to alive
    const LibraryData &FData;
    const TypeData &FType;
    // The type's position in the library, reported by GetContainingTypeLib.
    uint32_t FIndex;
};

// Owns the copied library data and creates a new TTypeInfo on each request; two requests for the
// same index give two objects over the same data.
class TTypeLibrary final : public TInterfacedObject<ITypeLib>
{
public:
    explicit TTypeLibrary(LibraryData data)
        : FData(std::move(data))
    {}

    uint32_t GetTypeInfoCount() override { return static_cast<uint32_t>(FData.Types.size()); }
    HRESULT GetTypeInfo(uint32_t index, ITypeInfo **info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index >= FData.Types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *info = MakeCom<TTypeInfo>(ComPtr<ITypeLib>(this), FData, index).detach();
        return S_OK;
    }
    HRESULT GetTypeInfoType(uint32_t index, TYPEKIND *kind) override
    {
        if (!kind)
            return E_POINTER;
        if (index >= FData.Types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *kind = FData.Types[index].Kind;
        return S_OK;
    }
    // The first type with a matching GUID is answered; a later type with the same GUID is never
    // reached this way.
    HRESULT GetTypeInfoOfGuid(const GUID &guid, ITypeInfo **info) override
    {
        if (!info)
            return E_POINTER;
        for (uint32_t i = 0; i < FData.Types.size(); ++i) {
            if (FData.Types[i].Guid == guid)
                return GetTypeInfo(i, info);
        }
        *info = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR **attr) override
    {
        if (!attr)
            return E_POINTER;
        *attr = new TLIBATTR{FData.LibId, FData.MajorVersion, FData.MinorVersion};
        return S_OK;
    }
    void ReleaseTLibAttr(TLIBATTR *attr) override { delete attr; }
    HRESULT GetDocumentation(
            int32_t index, BSTR *name, BSTR *docString, DWORD *helpContext, BSTR *helpFile) override
    {
        // Index -1 documents the library itself, with help context 0; any other negative index, or
        // one past the last type, fails.
        if (index == -1)
            return PutDocumentation(FData.Name,
                                    FData.DocString,
                                    0,
                                    FData.HelpFile,
                                    name,
                                    docString,
                                    helpContext,
                                    helpFile);
        if (index < 0 || static_cast<std::size_t>(index) >= FData.Types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        const TypeData &type = FData.Types[static_cast<std::size_t>(index)];
        return PutDocumentation(type.Name,
                                type.DocString,
                                type.HelpContext,
                                FData.HelpFile,
                                name,
                                docString,
                                helpContext,
                                helpFile);
    }

private:
    LibraryData FData;
};

QString TextOf(const char16_t *text)
{
    // A null text becomes an empty string; the text is copied, so the description's memory is not
    // needed afterwards.
    return text ? QString::fromUtf16(text) : QString();
}

// The members of a description: each of a type that is there, named, of a kind that fits its
// type, referring only to types that are there. False for one that does not hold together.
bool ReadMembers(const TypeLibDesc &description, std::vector<TypeData> &types)
{
    for (uint32_t i = 0; i < description.MemberCount; ++i) {
        const TypeMemberDesc &m = description.Members[i];
        // TypeIndex picks the owning type among those already read; for example, 2 with three
        // types is the third. A member without a name rejects the description.
        if (m.TypeIndex >= types.size() || !m.Name)
            return false;
        // A user-defined member must refer to an existing type by index, so that GetRefTypeInfo
        // can resolve it later.
        if (m.Type == VT_USERDEFINED
            && (m.RefType < 0 || static_cast<std::size_t>(m.RefType) >= types.size()))
            return false;
        // Constants and the four invoke kinds are the only kinds accepted; any other kind makes
        // the whole description invalid.
        const bool constant = m.Kind == MEMBER_CONST;
        if (!constant && m.Kind != INVOKE_FUNC && m.Kind != INVOKE_PROPERTYGET
            && m.Kind != INVOKE_PROPERTYPUT && m.Kind != INVOKE_PROPERTYPUTREF)
            return false;
        TypeData &type = types[m.TypeIndex];
        (constant ? type.Constants : type.Functions)
                .push_back({m.Kind,
                            m.MemberId,
                            TextOf(m.Name),
                            m.Type,
                            m.RefType,
                            m.Value,
                            m.ParamCount,
                            TextOf(m.DocString),
                            m.HelpContext});
    }
    return true;
}

} // namespace

// The checks are all-or-nothing: on any failure *library stays null and no library is created.
HRESULT CreateTypeLib(const TypeLibDesc *description, ITypeLib **library)
{
    if (!library)
        return E_POINTER;
    *library = nullptr;
    if (!description)
        return E_POINTER;
    // A description from a server built against another layout, or without its name or type
    // list, is not read any further. The layout without members is still understood.
    const bool withMembers = description->StructSize == sizeof(TypeLibDesc);
    if ((!withMembers && description->StructSize != TypeLibDescBaseSize) || !description->Name
        || (description->TypeCount > 0 && !description->Types))
        return TYPE_E_INVDATAREAD;
    LibraryData data{TextOf(description->Name),
                     description->LibId,
                     description->MajorVersion,
                     description->MinorVersion,
                     TextOf(description->DocString),
                     withMembers ? TextOf(description->HelpFile) : QString(),
                     {}};
    data.Types.reserve(description->TypeCount);
    for (uint32_t i = 0; i < description->TypeCount; ++i) {
        const TypeInfoDesc &type = description->Types[i];
        // Kind must lie in [TKIND_ENUM, TKIND_MAX), and a type without a name rejects the
        // description.
        if (!type.Name || type.Kind < TKIND_ENUM || type.Kind >= TKIND_MAX)
            return TYPE_E_INVDATAREAD;
        // HelpContexts is optional even in the full layout; when given, it is read at the type's
        // index, one entry per type.
        data.Types.push_back(
                {static_cast<TYPEKIND>(type.Kind),
                 TextOf(type.Name),
                 type.Guid,
                 TextOf(type.DocString),
                 withMembers && description->HelpContexts ? description->HelpContexts[i] : 0,
                 {},
                 {}});
    }
    // Members are read after all types, so that TypeIndex and RefType are checked against the
    // complete type list.
    if (withMembers) {
        if (description->MemberCount > 0 && !description->Members)
            return TYPE_E_INVDATAREAD;
        if (!ReadMembers(*description, data.Types))
            return TYPE_E_INVDATAREAD;
    }
    *library = MakeCom<TTypeLibrary>(std::move(data)).detach();
    return S_OK;
}

// The module is freed before returning. CreateTypeLib therefore copies every text and array out of
// the description first.
HRESULT LoadTypeLib(const QString &fileName, ITypeLib **library)
{
    if (!library)
        return E_POINTER;
    *library = nullptr;
    const HMODULE module = LoadLibrary(fileName);
    if (!module)
        return TYPE_E_CANTLOADLIBRARY;
    // A module without the DllGetTypeLib export yields TYPE_E_CANTLOADLIBRARY; an error from the
    // export itself, or from CreateTypeLib, is passed through.
    HRESULT hr = TYPE_E_CANTLOADLIBRARY;
    if (const auto getTypeLib = reinterpret_cast<DllGetTypeLibFunc>(
                GetProcAddress(module, "DllGetTypeLib"))) {
        const TypeLibDesc *description = nullptr;
        hr = getTypeLib(&description);
        if (SUCCEEDED(hr))
            hr = CreateTypeLib(description, library);
    }
    FreeLibrary(module);
    return hr;
}
