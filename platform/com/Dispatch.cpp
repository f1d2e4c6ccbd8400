/*
 * Serves and makes late-bound calls. On the serving side, TDispatchTable stores members in a
 * vector whose index plus one is the DISPID. GetIDsOfNames resolves names ignoring case, and
 * Invoke checks the DISPPARAMS and then calls a method (through CallMethod, which rebuilds
 * caller-order arguments), a setter or a getter, turning a raised exception into EXCEPINFO and
 * DISP_E_EXCEPTION. On the calling side, DispatchInvoke lays arguments out in COM's reversed order
 * with AddPositional, and InvokeAndCheck raises again from the error record. The No* helpers
 * answer for objects without type information or names.
 */
#include "platform/com/Dispatch.h"

#include <algorithm>
#include <exception>

namespace {

void FillExcepInfo(EXCEPINFO *info, const QString &source, const QString &description, HRESULT code)
{
    if (!info)
        return;
    // Clearing first frees strings left by an earlier record and zeroes wCode, the help file and
    // the help context.
    ClearExcepInfo(*info);
    info->bstrSource = SysAllocQString(source);
    info->bstrDescription = SysAllocQString(description);
    info->scode = code;
}

// Positional argument i of the call (0 = first in the caller's order).
const Variant &Positional(const DISPPARAMS &params, uint32_t i)
{
    // The named arguments come first and the positional ones follow in reverse order, so the first
    // positional argument is always at cArgs - 1; e.g. with cArgs 3 and 1 named, i = 0 reads
    // rgvarg[2] and i = 1 reads rgvarg[1].
    return params.rgvarg[params.cArgs - 1 - i];
}

} // namespace

void ClearExcepInfo(EXCEPINFO &info)
{
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    // Resetting after the frees leaves null pointers, so a second clear frees nothing twice.
    info = EXCEPINFO{};
}

HRESULT NoTypeInfoCount(uint32_t *count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT NoTypeInfo(ITypeInfo **info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT NoNamesKnown(uint32_t count, DISPID *ids)
{
    // Every slot gets DISPID_UNKNOWN, as GetIDsOfNames promises for names it does not know.
    if (ids)
        std::fill(ids, ids + count, DISPID_UNKNOWN);
    return DISP_E_UNKNOWNNAME;
}

Variant EmptyParam()
{
    return Variant::FromError(DISP_E_PARAMNOTFOUND);
}

bool IsEmptyParam(const Variant &value)
{
    // Variant does not hand out the code of an error value; no caller passes other error values
    // as arguments, so the type is the marker.
    return value.VarType() == varError;
}

TDispatchTable::TDispatchTable(QString source)
    : FSource(std::move(source))
{}

DISPID TDispatchTable::Add(Member member)
{
    FMembers.push_back(std::move(member));
    // The new size is the index plus one, so members get 1, 2, ...; 0 (DISPID_VALUE) and negative
    // ids never name a member.
    return static_cast<DISPID>(FMembers.size());
}

DISPID TDispatchTable::AddMethod(const QString &name,
                                 TDispatchMethod handler,
                                 const QStringList &params,
                                 int optional)
{
    Member m;
    m.Name = name;
    m.Params = params;
    // Example: three params with optional 1 give Required 2; optional 5 with three params clamps
    // to 0.
    m.Required = std::max(0, static_cast<int>(params.size()) - optional);
    m.Method = std::move(handler);
    return Add(std::move(m));
}

DISPID TDispatchTable::AddVariadicMethod(const QString &name, TDispatchMethod handler)
{
    Member m;
    m.Name = name;
    m.Variadic = true;
    m.Method = std::move(handler);
    return Add(std::move(m));
}

DISPID TDispatchTable::AddProperty(const QString &name,
                                   TDispatchGetter getter,
                                   TDispatchSetter setter)
{
    Member m;
    m.Name = name;
    m.Getter = std::move(getter);
    m.Setter = std::move(setter);
    return Add(std::move(m));
}

HRESULT TDispatchTable::GetIDsOfNames(const char16_t *const *names,
                                      uint32_t count,
                                      DISPID *ids) const
{
    if (!names || !ids)
        return E_POINTER;
    // With no names there is nothing to resolve, and ids is left untouched.
    if (count == 0)
        return S_OK;
    // Pre-filling makes any name that matches nothing report DISPID_UNKNOWN.
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    const QString memberName = QString::fromUtf16(names[0]);
    const Member *member = nullptr;
    for (std::size_t i = 0; i < FMembers.size(); ++i) {
        if (FMembers[i].Name.compare(memberName, Qt::CaseInsensitive) == 0) {
            member = &FMembers[i];
            ids[0] = static_cast<DISPID>(i + 1);
            break;
        }
    }
    if (!member)
        return DISP_E_UNKNOWNNAME;
    HRESULT hr = S_OK;
    for (uint32_t i = 1; i < count; ++i) {
        const QString param = QString::fromUtf16(names[i]);
        // A parameter's DISPID is its zero-based position in Params, which CallMethod uses
        // directly as an index into args; if two declared names match, the later one wins.
        for (qsizetype p = 0; p < member->Params.size(); ++p) {
            if (member->Params[p].compare(param, Qt::CaseInsensitive) == 0)
                ids[i] = static_cast<DISPID>(p);
        }
        // An unknown parameter name does not stop the loop: the other names still get their ids,
        // and the call as a whole reports DISP_E_UNKNOWNNAME.
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT TDispatchTable::CallMethod(const Member &member,
                                   const DISPPARAMS &params,
                                   Variant &result,
                                   uint32_t *argErr) const
{
    // Invoke has already rejected cNamedArgs > cArgs, so this subtraction cannot wrap.
    const uint32_t positional = params.cArgs - params.cNamedArgs;
    std::vector<Variant> args;
    if (member.Variadic) {
        if (params.cNamedArgs > 0)
            return DISP_E_NONAMEDARGS;
        for (uint32_t i = 0; i < positional; ++i)
            args.push_back(Positional(params, i));
    } else {
        const auto declared = static_cast<uint32_t>(member.Params.size());
        if (positional > declared)
            return DISP_E_BADPARAMCOUNT;
        // Every declared slot starts as EmptyParam, so optional parameters the caller left out
        // reach the handler as that marker.
        args.assign(declared, EmptyParam());
        for (uint32_t i = 0; i < positional; ++i)
            args[i] = Positional(params, i);
        for (uint32_t i = 0; i < params.cNamedArgs; ++i) {
            const DISPID id = params.rgdispidNamedArgs[i];
            // A named argument may not name a parameter that was already given by position.
            if (id < static_cast<DISPID>(positional) || id >= static_cast<DISPID>(declared)) {
                // For a named argument, its index in rgvarg equals its index in rgdispidNamedArgs,
                // so i is the rgvarg index argErr expects.
                if (argErr)
                    *argErr = i;
                return DISP_E_PARAMNOTFOUND;
            }
            // The named values sit in rgvarg[0 .. cNamedArgs - 1], in the order of their ids.
            args[static_cast<std::size_t>(id)] = params.rgvarg[i];
        }
        // Example: params (a, b, c) with optional 1 give Required 2; a call passing only c by name
        // leaves a as EmptyParam and fails here.
        for (int i = 0; i < member.Required; ++i) {
            if (IsEmptyParam(args[static_cast<std::size_t>(i)]))
                return DISP_E_PARAMNOTOPTIONAL;
        }
    }
    // A variadic method skips the count checks and gets exactly the positional arguments, in
    // caller order.
    result = member.Method(args);
    return S_OK;
}

HRESULT TDispatchTable::Invoke(DISPID id,
                               WORD flags,
                               DISPPARAMS *params,
                               Variant *result,
                               EXCEPINFO *excepInfo,
                               uint32_t *argErr) const
{
    // Add hands out ids 1 to size, so 0, negatives and anything larger are unknown.
    if (id < 1 || id > static_cast<DISPID>(FMembers.size()))
        return DISP_E_MEMBERNOTFOUND;
    const Member &member = FMembers[static_cast<std::size_t>(id - 1)];
    DISPPARAMS none;
    // A null params counts as a call with no arguments.
    const DISPPARAMS &args = params ? *params : none;
    // Counts and pointers that disagree are rejected before anything reads rgvarg or
    // rgdispidNamedArgs.
    if (args.cNamedArgs > args.cArgs || (args.cArgs > 0 && !args.rgvarg)
        || (args.cNamedArgs > 0 && !args.rgdispidNamedArgs))
        return E_INVALIDARG;

    Variant value;
    try {
        // A member with a Method answers both method and property-get flags, so a parameterless
        // method can be read like a property; a pure put on it is refused.
        if (member.Method) {
            if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
                return DISP_E_MEMBERNOTFOUND;
            const HRESULT hr = CallMethod(member, args, value, argErr);
            if (FAILED(hr))
                return hr;
        } else if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (!member.Setter)
                return DISP_E_MEMBERNOTFOUND;
            if (args.cArgs != 1)
                return DISP_E_BADPARAMCOUNT;
            // The new value must arrive as the single named argument DISPID_PROPERTYPUT, as
            // AddPositional lays it out.
            if (args.cNamedArgs != 1 || args.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                return DISP_E_PARAMNOTOPTIONAL;
            member.Setter(args.rgvarg[0]);
        } else if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) {
            // A getter takes no arguments; an indexed read is refused.
            if (args.cArgs != 0)
                return DISP_E_BADPARAMCOUNT;
            value = member.Getter();
        } else {
            return DISP_E_MEMBERNOTFOUND;
        }
    } catch (const EOleSysError &e) {
        FillExcepInfo(excepInfo, FSource, e.Message(), e.ErrorCode());
        return DISP_E_EXCEPTION;
    } catch (const Exception &e) {
        FillExcepInfo(excepInfo, FSource, e.Message(), E_FAIL);
        return DISP_E_EXCEPTION;
    } catch (const std::exception &e) {
        FillExcepInfo(excepInfo, FSource, QString::fromLocal8Bit(e.what()), E_FAIL);
        return DISP_E_EXCEPTION;
    }
    // result is written only on success and only when the caller gave one; after a put, value
    // stays empty.
    if (result)
        *result = std::move(value);
    return S_OK;
}

EOleException::EOleException(
        QString message, HRESULT errorCode, QString source, QString helpFile, int helpContext)
    : EOleSysError(std::move(message), errorCode)
    , FSource(std::move(source))
    , FHelpFile(std::move(helpFile))
    , FHelpContext(helpContext)
{}

namespace {

// Invokes with the arguments laid out; raises as DispatchInvoke says.
Variant InvokeAndCheck(IDispatch *object,
                       DISPID member,
                       WORD flags,
                       std::vector<Variant> &argv,
                       std::vector<DISPID> &namedIds)
{
    // The parameters borrow the storage of argv and namedIds, which outlive the Invoke call.
    DISPPARAMS params;
    params.rgvarg = argv.data();
    params.cArgs = static_cast<uint32_t>(argv.size());
    params.rgdispidNamedArgs = namedIds.data();
    params.cNamedArgs = static_cast<uint32_t>(namedIds.size());
    Variant result;
    EXCEPINFO info;
    const HRESULT hr
            = object->Invoke(member, GUID_NULL, 0, flags, &params, &result, &info, nullptr);
    if (hr == DISP_E_EXCEPTION) {
        const QString description = BStrToQString(info.bstrDescription);
        const QString source = BStrToQString(info.bstrSource);
        const QString helpFile = BStrToQString(info.bstrHelpFile);
        const int helpContext = static_cast<int>(info.dwHelpContext);
        // An object that leaves scode at 0 gets DISP_E_EXCEPTION as the raised code.
        const HRESULT code = info.scode ? info.scode : hr;
        // The strings are first copied into QStrings, so the record can be freed before the throw.
        ClearExcepInfo(info);
        // An empty description falls back to the standard text for the code.
        throw EOleException(description.isEmpty() ? ComErrorText(code) : description,
                            code,
                            source,
                            helpFile,
                            helpContext);
    }
    // Other results still free whatever the object may have put into info.
    ClearExcepInfo(info);
    OleCheck(hr);
    return result;
}

// Puts the positional arguments after the named ones, in reverse order; a put passes its value
// (the last positional argument) as the named DISPID_PROPERTYPUT.
void AddPositional(WORD flags,
                   const std::vector<Variant> &args,
                   std::vector<Variant> &argv,
                   std::vector<DISPID> &namedIds)
{
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    std::size_t positional = args.size();
    if (put && positional > 0) {
        // Inserting at the front keeps argv and namedIds aligned: with args (i, v) and no names,
        // argv becomes [v, i] and namedIds becomes [DISPID_PROPERTYPUT].
        argv.insert(argv.begin(), args.back());
        namedIds.insert(namedIds.begin(), DISPID_PROPERTYPUT);
        --positional;
    }
    // Counting down puts the first positional argument last; e.g. args (a, b, c) are appended as
    // c, b, a.
    for (std::size_t i = positional; i-- > 0;)
        argv.push_back(args[i]);
}

} // namespace

Variant DispatchInvoke(IDispatch *object,
                       const QString &name,
                       WORD flags,
                       const std::vector<Variant> &args,
                       const std::vector<std::pair<QString, Variant>> &namedArgs)
{
    if (!object)
        RaiseOleSysError(E_POINTER);
    // Names: the member, then the named arguments; their DISPIDs come back in the same order.
    std::vector<QString> names{name};
    for (const auto &named : namedArgs)
        names.push_back(named.first);
    std::vector<const char16_t *> namePtrs;
    for (const QString &n : names)
        namePtrs.push_back(reinterpret_cast<const char16_t *>(n.utf16()));
    std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
    // An unknown member or named-argument name raises here, before any argument is laid out.
    OleCheck(object->GetIDsOfNames(GUID_NULL,
                                   namePtrs.data(),
                                   static_cast<uint32_t>(namePtrs.size()),
                                   0,
                                   ids.data()));

    std::vector<Variant> argv;
    for (const auto &named : namedArgs)
        argv.push_back(named.second);
    // ids after the first are the DISPIDs of the named arguments, in the same order as their
    // values at the front of argv.
    std::vector<DISPID> namedIds(ids.begin() + 1, ids.end());
    AddPositional(flags, args, argv, namedIds);
    return InvokeAndCheck(object, ids[0], flags, argv, namedIds);
}

Variant DispatchInvoke(IDispatch *object,
                       DISPID member,
                       WORD flags,
                       const std::vector<Variant> &args)
{
    if (!object)
        RaiseOleSysError(E_POINTER);
    std::vector<Variant> argv;
    std::vector<DISPID> namedIds;
    // With no named arguments, namedIds holds at most the DISPID_PROPERTYPUT that a put adds.
    AddPositional(flags, args, argv, namedIds);
    return InvokeAndCheck(object, member, flags, argv, namedIds);
}
