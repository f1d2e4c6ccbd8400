#include "platform/gui/DialogDriver.h"
#include "platform/gui/MessageBox.h"
#include "tests/platform/gui/GuiTestSupport.h"

#include <QCoreApplication>
#include <QDialog>
#include <QJsonArray>
#include <QTimer>

namespace {

TDialogDescription SaveChangesDescription()
{
    TDialogDescription description;
    description.Caption = QStringLiteral("Документ");
    description.Text = QStringLiteral("Сохранить изменения?\r\n\"Отчёт\" <1>");
    description.Icon = TDialogIcon::Question;
    description.Buttons = {{QStringLiteral("Save"), mrYes},
                           {QStringLiteral("Discard"), mrNo},
                           {QStringLiteral("Cancel"), mrCancel}};
    description.DefaultResult = mrYes;
    description.Extra = {{QStringLiteral("details"), QStringLiteral("file.xml")},
                         {QStringLiteral("result"), 99}};
    return description;
}

} // namespace

// One list serves all the dialogs of the process, whichever way they come; when it runs out,
// each dialog takes its default button.
TEST(DialogDriver, AnswersAreConsumedInOrderAcrossDialogsThenDefaults)
{
    DialogLog log(" 7, 3 ,2");
    QDialog dialog;

    EXPECT_EQ(MessageBox("Продолжить?", "Вопрос", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(DialogDriver::ExecModal(dialog, SaveChangesDescription()), mrAbort);
    EXPECT_EQ(dialog.result(), mrAbort);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(MessageBox("Повторить?", "Ошибка", MB_RETRYCANCEL), IDCANCEL);
    EXPECT_EQ(DialogDriver::ExecModal(dialog, SaveChangesDescription()), mrYes);
    EXPECT_EQ(MessageBox("Готово", "Сообщение", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);

    const QList<QJsonObject> lines = log.Lines();
    ASSERT_EQ(lines.size(), 5);
    const QJsonObject &first = lines[0];
    EXPECT_EQ(first["caption"].toString(), QStringLiteral("Вопрос"));
    EXPECT_EQ(first["text"].toString(), QStringLiteral("Продолжить?"));
    EXPECT_EQ(first["icon"].toString(), QStringLiteral("question"));
    EXPECT_EQ(first["buttons"].toArray(), (QJsonArray{"Yes", "No"}));
    EXPECT_EQ(first["results"].toArray(), (QJsonArray{IDYES, IDNO}));
    EXPECT_EQ(first["result"].toInt(), IDNO);
    EXPECT_EQ(first["answered"].toString(), QStringLiteral("list"));

    // Texts are kept as they are (line breaks, quotes, markup); extra fields are added, but never
    // in place of the recorded ones.
    const QJsonObject &second = lines[1];
    EXPECT_EQ(second["text"].toString(), SaveChangesDescription().Text);
    EXPECT_EQ(second["buttons"].toArray(), (QJsonArray{"Save", "Discard", "Cancel"}));
    EXPECT_EQ(second["details"].toString(), QStringLiteral("file.xml"));
    EXPECT_EQ(second["result"].toInt(), mrAbort);

    EXPECT_EQ(lines[3]["answered"].toString(), QStringLiteral("default"));
    EXPECT_EQ(lines[4]["result"].toInt(), IDCANCEL);
    for (const QJsonObject &line : lines)
        EXPECT_EQ(line["pid"].toInteger(), QCoreApplication::applicationPid());
}

// A list set again, the same one too, starts from its first number: tests that run one after the
// other in one process each get their own answers.
TEST(DialogDriver, AListSetAgainStartsFromItsFirstNumber)
{
    for (int round = 0; round < 2; ++round) {
        DialogLog log("7");
        EXPECT_EQ(MessageBox("Продолжить?", "Вопрос", MB_YESNO | MB_ICONQUESTION), IDNO) << round;
        EXPECT_EQ(MessageBox("Продолжить?", "Вопрос", MB_YESNO | MB_ICONQUESTION), IDYES) << round;
    }
}

TEST(DialogDriver, UnusableAnswerListsAreIgnored)
{
    const struct
    {
        const char *name;
        QByteArray answers;
    } cases[] = {
            {"not numbers", "yes,no"},
            {"one bad item", "6,x,7"},
            {"empty item", "6,,7"},
            {"blank", "  "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DialogLog log(c.answers);
        EXPECT_EQ(MessageBox("?", "", MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
        EXPECT_EQ(MessageBox("?", "", MB_YESNO), IDYES);
    }
}

// Without a log the dialog runs for real and its own result comes back.
TEST(DialogDriver, InactiveDriverRunsTheDialog)
{
    ScopedEnv noLog("BASALT_DIALOG_LOG", {});
    QDialog dialog;
    QTimer::singleShot(0, &dialog, [&dialog] {
        EXPECT_TRUE(dialog.isVisible());
        dialog.done(mrRetry);
    });
    EXPECT_EQ(DialogDriver::ExecModal(dialog, SaveChangesDescription()), mrRetry);
}
