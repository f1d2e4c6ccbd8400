/*
 * Tests the share-based update engine, its progress window, retried backup moves, resource masks,
 * path lookup, updater arguments and loading parameters from a server. Each EngineTest sets up the
 * process-wide updater parameters with a fixed resource description. It also routes the engine's
 * static log and retry-wait hooks into member containers, and TearDown undoes all of this so no
 * test sees another's state. Files are written with an explicit modification time, so the engine's
 * comparison of share and installation files gives the same result on every run. ServerParamsTest
 * puts in a fake connection whose canned reply drives LoadParamsFromServer.
 */
#include "updater/ClientUpdateUtils.h"
#include "basalt/controls/SkReg_Form.h"
#include "basalt/utils/KsParamStr.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "tests/support/TestSupport.h"
#include "tests/updater/server/FakeConnection.h"
#include "updater/Updater_Params.h"
#include "updater/server/NError.h"
#include "updater/server/NServerMain.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Registry root handed to TUpdaterParams::Init; RegParamsTest uses the same key.
const QString RootKey = QStringLiteral("\\Software\\NVX\\ClientUpdater\\3.2\\");
// A time well in the past, so that a copy made now would show a different one.
constexpr qint64 ShareTime = 1500000000000;

// One resource CLIENT (required) whose files are the libraries, the data folder and the
// server-interface library; OPT is optional and not updated unless named.
QString Description(const QString &AExtraMask = QString())
{
    // Three masks: libraries in the root, text files under data, and the server-interface library
    // whose absence makes the share unusable.
    QString items = QStringLiteral("<ITEM PATH=\"*.bpl\"/><ITEM PATH=\"data\\*.txt\"/>"
                                   "<ITEM PATH=\"tolvex.so\"/>");
    // The extra mask lets a case add a path such as "..\\*.bpl" that points outside the
    // installation folder.
    if (!AExtraMask.isEmpty())
        items += QStringLiteral("<ITEM PATH=\"%1\"/>").arg(AExtraMask);
    // The outer RESOURCE only groups the real resources; each inner one carries NAME, CAPTION and
    // REQUIRED, and its masks sit in a nested ITEM.
    return QStringLiteral("<RESOURCELIST><RESOURCE>"
                          "<RESOURCE NAME=\"CLIENT\" CAPTION=\"Клиент\" REQUIRED=\"1\"><ITEM>%1"
                          "</ITEM></RESOURCE>"
                          "<RESOURCE NAME=\"OPT\" CAPTION=\"Отчёты\" REQUIRED=\"0\"><ITEM>"
                          "<ITEM PATH=\"*.rep\"/></ITEM></RESOURCE>"
                          "</RESOURCE></RESOURCELIST>")
            .arg(items);
}

class EngineTest : public testing::Test
{
protected:
    TestHome home;
    QTemporaryDir share;
    QTemporaryDir install;
    // Each text the engine passes to its log hook, in call order; tests compare the whole
    // sequence.
    QStringList log;

    void SetUp() override
    {
        // Init takes the registry root, the program name and the client ini path; SetResData then
        // replaces the resource description with the test's own.
        TUpdaterParams::Init(RootKey,
                             QStringLiteral("Navarch"),
                             home.file(QStringLiteral("Qor2Clnt.ini")))
                .SetResData(Description());
        // The hooks are static, so they outlive the fixture; the lambdas capture this and must be
        // cleared in TearDown before the fixture is destroyed.
        TUpdateEngine::SetLog([this](const QString &AText) { log.append(AText); });
        // Collects the attempt numbers the engine reports; MoveToDeletedRetriesThreeTimesThenFails
        // expects exactly 1, 2, 3.
        TUpdateEngine::SetRetryWait([this](int AAttempt) { waits.push_back(AAttempt); });
    }
    void TearDown() override
    {
        // Resetting every static setting keeps one test's hooks, progress flag and parameter
        // instance out of the next test.
        TUpdateEngine::SetLog(nullptr);
        TUpdateEngine::SetRetryWait(nullptr);
        TUpdateEngine::ShowProgressWindows = false;
        TUpdaterParams::FreeInstance();
    }

    // Creates missing parent folders, then stamps the time after closing, so the close cannot
    // overwrite it; ASSERT_TRUE only returns from this helper on failure.
    static void Write(const QString &AFile, const QByteArray &AContent, qint64 ATime = ShareTime)
    {
        QDir().mkpath(QFileInfo(AFile).path());
        QFile file(AFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AContent);
        file.close();
        ASSERT_TRUE(FileSetLastWriteTime(AFile, ATime));
    }
    static QByteArray Read(const QString &AFile)
    {
        QFile file(AFile);
        // A missing file reads as "<missing>" rather than an empty array, so an absent file never
        // passes for an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // S maps a relative path into the share and L maps it into the installation.
    QString S(const QString &ARelative) const { return share.filePath(ARelative); }
    QString L(const QString &ARelative) const { return install.filePath(ARelative); }

    // SetExePath points the engine at the temporary installation folder, so the update never
    // touches the test binary's own folder.
    ComPtr<TUpdateFromShare> Engine(const QString &APath)
    {
        auto engine = MakeCom<TUpdateFromShare>(APath, false);
        engine->SetExePath(install.path());
        return engine;
    }
    // A share with the server-interface library, a changed, a new and an equal file; an older
    // installation with an extra file and a file of no resource.
    void MakeInstallations()
    {
        // Expected outcome: a.bpl differs in size and is one minute older, so it is copied; b.bpl
        // is only on the share, so it is copied. c.bpl matches *.bpl but is not on the share, so
        // it is deleted. data/x.txt and tolvex.so are equal, and notes.doc matches no mask and
        // stays.
        Write(S("tolvex.so"), "library");
        Write(S("a.bpl"), "new a, longer");
        Write(S("b.bpl"), "b");
        Write(S("data/x.txt"), "same");
        Write(L("tolvex.so"), "library");
        Write(L("a.bpl"), "old a", ShareTime - 60000);
        Write(L("c.bpl"), "extra");
        Write(L("data/x.txt"), "same");
        Write(L("notes.doc"), "user's own");
    }
    // Looks only in the installation root and its data folder, without recursing, for staged
    // (.~new) or backup (.~del) files left behind.
    QStringList Leftovers() const
    {
        QStringList found;
        for (const QString &dir : {install.path(), install.filePath(QStringLiteral("data"))})
            for (const QString &name : QDir(dir).entryList(QDir::Files))
                if (name.endsWith(QLatin1String(".~new")) || name.endsWith(QLatin1String(".~del")))
                    found.append(name);
        return found;
    }

    // Attempt numbers collected by the retry-wait hook set up in SetUp.
    std::vector<int> waits;
};

TEST_F(EngineTest, ShareUpdateBringsInstallationInLine)
{
    MakeInstallations();
    auto engine = Engine(share.path());
    // Progress windows are on, yet ProgForm must be null afterwards: the form lives only while
    // ApplyUpdate runs.
    TUpdateEngine::ShowProgressWindows = true;
    ASSERT_TRUE(engine->HasUpdates());

    // Only CLIENT is marked REQUIRED in Description, so OPT and its *.rep mask are left out.
    engine->ApplyUpdate(engine->GetRequiredResources());

    EXPECT_EQ(Read(L("a.bpl")), "new a, longer");
    EXPECT_EQ(Read(L("b.bpl")), "b");
    EXPECT_FALSE(QFile::exists(L("c.bpl")));
    EXPECT_EQ(Read(L("notes.doc")), "user's own");
    EXPECT_EQ(Read(L("data/x.txt")), "same");
    EXPECT_THAT(Leftovers(), testing::IsEmpty());
    // The copies keep the share's time, so the next comparison finds nothing to do.
    EXPECT_EQ(FileGetLastWriteTime(L("a.bpl")), ShareTime);
    EXPECT_EQ(FileGetLastWriteTime(L("b.bpl")), ShareTime);
    // Copies are logged before deletions, and a.bpl comes before b.bpl; the equal files produce no
    // entry.
    EXPECT_THAT(log,
                testing::ElementsAre(QStringLiteral("Копируется файл: a.bpl"),
                                     QStringLiteral("Копируется файл: b.bpl"),
                                     QStringLiteral("Удаляется файл: c.bpl")));
    EXPECT_EQ(engine->ProgForm(), nullptr);
    // Because the copies took the share's time, a second comparison finds both sides equal.
    EXPECT_FALSE(engine->HasUpdates());
}

TEST_F(EngineTest, NewInstallationGetsEveryShareFile)
{
    Write(S("tolvex.so"), "library");
    Write(S("data/x.txt"), "x");
    auto engine = Engine(share.path());
    // The name is given in lower case and still selects CLIENT, so resource names match without
    // regard to case.
    engine->ApplyUpdate({QStringLiteral("client")});
    EXPECT_EQ(Read(L("tolvex.so")), "library");
    EXPECT_EQ(Read(L("data/x.txt")), "x");
}

TEST_F(EngineTest, LeftoverStagedFileEqualToShareIsReused)
{
    MakeInstallations();
    // Same size and time as the share's file: taken as the earlier run's complete copy.
    Write(L("b.bpl.~new"), "B");
    Engine(share.path())->ApplyUpdate({QStringLiteral("CLIENT")});
    EXPECT_EQ(Read(L("b.bpl")), "B");
}

TEST_F(EngineTest, ProgressWindowShowsEachChange)
{
    MakeInstallations();
    auto engine = Engine(share.path());
    TUpdateEngine::ShowProgressWindows = true;
    QStringList seen;
    // Runs inside ApplyUpdate, so the form exists while the hook runs; the progress value has
    // already been advanced for the change being logged.
    TUpdateEngine::SetLog([&](const QString &AText) {
        TProgForm *form = engine->ProgForm();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Обновление файлов программы"));
        EXPECT_EQ(form->StatusLabel()->text(), AText);
        seen.append(QStringLiteral("%1/%2")
                            .arg(form->ProgressBar()->value())
                            .arg(form->ProgressBar()->maximum()));
    });
    engine->ApplyUpdate({QStringLiteral("CLIENT")});
    // Three changes (copy a.bpl, copy b.bpl, delete c.bpl) set the bar's maximum to 3, and each
    // log step moves it by one.
    EXPECT_EQ(seen, (QStringList{"1/3", "2/3", "3/3"}));
    EXPECT_EQ(engine->ProgForm(), nullptr);
}

struct ShareFailureCase
{
    const char *name;
    bool shareExists;
    bool withLibrary;
    QString mask;
    // Messages without %1 are compared as they stand.
    QString message; // %1: the normalised share path
};

class ShareFailureTest : public EngineTest, public testing::WithParamInterface<ShareFailureCase>
{
};

TEST_P(ShareFailureTest, RaisesBeforeAnythingIsWritten)
{
    const ShareFailureCase &c = GetParam();
    MakeInstallations();
    if (!c.withLibrary)
        QFile::remove(S("tolvex.so"));
    if (!c.mask.isEmpty())
        TUpdaterParams::Instance()->SetResData(Description(c.mask));
    // A subfolder that was never created stands for an unreachable share.
    const QString path = c.shareExists ? share.path() : share.filePath(QStringLiteral("gone"));
    auto engine = Engine(path);
    // The engine reports the share path with backslashes, so the expected text converts the
    // temporary path the same way.
    const QString normalised = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    // arg is applied only when the message has a placeholder, since QString::arg on a string
    // without one warns and leaves it unchanged.
    const QString expected = c.message.contains(QLatin1String("%1"))
                                     ? QString(c.message).arg(normalised)
                                     : c.message;
    try {
        engine->ApplyUpdate({QStringLiteral("CLIENT")});
        FAIL() << "no error";
    } catch (const ENError &e) {
        EXPECT_EQ(e.Message(), expected);
        // Every failure case here carries code -1.
        EXPECT_EQ(e.Code(), -1);
    }
    // The old file, the extra file and the absence of staged or backup files together show that
    // the error came before any file was touched.
    EXPECT_EQ(Read(L("a.bpl")), "old a");
    EXPECT_EQ(Read(L("c.bpl")), "extra");
    EXPECT_THAT(Leftovers(), testing::IsEmpty());
    // The escaping mask must not have produced a file beside the installation folder.
    EXPECT_FALSE(QFile::exists(install.filePath(QStringLiteral("../evil.bpl"))));
}

INSTANTIATE_TEST_SUITE_P(
        Cases,
        ShareFailureTest,
        testing::Values(
                ShareFailureCase{"MissingShare",
                                 false,
                                 true,
                                 {},
                                 QStringLiteral("Указанный путь: %1 не доступен. ")},
                ShareFailureCase{"NoServerLibrary",
                                 true,
                                 false,
                                 {},
                                 QStringLiteral("Папка: %1 не содержит необходимых файлов.")},
                ShareFailureCase{"MaskLeavingTheFolder",
                                 true,
                                 true,
                                 QStringLiteral("..\\*.bpl"),
                                 QStringLiteral("Недопустимое имя файла: ..\\*.bpl")}),
        [](const testing::TestParamInfo<ShareFailureCase> &info) { return info.param.name; });

// a.bpl is staged before b.bpl; the folder at b's staged name makes the second copy fail midway.
TEST_F(EngineTest, FailedCopyRollsBackEverything)
{
    MakeInstallations();
    // A folder under b's staged name makes its copy fail after a.bpl was staged.
    QDir().mkpath(L("b.bpl.~new/x"));
    try {
        Engine(share.path())->ApplyUpdate({QStringLiteral("CLIENT")});
        FAIL() << "no error";
    } catch (const ENError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не удалось обновить файл: b.bpl"));
    }
    // c.bpl is back and b.bpl is absent, so the removal is undone, and no b.bpl was ever put in
    // place.
    EXPECT_EQ(Read(L("a.bpl")), "old a");
    EXPECT_EQ(Read(L("c.bpl")), "extra");
    EXPECT_FALSE(QFile::exists(L("b.bpl")));
    // The staged copy of a.bpl stays for the next run to reuse; no backup is left.
    EXPECT_THAT(Leftovers(), testing::ElementsAre(QStringLiteral("a.bpl.~new")));
    // The engine releases the global transaction even when the update fails.
    EXPECT_EQ(TUpdaterTransaction::GlobalInstance(), nullptr);
}

TEST_F(EngineTest, MoveToDeletedRetriesThreeTimesThenFails)
{
    Write(L("busy.bpl"), "in use");
    // A folder under the backup name makes every rename fail, also for root.
    QDir().mkpath(L("busy.bpl.~del/x"));
    auto engine = Engine(share.path());
    // MoveToDeleted works inside the global transaction, so one is opened here and freed once the
    // error has been caught.
    TUpdaterTransaction::GlobalInitInstance();
    try {
        engine->MoveToDeleted(L("busy.bpl"));
        FAIL() << "no error";
    } catch (const ENError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не удалось обновить файл: ") + L("busy.bpl"));
    }
    TUpdaterTransaction::GlobalFreeInstance();
    // Three waits with attempt numbers 1, 2 and 3, then the error; the failure message is also the
    // last log line.
    EXPECT_EQ(waits, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(log.last(), QStringLiteral("Не удалось обновить файл: ") + L("busy.bpl"));
    EXPECT_EQ(Read(L("busy.bpl")), "in use");
}

// A stale backup from an earlier run is replaced, and moving a file that does not exist neither
// fails nor waits.
TEST_F(EngineTest, MoveToDeletedReplacesAnOldBackupAndIgnoresMissingTargets)
{
    Write(L("f.bpl"), "current");
    Write(L("f.bpl.~del"), "left from the last run");
    auto engine = Engine(share.path());
    TUpdaterTransaction::GlobalInitInstance();
    engine->MoveToDeleted(L("f.bpl"));
    engine->MoveToDeleted(L("missing.bpl"));
    EXPECT_EQ(Read(L("f.bpl.~del")), "current");
    // Committing the transaction removes the backup, so both the original name and the backup name
    // end up absent.
    TUpdaterTransaction::GlobalCommitChanges();
    TUpdaterTransaction::GlobalFreeInstance();
    EXPECT_FALSE(QFile::exists(L("f.bpl.~del")));
    EXPECT_FALSE(QFile::exists(L("f.bpl")));
    EXPECT_TRUE(waits.empty());
}

TEST_F(EngineTest, ResourceMasks)
{
    // DefaultResData gives the standard resource list for the program name, with masks in upper
    // case.
    TUpdaterParams::Instance()->SetResData(
            TUpdaterParams::DefaultResData(QStringLiteral("Navarch")));
    auto engine = Engine(share.path());
    EXPECT_EQ(engine->GetResourceMasks({QStringLiteral("client")}),
              (QStringList{QStringLiteral("NAVARCH"),
                           QStringLiteral("*.OCX"),
                           QStringLiteral("KILLCACHE.BAT"),
                           QStringLiteral("*.BPL")}));
    // Adding the ini resource adds exactly one mask to CLIENT's four.
    EXPECT_EQ(engine->GetResourceMasks({QStringLiteral("CLIENT"), QStringLiteral("ini")}).size(),
              5);
    EXPECT_TRUE(engine->GetResourceMasks({QStringLiteral("nothing")}).isEmpty());
    // Required resources come in document order: UPDATER before CLIENT.
    EXPECT_EQ(engine->GetRequiredResources(),
              (QStringList{QStringLiteral("UPDATER"), QStringLiteral("CLIENT")}));
}

TEST_F(EngineTest, EngineParamsNameTheShare)
{
    auto engine = Engine(QStringLiteral("//host/share/"));
    // Forward slashes become backslashes and the trailing separator is dropped in the
    // /UPDATESHAREPATH value.
    EXPECT_EQ(engine->GetEngineParams(), QStringLiteral("/UPDATESHAREPATH:\\\\host\\share"));
    ComPtr<IUpdateEngine> intf;
    // The value is the same whether asked through the class or through the IUpdateEngine
    // interface.
    ASSERT_EQ(engine.As(intf), S_OK);
    EXPECT_EQ(intf->GetEngineParams(), engine->GetEngineParams());
}

struct LookupCase
{
    const char *name;
    QString list; // %1: an existing folder
    QString expected;
};

class LookupPathTest : public EngineTest, public testing::WithParamInterface<LookupCase>
{
};

TEST_P(LookupPathTest, FindsFirstReachableFolderAsWritten)
{
    // %1 is swapped for a folder that exists, so each list mixes reachable and unreachable
    // entries.
    const QString list = QString(GetParam().list).replace(QLatin1String("%1"), share.path());
    const QString expected = QString(GetParam().expected)
                                     .replace(QLatin1String("%1"), share.path());
    // LookupPath returns the first reachable entry, trimmed of the blank after the separator but
    // otherwise as written, trailing slash included. Empty entries are skipped.
    EXPECT_EQ(TUpdateEngine::LookupPath(list, false), expected);
    // When nothing is reachable, the lookup logs one line naming the whole list and returns empty;
    // with the second argument true it throws ENError instead.
    if (expected.isEmpty()) {
        EXPECT_THAT(log,
                    testing::ElementsAre(QStringLiteral("Ни один путь из списка ") + list
                                         + QStringLiteral(" не доступен. ")));
        EXPECT_THROW(TUpdateEngine::LookupPath(list, true), ENError);
    }
}

INSTANTIATE_TEST_SUITE_P(
        Cases,
        LookupPathTest,
        testing::Values(
                LookupCase{"UncThenLocalWithBlank",
                           QStringLiteral("\\\\nohost\\share; %1"),
                           QStringLiteral("%1")},
                LookupCase{"TrailingSeparator", QStringLiteral("%1/;"), QStringLiteral("%1/")},
                LookupCase{"NoneReachable", QStringLiteral("/no/such;;/neither"), QString()},
                LookupCase{"Empty", QString(), QString()}),
        [](const testing::TestParamInfo<LookupCase> &info) { return info.param.name; });

TEST(UpdaterArgumentsTest, AppendsRootProcessModeAndEngineParams)
{
    const QString own = GetParamStr();
    const QString pid = QStringLiteral("/ROOTPROCESS:") + QString::number(CurrentProcessId());
    // Without parameters of its own the process adds no leading blank; otherwise one blank
    // separates them from the added part.
    auto join = [&](const QString &ATail) { return own.isEmpty() ? ATail : own + ' ' + ATail; };
    // false adds /UPDATEMODE and the engine parameters after the root process id; true adds only
    // the id.
    EXPECT_EQ(TUpdateEngine::UpdaterArguments(false, QStringLiteral("/UPDATESHAREPATH:x")),
              join(pid + QStringLiteral(" /UPDATEMODE /UPDATESHAREPATH:x")));
    EXPECT_EQ(TUpdateEngine::UpdaterArguments(true, QString()), join(pid));
}

TEST(ProgFormTest, SetStatusStepsAndStartsOver)
{
    TProgForm form;
    QProgressBar *bar = form.ProgressBar();
    bar->setMaximum(2);
    std::vector<int> values;
    for (int i = 0; i < 4; ++i) {
        form.SetStatus(QStringLiteral("step %1").arg(i));
        values.push_back(bar->value());
    }
    // With a maximum of 2, each SetStatus adds one and wraps to 0 after the maximum: 1, 2, 0, 1.
    EXPECT_EQ(values, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(form.StatusLabel()->text(), QStringLiteral("step 3"));
}

} // namespace

namespace {

class ServerParamsTest : public EngineTest
{
protected:
    // Server is built on the fake connection and put in place as the process-wide server for the
    // fixture's lifetime.
    ServerParamsTest()
    {
        Server.Init(ComPtr<INServerConnection>(Fake));
        ReplaceNServer(&Server);
    }
    // Runs before the members are destroyed, so the global server is reset while Server still
    // exists.
    ~ServerParamsTest() override { ReplaceNServer(nullptr); }

    // Builds the CLIENTUPDATE reply the fake returns for get_resource_description; the updater
    // parameters are HTML-escaped because they travel as text inside an element.
    void Reply(const QString &AAttributes, const QString &AUpdaterParams = QString())
    {
        QString reply = QStringLiteral("<CLIENTUPDATE ") + AAttributes + QStringLiteral(">");
        if (!AUpdaterParams.isEmpty())
            reply += QStringLiteral("<client_updater_params>") + AUpdaterParams.toHtmlEscaped()
                     + QStringLiteral("</client_updater_params>");
        Fake->Replies.insert(QStringLiteral("get_resource_description"),
                             reply + QStringLiteral("</CLIENTUPDATE>"));
    }

    TNServer Server;
    ComPtr<TFakeConnection> Fake = MakeCom<TFakeConnection>();
};

TEST_F(ServerParamsTest, LoadsWhatTheServerSupplies)
{
    // The escaped attribute decodes to a character reference that the engine turns into a CR LF
    // pair, as ResData shows.
    Reply(QStringLiteral("client_resource_description=\"&lt;RESOURCELIST&gt;&amp;#10;&lt;/"
                         "RESOURCELIST&gt;\" "
                         "client_update_type_default=\"2\" client_share_folder=\"\\\\h\\s\" "
                         "client_pathes_list=\"a;b\" update_server_ini=\"[A]\""),
          QStringLiteral("<P><ini>[B]</ini></P>"));
    TUpdateEngine::LoadParamsFromServer();
    const TUpdaterParams &params = *TUpdaterParams::Instance();
    EXPECT_EQ(params.ResData(), QStringLiteral("<RESOURCELIST>\r\n</RESOURCELIST>"));
    // Supplying a kind also marks the server as having given one.
    EXPECT_EQ(params.ServerUpdateKind(), 2);
    EXPECT_TRUE(params.isTakedServer());
    EXPECT_EQ(params.Path(), QStringLiteral("\\\\h\\s"));
    EXPECT_EQ(params.ExPathes(), QStringLiteral("a;b"));
    // The ini inside client_updater_params wins over the update_server_ini attribute.
    EXPECT_EQ(params.ConnectionIni(), QStringLiteral("[B]"));
    // Exactly one request is sent, rooted at CLIENTUPDATE.
    ASSERT_EQ(Fake->Tasks().size(), 1);
    EXPECT_EQ(Fake->Tasks().at(0).nodeName(), QStringLiteral("CLIENTUPDATE"));
}

TEST_F(ServerParamsTest, EmptyValuesChangeNothingAndABadKindStopsTheRest)
{
    TUpdaterParams &params = *TUpdaterParams::Instance();
    params.SetPath(QStringLiteral("kept"));
    // An empty share folder keeps the stored path, and an empty ini element falls back to
    // update_server_ini.
    Reply(QStringLiteral("client_share_folder=\"\" update_server_ini=\"[A]\""),
          QStringLiteral("<P><ini></ini></P>"));
    TUpdateEngine::LoadParamsFromServer();
    EXPECT_EQ(params.Path(), QStringLiteral("kept"));
    EXPECT_EQ(params.ConnectionIni(), QStringLiteral("[A]"));
    EXPECT_FALSE(params.isTakedServer());

    Reply(QStringLiteral("client_resource_description=\"&lt;X/&gt;\" "
                         "client_update_type_default=\"two\" client_share_folder=\"new\""));
    // Attributes are applied in order: the description is already stored when the non-numeric kind
    // throws, and the folder after it is never reached.
    EXPECT_THROW(TUpdateEngine::LoadParamsFromServer(), EConvertError);
    EXPECT_EQ(params.ResData(), QStringLiteral("<X/>"));
    EXPECT_EQ(params.Path(), QStringLiteral("kept"));
}

TEST_F(EngineTest, UpdateServerConnectionNeedsItsSettings)
{
    std::unique_ptr<TNServer> server;
    // Without connection settings the call returns false and leaves the pointer null.
    EXPECT_FALSE(TUpdateEngine::GetUpdateServerConnection(server));
    EXPECT_EQ(server, nullptr);
    // No transport is installed in the tests: the open fails and no session is handed out.
    TUpdaterParams::Instance()->SetConnectionIni(QStringLiteral("[Server]\nHost=upd"));
    server = std::make_unique<TNServer>();
    // With settings the open fails and throws; the session passed in is dropped, so the caller is
    // left with no server.
    EXPECT_ANY_THROW(TUpdateEngine::GetUpdateServerConnection(server));
    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(log.first(), QStringLiteral("Switching to update server.."));
}

} // namespace
