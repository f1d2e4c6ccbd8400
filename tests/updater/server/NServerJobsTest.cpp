/*
 * Tests the server job machinery: tasks sent through a session, the polling of started jobs, how
 * results and errors reach the caller, and the modal status window. Most tests use JobTest, which
 * puts a session on a fake connection and records each poll wait instead of sleeping, so the
 * fake's scripted replies and statuses decide each outcome. The HTTP test instead spawns the real
 * development app server through TSpawnedAppServer. InstallPollWait swaps only the wait hook of
 * the installed services. ProcessEventsUntil drives the main thread's event loop where a result
 * arrives through a queued callback.
 */
#include "updater/server/NServerJobs.h"
#include "tests/support/FakeConnection.h"
#include "updater/server/NError.h"
#include "updater/server/NServerConn.Http.h"
#include "updater/server/NServerExec.h"
#include "updater/server/NServerMain.h"
#include "updater/server/NServerResult.h"
#include "updater/server/ServerServices.h"
#include "updater/server/Status_Form.h"
#include "updater/server/Status_Helper.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the server inherits this process's environment.
extern char **environ;

namespace {

QString Attr(const IXMLNode &ANode, const char *AName)
{
    return VarToStr(XMLPr::GetAttrDef(ANode, QString::fromLatin1(AName), QStringLiteral("<none>")));
}

// Runs the main thread's events until the condition holds; false after 10 s.
bool ProcessEventsUntil(const std::function<bool()> &ADone)
{
    QDeadlineTimer deadline(10000);
    while (!ADone()) {
        if (deadline.hasExpired())
            return false;
        // Events are processed for at most 20 ms per round before the condition and the deadline
        // are checked again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The development application server on a free loopback port, started with posix_spawn rather
// than QProcess. QProcess starts its child with a vfork-style clone that shares this process's
// memory and runs library calls in it before the exec; a race detector does not see that clone,
// and the child's calls change the detector's view of the thread that started it (its call stack
// and the locks it holds), so later accesses of that thread are misreported. posix_spawn runs
// nothing the detector watches in the child. One thread uses an object.
class TSpawnedAppServer
{
public:
    explicit TSpawnedAppServer(const QStringList &AArgs)
    {
        // Port 0 lets the server pick a free port, which it reports on its first output line.
        std::vector<std::string> args{APPSERVER_EXECUTABLE, "--port", "0"};
        for (const QString &arg : AArgs)
            args.push_back(arg.toStdString());
        // argv points into the strings held by args, so args must outlive the posix_spawn call;
        // both are locals of the constructor.
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        int out[2];
        // Both pipe ends are close-on-exec, so neither leaks into the child; the stdout copy made
        // by the dup2 action does not carry the flag.
        if (pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end so a read sees end of file once the child exits, instead
        // of blocking on a writer this process still holds.
        close(out[1]);
        FOut = out[0];
        // A failed spawn leaves no child to stop, so only the read end is closed.
        if (rc != 0) {
            close(FOut);
            throw std::runtime_error("appserver could not be started");
        }
        const std::string line = ReadLine(std::chrono::seconds(10));
        const std::string prefix = "listening on 127.0.0.1:";
        if (line.rfind(prefix, 0) != 0) {
            // Stop runs here because the destructor does not run for an object whose constructor
            // throws.
            Stop();
            throw std::runtime_error("appserver did not start: \"" + line + "\"");
        }
        FPort = std::stoi(line.substr(prefix.size()));
    }
    ~TSpawnedAppServer() { Stop(); }
    TSpawnedAppServer(const TSpawnedAppServer &) = delete;
    TSpawnedAppServer &operator=(const TSpawnedAppServer &) = delete;

    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/srv").arg(FPort); }

private:
    // The first line of the server's output; what came before the deadline when it is late.
    std::string ReadLine(std::chrono::milliseconds ATimeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + ATimeout;
        std::string line;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
            pollfd fd{FOut, POLLIN, 0};
            // Each round polls for the time left until the deadline; a timeout, a poll error or
            // end of file returns the partial line.
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return line;
            char c;
            // Reading one byte at a time never consumes output past the first newline.
            if (read(FOut, &c, 1) != 1 || c == '\n')
                return line;
            line += c;
        }
    }

    // Asks the server to stop; kills it when it has not ended within 5 s.
    void Stop()
    {
        kill(FPid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Checks for exit every 10 ms without blocking. After 5 s it sends SIGKILL and waits
        // blocking, so the child is reaped either way.
        while (waitpid(FPid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(FPid, SIGKILL);
                waitpid(FPid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(FOut);
    }

    pid_t FPid = 0;
    int FOut = -1;
    int FPort = 0;
};

// Replaces the poll's wait for the rest of the test; the fixture resets the services after it.
void InstallPollWait(std::function<void(int)> AWait)
{
    // Starts from the current services so every other hook already installed stays in place.
    ServerServices services = ServerServices::Current();
    services.PollWait = std::move(AWait);
    ServerServices::Install(std::move(services));
}

// An initialised session on a fake transport, with the poll's waits recorded instead of waited.
class JobTest : public testing::Test
{
protected:
    JobTest()
    {
        Server.Init(ComPtr<INServerConnection>(Fake));
        // The poll may run off the main thread (see the background test), so the list is guarded
        // by WaitLock, and RecordedWaits returns a copy taken under the same lock.
        InstallPollWait([this](int AMilliseconds) {
            std::lock_guard lock(WaitLock);
            Waits.append(AMilliseconds);
        });
    }

    ComPtr<INServerTask> Task(const QString &AName = QStringLiteral("CLIENTUPDATE"),
                              const QString &AAction = QStringLiteral("get_file"))
    {
        return GetNServerTaskIntf(&Server, NTASK_PROVIDER, AName, AAction);
    }

    QList<int> RecordedWaits()
    {
        std::lock_guard lock(WaitLock);
        return Waits;
    }

    // The session gets its own reference to the fake; tests keep this one to script replies and to
    // read the recorded calls and sent task documents.
    ComPtr<TFakeConnection> Fake = MakeCom<TFakeConnection>();
    TNServer Server;
    std::mutex WaitLock;
    QList<int> Waits;
};

TEST_F(JobTest, StartedJobIsPolledAlongTheIntervalsThenFetched)
{
    // Eight statuses report progress 0 to 7 of 10 and the ninth reports 10 of 10. The poll
    // therefore waits eight times, doubling from 500 ms and holding at 30000 ms, before the ninth
    // status completes the job.
    Fake->Replies[QStringLiteral("get_file")] = QStringLiteral("job started:42");
    for (int i = 0; i < 8; ++i)
        Fake->Statuses.append(TFakeConnection::StatusText(10, i));
    Fake->Statuses.append(TFakeConnection::StatusText(10, 10));
    Fake->FetchReply = QStringLiteral("<R done=\"1\"/>");

    EXPECT_EQ(Task()->Exec(), QStringLiteral("<R done=\"1\"/>"));
    EXPECT_EQ(RecordedWaits(), (QList<int>{500, 1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    const QStringList calls = Fake->Calls();
    // One status request per scripted status, nine in all, then a single fetch of the result as
    // the last call.
    EXPECT_EQ(calls.count(QStringLiteral("GetJobStatus:42")), 9);
    EXPECT_EQ(calls.last(), QStringLiteral("FetchJob:42"));
}

TEST_F(JobTest, NothingToDoIsCompleteAtTheFirstPoll)
{
    Fake->Replies[QStringLiteral("get_file")] = QStringLiteral("job started:5");
    // A status with a work amount of zero counts as complete at once: no wait is recorded and the
    // result is fetched after the first status request.
    Fake->Statuses = {VarArrayOf({0, 0, QString(), 0, 0, QString()})};
    EXPECT_EQ(Task()->Exec(), Fake->FetchReply);
    EXPECT_TRUE(RecordedWaits().isEmpty());
    EXPECT_EQ(Fake->Calls().count(QStringLiteral("GetJobStatus:5")), 1);
}

TEST_F(JobTest, TaskDocumentGetsTrustCodeCompressionAndTimeout)
{
    // A lower-case task name still gives an upper-case document element.
    const ComPtr<INServerTask> task = Task(QStringLiteral("clientupdate"));
    EXPECT_EQ(task->GetDoc().nodeName(), QStringLiteral("CLIENTUPDATE"));
    task->Exec();
    const IXMLNode sent = Fake->Tasks().last();
    EXPECT_EQ(Attr(sent, "TRUST_CODE"), QStringLiteral("37fde5416bfe6a2cf432584efbecb111"));
    EXPECT_EQ(Attr(sent, "zip_result"), QStringLiteral("1"));
    EXPECT_EQ(Attr(sent, "timeout"), QStringLiteral("<none>")) << "a waited run adds none";

    bool done = false;
    // Exec(false, …) does not wait, yet with an immediate reply the result procedure runs before
    // Exec returns. The document it sends carries a timeout of 1000.
    Task()->Exec(false, 0, TNServerResultDataProc([&](const QString &, INServerError *) {
                     done = true;
                 }));
    EXPECT_TRUE(done) << "an immediate reply completes in the call";
    EXPECT_EQ(Attr(Fake->Tasks().last(), "timeout"), QStringLiteral("1000"));

    // A timeout already set on the task is kept rather than replaced by the default.
    const ComPtr<INServerTask> own = Task();
    own->SetAttr(QStringLiteral("timeout"), QStringLiteral("5"));
    own->Exec(false, 0);
    EXPECT_EQ(Attr(Fake->Tasks().last(), "timeout"), QStringLiteral("5"));

    // A reference task is built from the reference name alone; a task type the factory does not
    // accept, 3 here, throws.
    const ComPtr<INServerTask> reference = GetNServerTaskIntf(&Server,
                                                              NTASK_REFERENCE,
                                                              QStringLiteral("Budgets"),
                                                              QString());
    EXPECT_EQ(reference->GetXML(), QStringLiteral("<REFERENCE ref_name=\"Budgets\"/>"));
    EXPECT_THROW(GetNServerTaskIntf(&Server, 3, QStringLiteral("X"), QString()), Exception);
}

TEST_F(JobTest, ExceptionsBecomeResultTexts)
{
    // The error text the job made of the exception, as the caller's result procedure sees it.
    const auto errorText = [this] {
        QString text;
        Task()->Exec(true,
                     0,
                     TNServerTaskResultProc([&](INServerJob *, INServerError *AError, bool &) {
                         if (!AError)
                             return;
                         text = AError->GetSourceType() == QLatin1String("QOR-")
                                        ? AError->GetSourceData()
                                        : AError->GetSourceType() + AError->GetSourceData();
                         AError->SetHandled(true);
                     }));
        return text;
    };

    // An exception whose text starts with a QOR- code surfaces as that same text.
    Fake->OnProcess = [](const IXMLNode &) -> QString {
        throw Exception(QStringLiteral("QOR-0042 the budget is closed"));
    };
    EXPECT_EQ(errorText(), QStringLiteral("QOR-0042 the budget is closed"));

    // An ENError becomes an ERROR document whose code is the signed value of E_ABORT and whose
    // message sits in CDATA.
    Fake->OnProcess = [](const IXMLNode &) -> QString {
        throw ENError(QStringLiteral("lost"), E_ABORT, QString(), QStringLiteral("lost"));
    };
    EXPECT_EQ(errorText(),
              QStringLiteral("exception:<ERROR code=\"-2147467260\"><MESSAGE><![CDATA[lost]]>"
                             "</MESSAGE></ERROR>"));

    // A failing status request ends the poll with the error as the result.
    Fake->OnProcess = [](const IXMLNode &) { return QStringLiteral("job started:3"); };
    Fake->Statuses = {QStringLiteral("not xml")};
    EXPECT_TRUE(errorText().startsWith(QLatin1String("exception:<ERROR><MESSAGE>")));
}

TEST_F(JobTest, RedoResendsTheChangedDocument)
{
    int calls = 0;
    const ComPtr<INServerTask> task = Task();
    task->Exec(true,
               0,
               TNServerTaskResultProc([&](INServerJob *AJob, INServerError *, bool &ARedo) {
                   if (++calls == 1) {
                       IXMLDOMElement::Cast(AJob->GetTaskDoc())
                               .setAttribute(QStringLiteral("try"), QStringLiteral("2"));
                       ARedo = true;
                   }
               }));
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(Fake->Tasks().size(), 2);
    // The first sent document lacks the attribute, which shows that each send uses the document as
    // it stands at that moment.
    EXPECT_EQ(Attr(Fake->Tasks().at(0), "try"), QStringLiteral("<none>"));
    EXPECT_EQ(Attr(Fake->Tasks().at(1), "try"), QStringLiteral("2"));
}

TEST_F(JobTest, BackgroundJobCompletesOnTheMainThread)
{
    Fake->Replies[QStringLiteral("get_file")] = QStringLiteral("job started:8");
    // Two statuses of work amount 2, the second complete. The result is delivered through an
    // event, so the test must run the event loop to receive it.
    Fake->Statuses = {TFakeConnection::StatusText(2, 1), TFakeConnection::StatusText(2, 2)};
    QString result;
    bool onMain = false;
    const ComPtr<INServerJob> job = Task()->Exec(false,
                                                 0,
                                                 TNServerResultDataProc([&](const QString &AData,
                                                                            INServerError *) {
                                                     result = AData;
                                                     onMain = QThread::currentThread()
                                                              == qApp->thread();
                                                 }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !result.isEmpty(); }));
    EXPECT_EQ(result, Fake->FetchReply);
    EXPECT_TRUE(onMain);
    // After completion the job no longer runs and its job ID reads -1.
    EXPECT_FALSE(job->GetRunning());
    EXPECT_EQ(job->GetJob_ID(), -1);
}

TEST_F(JobTest, WaitedJobRunsItsStatusCallbackWhileTheMainThreadWaits)
{
    // The job is sent from the poll task (no "send first" flag) and waited for on the main
    // thread: the status callback must reach the main thread without dead-locking.
    Fake->Replies[QStringLiteral("get_file")] = QStringLiteral("job started:9");
    Fake->Statuses = {TFakeConnection::StatusText(3, 1, QStringLiteral("A")),
                      TFakeConnection::StatusText(3, 3, QStringLiteral("B"))};
    // The job is built directly from the task document rather than through Exec.
    const ComPtr<TNServerJob> job = MakeCom<TNServerJob>(&Server, Task()->GetDoc());
    QStringList names;
    job->SetStatusProc([&](const TNServerJobStatus &AStatus) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        names.append(AStatus.globalTaskName);
    });
    bool called = false;
    // Run(true, …) returns only after the result procedure has run, with both statuses' task names
    // collected in order on the main thread.
    job->Run(true, [&](INServerJob *, bool &) { called = true; });
    EXPECT_TRUE(called);
    EXPECT_EQ(names, (QStringList{"A", "B"}));
    EXPECT_EQ(job->GetResultData(), Fake->FetchReply);
}

// A background job's poll and the main thread's calls on one session over HTTP: the poll asks
// for the status of a job the server keeps incomplete for many polls while the main thread
// keeps calling the server; every call gets its own answer, through either back end.
TEST(HttpJobTest, PollAndMainThreadCallsShareTheSession)
{
    InstallPollWait([](int) {}); // poll again at once: many polls overlap the main calls
    // Each HTTP back end is chosen through the HttpLib setting and run against a fresh server
    // process.
    for (const char *lib : {"INDY", "WINHTTP"}) {
        SCOPED_TRACE(lib);
        TSpawnedAppServer appserver({QStringLiteral("--job-polls"), QStringLiteral("40")});
        TNServer server;
        server.Init(MakeCom<TfxHTTPConnection>([&](const QString &, const QString &AIdent) {
            if (AIdent == u"HttpLib")
                return QString::fromLatin1(lib);
            return AIdent == u"URL" ? appserver.Url() : QString();
        }));
        server.Open(QStringLiteral("nobody"), QString(), 0, 45000);

        const ComPtr<INServerTask> task = GetNServerTaskIntf(&server,
                                                             NTASK_PROVIDER,
                                                             QStringLiteral("ECHO"),
                                                             QStringLiteral("echo"));
        // The Cyrillic value checks that non-ASCII text survives the round trip through the echo.
        task->SetAttr(QStringLiteral("VALUE"), QStringLiteral("фон"));
        QString result;
        const ComPtr<INServerJob> job = task->Exec(false,
                                                   0,
                                                   TNServerResultDataProc([&](const QString &AData,
                                                                              INServerError *) {
                                                       result = AData;
                                                   }));
        int callsWhilePolling = 0;
        // Each round that finds the job still running makes a metadata call on the same session,
        // which must return the four Sample fields, and counts it. At least one such call must
        // happen before the result arrives.
        ASSERT_TRUE(ProcessEventsUntil([&] {
            if (job->GetRunning()) {
                ++callsWhilePolling;
                EXPECT_EQ(server.GetMetadata(QStringLiteral("Sample")).Fields.size(), 4);
            }
            return !result.isEmpty();
        }));
        EXPECT_TRUE(result.contains(u"VALUE=\"фон\"")) << result.toStdString();
        EXPECT_GT(callsWhilePolling, 0);
        // Ends this back end's session before the scope ends and the server process is stopped.
        server.Close(true);
    }
}

// The status window in front of a running job: its progress follows the status, and "Отмена"
// cancels the server job and the poll without delivering a result.
TEST_F(JobTest, CancelFromTheModalStatusWindow)
{
    ServerServices::Reset(); // the real wait, which the cancel cuts short
    Fake->Replies[QStringLiteral("get_file")] = QStringLiteral("job started:7");
    Fake->Statuses = {TFakeConnection::StatusText(5, 2, QStringLiteral("Copying"))};
    TStatusForm *seen = nullptr;
    QString caption;
    int maximum = -1;
    // The timer checks the top-level widgets every 10 ms from within the modal loop Exec runs.
    // Once the status window shows "Copying", it records the caption and bar maximum, stops itself
    // and clicks Cancel once.
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *form = dynamic_cast<TStatusForm *>(w);
                form && form->isVisible() && form->Info() == "Copying") {
                seen = form;
                caption = form->windowTitle();
                maximum = form->ProgressBar->maximum();
                EXPECT_TRUE(form->btnCancel->isVisible());
                EXPECT_TRUE(form->btnBackground->isVisible());
                driver.stop();
                form->btnCancel->click();
            }
    });
    driver.start();
    bool called = false;
    // The assertions below rely on Exec returning only after the status window closes; by then
    // Cancel has been clicked and the cancel request for job 7 has been sent.
    const ComPtr<INServerJob> job = Task()->Exec(false,
                                                 NSTATUS_DEFAULT,
                                                 TNServerResultDataProc(
                                                         [&](const QString &, INServerError *) {
                                                             called = true;
                                                         }));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(caption, QStringLiteral("Статус"));
    // The bar's maximum is the status's work amount of 5.
    EXPECT_EQ(maximum, 5);
    EXPECT_TRUE(Fake->Calls().contains(QStringLiteral("CancelJob:7")));
    // Waiting for the job and then processing events shows that no result procedure call was left
    // queued.
    job->Wait();
    EXPECT_FALSE(job->GetRunning());
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(JobTest, ModalWindowFollowsTheStatusAndClosesWithTheResult)
{
    // The poll waits until the window is up, so the job is still running when Exec decides on
    // the window, and the next status reaches it.
    std::promise<void> shown;
    // The promise is fulfilled by a zero-delay timer, which fires only once an event loop runs,
    // here the status window's modal loop. Until then every poll wait blocks on the shared future,
    // for at most 10 s.
    std::shared_future<void> gate = shown.get_future().share();
    InstallPollWait([gate](int) { gate.wait_for(std::chrono::seconds(10)); });
    Fake->Replies[QStringLiteral("get_file")] = QStringLiteral("job started:6");
    Fake->Statuses = {TFakeConnection::StatusText(1, 0, QStringLiteral("Wait")),
                      TFakeConnection::StatusText(1, 0, QStringLiteral("Wait")),
                      TFakeConnection::StatusText(1, 1, QStringLiteral("Done"))};
    QTimer::singleShot(0, [&] { shown.set_value(); });
    QString result;
    QString info;
    bool marquee = false;
    Task()->Exec(false,
                 NSTATUS_DEFAULT,
                 TNServerResultDataProc([&](const QString &AData, INServerError *) {
                     result = AData;
                     // The window is inspected from the result procedure while it still exists,
                     // reading the last status's info text and whether its bar is a marquee.
                     for (QWidget *w : QApplication::topLevelWidgets())
                         if (auto *form = dynamic_cast<TStatusForm *>(w)) {
                             info = form->Info();
                             marquee = form->ProgressBar->maximum() == 0;
                         }
                 }));
    EXPECT_EQ(result, Fake->FetchReply) << "the modal loop ended with the result";
    EXPECT_EQ(info, QStringLiteral("Done"));
    EXPECT_TRUE(marquee) << "a work amount of 1 is shown as a marquee";
    // After Exec returns, no status window remains among the top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<TStatusForm *>(w), nullptr) << "the window is gone";
}

TEST(StatusFormTest, BarOrMarqueeAndButtons)
{
    // With 1 passed to the adapter, Cancel shows and Background is hidden; a fresh form has the
    // default caption and empty info.
    TStatusFormAdapter adapter(1);
    TStatusForm *form = adapter.Form();
    EXPECT_EQ(form->labCaption->text(), QStringLiteral("Выполнение..."));
    EXPECT_TRUE(form->labInfo->text().isEmpty());
    EXPECT_FALSE(form->btnCancel->isHidden());
    EXPECT_TRUE(form->btnBackground->isHidden());
    // Progress mode gives a bar with a maximum and position; leaving it sets the maximum to 0,
    // which the bar draws as a marquee.
    adapter.SetProgressMode(true);
    adapter.SetMax(5);
    adapter.SetPosition(3);
    EXPECT_EQ(form->ProgressBar->maximum(), 5);
    EXPECT_EQ(form->ProgressBar->value(), 3);
    adapter.SetProgressMode(false);
    EXPECT_EQ(form->ProgressBar->maximum(), 0) << "marquee";

    // Each zero-delay action runs inside the next ShowModal's loop: Background ends it with mrOk,
    // closing the frame with mrCancel, and Close with mrClose even after a Hide and Show.
    QTimer::singleShot(0, form, [form] { form->btnBackground->click(); });
    EXPECT_EQ(adapter.ShowModal(), mrOk);
    QTimer::singleShot(0, form, [form] { form->close(); });
    EXPECT_EQ(adapter.ShowModal(), mrCancel) << "the frame's close box cancels";
    QTimer::singleShot(0, form, [&adapter] {
        adapter.Hide(); // hiding keeps the modal loop
        adapter.Show();
        adapter.Close();
    });
    EXPECT_EQ(adapter.ShowModal(), mrClose);
}

TEST(StatusFormTest, PseudoModalWindowBlocksTheOthers)
{
    QPushButton other(QStringLiteral("other"));
    other.show();
    int clicks = 0;
    QObject::connect(&other, &QPushButton::clicked, [&] { ++clicks; });

    // setModal shows the form and marks the other top-level widget with an UpdateCount of 1 while
    // it ignores clicks; unsetModal hides the form, removes the property and lets clicks through
    // again.
    TStatusFormAdapter adapter(3);
    adapter.setModal();
    EXPECT_TRUE(adapter.Form()->isVisible());
    EXPECT_EQ(other.property("UpdateCount").toInt(), 1);
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);

    adapter.unsetModal();
    EXPECT_FALSE(adapter.Form()->isVisible());
    EXPECT_FALSE(other.property("UpdateCount").isValid());
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

} // namespace
