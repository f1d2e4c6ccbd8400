/*
 * Tests for TKsDBEdit bound to an in-memory data set. Each test gets a fresh Documents fixture
 * holding one record and an EditWindow. It binds an edit to one field through the data source,
 * drives the edit with simulated keys and focus loss, then checks the stored field value, the
 * edit's properties or its tool tip.
 */
#include "basalt/controls/KsDBEdit.h"
#include "platform/data/DataSource.h"
#include "platform/data/MemDataSet.h"
#include "platform/gui/Application.h"
#include "tests/basalt/controls/EditsTestSupport.h"

#include <QStyle>
#include <QToolTip>

namespace {

// Documents with a 20- and a 40-character text and a date keyed through a mask.
struct Documents
{
    // Fields must be defined before CreateDataSet. The record is appended and made current before
    // the source is attached, so an edit bound later shows it straight away.
    Documents()
    {
        set.FieldDefs().Add(QStringLiteral("NUM"), ftString, 20);
        set.FieldDefs().Add(QStringLiteral("REMARK"), ftString, 40);
        set.FieldDefs().Add(QStringLiteral("CODE"), ftString, 10);
        set.CreateDataSet();
        set.FieldByName(QStringLiteral("CODE"))->SetEditMask(QStringLiteral("000-000;1;_"));
        set.AppendRecord(
                {QStringLiteral("17/2024"), QStringLiteral("first"), QStringLiteral("123-456")});
        set.First();
        source.SetDataSet(&set);
    }

    QString Value(const char *field) { return set.FieldByName(QLatin1String(field))->AsString(); }

    TMemDataSet set;
    TDataSource source;
};

class DBEdit : public ::testing::Test
{
protected:
    // Binds the source before the field name, so the name is set against a data set that already
    // has its fields.
    TKsDBEdit *Bound(const char *field)
    {
        auto *edit = window.Add(new TKsDBEdit);
        edit->SetDataSource(&documents.source);
        edit->SetDataField(QLatin1String(field));
        return edit;
    }

    Documents documents;
    EditWindow window;
};

// End followed by "-A" appends to "17/2024". Leaving fires OnExit exactly once but leaves the
// field unchanged, and only Post stores "17/2024-A".
TEST_F(DBEdit, WithoutApplyOnExitLeavingDoesNotWriteTheField)
{
    TKsDBEdit *edit = Bound("NUM");
    edit->SetApplyOnExit(false);
    int exits = 0;
    edit->OnExit = [&exits](QObject *) { ++exits; };
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QStringLiteral("-A"));
    window.Leave();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(documents.Value("NUM"), QStringLiteral("17/2024"));
    // The data set takes the value when it asks for it.
    documents.set.Post();
    EXPECT_EQ(documents.Value("NUM"), QStringLiteral("17/2024-A"));
}

// With AutoTrim on, leaving strips the outer blanks and collapses each inner run to a single
// space. Once it is off, " a  b " is stored exactly as typed.
TEST_F(DBEdit, AutoTrimTidiesRunsOfBlanksWhenTheValueIsApplied)
{
    TKsDBEdit *edit = Bound("REMARK");
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("  two   blanks  and    more  "));
    window.Leave();
    EXPECT_EQ(documents.Value("REMARK"), QStringLiteral("two blanks and more"));

    edit->SetAutoTrim(false);
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral(" a  b "));
    window.Leave();
    EXPECT_EQ(documents.Value("REMARK"), QStringLiteral(" a  b "));
}

// MaxLength follows the bound field's size, 20 and then 40. After an explicit SetMaxLength(5),
// rebinding to NUM keeps 5 instead of taking 20.
TEST_F(DBEdit, TakesTheSizeOfTheStringFieldItIsBoundTo)
{
    TKsDBEdit *edit = Bound("NUM");
    EXPECT_EQ(edit->MaxLength(), 20);
    edit->SetDataField(QStringLiteral("REMARK"));
    EXPECT_EQ(edit->MaxLength(), 40);
    edit->SetMaxLength(5);
    edit->SetDataField(QStringLiteral("NUM"));
    EXPECT_EQ(edit->MaxLength(), 5);
}

// Read-only paints the Base role with the style's Button colour and removes tab focus. Clearing it
// restores both.
TEST_F(DBEdit, ReadOnlySetsColourAndTabStop)
{
    TKsDBEdit *edit = Bound("NUM");
    const QColor window = edit->style()->standardPalette().color(QPalette::Base);
    const QColor face = edit->style()->standardPalette().color(QPalette::Button);
    edit->SetReadOnly(true);
    EXPECT_EQ(edit->palette().color(QPalette::Base), face);
    EXPECT_FALSE(edit->focusPolicy() & Qt::TabFocus);
    edit->SetReadOnly(false);
    EXPECT_EQ(edit->palette().color(QPalette::Base), window);
    EXPECT_TRUE(edit->focusPolicy() & Qt::TabFocus);
}

TEST_F(DBEdit, AMaskViolationBeepsAndReportsTheEditError)
{
    QStringList errors;
    // The saved handler is put back after the test, so collecting errors here does not leak into
    // other tests.
    const auto saved = Application().OnException;
    Application().OnException = [&errors](const std::exception &e) { errors << e.what(); };
    TKsDBEdit *edit = Bound("CODE");
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_Home);
    // Typing "98" at Home and then deleting leaves text the mask rejects, so leaving must fail.
    QTest::keyClicks(edit, QStringLiteral("98"));
    QTest::keyClick(edit, Qt::Key_Delete);
    window.Leave();
    // Lets queued events run while the collecting handler is still installed.
    QCoreApplication::processEvents();
    Application().OnException = saved;
    EXPECT_EQ(errors,
              QStringList{QStringLiteral(
                      "Неверное значение. Нажмите клавишу Escape для отмены ввода")});
    // After the rejected exit the edit keeps focus and the field keeps "123-456". Escape then puts
    // the stored value back into the edit.
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(documents.Value("CODE"), QStringLiteral("123-456"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->EditText(), QStringLiteral("123-456"));
}

// In an 80-pixel box, "ab" fits and gets no tip, while forty 'w' characters overflow, so the tip
// shows the whole text.
TEST_F(DBEdit, OffersATextWiderThanTheBoxWholeAsTheToolTip)
{
    TKsDBEdit *edit = Bound("REMARK");
    edit->setFixedWidth(80);
    for (const QString &text : {QStringLiteral("ab"), QString(40, u'w')}) {
        documents.set.Edit();
        documents.set.FieldByName(QStringLiteral("REMARK"))->SetAsString(text);
        // Hides any tip left from the previous pass, so isVisible reflects only this help event.
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(edit, &help);
        EXPECT_EQ(QToolTip::isVisible() && QToolTip::text() == text, text.size() > 2);
    }
}

} // namespace
