/*
 * Defines the field objects that read and write one column of a data set's current record, along
 * with the field definition and field lists. The base TField routes reads through GetInt,
 * GetDouble, GetString or GetBytesData into the data set. Its writes build a TCell and pass it to
 * WriteCell, and they throw when the set is closed. Every typed accessor on the base throws an
 * access error. Each subclass overrides the accessors it supports, converting between the
 * requested type and its stored kind: integer cells for integers, booleans and raw currency;
 * double cells for floats and dates; exact text for BCD; text or bytes for memos and blobs.
 * Setters that change how a field is shown raise a layout change, which makes bound views re-read
 * it.
 */
#include "platform/data/Fields.h"

#include "platform/core/Conversions.h"
#include "platform/core/DateTime.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSet_p.h"

#include <limits>

using namespace DBConsts;

QString FieldTypeName(TFieldType type)
{
    switch (type) {
    case ftString:
        return QStringLiteral("String");
    case ftSmallint:
        return QStringLiteral("Smallint");
    case ftInteger:
        return QStringLiteral("Integer");
    case ftWord:
        return QStringLiteral("Word");
    case ftBoolean:
        return QStringLiteral("Boolean");
    case ftFloat:
        return QStringLiteral("Float");
    case ftCurrency:
        return QStringLiteral("Currency");
    case ftBCD:
        return QStringLiteral("BCD");
    case ftDate:
        return QStringLiteral("Date");
    case ftTime:
        return QStringLiteral("Time");
    case ftDateTime:
        return QStringLiteral("DateTime");
    case ftBlob:
        return QStringLiteral("Blob");
    case ftMemo:
        return QStringLiteral("Memo");
    case ftFixedChar:
        return QStringLiteral("FixedChar");
    case ftWideString:
        return QStringLiteral("WideString");
    case ftLargeint:
        return QStringLiteral("Largeint");
    case ftWideMemo:
        return QStringLiteral("WideMemo");
    case ftFMTBcd:
        return QStringLiteral("FMTBcd");
    case ftUnknown:
        break;
    }
    // ftUnknown, and any value outside the listed cases, yields Unknown.
    return QStringLiteral("Unknown");
}

// ---- Field definitions and the field list ----

TFieldDef &TFieldDefs::Add(const QString &name, TFieldType type, int size, bool required)
{
    // Names are compared without regard to case, so ID and Id count as duplicates.
    if (IndexOf(name) >= 0)
        throw EDatabaseError(SDuplicateFieldName.Load().arg(name));
    TFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    def.Required = required;
    FItems.push_back(def);
    // The returned reference stays valid only until the next Add, because push_back may reallocate
    // FItems.
    return FItems.back();
}

int TFieldDefs::IndexOf(const QString &name) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

TField *TFields::Fields(int index) const
{
    // Unlike FindField, a bad index throws instead of returning nullptr.
    if (index < 0 || index >= Count())
        throw EDatabaseError(SFieldIndexError.Load());
    return FItems[size_t(index)].get();
}

TField *TFields::FindField(const QString &name) const
{
    // The first field whose name matches without regard to case wins.
    for (const std::unique_ptr<TField> &f : FItems)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField *TFields::FieldByName(const QString &name) const
{
    TField *field = FindField(name);
    if (!field)
        throw EDatabaseError(SFieldNotFound.Load().arg(name));
    return field;
}

int TFields::IndexOf(const TField *field) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == field)
            return int(i);
    return -1;
}

// ---- TField ----

TField::TField(TFieldType type)
    : FDataType(type)
{}

TField::~TField() = default;

TField *TField::Create(
        TDataSet *dataSet, const QString &fieldName, TFieldType type, TFieldKind kind, int size)
{
    std::unique_ptr<TField> field;
    switch (type) {
    case ftString:
    case ftWideString:
    case ftFixedChar:
        field = std::make_unique<TStringField>(type);
        // A string field given no positive size gets 20 characters.
        field->FSize = size > 0 ? size : 20;
        break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
        field = std::make_unique<TIntegerField>(type);
        break;
    case ftLargeint:
        field = std::make_unique<TLargeintField>();
        break;
    case ftBoolean:
        field = std::make_unique<TBooleanField>();
        break;
    case ftFloat:
        field = std::make_unique<TFloatField>();
        break;
    case ftCurrency:
        field = std::make_unique<TCurrencyField>();
        break;
    case ftBCD:
        field = std::make_unique<TBCDField>();
        // The size given here counts decimals, and it replaces whatever size the constructor set.
        field->FSize = size;
        break;
    case ftFMTBcd:
        field = std::make_unique<TFMTBCDField>();
        field->FSize = size;
        break;
    case ftDate:
        field = std::make_unique<TDateField>();
        break;
    case ftTime:
        field = std::make_unique<TTimeField>();
        break;
    case ftDateTime:
        field = std::make_unique<TDateTimeField>();
        break;
    case ftBlob:
        field = std::make_unique<TBlobField>();
        break;
    case ftMemo:
    case ftWideMemo:
        field = std::make_unique<TMemoField>(type);
        break;
    case ftUnknown:
        throw EDatabaseError(
                QStringLiteral("Field '%1' is of an unknown or unsupported type").arg(fieldName));
    }
    field->FFieldName = fieldName;
    field->FFieldKind = kind;
    // Without a data set, the caller takes ownership of the raw pointer.
    if (!dataSet)
        return field.release();
    // Fields can be added only while the set is closed and only under a new name. If either check
    // throws, the unique_ptr frees the field.
    if (dataSet->Active())
        throw EDatabaseError(SDataSetOpen.Load());
    if (dataSet->FindField(fieldName))
        throw EDatabaseError(SDuplicateFieldName.Load().arg(fieldName));
    field->FDataSet = dataSet;
    TField *result = field.get();
    // From here on, the data set's field list owns the field.
    dataSet->FFields.FItems.push_back(std::move(field));
    return result;
}

int TField::Index() const
{
    return FDataSet ? FDataSet->Fields().IndexOf(this) : -1;
}

void TField::SetDisplayLabel(const QString &value)
{
    // A label equal to the field name is stored empty.
    FDisplayLabel = value == FFieldName ? QString() : value;
    if (FDataSet && FDataSet->Active())
        FDataSet->DataEvent(deLayoutChange);
}

void TField::SetReadOnly(bool value)
{
    FReadOnly = value;
    if (FDataSet && FDataSet->Active())
        FDataSet->DataEvent(deLayoutChange);
}

void TField::SetVisible(bool value)
{
    FVisible = value;
    // Through the layout event, DataSetModel rebuilds its columns from the fields that are
    // visible.
    if (FDataSet && FDataSet->Active())
        FDataSet->DataEvent(deLayoutChange);
}

int TField::DisplayWidth() const
{
    if (FDisplayWidth > 0)
        return FDisplayWidth;
    // For example, the label Amount (6 characters) on a string of size 20 gives 20. A blob, or a
    // field of size 0, with the same label gives max(6, 10) = 10.
    return std::max(int(DisplayLabel().size()), FSize > 0 && !IsBlob() ? FSize : 10);
}

void TField::SetDisplayWidth(int value)
{
    FDisplayWidth = value;
    if (FDataSet && FDataSet->Active())
        FDataSet->DataEvent(deLayoutChange);
}

void TField::SetAlignment(TAlignment value)
{
    FAlignment = value;
    if (FDataSet && FDataSet->Active())
        FDataSet->DataEvent(deLayoutChange);
}

bool TField::IsNull() const
{
    // A field with no open data set reads as null.
    return !FDataSet || !FDataSet->Active() || FDataSet->CellIsNull(this);
}

bool TField::CanModify() const
{
    // Lookup fields can never be modified, and a read-only data set makes every field read-only.
    return !FReadOnly && FFieldKind != fkLookup && FDataSet && FDataSet->CanModify();
}

void TField::FocusControl()
{
    // The event reaches each TFieldDataLink, and only the link bound to this field acts on it.
    if (FDataSet && FDataSet->Active())
        FDataSet->DataEvent(deFocusControl, this);
}

bool TField::IsValidChar(QChar) const
{
    return true;
}

void TField::AccessError(const QString &typeName) const
{
    // AccessError always throws, so control never returns from it; that is why the base accessors
    // below end without a return.
    throw EDatabaseError(SFieldAccessError.Load().arg(DisplayName(), typeName));
}

void TField::ConvertError(const TResourceString &message, const QString &text) const
{
    throw EConvertError(message.Load().arg(text));
}

QString TField::GetText(bool displayText) const
{
    // An OnGetText handler replaces the formatting entirely; displayText tells it which of the two
    // texts is wanted.
    if (OnGetText) {
        QString text;
        OnGetText(const_cast<TField *>(this), text, displayText);
        return text;
    }
    return FormatText(displayText);
}

QString TField::FormatText(bool) const
{
    return AsString();
}

void TField::SetText(const QString &value)
{
    // An OnSetText handler takes over the whole conversion, so the field's own parsing and range
    // checks do not run.
    if (OnSetText)
        OnSetText(this, value);
    else
        SetAsString(value);
}

bool TField::GetInt(int64_t &value) const
{
    // With no open data set ReadInt is not called, so value keeps whatever the caller put in it;
    // the typed getters rely on this for their 0 or empty defaults.
    return FDataSet && FDataSet->Active() && FDataSet->ReadInt(this, value);
}

bool TField::GetDouble(double &value) const
{
    return FDataSet && FDataSet->Active() && FDataSet->ReadDouble(this, value);
}

bool TField::GetString(QString &value) const
{
    return FDataSet && FDataSet->Active() && FDataSet->ReadString(this, value);
}

bool TField::GetBytesData(QByteArray &value) const
{
    return FDataSet && FDataSet->Active() && FDataSet->ReadBytes(this, value);
}

namespace {
TDataSet *Owner(TDataSet *dataSet)
{
    // Writes fail loudly on a closed set, while reads only return false.
    if (!dataSet || !dataSet->Active())
        throw EDatabaseError(SDataSetClosed.Load());
    return dataSet;
}
} // namespace

void TField::PutInt(int64_t value)
{
    // Only the member matching the value is filled; WriteCell picks the member to use from the
    // field.
    TCell cell;
    cell.Null = false;
    cell.I = value;
    Owner(FDataSet)->WriteCell(this, cell);
}

void TField::PutDouble(double value)
{
    TCell cell;
    cell.Null = false;
    cell.D = value;
    Owner(FDataSet)->WriteCell(this, cell);
}

void TField::PutString(const QString &value)
{
    TCell cell;
    cell.Null = false;
    cell.S = value;
    Owner(FDataSet)->WriteCell(this, cell);
}

void TField::PutBytes(const QByteArray &value)
{
    TCell cell;
    cell.Null = false;
    cell.B = value;
    Owner(FDataSet)->WriteCell(this, cell);
}

void TField::Clear()
{
    // A default TCell has Null set, so this write stores null.
    Owner(FDataSet)->WriteCell(this, TCell{});
}

// Each base accessor below reports an access error naming the type requested; a subclass overrides
// only the conversions it supports.
QString TField::AsString() const
{
    AccessError(QStringLiteral("String"));
}
void TField::SetAsString(const QString &)
{
    AccessError(QStringLiteral("String"));
}
int32_t TField::AsInteger() const
{
    AccessError(QStringLiteral("Integer"));
}
void TField::SetAsInteger(int32_t)
{
    AccessError(QStringLiteral("Integer"));
}
int64_t TField::AsLargeInt() const
{
    AccessError(QStringLiteral("LargeInt"));
}
void TField::SetAsLargeInt(int64_t)
{
    AccessError(QStringLiteral("LargeInt"));
}
double TField::AsFloat() const
{
    AccessError(QStringLiteral("Float"));
}
void TField::SetAsFloat(double)
{
    AccessError(QStringLiteral("Float"));
}
Currency TField::AsCurrency() const
{
    AccessError(QStringLiteral("Currency"));
}
void TField::SetAsCurrency(Currency)
{
    AccessError(QStringLiteral("Currency"));
}
TBcd TField::AsBCD() const
{
    AccessError(QStringLiteral("BCD"));
}
void TField::SetAsBCD(const TBcd &)
{
    AccessError(QStringLiteral("BCD"));
}
TDateTime TField::AsDateTime() const
{
    AccessError(QStringLiteral("DateTime"));
}
void TField::SetAsDateTime(TDateTime)
{
    AccessError(QStringLiteral("DateTime"));
}
bool TField::AsBoolean() const
{
    AccessError(QStringLiteral("Boolean"));
}
void TField::SetAsBoolean(bool)
{
    AccessError(QStringLiteral("Boolean"));
}
QByteArray TField::AsBytes() const
{
    AccessError(QStringLiteral("Bytes"));
}
void TField::SetAsBytes(const QByteArray &)
{
    AccessError(QStringLiteral("Bytes"));
}

Variant TField::AsVariant() const
{
    AccessError(QStringLiteral("Variant"));
}

void TField::SetAsVariant(const Variant &value)
{
    // Null and empty variants clear the field instead of converting.
    if (VarIsNull(value) || VarIsEmpty(value))
        return Clear();
    // Texts go through the field's own conversion, so a bad text gets the field's error text.
    if (VarIsStr(value))
        return SetAsString(value.AsString());
    switch (FDataType) {
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftMemo:
    case ftWideMemo:
        return SetAsString(value.AsString());
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
        // All integer types go through SetAsLargeInt, so TIntegerField's range check applies to
        // variants as well.
        return SetAsLargeInt(value.AsInt64());
    case ftBoolean:
        return SetAsBoolean(value.AsBoolean());
    case ftFloat:
        return SetAsFloat(value.AsDouble());
    case ftCurrency:
        return SetAsCurrency(value.AsCurrency());
    case ftBCD:
    case ftFMTBcd:
        // Currency and ordinal values reach the BCD field exactly; other values pass through a
        // double first.
        if (VarType(value) == varCurrency)
            return SetAsBCD(TBcd::FromCurrency(value.AsCurrency()));
        if (VarIsOrdinal(value))
            return SetAsBCD(TBcd(value.AsInt64()));
        return SetAsBCD(TBcd::FromDouble(value.AsDouble()));
    case ftDate:
    case ftTime:
    case ftDateTime:
        return SetAsDateTime(value.AsDate());
    case ftBlob:
        // A variant array is taken as raw bytes; anything else is stored as its text encoded in
        // UTF-8.
        return SetAsBytes(VarIsArray(value) ? VarArrayToBytes(value) : value.AsString().toUtf8());
    case ftUnknown:
        break;
    }
    // Only ftUnknown reaches this point.
    AccessError(QStringLiteral("Variant"));
}

// ---- Strings ----

TStringField::TStringField(TFieldType type)
    : TField(type)
{
    SetSize(20);
}

QString TStringField::AsString() const
{
    QString value;
    GetString(value);
    return value;
}

void TStringField::SetAsString(const QString &value)
{
    // An empty text is no value: a required field left empty is caught by Post.
    if (value.isEmpty())
        return Clear();
    // For example, with Size 5 the text abcdefg is stored as abcde; Size 0 keeps the text whole.
    PutString(Size() > 0 && value.size() > Size() ? value.left(Size()) : value);
}

int32_t TStringField::AsInteger() const
{
    const QString text = AsString();
    int32_t value = 0;
    // An empty or null text reads as 0 instead of raising a conversion error; the other
    // conversions below follow the same rule.
    if (!text.isEmpty() && !TryStrToInt(text, value))
        ConvertError(SInvalidIntegerValue, text);
    return value;
}

void TStringField::SetAsInteger(int32_t value)
{
    SetAsString(IntToStr(value));
}

int64_t TStringField::AsLargeInt() const
{
    const QString text = AsString();
    int64_t value = 0;
    if (!text.isEmpty() && !TryStrToInt64(text, value))
        ConvertError(SInvalidIntegerValue, text);
    return value;
}

void TStringField::SetAsLargeInt(int64_t value)
{
    SetAsString(IntToStr(value));
}

double TStringField::AsFloat() const
{
    const QString text = AsString();
    double value = 0;
    if (!text.isEmpty() && !TryStrToFloat(text, value))
        ConvertError(SInvalidFloatValue, text);
    return value;
}

void TStringField::SetAsFloat(double value)
{
    SetAsString(FloatToStr(value));
}

bool TStringField::AsBoolean() const
{
    const QString text = AsString();
    bool value = false;
    if (!text.isEmpty() && !TryStrToBool(text, value))
        ConvertError(SInvalidBoolValue, text);
    return value;
}

void TStringField::SetAsBoolean(bool value)
{
    SetAsString(BoolToStr(value, true));
}

TDateTime TStringField::AsDateTime() const
{
    const QString text = AsString();
    TDateTime value = 0;
    if (!text.isEmpty() && !TryStrToDateTime(text, value))
        ConvertError(SInvalidDateTime, text);
    return value;
}

void TStringField::SetAsDateTime(TDateTime value)
{
    SetAsString(DateTimeToStr(value));
}

Variant TStringField::AsVariant() const
{
    QString value;
    // The result is Null whenever the text cannot be read.
    return GetString(value) ? Variant(value) : Null();
}

// ---- Numbers ----

TNumericField::TNumericField(TFieldType type)
    : TField(type)
{
    // Numbers are right-justified by default, which DataSetModel turns into right alignment in
    // views.
    SetAlignment(taRightJustify);
}

bool TNumericField::IsValidChar(QChar c) const
{
    // Only digits and signs are accepted; the float, currency and BCD fields widen this set.
    return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-');
}

namespace {
QString NumberFormat(const TNumericField &field, bool displayText)
{
    // The display text always uses DisplayFormat. The edit text uses EditFormat when it is set and
    // falls back to DisplayFormat when it is empty.
    return (displayText || field.EditFormat.isEmpty()) ? field.DisplayFormat : field.EditFormat;
}

bool IsFloatChar(QChar c)
{
    // The decimal separator comes from the current FormatSettings, and e or E allows an exponent.
    return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-')
           || c == FormatSettings.DecimalSeparator || c == QLatin1Char('e')
           || c == QLatin1Char('E');
}

void CheckRange(const TField &field, int64_t value, int64_t low, int64_t high)
{
    // Both bounds are inclusive; the message receives the value, the field's name, the low bound
    // and the high bound.
    if (value < low || value > high)
        throw EDatabaseError(SFieldRangeError.Load().arg(IntToStr(value),
                                                         field.DisplayName(),
                                                         IntToStr(low),
                                                         IntToStr(high)));
}

int64_t ParseInteger(const TField &field, const QString &text)
{
    int64_t value = 0;
    // Surrounding spaces are trimmed before parsing, but the message quotes the text as it was
    // typed.
    if (!TryStrToInt64(text.trimmed(), value))
        throw EConvertError(SInvalidIntegerValue.Load().arg(text));
    (void)field;
    return value;
}

double ParseFloat(const QString &text)
{
    double value = 0;
    if (!TryStrToFloat(text.trimmed(), value))
        throw EConvertError(SInvalidFloatValue.Load().arg(text));
    return value;
}
} // namespace

TIntegerField::TIntegerField(TFieldType type)
    : TNumericField(type)
{}

int32_t TIntegerField::AsInteger() const
{
    int64_t value = 0;
    // The cell holds an int64, and SetAsLargeInt's range check keeps it within int32 for every
    // integer type.
    GetInt(value);
    return int32_t(value);
}

void TIntegerField::SetAsInteger(int32_t value)
{
    SetAsLargeInt(value);
}

int64_t TIntegerField::AsLargeInt() const
{
    return AsInteger();
}

void TIntegerField::SetAsLargeInt(int64_t value)
{
    // Smallint accepts -32768 to 32767, Word accepts 0 to 65535, and Integer accepts the full
    // int32 range; a Word set to 70000 throws a range error before anything is written.
    switch (DataType()) {
    case ftSmallint:
        CheckRange(*this,
                   value,
                   std::numeric_limits<int16_t>::min(),
                   std::numeric_limits<int16_t>::max());
        break;
    case ftWord:
        CheckRange(*this, value, 0, std::numeric_limits<uint16_t>::max());
        break;
    default:
        CheckRange(*this,
                   value,
                   std::numeric_limits<int32_t>::min(),
                   std::numeric_limits<int32_t>::max());
        break;
    }
    PutInt(value);
}

QString TIntegerField::AsString() const
{
    return IsNull() ? QString() : IntToStr(AsInteger());
}

void TIntegerField::SetAsString(const QString &value)
{
    if (value.isEmpty())
        return Clear();
    // Parsed text passes the same range check as a number would.
    SetAsLargeInt(ParseInteger(*this, value));
}

double TIntegerField::AsFloat() const
{
    return AsInteger();
}

void TIntegerField::SetAsFloat(double value)
{
    // std::llround rounds halves away from zero, so 2.5 is stored as 3 and -2.5 as -3, then
    // range-checked.
    SetAsLargeInt(int64_t(std::llround(value)));
}

Currency TIntegerField::AsCurrency() const
{
    // The raw currency value is the integer times Currency::Scale.
    return Currency::FromRaw(int64_t(AsInteger()) * Currency::Scale);
}

TBcd TIntegerField::AsBCD() const
{
    return TBcd(AsInteger());
}

bool TIntegerField::AsBoolean() const
{
    return AsInteger() != 0;
}

void TIntegerField::SetAsBoolean(bool value)
{
    SetAsInteger(value ? 1 : 0);
}

Variant TIntegerField::AsVariant() const
{
    return IsNull() ? Null() : Variant(AsInteger());
}

QString TIntegerField::FormatText(bool displayText) const
{
    if (IsNull())
        return QString();
    const QString format = NumberFormat(*this, displayText);
    return format.isEmpty() ? IntToStr(AsInteger()) : FormatFloat(format, AsInteger());
}

TLargeintField::TLargeintField()
    : TNumericField(ftLargeint)
{}

int64_t TLargeintField::AsLargeInt() const
{
    int64_t value = 0;
    GetInt(value);
    return value;
}

void TLargeintField::SetAsLargeInt(int64_t value)
{
    // A Largeint field stores any int64 with no range check.
    PutInt(value);
}

int32_t TLargeintField::AsInteger() const
{
    const int64_t value = AsLargeInt();
    // The check happens on read, so a stored value outside int32 makes AsInteger throw a range
    // error.
    CheckRange(*this,
               value,
               std::numeric_limits<int32_t>::min(),
               std::numeric_limits<int32_t>::max());
    return int32_t(value);
}

void TLargeintField::SetAsInteger(int32_t value)
{
    PutInt(value);
}

QString TLargeintField::AsString() const
{
    return IsNull() ? QString() : IntToStr(AsLargeInt());
}

void TLargeintField::SetAsString(const QString &value)
{
    if (value.isEmpty())
        return Clear();
    PutInt(ParseInteger(*this, value));
}

double TLargeintField::AsFloat() const
{
    return double(AsLargeInt());
}

void TLargeintField::SetAsFloat(double value)
{
    PutInt(int64_t(std::llround(value)));
}

Currency TLargeintField::AsCurrency() const
{
    return Currency::FromRaw(AsLargeInt() * Currency::Scale);
}

TBcd TLargeintField::AsBCD() const
{
    return TBcd(AsLargeInt());
}

Variant TLargeintField::AsVariant() const
{
    return IsNull() ? Null() : Variant(static_cast<long long>(AsLargeInt()));
}

QString TLargeintField::FormatText(bool displayText) const
{
    if (IsNull())
        return QString();
    const QString format = NumberFormat(*this, displayText);
    return format.isEmpty() ? IntToStr(AsLargeInt()) : FormatFloat(format, double(AsLargeInt()));
}

TFloatField::TFloatField()
    : TNumericField(ftFloat)
{}

double TFloatField::AsFloat() const
{
    double value = 0;
    GetDouble(value);
    return value;
}

void TFloatField::SetAsFloat(double value)
{
    PutDouble(value);
}

QString TFloatField::AsString() const
{
    return IsNull() ? QString() : FloatToStr(AsFloat());
}

void TFloatField::SetAsString(const QString &value)
{
    if (value.isEmpty())
        return Clear();
    PutDouble(ParseFloat(value));
}

int32_t TFloatField::AsInteger() const
{
    // Reading a float as an integer rounds it to the nearest whole number, with halves going away
    // from zero.
    return int32_t(std::llround(AsFloat()));
}

int64_t TFloatField::AsLargeInt() const
{
    return int64_t(std::llround(AsFloat()));
}

void TFloatField::SetAsInteger(int32_t value)
{
    PutDouble(value);
}

void TFloatField::SetAsLargeInt(int64_t value)
{
    PutDouble(double(value));
}

::Currency TFloatField::AsCurrency() const
{
    // The conversion passes through BCD rather than scaling the double directly.
    return TBcd::FromDouble(AsFloat()).ToCurrency();
}

void TFloatField::SetAsCurrency(::Currency value)
{
    // The stored double is the raw currency value divided by the scale.
    PutDouble(double(value.Value) / ::Currency::Scale);
}

TBcd TFloatField::AsBCD() const
{
    return TBcd::FromDouble(AsFloat());
}

void TFloatField::SetAsBCD(const TBcd &value)
{
    PutDouble(value.ToDouble());
}

Variant TFloatField::AsVariant() const
{
    return IsNull() ? Null() : Variant(AsFloat());
}

bool TFloatField::IsValidChar(QChar c) const
{
    return IsFloatChar(c);
}

QString TFloatField::FormatText(bool displayText) const
{
    if (IsNull())
        return QString();
    const QString format = NumberFormat(*this, displayText);
    if (!format.isEmpty())
        return FormatFloat(format, AsFloat());
    // A field flagged as currency shows currency format for display and fixed format for editing,
    // both using CurrencyDecimals decimals.
    if (Currency)
        return FloatToStrF(AsFloat(),
                           displayText ? ffCurrency : ffFixed,
                           Precision,
                           FormatSettings.CurrencyDecimals);
    // Otherwise the general format is used with Precision significant digits.
    return FloatToStrF(AsFloat(), ffGeneral, Precision, 0);
}

TCurrencyField::TCurrencyField()
    : TNumericField(ftCurrency)
{}

::Currency TCurrencyField::AsCurrency() const
{
    int64_t raw = 0;
    // The cell holds the raw scaled currency integer, not a whole number of units.
    GetInt(raw);
    return ::Currency::FromRaw(raw);
}

void TCurrencyField::SetAsCurrency(::Currency value)
{
    PutInt(value.Value);
}

QString TCurrencyField::AsString() const
{
    return IsNull() ? QString() : CurrToStr(AsCurrency());
}

void TCurrencyField::SetAsString(const QString &value)
{
    if (value.isEmpty())
        return Clear();
    ::Currency c;
    if (!TryStrToCurr(value.trimmed(), c))
        throw EConvertError(SInvalidFloatValue.Load().arg(value));
    PutInt(c.Value);
}

int32_t TCurrencyField::AsInteger() const
{
    return int32_t(AsLargeInt());
}

int64_t TCurrencyField::AsLargeInt() const
{
    // The value is rounded to 0 decimals through BCD, so the conversion never passes through
    // floating point.
    return TBcd::FromCurrency(AsCurrency()).RoundTo(0).ToInt64();
}

void TCurrencyField::SetAsInteger(int32_t value)
{
    SetAsLargeInt(value);
}

void TCurrencyField::SetAsLargeInt(int64_t value)
{
    // Whole numbers go through BCD so they are scaled exactly into the raw currency value.
    SetAsBCD(TBcd(value));
}

double TCurrencyField::AsFloat() const
{
    return double(AsCurrency().Value) / ::Currency::Scale;
}

void TCurrencyField::SetAsFloat(double value)
{
    SetAsBCD(TBcd::FromDouble(value));
}

TBcd TCurrencyField::AsBCD() const
{
    return TBcd::FromCurrency(AsCurrency());
}

void TCurrencyField::SetAsBCD(const TBcd &value)
{
    PutInt(value.ToCurrency().Value);
}

Variant TCurrencyField::AsVariant() const
{
    return IsNull() ? Null() : Variant(AsCurrency());
}

bool TCurrencyField::IsValidChar(QChar c) const
{
    return IsFloatChar(c);
}

QString TCurrencyField::FormatText(bool displayText) const
{
    if (IsNull())
        return QString();
    const QString format = NumberFormat(*this, displayText);
    if (!format.isEmpty())
        return FormatCurr(format, AsCurrency());
    if (Currency && displayText)
        return CurrToStrF(AsCurrency(), ffCurrency, FormatSettings.CurrencyDecimals);
    // The edit text keeps all four decimals: editing must not round the stored amount.
    return CurrToStr(AsCurrency());
}

TBCDField::TBCDField(TFieldType type)
    : TNumericField(type)
{
    SetSize(4);
}

TBcd TBCDField::AsBCD() const
{
    QString text;
    // The stored text is parsed with invariant settings, so it does not depend on the current
    // locale; an unreadable cell gives an empty TBcd.
    return GetString(text) ? StrToBcd(text, TFormatSettings::Invariant()) : TBcd();
}

void TBCDField::SetAsBCD(const TBcd &value)
{
    // The value is rounded to Size decimals before the range check. Integral counts the digits
    // left of the point after rounding.
    const TBcd rounded = value.RoundTo(Size());
    const int integral = rounded.Precision() - rounded.Scale();
    // With Precision 6 and Size 2, at most four integral digits fit, and the message shows the
    // bounds -9999 and 9999. A Precision of 0 disables the check, and zero always passes.
    if (Precision > 0 && integral > Precision - Size() && !rounded.IsZero())
        throw EDatabaseError(
                SFieldRangeError.Load().arg(rounded.ToString(),
                                            DisplayName(),
                                            QStringLiteral("-")
                                                    + QString(Precision - Size(), QLatin1Char('9')),
                                            QString(Precision - Size(), QLatin1Char('9'))));
    // The exact text is what AsBCD parses back.
    PutString(rounded.ToString());
}

QString TBCDField::AsString() const
{
    return IsNull() ? QString() : BcdToStr(AsBCD());
}

void TBCDField::SetAsString(const QString &value)
{
    if (value.isEmpty())
        return Clear();
    TBcd bcd;
    if (!TryStrToBcd(value, bcd))
        throw EConvertError(SInvalidFloatValue.Load().arg(value));
    SetAsBCD(bcd);
}

int32_t TBCDField::AsInteger() const
{
    return int32_t(AsLargeInt());
}

int64_t TBCDField::AsLargeInt() const
{
    return AsBCD().RoundTo(0).ToInt64();
}

void TBCDField::SetAsInteger(int32_t value)
{
    SetAsBCD(TBcd(value));
}

void TBCDField::SetAsLargeInt(int64_t value)
{
    SetAsBCD(TBcd(value));
}

double TBCDField::AsFloat() const
{
    return AsBCD().ToDouble();
}

void TBCDField::SetAsFloat(double value)
{
    SetAsBCD(TBcd::FromDouble(value));
}

::Currency TBCDField::AsCurrency() const
{
    return AsBCD().ToCurrency();
}

void TBCDField::SetAsCurrency(::Currency value)
{
    SetAsBCD(TBcd::FromCurrency(value));
}

Variant TBCDField::AsVariant() const
{
    // Variant has no decimal type: the exact text keeps every digit and converts to a number by
    // the variant rules when compared or read as one.
    return IsNull() ? Null() : Variant(AsString());
}

bool TBCDField::IsValidChar(QChar c) const
{
    // Unlike IsFloatChar, no exponent letter is accepted.
    return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-')
           || c == FormatSettings.DecimalSeparator;
}

QString TBCDField::FormatText(bool displayText) const
{
    if (IsNull())
        return QString();
    const QString format = NumberFormat(*this, displayText);
    if (!format.isEmpty())
        return FormatFloat(format, AsFloat());
    // A currency display goes through a double with 18 digits, while the edit text formats the
    // exact BCD.
    if (Currency)
        return displayText
                       ? FloatToStrF(AsFloat(), ffCurrency, 18, FormatSettings.CurrencyDecimals)
                       : BcdToStrF(AsBCD(), ffFixed, Precision, FormatSettings.CurrencyDecimals);
    return BcdToStr(AsBCD());
}

TFMTBCDField::TFMTBCDField()
    : TBCDField(ftFMTBcd)
{
    // An FMTBcd field starts with a precision of 15, so its range check applies from the start.
    Precision = 15;
}

// ---- Booleans ----

TBooleanField::TBooleanField()
    : TField(ftBoolean)
{
    SetDisplayValues(QString());
}

void TBooleanField::SetDisplayValues(const QString &value)
{
    FDisplayValues = value;
    // An empty value restores True and False. With Yes;No the true text is Yes and the false text
    // No, and a value without a semicolon leaves the false text empty.
    if (value.isEmpty()) {
        FTrue = QStringLiteral("True");
        FFalse = QStringLiteral("False");
        return;
    }
    const qsizetype sep = value.indexOf(QLatin1Char(';'));
    FTrue = sep < 0 ? value : value.left(sep);
    FFalse = sep < 0 ? QString() : value.mid(sep + 1);
}

bool TBooleanField::AsBoolean() const
{
    int64_t value = 0;
    GetInt(value);
    // Any nonzero cell reads as true.
    return value != 0;
}

void TBooleanField::SetAsBoolean(bool value)
{
    PutInt(value ? 1 : 0);
}

QString TBooleanField::AsString() const
{
    return IsNull() ? QString() : (AsBoolean() ? FTrue : FFalse);
}

void TBooleanField::SetAsString(const QString &value)
{
    if (value.isEmpty())
        return Clear();
    // A leading part of either text is enough, as typed into an edit ("T", "fal").
    if (FFalse.left(value.size()).compare(value, Qt::CaseInsensitive) == 0)
        return SetAsBoolean(false);
    if (FTrue.left(value.size()).compare(value, Qt::CaseInsensitive) == 0)
        return SetAsBoolean(true);
    throw EConvertError(SInvalidBoolValue.Load().arg(value));
}

int32_t TBooleanField::AsInteger() const
{
    return AsBoolean() ? 1 : 0;
}

void TBooleanField::SetAsInteger(int32_t value)
{
    SetAsBoolean(value != 0);
}

Variant TBooleanField::AsVariant() const
{
    return IsNull() ? Null() : Variant(AsBoolean());
}

// ---- Dates and times ----

TDateTimeField::TDateTimeField(TFieldType type)
    : TField(type)
{}

TDateField::TDateField()
    : TDateTimeField(ftDate)
{}

TTimeField::TTimeField()
    : TDateTimeField(ftTime)
{}

TDateTime TDateTimeField::AsDateTime() const
{
    double value = 0;
    GetDouble(value);
    return value;
}

void TDateTimeField::SetAsDateTime(TDateTime value)
{
    // A Date field keeps only the date part and a Time field only the time part; a DateTime field
    // keeps both.
    PutDouble(DataType() == ftDate ? DateOf(value)
                                   : (DataType() == ftTime ? TimeOf(value) : value));
}

double TDateTimeField::AsFloat() const
{
    return AsDateTime();
}

void TDateTimeField::SetAsFloat(double value)
{
    SetAsDateTime(value);
}

QString TDateTimeField::AsString() const
{
    // The plain string is the edit text, so DisplayFormat never changes it.
    return FormatText(false);
}

void TDateTimeField::SetAsString(const QString &value)
{
    if (value.isEmpty())
        return Clear();
    TDateTime parsed = 0;
    // Each kind parses only its own form, and a failure throws with the matching message.
    switch (DataType()) {
    case ftDate:
        if (!TryStrToDate(value, parsed))
            throw EConvertError(SInvalidDate.Load().arg(value));
        break;
    case ftTime:
        if (!TryStrToTime(value, parsed))
            throw EConvertError(SInvalidTime.Load().arg(value));
        break;
    default:
        if (!TryStrToDateTime(value, parsed))
            throw EConvertError(SInvalidDateTime.Load().arg(value));
        break;
    }
    SetAsDateTime(parsed);
}

Variant TDateTimeField::AsVariant() const
{
    return IsNull() ? Null() : Variant::FromDate(AsDateTime());
}

QString TDateTimeField::FormatText(bool displayText) const
{
    if (IsNull())
        return QString();
    const TDateTime value = AsDateTime();
    // DisplayFormat applies only to the display text; the edit text always uses the default
    // conversion for the type.
    if (displayText && !DisplayFormat.isEmpty())
        return FormatDateTime(DisplayFormat, value);
    switch (DataType()) {
    case ftDate:
        return DateToStr(value);
    case ftTime:
        return TimeToStr(value);
    default:
        return DateTimeToStr(value);
    }
}

// ---- Blobs and memos ----

TBlobField::TBlobField(TFieldType type)
    : TField(type)
{}

QByteArray TBlobField::AsBytes() const
{
    QByteArray value;
    GetBytesData(value);
    return value;
}

void TBlobField::SetAsBytes(const QByteArray &value)
{
    PutBytes(value);
}

QString TBlobField::AsString() const
{
    // The stored bytes are decoded as UTF-8.
    return QString::fromUtf8(AsBytes());
}

void TBlobField::SetAsString(const QString &value)
{
    if (value.isEmpty())
        return Clear();
    PutBytes(value.toUtf8());
}

Variant TBlobField::AsVariant() const
{
    return IsNull() ? Null() : VarArrayFromBytes(AsBytes());
}

QString TBlobField::FormatText(bool displayText) const
{
    // The edit text is the content itself. The display text is a marker: (Blob) or (Memo) while
    // null, upper case while there is data.
    if (!displayText)
        return AsString();
    const QString name = DataType() == ftBlob ? QStringLiteral("Blob") : QStringLiteral("Memo");
    return QLatin1Char('(') + (IsNull() ? name : name.toUpper()) + QLatin1Char(')');
}

TMemoField::TMemoField(TFieldType type)
    : TBlobField(type)
{}

QString TMemoField::AsString() const
{
    QString value;
    GetString(value);
    return value;
}

void TMemoField::SetAsString(const QString &value)
{
    if (value.isEmpty())
        return Clear();
    // Memos store text cells, not bytes, and convert to and from bytes as UTF-8.
    PutString(value);
}

QByteArray TMemoField::AsBytes() const
{
    return AsString().toUtf8();
}

void TMemoField::SetAsBytes(const QByteArray &value)
{
    SetAsString(QString::fromUtf8(value));
}

Variant TMemoField::AsVariant() const
{
    return IsNull() ? Null() : Variant(AsString());
}
