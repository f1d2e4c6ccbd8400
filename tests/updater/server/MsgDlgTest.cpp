/*
 * Exercises the message dialog TMsgDlg. A helper builds each dialog by calling the type, message,
 * button and info setters and then Init. Tests then read the result of Description, click named
 * child buttons, or call the static Show functions while a DialogLog records each dialog as a JSON
 * entry. Parameterized suites cover which result is default, which result reject leaves, and how a
 * message is trimmed and closed with a period. Other tests cover the details toggle and its height
 * limits, the clipboard text, wrapping against the primary screen, and how ShowException takes
 * text and details from error objects.
 */
#include "tests/support/TestSupport.h"
#include "tests/updater/server/DialogLog.h"
#include "updater/server/Msg_Dlg.h"
#include "updater/server/NError.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every setter runs before Init. An omitted info is an empty string, which the details test shows
// leaves btnInfo disabled.
std::unique_ptr<TMsgDlg> MakeDialog(TMsgDlgType type,
                                    const QString &msg,
                                    TMsgDlgButtons buttons,
                                    const QString &info = {})
{
    auto dialog = std::make_unique<TMsgDlg>();
    dialog->SetDlgType(type);
    dialog->SetDlgMessage(msg);
    dialog->SetDlgBtns(buttons);
    dialog->SetInfo(info);
    dialog->Init();
    return dialog;
}

TEST(MsgDlgTest, EachButtonHasItsCaptionAndResultInBitOrder)
{
    // 0xFFF sets the low twelve bits, so one dialog holds every button the set can name, and the
    // expectations below are indexed by bit position.
    const auto dialog = MakeDialog(mtConfirmation, QStringLiteral("?"), 0xFFF);
    const TDialogDescription description = dialog->Description();
    // Captions and results are listed from bit 0 to bit 11. Bits 1 and 3 share both the caption
    // and result 2, and bit 10 has an empty caption with result 0.
    const QStringList captions{"Да",
                               "Нет",
                               "\u041EK",
                               "Нет",
                               "Отмена",
                               "Повторить",
                               "Игнорировать",
                               "Все",
                               "Нет для всех",
                               "Да для всех",
                               "",
                               "Закрыть"};
    const QList<int> results{6, 2, 1, 2, 3, 4, 5, 12, 13, 14, 0, 8};
    // Twelve set bits give twelve buttons, so the button at bit 10 is kept even though its caption
    // is empty.
    ASSERT_EQ(description.Buttons.size(), 12);
    for (int i = 0; i < 12; ++i) {
        // The index is streamed into the failure message so that a mismatch names the bit that
        // failed.
        EXPECT_EQ(description.Buttons[i].Caption, captions[i]) << i;
        EXPECT_EQ(description.Buttons[i].Result, results[i]) << i;
    }
    // The "OK" of the set is a Cyrillic letter and a Latin one.
    EXPECT_EQ(description.Buttons[2].Caption.at(0).unicode(), 0x041E);
    EXPECT_EQ(description.Buttons[2].Caption.at(1).unicode(), u'K');
}

// One button set, the result its dialog reports as default, and the result left after reject.
struct RoleCase
{
    const char *name;
    TMsgDlgButtons buttons;
    TModalResult defaultResult;
    TModalResult escapeResult;
};

// GoogleTest uses this overload to print a case, so failure output shows the case name rather than
// the struct's raw bytes.
void PrintTo(const RoleCase &c, std::ostream *os)
{
    *os << c.name;
}

class MsgDlgRoleTest : public testing::TestWithParam<RoleCase>
{
};

TEST_P(MsgDlgRoleTest, DefaultAndCancelButtons)
{
    const RoleCase &c = GetParam();
    const auto dialog = MakeDialog(mtConfirmation, QStringLiteral("?"), c.buttons);
    // In the cases below, the earlier of Yes and OK is the default, and a set with only Retry
    // reports mrCancel.
    EXPECT_EQ(dialog->Description().DefaultResult, c.defaultResult);
    // reject leaves mrAbort when Abort is in the set and mrCancel otherwise, so Escape never lands
    // on Yes or OK.
    dialog->reject();
    EXPECT_EQ(dialog->result(), c.escapeResult);

    // While the log lives, ShowConfirmation returns without waiting for a user. The expectation
    // shows it returns the same default the description reports.
    const DialogLog log;
    EXPECT_EQ(TMsgDlg::ShowConfirmation(nullptr, QStringLiteral("?"), c.buttons), c.defaultResult);
}

INSTANTIATE_TEST_SUITE_P(
        Sets,
        MsgDlgRoleTest,
        testing::Values(RoleCase{"yes_no", mbYes | mbNo, mrYes, mrCancel},
                        RoleCase{"yes_no_abort", mbYes | mbNo | mbAbort, mrYes, mrAbort},
                        RoleCase{"ok", mbOK, mrOk, mrCancel},
                        RoleCase{"yes_ok_first_default_wins", mbYes | mbOK, mrYes, mrCancel},
                        RoleCase{"retry_only_has_no_default", mbRetry, mrCancel, mrCancel}));

// Buttons are found by the object name btn followed by digits. The list order follows the set, so
// index 2 is Abort here.
TEST(MsgDlgTest, AButtonGivesItsResult)
{
    const auto dialog = MakeDialog(mtConfirmation, QStringLiteral("?"), mbYes | mbNo | mbAbort);
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>(
            QRegularExpression(QStringLiteral("^btn\\d+$")));
    ASSERT_EQ(buttons.size(), 3);
    // Each click overwrites the result, so the last clicked button decides what result reads.
    buttons[0]->click();
    EXPECT_EQ(dialog->result(), mrYes);
    buttons[2]->click();
    EXPECT_EQ(dialog->result(), mrAbort);
}

// A message, the dialog type it is shown with, and the text the log entry must hold.
struct PeriodCase
{
    const char *name;
    TMsgDlgType type;
    const char *message;
    const char *shown;
};

void PrintTo(const PeriodCase &c, std::ostream *os)
{
    *os << c.name;
}

class MsgDlgPeriodTest : public testing::TestWithParam<PeriodCase>
{
};

TEST_P(MsgDlgPeriodTest, TheMessageEndsAsASentence)
{
    const PeriodCase &c = GetParam();
    // Each static Show call made while the log lives adds one entry that the test reads back.
    const DialogLog log;
    TMsgDlg::ShowDlg(c.type, nullptr, QString::fromUtf8(c.message), {}, mbOK);
    ASSERT_EQ(log.Entries().size(), 1);
    EXPECT_EQ(log.Entries()[0]["text"].toString(), QString::fromUtf8(c.shown));
}

// Text ending in a letter gets a period, and text already ending in !, ? or a period keeps its
// ending. Surrounding spaces and a trailing CR LF are trimmed first. An empty warning stays empty,
// but a blank error becomes a default error sentence.
INSTANTIATE_TEST_SUITE_P(
        Messages,
        MsgDlgPeriodTest,
        testing::Values(PeriodCase{"letter", mtWarning, "Готово", "Готово."},
                        PeriodCase{"exclamation", mtWarning, "Готово!", "Готово!"},
                        PeriodCase{"question", mtConfirmation, "Удалить?", "Удалить?"},
                        PeriodCase{"trimmed", mtInformation, "  Сохранено. \r\n", "Сохранено."},
                        PeriodCase{"empty_warning", mtWarning, "", ""},
                        PeriodCase{"empty_error", mtError, " ", "Ошибка."}));

TEST(MsgDlgTest, TheDetailsButtonNeedsDetails)
{
    // With no buttons and no details, the error dialog still gets one button, and its default
    // result is mrOk.
    const auto without = MakeDialog(mtError, QStringLiteral("Сбой"), 0);
    // btnInfo exists even without details; it is only disabled.
    EXPECT_FALSE(without->findChild<QPushButton *>(QStringLiteral("btnInfo"))->isEnabled());
    EXPECT_EQ(without->Description().Buttons.size(), 1);
    EXPECT_EQ(without->Description().DefaultResult, mrOk);

    const auto with = MakeDialog(mtError, QStringLiteral("Сбой"), 0, QStringLiteral("стек"));
    EXPECT_TRUE(with->findChild<QPushButton *>(QStringLiteral("btnInfo"))->isEnabled());
}

TEST(MsgDlgTest, ShowingTheDetailsGrowsTheDialogAndHidingRestoresIt)
{
    const auto dialog = MakeDialog(mtError,
                                   QStringLiteral("Сбой"),
                                   0,
                                   QStringLiteral("строка 1\nстрока 2\nстрока 3"));
    // Showing the dialog and processing events let the layout settle, so the height read next is
    // the real collapsed height.
    dialog->show();
    QApplication::processEvents();
    auto *btnInfo = dialog->findChild<QPushButton *>(QStringLiteral("btnInfo"));
    const int collapsed = dialog->height();
    // Without the details the error dialog only grows wider.
    EXPECT_EQ(dialog->minimumHeight(), collapsed);
    EXPECT_EQ(dialog->maximumHeight(), collapsed);

    // Expanding makes the dialog taller, lifts the height cap to QWIDGETSIZE_MAX and flips the
    // button text to <<.
    btnInfo->click();
    EXPECT_TRUE(dialog->InfoShown());
    EXPECT_EQ(btnInfo->text(), QStringLiteral("<<"));
    EXPECT_GT(dialog->height(), collapsed);
    EXPECT_EQ(dialog->maximumHeight(), QWIDGETSIZE_MAX);

    // A second click restores exactly the collapsed height and the >> text.
    btnInfo->click();
    EXPECT_FALSE(dialog->InfoShown());
    EXPECT_EQ(btnInfo->text(), QStringLiteral(">>"));
    EXPECT_EQ(dialog->height(), collapsed);
}

TEST(MsgDlgTest, CopyPutsMessageAndDetailsOnTheClipboard)
{
    const auto dialog = MakeDialog(mtError, QStringLiteral("Сбой"), 0, QStringLiteral("стек\n"));
    // The message gains its period and is joined to the details with CR LF, and the trailing
    // newline of the details is dropped.
    dialog->CopyInfo();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Сбой.\r\nстек"));
}

TEST(MsgDlgTest, AShortMessageGivesANarrowDialogALongOneWraps)
{
    // Half the width of the primary screen's available area, the limit the width checks are
    // measured against.
    const int halfScreen = QGuiApplication::primaryScreen()->availableGeometry().width() / 2;
    const auto shortOne = MakeDialog(mtWarning, QStringLiteral("Готово"), mbOK);
    EXPECT_LT(shortOne->width(), halfScreen);

    // 300 copies of a six-character word give 1800 characters, far wider than half a screen, so
    // the text must wrap; the top panel then needs more than 60 pixels of height.
    const auto longOne = MakeDialog(mtWarning,
                                    QString(QStringLiteral("слово ")).repeated(300),
                                    mbOK);
    const auto *top = longOne->findChild<QWidget *>(QStringLiteral("pnlTop"));
    EXPECT_GT(top->minimumHeight(), 60);
    // Wrapped at about half the screen width.
    EXPECT_LE(longOne->width(), halfScreen + 40);
}

TEST(MsgDlgTest, ShowExceptionUsesTheErrorParts)
{
    const DialogLog log;
    // The two ENError strings become text and details, and each LF in them becomes CR LF.
    TMsgDlg::ShowException(nullptr, ENError(QStringLiteral("M\nline"), QStringLiteral("I\nJ")));
    // An EOleError whose message is an ERROR document gives MESSAGE as the text and ALTERMSG as
    // the details.
    TMsgDlg::ShowException(nullptr,
                           EOleError(QStringLiteral(
                                   "<ERROR><MESSAGE>Нет</MESSAGE><ALTERMSG>Alt</ALTERMSG>"
                                   "</ERROR>")));
    // A plain EOleError message is used whole, with a period appended.
    TMsgDlg::ShowException(nullptr, EOleError(QStringLiteral("plain")));
    const QList<QJsonObject> entries = log.Entries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]["text"].toString(), QStringLiteral("M\r\nline."));
    EXPECT_EQ(entries[0]["details"].toString(), QStringLiteral("I\r\nJ"));
    EXPECT_EQ(entries[0]["icon"].toString(), QStringLiteral("error"));
    EXPECT_EQ(entries[1]["text"].toString(), QStringLiteral("Нет."));
    EXPECT_EQ(entries[1]["details"].toString(), QStringLiteral("Alt"));
    EXPECT_EQ(entries[2]["text"].toString(), QStringLiteral("plain."));
}

} // namespace
