/*
 * Parameterized tests of the numeric edit run once for each separator pair in kSeparatorCases,
 * followed by standalone tests of numeric field settings, of the empty-field error helper and of
 * the edit-button image list. The tables write numbers with "," and " ", and Local turns them into
 * the separators held in FormatSettings. The fixture keeps a ScopedSeparators made from the
 * parameter's pair next to the window. Each case adds an edit to the EditWindow, drives it with
 * keys, paste, clicks or leaving, and compares DirectText, the text in the box. The edit is
 * deleted at the end of the case, so the next case starts fresh.
 */
#include "basalt/controls/KsNumEdit.h"
#include "platform/data/MemDataSet.h"
#include "platform/gui/ImageList.h"
#include "tests/basalt/controls/EditsTestSupport.h"

#include <QApplication>
#include <QClipboard>

namespace {

using Opt = TKsNumEdit::TEditOption;

// Texts of the tables are written with "," for the decimal separator and " " for the thousands
// separator; they are turned into the locale's.
QString Local(const char *text)
{
    // Each character is mapped on its own; for example, with a "." decimal and a "," thousands
    // separator, "1 234,5" becomes "1,234.5".
    QString result;
    for (QChar c : QString::fromUtf8(text)) {
        if (c == u',')
            result += FormatSettings.DecimalSeparator;
        else if (c == u' ')
            result += FormatSettings.ThousandSeparator;
        else
            result += c;
    }
    return result;
}

class NumEdit : public ::testing::TestWithParam<SeparatorCase>
{
protected:
    // separators is declared before window, so it is built first and outlives the window and its
    // edits.
    NumEdit()
        : separators(GetParam().decimal, GetParam().thousands)
    {}

    // A focused edit holding `text` with the caret at `start` and `length` characters selected.
    TKsNumEdit *Focused(TKsNumEdit::TDataType type, const QString &text, int start, int length)
    {
        auto *edit = window.Add(new TKsNumEdit);
        edit->SetDataType(type);
        // The edit takes the focus before its text is set, so the text is set in the focused,
        // editing state.
        edit->setFocus(Qt::TabFocusReason);
        edit->SetDirectText(text);
        if (length > 0)
            edit->setSelection(start, length);
        else
            edit->setCursorPosition(start);
        return edit;
    }

    ScopedSeparators separators;
    EditWindow window;
};

TEST_P(NumEdit, TypedKeysFollowTheNumberRules)
{
    struct Case
    {
        const char *name;
        TKsNumEdit::TDataType type;
        const char *text;
        int start;
        int length;
        char key;
        const char *result; // nullptr: refused
        bool canBeNegative = true;
    };
    // Currency takes at most two fraction digits and thirteen integer digits, not counting a
    // minus. With the caret at 2, a separator in "12345" would leave three digits after it and is
    // refused; at 3 it gives "123,45". No zero may be typed next to a leading zero, and a minus
    // goes only at the start, only once, and only with nmCanBeNegative.
    const Case cases[] = {
            {"a point becomes the separator", TKsNumEdit::dtCurrency, "12", 2, 0, '.', "12,"},
            {"a comma becomes the separator", TKsNumEdit::dtCurrency, "12", 2, 0, ',', "12,"},
            {"second separator", TKsNumEdit::dtCurrency, "12,5", 4, 0, ',', nullptr},
            {"separator replacing the first", TKsNumEdit::dtCurrency, "12,5", 2, 2, '.', "12,"},
            {"separator with three digits after it",
             TKsNumEdit::dtCurrency,
             "12345",
             2,
             0,
             '.',
             nullptr},
            {"separator with two digits after it",
             TKsNumEdit::dtCurrency,
             "12345",
             3,
             0,
             '.',
             "123,45"},
            {"separator in an integer", TKsNumEdit::dtInteger, "12", 2, 0, '.', nullptr},
            {"third fraction digit", TKsNumEdit::dtCurrency, "12,34", 5, 0, '5', nullptr},
            {"fraction digit over a selection", TKsNumEdit::dtCurrency, "12,34", 3, 2, '5', "12,5"},
            {"second fraction digit", TKsNumEdit::dtCurrency, "12,3", 4, 0, '4', "12,34"},
            {"integer digit beside a full fraction",
             TKsNumEdit::dtCurrency,
             "12,34",
             1,
             0,
             '5',
             "152,34"},
            {"fourteenth integer digit",
             TKsNumEdit::dtCurrency,
             "1234567890123",
             13,
             0,
             '4',
             nullptr},
            {"fourteenth digit after a minus",
             TKsNumEdit::dtCurrency,
             "-1234567890123",
             14,
             0,
             '4',
             nullptr},
            {"thirteenth integer digit",
             TKsNumEdit::dtInt64,
             "123456789012",
             12,
             0,
             '3',
             "1234567890123"},
            {"zero before a leading zero", TKsNumEdit::dtCurrency, "0", 0, 0, '0', nullptr},
            {"zero after a leading zero", TKsNumEdit::dtCurrency, "0,5", 1, 0, '0', nullptr},
            {"zero after a negative leading zero",
             TKsNumEdit::dtCurrency,
             "-0",
             2,
             0,
             '0',
             nullptr},
            {"zero after other digits", TKsNumEdit::dtInteger, "10", 2, 0, '0', "100"},
            {"minus at the start", TKsNumEdit::dtCurrency, "12", 0, 0, '-', "-12"},
            {"minus inside", TKsNumEdit::dtCurrency, "12", 1, 0, '-', nullptr},
            {"second minus", TKsNumEdit::dtCurrency, "-12", 0, 0, '-', nullptr},
            {"minus without negatives", TKsNumEdit::dtCurrency, "12", 0, 0, '-', nullptr, false},
            {"digit before the minus", TKsNumEdit::dtCurrency, "-12", 0, 0, '5', nullptr},
            {"letter", TKsNumEdit::dtCurrency, "12", 2, 0, 'a', nullptr},
            {"digit in a BCD value", TKsNumEdit::dtBCD, "7,2", 3, 0, '5', "7,25"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TKsNumEdit *edit = Focused(c.type, Local(c.text), c.start, c.length);
        // Clearing nmCanBeNegative is the only option change, made for the one case that forbids
        // the minus.
        if (!c.canBeNegative)
            edit->SetOptions(edit->Options() & ~TKsNumEdit::TEditOptions(Opt::nmCanBeNegative));
        // The text and caret are set again after any option change, so every case starts from its
        // own text and caret.
        edit->SetDirectText(Local(c.text));
        edit->setCursorPosition(c.start);
        if (c.length > 0)
            edit->setSelection(c.start, c.length);
        QTest::keyClick(edit, c.key);
        // A refused key, marked by a null result, must leave the starting text.
        EXPECT_EQ(edit->DirectText(), Local(c.result ? c.result : c.text));
        delete edit;
    }
}

TEST_P(NumEdit, BackspaceAlwaysPassesAndAnInvalidDeleteIsUndone)
{
    TKsNumEdit *edit = Focused(TKsNumEdit::dtCurrency, Local("12,34"), 5, 0);
    // Backspace at the end removes the last fraction digit.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->DirectText(), Local("12,3"));

    // Deleting the separator of a number with an integer part at its limit would give a
    // fifteen-digit integer: the box keeps its text.
    edit->SetDirectText(Local("1234567890123,4"));
    edit->setCursorPosition(13);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->DirectText(), Local("1234567890123,4"));
}

TEST_P(NumEdit, PasteKeepsTheLengthsAndDropsTheSeparators)
{
    struct Case
    {
        const char *name;
        const char *clipboard;
        const char *result;
    };
    // A paste keeps at most thirteen integer digits and rounds the fraction to two places, so
    // "1,2355" becomes "1,24". A paste that cannot be taken leaves the box empty.
    const Case cases[] = {
            {"grouped number", "1 234 567,5", "1234567,5"},
            {"fraction rounded to the accuracy", "1,2355", "1,24"},
            {"fourteen integer digits", "12345678901234", ""},
            {"not a number", "abc", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TKsNumEdit *edit = Focused(TKsNumEdit::dtCurrency, QString(), 0, 0);
        QApplication::clipboard()->setText(Local(c.clipboard));
        // Ctrl+V pastes the clipboard text, which Local has put into the current separators.
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit->DirectText(), Local(c.result));
        delete edit;
    }
}

TEST_P(NumEdit, LeavingBoundsTheValue)
{
    struct Case
    {
        const char *name;
        Variant min;
        Variant max;
        const char *typed;
        const char *value;
    };
    // Leaving clamps the typed value: an empty box takes the minimum, 1000 falls to the maximum of
    // 100, and -7,5 rises to the minimum of -3, while 42,5 stays.
    const Case cases[] = {
            {"empty box with a positive minimum", Variant(5), Null(), "", "5"},
            {"empty box with a minimum of zero", Variant(0), Null(), "", "0"},
            {"above the maximum", Null(), Variant(100), "1000", "100"},
            {"below the minimum", Variant(-3), Variant(100), "-7,5", "-3"},
            {"within the bounds", Variant(-3), Variant(100), "42,5", "42,5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *edit = window.Add(new TKsNumEdit);
        edit->SetMinValue(c.min);
        edit->SetMaxValue(c.max);
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, Local(c.typed));
        // Leaving the edit is what bounds its value.
        window.Leave();
        EXPECT_EQ(edit->AsString(), Local(c.value));
        delete edit;
    }
}

TEST_P(NumEdit, MinimumAboveTheMaximumBecomesTheMaximum)
{
    auto *edit = window.Add(new TKsNumEdit);
    edit->SetAsString(QStringLiteral("50"));
    // Lowering the maximum below the current 50 clamps the value to 10.
    edit->SetMaxValue(Variant(10));
    EXPECT_EQ(edit->AsString(), QStringLiteral("10"));
    edit->SetMinValue(Variant(20));
    // A minimum of 20, above the maximum of 10, is stored as 10.
    EXPECT_EQ(VarToStr(edit->MinValue()), QStringLiteral("10"));
}

TEST_P(NumEdit, ShowsTheValueFormattedWithoutFocusAndBareWhileEditing)
{
    struct Case
    {
        const char *name;
        TKsNumEdit::TDataType type;
        int options;
        const char *value;
        const char *display;
        const char *editing;
    };
    const int standard = Opt::nmCanBeNegative | Opt::nmChangeDotToComma | Opt::nmSeparator
                         | Opt::nmShowZero;
    // Without the focus, currency shows two places, and with nmSeparator also thousands groups;
    // while focused it shows the bare number. Zero is displayed as "0,00" only with nmShowZero,
    // and is edited as empty unless nmAllowNull is set. A value with fourteen integer digits
    // becomes thirteen nines with ",99".
    const Case cases[] = {
            {"grouped currency",
             TKsNumEdit::dtCurrency,
             standard,
             "1234567,5",
             "1 234 567,50",
             "1234567,5"},
            {"ungrouped currency",
             TKsNumEdit::dtCurrency,
             standard & ~Opt::nmSeparator,
             "1234567,5",
             "1234567,50",
             "1234567,5"},
            {"BCD keeps its digits",
             TKsNumEdit::dtBCD,
             standard,
             "12345678901,25",
             "12 345 678 901,25",
             "12345678901,25"},
            {"integer is never grouped",
             TKsNumEdit::dtInteger,
             standard,
             "1234567",
             "1234567",
             "1234567"},
            {"zero shown", TKsNumEdit::dtCurrency, standard, "0", "0,00", ""},
            {"zero hidden", TKsNumEdit::dtCurrency, standard & ~Opt::nmShowZero, "0", "", ""},
            {"zero with no-value allowed",
             TKsNumEdit::dtCurrency,
             standard | Opt::nmAllowNull,
             "0",
             "0,00",
             "0"},
            {"too long: nines",
             TKsNumEdit::dtCurrency,
             standard,
             "12345678901234",
             "9 999 999 999 999,99",
             "9999999999999,99"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *edit = window.Add(new TKsNumEdit);
        edit->SetDataType(c.type);
        // The case's combined option bits are turned back into the flags type.
        edit->SetOptions(TKsNumEdit::TEditOptions::fromInt(c.options));
        edit->SetAsString(Local(c.value));
        EXPECT_EQ(edit->DirectText(), Local(c.display));
        // Focusing switches the box to the editing text, and leaving restores the display.
        edit->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(edit->DirectText(), Local(c.editing));
        window.Leave();
        EXPECT_EQ(edit->DirectText(), Local(c.display));
        delete edit;
    }
}

// Exposes where the native edit draws the caret, to click between two characters.
class ClickableNumEdit : public TKsNumEdit
{
public:
    QPoint PointBefore(int position)
    {
        // The caret is saved and restored, so measuring a position leaves the edit as it was. The
        // centre of the caret's rectangle at a position lies between the two characters around it.
        const int saved = cursorPosition();
        setCursorPosition(position);
        const QPoint point = cursorRect().center();
        setCursorPosition(saved);
        return point;
    }
};

TEST_P(NumEdit, AClickInTheDisplayPutsTheCaretOnTheSameDigitOfTheBareNumber)
{
    struct Case
    {
        const char *name;
        int clickedBefore;
        int caret;
    };
    // The display is "1 234 567,80", the bare number "1234567,8".
    const Case cases[] = {
            {"inside the integer part", 3, 2},
            {"before the first digit", 0, 0},
            {"after the separator", 11, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *edit = window.Add(new ClickableNumEdit);
        edit->SetAsString(Local("1234567,8"));
        ASSERT_EQ(edit->DirectText(), Local("1 234 567,80"));
        // A click before display index 3, between "2" and "3" of "1 234 567,80", puts the caret at
        // 2 in "1234567,8". A click before index 11, after "8", puts it at 9, the end of the bare
        // number.
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->PointBefore(c.clickedBefore));
        EXPECT_TRUE(edit->hasFocus());
        EXPECT_EQ(edit->DirectText(), Local("1234567,8"));
        EXPECT_EQ(edit->cursorPosition(), c.caret);
        window.Leave();
        delete edit;
    }
}

// Every NumEdit test runs once for each separator pair in kSeparatorCases, named by CaseName.
INSTANTIATE_TEST_SUITE_P(Locales, NumEdit, ::testing::ValuesIn(kSeparatorCases), CaseName());

TEST(NumericFieldSettings, ComeFromTheEditFormatOrTheFieldType)
{
    struct Case
    {
        const char *name;
        TFieldType type;
        int size;
        const char *editFormat;
        int accuracy;
        int digits;
    };
    // Without an edit format, integer, float and currency fields give 2 places and 13 digits. A
    // BCD field uses its size as places and the rest of 15 as digits (4 and 11), falling back to 2
    // and 13 at size 0; an FMT-BCD field gives 15 and 0. An edit format brings its own counts.
    const Case cases[] = {
            {"integer", ftInteger, 0, "", 2, 13},
            {"float", ftFloat, 0, "", 2, 13},
            {"currency", ftCurrency, 0, "", 2, 13},
            {"BCD with four places", ftBCD, 4, "", 4, 11},
            {"BCD with no places", ftBCD, 0, "", 2, 13},
            {"FMT-BCD: its precision", ftFMTBcd, 4, "", 15, 0},
            {"edit format with three places", ftFloat, 0, "#,##0.000", 3, 5},
            {"edit format without a point", ftFloat, 0, "0000", 0, 4},
            {"edit format of one digit", ftCurrency, 0, "0.0", 1, 14},
    };
    TMemDataSet set;
    // Each field is named after its case, so the second loop finds it by name.
    for (const Case &c : cases)
        set.FieldDefs().Add(QString::fromUtf8(c.name), c.type, c.size);
    set.CreateDataSet();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *field = dynamic_cast<TNumericField *>(set.FieldByName(QString::fromUtf8(c.name)));
        ASSERT_NE(field, nullptr);
        // The edit format is set after the data set is created, just before the two settings are
        // read.
        field->EditFormat = QString::fromUtf8(c.editFormat);
        EXPECT_EQ(GetNumericFieldAccuracy(field), c.accuracy);
        EXPECT_EQ(GetNumericFieldDigitsCount(field), c.digits);
    }
}

TEST(EditPr, ShowsAndFocusesTheControlBeforeTheErrorLeaves)
{
    EditWindow window;
    auto *edit = window.Add(new TKsNumEdit);
    // The edit starts hidden, so the test can see that the error shows it.
    edit->hide();
    try {
        TEditPr::ShowErrorEditEmpty(edit, QStringLiteral("Сумма"));
        // ShowErrorEditEmpty must raise; reaching this line fails the test.
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Нет данных в поле \"Сумма\""));
    }
    EXPECT_TRUE(edit->isVisible());
    EXPECT_TRUE(edit->hasFocus());
}

TEST(EditButtonImages, CutsTheGlyphsFromTheLibrarysBitmap)
{
    const TImageList &list = TEditButtonImages::List();
    // The list holds three glyphs 16 pixels wide, and every call returns the same list.
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Width(), 16);
    EXPECT_EQ(&list, &TEditButtonImages::List());
}

} // namespace
