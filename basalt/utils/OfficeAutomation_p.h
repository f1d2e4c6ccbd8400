#pragma once

#include "platform/com/Dispatch.h"
#include "platform/core/Guid.h"
#include "platform/core/Variant.h"

#include <QString>

#include <functional>
#include <vector>

// Late-bound calls on the Office applications' automation objects, shared by the report units.
// Every failure of a call raises the platform's automation errors (EOleError and its kinds), which
// the units turn into their own messages.

using TOleObject = ComPtr<IDispatch>;

// The automation object a call returned; EOleSysError (DISP_E_TYPEMISMATCH) when it holds none.
TOleObject OleObject(const Variant &value);
// A property (with index arguments, as Workbooks.Item(1)).
Variant OleGet(IDispatch *object, const QString &name, const std::vector<Variant> &args = {});
TOleObject OleGetObject(IDispatch *object,
                        const QString &name,
                        const std::vector<Variant> &args = {});
void OleSet(IDispatch *object, const QString &name, const Variant &value);
// A method with positional and named arguments.
Variant OleCall(IDispatch *object,
                const QString &name,
                const std::vector<Variant> &args = {},
                const std::vector<std::pair<QString, Variant>> &namedArgs = {});

// The running instance of the application class, else a new one; `started` tells which.
TOleObject AttachOrCreate(const CLSID &clsid, bool &started);
// Always a new instance.
TOleObject CreateOleInstance(const CLSID &clsid);

// Walks Word's add-in list from the last entry to the first, reading each entry's name and
// installed state; an entry that cannot be read is deleted and the walk starts again, so that a
// library whose file went away does not break the next Add.
void DropBrokenWordAddIns(IDispatch *word);

// Runs clean-up whose failure must not hide the outcome of what it tidies after (closing a block,
// showing or quitting the application); a failure is only reported with qWarning.
void TidyUp(const std::function<void()> &action) noexcept;

// Initialises COM on the calling thread for the life of the object, when `active`.
class TComScope
{
public:
    explicit TComScope(bool active = true);
    ~TComScope();
    TComScope(const TComScope &) = delete;
    TComScope &operator=(const TComScope &) = delete;

private:
    bool FActive;
};
