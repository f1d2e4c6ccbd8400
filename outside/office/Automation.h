#pragma once

#include "outside/office/OfficeMacros.h"
#include "outside/tolvex/CallLog.h"

#include "platform/com/Dispatch.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// What the automation objects of both office stand-ins share: members that log their calls,
// one lock per application instance, the default member, errors, and the macro table.

// The call log of the stand-ins: when OFFICE_CALL_LOG names a file, every method call and
// property put of their objects appends "<object>.<member> <arguments>" (puts as "set_<member>"),
// arguments by their text joined by ", ", arrays as "<array RxC>", objects as "<object>",
// left-out optional ones as "<missing>" (trailing ones not at all).
void LogOfficeCall(const QString &AObject,
                   const QString &AMember,
                   const std::vector<Variant> &AArgs);

// An error as the applications report it: DISP_E_EXCEPTION with this description.
[[noreturn]] void RaiseOfficeError(const QString &AMessage);

// The file-system path of a path as the client passes it ("\" separates levels too).
QString OfficeFilePath(const QString &APath);

// A left-out optional argument gives the default.
Variant ArgOr(const Variant &AArg, const Variant &ADefault);

// Everything one application instance holds is guarded by one lock, taken by every call into
// any of its objects (macros call back into the application on the same thread).
struct TOfficeLock
{
    std::recursive_mutex Mutex;
};

// Base of the automation objects: members are added with their call logging; `Default` names the
// member that DISPID_VALUE reaches ("Item" of a collection, "Value" of a range).
class TOfficeObject : public TAutoObject<IDispatch>
{
public:
    HRESULT Invoke(DISPID member,
                   const GUID &iid,
                   LCID lcid,
                   WORD flags,
                   DISPPARAMS *params,
                   Variant *result,
                   EXCEPINFO *excepInfo,
                   uint32_t *argErr) override;

protected:
    TOfficeObject(QString ASource, std::shared_ptr<TOfficeLock> ALock);

    // The object's name in the call log ("Excel.Workbook(Book1)").
    virtual QString LogName() const = 0;

    void Method(const QString &AName,
                std::function<Variant(const std::vector<Variant> &)> AHandler,
                const QStringList &AParams = {},
                int AOptional = 0);
    void VariadicMethod(const QString &AName,
                        std::function<Variant(const std::vector<Variant> &)> AHandler);
    void Property(const QString &AName,
                  std::function<Variant()> AGetter,
                  std::function<void(const Variant &)> ASetter = {});
    void Default(const QString &AName);

    std::shared_ptr<TOfficeLock> FLock;

private:
    DISPID FDefault = DISPID_UNKNOWN;
    std::map<QString, DISPID> FIds;
};

// The macro table of one application library.
using TOfficeMacro = std::function<Variant(IDispatch *AApplication,
                                           const QString &ADocument,
                                           const std::vector<Variant> &AArgs)>;

class TOfficeMacros
{
public:
    void Register(const QString &AName, TOfficeMacro AMacro);
    void Remove(const QString &AName);
    // An empty function when there is none.
    TOfficeMacro Find(const QString &AName) const;
    // The body of the export OfficeRegisterMacro.
    HRESULT RegisterExport(const char16_t *AName, TOfficeMacroProc AProc, void *AContext);

private:
    mutable std::mutex FLock;
    std::map<QString, TOfficeMacro> FMacros; // by upper-cased name
};

// Declares the export OfficeRegisterMacro of a library, forwarding to its macro table.
#define QOR_OFFICE_MACRO_EXPORT(macrosExpr) \
    QOR_COM_EXPORT HRESULT OfficeRegisterMacro(const char16_t *name, \
                                               TOfficeMacroProc proc, \
                                               void *context) \
    { \
        return (macrosExpr).RegisterExport(name, proc, context); \
    }
