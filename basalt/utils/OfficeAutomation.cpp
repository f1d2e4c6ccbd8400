/*
 * Provides late-bound calls on Office automation objects. Property reads, property writes and
 * method calls all go through DispatchInvoke, and a result that holds an object is narrowed to
 * IDispatch by OleObject. AttachOrCreate and CreateOleInstance supply the application object.
 * DropBrokenWordAddIns removes Word add-ins that cannot be read, and TidyUp keeps clean-up
 * failures from escaping. TComScope pairs CoInitialize and CoUninitialize on one thread.
 */
#include "basalt/utils/OfficeAutomation_p.h"

#include "platform/com/ComActivation.h"

TOleObject OleObject(const Variant &value)
{
    TOleObject object;
    const TVarType type = VarType(value);
    // Only a dispatch or unknown variant with a non-null pointer is queried; any other variant
    // leaves object empty and ends in the type-mismatch error below.
    if ((type == varDispatch || type == varUnknown) && value.AsUnknown())
        OleCheck(value.AsUnknown()->QueryInterface(IDispatch::IID, object.put_void()));
    if (!object)
        RaiseOleSysError(DISP_E_TYPEMISMATCH);
    return object;
}

Variant OleGet(IDispatch *object, const QString &name, const std::vector<Variant> &args)
{
    // Both flags are passed so that a parameterised member such as Item can be read as if it were
    // a property.
    return DispatchInvoke(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args);
}

TOleObject OleGetObject(IDispatch *object, const QString &name, const std::vector<Variant> &args)
{
    return OleObject(OleGet(object, name, args));
}

void OleSet(IDispatch *object, const QString &name, const Variant &value)
{
    DispatchInvoke(object, name, DISPATCH_PROPERTYPUT, {value});
}

Variant OleCall(IDispatch *object,
                const QString &name,
                const std::vector<Variant> &args,
                const std::vector<std::pair<QString, Variant>> &namedArgs)
{
    return DispatchInvoke(object, name, DISPATCH_METHOD, args, namedArgs);
}

TOleObject AttachOrCreate(const CLSID &clsid, bool &started)
{
    ComPtr<IUnknown> running;
    // A failed lookup only means that no instance is registered as running, so it is not raised; a
    // new instance is created instead.
    if (SUCCEEDED(GetActiveObject(clsid, nullptr, running.put())) && running) {
        TOleObject object;
        OleCheck(running.As(object));
        started = false;
        return object;
    }
    // started is set before creation, so it already reads true if CreateOleInstance then throws.
    started = true;
    return CreateOleInstance(clsid);
}

TOleObject CreateOleInstance(const CLSID &clsid)
{
    TOleObject object;
    OleCheck(CoCreateInstance(clsid,
                              nullptr,
                              CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IDispatch::IID,
                              object.put_void()));
    return object;
}

void DropBrokenWordAddIns(IDispatch *word)
{
    const TOleObject addIns = OleGetObject(word, QStringLiteral("AddIns"));
    // The walk runs from the last entry down to the first, so deleting an entry never moves one
    // that is still to be read.
    for (int i = OleGet(addIns.get(), QStringLiteral("Count")).AsInteger(); i >= 1; --i) {
        try {
            const TOleObject addIn = OleGetObject(addIns.get(), QStringLiteral("Item"), {i});
            OleGet(addIn.get(), QStringLiteral("Name"));
            OleGet(addIn.get(), QStringLiteral("Installed"));
        } catch (const EOleError &) {
            OleCall(OleGetObject(addIns.get(), QStringLiteral("Item"), {i}).get(),
                    QStringLiteral("Delete"));
            // The +1 offsets the loop's --i, so the walk restarts at the new last entry. For
            // example, with 5 entries where entry 3 fails, Count becomes 4, i is set to 5 and the
            // next pass reads entry 4.
            i = OleGet(addIns.get(), QStringLiteral("Count")).AsInteger() + 1;
        }
    }
}

void TidyUp(const std::function<void()> &action) noexcept
{
    try {
        action();
    } catch (const std::exception &e) {
        qWarning("Office clean-up failed: %s", e.what());
    }
}

// FActive is true only when CoInitialize succeeded, so the destructor never balances an
// initialisation that was skipped or failed.
TComScope::TComScope(bool active)
    : FActive(active && SUCCEEDED(CoInitialize()))
{}

TComScope::~TComScope()
{
    if (FActive)
        CoUninitialize();
}
