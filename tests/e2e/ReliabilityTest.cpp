// The updater under hostile conditions: killed at any step of a run, a failing server, a failing
// machine, and many clients at once. Whatever happens, an installation holds every file with its
// old or its new content, and the next ordinary run brings it in line with the reference.

#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace {

const QString FailurePrefix = QStringLiteral("Ошибка в процессе обновления. \n\rТекст ошибки: ");
// The fault that keeps a run to start-up and recovery: every comparison after the first fails.
const QString RecoveryOnlyFault = QStringLiteral(
        "CLIENTUPDATE/compare_files:2=error:3:Проверка восстановления");

QString Quoted(const QString &AText)
{
    return QLatin1Char('"') + AText + QLatin1Char('"');
}

void CopyFolder(const QString &AFrom, const QString &ATo)
{
    QDirIterator it(AFrom, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir root(AFrom);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = ATo + QLatin1Char('/') + root.relativeFilePath(path);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(path, target)) << target.toStdString();
        QFile::setPermissions(target, QFile::permissions(path));
    }
}

// Random text of the given size: compressible like the reference files, not trivially so.
QByteArray Filler(qsizetype ASize, quint32 ASeed)
{
    std::mt19937 random(ASeed);
    QByteArray bytes(ASize, Qt::Uninitialized);
    for (char &c : bytes)
        c = static_cast<char>('a' + random() % 26);
    return bytes;
}

int CountLines(const QString &ALog, const QString &AWhat)
{
    return static_cast<int>(ALog.count(AWhat));
}

// Runs a program in the installation's environment and waits at most ATimeoutMs.
TUpdaterRun RunIn(const TInstallation &AInstall,
                  const QString &AProgram,
                  const QStringList &AArguments,
                  const QProcessEnvironment &AEnvironment,
                  int ATimeoutMs = 60000)
{
    QProcess process;
    process.setProcessEnvironment(AEnvironment);
    process.setWorkingDirectory(AInstall.Root());
    process.start(AProgram, AArguments);
    return FinishUpdaterRun(process, ATimeoutMs);
}

// The reference installation on the server and the installation's state before the update,
// with what the update has to do between them.
class TUpdateScenario
{
public:
    // AFiles reference files; the old installation has the same names with other content, lacks
    // a few of them and has a few the reference does not.
    explicit TUpdateScenario(int AFiles)
    {
        MakeReferenceInstallation(ReferenceDir(), AFiles, 11);
        MakeReferenceInstallation(OldDir(), AFiles, 5);
        for (int i = 3; i < AFiles; i += 20)
            QFile::remove(OldDir() + QStringLiteral("/Reports/form%1.frf").arg(i));
        for (int i = 1; i <= 5; ++i)
            WriteFile(OldDir() + QStringLiteral("/old%1.bpl").arg(i), Filler(3000 + i, i));
        WriteFile(OldDir() + QStringLiteral("/Data/2/old.dat"), Filler(5000, 99));
        WriteFile(FDir.filePath("resources.xml"), ReferenceResourceDescription().toUtf8());
    }

    QString ReferenceDir() const { return FDir.filePath("ref"); }
    QString OldDir() const { return FDir.filePath("old"); }
    QStringList ServerArguments(const QStringList &AFaults = {}) const
    {
        // A killed client leaves its session open: no question about it at the next login.
        QStringList arguments{"--session-conflict",
                              "none",
                              "--reference",
                              ReferenceDir(),
                              "--resource-description",
                              FDir.filePath("resources.xml")};
        for (const QString &fault : AFaults)
            arguments << "--fault" << fault;
        return arguments;
    }
    TFolderSnapshot Reference() const { return SnapshotFolder(ReferenceDir()); }
    TFolderSnapshot Old() const { return SnapshotFolder(OldDir()); }

    // Files the update writes, files it moves aside (replaced or removed), get_file requests.
    int Copies() const { return static_cast<int>(Changed(Reference(), Old()).size()); }
    int Backups() const { return static_cast<int>(Changed(Old(), Reference()).size()); }
    int FileRequests() const
    {
        int count = 0;
        for (const QByteArray &content : Changed(Reference(), Old()))
            count += std::max<int>(1, static_cast<int>((content.size() + 99999) / 100000));
        return count;
    }

    // An installation in the old state, set up for the server and to fetch ADownloads files at
    // once.
    void Prepare(TInstallation &AInstall, int APort, int ADownloads = 1) const
    {
        CopyFolder(OldDir(), AInstall.Dir());
        AInstall.InstallUpdater();
        WriteIni(AInstall, APort, ADownloads);
    }
    static void WriteIni(TInstallation &AInstall, int APort, int ADownloads)
    {
        AInstall.WriteHttpIni(APort, QStringLiteral("[Updater]\nDownloads=%1").arg(ADownloads));
    }

    // Every file is either as before the update or as after it; none is missing or cut.
    void ExpectOldOrNew(const TInstallation &AInstall) const
    {
        const TFolderSnapshot now = SnapshotFolder(AInstall.Dir(), IsInstallationOwnFile);
        const TFolderSnapshot old = Old();
        const TFolderSnapshot reference = Reference();
        std::set<QString> names;
        for (const TFolderSnapshot *snapshot : {&now, &old, &reference})
            for (const QString &name : snapshot->keys())
                names.insert(name);
        for (const QString &name : names) {
            const std::optional<QByteArray> before = old.contains(name)
                                                             ? std::optional(old.value(name))
                                                             : std::nullopt;
            const std::optional<QByteArray> after = reference.contains(name)
                                                            ? std::optional(reference.value(name))
                                                            : std::nullopt;
            const std::optional<QByteArray> current = now.contains(name)
                                                              ? std::optional(now.value(name))
                                                              : std::nullopt;
            // A file of the old installation may be gone only when the update removes it.
            EXPECT_TRUE(current == before || current == after)
                    << name.toStdString() << (current ? " has neither content" : " is missing");
        }
    }

private:
    // The contents of the files of AOf that AOther lacks or holds otherwise.
    static QList<QByteArray> Changed(const TFolderSnapshot &AOf, const TFolderSnapshot &AOther)
    {
        QList<QByteArray> changed;
        for (auto it = AOf.cbegin(); it != AOf.cend(); ++it)
            if (!AOther.contains(it.key()) || AOther.value(it.key()) != it.value())
                changed.append(it.value());
        return changed;
    }

    QTemporaryDir FDir;
};

// --- Killed runs ---

// Where a run is cut. A file step is exact: a preload library kills the updater just before or
// after its Nth file operation of that kind. A download is cut when the server has logged the
// Nth get_file request while it holds back the next one, so the updater is waiting for it.
struct TKillPoint
{
    enum TKind { Download, FileStep };
    TKind Kind;
    QString Step; // the preload library's step: backup, commit, discard, restore
    bool Before;  // before the operation rather than after it
    int Index;    // this point's place among Of points spread over the phase
    int Of;
    int Downloads = 1; // files fetched at once
};

std::string KillPointName(const ::testing::TestParamInfo<TKillPoint> &AInfo)
{
    const TKillPoint &point = AInfo.param;
    const QString what = point.Kind == TKillPoint::Download
                                 ? QStringLiteral("GetFile")
                                 : point.Step.at(0).toUpper() + point.Step.mid(1)
                                           + (point.Before ? QStringLiteral("Before")
                                                           : QStringLiteral("After"));
    return QStringLiteral("%1_%2of%3_N%4")
            .arg(what)
            .arg(point.Index + 1)
            .arg(point.Of)
            .arg(point.Downloads)
            .toStdString();
}

void PrintTo(const TKillPoint &APoint, std::ostream *AStream)
{
    *AStream << KillPointName({APoint, 0});
}

std::vector<TKillPoint> KillPoints()
{
    std::vector<TKillPoint> points;
    const auto spread = [&](TKillPoint::TKind kind, const char *step, bool before, int count) {
        for (int i = 0; i < count; ++i)
            points.push_back({kind, QString::fromLatin1(step), before, i, count});
    };
    // Downloads: files moved aside one by one, and pieces in flight (large files come in many).
    spread(TKillPoint::FileStep, "backup", false, 14);
    spread(TKillPoint::Download, "", false, 12);
    // Everything staged, nothing put in place yet.
    spread(TKillPoint::FileStep, "commit", true, 1);
    // Inside the commit: staged files put in place, then backups deleted.
    spread(TKillPoint::FileStep, "commit", false, 15);
    spread(TKillPoint::FileStep, "discard", true, 1);
    spread(TKillPoint::FileStep, "discard", false, 7);
    // Inside a rollback after a server error: backups put back one by one.
    spread(TKillPoint::FileStep, "restore", false, 4);
    // The same points with four files fetched at once.
    const size_t single = points.size();
    for (size_t i = 0; i < single; ++i) {
        points.push_back(points[i]);
        points.back().Downloads = 4;
    }
    return points;
}

// The Nth of `total` operations for the point: spread evenly from the first to the last.
int NthOf(const TKillPoint &APoint, int ATotal)
{
    if (APoint.Of == 1)
        return 1;
    return 1 + APoint.Index * (ATotal - 1) / (APoint.Of - 1);
}

class KilledUpdateTest : public ::testing::TestWithParam<TKillPoint>
{
protected:
    TUpdateScenario Scenario{100};
    TInstallation Install;
};

TEST_P(KilledUpdateTest, RecoveryLosesNoFileAndTheNextRunCompletes)
{
    const TKillPoint &point = GetParam();
    QStringList faults{RecoveryOnlyFault};
    QProcessEnvironment environment = Install.Environment();
    int getFiles = 0;
    if (point.Kind == TKillPoint::Download) {
        getFiles = NthOf(point, Scenario.FileRequests() - 1);
        // The next request is held back long enough for the test to see the log line.
        faults << QStringLiteral("CLIENTUPDATE/get_file:%1=delay:3000").arg(getFiles + 1);
    } else {
        int total = point.Step == u"backup"    ? Scenario.Backups()
                    : point.Step == u"commit"  ? Scenario.Copies()
                    : point.Step == u"discard" ? Scenario.Backups()
                                               : Scenario.Backups() - 6; // before the removals
        if (point.Step == u"restore") {
            // The last piece fails: every file has been moved aside, then all go back.
            faults << QStringLiteral("CLIENTUPDATE/get_file:%1=error:3:Сбой")
                              .arg(Scenario.FileRequests());
        }
        environment.insert("LD_PRELOAD", QStringLiteral(KILL_AT_FILE_STEP));
        // In a sanitizer build the preloaded library comes before the sanitizer's runtime, which
        // the runtime refuses by default; the order does not matter to what it checks here.
        environment.insert("ASAN_OPTIONS",
                           environment.value("ASAN_OPTIONS")
                                   + QStringLiteral(":verify_asan_link_order=0"));
        environment.insert("QOR_KILL_AT_STEP",
                           QStringLiteral("%1:%2:%3")
                                   .arg(point.Step)
                                   .arg(NthOf(point, total))
                                   .arg(QLatin1String(point.Before ? "before" : "after")));
    }
    TAppServer server(Scenario.ServerArguments(faults));
    Scenario.Prepare(Install, server.Port(), point.Downloads);

    // The run that is killed.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(Install.Root());
    process.start(Install.Path("updater"), {"/UPDATEMODE"});
    ASSERT_TRUE(process.waitForStarted(10000));
    if (point.Kind == TKillPoint::Download) {
        const QDeadlineTimer deadline(60000);
        while (CountLines(server.RequestLog(), "CLIENTUPDATE/get_file") < getFiles
               && process.state() == QProcess::Running && !deadline.hasExpired())
            QThread::msleep(2);
        process.kill();
    }
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitStatus(), QProcess::CrashExit)
            << "the run ended before its kill point: " << process.readAllStandardError().data();

    // A run that does nothing but start up: the installation must be whole again.
    const TUpdaterRun recovery = Install.RunUpdater({"/UPDATEMODE"});
    ASSERT_FALSE(recovery.TimedOut);
    EXPECT_EQ(recovery.ExitCode, 0) << recovery.Stderr.toStdString();
    ASSERT_FALSE(Install.Dialogs().isEmpty());
    EXPECT_TRUE(Install.Dialogs().last()["text"].toString().contains("Проверка восстановления"));
    Scenario.ExpectOldOrNew(Install);

    const TUpdaterRun completion = Install.RunUpdater({"/UPDATEMODE"});
    ASSERT_FALSE(completion.TimedOut);
    EXPECT_EQ(completion.ExitCode, 0) << completion.Stderr.toStdString();
    EXPECT_EQ(SnapshotFolder(Install.Dir(), IsInstallationOwnFile), Scenario.Reference());
    EXPECT_EQ(Install.Dialogs().size(), 1) << Install.BootLog().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Points,
                         KilledUpdateTest,
                         ::testing::ValuesIn(KillPoints()),
                         KillPointName);

// --- Faults of the server ---

struct TServerFault
{
    const char *Name;
    QStringList Faults;      // with %1 for the get_file request in the middle of the run
    const char *Expected;    // a part of the error text; empty: any text
    bool Succeeds = false;   // the run copes with the fault
    bool StopServer = false; // the server goes away in the middle of the run
    int Downloads = 1;       // files fetched at once
};

void PrintTo(const TServerFault &AFault, std::ostream *AStream)
{
    *AStream << AFault.Name;
}

class ServerFaultTest : public ::testing::TestWithParam<TServerFault>
{
protected:
    TUpdateScenario Scenario{40};
    TInstallation Install;
};

TEST_P(ServerFaultTest, RunFailsWholeOrSucceedsAndTheNextRunCompletes)
{
    const TServerFault &fault = GetParam();
    const int middle = Scenario.FileRequests() / 2;
    QStringList faults;
    for (const QString &text : fault.Faults)
        faults << (text.contains("%1") ? text.arg(middle) : text);
    if (fault.StopServer)
        faults << QStringLiteral("CLIENTUPDATE/get_file:%1=delay:1000").arg(middle + 1);
    auto server = std::make_unique<TAppServer>(Scenario.ServerArguments(faults));
    Scenario.Prepare(Install, server->Port(), fault.Downloads);

    TUpdaterRun run;
    if (fault.StopServer) {
        QProcess process;
        // The lost connection asks whether to reconnect: the user declines.
        Install.StartUpdater(process, {"/UPDATEMODE"}, QStringLiteral("7"));
        ASSERT_TRUE(process.waitForStarted(10000));
        const QDeadlineTimer deadline(60000);
        while (CountLines(server->RequestLog(), "CLIENTUPDATE/get_file") < middle
               && process.state() == QProcess::Running && !deadline.hasExpired())
            QThread::msleep(2);
        server->Stop();
        ASSERT_TRUE(process.waitForFinished(60000));
        run.ExitCode = process.exitCode();
        run.Stderr = process.readAllStandardError();
        server = std::make_unique<TAppServer>(Scenario.ServerArguments());
        TUpdateScenario::WriteIni(Install, server->Port(), fault.Downloads);
    } else {
        run = Install.RunUpdater({"/UPDATEMODE"});
    }
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.toStdString();

    if (fault.Succeeds) {
        EXPECT_TRUE(Install.Dialogs().isEmpty());
    } else {
        // Unattended: the failure is reported and logged, and the installation is as it was.
        const qsizetype dialogs = fault.StopServer ? 2 : 1;
        ASSERT_EQ(Install.Dialogs().size(), dialogs) << Install.BootLog().toStdString();
        if (fault.StopServer) {
            EXPECT_TRUE(Install.Dialogs().first()["text"].toString().endsWith(
                    QStringLiteral("Попробовать восстановить?")));
        }
        const QString text = Install.Dialogs().last()["text"].toString();
        EXPECT_TRUE(text.startsWith(FailurePrefix)) << text.toStdString();
        EXPECT_GT(text.size(), FailurePrefix.size()) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(fault.Expected))) << text.toStdString();
        EXPECT_TRUE(Install.BootLog().contains(text)) << Install.BootLog().toStdString();
        EXPECT_EQ(SnapshotFolder(Install.Dir(), IsInstallationOwnFile), Scenario.Old());
        const TUpdaterRun next = Install.RunUpdater({"/UPDATEMODE"});
        EXPECT_EQ(next.ExitCode, 0) << next.Stderr.toStdString();
        EXPECT_EQ(Install.Dialogs().size(), dialogs) << Install.BootLog().toStdString();
    }
    EXPECT_EQ(SnapshotFolder(Install.Dir(), IsInstallationOwnFile), Scenario.Reference());
}

std::vector<TServerFault> ServerFaults(int ADownloads)
{
    std::vector<TServerFault> faults{
            // The transport sends the request again on a fresh connection.
            TServerFault{"ConnectionReset", {"CLIENTUPDATE/get_file:%1=reset"}, "", true},
            TServerFault{"Http500", {"CLIENTUPDATE/get_file:%1=http:500:Server Broken"}, ""},
            TServerFault{"SlowReply", {"CLIENTUPDATE/get_file:%1=delay:2500"}, "", true},
            TServerFault{"TruncatedGZipBody", {"CLIENTUPDATE/get_file:%1=truncate"}, ""},
            TServerFault{"UnparsableXml", {"CLIENTUPDATE/get_file:%1=reply:<CLIENTUPDATE"}, ""},
            TServerFault{"UnparsableComparison", {"CLIENTUPDATE/compare_files:1=reply:<A><B>"}, ""},
            TServerFault{"WrongPartSize", {"CLIENTUPDATE/get_file:%1=attr:part_size=7"}, ""},
            TServerFault{"FinishedYes", {"CLIENTUPDATE/get_file:%1=attr:finished=yes"}, ""},
            TServerFault{"ErrorDocument",
                         {"CLIENTUPDATE/get_file:%1=error:3:Файл занят другим процессом"},
                         "Файл занят другим процессом"},
            TServerFault{"QorText", {"CLIENTUPDATE/get_file:%1=qor:0042 Нет доступа"}, ""},
            // The server goes away while the updater waits for a reply: the user is asked
            // whether to reconnect, declines, and the run fails whole.
            TServerFault{"ConnectionRefused", {}, "", false, true},
    };
    for (TServerFault &fault : faults)
        fault.Downloads = ADownloads;
    return faults;
}

std::string ServerFaultName(const ::testing::TestParamInfo<TServerFault> &AInfo)
{
    return std::string(AInfo.param.Name) + "_N" + std::to_string(AInfo.param.Downloads);
}

INSTANTIATE_TEST_SUITE_P(Faults,
                         ServerFaultTest,
                         ::testing::ValuesIn(ServerFaults(1)),
                         ServerFaultName);
INSTANTIATE_TEST_SUITE_P(FourAtOnce,
                         ServerFaultTest,
                         ::testing::ValuesIn(ServerFaults(4)),
                         ServerFaultName);

// --- Faults of the machine ---

// Makes files or folders unchangeable for the life of the object: without write permission, or
// immutable when the tests run as root (whom permissions do not stop). Skips the test when
// neither works here.
class TWriteProtection
{
public:
    ~TWriteProtection()
    {
        for (const QString &path : FPaths) {
            if (FImmutable)
                QProcess::execute("chattr", {"-i", path});
            else
                QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner);
        }
    }
    // False when the path cannot be protected here.
    bool Protect(const QString &APath)
    {
        FPaths.append(APath);
        if (!FImmutable)
            return QFile::setPermissions(APath,
                                         QFile::permissions(APath)
                                                 & ~(QFile::WriteOwner | QFile::WriteUser
                                                     | QFile::WriteGroup | QFile::WriteOther));
        return QProcess::execute("chattr", {"+i", APath}) == 0;
    }

private:
    const bool FImmutable = ::geteuid() == 0;
    QStringList FPaths;
};

class ClientFaultTest : public ::testing::Test
{
protected:
    // The run fails with a report, the installation is as before, and once the fault is gone the
    // next run completes.
    void ExpectFailedRunKeepsTheInstallation(const TUpdaterRun &ARun, const QString &AExpected)
    {
        ASSERT_FALSE(ARun.TimedOut);
        EXPECT_EQ(ARun.ExitCode, 0) << ARun.Stderr.toStdString();
        ASSERT_EQ(Install.Dialogs().size(), 1) << Install.BootLog().toStdString();
        const QString text = Install.Dialogs().first()["text"].toString();
        EXPECT_TRUE(text.startsWith(FailurePrefix + AExpected)) << text.toStdString();
        EXPECT_EQ(SnapshotFolder(Install.Dir(), IsInstallationOwnFile), Scenario.Old());
    }
    void ExpectNextRunCompletes()
    {
        const TUpdaterRun next = Install.RunUpdater({"/UPDATEMODE"});
        EXPECT_EQ(next.ExitCode, 0) << next.Stderr.toStdString();
        EXPECT_EQ(SnapshotFolder(Install.Dir(), IsInstallationOwnFile), Scenario.Reference());
    }

    TUpdateScenario Scenario{20};
    TAppServer Server{Scenario.ServerArguments()};
    TInstallation Install;
};

TEST_F(ClientFaultTest, InstallationFolderThatCannotBeWrittenStopsTheRunBeforeAnyChange)
{
    Scenario.Prepare(Install, Server.Port());
    {
        TWriteProtection protection;
        QDirIterator it(Install.Dir(),
                        QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        QStringList folders{Install.Dir()};
        while (it.hasNext())
            folders.append(it.next());
        for (const QString &folder : folders)
            if (!protection.Protect(folder))
                GTEST_SKIP() << "cannot write-protect a folder here";
        ExpectFailedRunKeepsTheInstallation(Install.RunUpdater({"/UPDATEMODE"}),
                                            "Не удалось обновить файл: ");
    }
    ExpectNextRunCompletes();
}

TEST_F(ClientFaultTest, FileThatCannotBeMovedAsideStopsTheRunAndRollsBack)
{
    Scenario.Prepare(Install, Server.Port());
    // The last file of the run: everything before it has been moved aside and staged.
    const QString file = Install.Path("lib8.bpl");
    {
        TWriteProtection protection;
        // Without root, a file cannot be renamed when its folder cannot be written.
        if (!protection.Protect(::geteuid() == 0 ? file : Install.Dir()))
            GTEST_SKIP() << "cannot write-protect a file here";
        ExpectFailedRunKeepsTheInstallation(Install.RunUpdater({"/UPDATEMODE"}),
                                            "Не удалось обновить файл: " + file);
    }
    ExpectNextRunCompletes();
}

TEST_F(ClientFaultTest, ReadOnlyFileIsReplaced)
{
    Scenario.Prepare(Install, Server.Port());
    QFile::setPermissions(Install.Path("lib8.bpl"), QFile::ReadOwner | QFile::ReadGroup);
    ExpectNextRunCompletes();
    EXPECT_TRUE(Install.Dialogs().isEmpty());
}

TEST_F(ClientFaultTest, MissingTemporaryFolderDoesNotHarmTheRun)
{
    Scenario.Prepare(Install, Server.Port());
    QProcessEnvironment environment = Install.Environment();
    environment.insert("TMPDIR", Install.Root() + QStringLiteral("/no-such-folder"));
    const TUpdaterRun run = RunIn(Install, Install.Path("updater"), {"/UPDATEMODE"}, environment);
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.toStdString();
    EXPECT_TRUE(Install.Dialogs().isEmpty()) << Install.BootLog().toStdString();
    EXPECT_EQ(SnapshotFolder(Install.Dir(), IsInstallationOwnFile), Scenario.Reference());
}

// The disk fills up while a file is downloaded: the file size limit of the process stands in
// for it (with SIGXFSZ ignored, a write beyond the limit fails with EFBIG as on a full disk).
struct TDiskFull
{
    const char *Name;
    qint64 Limit;
};

void PrintTo(const TDiskFull &ALimit, std::ostream *AStream)
{
    *AStream << ALimit.Name;
}

class DiskFullTest : public ClientFaultTest, public ::testing::WithParamInterface<TDiskFull>
{
};

TEST_P(DiskFullTest, DownloadThatCannotBeWrittenStopsTheRunAndRollsBack)
{
    // The one large file: ten full pieces and a small last one.
    WriteFile(Scenario.ReferenceDir() + "/Reports/form7.frf", Filler(1005000, 7));
    Scenario.Prepare(Install, Server.Port());
    const TUpdaterRun run = RunIn(Install,
                                  "/bin/sh",
                                  {"-c",
                                   QStringLiteral("trap '' XFSZ; exec prlimit --fsize=%1 -- %2 "
                                                  "/UPDATEMODE")
                                           .arg(GetParam().Limit)
                                           .arg(Quoted(Install.Path("updater")))},
                                  Install.Environment());
    ExpectFailedRunKeepsTheInstallation(run, QString());
    ExpectNextRunCompletes();
}

INSTANTIATE_TEST_SUITE_P(Limits,
                         DiskFullTest,
                         ::testing::Values(TDiskFull{"InAFullPiece", 500000},
                                           TDiskFull{"InTheLastSmallPiece", 1002000}),
                         [](const ::testing::TestParamInfo<TDiskFull> &AInfo) {
                             return std::string(AInfo.param.Name);
                         });

// --- Load ---

// Twenty clients log in as the anonymous user at once and share the server.
TEST(UpdaterLoadTest, TwentyUpdatersAgainstOneServerAllComplete)
{
    constexpr int Clients = 20;
    const TUpdateScenario scenario(40);
    TAppServer server(scenario.ServerArguments());
    std::vector<std::unique_ptr<TInstallation>> installs;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < Clients; ++i) {
        installs.push_back(std::make_unique<TInstallation>());
        scenario.Prepare(*installs.back(), server.Port());
    }
    for (const auto &install : installs) {
        processes.push_back(std::make_unique<QProcess>());
        install->StartUpdater(*processes.back(), {"/UPDATEMODE"});
    }
    const QDeadlineTimer deadline(240000);
    const TFolderSnapshot reference = scenario.Reference();
    for (int i = 0; i < Clients; ++i) {
        QProcess &process = *processes[i];
        ASSERT_TRUE(process.waitForFinished(static_cast<int>(deadline.remainingTime())))
                << "client " << i;
        EXPECT_EQ(process.exitCode(), 0) << "client " << i;
        EXPECT_TRUE(installs[i]->Dialogs().isEmpty())
                << "client " << i << ": " << installs[i]->BootLog().toStdString();
        EXPECT_EQ(SnapshotFolder(installs[i]->Dir(), IsInstallationOwnFile), reference)
                << "client " << i;
    }
}

} // namespace
