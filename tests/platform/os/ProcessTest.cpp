/*
 * Tests the process helpers: identity queries checked against QCoreApplication, waiting on and
 * reaping a child, errors for missing programs, ShellStart running an executable with arguments
 * and a working directory in a new session or handing a document to xdg-open, and
 * SplitCommandLine's quoting rules. Scripts written into a temporary folder report back through a
 * ChildPipe. InheritedFd keeps that pipe's write end inheritable only while ShellStart runs, so
 * the pipe ends when the script exits.
 */
#include "platform/os/Process.h"
#include "platform/os/Files.h"
#include "platform/os/OSError.h"
#include "tests/platform/os/OSHelperMode.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A shell script that writes one line about itself to the file descriptor given in $REPORT_FD.
QString writeScript(const QTemporaryDir &dir, const char *name, const QByteArray &body)
{
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The shebang line lets the file be started directly as a program once chmod has made it
    // executable.
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

// Keeps the pipe's write end open in started children only while set.
class InheritedFd
{
public:
    // Clearing FD_CLOEXEC and exporting REPORT_FD lets scripts started during this object's life
    // write to the descriptor by its number.
    explicit InheritedFd(int fd)
        : FFd(fd)
        , FEnv("REPORT_FD", QByteArray::number(fd))
    {
        ::fcntl(FFd, F_SETFD, 0);
    }
    // Restoring close-on-exec keeps later children from holding the write end open and delaying
    // end of file.
    ~InheritedFd() { ::fcntl(FFd, F_SETFD, FD_CLOEXEC); }

private:
    int FFd;
    ScopedEnv FEnv;
};
} // namespace

TEST(Process, OwnIdentity)
{
    EXPECT_EQ(ExecutablePath(), QCoreApplication::applicationFilePath());
    EXPECT_EQ(ExecutableDir(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(CurrentProcessId(), QCoreApplication::applicationPid());
    EXPECT_EQ(ProcessExePath(CurrentProcessId()), ExecutablePath());
}

TEST(Process, WaitTimesOutWhileRunningAndReportsTheEnd)
{
    const qint64 pid = StartProcess("sleep", {"30"});
    ASSERT_GT(pid, 0) << SysErrorMessage(GetLastOSError()).toStdString();
    // A 50 ms wait on a 30-second sleep must time out and leave the process running.
    EXPECT_EQ(WaitForProcess(pid, 50), TWaitResult::TimedOut);
    EXPECT_TRUE(IsProcessRunning(pid));
    EXPECT_EQ(ProcessName(pid), "sleep");

    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    EXPECT_EQ(WaitForProcess(pid, 10000), TWaitResult::Exited);
    // The child has been reaped: the id is gone.
    EXPECT_FALSE(IsProcessRunning(pid));
    // Waiting again on an id already reaped still reports Exited, while pid 0 reports Failed.
    EXPECT_EQ(WaitForProcess(pid, 10000), TWaitResult::Exited);
    EXPECT_EQ(WaitForProcess(0, 10), TWaitResult::Failed);
}

TEST(Process, StartFailsForAMissingProgram)
{
    EXPECT_EQ(StartProcess("no-such-program-here", {}), -1);
    EXPECT_EQ(GetLastOSError(), ENOENT);
    EXPECT_FALSE(ShellStart("/no/such/file.txt", {}));
    EXPECT_EQ(GetLastOSError(), ENOENT);
}

TEST(Process, ShellStartRunsAnExecutableInItsOwnSession)
{
    QTemporaryDir dir;
    QDir().mkdir(dir.filePath("work"));
    // The script prints both arguments, its working directory and its session id (the sixth field
    // of /proc/<pid>/stat), separated by '|'.
    const QString script
            = writeScript(dir,
                          "tool",
                          "echo \"$1|$2|$(pwd)|$(cut -d' ' -f6 /proc/$$/stat)\" >&$REPORT_FD");
    ChildPipe pipe;
    {
        InheritedFd inherited(pipe.writeFd());
        ASSERT_TRUE(ShellStart(script, {"two words", "/AFTERUPDATE"}, dir.filePath("work")));
    }
    // Closing the test's own write end leaves the script as the only writer, so readAll ends when
    // the script does.
    pipe.closeWriteEnd();
    const QList<QByteArray> fields = pipe.readAll(10000).trimmed().split('|');
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0], "two words");
    EXPECT_EQ(fields[1], "/AFTERUPDATE");
    EXPECT_EQ(QFile::decodeName(fields[2]), dir.filePath("work"));
    // A session id that differs from the test's shows the script was started in a new session.
    EXPECT_NE(fields[3].toLongLong(), qint64(::getsid(0)));
}

TEST(Process, ShellStartOpensADocumentWithXdgOpen)
{
    QTemporaryDir dir;
    // A fake xdg-open placed first on PATH records its argument count and its first argument. The
    // expectation is the document alone, without the "ignored" argument.
    writeScript(dir, "xdg-open", "echo \"$#|$1\" >&$REPORT_FD");
    const QString document = dir.filePath("report.xls");
    QFile(document).open(QIODevice::WriteOnly);
    ScopedEnv path("PATH", QFile::encodeName(dir.path()) + ":/usr/bin:/bin");
    ChildPipe pipe;
    {
        InheritedFd inherited(pipe.writeFd());
        ASSERT_TRUE(ShellStart(document, {"ignored"}, dir.path()));
    }
    pipe.closeWriteEnd();
    EXPECT_EQ(QFile::decodeName(pipe.readAll(10000).trimmed()), "1|" + document);
}

TEST(Process, SplitCommandLine)
{
    const struct
    {
        const char *name;
        const char *text;
        QStringList expected;
    } rows[] = {
            {"blanks separate",
             " /INI:a.ini  /UPDATEMODE\t/X ",
             {"/INI:a.ini", "/UPDATEMODE", "/X"}},
            {"quotes group",
             "\"/UPDATESHAREPATH:C:\\My Share\" /AFTERUPDATE",
             {"/UPDATESHAREPATH:C:\\My Share", "/AFTERUPDATE"}},
            {"doubled quote inside quotes", "\"say \"\"hi\"\"\"", {"say \"hi\""}},
            {"quotes inside a word", "/P:\"a b\"c", {"/P:a bc"}},
            {"empty quoted argument", "\"\" x", {"", "x"}},
            {"empty text", "", {}},
    };
    // Each row carries its case name, which is printed with a failing comparison.
    for (const auto &row : rows)
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(row.text)), row.expected) << row.name;
}
