/*
 * Implements a numeric edit box and its key and field helpers. NumEditKeyPress2 decides whether a
 * typed character may enter a number's text, given the selection, the accuracy and the digit
 * limit; NumEditKeyPress wraps it and clears refused keys. TKsNumEdit keeps its value as plain
 * text in FValue. While unfocused or read-only the box shows a display form (AsFormatText); while
 * focused it shows a bare editing form, and FEditingForm records which form is on screen.
 * FormatTextInControl switches between the two. SetAsString bounds a value by type, digit count,
 * sign and Min/Max before storing it, and LeaveValue reads the edited text back through AsString
 * on exit. Change rejects any edit that leaves an invalid number by restoring FOldText.
 * SetDirectText raises FBlockChangeCall so that text the program writes never reaches Change.
 */
#include "basalt/controls/KsNumEdit.h"

#include "basalt/controls/NLib.Graphics.h"
#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/ResourceString.h"
#include "platform/data/Fields.h"
#include "platform/gui/ImageList.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScopeGuard>

#include <algorithm>
#include <memory>

namespace {

const TResourceString SEditEmpty("Нет данных в поле \"%s\"");

QChar DecimalSeparator()
{
    return FormatSettings.DecimalSeparator;
}

// The text's value with the locale's separator; a separator at the end (a number being typed)
// stands for no fraction.
QString WithoutTrailingSeparator(const QString &AText)
{
    return AText.endsWith(DecimalSeparator()) ? AText.chopped(1) : AText;
}

} // namespace

// Returns true when Key may replace the selection of length l at s. p is one past the separator's
// index, or 0 when there is none. Example: with Accuracy 2, "12,5" accepts a digit at s = 4 (n - p
// = 1), while "12,55" refuses it (n - p = 2).
bool NumEditKeyPress2(QChar &Key,
                      const QString &Text,
                      bool ChangeDotToComma,
                      const TNumCharSet &Chars,
                      int SelStart,
                      int SelLength,
                      int Accuracy,
                      int DigitsCount,
                      bool CanBeNegative)
{
    const QChar separator = DecimalSeparator();
    if (ChangeDotToComma && (Key == u'.' || Key == u','))
        Key = separator;
    // FAvailableChar is indexed by code, so characters above 255 are refused before the test.
    if (Key.unicode() > 255 || !Chars.test(Key.unicode()))
        return false;
    if (Key == QChar(kBackspace))
        return true;
    const int n = int(Text.size());
    const int s = SelStart;
    const int l = SelLength;
    const int p = int(Text.indexOf(separator)) + 1;
    const bool negative = Text.startsWith(u'-');
    // A second separator is refused unless the existing one lies inside the selection being
    // replaced.
    if (Key == separator && p > 0 && !(p - 1 >= s && p - 1 < s + l))
        return false;
    // The separator is also refused when the digits after it would exceed Accuracy. Example:
    // "12345" with Accuracy 2 and the caret at 1 leaves 4 digits after it, so the separator is
    // refused.
    if (Key == separator && (Accuracy == 0 || n - s - l > Accuracy))
        return false;
    // The fraction is already full and the caret is inside it with nothing selected.
    if (p > 0 && n - p >= Accuracy && s >= p && l == 0)
        return false;
    const bool digit = Key >= u'0' && Key <= u'9';
    // The integer-part limit applies only to inserts before the separator; the minus sign is not
    // counted. Example: DigitsCount 3 and "-123" give integral 3, so a fourth digit is refused.
    if (digit && l == 0 && DigitsCount > 0 && (p == 0 || s < p)) {
        const int integral = (p > 0 ? p - 1 : n) - (negative ? 1 : 0);
        if (integral >= DigitsCount)
            return false;
    }
    // This refuses a zero just before or after a leading zero. Example: "0,5" refuses "0" at 0 or
    // 1.
    if (Key == u'0' && l == 0) {
        const int first = negative ? 1 : 0;
        if (first < n && Text[first] == u'0' && (s == first || s == first + 1))
            return false;
    }
    // No digit may go in front of the minus sign.
    if (digit && l == 0 && s == 0 && negative)
        return false;
    // The minus sign goes only at position 0, only when negatives are allowed, and, when the text
    // already has one, only if the selection replaces it.
    if (Key == u'-' && (s > 0 || !CanBeNegative || (negative && l == 0)))
        return false;
    return true;
}

void NumEditKeyPress(QChar &Key,
                     const QString &Text,
                     bool ChangeDotToComma,
                     const TNumCharSet &Chars,
                     int SelStart,
                     int SelLength,
                     int Accuracy,
                     int DigitsCount,
                     bool CanBeNegative)
{
    // The separator is mapped here so the Chars test sees it; NumEditKeyPress2 is then told not to
    // map again.
    if (ChangeDotToComma && (Key == u'.' || Key == u','))
        Key = DecimalSeparator();
    // Only characters outside the set beep; keys refused by the number rules are cleared silently.
    if (Key.unicode() > 255 || !Chars.test(Key.unicode())) {
        QApplication::beep();
        Key = QChar();
        return;
    }
    if (!NumEditKeyPress2(
                Key, Text, false, Chars, SelStart, SelLength, Accuracy, DigitsCount, CanBeNegative))
        Key = QChar();
}

int GetNumericFieldAccuracy(const TNumericField *Field)
{
    // Without an EditFormat, an FMTBcd field uses its Precision, a BCD field uses max(2, Size),
    // and any other field uses 2.
    if (Field->EditFormat.isEmpty()) {
        if (Field->DataType() == ftFMTBcd)
            return static_cast<const TBCDField *>(Field)->Precision;
        // A BCD field keeps as many fraction digits as its size says: an edit that kept fewer
        // would cut the stored value when it is written back.
        if (Field->DataType() == ftBCD)
            return std::max(2, Field->Size());
        return 2;
    }
    const qsizetype point = Field->EditFormat.indexOf(u'.');
    // The accuracy counts the characters after the first '.'. Example: "#,##0.000" gives 9 - 5 - 1
    // = 3.
    return point < 0 ? 0 : int(Field->EditFormat.size() - point - 1);
}

int GetNumericFieldDigitsCount(const TNumericField *Field)
{
    const int accuracy = GetNumericFieldAccuracy(Field);
    // An empty format, or an integer part of just "#" or "0", falls back to the formula below;
    // otherwise the integer part's length is used. Example: "000.00" gives 3.
    if (Field->EditFormat.isEmpty())
        return 15 - accuracy;
    const QString integral = Field->EditFormat.section(u'.', 0, 0);
    if (integral == u"#" || integral == u"0")
        return 15 - accuracy;
    return int(integral.size());
}

void TEditPr::ShowError(QWidget *Control, const QString &Msg)
{
    // The control is shown and focused before the throw, so whoever catches the exception leaves
    // the user on the control the message is about.
    Control->show();
    Control->setFocus(Qt::OtherFocusReason);
    throw Exception(Msg);
}

void TEditPr::ShowError(QWidget *Control, const QString &Fmt, std::initializer_list<Variant> Args)
{
    ShowError(Control, Format(Fmt, Args));
}

void TEditPr::ShowErrorEditEmpty(QWidget *Control, const QString &Caption)
{
    ShowError(Control, SEditEmpty, {Caption});
}

TImageList &TEditButtonImages::List()
{
    // Made on first use and freed with the application, before the pixmaps' system goes.
    static TImageList *list = nullptr;
    if (!list) {
        // The glyphs are compiled into the library's resources.
        Q_INIT_RESOURCE(EditButtons);
        list = new TImageList;
        TfxImageListPr::LoadResBitmap(*list,
                                      QStringLiteral(":/basalt"),
                                      16,
                                      QStringLiteral("NEDIT_BUTTONS"));
        // Registered once, when the list is made, so the list is freed when the application ends.
        qAddPostRoutine([] {
            delete list;
            list = nullptr;
        });
    }
    return *list;
}

TKsNumEdit::TKsNumEdit(QWidget *AParent)
    : TNEdit(AParent)
    , FOptions(nmCanBeNegative | nmChangeDotToComma | nmSeparator | nmShowZero)
    , FMaxValue(Null())
    , FMinValue(Null())
{
    setAlignment(Qt::AlignRight);
    // The starting read-only and tab-stop states are kept so that ApplyReadOnlyLook can return to
    // them.
    FInitialReadOnly = isReadOnly();
    FInitialTabStop = HasTabStop(this);
    SetAvailableChar();
    // Every text change, typed or set by the program, passes through Change; SetDirectText blocks
    // the programmatic ones.
    connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
    SetDirectText(FValue);
    FormatTextInControl();
}

TKsNumEdit::~TKsNumEdit() = default;

// ---- Settings ----

void TKsNumEdit::SetAlignment(TAlignment AValue)
{
    if (FAlignment == AValue)
        return;
    FAlignment = AValue;
    // Only alFixRight right-aligns the native edit. alCenter and alRight leave it left-aligned,
    // and paintEvent draws those alignments while the box is unfocused.
    setAlignment(FAlignment == alFixRight ? Qt::AlignRight : Qt::AlignLeft);
    update();
}

int TKsNumEdit::GetAccuracy() const
{
    return FAccuracy;
}

int TKsNumEdit::GetShowAccuracy() const
{
    return FShowAccuracy;
}

void TKsNumEdit::SetAccuracyValue(int AValue)
{
    // Integer types keep accuracy 0. Lowering Accuracy below ShowAccuracy pulls ShowAccuracy down
    // with it, and SetShowAccuracy raises Accuracy in the same way.
    if (IsIntegerType() || AValue == FAccuracy)
        return;
    FAccuracy = AValue;
    if (FShowAccuracy > FAccuracy)
        FShowAccuracy = FAccuracy;
    SetAvailableChar();
    FormatTextInControl();
}

void TKsNumEdit::SetShowAccuracy(int AValue)
{
    if (IsIntegerType() || AValue == FShowAccuracy)
        return;
    FShowAccuracy = AValue;
    if (FAccuracy < FShowAccuracy)
        FAccuracy = FShowAccuracy;
    SetAvailableChar();
    FormatTextInControl();
}

void TKsNumEdit::SetDataType(TDataType AValue)
{
    if (AValue == FDataType)
        return;
    const bool toInteger = AValue == dtInteger || AValue == dtInt64;
    if (!IsIntegerType() && toInteger && FAlignment == alFixRight)
        SetAlignment(alLeft);
    else if (IsIntegerType() && !toInteger && FAlignment == alLeft)
        SetAlignment(alFixRight);
    if (toInteger) {
        // This runs while FDataType still holds the old type. When leaving a non-integer type,
        // IsIntegerType is therefore false and the reset to 0 is not skipped.
        SetAccuracyValue(0);
        FShowAccuracy = 0;
    }
    FDataType = AValue;
    SetAvailableChar();
    FormatTextInControl();
}

void TKsNumEdit::SetOptions(TEditOptions AValue)
{
    FOptions = AValue;
    // The null state follows nmAllowNull whenever the options change.
    FIsNull = FOptions.testFlag(nmAllowNull);
    SetAvailableChar();
    FormatTextInControl();
}

void TKsNumEdit::SetReadOnly(bool AValue)
{
    setReadOnly(AValue);
    ApplyReadOnlyLook(this, AValue, FInitialReadOnly, FInitialTabStop);
}

void TKsNumEdit::SetAvailableChar()
{
    FAvailableChar.reset();
    // The copy, backspace and paste control characters always pass the key filter.
    for (char16_t c : {kCopy, kBackspace, kPaste})
        FAvailableChar.set(c);
    for (char16_t c = u'0'; c <= u'9'; ++c)
        FAvailableChar.set(c);
    if (FOptions.testFlag(nmCanBeNegative))
        FAvailableChar.set(u'-');
    // The separator is allowed only when there is a fraction, and only when its code fits the
    // 256-entry set.
    if (GetAccuracy() >= 1 && DecimalSeparator().unicode() <= 255)
        FAvailableChar.set(DecimalSeparator().unicode());
}

Variant TKsNumEdit::FormatVariant(const Variant &AValue) const
{
    // A null, empty or blank value becomes Null; any other value is converted by the text form of
    // the current data type.
    if (VarIsNull(AValue) || VarIsEmpty(AValue) || VarToStr(AValue).isEmpty())
        return Null();
    const QString text = VarToStr(AValue);
    switch (FDataType) {
    case dtInteger:
        return Variant(StrToInt(text));
    case dtInt64:
        return Variant(static_cast<long long>(StrToInt64(text)));
    case dtCurrency:
        return Variant(StrToCurr(text));
    case dtBCD:
        return Variant(BcdToStr(StrToBcd(text)));
    }
    return Null();
}

void TKsNumEdit::SetMaxValue(const Variant &AValue)
{
    if (VarIsNull(AValue) ? VarIsNull(FMaxValue) : (!VarIsNull(FMaxValue) && AValue == FMaxValue))
        return;
    FMaxValue = FormatVariant(AValue);
    // A minimum above the maximum clamps the new bound to the other one. Example: min 10 with max
    // set to 5 leaves max 10; SetMinValue does the same in the other direction.
    if (!VarIsNull(FMaxValue) && !VarIsNull(FMinValue)
        && StrToBcd(VarToStr(FMinValue)) > StrToBcd(VarToStr(FMaxValue)))
        FMaxValue = FMinValue;
    // The shown value is bounded again by the new limit.
    SetAsString(DirectText());
}

void TKsNumEdit::SetMinValue(const Variant &AValue)
{
    if (VarIsNull(AValue) ? VarIsNull(FMinValue) : (!VarIsNull(FMinValue) && AValue == FMinValue))
        return;
    FMinValue = FormatVariant(AValue);
    if (!VarIsNull(FMaxValue) && !VarIsNull(FMinValue)
        && StrToBcd(VarToStr(FMinValue)) > StrToBcd(VarToStr(FMaxValue)))
        FMinValue = FMaxValue;
    SetAsString(DirectText());
}

// ---- Texts and values ----

QString TKsNumEdit::TrimText(const QString &AText, bool AFillEmpty) const
{
    const QChar separator = DecimalSeparator();
    QString result;
    result.reserve(AText.size());
    for (QChar c : AText) {
        // Spaces and thousand separators are dropped, and both '.' and ',' become the locale
        // separator. Example, with ',' as separator: "1 234.5" becomes "1234,5".
        if (c == u' ' || c == FormatSettings.ThousandSeparator)
            continue;
        result += (c == u'.' || c == u',') ? separator : c;
    }
    // A lone "-" or separator counts as no number.
    if (result == u"-" || result == QString(separator))
        result.clear();
    // An empty text is filled with a positive minimum, otherwise with "0".
    if (AFillEmpty && result.isEmpty()) {
        if (!VarIsNull(FMinValue) && StrToBcd(VarToStr(FMinValue)) > TBcd(0))
            result = VarToStr(FMinValue);
        else
            result = QStringLiteral("0");
    }
    const qsizetype point = result.indexOf(separator);
    // Extra fraction digits are rounded off to Accuracy.
    if (point >= 0 && result.size() - point - 1 > GetAccuracy())
        result = BcdToStr(StrToBcd(result).RoundTo(GetAccuracy()));
    return result;
}

TBcd TKsNumEdit::GetVariantOfDataType(const QString &AText, bool &ATooLong) const
{
    const QString text = WithoutTrailingSeparator(TrimText(AText, true));
    TBcd value;
    int integralLength = 0;
    switch (FDataType) {
    case dtInteger:
        value = TBcd(StrToInt(text));
        break;
    case dtInt64:
        value = TBcd(StrToInt64(text));
        break;
    case dtCurrency:
        value = TBcd::FromCurrency(StrToCurr(text));
        break;
    case dtBCD: {
        value = StrToBcd(text);
        // For BCD, the integer length is the number of characters before the last separator in the
        // text; the other types measure it from the digits of the converted absolute value.
        const qsizetype point = std::max(text.lastIndexOf(u','), text.lastIndexOf(u'.'));
        integralLength = int(point < 0 ? text.size() : point);
        break;
    }
    }
    if (FDataType != dtBCD) {
        const QString digits = (value.IsNegative() ? -value : value).ToString();
        const qsizetype point = digits.indexOf(u'.');
        integralLength = int(point < 0 ? digits.size() : point);
    }
    // A DigitsCount of 0 puts no limit on the integer part.
    ATooLong = FDigitsCount > 0 && FDigitsCount < integralLength;
    return value;
}

bool TKsNumEdit::IsValidText(const QString &AText) const
{
    try {
        bool tooLong = false;
        const TBcd value = GetVariantOfDataType(AText, tooLong);
        // A conversion that throws makes the text invalid, as does a negative number when
        // negatives are not allowed.
        return !tooLong && !(value.IsNegative() && !FOptions.testFlag(nmCanBeNegative));
    } catch (const Exception &) {
        return false;
    }
}

QString TKsNumEdit::PlainString(const TBcd &AValue) const
{
    switch (FDataType) {
    case dtInteger:
    case dtInt64:
        return IntToStr(AValue.ToInt64());
    case dtCurrency:
        return CurrToStr(AValue.ToCurrency());
    case dtBCD:
        return BcdToStr(AValue);
    }
    return {};
}

QString TKsNumEdit::GetBoundedText(const QString &AText) const
{
    // A null edit stores empty text.
    if (FIsNull)
        return {};
    bool tooLong = false;
    TBcd value = GetVariantOfDataType(AText, tooLong);
    // A number too long for DigitsCount becomes the largest allowed number. Example: DigitsCount 3
    // and Accuracy 2 give "999,99" with ',' as separator.
    if (tooLong) {
        QString nines(FDigitsCount, u'9');
        if (GetAccuracy() > 0)
            nines += DecimalSeparator() + QString(GetAccuracy(), u'9');
        return nines;
    }
    // A forbidden negative becomes "0" without going through the Min/Max clamp.
    if (value.IsNegative() && !FOptions.testFlag(nmCanBeNegative))
        return QStringLiteral("0");
    // The maximum is applied first and the minimum last, so a minimum above the maximum would win;
    // the setters keep min <= max.
    if (!VarIsNull(FMaxValue))
        value = std::min(value, StrToBcd(VarToStr(FMaxValue)));
    if (!VarIsNull(FMinValue))
        value = std::max(value, StrToBcd(VarToStr(FMinValue)));
    return PlainString(value);
}

QString TKsNumEdit::RemoveUnnecessaryZerroes(const QString &AText) const
{
    // The text is filled only when null is not allowed, so a permitted empty text stays empty. The
    // integer and currency types are normalised by a round trip. Example: "007" becomes "7".
    const QString text = WithoutTrailingSeparator(TrimText(AText, !FOptions.testFlag(nmAllowNull)));
    if (text.isEmpty())
        return text;
    switch (FDataType) {
    case dtInteger:
        return IntToStr(StrToInt(text));
    case dtInt64:
        return IntToStr(StrToInt64(text));
    case dtCurrency:
        return CurrToStr(StrToCurr(text));
    case dtBCD:
        break;
    }
    return text;
}

QString TKsNumEdit::AsString() const
{
    // The display form is rounded to AccuracyShow: while the box shows it, the value is the one
    // stored, never the text read back.
    return ReadOnly() || !FEditingForm ? FValue : RemoveUnnecessaryZerroes(DirectText());
}

void TKsNumEdit::SetAsString(const QString &AValue)
{
    // The null state is set first, because GetBoundedText returns empty text while FIsNull holds.
    FIsNull = AValue.isEmpty() && FOptions.testFlag(nmAllowNull);
    FValue = GetBoundedText(AValue);
    SetDirectText(FValue);
    FormatTextInControl();
}

int32_t TKsNumEdit::AsInteger() const
{
    int32_t value = 0;
    // Text that does not convert, such as the empty text of a null value, reads as 0; the other As
    // readers do the same.
    return TryStrToInt(AsString(), value) ? value : 0;
}

void TKsNumEdit::SetAsInteger(int32_t AValue)
{
    SetAsString(IntToStr(AValue));
}

int64_t TKsNumEdit::AsInt64() const
{
    int64_t value = 0;
    return TryStrToInt64(AsString(), value) ? value : 0;
}

void TKsNumEdit::SetAsInt64(int64_t AValue)
{
    SetAsString(IntToStr(AValue));
}

Currency TKsNumEdit::AsCurrency() const
{
    Currency value{};
    return TryStrToCurr(AsString(), value) ? value : Currency{};
}

void TKsNumEdit::SetAsCurrency(Currency AValue)
{
    SetAsString(CurrToStr(AValue));
}

TBcd TKsNumEdit::AsBCD() const
{
    return StrToBcd(WithoutTrailingSeparator(AsString()));
}

void TKsNumEdit::SetAsBCD(const TBcd &AValue)
{
    SetAsString(BcdToStr(AValue));
}

QString TKsNumEdit::AsFormatText() const
{
    if (FIsNull)
        return {};
    // In display form the stored value is formatted; in editing form the text on screen is,
    // trimmed and filled.
    const QString base = ReadOnly() || !FEditingForm ? FValue : TrimText(DirectText(), true);
    const TFloatFormat format = FOptions.testFlag(nmSeparator) ? ffNumber : ffFixed;
    switch (FDataType) {
    case dtCurrency:
        return CurrToStrF(StrToCurr(WithoutTrailingSeparator(base)), format, GetShowAccuracy());
    case dtBCD:
        // The BCD precision allows for Accuracy fraction digits plus DigitsCount integer digits.
        return BcdToStrF(StrToBcd(WithoutTrailingSeparator(base)),
                         format,
                         GetAccuracy() + FDigitsCount,
                         GetShowAccuracy());
    case dtInteger:
    case dtInt64:
        break;
    }
    // Integer types show their plain text, with no thousand separators.
    return base;
}

void TKsNumEdit::SetDirectText(const QString &AValue)
{
    FBlockChangeCall = true;
    // The guard clears the block even when setText throws.
    auto unblock = qScopeGuard([this] { FBlockChangeCall = false; });
    // Whatever the program puts in the box must read as a number of the type. The same text
    // again leaves the caret and selection alone.
    const QString text = IsValidText(AValue) ? AValue : QStringLiteral("0");
    if (text != DirectText())
        setText(text);
}

bool TKsNumEdit::Focused() const
{
    return hasFocus();
}

void TKsNumEdit::FormatTextInControl()
{
    if (!Focused() || ReadOnly()) {
        FEditingForm = false;
        // The display form is shown, or an empty box when the value is zero and nmShowZero is off.
        if (FOptions.testFlag(nmShowZero) || AsCurrency() != Currency{})
            SetDirectText(AsFormatText());
        else
            SetDirectText(QString());
        return;
    }
    // The bare number comes from the stored value when the box still shows the display form.
    const QString text = RemoveUnnecessaryZerroes(FEditingForm ? DirectText() : FValue);
    // A zero is offered as an empty box to type into, unless null is allowed.
    SetDirectText(text == u"0" && !FOptions.testFlag(nmAllowNull) ? QString() : text);
    FEditingForm = true;
}

// ---- Editing ----

void TKsNumEdit::Change()
{
    // Text set by the program, text of an unfocused box and text that has not changed are all
    // ignored.
    if (!Focused() || FBlockChangeCall || DirectText() == FOldText)
        return;
    if (IsValidText(DirectText())) {
        // Later changes that come without a keystroke (a drop, the context menu) are judged
        // against the text as it is now.
        FOldText = DirectText();
        if (OnChange)
            OnChange(this);
        return;
    }
    // An invalid result is undone by restoring the last valid text, with the caret one place left
    // of where the change left it.
    const int caret = cursorPosition();
    setText(FOldText);
    setCursorPosition(std::max(0, caret - 1));
}

QChar TKsNumEdit::KeyPress(QChar Key)
{
    // The handler may clear Key to swallow it.
    if (OnKeyPress)
        OnKeyPress(this, Key);
    if (Key.isNull())
        return Key;
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int length = hasSelectedText() ? int(selectedText().size()) : 0;
    NumEditKeyPress(Key,
                    DirectText(),
                    FOptions.testFlag(nmChangeDotToComma),
                    FAvailableChar,
                    start,
                    length,
                    GetAccuracy(),
                    FDigitsCount,
                    FOptions.testFlag(nmCanBeNegative));
    return Key;
}

bool TKsNumEdit::KeyDown(QKeyEvent *)
{
    // Always true, so keyPressEvent always goes on to handle the key.
    return true;
}

void TKsNumEdit::Paste()
{
    if (isReadOnly())
        return;
    const int caret = cursorPosition();
    const QString before = DirectText();
    // The text before the paste becomes the fallback that Change restores.
    FOldText = before;
    paste();
    // When the paste changes nothing, the caret goes back to where it was.
    if (DirectText() == before) {
        setCursorPosition(caret);
        return;
    }
    // Pasted text is cleaned of spaces and group separators, and the caret is kept within the
    // shorter text.
    const QString cleaned = TrimText(DirectText(), false);
    if (cleaned != DirectText()) {
        const int pasted = cursorPosition();
        SetDirectText(cleaned);
        setCursorPosition(std::min(pasted, int(cleaned.size())));
    }
}

void TKsNumEdit::Cut()
{
    cut();
}

void TKsNumEdit::Undo()
{
    undo();
}

void TKsNumEdit::keyPressEvent(QKeyEvent *event)
{
    try {
        // Taken before the key is handled, so Change can restore the text as it was before this
        // key.
        FOldText = DirectText();
        if (!KeyDown(event)) {
            event->accept();
            return;
        }
        // Keys that give no character go to the shortcut checks: paste, cut and undo take the
        // edit's own routes, and other keys (arrows, Home and so on) go to the base class.
        QChar key = EditKeyChar(event);
        if (key.isNull()) {
            if (event->matches(QKeySequence::Paste))
                Paste();
            else if (event->matches(QKeySequence::Cut))
                Cut();
            else if (event->matches(QKeySequence::Undo))
                Undo();
            else
                QLineEdit::keyPressEvent(event);
            return;
        }
        event->accept();
        key = KeyPress(key);
        // A null key was refused. Backspace is handled by the base class, control characters run
        // their commands, and printable characters are inserted unless the box is read-only.
        switch (key.unicode()) {
        case 0:
            break;
        case kBackspace:
            QLineEdit::keyPressEvent(event);
            break;
        case kPaste:
            Paste();
            break;
        case kCopy:
            copy();
            break;
        case kCut:
            Cut();
            break;
        case kUndo:
            Undo();
            break;
        default:
            if (key >= QChar(32) && !isReadOnly())
                insert(QString(key));
            break;
        }
    } catch (const std::exception &) {
        // An error is reported here instead of leaving the event handler.
        ReportEditError(std::current_exception());
    }
}

void TKsNumEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu's cut, paste and undo take the same way as their keys.
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    const std::pair<const char *, void (TKsNumEdit::*)()> routes[] = {
            {"edit-paste", &TKsNumEdit::Paste},
            {"edit-cut", &TKsNumEdit::Cut},
            {"edit-undo", &TKsNumEdit::Undo},
    };
    for (const auto &[name, route] : routes) {
        if (auto *action = menu->findChild<QAction *>(QLatin1String(name))) {
            // The action's standard connection is removed, so only the edit's own route runs.
            action->disconnect(SIGNAL(triggered()));
            connect(action, &QAction::triggered, this, [this, route] {
                try {
                    (this->*route)();
                } catch (const std::exception &) {
                    ReportEditError(std::current_exception());
                }
            });
        }
    }
    menu->exec(event->globalPos());
}

// ---- Focus ----

void TKsNumEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Entry and exit handling run only for focus changes that IsFormFocusChange accepts.
    if (!IsFormFocusChange(event))
        return;
    // On entry by mouse, formatting is deferred to the first click, so the caret can land on the
    // clicked digit.
    FIsMouseSetFocus = event->reason() == Qt::MouseFocusReason && !ReadOnly();
    try {
        DoEnter();
    } catch (const std::exception &) {
        ReportEditError(std::current_exception());
    }
}

void TKsNumEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (!IsFormFocusChange(event))
        return;
    try {
        DoExit();
    } catch (const std::exception &) {
        ReportEditError(std::current_exception());
    }
}

void TKsNumEdit::DoEnter()
{
    FOldText = DirectText();
    // On entry by keyboard, the editing form is shown and all of it is selected.
    if (!FIsMouseSetFocus) {
        FormatTextInControl();
        selectAll();
    }
    if (OnEnter)
        OnEnter(this);
}

void TKsNumEdit::DoExit()
{
    LeaveValue();
    if (OnExit)
        OnExit(this);
}

void TKsNumEdit::LeaveValue()
{
    FIsMouseSetFocus = false;
    // A box left empty reads as null only when null is allowed.
    FIsNull = DirectText().isEmpty() && FOptions.testFlag(nmAllowNull);
    if (ReadOnly()) {
        FormatTextInControl();
    } else {
        // The value is read while FEditingForm is still set, because AsString reads the screen
        // text only in the editing form.
        const QString value = AsString();
        FEditingForm = false;
        SetAsString(value);
    }
}

void TKsNumEdit::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    if (ReadOnly()) {
        QLineEdit::mousePressEvent(event);
        selectAll();
        return;
    }
    // Later clicks behave normally; only the first click after entry by mouse remaps the caret.
    if (!FIsMouseSetFocus) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    auto done = qScopeGuard([this] { FIsMouseSetFocus = false; });
    try {
        MouseSetFocus(event);
    } catch (const std::exception &) {
        ReportEditError(std::current_exception());
    }
}

void TKsNumEdit::MouseSetFocus(QMouseEvent *event)
{
    // The click landed in the formatted display; the caret goes to the same digit of the bare
    // number that replaces it.
    QLineEdit::mousePressEvent(event);
    const QString shown = DirectText();
    const int c = cursorPosition();
    // p is one past the separator in the shown text, and k is the length of its integer part.
    const int p = int(shown.indexOf(DecimalSeparator())) + 1;
    const int k = p > 0 ? p - 1 : int(shown.size());
    FormatTextInControl();
    const QString edited = DirectText();
    int caret = c;
    // A click in the fraction keeps its offset after the separator. Example: in "1 234,56" with c
    // = 7, p = 6, so the caret goes to 4 + 1 + 1 = 6 in "1234,56", after the 5.
    if (p > 0 && c - p >= 0) {
        const qsizetype q = edited.indexOf(DecimalSeparator());
        caret = q < 0 ? int(edited.size()) : int(q) + 1 + (c - p);
    } else if (FOptions.testFlag(nmSeparator)) {
        // In the integer part, one group separator is removed for each four shown characters.
        // Example: in "1 234,56" with c = 3 and k = 5, the caret goes to 3 + 0 - 1 = 2 in
        // "1234,56", after the 2.
        caret = c + (k - c) / 4 - k / 4;
    }
    setCursorPosition(std::clamp(caret, 0, int(edited.size())));
    // The new text becomes the fallback that Change restores.
    FOldText = edited;
}

// ---- Painting ----

void TKsNumEdit::paintEvent(QPaintEvent *event)
{
    Qt::Alignment align = Qt::AlignLeft;
    if (FAlignment == alCenter)
        align = Qt::AlignHCenter;
    else if (FAlignment == alRight)
        align = Qt::AlignRight;
    // When the box has the focus, or its alignment is left or alFixRight, the native edit paints;
    // otherwise the display form is drawn at its alignment.
    if (FAlignment == alFixRight || align == Qt::AlignLeft || Focused()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // Without the focus a centred or right-aligned box shows its display form where the
    // alignment puts it; the native edit only knows left.
    PaintAlignedText(this, AsFormatText(), align);
}
