// The updater's start-up pieces that the end-to-end runs cannot reach cheaply: the name
// variables, the versioned registry root and its migration, the boot log.

#include "basalt/com/KsComObj.h"
#include "basalt/utils/KsParamStr.h"
#include "platform/com/ComBase.h"
#include "platform/os/Files.h"
#include "platform/os/NamedMutex.h"
#include "platform/registry/RegistryStore.h"
#include "platform/text/StringList.h"
#include "tests/support/TestSupport.h"
#include "updater/Client_Start.h"
#include "updater/VarsInit.h"
#include "updater/server/ClientIniParams.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(Startup, JoinNames)
{
    const struct
    {
        const char *first, *second, *joined;
    } rows[] = {{"", "", ""}, {"A", "", "A"}, {"", "B", "B"}, {"A\\B", "C", "A\\B_C"}};
    for (const auto &row : rows)
        EXPECT_EQ(JoinNames(row.first, row.second), row.joined) << row.first << "+" << row.second;
}

// Replaces the process's arguments for one test.
class ScopedParams
{
public:
    explicit ScopedParams(const QStringList &AArguments)
    {
        FSaved.Assign(ParamList());
        ParamList().Clear();
        for (const QString &argument : AArguments)
            ParamList().Add(argument);
    }
    ~ScopedParams() { ParamList().Assign(FSaved); }

private:
    TStringList FSaved;
};

TEST(Startup, InstanceNameFollowsThePrefixWithBackslashesReplaced)
{
    TestHome home;
    const ScopedParams params({"/PREFIX:A\\B"});
    Prefix = GetParamValue("/PREFIX", QString());
    InstallInstanceHandling(nullptr);
    UninstallInstanceHandling();
    EXPECT_EQ(InstanceName, "NVX Soft Mutex: ClientUpdater_A_B");
    Prefix.clear();
}

TEST(Startup, IsClientInstanceRunningAnswersFalseWithInstanceSwitch)
{
    TestHome home;
    InstanceName = QStringLiteral("NVX Soft Mutex: StartupTest");
    NamedMutex held(InstanceName);
    ASSERT_TRUE(held.TryAcquire());
    {
        const ScopedParams params({});
        EXPECT_TRUE(IsClientInstanceRunning(false));
    }
    const ScopedParams params({"/instance"});
    EXPECT_FALSE(IsClientInstanceRunning(false));
}

// The settings of a launcher's earlier minor version carry over to a new one, values and
// sub-keys alike, and the older key stays.
TEST(Startup, VersionedRegistryRootMigratesTheNearestOlderKey)
{
    const QString base = QStringLiteral("\\Software\\NVX\\ClientUpdater\\");
    const RegistryValue kind{4, RegEncodeDword(4)};
    const struct
    {
        const char *name;
        QStringList existing; // version keys present before the start
        int minor;
        const char *copiedFrom; // nullptr: nothing copied
    } rows[] = {
            {"previous minor", {"3.1"}, 2, "3.1"},
            {"two back when the previous is missing", {"3.0"}, 2, "3.0"},
            {"no older key", {}, 2, nullptr},
            {"minor 0 never copies", {"2.9"}, 0, nullptr},
            {"minor 1 looks only one back", {"2.9"}, 1, nullptr},
            {"the key exists already", {"3.1", "3.2"}, 2, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TestHome home;
        const RegistryView view(HKEY_CURRENT_USER);
        for (const QString &version : row.existing) {
            const QStringList path{"Software", "NVX", "ClientUpdater", version, "Updater"};
            ASSERT_TRUE(view.WriteValue(path, "UpdateKind", kind, true));
            ASSERT_TRUE(view.WriteValue(path + QStringList{"Sub"}, version, kind, true));
        }
        const QString key = MigrateVersionedRegRootKey(base, QString(), 3, row.minor);
        EXPECT_EQ(key, base + QStringLiteral("3.%1\\").arg(row.minor));
        const QStringList updater{"Software",
                                  "NVX",
                                  "ClientUpdater",
                                  QStringLiteral("3.%1").arg(row.minor),
                                  "Updater"};
        if (row.copiedFrom) {
            EXPECT_EQ(view.ReadValue(updater, "UpdateKind"), kind);
            EXPECT_EQ(view.ReadValue(updater + QStringList{"Sub"}, row.copiedFrom), kind);
            EXPECT_TRUE(view.KeyExists({"Software", "NVX", "ClientUpdater", row.copiedFrom}));
        } else if (!row.existing.contains(QStringLiteral("3.%1").arg(row.minor))) {
            EXPECT_FALSE(view.KeyExists(updater));
        }
    }
}

TEST(Startup, VersionedRegistryRootJoinsTheRegistryName)
{
    TestHome home;
    EXPECT_EQ(MigrateVersionedRegRootKey("\\Software\\NVX\\ClientUpdater\\", "A\\B_R", 3, 2),
              "\\Software\\NVX\\ClientUpdater\\3.2_A\\B_R\\");
}

TEST(Startup, BootLogAppendsUtf8LinesAndNeverRaises)
{
    TestHome home;
    InitLogFolder();
    WriteBootLog("Updater is starting..");
    WriteBootLog("Ошибка");
    const QString text = QString::fromUtf8(ReadFile(BootLogFileName()));
    const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(" Updater is starting.."));
    EXPECT_TRUE(lines[1].endsWith(" Ошибка"));
    // Local text files are UTF-8, whatever code page the server's texts use.
    EXPECT_TRUE(ReadFile(BootLogFileName()).endsWith("Ошибка\r\n"));

    // A log folder that cannot be written loses the line quietly.
    QFile::remove(BootLogFileName());
    WriteFile(home.file("blocked"), "a file where the folder should be");
    ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.file("blocked")));
    EXPECT_NO_THROW(WriteBootLog("lost"));
}

TEST(Startup, BootLogFileCarriesTheSuffix)
{
    TestHome home;
    LogSuffix = QStringLiteral("A");
    EXPECT_TRUE(BootLogFileName().endsWith("/ClientUpdater/ClientLog/QorBoot_A.log"));
    LogSuffix.clear();
    EXPECT_TRUE(BootLogFileName().endsWith("/ClientUpdater/ClientLog/QorBoot.log"));
}

// The control libraries of the updater's folder: all "*.ocx" by default, else the masks of the
// ini's LibPath (resolved in that folder, which is the current folder only meanwhile).
TEST(Startup, LoadOcxLibrariesRegistersTheListedLibraries)
{
    const struct
    {
        const char *name;
        const char *libPath;
        const char *file; // the copy of the example server the mask must find
    } rows[] = {
            {"every ocx without LibPath", "", "calc.ocx"},
            {"a listed mask", "none.ocx; calc*.so", "calc1.so"},
            {"a quoted mask with a blank", "\"my calc.so\"", "my calc.so"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TestHome home;
        const QString folder = home.file("install");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(COM_EXAMPLE_SERVER, folder + "/" + row.file));
        WriteFile(home.file("Qor2Clnt.ini"), QByteArray("[COMMON]\nLibPath=") + row.libPath + "\n");
        SetClientIniFileName(home.file("Qor2Clnt.ini"));
        ResetClientIniParams();
        const QString current = QDir::currentPath();

        LoadOcxLibraries(folder);

        QString module;
        EXPECT_TRUE(GetComObjModuleName(ResolveComObj("ComExample.Calculator"), module));
        // Registered names are kept in the platform's form, a backslash between levels.
        EXPECT_EQ(QFileInfo(QDir(folder), ToNativePath(module)).canonicalFilePath(),
                  QFileInfo(folder + "/" + row.file).canonicalFilePath())
                << module.toStdString();
        EXPECT_EQ(QDir::currentPath(), current);
    }
}

} // namespace
