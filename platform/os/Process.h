#pragma once

#include <QString>
#include <QStringList>

// Processes: this process's identity, starting programs and documents, waiting for processes and
// looking at other processes. Any thread may call these functions. Failures are reported as
// false or -1 with the reason in the last error (OSError.h); nothing here raises.

// The full path of this process's executable (/proc/self/exe), and its folder without a
// trailing separator.
QString ExecutablePath();
QString ExecutableDir();
qint64 CurrentProcessId();
// The arguments this process was started with, as the system recorded them and before the
// application's own parsing, without the program path; empty when they cannot be read.
QStringList ProcessArguments();

// Splits a command-line text into arguments: blanks and tabs separate them, double quotes group
// text containing blanks, and inside quotes a doubled double quote stands for one. This reads
// back what the product writes when it quotes an argument list into one text.
QStringList SplitCommandLine(const QString &commandLine);

// Starts a file the way the desktop's shell does, detached in a session of its own in the folder
// dir (the current folder when empty). An executable file (a bare name is looked up in PATH) runs
// with the arguments; any other existing file or folder is handed to xdg-open, which opens it with
// its associated program (the arguments are not passed on). True once the program has started;
// the started process is never waited for by the caller and leaves no zombie behind.
bool ShellStart(const QString &file, const QStringList &args, const QString &dir = QString());

// Starts an executable file as a child of this process (a bare name is looked up in PATH) and
// returns its process id, or -1. The caller waits for it with WaitForProcess, which also
// collects its exit status.
qint64 StartProcess(const QString &file, const QStringList &args, const QString &dir = QString());

enum class TWaitResult { Exited, TimedOut, Failed };

// Waits until the process has ended or the timeout (in milliseconds; negative: no limit) has
// passed. A process that does not exist (any more) counts as ended. A child of this process is
// reaped once it has ended. Failed for an invalid id or a failing system call.
TWaitResult WaitForProcess(qint64 pid, int timeoutMs);

// True while the process exists and has not ended (a finished child of this process is reaped).
bool IsProcessRunning(qint64 pid);
// The short name of a process's program (as the system lists it); empty when it cannot be read.
QString ProcessName(qint64 pid);
// The full path of a process's executable; empty when it cannot be read (for example the process
// of another user).
QString ProcessExePath(qint64 pid);
