/*
 * Lets the test executable double as a child that holds a mutex, and gives tests pipes to talk to
 * such children. A global initialiser runs before main and diverts into holdMutex, which never
 * returns, when the helper variable asks for hold-mutex. StartMutexHolder exports the settings,
 * makes the child's pipe ends inheritable, starts the executable, then drops the parent's report
 * write end. ChildPipe opens both ends close-on-exec, so only ends explicitly made inheritable
 * reach a child.
 */
#include "tests/platform/os/OSHelperMode.h"

#include "platform/os/NamedMutex.h"
#include "platform/os/Process.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
int pollRead(int fd, const QDeadlineTimer &deadline)
{
    pollfd item{fd, POLLIN, 0};
    return ::poll(&item, 1, int(deadline.remainingTime()));
}

// Holds a mutex for the test: reports, then waits until the test's end of the lifeline closes.
[[noreturn]] void holdMutex()
{
    NamedMutex mutex(qEnvironmentVariable("QOR_OS_TEST_MUTEX"));
    // '0' is reported on failure too, so the test learns the outcome instead of timing out.
    const char taken = mutex.TryAcquire() ? '1' : '0';
    const int reportFd = qEnvironmentVariableIntValue("QOR_OS_TEST_REPORT_FD");
    const int lifelineFd = qEnvironmentVariableIntValue("QOR_OS_TEST_LIFELINE_FD");
    (void)!::write(reportFd, &taken, 1);
    ::close(reportFd);
    char byte;
    // The read returns when the test closes the lifeline's write end, or after sixty seconds at
    // most, so the child cannot linger past the test.
    pollRead(lifelineFd, QDeadlineTimer(60000));
    (void)!::read(lifelineFd, &byte, 1);
    ::_exit(0);
}

// Runs before main when the executable was started as a helper.
const bool helperMode = [] {
    if (qEnvironmentVariable("QOR_OS_TEST_HELPER") == QLatin1String("hold-mutex"))
        holdMutex();
    return false;
}();
} // namespace

ChildPipe::ChildPipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        FRead = fds[0];
        FWrite = fds[1];
    }
}

ChildPipe::~ChildPipe()
{
    closeWriteEnd();
    if (FRead >= 0)
        ::close(FRead);
}

void ChildPipe::closeWriteEnd()
{
    if (FWrite >= 0)
        ::close(FWrite);
    // Resetting to -1 lets the destructor call closeWriteEnd again without closing the same number
    // twice.
    FWrite = -1;
}

QByteArray ChildPipe::readAll(int timeoutMs)
{
    QByteArray result;
    const QDeadlineTimer deadline(timeoutMs);
    char buffer[512];
    // Reading stops at end of file, once every writer has closed its end, or when the deadline
    // passes.
    while (pollRead(FRead, deadline) > 0) {
        const ssize_t got = ::read(FRead, buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.append(buffer, got);
    }
    return result;
}

int ChildPipe::readByte(int timeoutMs)
{
    unsigned char byte;
    if (pollRead(FRead, QDeadlineTimer(timeoutMs)) <= 0 || ::read(FRead, &byte, 1) != 1)
        return -1;
    return byte;
}

namespace {
// Lets exactly the child's end of a pipe survive the start of a program.
QByteArray inheritable(int fd)
{
    ::fcntl(fd, F_SETFD, 0);
    return QByteArray::number(fd);
}
} // namespace

qint64 StartMutexHolder(const QString &mutexName, ChildPipe &report, ChildPipe &lifeline)
{
    ScopedEnv mode("QOR_OS_TEST_HELPER", "hold-mutex");
    ScopedEnv name("QOR_OS_TEST_MUTEX", mutexName.toUtf8());
    ScopedEnv reportFd("QOR_OS_TEST_REPORT_FD", inheritable(report.writeFd()));
    ScopedEnv lifelineFd("QOR_OS_TEST_LIFELINE_FD", inheritable(lifeline.readFd()));
    const qint64 pid = StartProcess(ExecutablePath(), {});
    // Dropping the parent's copy means the report pipe reaches end of file once the child exits.
    report.closeWriteEnd();
    ::fcntl(lifeline.readFd(), F_SETFD, FD_CLOEXEC);
    return pid;
}
