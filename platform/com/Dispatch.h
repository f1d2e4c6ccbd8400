#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/ComString.h"
#include "platform/core/Variant.h"
#include "platform/platform_export.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

// Automation: IDispatch with Variant arguments, the table-driven implementation objects build on,
// and the client side call that turns a dispatch failure back into an exception.

using DISPID = int32_t;
using LCID = uint32_t;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// The arguments of one Invoke, laid out as COM does: the named arguments first (their DISPIDs in
// rgdispidNamedArgs, in the same order), then the positional ones in reverse order, so that the
// last element is the first positional argument. A property put passes its value as the named
// argument DISPID_PROPERTYPUT.
struct DISPPARAMS
{
    Variant *rgvarg = nullptr;
    DISPID *rgdispidNamedArgs = nullptr;
    uint32_t cArgs = 0;
    uint32_t cNamedArgs = 0;
};

// The error record of a failed Invoke (DISP_E_EXCEPTION). The strings belong to the caller, who
// frees them with ClearExcepInfo.
struct EXCEPINFO
{
    WORD wCode = 0;
    WORD wReserved = 0;
    BSTR bstrSource = nullptr;
    BSTR bstrDescription = nullptr;
    BSTR bstrHelpFile = nullptr;
    DWORD dwHelpContext = 0;
    HRESULT scode = S_OK;
};

void ClearExcepInfo(EXCEPINFO &info);

class ITypeInfo;

// Late-bound access to an object's members by name.
class IDispatch : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{00020400-0000-0000-C000-000000000046}");

    virtual HRESULT GetTypeInfoCount(uint32_t *count) = 0;
    // May answer E_NOTIMPL: objects of this runtime describe their members through GetIDsOfNames.
    virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo **info) = 0;
    // names[0] is the member, the further names its parameters; ids receives one DISPID per
    // name (DISPID_UNKNOWN and DISP_E_UNKNOWNNAME for names it does not know).
    virtual HRESULT GetIDsOfNames(
            const GUID &iid, const char16_t *const *names, uint32_t count, LCID lcid, DISPID *ids)
            = 0;
    // Calls a method or reads or writes a property. result may be null; excepInfo, when given,
    // receives the error record of DISP_E_EXCEPTION; argErr the index (in rgvarg) of a bad
    // argument.
    virtual HRESULT Invoke(DISPID member,
                           const GUID &iid,
                           LCID lcid,
                           WORD flags,
                           DISPPARAMS *params,
                           Variant *result,
                           EXCEPINFO *excepInfo,
                           uint32_t *argErr)
            = 0;

protected:
    ~IDispatch() = default;
};

// The marker of an optional argument the caller left out (an error value, DISP_E_PARAMNOTFOUND).
PLATFORM_EXPORT Variant EmptyParam();
PLATFORM_EXPORT bool IsEmptyParam(const Variant &value);

// IDispatch members of objects without type information: a count of 0 and E_NOTIMPL; and, for
// dispatch interfaces that are only called by identifier (event sinks, ambient properties), no
// name known.
HRESULT NoTypeInfoCount(uint32_t *count);
HRESULT NoTypeInfo(ITypeInfo **info);
HRESULT NoNamesKnown(uint32_t count, DISPID *ids);

// Handlers of a dispatch table. A method gets one value per declared parameter, in declaration
// order, with EmptyParam() for optional ones left out (a variadic method gets exactly the
// arguments passed). Handlers report failures by raising; the table turns that into
// DISP_E_EXCEPTION.
using TDispatchMethod = std::function<Variant(const std::vector<Variant> &args)>;
using TDispatchGetter = std::function<Variant()>;
using TDispatchSetter = std::function<void(const Variant &value)>;

// The members of an automation object by name (ignoring case) and the IDispatch logic over them:
// argument order, named arguments, argument counts, property get and put, and exceptions turned
// into EXCEPINFO. Members are added while the object is built; afterwards the table is only read.
class TDispatchTable
{
public:
    // source names the object in error records.
    explicit TDispatchTable(QString source = {});

    // The first `params.size() - optional` parameters are required.
    DISPID AddMethod(const QString &name,
                     TDispatchMethod handler,
                     const QStringList &params = {},
                     int optional = 0);
    // Any number of positional arguments; no named ones.
    DISPID AddVariadicMethod(const QString &name, TDispatchMethod handler);
    // Without a setter the property is read-only.
    DISPID AddProperty(const QString &name, TDispatchGetter getter, TDispatchSetter setter = {});

    HRESULT GetIDsOfNames(const char16_t *const *names, uint32_t count, DISPID *ids) const;
    HRESULT Invoke(DISPID member,
                   WORD flags,
                   DISPPARAMS *params,
                   Variant *result,
                   EXCEPINFO *excepInfo,
                   uint32_t *argErr) const;

private:
    struct Member
    {
        QString Name;
        QStringList Params;
        int Required = 0;
        bool Variadic = false;
        TDispatchMethod Method;
        TDispatchGetter Getter;
        TDispatchSetter Setter;
    };
    DISPID Add(Member member);
    HRESULT CallMethod(const Member &member,
                       const DISPPARAMS &params,
                       Variant &result,
                       uint32_t *argErr) const;

    QString FSource;
    std::vector<Member> FMembers; // DISPID = index + 1
};

// Base of objects whose dispatch interface is reached by identifier only (fonts, pictures,
// sites, event sinks): no type information and no names; the derived class writes Invoke.
template<class... Interfaces>
class TDispatchByIdObject : public TInterfacedObject<Interfaces...>
{
public:
    HRESULT GetTypeInfoCount(uint32_t *count) override { return NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo **info) override { return NoTypeInfo(info); }
    HRESULT GetIDsOfNames(
            const GUID &, const char16_t *const *, uint32_t count, LCID, DISPID *ids) override
    {
        return NoNamesKnown(count, ids);
    }
};

// The same for objects whose dispatch members are properties to read: Invoke answers property
// gets without arguments through ReadProperty (S_OK with the value, DISP_E_MEMBERNOTFOUND for a
// member it does not have), anything else with DISP_E_MEMBERNOTFOUND or DISP_E_BADPARAMCOUNT.
template<class... Interfaces>
class TReadOnlyDispatchObject : public TDispatchByIdObject<Interfaces...>
{
public:
    HRESULT Invoke(DISPID member,
                   const GUID &,
                   LCID,
                   WORD flags,
                   DISPPARAMS *params,
                   Variant *result,
                   EXCEPINFO *,
                   uint32_t *) override
    {
        if (!(flags & DISPATCH_PROPERTYGET))
            return DISP_E_MEMBERNOTFOUND;
        if (params && params->cArgs != 0)
            return DISP_E_BADPARAMCOUNT;
        Variant value;
        const HRESULT hr = ReadProperty(member, value);
        if (SUCCEEDED(hr) && result)
            *result = value;
        return hr;
    }

protected:
    virtual HRESULT ReadProperty(DISPID member, Variant &value) = 0;
};

// Base of automation objects: IDispatch from a dispatch table that the derived class fills in
// its constructor. List IDispatch (or a dual interface derived from it) among the interfaces.
template<class... Interfaces>
class TAutoObject : public TInterfacedObject<Interfaces...>
{
public:
    HRESULT GetTypeInfoCount(uint32_t *count) override { return NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo **info) override { return NoTypeInfo(info); }
    HRESULT GetIDsOfNames(
            const GUID &, const char16_t *const *names, uint32_t count, LCID, DISPID *ids) override
    {
        return FDispatch.GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID member,
                   const GUID &,
                   LCID,
                   WORD flags,
                   DISPPARAMS *params,
                   Variant *result,
                   EXCEPINFO *excepInfo,
                   uint32_t *argErr) override
    {
        return FDispatch.Invoke(member, flags, params, result, excepInfo, argErr);
    }

protected:
    explicit TAutoObject(QString source = {})
        : FDispatch(std::move(source))
    {}
    TDispatchTable &DispatchTable() { return FDispatch; }

private:
    TDispatchTable FDispatch;
};

// An automation error with the object's own error record: Source, and the description as message.
class EOleException : public EOleSysError
{
public:
    EOleException(
            QString message, HRESULT errorCode, QString source, QString helpFile, int helpContext);
    const char *ClassName() const override { return "EOleException"; }
    const QString &Source() const { return FSource; }
    const QString &HelpFile() const { return FHelpFile; }
    int HelpContext() const { return FHelpContext; }

private:
    QString FSource;
    QString FHelpFile;
    int FHelpContext;
};

// Calls a member by name with positional and named arguments (in the caller's natural order) and
// returns its result. Raises EOleException for DISP_E_EXCEPTION (the object's description as the
// message) and EOleSysError for any other failure (an unknown name, a bad argument count...).
Variant DispatchInvoke(IDispatch *object,
                       const QString &name,
                       WORD flags,
                       const std::vector<Variant> &args = {},
                       const std::vector<std::pair<QString, Variant>> &namedArgs = {});
// The same for a member known by its dispatch identifier, with positional arguments only (a put
// passes its value as the last argument).
Variant DispatchInvoke(IDispatch *object,
                       DISPID member,
                       WORD flags,
                       const std::vector<Variant> &args = {});
