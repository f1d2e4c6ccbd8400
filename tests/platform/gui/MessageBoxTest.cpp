/*
 * Checks MessageBox, which takes a text, a caption and Win32-style flags. The tests cover which
 * buttons, icon and default button the flags choose, and which ID comes back. One test reads the
 * description that DialogLog records, where the call returns the default ID without any user
 * answer. Two tests clear BASALT_DIALOG_LOG so that a real modal box appears. They answer it from
 * timers set up by WhenMessageBoxShown, which must be armed before the blocking call it waits for.
 */
#include "platform/gui/MessageBox.h"
#include "tests/platform/gui/GuiTestSupport.h"

#include <QApplication>
#include <QJsonArray>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

// One flag combination and what it must produce: the button labels in order, the ID of the default
// button, and the icon name as the log writes it.
struct FlagsCase
{
    const char *name;
    unsigned flags;
    QStringList buttons;
    int defaultId;
    const char *icon;
};

// These rows are shared by the logged tests and the on-screen tests. A DEFBUTTON beyond the button
// count falls back to the first button. The placement modifiers change neither the buttons nor the
// answer, and MB_ICONHAND is reported as "error".
const FlagsCase kFlagsCases[] = {
        {"plain OK", MB_OK, {"OK"}, IDOK, "none"},
        {"OK Cancel, question, second default",
         MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2,
         {"OK", "Cancel"},
         IDCANCEL,
         "question"},
        {"abort retry ignore, error, third default",
         MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3,
         {"Abort", "Retry", "Ignore"},
         IDIGNORE,
         "error"},
        {"yes no cancel, warning",
         MB_YESNOCANCEL | MB_ICONWARNING,
         {"Yes", "No", "Cancel"},
         IDYES,
         "warning"},
        {"yes no, information, second default",
         MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2,
         {"Yes", "No"},
         IDNO,
         "information"},
        {"retry cancel, third default falls back to the first",
         MB_RETRYCANCEL | MB_DEFBUTTON3,
         {"Retry", "Cancel"},
         IDRETRY,
         "none"},
        {"cancel try continue",
         MB_CANCELTRYCONTINUE | MB_DEFBUTTON2,
         {"Cancel", "Try Again", "Continue"},
         IDTRYAGAIN,
         "none"},
        {"modifiers change nothing of the answer",
         MB_OK | MB_ICONHAND | MB_TOPMOST | MB_SETFOREGROUND | MB_TASKMODAL,
         {"OK"},
         IDOK,
         "error"},
        {"unknown button set is OK", 0xE, {"OK"}, IDOK, "none"},
};

// Calls `act` with the first modal message box once it is on screen. Bounded: when none appears,
// every modal widget is closed so that the test fails instead of hanging.
void WhenMessageBoxShown(std::function<void(QMessageBox &)> act)
{
    // Both timers live on the heap and free themselves with deleteLater, because this function
    // returns before the box exists. The lambdas capture the pointers.
    auto *poll = new QTimer;
    auto *deadline = new QTimer;
    deadline->setSingleShot(true);
    // Polls every 5 ms until the active modal widget is a visible QMessageBox. It then schedules
    // both timers for deletion and calls act with the box.
    QObject::connect(poll, &QTimer::timeout, [poll, deadline, act] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->deleteLater();
        deadline->deleteLater();
        act(*box);
    });
    // Closing runs in a loop, so stacked modal widgets are each closed in turn and the blocked
    // MessageBox call can return.
    QObject::connect(deadline, &QTimer::timeout, [poll, deadline] {
        ADD_FAILURE() << "no message box was shown";
        while (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        poll->deleteLater();
        deadline->deleteLater();
    });
    poll->start(5);
    deadline->start(5000);
}

} // namespace

// For each row the log must hold exactly one record, and the returned ID must equal the ID of the
// default button.
TEST(MessageBox, FlagsGiveButtonsIconAndDefault)
{
    for (const FlagsCase &c : kFlagsCases) {
        SCOPED_TRACE(c.name);
        DialogLog log;
        EXPECT_EQ(MessageBox("Текст", "Заголовок", c.flags), c.defaultId);
        const QList<QJsonObject> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0]["buttons"].toArray(), QJsonArray::fromStringList(c.buttons));
        EXPECT_EQ(lines[0]["icon"].toString(), QLatin1String(c.icon));
        EXPECT_EQ(lines[0]["default"].toInt(), c.defaultId);
        EXPECT_EQ(lines[0]["caption"].toString(), QStringLiteral("Заголовок"));
    }
}

// The same flags on screen: the real box has those buttons, that icon and that default button,
// and pressing the default button returns its ID.
TEST(MessageBox, ShownBoxMatchesItsDescription)
{
    ScopedEnv noLog("BASALT_DIALOG_LOG", {});
    for (const FlagsCase &c : kFlagsCases) {
        SCOPED_TRACE(c.name);
        // The callback clicks the default button, so the returned ID must equal the row's default.
        // If there is no default button, it rejects the box so that the call still returns, and
        // records a failure.
        WhenMessageBoxShown([&c](QMessageBox &box) {
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Заголовок"));
            EXPECT_EQ(box.text(), QStringLiteral("Текст"));
            EXPECT_EQ(box.textFormat(), Qt::PlainText);
            EXPECT_EQ(box.buttons().size(), c.buttons.size());
            // Only whether an icon is present is compared, because the on-screen icon is not
            // mapped back to a name.
            EXPECT_EQ(box.icon() == QMessageBox::NoIcon, QLatin1String(c.icon) == "none");
            if (!box.defaultButton()) {
                ADD_FAILURE() << "no default button";
                box.reject();
                return;
            }
            box.defaultButton()->click();
        });
        EXPECT_EQ(MessageBox("Текст", "Заголовок", c.flags), c.defaultId);
    }
}

// Closing the box answers IDCANCEL whenever a Cancel button exists, whatever the default, and
// answers IDOK when OK is the only button.
TEST(MessageBox, EscapeGivesCancelOrTheOnlyOK)
{
    ScopedEnv noLog("BASALT_DIALOG_LOG", {});
    const struct
    {
        const char *name;
        unsigned flags;
        int expected;
    } cases[] = {
            {"OK only", MB_OK, IDOK},
            {"with Cancel", MB_YESNOCANCEL, IDCANCEL},
            {"Cancel first", MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCANCEL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WhenMessageBoxShown([](QMessageBox &box) { box.close(); });
        EXPECT_EQ(MessageBox("Текст", "Заголовок", c.flags), c.expected);
    }
}
