#include "platform/com/TypeLib.h"

#include "platform/com/DynamicLibrary.h"

#include <memory>
#include <vector>

namespace {

struct TypeData
{
    TYPEKIND Kind;
    QString Name;
    GUID Guid;
    QString DocString;
};

struct LibraryData
{
    QString Name;
    GUID LibId;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    QString DocString;
    std::vector<TypeData> Types;
};

// Stores a copy of a text into an optional out-parameter.
HRESULT PutText(BSTR *target, const QString &text)
{
    if (!target)
        return S_OK;
    *target = SysAllocQString(text);
    return *target ? S_OK : E_OUTOFMEMORY;
}

HRESULT PutDocumentation(const QString &name,
                         const QString &docString,
                         BSTR *nameOut,
                         BSTR *docOut,
                         DWORD *helpContext,
                         BSTR *helpFile)
{
    if (helpContext)
        *helpContext = 0;
    if (helpFile)
        *helpFile = nullptr;
    if (FAILED(PutText(nameOut, name)) || FAILED(PutText(docOut, docString))) {
        if (nameOut)
            SysFreeString(std::exchange(*nameOut, nullptr));
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

class TTypeLibrary;

class TTypeInfo final : public TInterfacedObject<ITypeInfo>
{
public:
    TTypeInfo(ComPtr<ITypeLib> library, const TypeData &type, uint32_t index)
        : FLibrary(std::move(library))
        , FType(type)
        , FIndex(index)
    {}

    HRESULT GetTypeAttr(TYPEATTR **attr) override
    {
        if (!attr)
            return E_POINTER;
        *attr = new TYPEATTR{FType.Guid, FType.Kind};
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR *attr) override { delete attr; }
    HRESULT GetDocumentation(int32_t memberId,
                             BSTR *name,
                             BSTR *docString,
                             DWORD *helpContext,
                             BSTR *helpFile) override
    {
        if (memberId != MEMBERID_NIL)
            return TYPE_E_ELEMENTNOTFOUND;
        return PutDocumentation(FType.Name,
                                FType.DocString,
                                name,
                                docString,
                                helpContext,
                                helpFile);
    }
    HRESULT GetContainingTypeLib(ITypeLib **library, uint32_t *index) override
    {
        if (library)
            *library = ComPtr<ITypeLib>(FLibrary).detach();
        if (index)
            *index = FIndex;
        return S_OK;
    }

private:
    ComPtr<ITypeLib> FLibrary; // keeps the data FType refers to alive
    const TypeData &FType;
    uint32_t FIndex;
};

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
        *info = MakeCom<TTypeInfo>(ComPtr<ITypeLib>(this), FData.Types[index], index).detach();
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
        if (index == -1)
            return PutDocumentation(FData.Name,
                                    FData.DocString,
                                    name,
                                    docString,
                                    helpContext,
                                    helpFile);
        if (index < 0 || static_cast<std::size_t>(index) >= FData.Types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        const TypeData &type = FData.Types[static_cast<std::size_t>(index)];
        return PutDocumentation(type.Name, type.DocString, name, docString, helpContext, helpFile);
    }

private:
    LibraryData FData;
};

QString TextOf(const char16_t *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

} // namespace

HRESULT CreateTypeLib(const TypeLibDesc *description, ITypeLib **library)
{
    if (!library)
        return E_POINTER;
    *library = nullptr;
    if (!description)
        return E_POINTER;
    // A description from a server built against another layout, or without its name or type
    // list, is not read any further.
    if (description->StructSize != sizeof(TypeLibDesc) || !description->Name
        || (description->TypeCount > 0 && !description->Types))
        return TYPE_E_INVDATAREAD;
    LibraryData data{TextOf(description->Name),
                     description->LibId,
                     description->MajorVersion,
                     description->MinorVersion,
                     TextOf(description->DocString),
                     {}};
    data.Types.reserve(description->TypeCount);
    for (uint32_t i = 0; i < description->TypeCount; ++i) {
        const TypeInfoDesc &type = description->Types[i];
        if (!type.Name || type.Kind < TKIND_ENUM || type.Kind >= TKIND_MAX)
            return TYPE_E_INVDATAREAD;
        data.Types.push_back({static_cast<TYPEKIND>(type.Kind),
                              TextOf(type.Name),
                              type.Guid,
                              TextOf(type.DocString)});
    }
    *library = MakeCom<TTypeLibrary>(std::move(data)).detach();
    return S_OK;
}

HRESULT LoadTypeLib(const QString &fileName, ITypeLib **library)
{
    if (!library)
        return E_POINTER;
    *library = nullptr;
    const HMODULE module = LoadLibrary(fileName);
    if (!module)
        return TYPE_E_CANTLOADLIBRARY;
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
