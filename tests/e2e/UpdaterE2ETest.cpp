// The updater as users run it: the real program in a temporary installation against appserver.

#include "E2ESupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

class UpdaterE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MakeReferenceInstallation(Reference.filePath("ref"), 40, 7);
        WriteFile(Reference.filePath("resources.xml"), ReferenceResourceDescription().toUtf8());
    }

    QString ReferenceDir() const { return Reference.filePath("ref"); }
    QStringList ServerArguments() const
    {
        return {"--reference",
                ReferenceDir(),
                "--resource-description",
                Reference.filePath("resources.xml")};
    }

    QTemporaryDir Reference;
    TInstallation Install;
};

TEST_F(UpdaterE2ETest, UnattendedServerUpdateBringsTheFolderInLineAndRestartsTheLauncher)
{
    TAppServer server(ServerArguments());
    Install.InstallUpdater();
    Install.WriteHttpIni(server.Port());
    // An older installation: one changed file, one extra, the rest missing.
    WriteFile(Install.Path("lib0.bpl"), "old");
    WriteFile(Install.Path("extra.bpl"), "gone after the update");

    const TUpdaterRun run = Install.RunUpdater({"/UPDATEMODE", "/PREFIX:", "/X:a b"});

    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.toStdString();
    EXPECT_EQ(SnapshotFolder(Install.Dir(), IsInstallationOwnFile), SnapshotFolder(ReferenceDir()));
    EXPECT_EQ(Install.LauncherStarts(), QStringList{"/PREFIX: /X:a b /AFTERUPDATE"});
    EXPECT_TRUE(Install.Dialogs().isEmpty());
    const QString log = Install.BootLog();
    EXPECT_TRUE(log.contains("Updater is starting..")) << log.toStdString();
    EXPECT_TRUE(log.contains("Connection close: ok")) << log.toStdString();
}

} // namespace
