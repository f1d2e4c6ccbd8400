/*
 * Tests the data-aware edit, number edit and memo against an in-memory dataset of two payment
 * records. One parameterised suite builds each control from a Bound entry and binds it to a field
 * through TDataSource. It then checks that the control's text follows the current record, that
 * typing puts the dataset into edit state and Escape reverts it, and that leaving writes the
 * value. It also checks that AutoEdit off or a read-only field blocks input. Separate tests cover
 * BCD formatting under other separators, validation errors reported through the application's
 * exception hook, a control with no field, and the memo's blank tidying, length limit and tooltip.
 */
#include "basalt/controls/KsDBEdit.h"
#include "basalt/controls/KsDBMemo.h"
#include "basalt/controls/KsDBNumEdit.h"
#include "platform/data/DataSource.h"
#include "platform/data/MemDataSet.h"
#include "platform/gui/Application.h"
#include "tests/basalt/controls/EditsTestSupport.h"

#include <QToolTip>

namespace {

// Two payments: a number, a sum, an exact rate with six places, a remark.
struct Payments
{
    // Fields must be defined before CreateDataSet. First() puts the cursor back on record "1", so
    // every test starts there. The source is linked last, so controls bound later see an open,
    // positioned dataset.
    Payments()
    {
        set.FieldDefs().Add(QStringLiteral("NUM"), ftString, 20);
        set.FieldDefs().Add(QStringLiteral("SUM"), ftCurrency);
        // The rate 123456.123456 fills all six places, which lets the BCD test see that no digit
        // is lost.
        set.FieldDefs().Add(QStringLiteral("RATE"), ftBCD, 6).Precision = 18;
        set.FieldDefs().Add(QStringLiteral("REMARK"), ftString, 40);
        set.CreateDataSet();
        // Values go in field order: NUM, SUM, RATE, REMARK.
        set.AppendRecord({QStringLiteral("1"),
                          1500.25,
                          QStringLiteral("123456.123456"),
                          QStringLiteral("first")});
        set.AppendRecord(
                {QStringLiteral("2"), 42, QStringLiteral("0.5"), QStringLiteral("second")});
        set.First();
        source.SetDataSet(&set);
    }

    // Reads the field of the current record, so the result changes whenever the cursor moves.
    QString Value(const char *field) { return set.FieldByName(QLatin1String(field))->AsString(); }

    TMemDataSet set;
    TDataSource source;
};

// Errors that reach the application while the control reports them.
class CollectedErrors
{
public:
    CollectedErrors()
        : FSaved(Application().OnException)
    {
        // The handler captures this, so it may only be installed while this object lives; the
        // destructor puts the saved handler back.
        Application().OnException = [this](const std::exception &e) { Messages << e.what(); };
    }
    ~CollectedErrors() { Application().OnException = FSaved; }

    QStringList Messages;

private:
    TApplication::TExceptionEvent FSaved;
};

// The data-aware controls driven the same way: bound to a field, read back as text.
struct Bound
{
    const char *name;
    const char *field;
    // Each control has its own text accessor, so reading back goes through a lambda per control.
    std::function<QWidget *(EditWindow &, TDataSource *, const char *)> make;
    std::function<QString(QWidget *)> text;
};

// Each control is paired with a field of a matching type: the number edit with currency SUM, the
// edit with string NUM, the memo with string REMARK.
const Bound kBound[] = {
        {"num edit",
         "SUM",
         [](EditWindow &w, TDataSource *source, const char *field) -> QWidget * {
             auto *edit = w.Add(new TKsDBNumEdit);
             edit->SetDataSource(source);
             edit->SetDataField(QLatin1String(field));
             return edit;
         },
         [](QWidget *w) { return static_cast<TKsDBNumEdit *>(w)->AsString(); }},
        {"edit",
         "NUM",
         [](EditWindow &w, TDataSource *source, const char *field) -> QWidget * {
             auto *edit = w.Add(new TKsDBEdit);
             edit->SetDataSource(source);
             edit->SetDataField(QLatin1String(field));
             return edit;
         },
         [](QWidget *w) { return static_cast<TKsDBEdit *>(w)->EditText(); }},
        {"memo",
         "REMARK",
         [](EditWindow &w, TDataSource *source, const char *field) -> QWidget * {
             auto *memo = w.Add(new TKsDBMemo);
             memo->SetDataSource(source);
             memo->SetDataField(QLatin1String(field));
             return memo;
         },
         [](QWidget *w) { return static_cast<TKsDBMemo *>(w)->Text(); }},
};

// Member order matters. The separators are set before the dataset and controls exist, with '.' as
// decimal and space as group. The window is destroyed first, before the source and dataset its
// controls are bound to.
class DataAware : public ::testing::TestWithParam<Bound>
{
protected:
    DataAware()
        : separators(u'.', u' ')
    {}

    QWidget *Make() { return GetParam().make(window, &payments.source, GetParam().field); }
    QString Text(QWidget *control) { return GetParam().text(control); }
    QString Stored() { return payments.Value(GetParam().field); }

    ScopedSeparators separators;
    Payments payments;
    EditWindow window;
};

// Every field differs between the two records (1/2, 1500.25/42, first/second). The inequality
// check therefore proves the text really changed after Next.
TEST_P(DataAware, FollowsTheRecord)
{
    QWidget *control = Make();
    const QString first = Stored();
    EXPECT_EQ(Text(control), first);
    payments.set.Next();
    EXPECT_EQ(Text(control), Stored());
    EXPECT_NE(Text(control), first);
}

TEST_P(DataAware, TypingEditsTheDataSetAndEscRevertsTheText)
{
    QWidget *control = Make();
    const QString stored = Stored();
    control->setFocus(Qt::TabFocusReason);
    // Home puts the caret at the start, so "7" is inserted before the stored text; for NUM, "1"
    // becomes "71".
    QTest::keyClick(control, Qt::Key_Home);
    QTest::keyClicks(control, QStringLiteral("7"));
    // With AutoEdit on, the first keystroke switches the dataset to dsEdit.
    EXPECT_EQ(payments.set.State(), dsEdit);
    EXPECT_NE(Text(control), stored);
    QTest::keyClick(control, Qt::Key_Escape);
    EXPECT_EQ(Text(control), stored);
}

TEST_P(DataAware, TypingWaitsForTheSourceToAllowEditing)
{
    // With AutoEdit off, the keystroke neither starts editing nor changes the text.
    payments.source.AutoEdit = false;
    QWidget *control = Make();
    const QString stored = Stored();
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_Home);
    QTest::keyClicks(control, QStringLiteral("7"));
    EXPECT_EQ(payments.set.State(), dsBrowse);
    EXPECT_EQ(Text(control), stored);
}

TEST_P(DataAware, LeavingWritesTheValue)
{
    QWidget *control = Make();
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_Home);
    QTest::keyClicks(control, QStringLiteral("7"));
    const QString typed = Text(control);
    // Leaving writes the text to the field while the dataset is still in edit state. The check
    // after Post shows the value survives posting.
    window.Leave();
    EXPECT_EQ(Stored(), typed);
    payments.set.Post();
    EXPECT_EQ(Stored(), typed);
}

TEST_P(DataAware, AReadOnlyFieldTakesNoInput)
{
    // The field is made read-only before the control is bound to it.
    payments.set.FieldByName(QLatin1String(GetParam().field))->SetReadOnly(true);
    QWidget *control = Make();
    const QString stored = Stored();
    control->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(control, Qt::Key_Home);
    QTest::keyClicks(control, QStringLiteral("7"));
    EXPECT_EQ(payments.set.State(), dsBrowse);
    EXPECT_EQ(Text(control), stored);
}

// One instance runs per kBound entry.
INSTANTIATE_TEST_SUITE_P(Controls, DataAware, ::testing::ValuesIn(kBound), CaseName());

TEST(DBNumEdit, KeepsEveryDigitOfABCDField)
{
    // Comma as decimal separator and a no-break space as group separator.
    ScopedSeparators separators(u',', QChar(0x00A0));
    Payments payments;
    EditWindow window;
    auto *edit = window.Add(new TKsDBNumEdit);
    edit->SetDataType(TKsNumEdit::dtBCD);
    edit->SetDataSource(&payments.source);
    edit->SetDataField(QStringLiteral("RATE"));
    // Unfocused, the value is shown grouped and cut to two places.
    EXPECT_EQ(edit->DirectText(), QStringLiteral("123\u00A0456,12"));

    // Passing through leaves the field alone; an edit keeps the six places.
    edit->setFocus(Qt::TabFocusReason);
    // Focused, all six places appear without grouping.
    EXPECT_EQ(edit->DirectText(), QStringLiteral("123456,123456"));
    window.Leave();
    // Passing through without a keystroke does not start editing.
    EXPECT_EQ(payments.set.State(), dsBrowse);
    edit->setFocus(Qt::TabFocusReason);
    // End and Backspace drop the final 6 and '7' replaces it, so 123456,123456 becomes
    // 123456,123457. After Post, the field reads back with the comma separator.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, '7');
    window.Leave();
    payments.set.Post();
    EXPECT_EQ(payments.Value("RATE"), QStringLiteral("123456,123457"));
}

TEST(DBNumEdit, AValueTheFieldRefusesComesBackToTheUser)
{
    ScopedSeparators separators(u'.', u' ');
    Payments payments;
    // The limit is 1000 written in raw Currency units, so the typed 5000 is refused.
    payments.set.FieldByName(QStringLiteral("SUM"))->OnValidate = [](TField *field) {
        if (field->AsCurrency() > Currency::FromRaw(1000 * Currency::Scale))
            throw Exception(QStringLiteral("Сумма больше лимита"));
    };
    EditWindow window;
    CollectedErrors errors;
    auto *edit = window.Add(new TKsDBNumEdit);
    edit->SetDataSource(&payments.source);
    edit->SetDataField(QStringLiteral("SUM"));
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(edit, QStringLiteral("5000"));
    // Leaving writes the value, and validation throws. The message reaches the collected handler
    // once, and the control keeps focus with its whole text selected for retyping.
    window.Leave();
    EXPECT_EQ(errors.Messages, QStringList{QStringLiteral("Сумма больше лимита")});
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->selectedText(), edit->DirectText());
}

TEST(DBNumEdit, KeysWithoutAFieldReportIt)
{
    EditWindow window;
    CollectedErrors errors;
    auto *edit = window.Add(new TKsDBNumEdit);
    // The object name is what the error message quotes.
    edit->setObjectName(QStringLiteral("edSum"));
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, '5');
    // Gives a report queued on the event loop a chance to arrive before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.Messages,
              QStringList{QStringLiteral(
                      "The field is not assigned for \"edSum\" control or dataset is closed")});
}

TEST(DBMemo, TidiesBlanksTakesTheFieldSizeAndSelectsAllWithCtrlA)
{
    Payments payments;
    EditWindow window;
    auto *memo = window.Add(new TKsDBMemo);
    memo->SetDataSource(&payments.source);
    memo->SetDataField(QStringLiteral("REMARK"));
    // The length limit comes from REMARK's size of 40.
    EXPECT_EQ(memo->MaxLength(), 40);
    memo->setFocus(Qt::TabFocusReason);
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(memo->textCursor().selectedText(), QStringLiteral("first"));
    // Ctrl+A selected "first", so typing replaces it. On leaving, outer blanks are dropped and
    // inner runs collapse to one blank.
    QTest::keyClicks(memo, QStringLiteral("  two   blanks  and    more  "));
    window.Leave();
    EXPECT_EQ(payments.Value("REMARK"), QStringLiteral("two blanks and more"));

    memo->setFocus(Qt::TabFocusReason);
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    // Of 45 typed characters, only 40 are kept.
    QTest::keyClicks(memo, QString(45, u'x'));
    EXPECT_EQ(memo->Text(), QString(40, u'x'));
}

TEST(DBMemo, OffersATextThatDoesNotFitWholeAsTheToolTip)
{
    struct Case
    {
        const char *name;
        QString text;
        bool hint;
    };
    const Case cases[] = {
            {"short line", QStringLiteral("short"), false},
            {"long line", QString(200, u'w'), true},
            {"many lines", QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh\ni\nj"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditWindow window;
        auto *memo = window.Add(new TKsDBMemo);
        // A fixed 120×60 box without scroll bars: 200 'w's are too wide for it, ten lines too
        // tall, "short" fits.
        memo->setFixedSize(120, 60);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setPlainText(c.text);
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), memo->mapToGlobal(QPoint(5, 5)));
        // Hidden first so a tooltip left over from the previous case cannot count.
        QToolTip::hideText();
        QApplication::sendEvent(memo, &help);
        // The hint counts only when the tooltip shows and carries the whole text.
        EXPECT_EQ(QToolTip::isVisible() && QToolTip::text() == c.text, c.hint);
    }
}

} // namespace
