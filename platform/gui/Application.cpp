/*
 * Implements the process's single application object, which registers itself in gInstance. SIGTERM
 * and SIGHUP become a byte on a self-pipe whose read end a socket notifier watches on the main
 * thread. Those bytes, or the session manager's commit request, become one OnEndSession signal,
 * and the pipe route also terminates the loop. Run restarts the Qt event loop after each exception
 * until Terminate or a normal exit.
 */
#include "platform/gui/Application.h"

#include "platform/core/Exception.h"
#include "platform/gui/MessageBox.h"

#include <QApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

TApplication *gInstance = nullptr;

// The write end of the self-pipe: the signal handler can do nothing but write a byte to it, the
// main thread reads it through a socket notifier.
std::atomic<int> gSignalWriteFd{-1};
// The signal handler reads the descriptor from signal context, and only a lock-free atomic may be
// used there.
static_assert(std::atomic<int>::is_always_lock_free);

const int kSessionSignals[] = {SIGTERM, SIGHUP};
// Indexed like kSessionSignals, so the destructor can put each previous handler back.
struct sigaction gPreviousActions[std::size(kSessionSignals)];

extern "C" void OnSessionSignal(int signal)
{
    // write may change errno while the interrupted code depends on it, so errno is saved and
    // restored. The byte's value is never looked at.
    const int savedErrno = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(gSignalWriteFd.load(), &byte, 1);
    errno = savedErrno;
}

} // namespace

TApplication::TApplication()
    : FTitle(QCoreApplication::applicationName())
{
    Q_ASSERT(qApp);
    if (gInstance)
        qFatal("TApplication: one application object per process");
    gInstance = this;

    // Non-blocking means a full pipe drops the handler's byte instead of blocking inside the
    // signal, and it lets ReadSignalPipe's drain loop stop once the pipe is empty.
    if (::pipe2(FSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        // The descriptor is published before the handlers are installed, so no handler runs while
        // it is still -1.
        gSignalWriteFd.store(FSignalPipe[1]);
        FSignalNotifier = new QSocketNotifier(FSignalPipe[0], QSocketNotifier::Read, this);
        connect(FSignalNotifier, &QSocketNotifier::activated, this, &TApplication::ReadSignalPipe);
        struct sigaction action = {};
        action.sa_handler = OnSessionSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size(kSessionSignals); ++i)
            ::sigaction(kSessionSignals[i], &action, &gPreviousActions[i]);
    } else {
        qWarning("TApplication: no pipe for the end of the session; SIGTERM ends the process");
    }
    if (qGuiApp) {
        // The commit request only announces the end of the session; it does not terminate the
        // loop.
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this] { EndSession(false); });
    }
}

TApplication::~TApplication()
{
    // FSignalNotifier is set only when the pipe was made, so it also tells whether handlers were
    // installed. The old handlers go back before the descriptor is cleared and the pipe closed.
    if (FSignalNotifier) {
        for (size_t i = 0; i < std::size(kSessionSignals); ++i)
            ::sigaction(kSessionSignals[i], &gPreviousActions[i], nullptr);
        gSignalWriteFd.store(-1);
        ::close(FSignalPipe[0]);
        ::close(FSignalPipe[1]);
    }
    gInstance = nullptr;
}

void TApplication::SetTitle(const QString &title)
{
    FTitle = title;
    QGuiApplication::setApplicationDisplayName(title);
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents();
}

void TApplication::Terminate()
{
    FTerminated = true;
    // Only a running loop is told to quit: QCoreApplication::exit outside it would make every
    // later event loop of the process return at once.
    if (FRunning)
        QCoreApplication::exit(0);
}

int TApplication::Run()
{
    int exitCode = 0;
    FRunning = true;
    // exec returns only when the loop quits, which ends Run. After an exception the loop is
    // entered again unless the handler called Terminate.
    while (!FTerminated) {
        try {
            exitCode = QCoreApplication::exec();
            FTerminated = true;
        } catch (const std::exception &e) {
            HandleException(e);
        }
    }
    FRunning = false;
    return exitCode;
}

void TApplication::HandleException(const std::exception &e)
{
    if (dynamic_cast<const EAbort *>(&e))
        return;
    if (OnException)
        OnException(e);
    else
        ShowException(e);
}

void TApplication::ShowException(const std::exception &e)
{
    const auto *exception = dynamic_cast<const Exception *>(&e);
    const QString text = exception ? exception->Message() : QString::fromUtf8(e.what());
    ::MessageBox(text, FTitle, MB_OK | MB_ICONERROR);
}

int TApplication::MessageBox(const QString &text, const QString &caption, unsigned flags)
{
    return ::MessageBox(text, caption.isEmpty() ? FTitle : caption, flags);
}

void TApplication::ReadSignalPipe()
{
    bool signalled = false;
    char bytes[64];
    // Drains every byte so the notifier stops firing, which collapses several signals into one
    // EndSession. The loop ends on EOF or on any error other than EINTR.
    for (;;) {
        const ssize_t n = ::read(FSignalPipe[0], bytes, sizeof bytes);
        if (n > 0)
            signalled = true;
        else if (n == 0 || errno != EINTR)
            break;
    }
    if (signalled)
        EndSession(true);
}

void TApplication::EndSession(bool terminate)
{
    // Emitted only the first time, whichever source comes first; a later signal still terminates.
    if (!FSessionEnded) {
        FSessionEnded = true;
        emit OnEndSession();
    }
    if (terminate)
        Terminate();
}

TApplication &Application()
{
    // The constructor sets gInstance, and the qApp parent makes QApplication delete the object.
    if (!gInstance)
        (new TApplication)->setParent(qApp);
    return *gInstance;
}

TCursorGuard::TCursorGuard()
    : FActive(qGuiApp != nullptr)
{
    if (FActive)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TCursorGuard::~TCursorGuard()
{
    if (FActive)
        QGuiApplication::restoreOverrideCursor();
}
