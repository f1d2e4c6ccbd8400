#include "updater/server/NServerJobs.h"

#include "basalt/utils/NXMLUtils.h"
#include "platform/codec/Md5.h"
#include "platform/com/ComBase.h"
#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/gui/Application.h"
#include "updater/server/NError.h"
#include "updater/server/NServerMain.h"
#include "updater/server/NServerResult.h"
#include "updater/server/ServerServices.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>

namespace {

constexpr char JobStartedMark[] = "job started:";
const QString JobStartedPrefix = QString::fromLatin1(JobStartedMark);

// A hand-over to another thread through Qt (the thread pool's queue, a queued call) is ordered by
// Qt's own synchronisation, which a race detector cannot see in a Qt that was not built for it.
// Ours also pass this lock so that the order is visible: the sending thread posts while holding
// it and the receiving thread takes it before touching what it was given. It is held only for
// the post and for that first step, never while waiting for anything.
std::mutex HandOverLock;

template<typename TPost>
void HandOver(TPost APost)
{
    std::lock_guard lock(HandOverLock);
    APost();
}

void TakeOver()
{
    std::lock_guard lock(HandOverLock);
}

// Calls from the poll threads that must run on the main thread, synchronously. They are queued
// here and drained both by a queued call on the main thread's event queue and by a main thread
// that blocks waiting for a poll task: a waited job must not dead-lock on its own status callback.
class TMainThreadCalls
{
public:
    static TMainThreadCalls &Instance()
    {
        static TMainThreadCalls instance;
        return instance;
    }

    static bool OnMainThread()
    {
        QCoreApplication *app = QCoreApplication::instance();
        return !app || QThread::currentThread() == app->thread();
    }

    // Runs AProc on the main thread and returns when it has run; its exception is raised here.
    void RunSync(const std::function<void()> &AProc)
    {
        if (OnMainThread()) {
            AProc();
            return;
        }
        std::promise<void> done;
        std::future<void> result = done.get_future();
        {
            std::lock_guard lock(FLock);
            FCalls.push_back([&] {
                try {
                    AProc();
                    done.set_value();
                } catch (...) {
                    done.set_exception(std::current_exception());
                }
            });
        }
        FChanged.notify_all();
        HandOver([this] {
            QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [this] {
                        TakeOver();
                        Drain();
                    },
                    Qt::QueuedConnection);
        });
        result.get();
    }

    // Main thread: runs the waiting calls.
    void Drain()
    {
        std::unique_lock lock(FLock);
        DrainLocked(lock);
    }

    // Main thread or any: blocks until ADone holds, running the waiting calls on the main thread.
    void WaitUntil(const std::function<bool()> &ADone)
    {
        const bool main = OnMainThread();
        std::unique_lock lock(FLock);
        for (;;) {
            if (main)
                DrainLocked(lock);
            if (ADone())
                return;
            FChanged.wait(lock);
        }
    }

    // Blocks for ATime or until AStop holds (checked when the waiters are woken).
    void WaitFor(std::chrono::milliseconds ATime, const std::function<bool()> &AStop)
    {
        std::unique_lock lock(FLock);
        FChanged.wait_for(lock, ATime, AStop);
    }

    // Wakes the waiters after a change of what their predicate reads (under Lock()).
    std::mutex &Lock() { return FLock; }
    void Notify() { FChanged.notify_all(); }

private:
    void DrainLocked(std::unique_lock<std::mutex> &lock)
    {
        while (!FCalls.empty()) {
            std::function<void()> call = std::move(FCalls.front());
            FCalls.pop_front();
            lock.unlock();
            call();
            lock.lock();
        }
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::function<void()>> FCalls;
};

// Runs a call on the main thread later; an exception that leaves it is reported as one reaching
// the application (the silent abort is not reported).
void QueueToMainThread(std::function<void()> AProc)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    HandOver([&] {
        QMetaObject::invokeMethod(
                app,
                [proc = std::move(AProc)] {
                    TakeOver();
                    try {
                        proc();
                    } catch (const std::exception &e) {
                        Application().HandleException(e);
                    }
                },
                Qt::QueuedConnection);
    });
}

} // namespace

// The poll task: one run on the thread pool. Its state is read by the job (GetJob_ID, Cancel,
// Wait) on the main thread while the pool thread works, hence the atomics and the shared lock.
class TNServerJobThreadTask : public std::enable_shared_from_this<TNServerJobThreadTask>
{
public:
    TNServerJobThreadTask(const ComPtr<TNServerJob> &AJob, int AJob_ID, bool AWait)
        : FJob(AJob)
        , FJob_ID(AJob_ID)
        , FWait(AWait)
    {}

    int Job_ID() const { return FJob_ID.load(); }

    void Start()
    {
        HandOver([this] {
            QThreadPool::globalInstance()->start([self = shared_from_this()] {
                TakeOver();
                self->Execute();
            });
        });
    }

    // Stops the poll at its next step; a wait between two polls ends at once.
    void Cancel()
    {
        FCancelled.store(true);
        std::lock_guard lock(TMainThreadCalls::Instance().Lock());
        TMainThreadCalls::Instance().Notify();
    }

    // Blocks until the work has ended; raises a failure that was not an Exception.
    void Wait()
    {
        TMainThreadCalls::Instance().WaitUntil([this] { return FDone; });
        if (FFailure)
            std::rethrow_exception(FFailure);
    }

private:
    void Execute()
    {
        const HRESULT com = CoInitialize();
        try {
            Work();
        } catch (...) {
            FFailure = std::current_exception();
        }
        ComPtr<TNServerJob> job = std::move(FJob);
        job->ClearThreadTask(this);
        if (SUCCEEDED(com))
            CoUninitialize();
        {
            std::lock_guard lock(TMainThreadCalls::Instance().Lock());
            FDone = true;
            TMainThreadCalls::Instance().Notify();
        }
        Complete(job);
    }

    void Work()
    {
        TNServer *server = FJob->GetServer();
        try {
            if (FJob_ID.load() < 0) {
                const QString reply = server->ProcessJob(FJob->GetTaskDoc().xml());
                if (!reply.startsWith(JobStartedPrefix)) {
                    FJob->SetResultData(reply);
                    return;
                }
                FJob_ID.store(StrToInt(reply.mid(JobStartedPrefix.size())));
            }
            for (int poll = 0; !FCancelled.load(); ++poll) {
                const TNServerJobStatus status = server->GetJobStatus(FJob_ID.load());
                if (const TNServerJobStatusProc proc = FJob->GetStatusProc())
                    TMainThreadCalls::Instance().RunSync([&] { proc(status); });
                if (status.Complete()) {
                    FJob->SetResultData(server->FetchJob(FJob_ID.load()));
                    return;
                }
                SleepFor(PollInterval(poll));
            }
        } catch (const Exception &e) {
            FJob->SetResultData(ErrorToResultText(e));
        }
    }

    void SleepFor(int AMilliseconds)
    {
        if (const auto hook = ServerServices::Current().PollWait) {
            hook(AMilliseconds);
            return;
        }
        TMainThreadCalls::Instance().WaitFor(std::chrono::milliseconds(AMilliseconds),
                                             [this] { return FCancelled.load(); });
    }

    // After the work: a failure of a background run reaches the application on the main thread;
    // a background run that was not cancelled queues its result callback there.
    void Complete(const ComPtr<TNServerJob> &AJob)
    {
        if (FWait)
            return;
        if (FFailure) {
            QueueToMainThread([failure = FFailure] { std::rethrow_exception(failure); });
            return;
        }
        if (FCancelled.load())
            return;
        QueueToMainThread([AJob] {
            bool redo = false;
            AJob->CallResultProc(redo);
            if (redo)
                AJob->RunLoop(false);
        });
    }

    ComPtr<TNServerJob> FJob;
    std::atomic<int> FJob_ID;
    const bool FWait;
    std::atomic<bool> FCancelled{false};
    bool FDone = false; // under TMainThreadCalls::Lock()
    std::exception_ptr FFailure;
};

TNServerJob::TNServerJob(TNServer *AServer, const IXMLNode &ATaskDoc, int AFlags)
    : FServer(AServer)
    , FTaskDoc(ATaskDoc)
    , FFlags(AFlags)
{}

TNServerJob::~TNServerJob() = default;

bool TNServerJob::GetRunning()
{
    std::lock_guard lock(FLock);
    return static_cast<bool>(FThreadTask);
}

QString TNServerJob::GetResultData()
{
    std::lock_guard lock(FLock);
    return FResultData;
}

void TNServerJob::SetResultData(const QString &AValue)
{
    std::lock_guard lock(FLock);
    FResultData = AValue;
}

TNServerJobStatusProc TNServerJob::GetStatusProc()
{
    std::lock_guard lock(FLock);
    return FStatusProc;
}

void TNServerJob::SetStatusProc(const TNServerJobStatusProc &AValue)
{
    std::lock_guard lock(FLock);
    FStatusProc = AValue;
}

std::shared_ptr<TNServerJobThreadTask> TNServerJob::ThreadTask()
{
    std::lock_guard lock(FLock);
    return FThreadTask;
}

void TNServerJob::ClearThreadTask(const TNServerJobThreadTask *ATask)
{
    std::lock_guard lock(FLock);
    if (FThreadTask.get() == ATask)
        FThreadTask.reset();
}

int TNServerJob::GetJob_ID()
{
    const auto task = ThreadTask();
    return task ? task->Job_ID() : -1;
}

void TNServerJob::Run(bool AWait, const TNServerJobResultProc &AResultProc)
{
    Prepare(AWait, AResultProc);
    RunLoop(AWait);
}

void TNServerJob::Prepare(bool AWait, const TNServerJobResultProc &AResultProc)
{
    FResultProc = AResultProc;
    const IXMLDOMElement root = IXMLDOMElement::Cast(FTaskDoc);
    if (!AWait && !root.hasAttribute(QStringLiteral("timeout")))
        root.setAttribute(QStringLiteral("timeout"), QStringLiteral("1000"));
    root.setAttribute(QStringLiteral("TRUST_CODE"), NServerTrustCode(FTaskDoc));
    root.setAttribute(QStringLiteral("zip_result"),
                      FServer->ServerCompression() ? QStringLiteral("1") : QStringLiteral("0"));
}

void TNServerJob::StartUtf8()
{
    Prepare(true, {});
    try {
        FServer->CheckInit();
    } catch (const Exception &) {
        FStartFailure = std::current_exception();
        return;
    }
    FCall = FServer->StartJobUtf8(FTaskDoc.xml());
}

void TNServerJob::FinishUtf8(const TNServerJobResultProc &AResultProc,
                             TPackedReply &AReply,
                             const TNServerStepRunner &ARoute)
{
    FResultProc = AResultProc;
    if (FStartFailure)
        std::rethrow_exception(std::exchange(FStartFailure, nullptr));
    bool plain = false;
    int jobID = -1;
    const bool started = SendFirst(
            [&] {
                std::exchange(FCall, nullptr)->Finish(AReply);
                plain = IsPlainReply(AReply.Head());
                return plain ? QString() : QString::fromUtf8(AReply.Text());
            },
            jobID);
    // The result procedure would find no error in a plain reply and change nothing.
    if (plain)
        return;
    const auto route = [&] {
        if (started)
            Poll(jobID, true);
        bool redo = false;
        CallResultProc(redo);
        if (redo)
            RunLoop(true);
    };
    if (ARoute)
        ARoute(route);
    else
        route();
    AReply = TPackedReply(GetResultData().toUtf8());
}

bool TNServerJob::IsPlainReply(QByteArrayView AReply) const
{
    if (AReply.startsWith(JobStartedMark) || IsServerErrorText(AReply))
        return false;
    // The parts of a batch task are checked against the parts of its result.
    return IXMLDOMElement::Cast(FTaskDoc).nodeName() != u"TASK";
}

void TNServerJob::RunLoop(bool AWait)
{
    bool redo;
    do {
        redo = false;
        // A background poll calls the result procedure from the main thread when it completes;
        // calling it here as well would deliver one result twice.
        if (!DoRun(AWait))
            CallResultProc(redo);
    } while (redo);
}

bool TNServerJob::SendFirst(const std::function<QString()> &ASend, int &AJobID)
{
    SetResultData(QString());
    try {
        const QString reply = ASend();
        if (!reply.startsWith(JobStartedPrefix)) {
            SetResultData(reply);
            return false;
        }
        AJobID = StrToInt(reply.mid(JobStartedPrefix.size()));
        return true;
    } catch (const Exception &e) {
        SetResultData(ErrorToResultText(e));
        return false;
    }
}

bool TNServerJob::DoRun(bool AWait)
{
    FServer->CheckInit();
    int jobID = -1;
    if ((AWait || (FFlags & FLAG_SEND_FIRST))
        && !SendFirst([this] { return FServer->ProcessJob(FTaskDoc.xml()); }, jobID))
        return false;
    return Poll(jobID, AWait);
}

bool TNServerJob::Poll(int AJobID, bool AWait)
{
    auto task = std::make_shared<TNServerJobThreadTask>(ComPtr<TNServerJob>(this), AJobID, AWait);
    {
        std::lock_guard lock(FLock);
        FThreadTask = task;
    }
    task->Start();
    if (!AWait)
        return true;
    task->Wait();
    ClearThreadTask(task.get());
    return false;
}

void TNServerJob::CallResultProc(bool &ARedo)
{
    if (FResultProc)
        FResultProc(this, ARedo);
}

void TNServerJob::Wait()
{
    if (const auto task = ThreadTask()) {
        task->Wait();
        ClearThreadTask(task.get());
    }
}

void TNServerJob::Cancel()
{
    if (const auto task = ThreadTask()) {
        if (task->Job_ID() >= 0)
            FServer->CancelJob(task->Job_ID());
        task->Cancel();
    }
}

int PollInterval(int APollIndex)
{
    constexpr int Steps = 6;
    return APollIndex < Steps ? 500 << APollIndex : 30000;
}

QString NServerTrustCode(const IXMLNode &ATaskDoc)
{
    const IXMLDOMElement root = IXMLDOMElement::Cast(ATaskDoc);
    QString text = root.nodeName();
    for (const char *name :
         {"action", "ID", "VERSION", "DOCUMENT_ID", "DOCUMENTCLASS_ID", "ref_name"}) {
        const QString attr = QString::fromLatin1(name);
        if (root.hasAttribute(attr))
            text += VarToStr(root.getAttribute(attr));
    }
    return Md5Hex(text.toUtf8());
}

QString ErrorToResultText(const Exception &E)
{
    const QString message = E.Message();
    if (message.startsWith(QLatin1String("QOR-")))
        return message;
    const IXMLDOMElement root = IXMLDOMElement::Cast(XMLPr::NewDoc(QStringLiteral("ERROR")));
    XMLPr::SetCData(root, QStringLiteral("MESSAGE"), message);
    if (const auto *error = dynamic_cast<const ENError *>(&E))
        root.setAttribute(QStringLiteral("code"), error->Code());
    else if (const auto *com = dynamic_cast<const EOleSysError *>(&E))
        root.setAttribute(QStringLiteral("code"), com->ErrorCode());
    return QStringLiteral("exception:") + root.xml();
}

ComPtr<INServerJob> TNServer::ExecJob(const IXMLNode &ADoc,
                                      bool AWait,
                                      const TNServerJobResultProc &AResultProc)
{
    const ComPtr<TNServerJob> job = MakeCom<TNServerJob>(this, ADoc, TNServerJob::FLAG_SEND_FIRST);
    job->Run(AWait, AResultProc);
    return job;
}
