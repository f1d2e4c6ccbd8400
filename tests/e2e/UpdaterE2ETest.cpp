// The updater as users run it: the real program in a temporary installation against appserver.

#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

const QString UpdateFailed = QStringLiteral("Ошибка в процессе обновления. \n\rТекст ошибки: ");
const QString UpdaterRegistryKey = QStringLiteral("HKCU\\Software\\NVX\\ClientUpdater\\Updater");

class UpdaterE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MakeReferenceInstallation(ReferenceDir(), 40, 7);
        WriteFile(Reference.filePath("resources.xml"), ReferenceResourceDescription().toUtf8());
        Install.InstallUpdater();
        Install.InstallLauncher();
    }

    QString ReferenceDir() const { return Reference.filePath("ref"); }
    QStringList ServerArguments() const
    {
        return {"--reference",
                ReferenceDir(),
                "--resource-description",
                Reference.filePath("resources.xml")};
    }
    // An older installation: one changed file, one extra, the rest missing.
    void MakeOlderInstallation() const
    {
        WriteFile(Install.Path("lib0.bpl"), "old");
        WriteFile(Install.Path("extra.bpl"), "gone after the update");
    }
    TFolderSnapshot InstalledFiles() const
    {
        return SnapshotFolder(Install.Dir(), IsInstallationOwnFile);
    }
    // What the installation holds besides the updater and its ini, staged files included: a
    // run that must change nothing leaves exactly this.
    TFolderSnapshot EverythingButTheUpdater() const
    {
        return SnapshotFolder(Install.Dir(), [](const QString &name) {
            return name == u"updater" || name == u"Qor2Clnt.ini";
        });
    }
    // The launcher stand-in of the reference is a copy that logs elsewhere: the installation's
    // own one (InstallLauncher) stays out of the comparison.
    static bool IsLauncherOrOwnFile(const QString &AName)
    {
        return IsInstallationOwnFile(AName) || AName == u"Navarch";
    }

    // The older installation updated unattended from the server; its files before in ABefore.
    TUpdaterRun UpdateOlderInstallation(const TAppServer &AServer, TFolderSnapshot &ABefore)
    {
        Install.WriteHttpIni(AServer.Port());
        MakeOlderInstallation();
        ABefore = InstalledFiles();
        return Install.RunUpdater({"/UPDATEMODE"});
    }

    // The text of the only dialog of the run (an empty object when there is not exactly one).
    QJsonObject OnlyDialog() const
    {
        const QList<QJsonObject> dialogs = Install.Dialogs();
        return dialogs.size() == 1 ? dialogs.first() : QJsonObject();
    }

    QTemporaryDir Reference;
    TInstallation Install;
};

TEST_F(UpdaterE2ETest, UnattendedServerUpdateBringsTheFolderInLineAndRestartsTheLauncher)
{
    TAppServer server(ServerArguments());
    Install.WriteHttpIni(server.Port());
    MakeOlderInstallation();

    const TUpdaterRun run = Install.RunUpdater({"/UPDATEMODE", "/PREFIX:", "/X:a b"});

    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.toStdString();
    EXPECT_EQ(InstalledFiles(), SnapshotFolder(ReferenceDir()));
    EXPECT_EQ(Install.LauncherStarts(), QStringList{"/PREFIX: /X:a b /AFTERUPDATE"});
    EXPECT_TRUE(Install.Dialogs().isEmpty());
    const QString log = Install.BootLog();
    EXPECT_TRUE(log.contains("Updater is starting..")) << log.toStdString();
    EXPECT_TRUE(log.contains("Connection close: ok")) << log.toStdString();
}

// A failure half-way through the downloads: every file is back as it was, the failure is logged
// and shown, and the client starts again as after any unattended run.
TEST_F(UpdaterE2ETest, FailingDownloadRollsTheInstallationBackAndRestartsTheLauncher)
{
    TAppServer server(
            ServerArguments()
            + QStringList{"--fault", "CLIENTUPDATE/get_file:5=error:3:Диск сервера недоступен"});
    TFolderSnapshot before;

    const TUpdaterRun run = UpdateOlderInstallation(server, before);

    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.toStdString();
    EXPECT_GE(server.RequestCount("CLIENTUPDATE/get_file"), 5);
    EXPECT_EQ(InstalledFiles(), before);
    // Nothing is left moved aside.
    for (const QString &name : SnapshotFolder(Install.Dir()).keys())
        EXPECT_FALSE(name.endsWith(".~del")) << name.toStdString();
    const QString text = OnlyDialog().value("text").toString();
    EXPECT_TRUE(text.startsWith(UpdateFailed)) << text.toStdString();
    EXPECT_TRUE(text.contains("Диск сервера недоступен")) << text.toStdString();
    EXPECT_TRUE(Install.BootLog().contains(UpdateFailed)) << Install.BootLog().toStdString();
    EXPECT_EQ(Install.LauncherStarts(), QStringList{"/AFTERUPDATE"});
}

// The update waits for the client that started it: the root process's end falls in the log
// between the updater's wait and the first step of the update.
TEST_F(UpdaterE2ETest, UpdateStartsOnlyAfterTheRootProcessEnded)
{
    TAppServer server(ServerArguments());
    Install.WriteHttpIni(server.Port());
    TRootProcess client(Install.BootLogFile(), "root process ended");
    const QString rootProcess = QStringLiteral("/ROOTPROCESS:%1").arg(client.Pid());
    QProcess updater;
    Install.StartUpdater(updater, {"/UPDATEMODE", rootProcess});
    ASSERT_TRUE(updater.waitForStarted(10000));
    ASSERT_TRUE(Install.WaitForBootLog("Controller stopping..."));
    EXPECT_EQ(server.RequestCount("CLIENTUPDATE/compare_files"), 0);
    EXPECT_EQ(updater.state(), QProcess::Running);

    client.Finish();
    ASSERT_TRUE(updater.waitForFinished(30000));

    EXPECT_EQ(updater.exitCode(), 0);
    EXPECT_EQ(InstalledFiles(), SnapshotFolder(ReferenceDir()));
    const QString log = Install.BootLog();
    const qsizetype waiting = log.indexOf("Controller stopping...");
    const qsizetype ended = log.indexOf("root process ended");
    const qsizetype updating = log.indexOf("Update kind: ");
    EXPECT_TRUE(waiting >= 0 && waiting < ended && ended < updating) << log.toStdString();
    EXPECT_EQ(Install.LauncherStarts(), QStringList{rootProcess + " /AFTERUPDATE"});
}

// The update from a folder: the share named by the stored settings (kind 1), and the folder of
// the extended list that the client passes on (kind 4).
TEST_F(UpdaterE2ETest, UpdateFromShareBringsTheFolderInLine)
{
    struct TCase
    {
        const char *Name;
        int Kind;
        bool PathInRegistry;
    };
    for (const TCase &c : {TCase{"share", 1, true}, TCase{"extended list", 4, false}}) {
        SCOPED_TRACE(c.Name);
        TInstallation install;
        install.InstallUpdater();
        QTemporaryDir share;
        MakeReferenceInstallation(share.path(), 30, 11);
        // A folder without the server-interface library is no installation.
        WriteFile(share.filePath("tolvex.so"), "the share's library");
        TAppServer server({"--resource-description", Reference.filePath("resources.xml")});
        install.WriteHttpIni(server.Port());
        WriteFile(install.Path("lib0.bpl"), "old");
        WriteFile(install.Path("extra.bpl"), "gone after the update");
        install.SetRegistryValue(UpdaterRegistryKey,
                                 "UpdateKind",
                                 "REG_DWORD",
                                 QString::number(c.Kind));
        QStringList arguments{"/UPDATEMODE"};
        if (c.PathInRegistry)
            install.SetRegistryValue(UpdaterRegistryKey, "Path", "REG_SZ", share.path());
        else
            arguments.append("/UPDATESHAREPATH:" + share.path());

        const TUpdaterRun run = install.RunUpdater(arguments);

        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, 0) << run.Stderr.toStdString();
        EXPECT_TRUE(install.BootLog().contains("Update kind: " + QString::number(c.Kind)))
                << install.BootLog().toStdString();
        EXPECT_EQ(SnapshotFolder(install.Dir(), IsInstallationOwnFile),
                  SnapshotFolder(share.path(),
                                 [](const QString &name) { return name == u"tolvex.so"; }));
        EXPECT_EQ(server.RequestCount("CLIENTUPDATE/compare_files"), 0);
        EXPECT_TRUE(install.Dialogs().isEmpty());
    }
}

// A file staged by an earlier run that was rolled back is moved into place without downloading
// it again; a staged file that differs from the server's is downloaded.
TEST_F(UpdaterE2ETest, MatchingStagedFileIsReusedWithoutDownload)
{
    TAppServer server(ServerArguments());
    Install.WriteHttpIni(server.Port());
    // The installation is the reference but for two files staged by an earlier run: lib0.bpl
    // staged with the server's content, ctl1.ocx staged with stale content.
    for (const auto &[name, bytes] : SnapshotFolder(ReferenceDir()).asKeyValueRange()) {
        const QString target = Install.Path(name);
        QDir().mkpath(QFileInfo(target).absolutePath());
        WriteFile(name == u"lib0.bpl" || name == u"ctl1.ocx" ? target + ".~new" : target, bytes);
    }
    WriteFile(Install.Path("ctl1.ocx.~new"), "stale");
    ASSERT_LT(QFileInfo(ReferenceDir() + "/ctl1.ocx").size(), 100000); // one piece

    const TUpdaterRun run = Install.RunUpdater({"/UPDATEMODE"});

    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.toStdString();
    EXPECT_EQ(SnapshotFolder(Install.Dir(), IsLauncherOrOwnFile),
              SnapshotFolder(ReferenceDir(), IsLauncherOrOwnFile));
    // The stale staged file is shorter: it is continued first, and when the checksum shows it
    // was no first part of the file, fetched again from the start.
    EXPECT_EQ(server.RequestCount("CLIENTUPDATE/get_file"), 2) << server.RequestLog().toStdString();
}

// A download cut half-way (what a killed or failed run leaves staged) goes on from where it
// stopped: only the pieces of the second half are asked for.
TEST_F(UpdaterE2ETest, CutDownloadIsContinuedFromItsStagedLength)
{
    TAppServer server(ServerArguments());
    Install.WriteHttpIni(server.Port());
    const QString large = QStringLiteral("Reports/form7.frf");
    const TFolderSnapshot reference = SnapshotFolder(ReferenceDir());
    const QByteArray content = reference.value(large);
    ASSERT_GT(content.size(), 1000000);
    // The installation is the reference but for the large file, staged up to half of it.
    constexpr qsizetype half = 500000;
    for (const auto &[name, bytes] : reference.asKeyValueRange()) {
        QDir().mkpath(QFileInfo(Install.Path(name)).absolutePath());
        if (name != large)
            WriteFile(Install.Path(name), bytes);
    }
    WriteFile(Install.Path(large + ".~new"), content.first(half));

    const TUpdaterRun run = Install.RunUpdater({"/UPDATEMODE"});

    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.toStdString();
    EXPECT_TRUE(Install.Dialogs().isEmpty()) << Install.BootLog().toStdString();
    EXPECT_EQ(SnapshotFolder(Install.Dir(), IsLauncherOrOwnFile),
              SnapshotFolder(ReferenceDir(), IsLauncherOrOwnFile));
    EXPECT_EQ(server.RequestCount("CLIENTUPDATE/get_file"),
              (content.size() - half + 99999) / 100000)
            << server.RequestLog().toStdString();
}

// A file whose content does not give the checksum the server named is fetched once more, and
// when it differs again the run fails whole with a message that says so.
TEST_F(UpdaterE2ETest, ContentThatTwiceMissesTheServersChecksumFailsTheRun)
{
    TAppServer server(ServerArguments()
                      + QStringList{"--fault",
                                    "CLIENTUPDATE/compare_files=reply:<CLIENTUPDATE>"
                                    "<FILE action=\"copy\" NAME=\"\\lib0.bpl\" CRC=\"12345\"/>"
                                    "</CLIENTUPDATE>"});
    TFolderSnapshot before;

    const TUpdaterRun run = UpdateOlderInstallation(server, before);

    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.toStdString();
    EXPECT_EQ(server.RequestCount("CLIENTUPDATE/get_file"), 2) << server.RequestLog().toStdString();
    EXPECT_EQ(InstalledFiles(), before);
    const QString text = OnlyDialog().value("text").toString();
    EXPECT_TRUE(text.startsWith(UpdateFailed)) << text.toStdString();
    EXPECT_TRUE(text.contains("контрольная сумма") && text.contains("lib0.bpl"))
            << text.toStdString();
    EXPECT_TRUE(Install.BootLog().contains("CRC-32 differs from the server's, fetching again"))
            << Install.BootLog().toStdString();
}

// With [Updater] Downloads=4 the files come over several connections at once, and the result is
// the same installation.
TEST_F(UpdaterE2ETest, FourDownloadsAtOnceUseSeveralConnections)
{
    const QString trace = Reference.filePath("trace.jsonl");
    TAppServer server(ServerArguments() + QStringList{"--trace", trace});
    Install.WriteHttpIni(server.Port(), QStringLiteral("[Updater]\nDownloads=4"));
    MakeOlderInstallation();

    const TUpdaterRun run = Install.RunUpdater({"/UPDATEMODE"});

    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.toStdString();
    EXPECT_TRUE(Install.Dialogs().isEmpty()) << Install.BootLog().toStdString();
    EXPECT_EQ(InstalledFiles(), SnapshotFolder(ReferenceDir()));
    QSet<QString> ports;
    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        if (QByteArray::fromBase64(request["body"].toString().toLatin1()).contains("get_file"))
            ports.insert(request["remote_port"].toVariant().toString());
    }
    EXPECT_GT(ports.size(), 1);
    EXPECT_LE(ports.size(), 4);
}

// The running transport holds the server-interface library: the update leaves it and installs
// the new one next to it for the launcher to swap in.
TEST_F(UpdaterE2ETest, ServerInterfaceLibraryIsInstalledUnderItsReplacementName)
{
    WriteFile(ReferenceDir() + "/tolvex.so", "the new library");
    QString description = ReferenceResourceDescription();
    description.replace("<ITEM PATH=\"*.OCX\"/>",
                        "<ITEM PATH=\"*.OCX\"/><ITEM PATH=\"TOLVEX.SO\"/>");
    WriteFile(Reference.filePath("resources.xml"), description.toUtf8());
    TAppServer server(ServerArguments());
    Install.WriteHttpIni(server.Port());

    const TUpdaterRun run = Install.RunUpdater({"/UPDATEMODE"});

    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.toStdString();
    EXPECT_EQ(ReadFile(Install.Path("_TOLVEX.SO")), "the new library");
    EXPECT_FALSE(QFile::exists(Install.Path("tolvex.so")));
    EXPECT_EQ(SnapshotFolder(Install.Dir(),
                             [](const QString &name) {
                                 return IsLauncherOrOwnFile(name) || name == u"_TOLVEX.SO";
                             }),
              SnapshotFolder(ReferenceDir(), [](const QString &name) {
                  return IsLauncherOrOwnFile(name) || name == u"tolvex.so";
              }));
}

// The application server names a separate update server: the whole update talks to it, and the
// application server's session is the current one again at the end (it is the one closed).
TEST_F(UpdaterE2ETest, UpdateServerFromTheUpdaterParamsServesTheWholeRun)
{
    TAppServer updateServer(ServerArguments());
    WriteFile(Reference.filePath("update-server.ini"),
              QStringLiteral("[HTTP]\nURL=%1\n").arg(updateServer.Url()).toUtf8());
    TAppServer appServer({"--resource-description",
                          Reference.filePath("resources.xml"),
                          "--updater-params-ini",
                          Reference.filePath("update-server.ini")});
    Install.WriteHttpIni(appServer.Port());

    const TUpdaterRun run = Install.RunUpdater({"/UPDATEMODE"});

    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.toStdString();
    EXPECT_EQ(InstalledFiles(), SnapshotFolder(ReferenceDir()));
    const QStringList updates = updateServer.RequestTargets();
    EXPECT_EQ(updates.count("CLIENTUPDATE/compare_files"), 1) << updates.join('\n').toStdString();
    EXPECT_GT(updates.count("CLIENTUPDATE/get_file"), 40);
    const QStringList main = appServer.RequestTargets();
    EXPECT_EQ(main.count("CLIENTUPDATE/compare_files") + main.count("CLIENTUPDATE/get_file"), 0)
            << main.join('\n').toStdString();
    ASSERT_FALSE(main.isEmpty());
    EXPECT_EQ(main.last(), "SESSIONPROVIDER/logout") << main.join('\n').toStdString();
}

// One updater per user: a second one started while the first waits ends at once, silently.
TEST_F(UpdaterE2ETest, SecondUpdaterEndsSilentlyWhileTheFirstRuns)
{
    TAppServer server(ServerArguments());
    Install.WriteHttpIni(server.Port());
    TRootProcess client(Install.BootLogFile(), "root process ended");
    QProcess first;
    Install.StartUpdater(first,
                         {"/UPDATEMODE", QStringLiteral("/ROOTPROCESS:%1").arg(client.Pid())});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(Install.WaitForBootLog("Controller stopping..."));
    const QString logBefore = Install.BootLog();

    const TUpdaterRun second = Install.RunUpdater({"/UPDATEMODE"}, 10000);

    EXPECT_FALSE(second.TimedOut);
    EXPECT_EQ(second.ExitCode, 0);
    EXPECT_EQ(Install.BootLog(), logBefore);
    EXPECT_TRUE(Install.Dialogs().isEmpty());
    EXPECT_EQ(first.state(), QProcess::Running);
    client.Finish();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(Install.LauncherStarts().size(), 1);
}

// Without its ini file the updater cannot reach anything: it fails and touches nothing.
TEST_F(UpdaterE2ETest, MissingIniFileEndsWithErrorStatusAndTouchesNothing)
{
    TAppServer server(ServerArguments());
    MakeOlderInstallation();
    const TFolderSnapshot before = EverythingButTheUpdater();

    const TUpdaterRun run = Install.RunUpdater({"/UPDATEMODE"});

    ASSERT_FALSE(run.TimedOut);
    EXPECT_FALSE(run.Crashed);
    EXPECT_NE(run.ExitCode, 0);
    EXPECT_TRUE(QString::fromLocal8Bit(run.Stderr).contains("Не найден файл параметров"))
            << run.Stderr.toStdString();
    EXPECT_EQ(EverythingButTheUpdater(), before);
    EXPECT_TRUE(server.RequestLog().isEmpty());
    EXPECT_FALSE(Install.LauncherStarted());
}

// A reply that names a file outside the installation is refused before anything is written.
TEST_F(UpdaterE2ETest, ReplyNamingAFileOutsideTheInstallationIsRefused)
{
    // A file name may hold backslashes here: the server lists it as it is, and on the client it
    // would climb two levels up.
    const QString escape = QStringLiteral("escape-%1.bpl").arg(QCoreApplication::applicationPid());
    WriteFile(ReferenceDir() + "/..\\..\\" + escape, "outside");
    TAppServer server(ServerArguments());
    Install.WriteHttpIni(server.Port());
    MakeOlderInstallation();
    const TFolderSnapshot before = EverythingButTheUpdater();

    const TUpdaterRun run = Install.RunUpdater({"/UPDATEMODE"});

    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.toStdString();
    EXPECT_EQ(EverythingButTheUpdater(), before);
    EXPECT_EQ(server.RequestCount("CLIENTUPDATE/get_file"), 0);
    const QDir root(Install.Root());
    for (const QString &place :
         {root.filePath(escape), root.filePath("../" + escape), Install.Path(escape)})
        EXPECT_FALSE(QFile::exists(place)) << place.toStdString();
    const QString text = OnlyDialog().value("text").toString();
    EXPECT_TRUE(text.startsWith(UpdateFailed)) << text.toStdString();
    EXPECT_EQ(Install.LauncherStarts(), QStringList{"/AFTERUPDATE"});
}

// An unattended run that cannot reach the server says so and offers the settings window; the
// end of the session closes it, and the client is not started.
TEST_F(UpdaterE2ETest, UnreachableServerShowsTheMessageThenTheSettingsWindow)
{
    Install.WriteHttpIni(1); // nothing listens on port 1
    MakeOlderInstallation();
    const TFolderSnapshot before = EverythingButTheUpdater();
    QProcess updater;
    Install.StartUpdater(updater, {"/UPDATEMODE"});
    ASSERT_TRUE(updater.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] { return !Install.Dialogs().isEmpty(); }));
    // The settings window follows the message and keeps the program running; the window's loop
    // handles the end of the session.

    updater.terminate();
    ASSERT_TRUE(updater.waitForFinished(10000));

    EXPECT_EQ(updater.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(updater.exitCode(), 0);
    const QString text = OnlyDialog().value("text").toString();
    EXPECT_TRUE(text.startsWith("Не удалось подключиться к серверу приложения."))
            << text.toStdString();
    const QString log = Install.BootLog();
    EXPECT_TRUE(log.contains("System shutdown signal received.")) << log.toStdString();
    EXPECT_EQ(EverythingButTheUpdater(), before);
    EXPECT_FALSE(Install.LauncherStarted());
}

// The COM transport: the session goes through the server-interface library, which the updater
// loads from its own copy in the temporary folder, so the installed file can be replaced while
// the updater runs; the update installs the new library under its replacement name.
TEST_F(UpdaterE2ETest, UpdateThroughTheComTransportRunsFromTheLibraryCopy)
{
    WriteFile(ReferenceDir() + "/tolvex.so", "the reference's library");
    QString description = ReferenceResourceDescription();
    description.replace("<ITEM PATH=\"*.OCX\"/>",
                        "<ITEM PATH=\"*.OCX\"/><ITEM PATH=\"TOLVEX.SO\"/>");
    WriteFile(Reference.filePath("resources.xml"), description.toUtf8());
    TAppServer server(ServerArguments());
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVEX_LIBRARY), Install.Path("tolvex.so")));
    Install.WriteIni(QStringLiteral("[SERVER]\nServerMode=CORBA\n[CORBA]\nServer=127.0.0.1:%1\n")
                             .arg(server.Port()));
    const QString calls = Install.Root() + "/calls.log";
    Install.SetEnvironment("TOLVEX_CALL_LOG", calls);
    // Another user's file at the name earlier versions used in the shared temporary folder.
    ASSERT_TRUE(QDir().mkpath(Install.TempDir()));
    const QString planted = QDir(Install.TempDir()).filePath("tolvex.so.!!!");
    WriteFile(planted, "planted by someone else");
    MakeOlderInstallation();
    TRootProcess client(Install.BootLogFile(), "root process ended");
    const QString rootProcess = QStringLiteral("/ROOTPROCESS:%1").arg(client.Pid());
    QProcess updater;
    Install.StartUpdater(updater, {"/UPDATEMODE", rootProcess});
    ASSERT_TRUE(updater.waitForStarted(10000));
    ASSERT_TRUE(Install.WaitForBootLog("Controller stopping..."));

    // The session is open: the library in use is a copy this run made in a folder of its own
    // under the run-time folder, not the installed file.
    const QString maps = QString::fromUtf8(
            ReadFile(QStringLiteral("/proc/%1/maps").arg(updater.processId())));
    const QRegularExpressionMatch match = QRegularExpression(QRegularExpression::escape(
                                                                     Install.Home() + "/runtime/")
                                                                     + "[^/\\s]+/tolvex\\.so$",
                                                             QRegularExpression::MultilineOption)
                                                  .match(maps);
    ASSERT_TRUE(match.hasMatch()) << maps.toStdString();
    const QString copy = match.captured();
    const QString copyFolder = QFileInfo(copy).path();
    EXPECT_EQ(QFileInfo(copyFolder).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                      | QFile::WriteUser | QFile::ExeUser);
    EXPECT_FALSE(maps.contains(Install.Path("tolvex.so") + "\n")) << maps.toStdString();
    WriteFile(Install.Path("tolvex.so"), "replaced while the updater runs");
    client.Finish();
    ASSERT_TRUE(updater.waitForFinished(30000));

    EXPECT_EQ(updater.exitCode(), 0) << updater.readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(copyFolder));
    EXPECT_EQ(ReadFile(planted), "planted by someone else");
    EXPECT_EQ(ReadFile(Install.Path("_TOLVEX.SO")), "the reference's library");
    EXPECT_EQ(ReadFile(Install.Path("tolvex.so")), "replaced while the updater runs");
    EXPECT_EQ(SnapshotFolder(Install.Dir(),
                             [](const QString &name) {
                                 return IsInstallationOwnFile(name) || name == u"_TOLVEX.SO"
                                        || name == u"tolvex.so";
                             }),
              SnapshotFolder(ReferenceDir(),
                             [](const QString &name) { return name == u"tolvex.so"; }));
    const QStringList log = QString::fromUtf8(ReadFile(calls)).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(log.contains("ORBProvider.Start 1")) << log.join('\n').toStdString();
    EXPECT_GT(log.filter("TransactEngine.").size(), 0) << log.join('\n').toStdString();
    EXPECT_GT(server.RequestCount("CLIENTUPDATE/get_file"), 40);
    EXPECT_TRUE(Install.Dialogs().isEmpty());
}

TEST_F(UpdaterE2ETest, HelpAndVersionAnswerBeforeAnythingStarts)
{
    // No ini file, no server, no display: these need none of them.
    for (const char *help : {"--help", "-h"}) {
        const TUpdaterRun run = Install.RunUpdater({help}, 10000);
        EXPECT_EQ(run.ExitCode, 0) << help;
        const QString text = QString::fromUtf8(run.Stdout);
        for (const char *part : {"/UPDATEMODE", "/ROOTPROCESS:pid", "/INI:path", "QorBoot.log"})
            EXPECT_TRUE(text.contains(part)) << help << ": " << part << "\n" << run.Stdout.data();
    }
    const TUpdaterRun version = Install.RunUpdater({"--version"}, 10000);
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_TRUE(QRegularExpression("^updater \\d+\\.\\d+\\.\\d+\\.\\d+\n$")
                        .match(QString::fromUtf8(version.Stdout))
                        .hasMatch())
            << version.Stdout.data();
    EXPECT_TRUE(Install.Dialogs().isEmpty());
    EXPECT_TRUE(Install.BootLogFile().isEmpty() || !QFile::exists(Install.BootLogFile()));
}

TEST_F(UpdaterE2ETest, RecoveryLinesGoToTheLogOfThePrefix)
{
    WriteFile(Install.Path("lib0.bpl.~del"), "backup of an interrupted update");
    Install.RunUpdater({"/PREFIX:Second"}, 30000);
    EXPECT_EQ(ReadFile(Install.Path("lib0.bpl")), "backup of an interrupted update");
    const QString logs = Install.Home() + "/data/ClientUpdater/ClientLog/";
    EXPECT_TRUE(QString::fromUtf8(ReadFile(logs + "QorBoot_Second.log"))
                        .contains("Restored " + Install.Path("lib0.bpl")));
    EXPECT_FALSE(QFile::exists(logs + "QorBoot.log"));
}

TEST_F(UpdaterE2ETest, ServerThatStopsAnsweringIsALostConnection)
{
    // One download holds its answer for a minute; the ini's idle time-out of 2 s ends the wait as
    // a lost connection does: the reconnect question, answered by its default (reconnect), and
    // the run goes on.
    TAppServer server(ServerArguments()
                      + QStringList{"--fault", "CLIENTUPDATE/get_file:3=delay:60000"});
    Install.WriteHttpIni(server.Port(), "ConnectTimeout=2\nIdleTimeout=2");
    MakeOlderInstallation();

    const TUpdaterRun run = Install.RunUpdater({"/UPDATEMODE"}, 50000);

    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.toStdString();
    QStringList texts;
    for (const QJsonObject &dialog : Install.Dialogs())
        texts.append(QString::fromUtf8(QJsonDocument(dialog).toJson(QJsonDocument::Compact)));
    EXPECT_EQ(texts.filter("Нет соединения с сервером приложений.").size(), 1)
            << texts.join("\n").toStdString();
    EXPECT_EQ(InstalledFiles(), SnapshotFolder(ReferenceDir()));
    EXPECT_EQ(Install.LauncherStarts(), QStringList{"/AFTERUPDATE"});
}

} // namespace
