#pragma once

#include "basalt/basalt_export.h"
#include "basalt/controls/NLib.Edits.h"
#include "platform/core/Currency.h"
#include "platform/core/Variant.h"
#include "platform/data/Bcd.h"

#include <QFlags>

#include <bitset>
#include <functional>

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class TImageList;
class TNumericField;

// The numeric edit of the client's forms: it takes only what can make a number of its type, keeps
// the integer part and the fraction within their lengths, holds the value within optional bounds,
// and shows the number formatted (thousands grouped, fixed decimals) while it has no focus and
// bare while the user edits it. Separators are the locale's (FormatSettings). Main thread only.

// The characters (8-bit codes) a keystroke may carry.
using TNumCharSet = std::bitset<256>;

// The keystroke rules of a numeric box holding Text with the caret at SelStart (0-based) and
// SelLength characters selected: whether Key may go in. With ChangeDotToComma a "." or ","
// becomes the decimal separator (Key is changed). Refused: a key outside Chars; a second
// separator (unless the key replaces the first); a separator when Accuracy is 0 or more than
// Accuracy characters would follow it; a digit beyond Accuracy fraction digits or beyond
// DigitsCount integer digits (DigitsCount 0 or less: no limit); a second leading zero; anything
// before a minus sign; a minus anywhere but at the start, twice, or without CanBeNegative.
// Backspace always passes.
BASALT_EXPORT bool NumEditKeyPress2(QChar &Key,
                                    const QString &Text,
                                    bool ChangeDotToComma,
                                    const TNumCharSet &Chars,
                                    int SelStart,
                                    int SelLength,
                                    int Accuracy,
                                    int DigitsCount,
                                    bool CanBeNegative);
// The same rules for a key handler: a refused key becomes character 0; a key outside Chars also
// sounds the beep.
BASALT_EXPORT void NumEditKeyPress(QChar &Key,
                                   const QString &Text,
                                   bool ChangeDotToComma,
                                   const TNumCharSet &Chars,
                                   int SelStart,
                                   int SelLength,
                                   int Accuracy,
                                   int DigitsCount,
                                   bool CanBeNegative);

// Edit settings of a numeric field. Accuracy: the digits after the first "." of its EditFormat
// (0 without one); without an EditFormat the field's own digits after the point for BCD fields
// (at least 2), the precision for FMT-BCD fields, 2 for the others. DigitsCount: the length of
// the EditFormat's integral part ("#" or "0" alone, or no EditFormat: 15 less the accuracy).
BASALT_EXPORT int GetNumericFieldAccuracy(const TNumericField *Field);
BASALT_EXPORT int GetNumericFieldDigitsCount(const TNumericField *Field);

// Reporting a wrong input on a control: it is shown and focused, then the exception leaves.
struct BASALT_EXPORT TEditPr
{
    [[noreturn]] static void ShowError(QWidget *Control, const QString &Msg);
    [[noreturn]] static void ShowError(QWidget *Control,
                                       const QString &Fmt,
                                       std::initializer_list<Variant> Args);
    // "Нет данных в поле "Caption"".
    [[noreturn]] static void ShowErrorEditEmpty(QWidget *Control, const QString &Caption);
};

// The glyphs of edit buttons (ellipsis, drop-down, clear...), one shared list made on first use.
struct BASALT_EXPORT TEditButtonImages
{
    static TImageList &List();
};

class BASALT_EXPORT TKsNumEdit : public TNEdit
{
public:
    enum TDataType { dtInteger, dtInt64, dtCurrency, dtBCD };
    enum TEditOption {
        nmCanBeNegative = 0x01,
        nmChangeDotToComma = 0x02,
        nmSeparator = 0x04,
        nmShowZero = 0x08,
        nmAllowNull = 0x10,
    };
    using TEditOptions = QFlags<TEditOption>;
    // alFixRight: right-aligned in every state; the others align only the formatted display.
    enum TAlignment { alLeft, alCenter, alRight, alFixRight };
    using TNotifyEvent = std::function<void(QObject *Sender)>;
    using TKeyPressEvent = std::function<void(QObject *Sender, QChar &Key)>;

    explicit TKsNumEdit(QWidget *AParent = nullptr);
    ~TKsNumEdit() override;

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment AValue);
    // Fraction digits that may be typed and are kept (currency and BCD only).
    int Accuracy() const { return GetAccuracy(); }
    void SetAccuracy(int AValue) { SetAccuracyValue(AValue); }
    // Fraction digits of the display without focus.
    int AccuracyShow() const { return GetShowAccuracy(); }
    void SetAccuracyShow(int AValue) { SetShowAccuracy(AValue); }
    int DigitsCount() const { return FDigitsCount; }
    void SetDigitsCount(int AValue) { FDigitsCount = AValue; }
    // Null: unbounded. Setting a bound clamps the value at once; a minimum above the maximum
    // (or the reverse) is replaced by the other bound.
    Variant MaxValue() const { return FMaxValue; }
    void SetMaxValue(const Variant &AValue);
    Variant MinValue() const { return FMinValue; }
    void SetMinValue(const Variant &AValue);
    TDataType DataType() const { return FDataType; }
    void SetDataType(TDataType AValue);
    TEditOptions Options() const { return FOptions; }
    void SetOptions(TEditOptions AValue);
    virtual bool ReadOnly() const { return isReadOnly(); }
    virtual void SetReadOnly(bool AValue);
    // Whether the control holds no value (only with nmAllowNull).
    bool IsNull() const { return FIsNull; }

    // The box's text as it is, written without any rule but the invalid-text one ("0").
    QString DirectText() const { return QLineEdit::text(); }
    void SetDirectText(const QString &AValue);
    // The value: the box's text cleaned while the user edits it, else the last one stored.
    QString AsString() const;
    void SetAsString(const QString &AValue);
    QString Text() const { return AsString(); }
    void SetText(const QString &AValue) { SetAsString(AValue); }
    // 0 when the text does not convert.
    int32_t AsInteger() const;
    void SetAsInteger(int32_t AValue);
    int64_t AsInt64() const;
    void SetAsInt64(int64_t AValue);
    Currency AsCurrency() const;
    void SetAsCurrency(Currency AValue);
    // EBcdException when the text does not convert.
    TBcd AsBCD() const;
    void SetAsBCD(const TBcd &AValue);
    // The display form: grouped (nmSeparator) with AccuracyShow decimals for currency and BCD,
    // the bare number for integers, empty without a value.
    QString AsFormatText() const;
    void SetAsFormatText(const QString &AValue) { SetAsString(AValue); }

    // The allowed keystroke characters for the current options, accuracy and type.
    const TNumCharSet &AvailableChars() const { return FAvailableChar; }

    TNotifyEvent OnChange;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyPressEvent OnKeyPress;

protected:
    virtual int GetAccuracy() const;
    virtual int GetShowAccuracy() const;
    virtual void SetShowAccuracy(int AValue);
    virtual void SetAccuracyValue(int AValue);

    // The native text changed: a valid user change raises OnChange, an invalid one is undone.
    virtual void Change();
    // A typed character (control codes for Backspace 8, copy 3, paste 22, cut 24, undo 26...);
    // returns it, or 0 when refused. The default applies the keystroke rules.
    virtual QChar KeyPress(QChar Key);
    // A key without a character (Delete, Insert...); false to drop it.
    virtual bool KeyDown(QKeyEvent *event);
    virtual void DoEnter();
    virtual void DoExit();
    // Pastes the clipboard through the paste rule.
    virtual void Paste();
    // Cut and undo as the native edit does them.
    virtual void Cut();
    virtual void Undo();

    // The box gets its text for the current state: the display form without focus or while
    // read-only, the bare number while the user edits.
    void FormatTextInControl();
    QString TrimText(const QString &AText, bool AFillEmpty) const;
    bool IsValidText(const QString &AText) const;
    QString GetBoundedText(const QString &AText) const;
    QString RemoveUnnecessaryZerroes(const QString &AText) const;
    // Leaving the control: the value is cleaned, bounded and shown in its display form.
    void LeaveValue();
    // A programmatic text change is under way.
    bool ChangeBlocked() const { return FBlockChangeCall; }
    // Whether the control has the focus as the user sees it.
    bool Focused() const;

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The value of a text (cleaned) as a decimal, and whether its integer part is too long.
    TBcd GetVariantOfDataType(const QString &AText, bool &ATooLong) const;
    QString PlainString(const TBcd &AValue) const;
    Variant FormatVariant(const Variant &AValue) const;
    void SetAvailableChar();
    bool IsIntegerType() const { return FDataType == dtInteger || FDataType == dtInt64; }
    void MouseSetFocus(QMouseEvent *event);

    TEditOptions FOptions;
    int FAccuracy = 2;
    int FShowAccuracy = 2;
    TNumCharSet FAvailableChar;
    QString FValue = QStringLiteral("0");
    TAlignment FAlignment = alFixRight;
    QString FOldText;
    TDataType FDataType = dtCurrency;
    int FDigitsCount = 13;
    Variant FMaxValue;
    Variant FMinValue;
    bool FInitialReadOnly = false;
    bool FInitialTabStop = true;
    bool FIsMouseSetFocus = false;
    bool FBlockChangeCall = false;
    bool FIsNull = false;
    // The box holds the bare number being edited, not the display form.
    bool FEditingForm = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TKsNumEdit::TEditOptions)
