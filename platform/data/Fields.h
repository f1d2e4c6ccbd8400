#pragma once

#include "platform/core/Currency.h"
#include "platform/core/Exception.h"
#include "platform/core/ResourceString.h"
#include "platform/core/Variant.h"
#include "platform/data/Bcd.h"
#include "platform/platform_export.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Fields of a data set: the typed view of one column of the current record, with its display and
// edit texts, conversions, validation and change events. A field belongs to one TDataSet, which
// owns it; the data lives in the data set (fields hold no value of their own).
//
// Errors: EDatabaseError for the data-set layer's own failures (a required field left empty, a
// read-only field written, a field not found, a data set in the wrong state); EConvertError when a
// text does not convert to the field's type. Their texts are the resource strings of DBConsts.h.
// Threads: a data set and its fields belong to one thread.

class TDataSet;
class TField;

QOR_DECLARE_EXCEPTION(EDatabaseError, Exception);

enum TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBlob,
    ftMemo,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftWideMemo,
    ftFMTBcd,
};

// The platform's name of a field type ("String", "Integer", "BCD"...), as error texts write it.
PLATFORM_EXPORT QString FieldTypeName(TFieldType type);

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// The definition of one stored column: what a data set creates its data fields from.
struct PLATFORM_EXPORT TFieldDef
{
    QString Name;
    TFieldType DataType = ftUnknown;
    // Characters of a string field, digits after the point of a BCD field; 0 elsewhere.
    int Size = 0;
    bool Required = false;
    // Significant digits of BCD and FMT-BCD fields.
    int Precision = 0;
};

class PLATFORM_EXPORT TFieldDefs
{
public:
    TFieldDef &Add(const QString &name, TFieldType type, int size = 0, bool required = false);
    int Count() const { return int(FItems.size()); }
    const TFieldDef &Items(int index) const { return FItems.at(size_t(index)); }
    TFieldDef &Items(int index) { return FItems.at(size_t(index)); }
    // Case-insensitive; -1 when absent.
    int IndexOf(const QString &name) const;
    void Clear() { FItems.clear(); }

private:
    std::vector<TFieldDef> FItems;
};

using TFieldNotifyEvent = std::function<void(TField *sender)>;
// `displayText`: true for the display form, false for the edit form.
using TFieldGetTextEvent = std::function<void(TField *sender, QString &text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField *sender, const QString &text)>;

class PLATFORM_EXPORT TField
{
public:
    virtual ~TField();
    TField(const TField &) = delete;
    TField &operator=(const TField &) = delete;

    TDataSet *DataSet() const { return FDataSet; }
    const QString &FieldName() const { return FFieldName; }
    TFieldType DataType() const { return FDataType; }
    TFieldKind FieldKind() const { return FFieldKind; }
    // 1-based number of the stored column, 0 for calculated and lookup fields.
    int FieldNo() const { return FFieldNo; }
    // Position in the data set's Fields.
    int Index() const;
    bool IsBlob() const
    {
        return FDataType == ftBlob || FDataType == ftMemo || FDataType == ftWideMemo;
    }
    bool Calculated() const { return FFieldKind == fkCalculated; }
    bool Lookup() const { return FFieldKind == fkLookup; }

    // The label shown for the field: DisplayLabel when set, else the field name.
    QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const QString &value);
    QString DisplayName() const { return DisplayLabel(); }
    int Size() const { return FSize; }
    void SetSize(int value) { FSize = value; }
    bool Required() const { return FRequired; }
    void SetRequired(bool value) { FRequired = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    int DisplayWidth() const;
    void SetDisplayWidth(int value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    QString EditMask() const { return FEditMask; }
    void SetEditMask(const QString &value) { FEditMask = value; }
    // The text a new record's field is set to by default-value helpers (as text).
    QString DefaultExpression() const { return FDefaultExpression; }
    void SetDefaultExpression(const QString &value) { FDefaultExpression = value; }
    int Tag = 0;

    // Lookup fields: the key fields of this data set (";"-separated), the data set looked in, its
    // key fields and the field whose value is shown.
    QString KeyFields;
    TDataSet *LookupDataSet = nullptr;
    QString LookupKeyFields;
    QString LookupResultField;

    // Values. Reading a null field gives "", 0, false; AsVariant gives Null. Writing needs the data
    // set in edit or insert state (calculated fields also in the calc-fields state).
    bool IsNull() const;
    void Clear();
    virtual QString AsString() const;
    virtual void SetAsString(const QString &value);
    virtual int32_t AsInteger() const;
    virtual void SetAsInteger(int32_t value);
    virtual int64_t AsLargeInt() const;
    virtual void SetAsLargeInt(int64_t value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    virtual Currency AsCurrency() const;
    virtual void SetAsCurrency(Currency value);
    virtual TBcd AsBCD() const;
    virtual void SetAsBCD(const TBcd &value);
    virtual TDateTime AsDateTime() const;
    virtual void SetAsDateTime(TDateTime value);
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value);
    virtual QByteArray AsBytes() const;
    virtual void SetAsBytes(const QByteArray &value);
    virtual Variant AsVariant() const;
    virtual void SetAsVariant(const Variant &value);
    Variant Value() const { return AsVariant(); }
    void SetValue(const Variant &value) { SetAsVariant(value); }

    // The display text (DisplayFormat, OnGetText) and the edit text (EditFormat); writing the
    // text goes through OnSetText when set, else converts it to the field's type ("" clears).
    QString DisplayText() const { return GetText(true); }
    QString Text() const { return GetText(false); }
    void SetText(const QString &value);
    QString EditText() const { return Text(); }
    void SetEditText(const QString &value) { SetText(value); }

    // Whether the character can be typed into this field (digits and signs for numbers...).
    virtual bool IsValidChar(QChar c) const;
    // Whether a value may be written now: the field and its data set are not read-only, the
    // data set is open, and the field is not a lookup field.
    bool CanModify() const;
    // Asks the controls bound to this field to take the focus.
    void FocusControl();

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

    // Creates a field of the type's class for `dataSet` (owned by it) of the given kind. Data
    // fields so created are used for the field definition of the same name when the set opens;
    // calculated and lookup fields are added after the data fields. The data set must be closed.
    static TField *Create(TDataSet *dataSet,
                          const QString &fieldName,
                          TFieldType type,
                          TFieldKind kind = fkData,
                          int size = 0);

protected:
    explicit TField(TFieldType type);
    // The kind's text, before OnGetText.
    virtual QString FormatText(bool displayText) const;
    [[noreturn]] void AccessError(const QString &typeName) const;
    [[noreturn]] void ConvertError(const TResourceString &message, const QString &text) const;

    // Raw cell access through the data set; the getters return false for null.
    bool GetInt(int64_t &value) const;
    bool GetDouble(double &value) const;
    bool GetString(QString &value) const;
    bool GetBytesData(QByteArray &value) const;
    void PutInt(int64_t value);
    void PutDouble(double value);
    void PutString(const QString &value);
    void PutBytes(const QByteArray &value);

private:
    friend class TDataSet;
    QString GetText(bool displayText) const;

    TDataSet *FDataSet = nullptr;
    QString FFieldName;
    TFieldType FDataType;
    TFieldKind FFieldKind = fkData;
    int FFieldNo = 0;
    int FSize = 0;
    bool FRequired = false;
    bool FReadOnly = false;
    bool FVisible = true;
    int FDisplayWidth = 0;
    TAlignment FAlignment = taLeftJustify;
    QString FDisplayLabel;
    QString FEditMask;
    QString FDefaultExpression;
    // Where the value of a calculated or lookup field lives in the data set's calc buffer.
    int FCalcIndex = -1;
    // Made by the data set from a field definition (and dropped when it closes).
    bool FAutoCreated = false;
};

// ftString, ftWideString, ftFixedChar: texts of at most Size characters (longer ones are cut, as
// the platform's string fields do).
class PLATFORM_EXPORT TStringField : public TField
{
public:
    explicit TStringField(TFieldType type = ftString);
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
    TDateTime AsDateTime() const override;
    void SetAsDateTime(TDateTime value) override;
    Variant AsVariant() const override;
};

// Numbers: right-aligned, DisplayFormat/EditFormat are FormatFloat patterns.
class PLATFORM_EXPORT TNumericField : public TField
{
public:
    QString DisplayFormat;
    QString EditFormat;
    bool IsValidChar(QChar c) const override;

protected:
    explicit TNumericField(TFieldType type);
};

// ftInteger, ftSmallint, ftWord: 32-bit values.
class PLATFORM_EXPORT TIntegerField : public TNumericField
{
public:
    explicit TIntegerField(TFieldType type = ftInteger);
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    Currency AsCurrency() const override;
    TBcd AsBCD() const override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
    Variant AsVariant() const override;

protected:
    QString FormatText(bool displayText) const override;
};

class PLATFORM_EXPORT TLargeintField : public TNumericField
{
public:
    TLargeintField();
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    Currency AsCurrency() const override;
    TBcd AsBCD() const override;
    Variant AsVariant() const override;

protected:
    QString FormatText(bool displayText) const override;
};

// ftFloat: doubles shown with Precision significant digits (15), as money when Currency is set.
class PLATFORM_EXPORT TFloatField : public TNumericField
{
public:
    TFloatField();
    int Precision = 15;
    bool Currency = false;
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    int32_t AsInteger() const override;
    int64_t AsLargeInt() const override;
    void SetAsInteger(int32_t value) override;
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    ::Currency AsCurrency() const override;
    void SetAsCurrency(::Currency value) override;
    TBcd AsBCD() const override;
    void SetAsBCD(const TBcd &value) override;
    Variant AsVariant() const override;
    bool IsValidChar(QChar c) const override;

protected:
    QString FormatText(bool displayText) const override;
};

// ftCurrency: the platform's 64-bit scaled money, shown as money unless Currency is cleared.
class PLATFORM_EXPORT TCurrencyField : public TNumericField
{
public:
    TCurrencyField();
    bool Currency = true;
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    int32_t AsInteger() const override;
    int64_t AsLargeInt() const override;
    void SetAsInteger(int32_t value) override;
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    ::Currency AsCurrency() const override;
    void SetAsCurrency(::Currency value) override;
    TBcd AsBCD() const override;
    void SetAsBCD(const TBcd &value) override;
    Variant AsVariant() const override;
    bool IsValidChar(QChar c) const override;

protected:
    QString FormatText(bool displayText) const override;
};

// ftBCD and ftFMTBcd: exact decimals of Precision significant digits with Size digits after the
// point; a value with more fraction digits is rounded half away from zero to Size, one with more
// integral digits than Precision - Size is refused with the range error.
class PLATFORM_EXPORT TBCDField : public TNumericField
{
public:
    explicit TBCDField(TFieldType type = ftBCD);
    int Precision = 18;
    bool Currency = false;
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    int32_t AsInteger() const override;
    int64_t AsLargeInt() const override;
    void SetAsInteger(int32_t value) override;
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    ::Currency AsCurrency() const override;
    void SetAsCurrency(::Currency value) override;
    TBcd AsBCD() const override;
    void SetAsBCD(const TBcd &value) override;
    Variant AsVariant() const override;
    bool IsValidChar(QChar c) const override;

protected:
    QString FormatText(bool displayText) const override;
};

class PLATFORM_EXPORT TFMTBCDField : public TBCDField
{
public:
    TFMTBCDField();
};

// ftBoolean; DisplayValues "True;False" (the texts for true and false, either may be empty).
class PLATFORM_EXPORT TBooleanField : public TField
{
public:
    TBooleanField();
    QString DisplayValues() const { return FDisplayValues; }
    void SetDisplayValues(const QString &value);
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    Variant AsVariant() const override;

private:
    QString FDisplayValues;
    QString FTrue, FFalse;
};

// ftDateTime, ftDate, ftTime: TDateTime values; DisplayFormat is a FormatDateTime pattern.
class PLATFORM_EXPORT TDateTimeField : public TField
{
public:
    explicit TDateTimeField(TFieldType type = ftDateTime);
    QString DisplayFormat;
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    TDateTime AsDateTime() const override;
    void SetAsDateTime(TDateTime value) override;
    Variant AsVariant() const override;

protected:
    QString FormatText(bool displayText) const override;
};

class PLATFORM_EXPORT TDateField : public TDateTimeField
{
public:
    TDateField();
};

class PLATFORM_EXPORT TTimeField : public TDateTimeField
{
public:
    TTimeField();
};

// ftBlob: bytes. The display text is "(BLOB)" with data and "(Blob)" without, as the platform's.
class PLATFORM_EXPORT TBlobField : public TField
{
public:
    explicit TBlobField(TFieldType type = ftBlob);
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    QByteArray AsBytes() const override;
    void SetAsBytes(const QByteArray &value) override;
    Variant AsVariant() const override;

protected:
    QString FormatText(bool displayText) const override;
};

// ftMemo, ftWideMemo: texts of any length; the display text is "(MEMO)" / "(Memo)", the edit text
// the memo itself.
class PLATFORM_EXPORT TMemoField : public TBlobField
{
public:
    explicit TMemoField(TFieldType type = ftMemo);
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    QByteArray AsBytes() const override;
    void SetAsBytes(const QByteArray &value) override;
    Variant AsVariant() const override;
};

// The fields of a data set in order; owns them.
class PLATFORM_EXPORT TFields
{
public:
    int Count() const { return int(FItems.size()); }
    TField *Fields(int index) const;
    TField *operator[](int index) const { return Fields(index); }
    // Case-insensitive; nullptr when absent.
    TField *FindField(const QString &name) const;
    // EDatabaseError "Field '%1' not found" when absent.
    TField *FieldByName(const QString &name) const;
    int IndexOf(const TField *field) const;

private:
    friend class TDataSet;
    friend class TField;
    std::vector<std::unique_ptr<TField>> FItems;
};
