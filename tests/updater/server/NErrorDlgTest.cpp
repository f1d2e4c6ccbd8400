/*
 * Tests the server error dialog TNErrorDlg, which Init builds from a raw server reply, a message,
 * an alternative text and two ignore flags. The flags decide the buttons, title, icon and default
 * result. A reply that parses with an ERROR-LIST gives one line and one flag value per entry;
 * otherwise the message is the only line. Further tests drive Expand, Collapse and btnDetails to
 * check which tabs show and that each state keeps its own height. Others check the clipboard text
 * from CopyInfo and the static ShowDlg through a DialogLog.
 */
#include "tests/support/TestSupport.h"
#include "tests/updater/server/DialogLog.h"
#include "updater/server/NErrorDlg_Form.h"
#include "updater/server/NServerResult.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The reply has three list entries. The first has a numeric flag; the second has the non-numeric
// flag x and a message with CR LF; the third follows. The LF between the first two entries lies
// outside any E element.
const QString ListReply = QStringLiteral(
        "<ERROR code=\"3\"><MESSAGE><![CDATA[общая]]></MESSAGE><ERROR-LIST>"
        "<E flags=\"1\"><MESSAGE><![CDATA[Счёт закрыт]]></MESSAGE></E>\n"
        "<E flags=\"x\"><MESSAGE><![CDATA[Нет лимита\r\nна 2024 год]]></MESSAGE></E>"
        "<E flags=\"2\"><MESSAGE><![CDATA[Третья]]></MESSAGE></E>"
        "</ERROR-LIST></ERROR>");

// Init takes all five values at once, and every test gets a fresh dialog. The response and
// alternative text may be empty.
std::unique_ptr<TNErrorDlg> MakeDialog(const QString &response,
                                       const QString &msg,
                                       const QString &alt,
                                       bool canIgnore,
                                       bool canIgnoreAll)
{
    auto dialog = std::make_unique<TNErrorDlg>();
    dialog->Init(response, msg, alt, canIgnore, canIgnoreAll);
    return dialog;
}

// Returns the child button with that object name, or null if there is none, so a renamed button
// fails where it is used.
QPushButton *Button(const TNErrorDlg &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(QString::fromLatin1(name));
}

// Ignore flags plus the expected button captions, default result and window title for them.
struct ButtonsCase
{
    const char *name;
    bool canIgnore;
    bool canIgnoreAll;
    QStringList captions;
    TModalResult defaultResult;
    const char *title;
};

void PrintTo(const ButtonsCase &c, std::ostream *os)
{
    *os << c.name;
}

class NErrorDlgButtonsTest : public testing::TestWithParam<ButtonsCase>
{
};

TEST_P(NErrorDlgButtonsTest, ShowsWhatTheErrorAllows)
{
    const ButtonsCase &c = GetParam();
    // The reply and alternative text are empty, so only the two flags differ between cases.
    const auto dialog = MakeDialog({}, QStringLiteral("M"), {}, c.canIgnore, c.canIgnoreAll);
    const TDialogDescription description = dialog->Description();
    QStringList captions;
    for (const TDialogButton &button : description.Buttons)
        captions.append(button.Caption);
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(description.DefaultResult, c.defaultResult);
    EXPECT_EQ(description.Extra["title"].toString(), QString::fromUtf8(c.title));
    // An ignorable error asks whether to ignore it and uses the Question icon; any other error
    // uses Error.
    EXPECT_EQ(description.Icon, c.canIgnore ? TDialogIcon::Question : TDialogIcon::Error);
    // btnCancel is the default push button only when ignoring is not allowed; otherwise Yes is the
    // default, as DefaultResult shows.
    EXPECT_EQ(Button(*dialog, "btnCancel")->isDefault(), !c.canIgnore);
}

// canIgnoreAll has an effect only together with canIgnore. Without canIgnore the set is a single
// OK button whose result is mrCancel, and the extra button with result for all appears only when
// both flags are set.
INSTANTIATE_TEST_SUITE_P(
        Flags,
        NErrorDlgButtonsTest,
        testing::Values(ButtonsCase{"not_ignorable",
                                    false,
                                    false,
                                    {"OK"},
                                    mrCancel,
                                    "Ошибки при выполнении операции."},
                        ButtonsCase{"not_ignorable_ignores_all_flag",
                                    false,
                                    true,
                                    {"OK"},
                                    mrCancel,
                                    "Ошибки при выполнении операции."},
                        ButtonsCase{"ignorable",
                                    true,
                                    false,
                                    {"Да", "Нет"},
                                    mrYes,
                                    "Ошибки при выполнении операции. Игнорировать?"},
                        ButtonsCase{"ignorable_for_all",
                                    true,
                                    true,
                                    {"Да", "Да для всех", "Нет"},
                                    mrYes,
                                    "Ошибки при выполнении операции. Игнорировать?"}));

TEST(NErrorDlgTest, ANonIgnorableServerErrorHasOnlyOkWhichGivesTwo)
{
    const DialogLog log;
    // ShowDlg takes its buttons and text from the parsed error. For this error it offers only OK,
    // records the message M, and returns mrCancel.
    const ComPtr<INServerError> error = ParseServerErrorText(
            QStringLiteral("error:<ERROR code=\"4\"><MESSAGE><![CDATA[M]]></MESSAGE></ERROR>"));
    EXPECT_EQ(TNErrorDlg::ShowDlg(*error), mrCancel);
    ASSERT_EQ(log.Entries().size(), 1);
    EXPECT_EQ(log.Entries()[0]["buttons"].toArray(), QJsonArray({"OK"}));
    EXPECT_EQ(log.Entries()[0]["text"].toString(), QStringLiteral("M"));

    const auto dialog = MakeDialog({}, QStringLiteral("M"), {}, false, false);
    // The OK button is the one named btnCancel, and clicking it gives the same result as reject.
    Button(*dialog, "btnCancel")->click();
    EXPECT_EQ(dialog->result(), mrCancel);
    dialog->reject();
    EXPECT_EQ(dialog->result(), mrCancel);
}

TEST(NErrorDlgTest, OneLinePerErrorListEntryWithItsFlags)
{
    const auto dialog = MakeDialog(ListReply, QStringLiteral("общая"), {}, true, false);
    // The XML parser turns the CR LF of the reply into LF.
    EXPECT_EQ(dialog->ErrorLines(),
              QStringList({"Счёт закрыт", "Нет лимита\nна 2024 год", "Третья"}));
    // The flag x is not a number and reads as 0.
    EXPECT_EQ(dialog->ErrorFlags(), QList<int>({1, 0, 2}));
    // The raw reply is placed in edtResponse, list included.
    EXPECT_TRUE(dialog->findChild<QPlainTextEdit *>(QStringLiteral("edtResponse"))
                        ->toPlainText()
                        .contains(QStringLiteral("ERROR-LIST")));
}

TEST(NErrorDlgTest, WithoutAListTheMessageIsTheOnlyLine)
{
    struct Row
    {
        const char *response;
        bool canIgnore;
        int flags;
    };
    // Three rows: an ERROR with no list, an empty reply, and text that is not well-formed XML.
    // Each falls back to the message as the single line, with flag 1 when ignorable and 0
    // otherwise.
    for (const Row &row : {Row{"<ERROR/>", true, 1}, Row{"", false, 0}, Row{"QOR-1 <", true, 1}}) {
        const auto dialog = MakeDialog(QString::fromUtf8(row.response),
                                       QStringLiteral("M"),
                                       {},
                                       row.canIgnore,
                                       false);
        EXPECT_EQ(dialog->ErrorLines(), QStringList({"M"})) << row.response;
        EXPECT_EQ(dialog->ErrorFlags(), QList<int>({row.flags})) << row.response;
    }
    // A reply that does not parse still appears verbatim in the response box.
    const auto raw = MakeDialog(QStringLiteral("QOR-1 <"), QStringLiteral("M"), {}, true, false);
    EXPECT_EQ(raw->findChild<QPlainTextEdit *>(QStringLiteral("edtResponse"))->toPlainText(),
              QStringLiteral("QOR-1 <"));
}

// An environment value, the alternative text and the reply, with the expected visibility of tabs 1
// and 2 and the tab current after Expand.
struct TabsCase
{
    const char *name;
    const char *developer;
    const char *alt;
    const char *response;
    bool details;
    bool responseTab;
    const char *current;
};

void PrintTo(const TabsCase &c, std::ostream *os)
{
    *os << c.name;
}

class NErrorDlgTabsTest : public testing::TestWithParam<TabsCase>
{
};

TEST_P(NErrorDlgTabsTest, ExpandShowsTheTabsThatHaveSomethingToShow)
{
    const TabsCase &c = GetParam();
    // The variable is set for this case only. Only the exact value 1 enables the reply tab, as the
    // yes case shows.
    const ScopedEnv developer("developer", c.developer);
    const auto dialog = MakeDialog(QString::fromUtf8(c.response),
                                   QStringLiteral("M"),
                                   QString::fromUtf8(c.alt),
                                   false,
                                   false);
    auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("pgsData"));
    // The dialog starts collapsed. After Expand, btnDetails reads >>, and after collapsing it
    // reads <<.
    EXPECT_FALSE(dialog->Expanded());
    dialog->Expand();
    EXPECT_TRUE(dialog->Expanded());
    EXPECT_EQ(Button(*dialog, "btnDetails")->text(), QStringLiteral(">>"));
    // Tab 0 always shows. Tab 1 shows when there is alternative text. Tab 2 shows only with
    // developer value 1, and in these cases a reply.
    EXPECT_TRUE(tabs->isTabVisible(0));
    EXPECT_EQ(tabs->isTabVisible(1), c.details);
    EXPECT_EQ(tabs->isTabVisible(2), c.responseTab);
    // After Expand the current tab is the details tab when it is visible, and the error tab
    // otherwise.
    EXPECT_EQ(tabs->currentWidget()->objectName(), QString::fromLatin1(c.current));

    // Collapsing through the button also switches back to tabError.
    Button(*dialog, "btnDetails")->click();
    EXPECT_FALSE(dialog->Expanded());
    EXPECT_EQ(tabs->currentWidget()->objectName(), QStringLiteral("tabError"));
    EXPECT_EQ(Button(*dialog, "btnDetails")->text(), QStringLiteral("<<"));
}

INSTANTIATE_TEST_SUITE_P(
        Modes,
        NErrorDlgTabsTest,
        testing::Values(
                TabsCase{"user", "", "A", "<R/>", true, false, "tabDetails"},
                TabsCase{"developer", "1", "A", "<R/>", true, true, "tabDetails"},
                TabsCase{"developer_other_value", "yes", "A", "<R/>", true, false, "tabDetails"},
                TabsCase{"developer_without_reply", "1", "", "", false, false, "tabError"}));

TEST(NErrorDlgTest, EachStateRemembersItsHeight)
{
    // A third of the primary screen's available height, the height the first Expand uses.
    const int third = QGuiApplication::primaryScreen()->availableGeometry().height() / 3;
    const auto dialog = MakeDialog({}, QStringLiteral("M"), QStringLiteral("A"), true, true);
    dialog->show();
    QApplication::processEvents();
    // One short line: the collapsed dialog is lower than its initial third of the screen.
    const int collapsed = dialog->height();
    // With one short line, the collapsed dialog is smaller than that third.
    EXPECT_LT(collapsed, third);

    dialog->Expand();
    EXPECT_EQ(dialog->height(), third);
    // A resize made while expanded is remembered. Collapse restores the collapsed height, and the
    // next Expand brings back third + 40 rather than the first third.
    dialog->resize(dialog->width(), third + 40);
    dialog->Collapse();
    EXPECT_EQ(dialog->height(), collapsed);
    dialog->Expand();
    EXPECT_EQ(dialog->height(), third + 40);
}

TEST(NErrorDlgTest, CopyJoinsTheLinesAndTheDetails)
{
    const auto dialog = MakeDialog(ListReply,
                                   QStringLiteral("общая"),
                                   QStringLiteral("стек"),
                                   false,
                                   false);
    // List lines are joined by two CR characters, and the alternative text follows with the same
    // separator. The LF inside the second line is kept as it is.
    dialog->CopyInfo();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("Счёт закрыт\r\rНет лимита\nна 2024 год\r\rТретья\r\rстек"));
}

} // namespace
