/*
 * Tests crash recovery of the updater's file transaction. The file interposes the rename, unlink
 * and flush calls so that a forked child can die after its N-th file operation, or so that the
 * order of operations and flushes can be logged. One test kills a staging and commit run at each
 * kill point in turn, then runs RecoverInterruptedUpdate and checks that every file is left either
 * old or new. Another checks which leftovers recovery restores or deletes. The last checks where
 * the flushes fall around the commit renames. The globals below are shared by the interposed calls
 * and the tests.
 */
#include "updater/UpdateRecovery.h"
#include "tests/support/TestSupport.h"
#include "updater/ClientUpdateClasses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Kill points. The file operations of the transaction (renames and deletions through the platform
// layer) end up in these two calls; this test executable defines them, so that a child process can
// be killed with SIGKILL right after its N-th file operation. Outside such a child they only pass
// the call on to the kernel. The same calls, and the flushes to disk, are written down in order
// while gRecording is set.
namespace {
// Counts down to the kill; -1 or 0 never kills. It is set only in a forked child.
int gKillAfter = -1;
bool gRecording = false;
std::vector<std::string> gEvents;

// Decrements only while positive and dies when it reaches zero: with gKillAfter at 3, the third
// call raises SIGKILL.
void KillPoint()
{
    if (gKillAfter > 0 && --gKillAfter == 0)
        raise(SIGKILL);
}

void Record(const char *kind, const std::string &name)
{
    if (gRecording)
        gEvents.push_back(std::string(kind) + ' ' + name);
}

// Resolves the descriptor through its /proc symlink. readlink does not add a terminator, so the
// returned length bounds the string; on failure the name is empty.
std::string OpenedName(int fd)
{
    char name[4096];
    const ssize_t size = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                                  name,
                                  sizeof name);
    return size > 0 ? std::string(name, size_t(size)) : std::string();
}
} // namespace

extern "C" int renameat2(int oldDir,
                         const char *oldName,
                         int newDir,
                         const char *newName,
                         unsigned int flags) noexcept
{
    // The kernel call runs before the kill point, so a kill here always follows a completed
    // rename.
    const int result = int(syscall(SYS_renameat2, oldDir, oldName, newDir, newName, flags));
    Record("rename", newName);
    KillPoint();
    return result;
}

extern "C" int unlink(const char *name) noexcept
{
    // unlinkat with AT_FDCWD and no flags behaves like unlink, including resolving relative names
    // against the working directory.
    const int result = int(syscall(SYS_unlinkat, AT_FDCWD, name, 0));
    Record("unlink", name);
    KillPoint();
    return result;
}

extern "C" int syncfs(int fd) noexcept
{
    // Flushes are logged but are not kill points, so they do not add to the count.
    Record("syncfs", OpenedName(fd));
    return int(syscall(SYS_syncfs, fd));
}

extern "C" int fsync(int fd) noexcept
{
    Record("sync", OpenedName(fd));
    return int(syscall(SYS_fsync, fd));
}

namespace {

enum TFate { Replaced, Added, Removed };

struct PlannedFile
{
    QString name; // relative, "/" between levels
    TFate fate;
    QByteArray oldContent() const { return "old " + name.toUtf8(); }
    // The new content differs from the old one and is longer, so the two can never be mistaken for
    // each other.
    QByteArray newContent() const { return "new " + name.toUtf8() + " with more bytes"; }
};

// 50 files: 40 replaced, 5 added, 5 removed; every third in a sub-folder.
std::vector<PlannedFile> Plan()
{
    std::vector<PlannedFile> plan;
    for (int i = 0; i < 50; ++i) {
        // Indices 0–39 are replaced, 40–44 added and 45–49 removed.
        const TFate fate = i < 40 ? Replaced : i < 45 ? Added : Removed;
        // For example, i=3 gives "Sub/f03.bpl" and i=1 gives "f01.bpl"; 17 of the 50 indices are
        // divisible by 3.
        const QString name = QStringLiteral("%1f%2.bpl")
                                     .arg(i % 3 == 0 ? QStringLiteral("Sub/") : QString())
                                     .arg(i, 2, 10, QLatin1Char('0'));
        plan.push_back({name, fate});
    }
    return plan;
}

void WriteOrExit(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // _exit leaves the child with a status the parent can tell apart from SIGKILL, without running
    // the forked copy's exit handlers.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(content) != content.size())
        _exit(3);
}

// What one update run does: stage every file (backup renamed, new content written), then commit.
// Every file operation is a kill point.
void StageAndCommit(const QString &root, const std::vector<PlannedFile> &plan)
{
    TUpdaterTransaction::GlobalInitInstance();
    for (const PlannedFile &f : plan) {
        const QString target = root + QLatin1Char('/') + f.name;
        // Replaced and removed files first move to a backup without overwriting anything; exit
        // code 4 marks a failed move.
        if (f.fate != Added) {
            if (!RenameFileNoReplace(target, target + TUpdaterTransaction::DelSuffix))
                _exit(4);
            TUpdaterTransaction::GlobalAddChange(target + TUpdaterTransaction::DelSuffix,
                                                 actDelete);
        }
        if (f.fate != Removed) {
            WriteOrExit(target + TUpdaterTransaction::NewSuffix, f.newContent());
            // A plain write passes through neither interposed call, so this explicit kill point
            // makes each staged file a point of its own.
            KillPoint();
            TUpdaterTransaction::GlobalAddChange(target + TUpdaterTransaction::NewSuffix, actCopy);
        }
    }
    // Init must come before any GlobalAddChange, and Free after the commit.
    TUpdaterTransaction::GlobalCommitChanges();
    TUpdaterTransaction::GlobalFreeInstance();
}

std::optional<QByteArray> Content(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

TEST(UpdateRecoveryTest, KilledCommitIsRepairedAtEveryKillPoint)
{
    const std::vector<PlannedFile> plan = Plan();
    int killPoints = 0;
    // Each pass kills one step later than the last, in a fresh folder holding only the old files.
    for (int killAfter = 1;; ++killAfter) {
        SCOPED_TRACE(killAfter);
        QTemporaryDir dir;
        const QString root = dir.path();
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Sub")));
        for (const PlannedFile &f : plan) {
            if (f.fate != Added)
                WriteFile(root + QLatin1Char('/') + f.name, f.oldContent());
        }

        // Flushes stdio buffers before forking, so output buffered in the parent is not written
        // twice.
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gKillAfter = killAfter;
            StageAndCommit(root, plan);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A normal exit means killAfter went past the run's last operation.
        if (WIFEXITED(status)) {
            // The run got past its last operation: every kill point has been tried.
            ASSERT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ++killPoints;

        QStringList log;
        const int restored = RecoverInterruptedUpdate(root, [&log](const QString &line) {
            log.append(line);
        });
        // The returned count must match the "Restored " lines that were logged.
        EXPECT_EQ(restored, log.filter(QRegularExpression("^Restored ")).size());

        for (const PlannedFile &f : plan) {
            const std::optional<QByteArray> now = Content(root + QLatin1Char('/') + f.name);
            const bool isOld = now == f.oldContent();
            const bool isNew = now == f.newContent();
            // A replaced file may be old or new but never missing; an added file may be absent or
            // new; a removed file may be absent or old.
            switch (f.fate) {
            case Replaced:
                EXPECT_TRUE(isOld || isNew) << f.name.toStdString() << " lost";
                break;
            case Added:
                EXPECT_TRUE(!now || isNew) << f.name.toStdString();
                break;
            case Removed:
                EXPECT_TRUE(!now || isOld) << f.name.toStdString();
                break;
            }
        }
        // A second recovery finds nothing more to do.
        EXPECT_EQ(RecoverInterruptedUpdate(root, {}), 0);
    }
    // 40 backups and 45 staged files, 45 renames into place and 45 deletions.
    EXPECT_EQ(killPoints, 180);
    std::printf("kill points tried: %d\n", killPoints);
}

TEST(UpdateRecoveryTest, RestoresOnlyBackupsWithoutTarget)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Deep/Er")));
    WriteFile(root + "/Deep/Er/lost.ocx.~del", "old lost");
    WriteFile(root + "/kept.bpl", "new kept");
    WriteFile(root + "/kept.bpl.~del", "old kept");
    WriteFile(root + "/staged.bpl.~new", "staged");
    QStringList log;
    // Only the backup whose target is gone counts as restored. The backup beside kept.bpl is
    // deleted but still logged, which makes two log lines.
    EXPECT_EQ(RecoverInterruptedUpdate(root, [&log](const QString &line) { log.append(line); }), 1);
    EXPECT_EQ(Content(root + "/Deep/Er/lost.ocx"), QByteArray("old lost"));
    EXPECT_EQ(Content(root + "/kept.bpl"), QByteArray("new kept"));
    // A backup beside its target is one a committed update could not delete.
    EXPECT_FALSE(QFileInfo::exists(root + "/kept.bpl.~del"));
    // Staged files are outside recovery's reach.
    EXPECT_EQ(Content(root + "/staged.bpl.~new"), QByteArray("staged"));
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log.filter(root + "/Deep/Er/lost.ocx").size() == 1) << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter(root + "/kept.bpl.~del").size() == 1) << log.join('\n').toStdString();
}

TEST(UpdateRecoveryTest, CommitFlushesStagedFilesBeforeRenamingAndFoldersAfter)
{
    const std::vector<PlannedFile> plan = Plan();
    QTemporaryDir dir;
    // The logged flush names come from /proc and are resolved paths, so root must be canonical
    // too, for example when the temporary folder lies under a symlink.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Sub")));
    for (const PlannedFile &f : plan)
        if (f.fate != Added)
            WriteFile(root + QLatin1Char('/') + f.name, f.oldContent());
    // gKillAfter stays -1 here, so the run completes while being logged.
    gEvents.clear();
    gRecording = true;
    StageAndCommit(root, plan);
    gRecording = false;

    // Returns gEvents.size() for an event that was never logged.
    auto position = [](const std::string &event) {
        return std::find(gEvents.begin(), gEvents.end(), event) - gEvents.begin();
    };
    // Lists the renames into final names of the 45 files that survive the commit.
    const auto commitRenames = [&] {
        std::vector<ptrdiff_t> found;
        for (const PlannedFile &f : plan)
            if (f.fate != Removed)
                found.push_back(position("rename " + (root + '/' + f.name).toStdString()));
        return found;
    }();
    const ptrdiff_t firstRename = *std::min_element(commitRenames.begin(), commitRenames.end());
    const ptrdiff_t lastRename = *std::max_element(commitRenames.begin(), commitRenames.end());
    // If there are no deletions, every position counts as before the first one.
    ptrdiff_t firstUnlink = ptrdiff_t(gEvents.size());
    for (size_t i = 0; i < gEvents.size(); ++i)
        if (gEvents[i].starts_with("unlink ")) {
            firstUnlink = ptrdiff_t(i);
            break;
        }
    // Every staged file was written before the commit began: one flush of the file system
    // before the first rename puts them all on the disk.
    const auto flush = std::find_if(gEvents.begin(), gEvents.end(), [](const std::string &e) {
        return e.starts_with("syncfs ");
    });
    ASSERT_NE(flush, gEvents.end());
    EXPECT_LT(flush - gEvents.begin(), firstRename);
    // Each folder holding renamed files must be synced after the last rename and before any backup
    // is deleted.
    for (const QString &folder : {root, root + "/Sub"}) {
        const ptrdiff_t synced = position("sync " + folder.toStdString());
        EXPECT_GT(synced, lastRename) << folder.toStdString();
        EXPECT_LT(synced, firstUnlink) << folder.toStdString();
    }
    // A sanity check that the commit did take effect: f01 is a replaced file.
    EXPECT_EQ(Content(root + "/f01.bpl"), plan[1].newContent());
}

} // namespace
