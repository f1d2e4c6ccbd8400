#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// What the end-to-end tests share: the development application server on loopback, and a client
// installation with the real `updater` in a temporary folder that has its own home (registry,
// XDG folders, temporary and run-time folders) and dialog log. Nothing touches the user's own
// settings; every wait is bounded.

// `appserver` on a free loopback port for the life of the object; its request log goes to a file.
class TAppServer
{
public:
    // Raises std::runtime_error when the server does not report its port within 10 s.
    explicit TAppServer(const QStringList &AArguments);
    ~TAppServer();
    TAppServer(const TAppServer &) = delete;
    TAppServer &operator=(const TAppServer &) = delete;

    int Port() const { return FPort; }
    QString Url() const;
    // The request log so far, one line per request.
    QString RequestLog() const;
    // The "PROVIDER/action" of each task request so far, in order ("-" for a request without a
    // task).
    QStringList RequestTargets() const;
    // How many requests so far had the target ("CLIENTUPDATE/get_file").
    qsizetype RequestCount(const QString &ATarget) const;
    // Stops the server (SIGTERM, then SIGKILL after 5 s).
    void Stop();

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    int FPort = 0;
};

// The outcome of one updater run.
struct TUpdaterRun
{
    int ExitCode = -1;
    bool Crashed = false;  // ended by a signal
    bool TimedOut = false; // killed by the run's time limit
    QByteArray Stdout;
    QByteArray Stderr;
};

// Waits for a started updater (at most ATimeoutMs, then it is killed) and collects its outcome.
// Raises std::runtime_error when it did not start.
TUpdaterRun FinishUpdaterRun(QProcess &AProcess, int ATimeoutMs);

// A client installation: `<root>/install` with the updater copied in, `<root>/home` as its home.
class TInstallation
{
public:
    TInstallation();

    QString Root() const { return FDir.path(); }
    // The installation folder (no trailing separator); Path("x") a file in it.
    QString Dir() const { return FDir.filePath(QStringLiteral("install")); }
    QString Path(const QString &ARelative) const;
    QString Home() const { return FDir.filePath(QStringLiteral("home")); }

    // Copies the freshly built updater into the installation folder (executable).
    void InstallUpdater();
    // Writes the client ini file Qor2Clnt.ini in the installation folder.
    void WriteIni(const QString &AText);
    // An ini for the HTTP transport to a server on loopback (both compressions on by default).
    void WriteHttpIni(int APort, const QString &AExtraSettings = QString());
    // Writes a launcher stand-in (a shell script named Navarch) that appends its arguments, one
    // run per line, to <root>/launcher.log.
    void InstallLauncher();
    // The lines of <root>/launcher.log: one per start of the launcher.
    QStringList LauncherStarts() const;

    // The environment of the updater: the home's folders, the offscreen platform and the dialog
    // driver (dialog log <root>/dialogs.log, answers as given).
    QProcessEnvironment Environment(const QString &AAnswers = QString()) const;
    // Runs the installed updater with the arguments and waits for it (at most ATimeoutMs, then
    // it is killed).
    TUpdaterRun RunUpdater(const QStringList &AArguments,
                           int ATimeoutMs = 60000,
                           const QString &AAnswers = QString()) const;
    // Starts the installed updater without waiting; the caller owns the process.
    void StartUpdater(QProcess &AProcess,
                      const QStringList &AArguments,
                      const QString &AAnswers = QString()) const;

    // Adds a variable to the updater's environment (e.g. TOLVEX_CALL_LOG).
    void SetEnvironment(const QString &AName, const QString &AValue);
    // Writes a value into the registry of the installation's home with basalt-reg, e.g.
    // SetRegistryValue("HKCU\\Software\\NVX\\ClientUpdater\\Updater", "UpdateKind", "REG_DWORD",
    // "1").
    void SetRegistryValue(const QString &AKey,
                          const QString &AName,
                          const QString &AType,
                          const QString &AData) const;
    // The home's temporary folder (TMPDIR of the updater).
    QString TempDir() const { return Home() + QStringLiteral("/tmp"); }

    // The updater's boot log file and its text (UTF-8); empty when
    // there is none.
    QString BootLogFile() const;
    QString BootLog() const;
    // Waits (at most ATimeoutMs) until the boot log contains the text.
    bool WaitForBootLog(const QString &AText, int ATimeoutMs = 10000) const;
    // True when the launcher has been started at all (no wait: for runs that must not start it,
    // checked after the updater has ended).
    bool LauncherStarted() const;
    // The dialogs the driver logged, in order.
    QList<QJsonObject> Dialogs() const;

private:
    QTemporaryDir FDir;
    QMap<QString, QString> FEnvironment;
};

// A stand-in for the client that starts the updater with /ROOTPROCESS: a process that runs
// until Finish() and, as it ends, appends "<AMarker>" as a line to the file AMarkerFile (so a log
// shows where its end falls among the updater's lines).
class TRootProcess
{
public:
    TRootProcess(const QString &AMarkerFile, const QString &AMarker);
    ~TRootProcess();
    TRootProcess(const TRootProcess &) = delete;
    TRootProcess &operator=(const TRootProcess &) = delete;

    qint64 Pid() const { return FProcess.processId(); }
    // Ends the process (SIGTERM) and waits for it (bounded).
    void Finish();

private:
    QProcess FProcess;
};

// Polls the condition until it holds or ATimeoutMs has passed; returns its last value.
bool WaitUntil(const std::function<bool()> &ACondition, int ATimeoutMs = 10000);

// The files of a folder and below: relative name ("/"-separated) -> content. Names for which
// AIgnore returns true are left out.
using TFolderSnapshot = QMap<QString, QByteArray>;
TFolderSnapshot SnapshotFolder(const QString &ADir,
                               const std::function<bool(const QString &)> &AIgnore = {});
// True for the files an installation has besides the reference: the updater, the ini file, and
// the transaction's leftovers (".~new", ".~del").
bool IsInstallationOwnFile(const QString &ARelativeName);

// Fills a reference installation: AFiles files spread over folders, mostly small with a few
// large ones, their content derived from ASeed, plus the launcher stand-in "Navarch". Names
// match the default resource masks (*.bpl, *.ocx, *.ini and the launcher) at the top level;
// files in sub-folders are matched by the masks of a resource description such as
// ReferenceResourceDescription. Returns the total size in bytes.
qint64 MakeReferenceInstallation(const QString &ADir, int AFiles, quint32 ASeed);
// A resource description whose CLIENT resource covers every file MakeReferenceInstallation
// writes (recursive masks), for `appserver --resource-description`.
QString ReferenceResourceDescription();
