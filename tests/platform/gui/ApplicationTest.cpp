/*
 * Tests the application object. It is reachable through Application(), and its title becomes the
 * display name and the default message-box caption. HandleException shows errors as boxes or
 * passes them to OnException. Boxes are captured by DialogLog as JSON lines, so nothing waits for
 * a user. Run's event loop is driven by timers, and the override-cursor guard and SIGTERM handling
 * are checked separately.
 */
#include "platform/gui/Application.h"
#include "platform/core/Exception.h"
#include "platform/gui/MessageBox.h"
#include "tests/platform/gui/GuiTestSupport.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <stdexcept>

namespace {

class ApplicationTest : public testing::Test
{
protected:
    // Every test gets a fresh titled application, so the caption checks below compare against this
    // title.
    ApplicationTest() { FApp.SetTitle(QStringLiteral("Клиент QOR2")); }

    TApplication FApp;
};

} // namespace

TEST_F(ApplicationTest, ReachedThroughApplicationAndTitled)
{
    EXPECT_EQ(&Application(), &FApp);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Клиент QOR2"));

    DialogLog log;
    // An empty caption falls back to the application title, while a given caption is used as is.
    Application().MessageBox("Нет связи", "", MB_OK | MB_ICONWARNING);
    Application().MessageBox("Нет связи", "Сервер", MB_OK);
    const QList<QJsonObject> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]["caption"].toString(), QStringLiteral("Клиент QOR2"));
    EXPECT_EQ(lines[1]["caption"].toString(), QStringLiteral("Сервер"));
}

TEST_F(ApplicationTest, UnhandledExceptionIsShownAsAnErrorBoxButTheSilentAbortIsNot)
{
    DialogLog log;
    // EAbort produces no box. EOSError shows only its message, not the code 5, and a plain
    // std::exception is shown as well, so two lines are logged.
    FApp.HandleException(EAbort());
    FApp.HandleException(EOSError(QStringLiteral("Отказано в доступе"), 5));
    FApp.HandleException(std::runtime_error("plain failure"));

    const QList<QJsonObject> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]["caption"].toString(), QStringLiteral("Клиент QOR2"));
    EXPECT_EQ(lines[0]["text"].toString(), QStringLiteral("Отказано в доступе"));
    EXPECT_EQ(lines[0]["icon"].toString(), QStringLiteral("error"));
    EXPECT_EQ(lines[0]["buttons"].toArray().size(), 1);
    EXPECT_EQ(lines[1]["text"].toString(), QStringLiteral("plain failure"));
}

// A module installs its handler over the one before and calls it: both see the exception, the
// later one first; nobody sees the silent abort; with handlers installed nothing is shown.
TEST_F(ApplicationTest, ChainedHandlersSeeEveryExceptionButTheSilentAbort)
{
    DialogLog log;
    QStringList seen;
    FApp.OnException = [&seen](const std::exception &e) { seen << "first: " + QString(e.what()); };
    // The new handler keeps a copy of the previous one, so reassigning OnException does not lose
    // it and the later handler runs first.
    TApplication::TExceptionEvent previous = FApp.OnException;
    FApp.OnException = [&seen, previous](const std::exception &e) {
        seen << "second: " + QString(e.what());
        previous(e);
    };

    FApp.HandleException(Exception(QStringLiteral("сбой")));
    FApp.HandleException(EAbort());

    EXPECT_EQ(seen, (QStringList{"second: сбой", "first: сбой"}));
    EXPECT_TRUE(log.Lines().isEmpty());
}

// An exception thrown from an event handler reaches HandleException and the loop goes on to
// handle later events.
TEST_F(ApplicationTest, RunHandlesExceptionsAndEndsOnTerminate)
{
    QStringList seen;
    FApp.OnException = [&seen](const std::exception &e) { seen << QString(e.what()); };
    // The throw comes at 1 ms and Terminate at 3 ms, so the loop must survive the exception to
    // reach Terminate. The 5 s timer only stops a hung run.
    QTimer::singleShot(1, [] { throw Exception(QStringLiteral("из цикла")); });
    QTimer::singleShot(3, [this] { FApp.Terminate(); });
    QTimer safety;
    safety.callOnTimeout([this] { FApp.Terminate(); });
    safety.start(5000);

    EXPECT_EQ(FApp.Run(), 0);
    EXPECT_TRUE(FApp.Terminated());
    EXPECT_EQ(seen, QStringList{"из цикла"});
}

TEST_F(ApplicationTest, TerminateBeforeRunSkipsTheLoop)
{
    FApp.Terminate();
    // Run returns 0 at once because Terminate was already called.
    EXPECT_EQ(FApp.Run(), 0);
    // Terminate outside the loop must leave the other event loops of the process working.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(7); });
    // Exit code 7 proves this loop ran and ended by its own exit, not by the earlier Terminate.
    EXPECT_EQ(loop.exec(), 7);
}

TEST(CursorGuard, NestedGuardsRestoreTheCursorBeforeThem)
{
    // The test's own override sits below the guards, so it shows whether they pop only what they
    // pushed.
    QGuiApplication::setOverrideCursor(Qt::IBeamCursor);
    {
        TCursorGuard busy;
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            TCursorGuard nested;
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::IBeamCursor);
    // Removes the test's own override, after which no override remains.
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// SIGTERM reaches the main thread as the end-of-session notification, and terminates.
TEST(EndSession, SignalArrivesOnTheMainThread)
{
    // Declared outside the scope so the SIGTERM disposition can be read after the application
    // object is destroyed.
    struct sigaction before = {};
    {
        TApplication app;
        int notifications = 0;
        QEventLoop loop;
        QObject::connect(&app, &TApplication::OnEndSession, &loop, [&] {
            ++notifications;
            // The signal arrives in signal context, but OnEndSession must be emitted on the main
            // thread.
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            loop.quit();
        });
        // Exit code 1 marks a timeout, apart from the 0 of a normal quit.
        QTimer::singleShot(5000, &loop, [&loop] { loop.exit(1); });

        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_EQ(loop.exec(), 0) << "no end-of-session notification within 5 s";
        EXPECT_EQ(notifications, 1);
        EXPECT_TRUE(app.Terminated());
    }
    // The application object put the default handlers back.
    ::sigaction(SIGTERM, nullptr, &before);
    EXPECT_EQ(before.sa_handler, SIG_DFL);
}
