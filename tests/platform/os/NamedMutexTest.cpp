/*
 * Tests NamedMutex as a lock between owners of one name: a holder shuts out other objects and
 * other processes, Exists reports whether anyone holds the name, and releasing or the holder's
 * death frees it. The lock-file test pins each name to its own file of plain characters under the
 * test home's runtime folder, even where names differ only in case or in replaced characters.
 */
#include "platform/os/NamedMutex.h"
#include "platform/os/Process.h"
#include "platform/os/SpecialFolders.h"
#include "tests/platform/os/OSHelperMode.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

TEST(NamedMutex, OwnersExcludeEachOther)
{
    TestHome home;
    const QString name = "NVX Soft Mutex: updater";
    NamedMutex first(name);
    NamedMutex second(name);
    EXPECT_FALSE(NamedMutex::Exists(name));
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_TRUE(first.TryAcquire()); // already held: no-op
    EXPECT_FALSE(second.TryAcquire());
    // Acquire(30) gives up while first still holds the lock, whereas Acquire(-1) further down
    // waits without limit and succeeds after Release.
    EXPECT_FALSE(second.Acquire(30));
    EXPECT_TRUE(NamedMutex::Exists(name));
    first.Release();
    EXPECT_FALSE(NamedMutex::Exists(name));
    EXPECT_TRUE(second.Acquire(-1));
}

TEST(NamedMutex, LockFileIsASafeNameInTheRuntimeFolder)
{
    TestHome home;
    const QString path = NamedMutex("NVX Soft Mutex: ClientUpdater_A_B").LockFilePath();
    EXPECT_TRUE(path.startsWith(home.file("runtime") + '/'));
    EXPECT_FALSE(path.mid(home.file("runtime").size() + 1)
                         .contains(QRegularExpression("[^A-Za-z0-9._-]")));
    // Names that differ only in replaced characters stay different mutexes.
    EXPECT_NE(NamedMutex("a:b").LockFilePath(), NamedMutex("a_b").LockFilePath());
    EXPECT_NE(NamedMutex("Mutex").LockFilePath(), NamedMutex("mutex").LockFilePath());
}

TEST(NamedMutex, HeldByAnotherProcessUntilItIsKilled)
{
    TestHome home;
    const QString name = "QorToExcelMutex";
    ChildPipe report;
    ChildPipe lifeline;
    const qint64 pid = StartMutexHolder(name, report, lifeline);
    ASSERT_GT(pid, 0);
    // The child writes '1' only after its TryAcquire succeeded, so the checks below run while it
    // holds the lock.
    ASSERT_EQ(report.readByte(10000), '1');

    NamedMutex mine(name);
    EXPECT_FALSE(mine.TryAcquire());
    EXPECT_TRUE(NamedMutex::Exists(name));

    // SIGKILL gives the child no chance to release, so the checks after it show that the lock ends
    // with the process itself.
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_EQ(WaitForProcess(pid, 10000), TWaitResult::Exited);
    EXPECT_FALSE(NamedMutex::Exists(name));
    EXPECT_TRUE(mine.TryAcquire());
}
