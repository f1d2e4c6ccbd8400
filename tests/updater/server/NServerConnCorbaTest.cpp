// The COM transport of the server session, through the stand-in server-interface library and
// the development application server.
#include "updater/server/NServerConn.Corba.h"

#include "basalt/com/KsComObj.h"
#include "platform/com/ComActivation.h"
#include "platform/com/DynamicLibrary.h"
#include "platform/core/Exception.h"
#include "platform/text/IniFile.h"
#include "platform/xml/XMLDom.h"
#include "tests/support/TestSupport.h"
#include "updater/server/NServerJobs.h"
#include "updater/server/NServerMain.h"
#include "updater/server/ServerServices.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>

namespace {

// The ProgID under which the SSL provider registers; NewTransport writes it as the SSLProvider
// key.
const QString SSLProgID = QStringLiteral("TolvexSSL.CertificateProvider");

// Keys for the CORBA section and the three locations TCorbaIntf must derive from them.
struct LocationCase
{
    const char *Name;
    std::vector<std::pair<const char *, const char *>> Keys; // section CORBA
    QString SessionProvider, DataSetProvider, TransactEngine;
};

// For example, Loc("p:1", "TransactEngine") gives corbaloc:iiop:1.2@p:1/TransactEngine.
QString Loc(const QString &AHostPort, const char *AObject)
{
    return QStringLiteral("corbaloc:iiop:1.2@") + AHostPort + u'/' + QLatin1String(AObject);
}

void PrintTo(const LocationCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

class CorbaLocationTest : public testing::TestWithParam<LocationCase>
{
};

TEST_P(CorbaLocationTest, BuildsLocationsFromServer)
{
    const LocationCase &c = GetParam();
    // Each case writes only its own keys into a fresh ini.
    TMemIniFile ini;
    for (const auto &[name, value] : c.Keys)
        ini.WriteString(QStringLiteral("CORBA"), QLatin1String(name), QString::fromUtf8(value));
    const ComPtr<INServerConnection> intf = TCorbaIntf::Create(&ini);
    // Create returns the interface, and the cast reaches the location getters of the concrete
    // class.
    const auto *corba = static_cast<TCorbaIntf *>(intf.get());
    EXPECT_EQ(corba->SessionProviderLocation(), c.SessionProvider);
    EXPECT_EQ(corba->DataSetProviderLocation(), c.DataSetProvider);
    EXPECT_EQ(corba->TransactEngineLocation(), c.TransactEngine);
    EXPECT_EQ(intf->GetConnectionMode(), u"CORBA");
}

// Server is split on semicolons, and each entry gets its own URL per object, joined again with
// semicolons. A trailing empty entry still yields a URL with an empty host. An explicit object key
// replaces the derived location, and with all three keys set no Server is needed.
INSTANTIATE_TEST_SUITE_P(
        Locations,
        CorbaLocationTest,
        testing::Values(
                LocationCase{"TwoServers",
                             {{"Server", "p:1;q:2"}},
                             Loc("p:1", "SessionProvider") + u';' + Loc("q:2", "SessionProvider"),
                             Loc("p:1", "DataSetProvider") + u';' + Loc("q:2", "DataSetProvider"),
                             Loc("p:1", "TransactEngine") + u';' + Loc("q:2", "TransactEngine")},
                LocationCase{"ExplicitKeyWins",
                             {{"Server", "p:1"}, {"TransactEngine", "corbaloc:iiop:1.2@t:9/TE"}},
                             Loc("p:1", "SessionProvider"),
                             Loc("p:1", "DataSetProvider"),
                             QStringLiteral("corbaloc:iiop:1.2@t:9/TE")},
                LocationCase{"EmptyEntriesCount",
                             {{"Server", "p:1;"}},
                             Loc("p:1", "SessionProvider") + u';' + Loc("", "SessionProvider"),
                             Loc("p:1", "DataSetProvider") + u';' + Loc("", "DataSetProvider"),
                             Loc("p:1", "TransactEngine") + u';' + Loc("", "TransactEngine")},
                LocationCase{"AllKeysWithoutServer",
                             {{"SessionProvider", "a"},
                              {"DataSetProvider", "b"},
                              {"TransactEngine", "c"}},
                             QStringLiteral("a"),
                             QStringLiteral("b"),
                             QStringLiteral("c")}),
        [](const testing::TestParamInfo<LocationCase> &info) { return info.param.Name; });

TEST(CorbaSettingsTest, MissingLocationNamesTheIniFile)
{
    // With one of three locations set and no Server key, Create throws, and the message names the
    // ini's path.
    TMemIniFile ini(QStringLiteral("/etc/qor/client.ini"));
    ini.WriteString(QStringLiteral("CORBA"),
                    QStringLiteral("SessionProvider"),
                    QStringLiteral("a"));
    try {
        TCorbaIntf::Create(&ini);
        // FAIL returns from the test, so reaching it means Create did not throw.
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(),
                  u"В ini-файле '/etc/qor/client.ini' не найдены параметры соединения к серверу");
    }
}

TEST(CorbaSettingsTest, UseSSLIgnoresCase)
{
    // Only true, in any letter case, enables SSL; yes and an empty value do not.
    for (const auto &[value, expected] : {std::pair{"True", true}, {"yes", false}, {"", false}}) {
        TMemIniFile ini;
        ini.WriteString(QStringLiteral("CORBA"), QStringLiteral("Server"), QStringLiteral("h:1"));
        ini.WriteString(QStringLiteral("CORBA"), QStringLiteral("UseSSL"), QLatin1String(value));
        const ComPtr<INServerConnection> intf = TCorbaIntf::Create(&ini);
        EXPECT_EQ(static_cast<TCorbaIntf *>(intf.get())->UseSSL(), expected) << value;
    }
}

// Runs before the suites below register the library: the test program's folder has no copy.
TEST(CorbaLibraryTest, ConnectWithoutTheLibraryNamesIt)
{
    // This test initialises COM itself because it runs outside the session fixture below.
    ASSERT_TRUE(SUCCEEDED(CoInitialize()));
    const ComPtr<INServerConnection> intf = TCorbaIntf::Create(QStringLiteral("a"),
                                                               QStringLiteral("b"),
                                                               QStringLiteral("c"));
    try {
        // With three explicit locations no ini is needed, and the missing library is reported by
        // Connect rather than by Create.
        intf->Connect(QStringLiteral("ivanov"), false);
        // ADD_FAILURE lets the test continue, so CoUninitialize still balances the CoInitialize
        // above.
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), u"Необходимая библиотека \"tolvex.so\" не найдена!");
    }
    CoUninitialize();
}

// The application server, the library and a call log shared by the tests of the suite.
class CorbaSessionTest : public testing::Test
{
public:
    // GoogleTest calls this once per suite, so it also runs for CorbaEndToEndTest after this
    // suite's teardown. It prepares a temporary home, a call log whose path reaches the library
    // through an environment variable, COM, the library path given to ProcessFile, the SSL
    // provider's registration, and the server process.
    static void SetUpTestSuite()
    {
        Home = std::make_unique<TestHome>();
        LogFile = Home->file(QStringLiteral("calls.log"));
        // The variable stays set for the suite's lifetime and is released in TearDownTestSuite.
        LogEnv = std::make_unique<ScopedEnv>("TOLVEX_CALL_LOG", QFile::encodeName(LogFile));
        ASSERT_TRUE(SUCCEEDED(CoInitialize()));
        ProcessFile(QStringLiteral(TOLVEX_LIBRARY));

        // The SSL provider is an outside object registered in the registry.
        const HMODULE ssl = LoadLibrary(QStringLiteral(TOLVEX_SSL_LIBRARY));
        ASSERT_NE(ssl, nullptr);
        const auto registerServer = reinterpret_cast<DllRegisterServerFunc>(
                GetProcAddress(ssl, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        // The registration must return exactly S_OK, not just any success code.
        ASSERT_EQ(registerServer(), S_OK);
        FreeLibrary(ssl);

        Server = std::make_unique<QProcess>();
        // Standard error is discarded, so only standard output carries the address line read
        // below.
        Server->setProcessChannelMode(QProcess::SeparateChannels);
        Server->setStandardErrorFile(QProcess::nullDevice());
        // Port 0 lets the server pick a free port, which it reports on its first output line.
        Server->start(QStringLiteral(APPSERVER_EXECUTABLE),
                      {QStringLiteral("--port"), QStringLiteral("0")});
        ASSERT_TRUE(Server->waitForStarted(10000));
        // The loop waits until a whole line is buffered, allowing ten seconds for each read.
        while (!Server->canReadLine())
            ASSERT_TRUE(Server->waitForReadyRead(10000)) << "no address from appserver";
        const QString line = QString::fromUtf8(Server->readLine()).trimmed();
        // Only a loopback address with a port is accepted, so any other first line fails the
        // setup.
        const QRegularExpressionMatch m = QRegularExpression(
                                                  QStringLiteral(
                                                          "listening on (127\\.0\\.0\\.1:\\d+)"))
                                                  .match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        Address = m.captured(1);
        // One answered request: the server's loop runs, so a stop signal is not lost on a server
        // that has bound its port but not started serving yet.
        httplib::Client client("127.0.0.1", m.captured(1).section(u':', 1).toInt());
        // Both timeouts are given in seconds.
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        ASSERT_TRUE(client.Post("/", httplib::Params{}));
    }

    // The server is stopped politely first and killed only if it has not exited within ten
    // seconds. COM, the variable and the home are then released in the reverse of setup order.
    static void TearDownTestSuite()
    {
        // Server is null if setup stopped before starting it.
        if (Server) {
            Server->terminate();
            if (!Server->waitForFinished(10000))
                Server->kill();
            Server->waitForFinished(10000);
        }
        Server.reset();
        CoUninitialize();
        LogEnv.reset();
        Home.reset();
    }

protected:
    void SetUp() override
    {
        // If SetUpTestSuite stopped on a failed assertion, Address is still empty, and every test
        // fails here instead of running without a server.
        ASSERT_FALSE(Address.isEmpty());
        // Each test starts without a log file, so Calls returns only that test's calls.
        QFile::remove(LogFile);
    }

    // A missing log file gives an empty list, which is how no calls show up.
    static QStringList Calls()
    {
        QFile file(LogFile);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Every transport points at the suite's one server. AUseSSL only toggles UseSSL, and the
    // provider ProgID is always written.
    static ComPtr<INServerConnection> NewTransport(bool AUseSSL)
    {
        TMemIniFile ini;
        ini.WriteString(QStringLiteral("CORBA"), QStringLiteral("Server"), Address);
        ini.WriteString(QStringLiteral("CORBA"),
                        QStringLiteral("UseSSL"),
                        AUseSSL ? QStringLiteral("true") : QStringLiteral("false"));
        ini.WriteString(QStringLiteral("CORBA"), QStringLiteral("SSLProvider"), SSLProgID);
        return TCorbaIntf::Create(&ini);
    }

    // These statics are shared by all tests of the suite and of its subclass, and live from suite
    // setup to suite teardown.
    static inline std::unique_ptr<TestHome> Home;
    static inline std::unique_ptr<ScopedEnv> LogEnv;
    static inline std::unique_ptr<QProcess> Server;
    static inline QString LogFile;
    static inline QString Address;
};

TEST_F(CorbaSessionTest, ConnectBindsTheObjectsWithTheCertificateMaterial)
{
    const ComPtr<INServerConnection> intf = NewTransport(true);
    intf->Connect(QStringLiteral("ivanov"), false);
    const QString te = Loc(Address, "TransactEngine");
    const QString ds = Loc(Address, "DataSetProvider");
    const QString sp = Loc(Address, "SessionProvider");
    // The order is checked. The SSL material is fetched before any ORB setter, and the objects are
    // bound as DataSetProvider, TransactEngine, then SessionProvider, each with Timeout -1;
    // SessionProvider gets no Reconnect call.
    EXPECT_EQ(Calls(),
              QStringList({QStringLiteral("ORBProvider.Start 1"),
                           QStringLiteral("SSLProvider.GetPrivateKey ivanov"),
                           QStringLiteral("SSLProvider.GetKeyPassword ivanov"),
                           QStringLiteral("SSLProvider.GetCACertificates"),
                           QStringLiteral("SSLProvider.GetCertificate ivanov"),
                           QStringLiteral("ORBProvider.set_VerifyMode -1"),
                           QStringLiteral("ORBProvider.set_Certificate GetCertificate:ivanov"),
                           QStringLiteral("ORBProvider.set_PrivateKey GetPrivateKey:ivanov"),
                           QStringLiteral("ORBProvider.set_KeyPassword GetKeyPassword:ivanov"),
                           QStringLiteral("ORBProvider.set_CACertificates GetCACertificates"),
                           QStringLiteral("DataSetProvider.set_Location ") + ds,
                           QStringLiteral("DataSetProvider.set_Timeout -1"),
                           QStringLiteral("DataSetProvider.set_Reconnect 0"),
                           QStringLiteral("TransactEngine.set_Location ") + te,
                           QStringLiteral("TransactEngine.set_Timeout -1"),
                           QStringLiteral("TransactEngine.set_Reconnect 0"),
                           QStringLiteral("SessionProvider.set_Location ") + sp,
                           QStringLiteral("SessionProvider.set_Timeout -1")}));

    // Clearing the log leaves only the calls from BeforeLogout and Disconnect: TransactEngine
    // reconnect off, then a zero session ID on each object.
    QFile::remove(LogFile);
    intf->BeforeLogout();
    intf->Disconnect();
    EXPECT_EQ(Calls(),
              QStringList({QStringLiteral("TransactEngine.set_Reconnect 0"),
                           QStringLiteral("SessionProvider.set_SessionID 0"),
                           QStringLiteral("TransactEngine.set_SessionID 0"),
                           QStringLiteral("DataSetProvider.set_SessionID 0")}));
}

TEST_F(CorbaSessionTest, CertificateLoginNeverAsksTheSSLProvider)
{
    const ComPtr<INServerConnection> intf = NewTransport(true);
    // Passing true is the certificate login. The loop checks that no SSL provider call and no ORB
    // setter appear, and the final check shows that binding calls were still made.
    intf->Connect(QStringLiteral("ivanov"), true);
    for (const QString &call : Calls()) {
        EXPECT_FALSE(call.startsWith(u"SSLProvider.")) << call.toStdString();
        EXPECT_FALSE(call.startsWith(u"ORBProvider.set_")) << call.toStdString();
    }
    EXPECT_FALSE(Calls().isEmpty());
}

TEST_F(CorbaSessionTest, SessionIDReachesTheObjectsAsItsLow32Bits)
{
    const ComPtr<INServerConnection> intf = NewTransport(false);
    intf->Connect(QStringLiteral("ivanov"), false);
    QFile::remove(LogFile);
    // The ID has 5 in the high word and 0x80000007 in the low. Only the low 32 bits, written
    // unsigned as 2147483655, reach each object.
    intf->SetSessionID((int64_t(5) << 32) + 0x80000007LL);
    const QString id = QString::number(0x80000007U);
    EXPECT_EQ(Calls(),
              QStringList({QStringLiteral("SessionProvider.set_SessionID ") + id,
                           QStringLiteral("TransactEngine.set_SessionID ") + id,
                           QStringLiteral("DataSetProvider.set_SessionID ") + id}));
}

TEST_F(CorbaSessionTest, CallsBeforeConnectRaise)
{
    const ComPtr<INServerConnection> intf = NewTransport(false);
    // Without Connect nothing is bound, so job and metadata calls throw, while Disconnect is
    // allowed and logs nothing.
    EXPECT_THROW(intf->ProcessJob(QStringLiteral("<X/>"), false), Exception);
    EXPECT_THROW(intf->GetMetadata(QStringLiteral("X")), Exception);
    intf->Disconnect(); // nothing bound: nothing to reset
    EXPECT_TRUE(Calls().isEmpty());
}

TEST_F(CorbaSessionTest, UnreachableServerRaisesTheLibraryError)
{
    // Nothing listens on port 1 of the loopback address. Connect still returns, and the failure
    // surfaces with the first job as an EOleSysError carrying E_ABORT.
    const ComPtr<INServerConnection> intf
            = TCorbaIntf::Create(Loc(QStringLiteral("127.0.0.1:1"), "SessionProvider"),
                                 Loc(QStringLiteral("127.0.0.1:1"), "DataSetProvider"),
                                 Loc(QStringLiteral("127.0.0.1:1"), "TransactEngine"));
    intf->Connect(QStringLiteral("ivanov"), false);
    try {
        intf->ProcessJob(QStringLiteral("<PUBLIC action=\"get_version_info\"/>"), false);
        FAIL() << "no error";
    } catch (const EOleSysError &e) {
        EXPECT_EQ(e.ErrorCode(), E_ABORT);
    }
}

// A session of the program: login, the transport's messages through the session, logout.
class CorbaEndToEndTest : public CorbaSessionTest
{
protected:
    // The factory replaces how the session creates its transport. It checks the requested mode and
    // builds the transport from the session's ini.
    void SetUp() override
    {
        CorbaSessionTest::SetUp();
        ServerServices services;
        services.ConnectionFactory = [](const QString &AMode, TMemIniFile *AIni) {
            EXPECT_EQ(AMode, u"CORBA");
            return TCorbaIntf::Create(AIni);
        };
        ServerServices::Install(std::move(services));
        // The ini says Corba, while the factory expects the mode CORBA.
        Ini.WriteString(QStringLiteral("SERVER"),
                        QStringLiteral("ServerMode"),
                        QStringLiteral("Corba"));
        Ini.WriteString(QStringLiteral("SERVER"),
                        QStringLiteral("Interactive"),
                        QStringLiteral("FALSE"));
        Ini.WriteString(QStringLiteral("CORBA"), QStringLiteral("Server"), Address);
        // Init receives the ini only after the factory is installed and all keys are written.
        Session.Init(&Ini);
    }
    // Done is paired with the Init in SetUp, so each test ends its own session.
    void TearDown() override { Session.Done(); }

    // A task of the test provider, with the trust code the server checks.
    QString EchoTask(const QString &AAction, const QString &AExtra = {})
    {
        const IXMLDOMDocument doc = IXMLDOMDocument::Create();
        const IXMLDOMElement root = doc.createElement(QStringLiteral("ECHO"));
        doc.appendChild(root);
        root.setAttribute(QStringLiteral("action"), AAction);
        if (!AExtra.isEmpty())
            root.setAttribute(QStringLiteral("extra"), AExtra);
        // The trust code is computed last, from the element as it stands with action and extra
        // already set.
        root.setAttribute(QStringLiteral("TRUST_CODE"), NServerTrustCode(root));
        return root.xml();
    }

    TMemIniFile Ini;
    TNServer Session;
};

TEST_F(CorbaEndToEndTest, LoginJobsAndLogout)
{
    Session.Open(QStringLiteral("admin"), QStringLiteral("admin"), 0, 45000.0);
    ASSERT_TRUE(Session.Active());
    EXPECT_EQ(Session.ConnectionMode(), u"CORBA");
    // Objects receive the session ID as its low 32 bits, so the expected log value uses the
    // unsigned cast.
    const QString id = QString::number(static_cast<uint32_t>(Session.SessionID()));
    EXPECT_TRUE(Calls().contains(QStringLiteral("TransactEngine.set_SessionID ") + id));

    // A short task goes as it is, a long one compressed; the reply comes back decoded.
    const QString shortReply = Session.ProcessJob(EchoTask(QStringLiteral("echo")));
    EXPECT_TRUE(shortReply.startsWith(u"<ECHO")) << shortReply.toStdString();
    // The second field of the last ProcessBytes line is read as the size sent. Under 1000 for a
    // 20000-character text shows the task was compressed.
    const QString longText(20000, u'ж');
    const QString longReply = Session.ProcessJob(EchoTask(QStringLiteral("echo"), longText));
    EXPECT_TRUE(longReply.contains(longText));
    const QString sent = Calls().filter(QStringLiteral("ProcessBytes")).last();
    EXPECT_LT(sent.section(u' ', 1).toInt(), 1000) << "sent uncompressed: " << sent.toStdString();

    // StartJob returns a positive job number, which the status, fetch and cancel calls then use.
    const int job = Session.StartJob(EchoTask(QStringLiteral("echo")));
    EXPECT_GT(job, 0);
    const TNServerJobStatus status = Session.GetJobStatus(job);
    EXPECT_TRUE(status.Complete());
    EXPECT_TRUE(Session.FetchJob(job).startsWith(u"<ECHO"));
    // This server completes jobs at once, and a complete job cannot be cancelled.
    EXPECT_FALSE(Session.CancelJob(job));

    const TNServerMetadata metadata = Session.GetMetadata(QStringLiteral("SAMPLE"));
    EXPECT_FALSE(metadata.Fields.isEmpty());

    // Clearing the log isolates Close(true). It first turns off TransactEngine reconnect, then
    // sends a ProcessBytes call, and ends with the DataSetProvider session ID set to zero, as in
    // the Disconnect order above.
    QFile::remove(LogFile);
    Session.Close(true);
    EXPECT_FALSE(Session.Active());
    const QStringList calls = Calls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(), u"TransactEngine.set_Reconnect 0");
    ASSERT_GE(calls.size(), 2);
    EXPECT_TRUE(calls[1].startsWith(u"TransactEngine.ProcessBytes ")) << calls[1].toStdString();
    EXPECT_EQ(calls.last(), u"DataSetProvider.set_SessionID 0");
}

} // namespace
