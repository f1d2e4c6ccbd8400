/*
 * Tests the general KsUtils helpers: rounding and truncation of doubles and fixed-point Currency
 * values, text and list utilities, file writing, waiting and progress estimates, focus and
 * tab-order queries on a live form, button icons taken from actions, class lookup by qualified
 * name and the message-box wrapper. Most tests are tables of rows checked in a loop, with each
 * row's name streamed into its failure message. Thrown errors are read through MessageOf as class
 * name, colon and message. The focus tests share FocusForm, which shows and activates its window
 * before each test.
 */
#include "basalt/utils/KsUtils.h"
#include "basalt/controls/KsDialog.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exception.h"
#include "platform/gui/Application.h"
#include "platform/gui/MessageBox.h"
#include "platform/os/OSError.h"
#include "tests/basalt/controls/DialogTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

// Raw values carry four decimal places, so raw 12350 is 1.2350.
Currency Curr(int64_t raw)
{
    return Currency::FromRaw(raw);
}

} // namespace

TEST(KsUtils, RoundAccFloat)
{
    // Each row gives a value, its number of places and the result; halves round away from zero.
    const struct
    {
        const char *name;
        double x;
        int digits;
        double expected;
    } rows[] = {
            {"half held below rounds up as written", 2.675, 2, 2.68},
            {"negative half rounds away from zero", -2.675, 2, -2.68},
            {"three digits", 1.2345, 3, 1.235},
            {"below the half", 1.2344, 3, 1.234},
            {"whole numbers", 2.5, 0, 3},
            {"negative whole half", -2.5, 0, -3},
            {"just below whole half", 2.4999, 0, 2},
            {"four digits", 1.23455, 4, 1.2346},
            {"fraction rounded to four decimals first", 1.004999, 2, 1.0},
            {"fraction at four decimals reaching the half", 1.0049999, 2, 1.01},
            {"negative to zero", -0.001, 2, 0},
            {"large amount, exact half", 123456789.125, 2, 123456789.13},
            {"one cent", 0.005, 2, 0.01},
    };
    for (const auto &row : rows)
        EXPECT_DOUBLE_EQ(RoundAcc(row.x, row.digits), row.expected) << row.name;
    // -0.001 rounds to zero, and the sign bit shows it is a positive zero, which EXPECT_DOUBLE_EQ
    // cannot tell apart.
    EXPECT_FALSE(std::signbit(RoundAcc(-0.001, 2))) << "no negative zero";
    // A negative number of places is refused with an argument exception.
    EXPECT_EQ(MessageOf([] { RoundAcc(1.5, -1); }),
              "EArgumentException: Invalid number of decimal places -1");
}

TEST(KsUtils, RoundAccCurrency)
{
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    // With 2 places the last two raw digits round: 12350 becomes 12400. Four or more places leave
    // the value as it is, and -1 rounds to tens of units, 150000 (15) to 200000 (20). max ends in
    // ...5807, so at 2 places it becomes ...5800, max - 7; min ends in ...5808, giving min + 8.
    const struct
    {
        const char *name;
        int64_t raw;
        int digits;
        int64_t expected;
    } rows[] = {
            {"half up", 12350, 2, 12400},
            {"negative half away from zero", -12350, 2, -12400},
            {"negative below the half", -12349, 2, -12300},
            {"four digits unchanged", 12345, 4, 12345},
            {"more than four unchanged", 12345, 6, 12345},
            {"three digits", 12345, 3, 12350},
            {"one digit", 12500, 1, 13000},
            {"no digits, half", 25000, 0, 30000},
            {"no digits, negative half", -25000, 0, -30000},
            {"no digits, below half", 24999, 0, 20000},
            {"tens", 150000, -1, 200000},
            {"largest, rounding down", max, 2, max - 7},
            {"smallest, rounding down", min, 2, min + 8},
            {"largest, rounding to zero digits stays", 9223372036854770000, 0, 9223372036854770000},
    };
    for (const auto &row : rows)
        EXPECT_EQ(RoundAcc(Curr(row.raw), row.digits).Value, row.expected) << row.name;

    // 922337203685477.5807 to three places would be ...5810: beyond the range.
    EXPECT_EQ(MessageOf([&] { RoundAcc(Curr(max), 3); }), "EIntOverflow: Integer overflow");
    // min ends in ...5808, and three places would need ...5810 in magnitude, below the int64
    // minimum.
    EXPECT_EQ(MessageOf([&] { RoundAcc(Curr(min), 3); }), "EIntOverflow: Integer overflow");
}

TEST(KsUtils, TruncAccAndIntAcc)
{
    // TruncAcc cuts toward zero, so -1.239 gives -1.23, not -1.24.
    EXPECT_DOUBLE_EQ(TruncAcc(-1.239, 2), -1.23);
    EXPECT_DOUBLE_EQ(TruncAcc(1.239, 2), 1.23);
    EXPECT_DOUBLE_EQ(TruncAcc(7.9, 0), 7);
    EXPECT_EQ(TruncAcc(Curr(-12390), 2).Value, -12300);
    EXPECT_EQ(TruncAcc(Curr(12399), 2).Value, 12300);
    // Four places match the raw precision, so nothing is cut.
    EXPECT_EQ(TruncAcc(Curr(12399), 4).Value, 12399);
    // IntAcc keeps whole units toward zero: raw -19999 (-1.9999) gives -10000 (-1).
    EXPECT_EQ(IntAcc(Curr(-19999)).Value, -10000);
    EXPECT_EQ(IntAcc(Curr(19999)).Value, 10000);
    // The expected value uses integer division, which truncates toward zero, so it stays within
    // range.
    EXPECT_EQ(IntAcc(Curr(std::numeric_limits<int64_t>::min())).Value,
              std::numeric_limits<int64_t>::min() / 10000 * 10000);
}

TEST(KsUtils, TextHelpers)
{
    // Every space is removed, including thousands separators.
    EXPECT_EQ(DelFromString("1 234 567,89", u' '), "1234567,89");
    // Runs of spaces shrink to one space, at the ends too, while tabs are left untouched.
    EXPECT_EQ(Str2BlankTo1("  a   b c  "), " a b c ");
    EXPECT_EQ(Str2BlankTo1("a\t\tb"), "a\t\tb");

    const struct
    {
        const char *text;
        bool correct;
    } names[] = {
            {"_a1", true},
            {"Field_2", true},
            {"", false},
            {"1a", false},
            {"a-b", false},
            {"a b", false},
            {"поле", false},
            {"a\n", false},
    };
    // Accepted names start with a letter or underscore and go on with letters, digits or
    // underscores; empty text, a leading digit, punctuation, a space, Cyrillic letters and a
    // trailing newline are refused.
    for (const auto &row : names)
        EXPECT_EQ(isNameCorrect(QString::fromUtf8(row.text)), row.correct) << row.text;
}

TEST(KsUtils, ListHelpers)
{
    TStringList list;
    list.SetCommaText("a,b,c,d");
    int marker = 0;
    // The object attached to b must travel with its string.
    list.SetObjects(1, UnownedObject(&marker));
    // The item at index 1 (b) moves to index 3 while c and d shift down, giving a,c,d,b.
    ExchangeListItems(list, 3, 1);
    EXPECT_EQ(list.CommaText(), "a,c,d,b");
    EXPECT_EQ(list.Objects(3), &marker);

    // SortStrings returns false for a null or empty list.
    EXPECT_FALSE(SortStrings(nullptr, true));
    TStringList empty;
    EXPECT_FALSE(SortStrings(&empty, true));
    list.SetCommaText("b,C,a");
    // false sorts descending and true ascending, both ignoring case, so C sorts as c would.
    EXPECT_TRUE(SortStrings(&list, false));
    EXPECT_EQ(list.CommaText(), "C,b,a");
    EXPECT_TRUE(SortStrings(&list, true));
    EXPECT_EQ(list.CommaText(), "a,b,C");

    QListWidget box;
    box.addItems({"a", "b", "c"});
    // The item at 2 moves to 0 and becomes the current row.
    ExchangeListItems(&box, 0, 2);
    EXPECT_EQ(box.item(0)->text(), "c");
    EXPECT_EQ(box.currentRow(), 0);
    // An index past the end throws the bounds error naming that index.
    EXPECT_EQ(MessageOf([&] { ExchangeListItems(&box, 0, 3); }),
              "EStringListError: List index out of bounds (3)");
}

TEST(KsUtils, StringValueList)
{
    TStringValueList list;
    list.SetValue("b", "2");
    list.SetValue("a", "1");
    list.SetValue("b", "3");
    list.Add("a=1");
    // The text is ordered by name, one CRLF line per name: b set twice keeps 3, and adding a=1
    // again adds no second line.
    EXPECT_EQ(list.Text(), "a=1\r\nb=3\r\n");
    EXPECT_EQ(list.GetNamesCommaText(), "a,b");
}

TEST(KsUtils, WriteStringIsUtf16WithoutMark)
{
    TestHome home;
    // The file holds the text's UTF-16 code units with no byte-order mark: two characters, four
    // bytes.
    WriteString(home.file("t.txt"), QString::fromUtf8("Аб"));
    EXPECT_EQ(ReadFile(home.file("t.txt")), QByteArray("\x10\x04\x31\x04", 4));
    // WriteBytes replaces the earlier content rather than adding to it.
    WriteBytes(home.file("t.txt"), "xy");
    EXPECT_EQ(ReadFile(home.file("t.txt")), "xy");
    // A path through missing folders raises a file-creation error.
    EXPECT_EQ(MessageOf([&] {
                  WriteBytes(home.file("no/such/dir/t"), "x");
              }).rfind("EFCreateError", 0),
              0u);
}

TEST(KsUtils, SystemHelpers)
{
    // GetLastErrorString gives the system message for the last OS error code set.
    SetLastOSError(ENOENT);
    EXPECT_EQ(GetLastErrorString(), SysErrorMessage(ENOENT));
    EXPECT_TRUE(isWindowsXP());

    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    // Delay keeps handling events while it waits, so the 10 ms timer fires inside the 50 ms wait.
    Delay(50);
    EXPECT_TRUE(fired) << "events are handled while waiting";
}

TEST(KsUtils, CalcRemainingTime)
{
    int percent = -1;
    TDateTime remaining = -1;
    // TDateTime counts days, so one minute is 1/1440 of a day.
    const TDateTime minute = 1.0 / (24 * 60);
    // Half done after one minute gives 50 percent and about one more minute, checked within 1
    // percent of a minute.
    ASSERT_TRUE(KsCalcRemainingTime(50, 100, Now() - minute, percent, remaining));
    EXPECT_EQ(percent, 50);
    EXPECT_NEAR(remaining, minute, minute / 100);

    // Past the total the percent goes over 100 and the remaining time is zero.
    EXPECT_TRUE(KsCalcRemainingTime(120, 100, Now() - minute, percent, remaining));
    EXPECT_EQ(percent, 120);
    EXPECT_EQ(remaining, 0);

    // 1 of 3 truncates to 33 percent.
    EXPECT_TRUE(KsCalcRemainingTime(1, 3, Now(), percent, remaining));
    EXPECT_EQ(percent, 33);

    // No progress, negative progress, a zero total or a zero start are refused, and both outputs
    // are reset to 0.
    const struct
    {
        int64_t done, total;
        TDateTime start;
    } refused[] = {{0, 100, 1}, {-1, 100, 1}, {1, 0, 1}, {1, 100, 0}};
    for (const auto &row : refused) {
        percent = 7;
        remaining = 7;
        EXPECT_FALSE(KsCalcRemainingTime(row.done, row.total, row.start, percent, remaining));
        EXPECT_EQ(percent, 0);
        EXPECT_EQ(remaining, 0);
    }
}

// A form with two tab widgets, one inside the other's second page.
class FocusForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // target sits on the second page of inner, itself on the second page of outer, while both
        // start on their first pages, so target is hidden.
        auto *layout = new QVBoxLayout(&form);
        first = new QLineEdit(&form);
        layout->addWidget(first);
        outer = new QTabWidget(&form);
        layout->addWidget(outer);
        outer->addTab(new QWidget, "one");
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        inner = new QTabWidget(page);
        pageLayout->addWidget(inner);
        outer->addTab(page, "two");
        inner->addTab(new QWidget, "a");
        auto *innerPage = new QWidget;
        target = new QLineEdit(innerPage);
        inner->addTab(innerPage, "b");
        form.show();
        // The window has to be active for hasFocus to turn true in the tests.
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    QWidget form;
    QLineEdit *first = nullptr;
    QTabWidget *outer = nullptr;
    QTabWidget *inner = nullptr;
    QLineEdit *target = nullptr;
};

TEST_F(FocusForm, SetFocusAlwaysOpensEveryPageOnTheWay)
{
    QSignalSpy outerChanged(outer, &QTabWidget::currentChanged);
    SetFocusAlways(target);
    EXPECT_EQ(outer->currentIndex(), 1);
    EXPECT_EQ(inner->currentIndex(), 1);
    EXPECT_TRUE(target->hasFocus());
    // Without the second argument outer switches pages without emitting currentChanged.
    EXPECT_EQ(outerChanged.count(), 0) << "no change event unless asked";

    first->setFocus();
    // outer goes back to its first page before the spy exists, so the only counted change is the
    // one SetFocusAlways makes.
    outer->setCurrentIndex(0);
    QSignalSpy changed(outer, &QTabWidget::currentChanged);
    SetFocusAlways(target, true);
    // Passing true lets the page switch emit exactly one change signal.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(target->hasFocus());
}

TEST_F(FocusForm, FocusAndParentQueries)
{
    SetFocusAlways(target);
    // True for the focused widget and for any widget that contains it; false for null.
    EXPECT_TRUE(isAnyBodyFocused(outer));
    EXPECT_TRUE(isAnyBodyFocused(target));
    EXPECT_FALSE(isAnyBodyFocused(first));
    EXPECT_FALSE(isAnyBodyFocused(nullptr));

    // isParent walks the whole parent chain, and a widget is not its own parent.
    EXPECT_TRUE(isParent(target, outer));
    EXPECT_TRUE(isParent(target, &form));
    EXPECT_FALSE(isParent(target, target));
    EXPECT_FALSE(isParent(first, outer));
    EXPECT_FALSE(isParent(nullptr, &form));
}

TEST_F(FocusForm, AbsoluteTabOrderFollowsTheFocusChain)
{
    // target comes right after first in the focus chain, so its place is one greater.
    QWidget::setTabOrder(first, target);
    EXPECT_EQ(GetAbsoluteTabOrder(target), GetAbsoluteTabOrder(first) + 1);
    QWidget::setTabOrder(target, first);
    EXPECT_EQ(GetAbsoluteTabOrder(first), GetAbsoluteTabOrder(target) + 1);
    // Every widget of the form has its own place, counted from 0.
    QSet<int> places;
    // Every widget of the form, hidden pages included, gets a distinct place, the lowest being 0.
    const QList<QWidget *> widgets = form.findChildren<QWidget *>();
    for (const QWidget *w : widgets)
        places.insert(GetAbsoluteTabOrder(w));
    EXPECT_EQ(places.size(), widgets.size());
    EXPECT_EQ(*std::min_element(places.begin(), places.end()), 0);
    // The form itself and a widget outside any form have no place and give -1.
    EXPECT_EQ(GetAbsoluteTabOrder(&form), -1);
    QLineEdit alone;
    EXPECT_EQ(GetAbsoluteTabOrder(&alone), -1);
}

TEST(KsUtils, RefreshGlyphTakesTheActionsIcon)
{
    // The colour of the top-left pixel tells which icon the button shows.
    QPixmap red(16, 16);
    red.fill(Qt::red);
    QAction action(QIcon(red), "act");
    QToolButton tool;
    tool.setDefaultAction(&action);
    QPixmap blue(16, 16);
    blue.fill(Qt::blue);
    tool.setIcon(QIcon(blue));
    RefreshGlyph(&tool);
    EXPECT_EQ(tool.icon().pixmap(16).toImage().pixel(0, 0), QColor(Qt::red).rgb());

    QPushButton push;
    // A push button has no default action, so it takes the icon from an action added to it.
    push.addAction(&action);
    RefreshGlyph(&push);
    EXPECT_EQ(push.icon().pixmap(16).toImage().pixel(0, 0), QColor(Qt::red).rgb());

    QPushButton bare;
    // With no action the button's icon stays empty.
    RefreshGlyph(&bare);
    EXPECT_TRUE(bare.icon().isNull());
}

namespace KsUtilsTestNs {
class TProbe : public QObject
{
    Q_OBJECT
};
} // namespace KsUtilsTestNs

TEST(KsUtils, ClassesByQualifiedName)
{
    // Registering the pointer type makes the probe's class findable by name.
    qRegisterMetaType<KsUtilsTestNs::TProbe *>();
    const QMetaObject *cls = nullptr;
    ASSERT_TRUE(KsFindClassByName("KsUtilsTestNs::TProbe", cls));
    EXPECT_EQ(cls, &KsUtilsTestNs::TProbe::staticMetaObject);
    EXPECT_TRUE(KsFindClassByName("QObject", cls));
    EXPECT_FALSE(KsFindClassByName("TProbe", cls)) << "the name must be qualified";
    // A failed lookup resets cls to null.
    EXPECT_EQ(cls, nullptr);
    EXPECT_FALSE(KsFindClassByName("", cls));

    KsUtilsTestNs::TProbe probe;
    QPushButton button;
    // The object's own class and each base class match by qualified name; null objects, empty
    // names and unknown names give false.
    EXPECT_TRUE(KsInheritsFrom(&probe, "KsUtilsTestNs::TProbe"));
    EXPECT_TRUE(KsInheritsFrom(&probe, "QObject"));
    EXPECT_TRUE(KsInheritsFrom(&button, "QAbstractButton"));
    EXPECT_FALSE(KsInheritsFrom(&probe, "QWidget"));
    EXPECT_FALSE(KsInheritsFrom(&probe, ""));
    EXPECT_FALSE(KsInheritsFrom(nullptr, "QObject"));
    EXPECT_FALSE(KsInheritsFrom(&probe, "NoSuchClass"));
}

#include "KsUtilsTest.moc"

TEST(KsUtils, MsgBoxChoosesTheDialogByItsStyles)
{
    // Three exact styles are the library's dialog with its own captions; any other style is the
    // platform's message box.
    const QStringList ok = {KsButtonCaption(mrOk)};
    const QStringList yesNo = {KsButtonCaption(mrYes), KsButtonCaption(mrNo)};
    // Captions the platform box shows for a button style, to compare with what was logged.
    const auto platformButtons = [](unsigned flags) {
        QStringList captions;
        for (const TDialogButton &button : MessageBoxDescription("m", "", flags).Buttons)
            captions << button.Caption;
        return captions;
    };
    // answer is the reply fed to the dialog log, empty taking the default button; result is the
    // code MsgBox has to return for it.
    const struct
    {
        const char *name;
        unsigned flags;
        QByteArray answer;
        const char *icon;
        QStringList buttons;
        int result;
    } rows[] = {
            {"information", MB_ICONINFORMATION, "", "information", ok, IDOK},
            {"question", MB_ICONQUESTION | MB_YESNO, "7", "question", yesNo, IDNO},
            {"question, default", MB_ICONQUESTION | MB_YESNO, "", "question", yesNo, IDYES},
            {"warning", MB_ICONWARNING, "", "warning", ok, IDOK},
            {"error: platform box",
             MB_ICONERROR | MB_OKCANCEL,
             "2",
             "error",
             platformButtons(MB_OKCANCEL),
             IDCANCEL},
            {"question without Yes/No: platform box",
             MB_ICONQUESTION,
             "",
             "question",
             platformButtons(MB_OK),
             IDOK},
    };
    for (const auto &row : rows) {
        // The log records each dialog shown as a JSON object and answers it with the row's reply.
        DialogLog log(row.answer);
        EXPECT_EQ(MsgBox("m", row.flags), row.result) << row.name;
        const QList<QJsonObject> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1) << row.name;
        EXPECT_EQ(lines[0]["text"].toString(), "m") << row.name;
        // Every row expects the application title as caption.
        EXPECT_EQ(lines[0]["caption"].toString(), Application().Title()) << row.name;
        EXPECT_EQ(lines[0]["icon"].toString(), row.icon) << row.name;
        EXPECT_EQ(Strings(lines[0]["buttons"]), row.buttons) << row.name;
    }

    DialogLog log;
    // %s and %d are filled from the variant list in order before the text is shown.
    MsgBoxFmt("%s из %d", {Variant(QStringLiteral("3")), Variant(5)}, MB_ICONWARNING);
    EXPECT_EQ(log.Lines().value(0)["text"].toString(), QString::fromUtf8("3 из 5"));
}
