/*
 * Provides the end-to-end test fixtures: TAppServer runs the appserver binary on a port it picks
 * itself, reads that port from its first stdout line and keeps its stderr in a request log file
 * that is parsed on demand. TInstallation builds a temporary tree with an install folder and a
 * private home, writes the ini and launcher files, and runs the updater or basalt-reg with an
 * environment that points the home, XDG, registry and temporary paths into that tree.
 * FinishUpdaterRun collects a run's outcome, and TRootProcess is a shell that appends a marker
 * line when it gets SIGTERM. WaitUntil polls every 20 ms, and the folder helpers snapshot trees
 * and generate seeded reference installations. SetEnvironment calls only take effect for processes
 * started after them.
 */
#include "tests/e2e/E2ESupport.h"

#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>

#include <random>
#include <stdexcept>

namespace {

// mkpath also creates missing parents and succeeds when the folder already exists; a failure
// throws, so a test stops at setup rather than failing later for a confusing reason.
void MakeDir(const QString &APath)
{
    if (!QDir().mkpath(APath))
        throw std::runtime_error("cannot create " + APath.toStdString());
}

} // namespace

// --- TAppServer ---

TAppServer::TAppServer(const QStringList &AArguments)
{
    // Redirection applies only to the next start, so it is set before start; the log lives in the
    // server's own temporary folder and is read back as a file while the server keeps writing.
    FProcess.setStandardErrorFile(FDir.filePath(QStringLiteral("requests.log")));
    FProcess.start(QStringLiteral(APPSERVER), QStringList{"--port", "0"} + AArguments);
    // Waits up to 10 s for a whole line and stops early if the process has ended; qMax keeps each
    // wait at 1 ms or more, because waitForReadyRead(-1) would wait with no limit.
    const QDeadlineTimer deadline(10000);
    while (!FProcess.canReadLine() && !deadline.hasExpired()
           && FProcess.state() != QProcess::NotRunning)
        FProcess.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    const QRegularExpressionMatch match = QRegularExpression("listening on 127.0.0.1:(\\d+)")
                                                  .match(QString::fromUtf8(FProcess.readLine()));
    if (!match.hasMatch())
        throw std::runtime_error("appserver did not start");
    FPort = match.captured(1).toInt();
}

TAppServer::~TAppServer()
{
    Stop();
}

QString TAppServer::Url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(FPort);
}

QString TAppServer::RequestLog() const
{
    return QString::fromUtf8(ReadFile(FDir.filePath(QStringLiteral("requests.log"))));
}

QStringList TAppServer::RequestTargets() const
{
    // "METHOD PROVIDER/action session=..." or "METHOD session=..." for a request without a task.
    QStringList targets;
    const QStringList lines = RequestLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // The second space-separated field: "POST CLIENTUPDATE/get_file session=ab" gives
        // "CLIENTUPDATE/get_file", while "GET session=ab" gives "-".
        const QString second = line.section(QLatin1Char(' '), 1, 1);
        targets.append(second.startsWith(QLatin1String("session=")) ? QStringLiteral("-") : second);
    }
    return targets;
}

qsizetype TAppServer::RequestCount(const QString &ATarget) const
{
    // Counts exact whole-string matches and re-reads and re-parses the log on every call.
    return RequestTargets().count(ATarget);
}

void TAppServer::Stop()
{
    // Returns at once once the process has ended, so an explicit Stop followed by the destructor's
    // call does nothing the second time.
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000))
        FProcess.kill();
    FProcess.waitForFinished(5000);
}

// --- TInstallation ---

TInstallation::TInstallation()
{
    for (const char *sub : {"install", "home/registry", "home/data", "home/config", "home/tmp"})
        MakeDir(FDir.filePath(QString::fromLatin1(sub)));
    // The run-time folder must be private, or Qt complains on every start.
    MakeDir(FDir.filePath(QStringLiteral("home/runtime")));
    // Owner-only access, which is mode 0700.
    QFile::setPermissions(FDir.filePath(QStringLiteral("home/runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString TInstallation::Path(const QString &ARelative) const
{
    return Dir() + QLatin1Char('/') + ARelative;
}

void TInstallation::InstallUpdater()
{
    const QString target = Path(QStringLiteral("updater"));
    // QFile::copy fails when the target exists, so the old copy is removed first, letting a test
    // reinstall the updater.
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(UPDATER), target))
        throw std::runtime_error("cannot copy the updater");
}

void TInstallation::WriteIni(const QString &AText)
{
    WriteFile(Path(QStringLiteral("Qor2Clnt.ini")), AText.toUtf8());
}

void TInstallation::WriteHttpIni(int APort, const QString &AExtraSettings)
{
    WriteIni(QStringLiteral("[SERVER]\nServerMode=HTTP\n%2\n[HTTP]\nURL=http://127.0.0.1:%1/\n")
                     .arg(APort)
                     .arg(AExtraSettings));
}

void TInstallation::InstallLauncher()
{
    const QString launcher = Path(QStringLiteral("Navarch"));
    // The script appends all its arguments as one line to <root>/launcher.log; the owner execute
    // bit is added below so the updater can run it.
    WriteFile(launcher,
              QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1/launcher.log'\n").arg(Root()).toUtf8());
    QFile::setPermissions(launcher, QFile::permissions(launcher) | QFile::ExeOwner);
}

QStringList TInstallation::LauncherStarts() const
{
    // The launcher runs detached: give it a bounded moment to write its line.
    const QString log = FDir.filePath(QStringLiteral("launcher.log"));
    const QDeadlineTimer deadline(5000);
    // Waits only for the file to appear, at most 5 s, not for any particular number of lines.
    while (!QFile::exists(log) && !deadline.hasExpired())
        QThread::msleep(20);
    return QString::fromUtf8(ReadFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QProcessEnvironment TInstallation::Environment(const QString &AAnswers) const
{
    // Starts from the system environment so variables such as PATH remain, then redirects every
    // per-user location into the home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), Home());
    env.insert(QStringLiteral("BASALT_REGISTRY_DIR"), Home() + QStringLiteral("/registry"));
    env.insert(QStringLiteral("BASALT_REGISTRY_MACHINE"),
               Home() + QStringLiteral("/registry/HKEY_LOCAL_MACHINE.sqlite"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), Home() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Home() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("TMPDIR"), Home() + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("BASALT_DIALOG_LOG"), Root() + QStringLiteral("/dialogs.log"));
    // An empty answer string removes any inherited value, so the tester's shell cannot drive the
    // dialogs.
    if (AAnswers.isEmpty())
        env.remove(QStringLiteral("BASALT_DIALOG_ANSWERS"));
    else
        env.insert(QStringLiteral("BASALT_DIALOG_ANSWERS"), AAnswers);
    // Proxies are dropped so that requests to the loopback server go to it directly.
    env.remove(QStringLiteral("http_proxy"));
    env.remove(QStringLiteral("https_proxy"));
    // Applied last, so a SetEnvironment value overrides any of the settings above.
    for (auto it = FEnvironment.cbegin(); it != FEnvironment.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

void TInstallation::StartUpdater(QProcess &AProcess,
                                 const QStringList &AArguments,
                                 const QString &AAnswers) const
{
    AProcess.setProcessEnvironment(Environment(AAnswers));
    // The working directory is the root, not the install folder.
    AProcess.setWorkingDirectory(Root());
    AProcess.start(Path(QStringLiteral("updater")), AArguments);
}

TUpdaterRun TInstallation::RunUpdater(const QStringList &AArguments,
                                      int ATimeoutMs,
                                      const QString &AAnswers) const
{
    QProcess process;
    StartUpdater(process, AArguments, AAnswers);
    return FinishUpdaterRun(process, ATimeoutMs);
}

TUpdaterRun FinishUpdaterRun(QProcess &AProcess, int ATimeoutMs)
{
    TUpdaterRun run;
    // Throws if the process has not started within 10 s.
    if (!AProcess.waitForStarted(10000))
        throw std::runtime_error("the updater did not start");
    // On timeout the process is killed; Crashed then stays false because the end is reported as
    // TimedOut instead.
    if (!AProcess.waitForFinished(ATimeoutMs)) {
        run.TimedOut = true;
        AProcess.kill();
        AProcess.waitForFinished(5000);
    }
    run.Crashed = !run.TimedOut && AProcess.exitStatus() == QProcess::CrashExit;
    run.ExitCode = AProcess.exitCode();
    // Output is read only after the process has ended, so it holds everything that was buffered.
    run.Stdout = AProcess.readAllStandardOutput();
    run.Stderr = AProcess.readAllStandardError();
    return run;
}

void TInstallation::SetEnvironment(const QString &AName, const QString &AValue)
{
    FEnvironment.insert(AName, AValue);
}

void TInstallation::SetRegistryValue(const QString &AKey,
                                     const QString &AName,
                                     const QString &AType,
                                     const QString &AData) const
{
    QProcess reg;
    // The default, empty answers are used; the shared environment makes basalt-reg write to the
    // home's registry files, not the user's.
    reg.setProcessEnvironment(Environment());
    reg.start(QStringLiteral(BASALT_REG),
              {"add", AKey, "/v", AName, "/t", AType, "/d", AData, "/f"});
    // Throws on a timeout, a crash or a nonzero exit code, and puts the tool's stderr in the
    // message.
    if (!reg.waitForFinished(10000) || reg.exitStatus() != QProcess::NormalExit
        || reg.exitCode() != 0)
        throw std::runtime_error("basalt-reg add failed: "
                                 + reg.readAllStandardError().toStdString());
}

QString TInstallation::BootLogFile() const
{
    // Lies under XDG_DATA_HOME as Environment sets it.
    return Home() + QStringLiteral("/data/ClientUpdater/ClientLog/QorBoot.log");
}

QString TInstallation::BootLog() const
{
    return QString::fromUtf8(ReadFile(BootLogFile()));
}

bool TInstallation::WaitForBootLog(const QString &AText, int ATimeoutMs) const
{
    // The whole file is re-read at each 20 ms poll.
    return WaitUntil([&] { return BootLog().contains(AText); }, ATimeoutMs);
}

bool TInstallation::LauncherStarted() const
{
    // Checks for the log only and does not wait, unlike LauncherStarts.
    return QFile::exists(FDir.filePath(QStringLiteral("launcher.log")));
}

QList<QJsonObject> TInstallation::Dialogs() const
{
    QList<QJsonObject> dialogs;
    // One JSON object per line, with blank lines skipped; a line that is not a JSON object yields
    // an empty object.
    const QList<QByteArray> lines = ReadFile(Root() + QStringLiteral("/dialogs.log")).split('\n');
    for (const QByteArray &line : lines) {
        if (!line.trimmed().isEmpty())
            dialogs.append(QJsonDocument::fromJson(line).object());
    }
    return dialogs;
}

// --- TRootProcess ---

TRootProcess::TRootProcess(const QString &AMarkerFile, const QString &AMarker)
{
    // The shell waits on a child so that the trap runs as soon as the signal arrives.
    FProcess.start(
            QStringLiteral("/bin/sh"),
            {"-c",
             "trap 'kill $pid 2>/dev/null; printf \"%s\\r\\n\" \"$1\" >> \"$0\"; exit 0' TERM; "
             "sleep 120 & pid=$!; wait $pid",
             AMarkerFile,
             AMarker});
    // The shell gets AMarkerFile as $0 and AMarker as $1; on TERM it appends the marker with CRLF
    // and exits 0, and without a signal it ends by itself after 120 s.
    if (!FProcess.waitForStarted(10000))
        throw std::runtime_error("the root process did not start");
}

TRootProcess::~TRootProcess()
{
    if (FProcess.state() != QProcess::NotRunning) {
        // SIGKILL skips the trap, so no marker is written unless Finish ran first.
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

void TRootProcess::Finish()
{
    // SIGTERM fires the trap that writes the marker; if the process has not ended after 5 s, it is
    // killed.
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000))
        FProcess.kill();
    FProcess.waitForFinished(5000);
}

bool WaitUntil(const std::function<bool()> &ACondition, int ATimeoutMs)
{
    const QDeadlineTimer deadline(ATimeoutMs);
    while (!ACondition()) {
        // Checks once more after the deadline, so a condition that became true during the last
        // sleep still counts; with a timeout of 0 the condition is checked twice.
        if (deadline.hasExpired())
            return ACondition();
        QThread::msleep(20);
    }
    return true;
}

// --- Folders ---

TFolderSnapshot SnapshotFolder(const QString &ADir,
                               const std::function<bool(const QString &)> &AIgnore)
{
    TFolderSnapshot snapshot;
    const QDir root(ADir);
    // Lists files only, including hidden ones, through every subfolder, so empty folders do not
    // appear in the snapshot.
    QDirIterator it(ADir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = root.relativeFilePath(path);
        // With no AIgnore, every file is kept.
        if (!AIgnore || !AIgnore(name))
            snapshot.insert(name, ReadFile(path));
    }
    return snapshot;
}

bool IsInstallationOwnFile(const QString &ARelativeName)
{
    // "updater" and the ini match only at the top level, so "Data/updater" does not count, while
    // the suffixes match at any depth.
    return ARelativeName == QLatin1String("updater")
           || ARelativeName == QLatin1String("Qor2Clnt.ini")
           || ARelativeName.endsWith(QLatin1String(".~new"))
           || ARelativeName.endsWith(QLatin1String(".~del"));
}

qint64 MakeReferenceInstallation(const QString &ADir, int AFiles, quint32 ASeed)
{
    // A fixed seed gives the same names, sizes and content on every run.
    std::mt19937 random(ASeed);
    qint64 total = 0;
    const auto write = [&](const QString &name, qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        // Text-like content: compressible as real libraries and forms are, not trivially so.
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789 \n";
        for (char &c : bytes)
            c = alphabet[random() % (sizeof(alphabet) - 1)];
        const QString path = ADir + QLatin1Char('/') + name;
        MakeDir(QFileInfo(path).absolutePath());
        WriteFile(path, bytes);
        total += size;
    };
    MakeDir(ADir);
    const QString launcher = ADir + QStringLiteral("/Navarch");
    // This launcher logs to launcher.log in the folder above its own.
    WriteFile(launcher,
              QByteArrayLiteral(
                      "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/../launcher.log\"\n"));
    QFile::setPermissions(launcher, QFile::permissions(launcher) | QFile::ExeOwner);
    for (int i = 0; i < AFiles; ++i) {
        // One file in fifty is large (1-3 MB); the rest 1-40 KB.
        const qsizetype size = i % 50 == 7 ? 1000000 + random() % 2000000 : 1000 + random() % 40000;
        QString name;
        // Names cycle by i % 4: i = 5 gives ctl5.ocx, i = 6 gives Data/6/table6.dat, and i = 10
        // gives Data/3/table10.dat.
        switch (i % 4) {
        case 0:
            name = QStringLiteral("lib%1.bpl").arg(i);
            break;
        case 1:
            name = QStringLiteral("ctl%1.ocx").arg(i);
            break;
        case 2:
            name = QStringLiteral("Data/%1/table%2.dat").arg(i % 7).arg(i);
            break;
        default:
            name = QStringLiteral("Reports/form%1.frf").arg(i);
            break;
        }
        write(name, size);
    }
    // The total leaves out the launcher script's bytes.
    return total;
}

QString ReferenceResourceDescription()
{
    // The CLIENT masks, NAVARCH, *.OCX, *.BPL, DATA\*\*.* and REPORTS\*.*, correspond to the names
    // MakeReferenceInstallation writes, with backslash separators and upper case.
    return QStringLiteral(
            "<RESOURCELIST CAPTION=\"Список ресурсов\"><RESOURCE>"
            "<RESOURCE NAME=\"INI\" CAPTION=\"Конфигурация подключения\" REQUIRED=\"0\">"
            "<ITEM><ITEM PATH=\"*.INI\"/></ITEM></RESOURCE>"
            "<RESOURCE NAME=\"UPDATER\" CAPTION=\"Обновление клиентской части\" REQUIRED=\"1\">"
            "<ITEM><ITEM PATH=\"UPDATER\"/></ITEM></RESOURCE>"
            "<RESOURCE NAME=\"CLIENT\" CAPTION=\"Клиентское приложение\" REQUIRED=\"1\">"
            "<ITEM><ITEM PATH=\"NAVARCH\"/><ITEM PATH=\"*.OCX\"/><ITEM PATH=\"KILLCACHE.BAT\"/>"
            "<ITEM PATH=\"*.BPL\"/><ITEM PATH=\"DATA\\*\\*.*\"/><ITEM PATH=\"REPORTS\\*.*\"/>"
            "</ITEM></RESOURCE></RESOURCE></RESOURCELIST>");
}
