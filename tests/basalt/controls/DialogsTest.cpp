/*
 * Tests the message, choice and input dialogs in two ways. With DialogLog on, a driver replaces
 * each dialog: it writes one JSON line with caption, text, buttons and default, and answers from a
 * preset string. Without it, the real modal dialog is shown, and WhenModal presses keys or clicks
 * once it is up. The suite localises wording to Russian and sets the application title once, so
 * the captions checked are those wordings. Layout tests build message forms directly, check button
 * widths and centring, and save a picture of each.
 */
#include "basalt/controls/KsDialog.h"
#include "basalt/controls/KsMsgUtils.h"
#include "basalt/controls/MessageBox_Form.h"
#include "basalt/controls/NLib.Dlgs.h"
#include "basalt/controls/NLib.Vcl.Localize.Ru.h"
#include "platform/core/Exception.h"
#include "platform/gui/Application.h"
#include "tests/basalt/controls/DialogTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class DialogsTest : public testing::Test
{
protected:
    // Runs once before the suite. Captions such as "Бюджет" checked later come from the title set
    // here.
    static void SetUpTestSuite()
    {
        LocalizeVclRu();
        Application().SetTitle(QStringLiteral("Бюджет"));
    }
};

QPushButton *ButtonOf(QWidget &dialog, const QString &caption)
{
    // Matches the exact text, ampersand included. Returns nullptr when no button matches.
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        if (button->text() == caption)
            return button;
    return nullptr;
}

void PressKey(QWidget &dialog, Qt::Key key)
{
    // Sends the key to the focused child so that a focused button reacts to Return. Falls back to
    // the dialog when nothing has focus.
    QWidget *target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
    QTest::keyClick(target, key);
}

// ---- TDlg: the standard dialog with the localised wording
// ----------------------------------------

struct TDlgCase
{
    const char *name;
    std::function<void()> show;
    QString caption;
    QStringList buttons;
    int defaultResult;
};

TEST_F(DialogsTest, TDlgShowsTheLocalisedStandardDialog)
{
    // Buttons given as Ignore|Abort|Retry are logged as Abort, Retry, Ignore, and the default is
    // the first of them, mrAbort. "%s" formatted with "m" gives the text "m".
    const TDlgCase cases[] = {
            {"confirmation without buttons asks yes or no",
             [] { TDlg::MsgBox(QStringLiteral("m"), mtConfirmation); },
             "Подтверждение",
             {"&Да", "&Нет"},
             mrYes},
            {"warning without buttons has OK",
             [] { TDlg::MsgBox(QStringLiteral("m"), mtWarning); },
             "Предупреждение",
             {"OK"},
             mrOk},
            {"explicit buttons keep the dialog's order",
             [] { TDlg::MsgBox(QStringLiteral("m"), mtError, mbIgnore | mbAbort | mbRetry); },
             "Ошибка",
             {"Прервать", "&Повторить", "Пропустить"},
             mrAbort},
            {"yes, no, cancel",
             [] { TDlg::YesNoCancel(QStringLiteral("m")); },
             "Подтверждение",
             {"&Да", "&Нет", "Отмена"},
             mrYes},
            {"information", [] { TDlg::Info(QStringLiteral("m")); }, "Информация", {"OK"}, mrOk},
            {"formatted message",
             [] { TDlg::Warn(QStringLiteral("%s"), {Variant(QStringLiteral("m"))}); },
             "Предупреждение",
             {"OK"},
             mrOk},
    };
    for (const TDlgCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log per case, so lines from earlier cases cannot leak in. Each show call must
        // log exactly one dialog.
        DialogLog log;
        c.show();
        const QList<QJsonObject> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0]["caption"].toString(), c.caption);
        EXPECT_EQ(lines[0]["text"].toString(), "m");
        EXPECT_EQ(Strings(lines[0]["buttons"]), c.buttons);
        EXPECT_EQ(lines[0]["default"].toInt(), c.defaultResult);
    }
}

TEST_F(DialogsTest, TDlgConfirmAnswersAndAborts)
{
    struct Case
    {
        const char *name;
        bool cancelButton;
        QByteArray answer;
        std::string outcome;
    };
    // The answer string is handed to the driver. Confirm turns the reply into true or false, and
    // the cancel reply into EAbort.
    const Case cases[] = {
            {"yes", false, "6", "true"},
            {"no", false, "7", "false"},
            {"yes with cancel offered", true, "6", "true"},
            {"no with cancel offered", true, "7", "false"},
            {"cancel aborts silently", true, "2", "EAbort"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DialogLog log(c.answer);
        std::string outcome;
        try {
            outcome = TDlg::Confirm(QStringLiteral("Удалить?"), c.cancelButton) ? "true" : "false";
        } catch (const EAbort &) {
            outcome = "EAbort";
        }
        EXPECT_EQ(outcome, c.outcome);
        // value(0) yields an empty object when nothing was logged, so the count check fails
        // instead of crashing.
        EXPECT_EQ(Strings(log.Lines().value(0)["buttons"]).size(), c.cancelButton ? 3 : 2);
    }
}

TEST_F(DialogsTest, TDlgAbortModeRaisesAfterTheBox)
{
    DialogLog log;
    // Both calls show and log a box, hence two lines; only the first then raises.
    EXPECT_THROW(TDlg::Error(QStringLiteral("Нет данных"), true), EAbort);
    EXPECT_NO_THROW(TDlg::Error(QStringLiteral("Нет данных"), false));
    EXPECT_EQ(log.Lines().size(), 2);
}

// ---- KsDialog: the library's message dialog
// -------------------------------------------------------

TEST_F(DialogsTest, MessageDlgThroughTheDriver)
{
    DialogLog log;
    // With no preset answer, the driver returns the given default mrNo. With no caption given, the
    // application title is used.
    EXPECT_EQ(MessageDlg(QStringLiteral("Сохранить изменения?"),
                         mtConfirmation,
                         mbYes | mbNo | mbCancel,
                         0,
                         mrNo),
              mrNo);
    const QJsonObject line = log.Lines().value(0);
    EXPECT_EQ(line["caption"].toString(), "Бюджет");
    EXPECT_EQ(line["text"].toString(), "Сохранить изменения?");
    EXPECT_EQ(line["icon"].toString(), "question");
    EXPECT_EQ(Strings(line["buttons"]), QStringList({"&Да", "&Нет", "&Отмена"}));
    EXPECT_EQ(line["default"].toInt(), mrNo);
}

TEST_F(DialogsTest, KsDialogCaptionsByModalResult)
{
    DialogLog log;
    // Every button flag is set; the log must list the captions in this fixed order. "%d" with 3
    // gives "Файлов: 3".
    ConfirmationFmtDlg(QStringLiteral("Файлов: %d"),
                       {Variant(3)},
                       mtWarning,
                       mbYes | mbNo | mbOK | mbCancel | mbAbort | mbRetry | mbIgnore | mbAll
                               | mbNoToAll | mbYesToAll | mbHelp | mbClose,
                       0,
                       mrAll);
    const QJsonObject line = log.Lines().value(0);
    EXPECT_EQ(line["text"].toString(), "Файлов: 3");
    EXPECT_EQ(Strings(line["buttons"]),
              QStringList({"&Да",
                           "&Нет",
                           "&OK",
                           "&Отмена",
                           "&Прервать",
                           "&Повторить",
                           "&Игнорировать",
                           "&Для всех",
                           "&Нет для всех",
                           "&Да для всех",
                           "&Помощь",
                           "&Закрыть"}));
    EXPECT_EQ(line["default"].toInt(), mrAll);
    // With no preset answer, the result is the default mrAll.
    EXPECT_EQ(line["result"].toInt(), mrAll);
}

TEST_F(DialogsTest, MessageDlgShownAnswersEnterEscapeAndClicks)
{
    struct Case
    {
        const char *name;
        std::function<void(QWidget &)> user;
        TModalResult result;
    };
    // Initial focus sits on the default No. So Enter gives mrNo, and Tab moves on to Cancel before
    // Enter. Escape gives mrCancel even though Cancel is not the default.
    const Case cases[] = {
            {"Enter presses the chosen default",
             [](QWidget &d) { PressKey(d, Qt::Key_Return); },
             mrNo},
            {"Escape cancels", [](QWidget &d) { PressKey(d, Qt::Key_Escape); }, mrCancel},
            {"a click on Yes",
             [](QWidget &d) { QTest::mouseClick(ButtonOf(d, "&Да"), Qt::LeftButton); },
             mrYes},
            {"Tab then Enter presses the next button",
             [](QWidget &d) {
                 PressKey(d, Qt::Key_Tab);
                 PressKey(d, Qt::Key_Return);
             },
             mrCancel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString focused;
        // The action runs inside MessageDlg's modal loop, before the call returns, so capturing
        // locals by reference holds. The focus is recorded before the action.
        WhenModal([&](QWidget &dialog) {
            focused = dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
            c.user(dialog);
        });
        EXPECT_EQ(MessageDlg(QStringLiteral("Сохранить изменения?"),
                             mtConfirmation,
                             mbYes | mbNo | mbCancel,
                             0,
                             mrNo),
                  c.result);
        EXPECT_EQ(focused, "No");
    }
}

// The buttons share one width and stand centred; a row too wide for the dialog widens it.
TEST_F(DialogsTest, MessageDlgRecentresItsButtons)
{
    struct Case
    {
        const char *name;
        QString message;
        TMsgDlgButtons buttons;
        bool widened;
    };
    const Case cases[] = {
            {"a long message leaves room", QString(80, QChar(u'ж')), mbYes | mbNo, false},
            {"many wide captions widen the dialog",
             QStringLiteral("?"),
             mbYes | mbNo | mbOK | mbCancel | mbAbort | mbRetry | mbIgnore | mbAll | mbNoToAll
                     | mbYesToAll | mbClose,
             true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The plain dialog of the same message and buttons gives the reference width.
        const std::unique_ptr<TMessageForm> plain = CreateMessageDialog(c.message,
                                                                        mtConfirmation,
                                                                        c.buttons);
        const std::unique_ptr<TMessageForm> dialog = CreateKsMessageDialog(c.message,
                                                                           mtConfirmation,
                                                                           c.buttons,
                                                                           0,
                                                                           mrYes);
        const QList<QPushButton *> &buttons = dialog->Buttons();
        const int width = buttons[0]->width();
        // The gap is taken from the first two buttons; both cases have at least two.
        const int gap = buttons[1]->x() - buttons[0]->x() - width;
        for (QPushButton *button : buttons) {
            EXPECT_EQ(button->width(), width) << button->text().toStdString();
            EXPECT_GE(width,
                      button->fontMetrics().horizontalAdvance(button->text().remove('&')) + 16);
        }
        for (qsizetype i = 1; i < buttons.size(); ++i)
            EXPECT_EQ(buttons[i]->x() - buttons[i - 1]->x(), width + gap);
        // For example, two buttons of 75 with a gap of 8 give a row of 158.
        const int rowWidth = int(buttons.size()) * width + int(buttons.size() - 1) * gap;
        const int right = dialog->width() - (buttons.last()->x() + width);
        if (c.widened) {
            EXPECT_GT(dialog->width(), plain->width());
            EXPECT_EQ(buttons[0]->x(), 8);
            // The row gets an 8-pixel left margin. With plain 300 and row 501, (201)/2 is 100, so
            // the width is 300+200+16=516, leaving 8 pixels left and 7 right.
            EXPECT_EQ(dialog->width(), plain->width() + 2 * ((rowWidth - plain->width()) / 2) + 16);
        } else {
            EXPECT_EQ(dialog->width(), plain->width());
            EXPECT_EQ(buttons[0]->x(), (dialog->width() - rowWidth) / 2);
            // Halving with integer division can leave the right margin one pixel off the left.
            EXPECT_LE(std::abs(right - buttons[0]->x()), 1);
        }
        dialog->grab().save(
                RenderPath(QStringLiteral("ksdialog-") + (c.widened ? "wide" : "plain")));
    }
}

// ---- ChooseDialog and InputQuery
// -----------------------------------------------------------------

TEST_F(DialogsTest, ChooseDialogThroughTheDriver)
{
    // With answer "3", ChooseDialog returns 3 for the third button. The logged results hold one
    // number per button, the third being 3. An empty caption falls back to the title.
    DialogLog log("3");
    EXPECT_EQ(ChooseDialog(QStringLiteral("Что сделать с документом?"),
                           {"Отправить", "Сохранить черновик", "Удалить"},
                           QString()),
              3);
    const QJsonObject line = log.Lines().value(0);
    EXPECT_EQ(line["caption"].toString(), "Бюджет");
    EXPECT_EQ(Strings(line["buttons"]),
              QStringList({"Отправить", "Сохранить черновик", "Удалить"}));
    EXPECT_EQ(Strings(line["results"]).size(), 3);
    EXPECT_EQ(line["results"].toArray()[2].toInt(), 3);
}

TEST_F(DialogsTest, ChooseDialogShownAnswersByButtonNumber)
{
    struct Case
    {
        const char *name;
        std::function<void(QWidget &)> user;
        int result;
    };
    // Buttons are named Button0 to Button2, but they return 1 to 3. Escape gives -1, while the
    // close box gives mrCancel.
    const Case cases[] = {
            {"third button",
             [](QWidget &d) {
                 QTest::mouseClick(d.findChild<QPushButton *>("Button2"), Qt::LeftButton);
             },
             3},
            {"first button by Enter on the focused button",
             [](QWidget &d) {
                 d.findChild<QPushButton *>("Button0")->setFocus();
                 PressKey(d, Qt::Key_Return);
             },
             1},
            {"Escape", [](QWidget &d) { PressKey(d, Qt::Key_Escape); }, -1},
            {"close box", [](QWidget &d) { d.close(); }, mrCancel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WhenModal(c.user);
        EXPECT_EQ(ChooseDialog(QStringLiteral("Что сделать?"),
                               {"Да", "Сохранить черновик", "Нет"},
                               QStringLiteral("Выбор")),
                  c.result);
    }
}

TEST_F(DialogsTest, MessageBoxFormButtonsAreAsWideAsTheWidestCaption)
{
    TMessageBoxForm form;
    const QStringList captions{"Да", "Сохранить как черновик и закрыть окно", "Нет"};
    form.CreateButtons(QStringLiteral("Что сделать с документом?"), captions);
    const QFontMetrics metrics(form.font());
    const int widest = metrics.horizontalAdvance(captions[1]) + 8;
    // For example, an average character width of 6 gives 6*50/4 = 75 as the least width.
    const int least = GetAveCharSize(form.font()).width() * 50 / 4;
    for (int i = 0; i < 3; ++i) {
        const auto *button = form.findChild<QPushButton *>(QStringLiteral("Button%1").arg(i));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), captions[i]);
        // Each button takes the wider of the widest caption plus 8 and that least width.
        EXPECT_EQ(button->width(), std::max(widest, least));
    }
    const auto *first = form.findChild<QPushButton *>("Button0");
    const auto *last = form.findChild<QPushButton *>("Button2");
    // geometry().right() is the last pixel column, hence the extra 1 when measuring the right
    // margin.
    EXPECT_LE(std::abs(first->x() - (form.width() - last->geometry().right() - 1)), 1);
    EXPECT_EQ(form.Message->text(), "Что сделать с документом?");
    form.grab().save(RenderPath("choose-dialog"));
}

TEST_F(DialogsTest, InputQueryShown)
{
    struct Case
    {
        const char *name;
        std::function<void(QWidget &)> user;
        bool result;
        QString value;
    };
    const QString longText(300, QChar(u'я'));
    // Typing replaces the old value rather than adding to it. Only Enter or OK return true, and
    // only they may change the value; input is cut to 255 characters.
    const Case cases[] = {
            {"typed text and Enter",
             [](QWidget &d) {
                 QTest::keyClicks(d.focusWidget(), QStringLiteral("Новое имя"));
                 PressKey(d, Qt::Key_Return);
             },
             true,
             "Новое имя"},
            {"a click on OK keeps the value",
             [](QWidget &d) { QTest::mouseClick(ButtonOf(d, "ОК"), Qt::LeftButton); },
             true,
             "Старое"},
            {"Escape leaves the value",
             [](QWidget &d) {
                 QTest::keyClicks(d.focusWidget(), QStringLiteral("x"));
                 PressKey(d, Qt::Key_Escape);
             },
             false,
             "Старое"},
            {"Cancel leaves the value",
             [](QWidget &d) {
                 QTest::keyClicks(d.focusWidget(), QStringLiteral("x"));
                 QTest::mouseClick(ButtonOf(d, "Отмена"), Qt::LeftButton);
             },
             false,
             "Старое"},
            {"at most 255 characters",
             [&longText](QWidget &d) {
                 QTest::keyClicks(d.focusWidget(), longText);
                 PressKey(d, Qt::Key_Return);
             },
             true,
             QString(255, QChar(u'я'))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString value = QStringLiteral("Старое");
        WhenModal(c.user);
        EXPECT_EQ(InputQuery(QStringLiteral("Переименование"), QStringLiteral("Имя:"), value),
                  c.result);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(DialogsTest, InputQueryThroughTheDriver)
{
    // The preset answer makes InputQuery return false. The log records the caption, the two
    // buttons and the starting value.
    DialogLog log("2");
    QString value = QStringLiteral("Старое");
    EXPECT_FALSE(InputQuery(QStringLiteral("Переименование"), QStringLiteral("Имя:"), value));
    EXPECT_EQ(value, "Старое");
    const QJsonObject line = log.Lines().value(0);
    EXPECT_EQ(line["caption"].toString(), "Переименование");
    EXPECT_EQ(Strings(line["buttons"]), QStringList({"ОК", "Отмена"}));
    EXPECT_EQ(line["value"].toString(), "Старое");
}

} // namespace
