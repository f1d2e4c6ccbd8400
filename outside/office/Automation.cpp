/*
 * Shared helpers for the office automation objects: call logging, errors, path normalising,
 * optional-argument defaults, member registration for TOfficeObject and the macro table. Each
 * method and property setter registered through TOfficeObject is wrapped so the call is logged
 * before its handler runs. Invoke takes the instance's recursive lock for the whole dispatch and
 * sends DISPID_VALUE to the member chosen by Default, which must be called after that member was
 * added. Macros are keyed by upper-cased name, and RegisterExport wraps a C callback as a
 * TOfficeMacro.
 */
#include "outside/office/Automation.h"

#include <QDir>
#include <QFileInfo>

void LogOfficeCall(const QString &AObject,
                   const QString &AMember,
                   const std::vector<Variant> &AArgs)
{
    // Trailing left-out arguments are dropped before formatting: (1, missing, missing) logs "1",
    // while (missing, 2) logs "<missing>, 2".
    size_t count = AArgs.size();
    while (count > 0 && IsEmptyParam(AArgs[count - 1]))
        --count;
    QStringList texts;
    for (size_t i = 0; i < count; ++i) {
        const Variant &arg = AArgs[i];
        if (IsEmptyParam(arg))
            texts.append(QStringLiteral("<missing>"));
        else if (arg.IsArray() && VarArrayDimCount(arg) == 2)
            texts.append(QStringLiteral("<array %1x%2>")
                                 .arg(VarArrayHighBound(arg, 1) - VarArrayLowBound(arg, 1) + 1)
                                 .arg(VarArrayHighBound(arg, 2) - VarArrayLowBound(arg, 2) + 1));
        else if (arg.IsArray())
            texts.append(QStringLiteral("<array %1>")
                                 .arg(VarArrayHighBound(arg, 1) - VarArrayLowBound(arg, 1) + 1));
        else if ((arg.VarType() & varTypeMask) == varDispatch
                 || (arg.VarType() & varTypeMask) == varUnknown)
            texts.append(QStringLiteral("<object>"));
        else
            texts.append(VarToStr(arg));
    }
    // The variable name is passed through to LogCallTo, which decides whether and where the line
    // is written.
    LogCallTo("OFFICE_CALL_LOG", AObject, AMember, texts.join(QStringLiteral(", ")));
}

void RaiseOfficeError(const QString &AMessage)
{
    throw EOleSysError(AMessage, DISP_E_EXCEPTION);
}

QString OfficeFilePath(const QString &APath)
{
    QString path = APath;
    // Backslashes become slashes before resolving, so a client path like "dir\sub\..\a.xls"
    // becomes an absolute path under the current directory with ".." removed.
    path.replace(u'\\', u'/');
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

Variant ArgOr(const Variant &AArg, const Variant &ADefault)
{
    return IsEmptyParam(AArg) ? ADefault : AArg;
}

TOfficeObject::TOfficeObject(QString ASource, std::shared_ptr<TOfficeLock> ALock)
    : TAutoObject<IDispatch>(std::move(ASource))
    , FLock(std::move(ALock))
{}

HRESULT TOfficeObject::Invoke(DISPID member,
                              const GUID &iid,
                              LCID lcid,
                              WORD flags,
                              DISPPARAMS *params,
                              Variant *result,
                              EXCEPINFO *excepInfo,
                              uint32_t *argErr)
{
    // The mutex is recursive because a macro run from this call can call back into the same
    // application on the same thread.
    const std::lock_guard lock(FLock->Mutex);
    // Only redirected when Default was called; otherwise DISPID_VALUE goes to the table as it is.
    if (member == DISPID_VALUE && FDefault != DISPID_UNKNOWN)
        member = FDefault;
    return TAutoObject<IDispatch>::Invoke(member,
                                          iid,
                                          lcid,
                                          flags,
                                          params,
                                          result,
                                          excepInfo,
                                          argErr);
}

void TOfficeObject::Method(const QString &AName,
                           std::function<Variant(const std::vector<Variant> &)> AHandler,
                           const QStringList &AParams,
                           int AOptional)
{
    // The id is recorded by name so Default can find it; adding the same name again overwrites the
    // recorded id. Logging happens before the handler, so a call that throws is still logged.
    FIds[AName] = DispatchTable().AddMethod(
            AName,
            [this, AName, AHandler](const std::vector<Variant> &args) {
                LogOfficeCall(LogName(), AName, args);
                return AHandler(args);
            },
            AParams,
            AOptional);
}

void TOfficeObject::VariadicMethod(const QString &AName,
                                   std::function<Variant(const std::vector<Variant> &)> AHandler)
{
    FIds[AName] = DispatchTable().AddVariadicMethod(AName,
                                                    [this, AName, AHandler](
                                                            const std::vector<Variant> &args) {
                                                        LogOfficeCall(LogName(), AName, args);
                                                        return AHandler(args);
                                                    });
}

void TOfficeObject::Property(const QString &AName,
                             std::function<Variant()> AGetter,
                             std::function<void(const Variant &)> ASetter)
{
    // Without ASetter the setter stays empty and no logging wrapper is made.
    TDispatchSetter setter;
    if (ASetter) {
        setter = [this, AName, ASetter](const Variant &value) {
            LogOfficeCall(LogName(), QStringLiteral("set_") + AName, {value});
            ASetter(value);
        };
    }
    FIds[AName] = DispatchTable().AddProperty(AName, std::move(AGetter), std::move(setter));
}

void TOfficeObject::Default(const QString &AName)
{
    // FIds.at throws if the member has not been added yet.
    FDefault = FIds.at(AName);
}

void TOfficeMacros::Register(const QString &AName, TOfficeMacro AMacro)
{
    const std::lock_guard lock(FLock);
    // Names differing only in case share one entry, so registering "Run" after "RUN" replaces it.
    FMacros[AName.toUpper()] = std::move(AMacro);
}

void TOfficeMacros::Remove(const QString &AName)
{
    const std::lock_guard lock(FLock);
    FMacros.erase(AName.toUpper());
}

TOfficeMacro TOfficeMacros::Find(const QString &AName) const
{
    const std::lock_guard lock(FLock);
    const auto it = FMacros.find(AName.toUpper());
    // A copy is returned so the caller runs the macro after the table lock is released.
    return it == FMacros.end() ? TOfficeMacro() : it->second;
}

HRESULT TOfficeMacros::RegisterExport(const char16_t *AName, TOfficeMacroProc AProc, void *AContext)
{
    // A null or empty name is rejected, and a null procedure unregisters the name.
    if (!AName || !*AName)
        return E_INVALIDARG;
    const QString name = QString::fromUtf16(AName);
    if (!AProc) {
        Remove(name);
        return S_OK;
    }
    Register(name,
             [AProc, AContext](IDispatch *application,
                               const QString &document,
                               const std::vector<Variant> &args) {
                 Variant result;
                 BSTR error = nullptr;
                 // The local copy keeps the UTF-16 buffer alive for the whole callback.
                 const QString documentName = document;
                 const HRESULT hr = AProc(AContext,
                                          application,
                                          reinterpret_cast<const char16_t *>(documentName.utf16()),
                                          args.data(),
                                          uint32_t(args.size()),
                                          &result,
                                          &error);
                 // The error string is converted and freed on every path; on failure the
                 // callback's message wins, otherwise the text for hr is used.
                 const QString message = BStrToQString(error);
                 SysFreeString(error);
                 if (FAILED(hr))
                     RaiseOfficeError(message.isEmpty() ? ComErrorText(hr) : message);
                 return result;
             });
    return S_OK;
}
