/*
 * Tests TUpdaterParams against the registry under HKEY_CURRENT_USER. It covers defaults on a fresh
 * key, stored values overriding them, the effective update kind, change listeners, error messages,
 * resource-name parsing, and merging connection ini text over the client ini. Each test loads the
 * parameters through Init, and TearDown frees the instance so the next Load reads the registry
 * again. Listeners are free functions that append to gCalls, which SetUp clears, so the order and
 * count of calls can be checked.
 */
#include "platform/core/Exception.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "platform/text/IniFile.h"
#include "tests/support/TestSupport.h"
#include "updater/Updater_Params.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace {

const QString RootKey = QStringLiteral("\\Software\\NVX\\ClientUpdater\\3.2\\");
// The same key as RootKey split into its levels, plus the Updater sub-key where the values are
// stored.
const QStringList UpdaterKey = {QStringLiteral("Software"),
                                QStringLiteral("NVX"),
                                QStringLiteral("ClientUpdater"),
                                QStringLiteral("3.2"),
                                QStringLiteral("Updater")};

// Global because listeners are plain function pointers and cannot capture a fixture.
std::vector<int> gCalls;
void FirstListener()
{
    gCalls.push_back(1);
}
void SecondListener()
{
    gCalls.push_back(2);
}

class UpdaterParamsTest : public testing::Test
{
protected:
    TestHome home;

    void SetUp() override { gCalls.clear(); }
    void TearDown() override { TUpdaterParams::FreeInstance(); }

    TUpdaterParams &Load()
    {
        return TUpdaterParams::Init(RootKey,
                                    QStringLiteral("Navarch"),
                                    home.file(QStringLiteral("Qor2Clnt.ini")));
    }
    // Reads the raw stored value; std::nullopt means the value was never written.
    static std::optional<RegistryValue> Stored(const QString &name)
    {
        return RegistryView(HKEY_CURRENT_USER).ReadValue(UpdaterKey, name);
    }
    // Opens the Updater key with creation allowed and writes an integer, so Load later finds it in
    // place of the default.
    static void Store(const QString &name, int value)
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey(RootKey + QStringLiteral("Updater"), true));
        reg.WriteInteger(name, value);
    }
};

TEST_F(UpdaterParamsTest, FreshRegistryGivesTheDefaultsAndAnEmptyKey)
{
    TUpdaterParams &params = Load();
    // Defaults: user kind 3, server kind 1 and check flag 1, with no path and no server-supplied
    // values.
    EXPECT_EQ(params._UpdateKind(), 3);
    EXPECT_EQ(params.UpdateKind(), 3);
    EXPECT_EQ(params.ServerUpdateKind(), 1);
    EXPECT_EQ(params.CheckUpdate(), 1);
    EXPECT_TRUE(params.Path().isEmpty());
    EXPECT_TRUE(params.ExPathes().isEmpty());
    EXPECT_FALSE(params.isTakedServer());
    // The key is created but holds no values, so defaults are not written back on load.
    EXPECT_TRUE(RegistryView(HKEY_CURRENT_USER).KeyExists(UpdaterKey));
    EXPECT_TRUE(RegistryView(HKEY_CURRENT_USER).ValueNames(UpdaterKey).isEmpty());
}

TEST_F(UpdaterParamsTest, StoredValuesWinOverTheDefaults)
{
    Store(QStringLiteral("UpdateKind"), 4);
    Store(QStringLiteral("CheckUpdate"), 0);
    TUpdaterParams &params = Load();
    EXPECT_EQ(params._UpdateKind(), 4);
    EXPECT_EQ(params.CheckUpdate(), 0);
    EXPECT_EQ(params.ServerUpdateKind(), 1);
}

TEST_F(UpdaterParamsTest, EffectiveUpdateKind)
{
    struct Case
    {
        const char *name;
        int stored;
        bool serverSupplied;
        int serverKind;
        int effective;
    };
    // A stored 3 defers to the server: the server kind is used only once the server has supplied
    // one (1 in the first row, 3 kept in the second). Any other stored kind, including 0, is
    // returned as it stands.
    const Case cases[] = {
            {"ServerDecidesAndSupplied", 3, true, 1, 1},
            {"ServerDecidesNotSupplied", 3, false, 1, 3},
            {"UserChoseRemote", 2, true, 1, 2},
            {"UserChoseShare", 1, true, 2, 1},
            {"NoKindChosen", 0, true, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TUpdaterParams &params = Load();
        params.Set_UpdateKind(c.stored);
        if (c.serverSupplied) {
            params.SetServerUpdateKind(c.serverKind);
            params.SetTakedServer(true);
        }
        EXPECT_EQ(params.UpdateKind(), c.effective);
        // The stored kind itself never changes, whatever the server supplied.
        EXPECT_EQ(params._UpdateKind(), c.stored);
    }
}

TEST_F(UpdaterParamsTest, ServerKindIsStoredButTheUserKindStays)
{
    Store(QStringLiteral("UpdateKind"), 3);
    Store(QStringLiteral("ServerUpdateKind"), 2);
    TUpdaterParams &params = Load();
    params.SetServerUpdateKind(1);
    params.SetTakedServer(true);
    EXPECT_EQ(params.UpdateKind(), 1);
    // Setting the server kind writes it as a DWORD right away, while the user's stored 3 stays
    // untouched.
    EXPECT_EQ(Stored(QStringLiteral("ServerUpdateKind")),
              (RegistryValue{REG_DWORD, RegEncodeDword(1)}));
    EXPECT_EQ(Stored(QStringLiteral("UpdateKind")), (RegistryValue{REG_DWORD, RegEncodeDword(3)}));
}

TEST_F(UpdaterParamsTest, UnchangedValueWritesNothingAndCallsNoListener)
{
    TUpdaterParams &params = Load();
    params.addListener(QStringLiteral("Path"), FirstListener);
    // An empty path equals the default, so nothing is written and the listener is not called.
    params.SetPath(QString());
    EXPECT_TRUE(gCalls.empty());
    EXPECT_FALSE(Stored(QStringLiteral("Path")).has_value());
    // The same value with another type compares equal as well.
    params.addListener(QStringLiteral("UpdateKind"), FirstListener);
    // The string "3" compares equal to the stored integer 3, so again no write and no call.
    params.SetValue(QStringLiteral("UpdateKind"), QStringLiteral("3"));
    EXPECT_TRUE(gCalls.empty());
    EXPECT_FALSE(Stored(QStringLiteral("UpdateKind")).has_value());
}

TEST_F(UpdaterParamsTest, ChangeWritesAndCallsListenersInOrderOnce)
{
    TUpdaterParams &params = Load();
    // "path" and "Path" name the same parameter, so listener names ignore case.
    params.addListener(QStringLiteral("path"), SecondListener);
    params.addListener(QStringLiteral("Path"), FirstListener);
    params.addListener(QStringLiteral("Path"), SecondListener);
    params.SetPath(QStringLiteral("\\\\server\\share"));
    // Registration order decides call order, and the second SecondListener registration is
    // ignored, so each listener runs once: 2 then 1.
    EXPECT_EQ(gCalls, (std::vector<int>{2, 1}));
    EXPECT_EQ(Stored(QStringLiteral("Path")),
              (RegistryValue{REG_SZ, RegEncodeString(QStringLiteral("\\\\server\\share"))}));

    // After removal only FirstListener remains, adding a single 1.
    params.removeListener(QStringLiteral("Path"), SecondListener);
    params.SetPath(QStringLiteral("other"));
    EXPECT_EQ(gCalls, (std::vector<int>{2, 1, 1}));
}

TEST_F(UpdaterParamsTest, Errors)
{
    TUpdaterParams &params = Load();
    struct Case
    {
        const char *name;
        std::function<void()> action;
        QString message;
    };
    const Case cases[] = {
            {"UnknownGet",
             [&] { params.GetValue(QStringLiteral("Nope")); },
             QStringLiteral("Параметр Nope не найден")},
            {"UnknownListener",
             [&] { params.addListener(QStringLiteral("Nope"), FirstListener); },
             QStringLiteral("Параметр Nope не найден")},
            {"Int64",
             [&] { params.SetValue(QStringLiteral("Big"), Variant(int64_t(5))); },
             QStringLiteral("Параметр int64 пока не обрабатывается")},
            {"Double",
             [&] { params.SetValue(QStringLiteral("Real"), Variant(1.5)); },
             QStringLiteral("Неверный тип параметра")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.action();
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST_F(UpdaterParamsTest, ResourceNames)
{
    TUpdaterParams &params = Load();
    QStringList names{QStringLiteral("stale")};
    // The list passed in is cleared first, so "stale" does not survive; the default description
    // yields UPDATER then CLIENT.
    TUpdaterParams::GetResNames(params.GetResData(), true, names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("UPDATER"), QStringLiteral("CLIENT")}));
    EXPECT_EQ(params.GetResData().nodeName(), QStringLiteral("RESOURCELIST"));
    EXPECT_TRUE(params.ResData().contains(QStringLiteral("PATH=\"NAVARCH\"")));

    // A list without RESOURCE elements yields an empty result, not an error.
    params.SetResData(QStringLiteral("<RESOURCELIST><OTHER/></RESOURCELIST>"));
    TUpdaterParams::GetResNames(params.GetResData(), true, names);
    EXPECT_TRUE(names.isEmpty());

    // A resource without NAME raises the XMLPr error naming the node and attribute.
    params.SetResData(QStringLiteral("<RESOURCELIST><RESOURCE><RESOURCE REQUIRED=\"1\"/>"
                                     "</RESOURCE></RESOURCELIST>"));
    try {
        TUpdaterParams::GetResNames(params.GetResData(), true, names);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("XMLPr: XML node \"RESOURCE\" has no attribute \"NAME\""));
    }
    // Unclosed XML is accepted by SetResData; the error appears only when GetResData parses it.
    params.SetResData(QStringLiteral("<RESOURCELIST>"));
    EXPECT_THROW(params.GetResData(), Exception);
}

TEST_F(UpdaterParamsTest, ConnectionIniOverlaysTheClientIniInMemory)
{
    const QString iniPath = home.file(QStringLiteral("Qor2Clnt.ini"));
    const QByteArray original = "[SERVER]\r\nHost=main\r\nPort=80\r\n[COMMON]\r\nLibPath=lib\r\n";
    {
        QFile file(iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    TUpdaterParams &params = Load();
    // Section names match regardless of case, so [server] merges into SERVER.
    params.SetConnectionIni(
            QStringLiteral("[server]\r\nHost=update\r\n[HTTP]\r\nUrl=http://u/\r\n"));
    const std::unique_ptr<TMemIniFile> ini = params.CreateConnectionIniFile();
    // Host comes from the connection text, Port and COMMON stay from the file, and the new HTTP
    // section is added.
    EXPECT_EQ(ini->ReadString(QStringLiteral("SERVER"), QStringLiteral("Host"), QString()),
              QStringLiteral("update"));
    EXPECT_EQ(ini->ReadString(QStringLiteral("SERVER"), QStringLiteral("Port"), QString()),
              QStringLiteral("80"));
    EXPECT_EQ(ini->ReadString(QStringLiteral("HTTP"), QStringLiteral("Url"), QString()),
              QStringLiteral("http://u/"));
    EXPECT_EQ(ini->ReadString(QStringLiteral("COMMON"), QStringLiteral("LibPath"), QString()),
              QStringLiteral("lib"));
    // The merge happens only in memory: the client ini on disk still holds its original bytes.
    QFile file(iniPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
}

} // namespace
