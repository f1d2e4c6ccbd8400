/*
 * Tests TActiveFormNameHelper. ProcessActiveFormInfo copies a line built from a "name.class"
 * string to the clipboard and shows a dialog. The Ctrl+Alt+Backslash chord plus a letter, sent as
 * real key events, is acted on in OnAppIdle. Each dialog the helper shows is appended as one JSON
 * line to the file that BASALT_DIALOG_LOG names.
 */
#include "basalt/utils/DebugMode_Utils.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class ActiveFormNameHelperTest : public testing::Test
{
protected:
    QTemporaryDir dir;
    // dir is declared first and so is constructed first, which means its path exists when this
    // initialiser runs.
    ScopedEnv dialogs{"BASALT_DIALOG_LOG", dir.filePath(QStringLiteral("dialogs.jsonl")).toUtf8()};

    QByteArray Dialogs() const
    {
        QFile file(dir.filePath(QStringLiteral("dialogs.jsonl")));
        // A missing file means no dialog has been shown, and that gives an empty result.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static TActiveFormNameHelper &Helper()
    {
        // Activate runs before every Instance call, so Instance is expected to be non-null
        // afterwards.
        TActiveFormNameHelper::Activate();
        return *TActiveFormNameHelper::Instance();
    }

    // Through the window system, as a real key is: the application's modifier state follows.
    static void Key(QWidget &window,
                    QEvent::Type type,
                    Qt::Key key,
                    Qt::KeyboardModifiers modifiers)
    {
        if (type == QEvent::KeyPress)
            QTest::keyPress(window.windowHandle(), key, modifiers);
        else
            QTest::keyRelease(window.windowHandle(), key, modifiers);
    }
};

TEST_F(ActiveFormNameHelperTest, ProcessActiveFormInfoCopiesTheChosenLine)
{
    // With U, "OrdersForm.TOrdersForm" becomes "unit OrdersForm". With C,
    // "Reports.Orders.TOrdersForm" becomes "TOrdersForm =".
    Helper().ProcessActiveFormInfo(QStringLiteral("OrdersForm.TOrdersForm"), Qt::Key_U);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("unit OrdersForm"));
    Helper().ProcessActiveFormInfo(QStringLiteral("Reports.Orders.TOrdersForm"), Qt::Key_C);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("TOrdersForm ="));
    // An empty name shows no dialog, so the log below holds only two lines.
    Helper().ProcessActiveFormInfo(QString(), Qt::Key_C);

    const QList<QByteArray> shown = Dialogs().trimmed().split('\n');
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].contains(
            R"(Following Info About Screen.Active[Custom][Form|Contol] Was Copied to Clipboard: \"unit OrdersForm\")"))
            << shown[0].toStdString();
    EXPECT_TRUE(shown[1].contains(R"(\"TOrdersForm =\")")) << shown[1].toStdString();
}

TEST_F(ActiveFormNameHelperTest, ChordCopiesTheActiveWindowsName)
{
    TActiveFormNameHelper &helper = Helper();
    // With no active window, the info is empty.
    EXPECT_EQ(TActiveFormNameHelper::GetActiveFormInfo(), QString());

    QDialog window;
    window.setObjectName(QStringLiteral("OrdersForm"));
    window.show();
    QApplication::setActiveWindow(&window);
    // The info is the window's object name, a dot, then its class name.
    ASSERT_EQ(TActiveFormNameHelper::GetActiveFormInfo(), QStringLiteral("OrdersForm.QDialog"));

    const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier;
    Key(window, QEvent::KeyPress, Qt::Key_Backslash, chord);
    // Backslash alone, even with the modifiers held, does not count as U being pressed.
    EXPECT_FALSE(helper.IsKeysPressed(Qt::Key_U));
    Key(window, QEvent::KeyPress, Qt::Key_U, chord);
    EXPECT_TRUE(helper.IsKeysPressed(Qt::Key_U));
    EXPECT_FALSE(helper.IsKeysPressed(Qt::Key_C));

    QGuiApplication::clipboard()->clear();
    helper.OnAppIdle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("unit OrdersForm"));
    // Checked at most every half second.
    QGuiApplication::clipboard()->clear();
    helper.OnAppIdle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());

    // The keys are released so that nothing stays held for later tests.
    Key(window, QEvent::KeyRelease, Qt::Key_U, chord);
    EXPECT_FALSE(helper.IsKeysPressed(Qt::Key_U));
    Key(window, QEvent::KeyRelease, Qt::Key_Backslash, Qt::NoModifier);
}

} // namespace
