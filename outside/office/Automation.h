#pragma once

#include "outside/office/OfficeMacros.h"
#include "outside/tolvex/CallLog.h"

#include "platform/com/ComServer.h"
#include "platform/com/Dispatch.h"
#include "platform/com/RunningObjectTable.h"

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

// What every application instance has: its flags and whether it has quit.
struct TOfficeAppState : TOfficeLock
{
    bool Visible = false; // an instance started through automation is hidden
    bool ScreenUpdating = true;
    bool DisplayAlerts = true;
    bool Quitted = false;
};

// The error of any call into an instance that has quit or an object that was closed.
[[noreturn]] void RaiseDisconnected();

// Base of the objects of one application instance: they share the instance's state and keep the
// server library loaded while they live.
template<class TState>
class TOfficeAppObject : public TOfficeObject
{
protected:
    TOfficeAppObject(const QString &ASource,
                     std::shared_ptr<TState> AState,
                     TComServerModule &AModule)
        : TOfficeObject(ASource, AState)
        , FState(std::move(AState))
        , FReference(AModule)
    {}

    void CheckRunning() const
    {
        if (FState->Quitted)
            RaiseDisconnected();
    }

    // The application object's own members: Name, Version, Visible, ScreenUpdating, DisplayAlerts.
    void AddApplicationMembers(const QString &AName)
    {
        Property(QStringLiteral("Name"), [AName] { return Variant(AName); });
        Property(QStringLiteral("Version"), [] { return Variant(QStringLiteral("16.0")); });
        for (const auto &[name, field] :
             {std::pair{QStringLiteral("Visible"), &TOfficeAppState::Visible},
              std::pair{QStringLiteral("ScreenUpdating"), &TOfficeAppState::ScreenUpdating},
              std::pair{QStringLiteral("DisplayAlerts"), &TOfficeAppState::DisplayAlerts}}) {
            Property(
                    name,
                    [this, field] {
                        CheckRunning();
                        return Variant(FState.get()->*field);
                    },
                    [this, field](const Variant &v) {
                        CheckRunning();
                        FState.get()->*field = v.AsBoolean();
                    });
        }
    }

    // The application object is the running instance of its class from its start to its Quit.
    void Publish(const CLSID &AClsid)
    {
        ComPtr<IUnknown> self(static_cast<IUnknown *>(this));
        OleCheck(RegisterActiveObject(self.get(), AClsid, 0, &FCookie));
    }
    void Unpublish()
    {
        if (FCookie != 0)
            RevokeActiveObject(std::exchange(FCookie, 0));
    }

    std::shared_ptr<TState> FState;

private:
    TComModuleReference FReference;
    DWORD FCookie = 0;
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
