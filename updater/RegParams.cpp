/*
 * Keeps typed named values in a sorted string list whose objects are TParamData, and mirrors each
 * change to one registry section. SetValue is the single path that both declares and changes
 * values. An unknown name creates an entry whose type is fixed by its first value. A known name is
 * compared, updated and its listeners called. Reset switches to mdSetDefault only while the
 * descendant's SetDefaults runs, so declarations stay in memory. Load runs Reset, then overwrites
 * each declared value from the registry. GetValue, addListener and removeListener need the name
 * declared first.
 */
#include "updater/RegParams.h"

#include "basalt/utils/KsRegistry.h"
#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/core/ResourceString.h"
#include "platform/text/StringList.h"

#include <algorithm>

namespace {

const TResourceString SParamNotFound("Параметр %s не найден");
const TResourceString SInt64NotSupported("Параметр int64 пока не обрабатывается");
const TResourceString SInvalidParamType("Неверный тип параметра");

// Fixes a value's stored type from the Variant type of its first value, for example a bool default
// gives tpBool. Int64 and any other type raise, so such a value can never be declared.
TParamType ParamTypeOf(const Variant &AValue)
{
    switch (AValue.VarType()) {
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
    case varLongWord:
        return tpInteger;
    case varOleStr:
    case varString:
    case varUString:
        return tpString;
    case varBoolean:
        return tpBool;
    case varInt64:
    case varUInt64:
        throw Exception(SInt64NotSupported.Load());
    default:
        throw Exception(SInvalidParamType.Load());
    }
}

} // namespace

TParams::TParams(const QString &ARegRootKey)
    : FValueList(std::make_unique<TStringList>())
    , FReg(std::make_unique<TKsRegistry>())
{
    // Sorted, so IndexOfParam and SetValue locate names with Find, and Load visits the values in
    // the list's sorted order.
    FValueList->SetSorted(true);
    FReg->SetRootSection(ARegRootKey);
    FReg->SetSection(QStringLiteral("Params"));
    FReg->SetTypeSection(tHKEY_CURRENT_USER);
    FReg->SetTypeAccess(tKEY_ALL_ACCESS);
}

TParams::~TParams() = default;

QString TParams::CurrentSection() const
{
    return FReg->Section();
}

void TParams::SetCurrentSection(const QString &AValue)
{
    FReg->SetSection(AValue);
}

// The index must come from Find on the same list; the object is cast without a check.
TParamData &TParams::Data(int AIndex) const
{
    return *FValueList->ObjectAs<TParamData>(AIndex);
}

// Raises SParamNotFound with the name instead of returning -1, so callers never index with a
// missing name.
int TParams::IndexOfParam(const QString &AName) const
{
    int index = -1;
    if (!FValueList->Find(AName, index))
        throw Exception(Format(SParamNotFound.Load(), {AName}));
    return index;
}

Variant TParams::GetValue(const QString &AName) const
{
    return Data(IndexOfParam(AName)).value;
}

void TParams::SetValue(const QString &AName, const Variant &AValue)
{
    int index = -1;
    TParamData *data = nullptr;
    if (FValueList->Find(AName, index)) {
        data = &Data(index);
        // An unchanged value returns here, before any registry write or listener call.
        if (VarSameValue(data->value, AValue))
            return;
        // vType stays the type of the first declaration, so the write below converts. For example,
        // a string assigned to a tpInteger value is written through AsInteger.
        data->value = AValue;
        if (data->listeners) {
            // A listener may add or remove listeners: call the ones registered at the change.
            const std::vector<TClientParamsListener> listeners = *data->listeners;
            for (TClientParamsListener listener : listeners)
                listener();
        }
    } else {
        auto created = std::make_shared<TParamData>();
        // ParamTypeOf raises before anything is added, so a rejected value leaves the list
        // unchanged.
        created->vType = ParamTypeOf(AValue);
        created->value = AValue;
        // The pointer stays valid after the move because it points to the heap object the list now
        // shares.
        data = created.get();
        FValueList->AddObject(AName, std::move(created));
    }
    // In mdSetDefault nothing reaches the registry. Declaring defaults in Reset therefore never
    // overwrites stored values before Load reads them.
    if (FMode != mdNormal)
        return;
    switch (data->vType) {
    case tpInteger:
        FReg->WriteInteger(AName, data->value.AsInteger());
        break;
    case tpBool:
        FReg->WriteBool(AName, data->value.AsBoolean());
        break;
    case tpString:
        FReg->WriteString(AName, data->value.AsString());
        break;
    case tpInt64:
        break;
    }
}

// A listener already in the vector is not added again, so it is called once per change however
// often it is added.
void TParams::addListener(const QString &AParamName, TClientParamsListener AListener)
{
    TParamData &data = Data(IndexOfParam(AParamName));
    if (!data.listeners)
        data.listeners = std::make_unique<std::vector<TClientParamsListener>>();
    if (std::find(data.listeners->begin(), data.listeners->end(), AListener)
        == data.listeners->end())
        data.listeners->push_back(AListener);
}

// Removing a listener that was never added does nothing.
void TParams::removeListener(const QString &AParamName, TClientParamsListener AListener)
{
    TParamData &data = Data(IndexOfParam(AParamName));
    if (data.listeners)
        std::erase(*data.listeners, AListener);
}

void TParams::Reset()
{
    // The destructor puts the previous mode back even when SetDefaults raises.
    struct TRestoreMode
    {
        TParamMode &mode;
        TParamMode saved;
        ~TRestoreMode() { mode = saved; }
    } restore{FMode, FMode};
    FMode = mdSetDefault;
    SetDefaults();
}

void TParams::Load()
{
    // Reset first gives each value its default, which then serves as the fallback of each Read
    // call below.
    Reset();
    for (int i = 0; i < FValueList->Count(); ++i) {
        const QString name = FValueList->Strings(i);
        TParamData &data = Data(i);
        switch (data.vType) {
        case tpInteger:
            // Assigning directly bypasses SetValue: no listener is called and nothing is written
            // back.
            data.value = FReg->ReadInteger(name, data.value.AsInteger());
            break;
        case tpBool:
            data.value = FReg->ReadBool(name, data.value.AsBoolean());
            break;
        case tpString:
            data.value = FReg->ReadString(name, data.value.AsString());
            break;
        case tpInt64:
            break;
        }
    }
}
