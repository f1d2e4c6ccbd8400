/*
 * Implements the process functions on Linux. A program is resolved first: a name with a "/" is
 * made absolute, and a bare name is searched in PATH. It is then started with posix_spawn.
 * ShellStart spawns in a new session, hands anything that is not an executable to xdg-open, and
 * reaps the child on a detached thread. StartProcess leaves reaping to WaitForProcess, which waits
 * on a pidfd and otherwise checks processAlive with a growing pause. Other processes are examined
 * through /proc, kill and waitpid.
 */
#include "platform/os/Process.h"

#include "platform/os/Files.h"
#include "platform/os/OSError.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {
QString readLink(const QByteArray &link)
{
    // readlink stores no terminating NUL and returns the byte count, so the buffer is cut to that
    // count before decoding; a failure gives an empty string.
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const ssize_t size = ::readlink(link.constData(), buffer.data(), size_t(buffer.size()));
    if (size < 0)
        return QString();
    buffer.truncate(size);
    return QFile::decodeName(buffer);
}

QByteArray procFile(qint64 pid, const char *name)
{
    // For pid 42 and "stat" this gives "/proc/42/stat".
    return "/proc/" + QByteArray::number(pid) + '/' + name;
}

bool isExecutableFile(const QByteArray &path)
{
    struct stat st;
    // A folder can carry the execute bit too, so S_ISREG is required besides access(X_OK).
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode)
           && ::access(path.constData(), X_OK) == 0;
}

// Relative names are taken from the current folder, also when the program runs in another one.
QString absolutePath(const QString &file)
{
    return QFileInfo(ToNativePath(file)).absoluteFilePath();
}

// The program to run for a file name: a name with a "/" as it is, a bare name from PATH. Empty
// when a bare name is not found.
QByteArray findProgram(const QString &file)
{
    const QByteArray native = QFile::encodeName(ToNativePath(file));
    // A name with a slash is returned without any check that it exists or is executable;
    // ShellStart checks that itself.
    if (native.contains('/'))
        return QFile::encodeName(absolutePath(file));
    const QByteArray path = qgetenv("PATH");
    for (const QByteArray &folder : path.split(':')) {
        // An empty PATH entry means the current folder. With PATH "/usr/bin::/bin" and "tool" the
        // candidates are /usr/bin/tool, ./tool and /bin/tool, and the first executable one wins.
        const QByteArray candidate = (folder.isEmpty() ? QByteArray(".") : folder) + '/' + native;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return QByteArray();
}

// posix_spawn with our settings: arguments, working folder, a clean signal mask and default
// SIGPIPE handling (the parent may ignore it), optionally a new session.
pid_t spawn(const QByteArray &program, const QStringList &args, const QString &dir, bool newSession)
{
    // argv points into these QByteArrays, so they must live until posix_spawn returns. argv[0] is
    // the resolved path, not the name the caller gave.
    QList<QByteArray> encoded{program};
    for (const QString &arg : args)
        encoded.append(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &arg : encoded)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    const QByteArray nativeDir = QFile::encodeName(ToNativePath(dir));
    // Without a folder the child keeps this process's current folder.
    if (!nativeDir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, nativeDir.constData());
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    const int error
            = ::posix_spawn(&pid, program.constData(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error instead of setting errno, so the code is stored as the last
    // error here.
    if (error != 0) {
        SetLastOSError(error);
        return -1;
    }
    return pid;
}

void reapIfChild(pid_t pid)
{
    const int saved = errno;
    // With WNOHANG this collects a finished child's status and fails harmlessly for a non-child.
    // errno is restored so that the caller's error state is untouched.
    while (::waitpid(pid, nullptr, WNOHANG) < 0 && errno == EINTR) {
    }
    errno = saved;
}

// True while the process exists and is not a zombie; a finished child is reaped.
bool processAlive(pid_t pid)
{
    int status;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    // waitpid returning the pid means the child had ended and is reaped now.
    if (reaped == pid)
        return false;
    // Signal 0 only tests for the process; EPERM means it exists under another user and so counts
    // as alive.
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    // A finished child of another process stays a zombie until that process reaps it.
    QFile stat(QString::fromLatin1(procFile(pid, "stat")));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold blanks or ")", so the state is taken after the last ")".
    // For "42 (my prog) Z 1" the character two places after it is "Z".
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName < 0 || line.mid(afterName + 2, 1) != "Z";
}

bool validPid(qint64 pid)
{
    // pid_t is an int, so larger ids would wrap. Zero and negative ids would address process
    // groups or any child in kill and waitpid.
    if (pid > 0 && pid <= INT_MAX)
        return true;
    SetLastOSError(EINVAL);
    return false;
}
} // namespace

QString ExecutablePath()
{
    return readLink("/proc/self/exe");
}

QString ExecutableDir()
{
    return ExtractFileDir(ExecutablePath());
}

qint64 CurrentProcessId()
{
    return ::getpid();
}

QStringList ProcessArguments()
{
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    // For "prog\0-a\0b\0" the parts are prog, -a, b and "", and the result is -a, b.
    const QList<QByteArray> parts = cmdline.readAll().split('\0');
    QStringList arguments;
    // The buffer ends with a NUL, which leaves one empty part after the last argument.
    for (qsizetype i = 1; i + 1 < parts.size(); ++i)
        arguments.append(QString::fromLocal8Bit(parts[i]));
    return arguments;
}

QStringList SplitCommandLine(const QString &commandLine)
{
    QStringList result;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine.at(i);
        // A quote always marks an argument, so "" alone yields an empty argument. Inside quotes a
        // doubled quote adds one: "a""b" yields a"b.
        if (c == QLatin1Char('"')) {
            inArgument = true;
            if (quoted && i + 1 < commandLine.size() && commandLine.at(i + 1) == QLatin1Char('"')) {
                current += c;
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            // Runs of blanks add nothing because inArgument is already false after the first one.
            if (inArgument)
                result.append(std::exchange(current, QString()));
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // An unclosed quote still ends the last argument at the end of the text.
    if (inArgument)
        result.append(current);
    return result;
}

bool ShellStart(const QString &file, const QStringList &args, const QString &dir)
{
    QByteArray program = findProgram(file);
    QStringList arguments = args;
    // A missing program, or a path that is not an executable regular file, is opened with
    // xdg-open. The target is made absolute first so that dir cannot change what it names.
    if (program.isEmpty() || !isExecutableFile(program)) {
        const QString target = absolutePath(file);
        if (!FileExists(target) && !DirectoryExists(target)) {
            SetLastOSError(ENOENT);
            return false;
        }
        program = findProgram(QStringLiteral("xdg-open"));
        if (program.isEmpty()) {
            SetLastOSError(ENOENT);
            return false;
        }
        arguments = QStringList{target};
    }
    // Its own session keeps the program out of this process's session and terminal signals.
    const pid_t pid = spawn(program, arguments, dir, true);
    if (pid < 0)
        return false;
    // Nobody waits for a shell-started program; a thread of its own collects its exit status so
    // that it does not linger as a zombie while this process lives.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

qint64 StartProcess(const QString &file, const QStringList &args, const QString &dir)
{
    // Unlike ShellStart, a path with a "/" is not checked here; posix_spawn then reports the
    // failure, such as ENOENT or EACCES.
    const QByteArray program = findProgram(file);
    if (program.isEmpty()) {
        SetLastOSError(ENOENT);
        return -1;
    }
    return spawn(program, args, dir, false);
}

TWaitResult WaitForProcess(qint64 pid, int timeoutMs)
{
    if (!validPid(pid))
        return TWaitResult::Failed;
    // A timeout of 0 polls once without waiting.
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                  : QDeadlineTimer(timeoutMs);
    // The pidfd becomes readable once the process has ended; syscall sets errno when it fails.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0) {
        for (;;) {
            pollfd item{fd, POLLIN, 0};
            // The time left is recomputed after each EINTR and clamped to INT_MAX, so retries keep
            // the original deadline.
            const int wait = deadline.isForever()
                                     ? -1
                                     : int(qMin<qint64>(deadline.remainingTime(), INT_MAX));
            const int ready = ::poll(&item, 1, wait);
            if (ready < 0 && errno == EINTR)
                continue;
            // close may change errno, so the poll error is saved first.
            const int saved = errno;
            ::close(fd);
            if (ready < 0) {
                SetLastOSError(saved);
                return TWaitResult::Failed;
            }
            if (ready == 0)
                return TWaitResult::TimedOut;
            // The pidfd only signals the end; a child of this process still needs waitpid to leave
            // no zombie.
            reapIfChild(pid_t(pid));
            return TWaitResult::Exited;
        }
    }
    // ESRCH means no process has this id, which counts as ended. Other failures, such as a kernel
    // without pidfd_open, fall through to polling.
    if (errno == ESRCH)
        return TWaitResult::Exited;
    // Kernels without process descriptors: look again at growing intervals of at most 50 ms.
    int interval = 1;
    while (processAlive(pid_t(pid))) {
        if (deadline.hasExpired())
            return TWaitResult::TimedOut;
        // For a deadline 30 ms away the pauses are 1, 2, 4 and 8 ms, then at most the time left,
        // so no pause runs past the deadline.
        const qint64 pause = deadline.isForever()
                                     ? interval
                                     : qMin<qint64>(interval, deadline.remainingTime());
        ::usleep(useconds_t(pause * 1000));
        interval = qMin(interval * 2, 50);
    }
    return TWaitResult::Exited;
}

bool IsProcessRunning(qint64 pid)
{
    return validPid(pid) && processAlive(pid_t(pid));
}

QString ProcessName(qint64 pid)
{
    if (!validPid(pid))
        return QString();
    QFile comm(QString::fromLatin1(procFile(pid, "comm")));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    // comm ends with a newline, which trimmed removes.
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

QString ProcessExePath(qint64 pid)
{
    return validPid(pid) ? readLink(procFile(pid, "exe")) : QString();
}
