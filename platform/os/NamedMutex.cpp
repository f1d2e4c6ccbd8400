/*
 * Builds a mutex shared between processes from flock on a lock file in the run-time folder (mode
 * 0600). Create opens the file once and keeps the descriptor, lock takes an exclusive flock on it,
 * and Release closes the descriptor, which drops the lock. Exists probes with a separate
 * descriptor of its own. Each NamedMutex opens its own descriptor, so two objects with the same
 * name conflict even within one process.
 */
#include "platform/os/NamedMutex.h"

#include "platform/os/Files.h"
#include "platform/os/OSError.h"
#include "platform/os/SpecialFolders.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace {
QString lockFileOf(const QString &name)
{
    return RuntimeFilePath(name, QStringLiteral(".lock"));
}

int flockRetrying(int fd, int operation)
{
    // Retries when a signal interrupts the call (EINTR).
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}
} // namespace

NamedMutex::NamedMutex(QString name)
    : FName(std::move(name))
{}

NamedMutex::~NamedMutex()
{
    Release();
}

QString NamedMutex::LockFilePath() const
{
    return lockFileOf(FName);
}

bool NamedMutex::Create()
{
    if (FFd >= 0)
        return true;
    const QString path = LockFilePath();
    if (!ForceDirectories(ExtractFileDir(path)))
        return false;
    FFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return FFd >= 0;
}

bool NamedMutex::lock(bool wait)
{
    if (FHeld)
        return true;
    if (!Create())
        return false;
    // Without wait, LOCK_NB makes a held lock fail at once with EWOULDBLOCK.
    FHeld = flockRetrying(FFd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0;
    return FHeld;
}

bool NamedMutex::TryAcquire()
{
    return lock(false);
}

bool NamedMutex::Acquire(int timeoutMs)
{
    // A negative timeout blocks without limit.
    if (timeoutMs < 0)
        return lock(true);
    // flock has no time limit: try again at growing intervals of at most 50 ms.
    const QDeadlineTimer deadline(timeoutMs);
    int interval = 1;
    for (;;) {
        if (lock(false))
            return true;
        // Any failure other than a held lock ends the attempt at once.
        if (errno != EWOULDBLOCK || deadline.hasExpired())
            return false;
        ::usleep(useconds_t(qMin<qint64>(interval, deadline.remainingTime()) * 1000));
        // The sleeps run 1, 2, 4, … 32, then 50 ms each, always cut to the time left.
        interval = qMin(interval * 2, 50);
    }
}

void NamedMutex::Release()
{
    // Closing the only descriptor of the lock file releases the lock.
    if (FFd >= 0)
        ::close(std::exchange(FFd, -1));
    FHeld = false;
}

bool NamedMutex::Exists(const QString &name)
{
    const int fd = ::open(QFile::encodeName(lockFileOf(name)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Counts as held only when the probe is refused; a missing file means no holder.
    const bool held = flockRetrying(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // Closing drops the probe's own lock, if it got one.
    ::close(fd);
    return held;
}
