/*
 * Tests TNServer, the client session class, against a fake transport, along with the helpers it
 * relies on: client ini parsing, password hashing, date text and the fetch array encoding.
 * SessionTest installs server services whose connection factory records each requested mode and
 * returns the shared fake, and whose log hook collects lines. Tests then drive Init, Open,
 * OpenCert and Close, and compare the fake's recorded call list and task documents with the
 * expected exchange. The client ini parameter list is process-wide, so every test that points it
 * at a temporary file clears the file name and resets the list before it ends.
 */
#include "updater/server/NServerMain.h"
#include "platform/text/IniFile.h"
#include "platform/text/StringList.h"
#include "tests/support/FakeConnection.h"
#include "tests/support/TestSupport.h"
#include "updater/server/ClientIniParams.h"
#include "updater/server/NError.h"
#include "updater/server/NServerExec.h"
#include "updater/server/ServerServices.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString Attr(const IXMLNode &ANode, const char *AName)
{
    return VarToStr(XMLPr::GetAttrDef(ANode, QString::fromLatin1(AName), QStringLiteral("<none>")));
}

// A session on a fake transport; the factory hands out the same fake for Init(ini).
class SessionTest : public testing::Test
{
protected:
    // The services are installed in the constructor body, so they are in place before any test
    // body calls Init. The factory returns the same Fake every time, so a transport chosen through
    // Init(ini) is still the recorder the test inspects.
    SessionTest()
    {
        ServerServices services;
        services.ConnectionFactory = [this](const QString &AMode, TMemIniFile *) {
            FactoryModes.append(AMode);
            return ComPtr<INServerConnection>(Fake);
        };
        services.Log = [this](const QString &ALine) { LogLines.append(ALine); };
        ServerServices::Install(std::move(services));
    }

    // Opens a password session on the fake and then clears its record, so a test sees only the
    // calls that follow the login.
    void Login(const QString &AUser = QStringLiteral("ivanov"))
    {
        Server.Init(ComPtr<INServerConnection>(Fake));
        Server.Open(AUser, QStringLiteral("secret"), 12, 45000.0);
        Fake->ClearCalls();
    }

    // Created during member initialisation, before the constructor body installs the factory that
    // hands it out.
    ComPtr<TFakeConnection> Fake = MakeCom<TFakeConnection>();
    QStringList FactoryModes;
    QStringList LogLines;
    TNServer Server;
};

// One transport-selection row: the ini text, the mode the factory should receive (empty when the
// test expects none), and the three expected flags.
struct IniCase
{
    const char *name;
    const char *ini;
    const char *mode;
    bool client, server, interactive;
};

// Lets gtest show the row name, not the raw bytes, in failure output.
void PrintTo(const IniCase &c, std::ostream *os)
{
    *os << c.name;
}

class IniSelectionTest : public SessionTest, public testing::WithParamInterface<IniCase>
{
};

// Each row is read once through an ini file object and once through the client parameter list.
TEST_P(IniSelectionTest, ChoosesTheTransportAndFlags)
{
    // The same ini text is read two ways: Server through a TMemIniFile, and fromList through the
    // global parameter list loaded from the same file.
    const IniCase &c = GetParam();
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("Qor2Clnt.ini"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.ini);
    file.close();

    TMemIniFile ini(fileName);
    Server.Init(&ini);
    // The global list is filled only on reset, so the file name must be set first and the reset
    // must come after it.
    SetClientIniFileName(fileName);
    ResetClientIniParams();
    TNServer fromList;
    fromList.Init(static_cast<TMemIniFile *>(nullptr));

    // Both servers must agree on every flag, whichever way they read the file.
    for (TNServer *server : {&Server, &fromList}) {
        EXPECT_EQ(server->ClientCompression(), c.client);
        EXPECT_EQ(server->ServerCompression(), c.server);
        EXPECT_EQ(server->Interactive(), c.interactive);
    }
    // value(0) yields an empty string when the factory was never called, so rows with an empty
    // mode pass without a connection. Server is initialised before fromList, so the first entry is
    // its mode.
    EXPECT_EQ(FactoryModes.value(0), QString::fromLatin1(c.mode)) << "from the ini file";
    // Clears the global file and list so later tests do not read this temporary file.
    SetClientIniFileName(QString());
    ResetClientIniParams();
}

// Rows show that the mode is upper-cased ("http" becomes "HTTP"). A flag is true for "true" in any
// case, for an empty value or for a missing key. Any other text, such as "yes", "0" or "false",
// makes it false.
INSTANTIATE_TEST_SUITE_P(
        Rows,
        IniSelectionTest,
        testing::Values(
                IniCase{"http_mode_any_case",
                        "[SERVER]\nServerMode=http\n",
                        "HTTP",
                        true,
                        true,
                        true},
                IniCase{"corba_section_without_mode",
                        "[CORBA]\nServer=h:1\n",
                        "",
                        true,
                        true,
                        true},
                IniCase{"flags_true_any_case",
                        "[SERVER]\nClientCompression=tRuE\nServerCompression=TRUE\n",
                        "",
                        true,
                        true,
                        true},
                IniCase{"flags_other_text_false",
                        "[SERVER]\nServerMode=HTTP\nClientCompression=yes\nServerCompression=0\n"
                        "Interactive=false\n",
                        "HTTP",
                        false,
                        false,
                        false},
                IniCase{"flags_empty_values_true",
                        "[SERVER]\nClientCompression=\nInteractive=\n",
                        "",
                        true,
                        true,
                        true}),
        [](const auto &info) { return std::string(info.param.name); });

// Only [COMMON], [SERVER] and the section named by the mode are merged. Here the mode is CORBA, so
// [HTTP] and [OTHER] are left out. The list ends up with LibPath, ClientCompression, Server and
// the written ServerMode, which is four entries.
TEST(ClientIniParamsTest, MergesCommonServerAndTheModeSection)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("Qor2Clnt.ini"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[COMMON]\nLibPath=lib\n[SERVER]\nClientCompression=no\n"
               "[CORBA]\nServer=host:2001\n[HTTP]\nURL=http://x\n[OTHER]\nKey=v\n");
    file.close();
    SetClientIniFileName(fileName);
    ResetClientIniParams();

    // No ServerMode but a CORBA section: the older clients' COM transport, written into the list.
    EXPECT_EQ(GetClientIniParam(QStringLiteral("ServerMode")), QStringLiteral("CORBA"));
    // With a null ini, GetServerMode reads the same global list.
    EXPECT_EQ(TNServer::GetServerMode(nullptr), QStringLiteral("CORBA"));
    // Key lookup ignores case: "libpath" finds LibPath.
    EXPECT_EQ(GetClientIniParam(QStringLiteral("libpath")), QStringLiteral("lib"));
    EXPECT_EQ(GetClientIniParam(QStringLiteral("Server")), QStringLiteral("host:2001"));
    EXPECT_EQ(GetClientIniParam(QStringLiteral("URL")), QString());
    EXPECT_EQ(GetClientIniParam(QStringLiteral("Key")), QString());
    // Holding the shared pointer keeps this snapshot alive and unchanged across the next reset.
    const std::shared_ptr<const TStringList> before = ClientIniParamList();
    EXPECT_EQ(before->Count(), 4);

    // A file without sections is a plain name=value list.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Two plain lines and no sections give a list of exactly two entries after the reset.
    file.write("ServerMode=HTTP\nURL=http://y\n");
    file.close();
    ResetClientIniParams();
    EXPECT_EQ(GetClientIniParam(QStringLiteral("URL")), QStringLiteral("http://y"));
    // A list taken before the reset stays as it was.
    EXPECT_EQ(before->Values(QStringLiteral("Server")), QStringLiteral("host:2001"));
    EXPECT_EQ(ClientIniParamList()->Count(), 2);
    // Restores the global state for the rest of the suite.
    SetClientIniFileName(QString());
    ResetClientIniParams();
}

// Each row pairs a password with the expected "ver3:" prefix followed by upper-case hex MD5.
TEST(PasswordHashTest, Ver3AndUpperCaseMd5OfTheAnsiBytes)
{
    const struct
    {
        const char *password;
        const char *hash;
    } rows[] = {
            {"", "ver3:D41D8CD98F00B204E9800998ECF8427E"},
            {"abc", "ver3:900150983CD24FB0D6963F7D28E17F72"},
            // The Windows clients hash the Windows-1251 bytes; so must we, or nobody logs in.
            {"пароль", "ver3:749789E4982B0C563F6729AAC100A614"},
    };
    // The password is streamed into the failure message so a failing row can be identified.
    for (const auto &row : rows)
        EXPECT_EQ(NServerPasswordHash(QString::fromUtf8(row.password)),
                  QString::fromLatin1(row.hash))
                << row.password;
}

// The value counts days, and its fraction is the time of day. 0.5 is a whole day count plus
// "T12:00:00.000", and 0.25 alone gives only "T06:00:00.000" because the day part is zero. Zero
// gives empty text. The third row adds 1 h 2 min 3.004 s divided by 86400 and expects millisecond
// precision back.
TEST(CurDateTest, DateAndOptionalTime)
{
    const struct
    {
        double value;
        const char *text;
    } rows[] = {
            {45000.0, "2023-03-15"},
            {45000.5, "2023-03-15T12:00:00.000"},
            {45000.0 + (3600.0 + 2 * 60 + 3.004) / 86400.0, "2023-03-15T01:02:03.004"},
            {0.0, ""},
            {0.25, "T06:00:00.000"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(NServerCurDate(row.value), QString::fromLatin1(row.text)) << row.text;
}

// Expected exchange: connect, ask how many sessions the user has, log in, then store the session
// id (77) that the fake returns. The trailing number on Connect is 0 here and 1 in the certificate
// login.
TEST_F(SessionTest, LoginSendsTheHashesAndKeepsTheSession)
{
    Server.Init(ComPtr<INServerConnection>(Fake));
    Server.Open(QStringLiteral("ivanov"), QString(), 12, 45000.0);

    EXPECT_TRUE(Server.Active());
    EXPECT_EQ(Server.SessionID(), 77);
    EXPECT_EQ(Fake->Calls(),
              (QStringList{"Connect:ivanov:0",
                           "ProcessJob:check_sessions_count:1",
                           "ProcessJob:login:1",
                           "SetSessionID:77"}));
    const IXMLNode check = Fake->Tasks().at(0);
    EXPECT_EQ(Attr(check, "LOGIN"), QStringLiteral("ivanov"));
    EXPECT_EQ(Attr(check, "CertSN"), QString());
    const IXMLNode login = Fake->Tasks().at(1);
    EXPECT_EQ(login.nodeName(), QStringLiteral("SESSIONPROVIDER"));
    // Even an empty password is sent as a hash with the ver3 prefix.
    EXPECT_EQ(Attr(login, "PASSWORD"), QStringLiteral("ver3:D41D8CD98F00B204E9800998ECF8427E"));
    // NEW_PASSWORD is left out entirely when no new password is given.
    EXPECT_EQ(Attr(login, "NEW_PASSWORD"), QStringLiteral("<none>"));
    EXPECT_EQ(Attr(login, "BUDGET_ID"), QStringLiteral("12"));
    // CURDATE is the NServerCurDate text of the date passed to Open.
    EXPECT_EQ(Attr(login, "CURDATE"), QStringLiteral("2023-03-15"));
    EXPECT_EQ(Attr(login, "zip_result"), QStringLiteral("1"));
    EXPECT_FALSE(Attr(login, "TRUST_CODE").isEmpty());

    Server.Close(true);
    // This Open overload takes a new password, and its hash matches the "abc" row of
    // PasswordHashTest.
    Server.Open(QStringLiteral("ivanov"), QStringLiteral("a"), QStringLiteral("abc"), 0, 45000.0);
    EXPECT_EQ(Attr(Fake->Tasks().last(), "NEW_PASSWORD"),
              QStringLiteral("ver3:900150983CD24FB0D6963F7D28E17F72"));
    // The server is active again after the line above, and a further Open is expected to throw.
    EXPECT_THROW(Server.Open(QStringLiteral("x"), QString(), 0, 0), Exception);
}

// A certificate login verifies the certificate before anything else. The session check then sends
// the certificate serial and an empty LOGIN, and crtlogin carries the issuer serial. The user name
// afterwards comes from the server's reply, not from the "u" passed in.
TEST_F(SessionTest, CertificateLoginVerifiesFirstAndTakesTheServersUserName)
{
    Server.Init(ComPtr<INServerConnection>(Fake));
    Server.OpenCert(QStringLiteral("u"),
                    QStringLiteral("k"),
                    QStringLiteral("s"),
                    QStringLiteral("SN1"),
                    QStringLiteral("ISN"),
                    QStringLiteral("CERT"),
                    3,
                    45000);
    EXPECT_EQ(Fake->Calls(),
              (QStringList{"Connect:u:1",
                           "ProcessJob:verify_cert:1",
                           "ProcessJob:check_sessions_count:1",
                           "ProcessJob:crtlogin:1",
                           "SetSessionID:78"}));
    EXPECT_EQ(Attr(Fake->Tasks().at(0), "cert"), QStringLiteral("CERT"));
    EXPECT_EQ(Attr(Fake->Tasks().at(1), "LOGIN"), QString());
    EXPECT_EQ(Attr(Fake->Tasks().at(1), "CertSN"), QStringLiteral("SN1"));
    EXPECT_EQ(Attr(Fake->Tasks().at(2), "CERTISSUERSN"), QStringLiteral("ISN"));
    EXPECT_EQ(Server.UserName(), QStringLiteral("cert user"));
    EXPECT_TRUE(Server.Active());
}

// reply is the fake's answer to check_sessions_count. asked is whether the replace-session
// question reached the dialog log.
struct ConflictCase
{
    const char *name;
    const char *reply;
    const char *answer;  // BASALT_DIALOG_ANSWERS
    const char *outcome; // "ok", "ENError", "abort"
    bool asked;
};

void PrintTo(const ConflictCase &c, std::ostream *os)
{
    *os << c.name;
}

class SessionConflictTest : public SessionTest, public testing::WithParamInterface<ConflictCase>
{
};

// ScopedEnv restores both environment variables when the test ends, so the scripted answer and the
// log path do not leak into other tests.
TEST_P(SessionConflictTest, ContinuesRefusesOrAsks)
{
    const ConflictCase &c = GetParam();
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("dialogs.log"));
    ScopedEnv logEnv("BASALT_DIALOG_LOG", log.toUtf8());
    ScopedEnv answers("BASALT_DIALOG_ANSWERS", c.answer);
    Fake->Replies[QStringLiteral("check_sessions_count")] = QString::fromLatin1(c.reply);
    Server.Init(ComPtr<INServerConnection>(Fake));

    // Each way Open can end is mapped to a word, so a row can state its outcome as text.
    const QString outcome = [&] {
        try {
            Server.Open(QStringLiteral("petrov"), QStringLiteral("p"), 1, 45000);
            return QStringLiteral("ok");
        } catch (const EAbort &) {
            return QStringLiteral("abort");
        } catch (const ENError &e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Для пользователя с логином 'petrov' уже существует открытая "
                                     "сессия. Вход в систему невозможен."));
            return QStringLiteral("ENError");
        }
    }();
    EXPECT_EQ(outcome, QString::fromLatin1(c.outcome));
    // After a refusal or an abort, the server must be inactive and its last call must be the
    // disconnect.
    EXPECT_EQ(Server.Active(), outcome == QLatin1String("ok"));
    EXPECT_EQ(Fake->Calls().last(),
              outcome == QLatin1String("ok") ? QStringLiteral("SetSessionID:77")
                                             : QStringLiteral("Disconnect"));
    QFile dialogs(log);
    // If no dialog was shown, the log file may not exist. The open then fails, and asked is false.
    const bool asked = dialogs.open(QIODevice::ReadOnly)
                       && dialogs.readAll().contains("будет закрыта в случае создания новой");
    EXPECT_EQ(asked, c.asked);
}

// "none" and "refused" never ask: one logs in, the other raises ENError. Both remaining rows ask.
// In "replace_no", can_overwrite_session is missing rather than "0", yet the question is still
// put, unlike in "refused".
INSTANTIATE_TEST_SUITE_P(
        Rows,
        SessionConflictTest,
        testing::Values(
                ConflictCase{"none",
                             "<R session_already_exists=\"0\" can_overwrite_session=\"0\"/>",
                             "",
                             "ok",
                             false},
                ConflictCase{"refused",
                             "<R session_already_exists=\"1\" can_overwrite_session=\"0\"/>",
                             "",
                             "ENError",
                             false},
                ConflictCase{"replace_yes",
                             "<R session_already_exists=\"1\" can_overwrite_session=\"1\"/>",
                             "6",
                             "ok",
                             true},
                ConflictCase{"replace_no",
                             "<R session_already_exists=\"1\"/>",
                             "7",
                             "abort",
                             true}),
        [](const auto &info) { return std::string(info.param.name); });

// A session already opened for NoBody is kept as is, with no transport calls. Any other user is
// logged out and disconnected, then reconnected as "nobody".
TEST_F(SessionTest, OpenNoBodyKeepsAnOpenNobodySession)
{
    Login(QStringLiteral("NoBody"));
    Server.OpenNoBody();
    EXPECT_TRUE(Fake->Calls().isEmpty());

    Login(QStringLiteral("ivanov"));
    Server.OpenNoBody();
    EXPECT_EQ(Fake->Calls(),
              (QStringList{"BeforeLogout",
                           "ProcessJob:logout:1",
                           "Disconnect",
                           "Connect:nobody:0",
                           "ProcessJob:check_sessions_count:1",
                           "ProcessJob:login:1",
                           "SetSessionID:77"}));
    // Login cleared the record, so the first task is the logout, and it carries the old session
    // id.
    EXPECT_EQ(Attr(Fake->Tasks().at(0), "SESSION_ID"), QStringLiteral("77"));
    EXPECT_EQ(Server.UserName(), QStringLiteral("nobody"));
}

// A "!" reply makes the fake answer with an error document, which ends up in the log line.
// Close(false) swallows the error, while Close(true) raises it. In both cases the server
// disconnects and gives back the interactive lock.
TEST_F(SessionTest, FailedLogoutIsLoggedAndRaisedOnlyOnRequest)
{
    for (const bool raise : {false, true}) {
        Login();
        Fake->Replies[QStringLiteral("logout")] = QStringLiteral("!logout refused");
        LogLines.clear();
        if (raise)
            EXPECT_THROW(Server.Close(true), Exception);
        else
            EXPECT_NO_THROW(Server.Close(false));
        EXPECT_FALSE(Server.Active());
        EXPECT_EQ(Fake->Calls().last(), QStringLiteral("Disconnect"));
        // The server error's exception carries the error document as its message.
        EXPECT_EQ(LogLines,
                  QStringList{"NServer logout error: "
                              "<ERROR><MESSAGE><![CDATA[logout refused]]></MESSAGE></ERROR>"});
        // The lock is handed back with EnableInteractive so the next loop pass starts with it
        // free.
        EXPECT_TRUE(Server.AcquireInteractive()) << "the lock is given back";
        Server.EnableInteractive();
        Fake->Replies.remove(QStringLiteral("logout"));
    }
}

// A transport that also refuses the disconnect after a failed login: the caller gets the login's
// error, the log the disconnect's.
TEST_F(SessionTest, FailedLoginKeepsItsErrorWhenTheDisconnectFails)
{
    // Runs once for each login kind. Both replies and the disconnect error are cleared at the end
    // of each pass, so the second pass starts clean.
    for (const bool cert : {false, true}) {
        SCOPED_TRACE(cert ? "certificate" : "password");
        Server.Init(ComPtr<INServerConnection>(Fake));
        Fake->Replies[cert ? QStringLiteral("crtlogin") : QStringLiteral("login")] = QStringLiteral(
                "!login refused");
        Fake->DisconnectError = QStringLiteral("transport refused");
        LogLines.clear();
        try {
            if (cert)
                Server.OpenCert("ivanov", "k", "s", "sn", "issuer", "cert", 1, 45000);
            else
                Server.Open(QStringLiteral("ivanov"), QStringLiteral("p"), 1, 45000);
            ADD_FAILURE() << "the login succeeded";
        } catch (const ENError &e) {
            // The caller must see the login's error, not the later disconnect's, which only goes
            // to the log.
            EXPECT_TRUE(e.Message().contains(u"login refused")) << e.Message().toStdString();
        }
        EXPECT_FALSE(Server.Active());
        EXPECT_EQ(Fake->Calls().last(), QStringLiteral("Disconnect"));
        EXPECT_EQ(LogLines, QStringList{"NServer disconnect error: transport refused"});
        Fake->Replies.remove(QStringLiteral("login"));
        Fake->Replies.remove(QStringLiteral("crtlogin"));
        Fake->DisconnectError.clear();
    }
}

// The lock behaves as a counter. Acquire succeeds only when it is zero. Trace: acquire (1),
// acquire fails, enable (0), disable twice (2), enable (1), acquire fails, enable (0), acquire
// succeeds.
TEST_F(SessionTest, InteractiveLockNests)
{
    EXPECT_TRUE(Server.AcquireInteractive());
    EXPECT_FALSE(Server.AcquireInteractive());
    Server.EnableInteractive();
    Server.DisableInteractive();
    Server.DisableInteractive();
    Server.EnableInteractive();
    EXPECT_FALSE(Server.AcquireInteractive());
    Server.EnableInteractive();
    EXPECT_TRUE(Server.AcquireInteractive());
}

// The fake answers three status calls in order: a text form, an array form and a reply with no
// status child.
TEST_F(SessionTest, JobStatusAndMetadataInBothForms)
{
    Server.Init(ComPtr<INServerConnection>(Fake));
    Fake->Statuses = {TFakeConnection::StatusText(5, 2, QStringLiteral("Step")),
                      VarArrayOf({7, 7, QStringLiteral("G"), 3, 1, QStringLiteral("L")}),
                      QStringLiteral("<R/>")};
    TNServerJobStatus status = Server.GetJobStatus(1);
    EXPECT_EQ(status.globalWorkAmount, 5);
    EXPECT_EQ(status.globalCompletionStatus, 2);
    EXPECT_EQ(status.globalTaskName, QStringLiteral("Step"));
    // Global work 5 with completion 2 is expected to be incomplete. The array form, 7 of 7, is
    // expected to be complete.
    EXPECT_FALSE(status.Complete());
    status = Server.GetJobStatus(1);
    EXPECT_EQ(status.localWorkAmount, 3);
    EXPECT_EQ(status.localTaskName, QStringLiteral("L"));
    EXPECT_TRUE(status.Complete());
    try {
        Server.GetJobStatus(1);
        ADD_FAILURE() << "a status reply without <status> is an error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("XML format error: child node with name \"status\" not found"));
    }

    // The XML form lists fields, header and params as elements. Type "3" is expected as dtCurrency
    // and type "1" as dtDateTime, and an empty <header/> gives an empty list.
    Fake->Metadata = QStringLiteral(
            "<M><fields><f type=\"2\" name=\"ID\" len=\"10\" scale=\"0\"/>"
            "<f type=\"3\" name=\"SUM\" len=\"18\" scale=\"2\"/></fields><header/><params>"
            "<p type=\"1\" name=\"D\" len=\"0\" scale=\"0\"/></params></M>");
    TNServerMetadata metadata = Server.GetMetadata(QStringLiteral("P"));
    ASSERT_EQ(metadata.Fields.size(), 2);
    EXPECT_EQ(metadata.Fields[1].Name, QStringLiteral("SUM"));
    EXPECT_EQ(metadata.Fields[1].DataType, dtCurrency);
    EXPECT_EQ(metadata.Fields[1].Scale, 2);
    EXPECT_TRUE(metadata.Header.isEmpty());
    EXPECT_EQ(metadata.Params[0].DataType, dtDateTime);

    // A section with no entries in the array form is four empty arrays.
    const Variant noFields = VarArrayOf({VarArrayCreate({0, -1}, varVariant),
                                         VarArrayCreate({0, -1}, varVariant),
                                         VarArrayCreate({0, -1}, varVariant),
                                         VarArrayCreate({0, -1}, varVariant)});
    // The array form has three sections (fields, header, params). Each section is four parallel
    // arrays of types, names, lengths and scales, so this describes one field "B" of type 5 and
    // length 100.
    Fake->Metadata = VarArrayOf({VarArrayOf({VarArrayOf({5}),
                                             VarArrayOf({QStringLiteral("B")}),
                                             VarArrayOf({100}),
                                             VarArrayOf({0})}),
                                 noFields,
                                 noFields});
    metadata = Server.GetMetadata(QStringLiteral("P"));
    ASSERT_EQ(metadata.Fields.size(), 1);
    EXPECT_EQ(metadata.Fields[0].DataType, dtBinary);
    EXPECT_EQ(metadata.Fields[0].Length, 100);
    EXPECT_TRUE(metadata.Params.isEmpty());
}

// Unassigned, Null and an empty array all encode as "emptyArray". Otherwise elements are joined
// with ';', and each ';', backslash or newline inside a value is escaped with a backslash, so
// "a;b" becomes "a\;b".
TEST(FetchEncodingTest, ArraysAreEscapedAndJoined)
{
    EXPECT_EQ(NServerEncodeArray(Variant()), QStringLiteral("emptyArray"));
    EXPECT_EQ(NServerEncodeArray(Null()), QStringLiteral("emptyArray"));
    EXPECT_EQ(NServerEncodeArray(VarArrayCreate({0, -1}, varVariant)),
              QStringLiteral("emptyArray"));
    EXPECT_EQ(NServerEncodeArray(VarArrayOf({QStringLiteral("a;b"), 5, QStringLiteral("c\\d\ne")})),
              QStringLiteral("a\\;b;5;c\\\\d\\\ne"));
}

// The reply's counts tell the decoder how large to make each array. Header and deleted values each
// end with ';'. RESULT rows end at a line break, where CRLF is accepted, and an escaped line break
// stays inside a value.
TEST_F(SessionTest, FetchSendsTheRequestAndDecodesTheSections)
{
    Server.Init(ComPtr<INServerConnection>(Fake));
    Fake->Replies[QStringLiteral("fetch")] = QStringLiteral(
            "<R recordCount=\"10\" fieldCount=\"2\" rowCount=\"2\" headerCount=\"2\" "
            "deletedCount=\"1\" "
            "dataVersion=\"12.5000\" finished=\"1\">"
            "<HEADER><![CDATA[h1;h\\;2;]]></HEADER>"
            "<DELETED><![CDATA[7;]]></DELETED>"
            "<RESULT><![CDATA[1;a\\\\b\r\n2;line\\\nbreak\n]]></RESULT></R>");
    Variant header, deleted;
    bool finished = false;
    double version = 3.25;
    int records = 0;
    const Variant data = Server.Fetch(QStringLiteral("prov"),
                                      VarArrayOf({QStringLiteral("P1")}),
                                      VarArrayOf({QStringLiteral("x;y")}),
                                      Variant(),
                                      Variant(),
                                      Variant(),
                                      50,
                                      Variant(),
                                      header,
                                      finished,
                                      version,
                                      records,
                                      deleted);
    const IXMLNode task = Fake->Tasks().last();
    EXPECT_EQ(task.nodeName(), QStringLiteral("DATASETFETCH"));
    EXPECT_EQ(Attr(task, "providerName"), QStringLiteral("prov"));
    EXPECT_EQ(Attr(task, "paramValues"), QStringLiteral("x\\;y"));
    EXPECT_EQ(Attr(task, "fields"), QStringLiteral("emptyArray"));
    EXPECT_EQ(Attr(task, "maxRows"), QStringLiteral("50"));
    // The incoming dataVersion 3.25 is sent with four decimals.
    EXPECT_EQ(Attr(task, "dataVersion"), QStringLiteral("3.2500"));

    EXPECT_EQ(records, 10);
    EXPECT_TRUE(finished);
    EXPECT_DOUBLE_EQ(version, 12.5);
    EXPECT_EQ(VarToStr(header.GetElement(1)), QStringLiteral("h;2"));
    EXPECT_EQ(VarToStr(deleted.GetElement(0)), QStringLiteral("7"));
    // The data array is indexed as {column, row}, so {1, 0} is the second value of the first row.
    EXPECT_EQ(VarToStr(data.GetElement({0, 0})), QStringLiteral("1"));
    EXPECT_EQ(VarToStr(data.GetElement({1, 0})), QStringLiteral("a\\b"));
    EXPECT_EQ(VarToStr(data.GetElement({1, 1})), QStringLiteral("line\nbreak"));
}

// A value is stored only once a ';' or line break ends it. "a;b" with two slots keeps "a" and
// leaves the second empty. In the 2x2 table, "3" exceeds row 0's columns and "5" exceeds the row
// count, so both are dropped.
TEST(FetchEncodingTest, AValueIsStoredOnlyWhenEnded)
{
    const Variant list = NServerDecodeList(QStringLiteral("a;b"), 2);
    EXPECT_EQ(VarToStr(list.GetElement(0)), QStringLiteral("a"));
    EXPECT_TRUE(VarIsEmpty(list.GetElement(1)));
    // Extra values beyond the announced counts are dropped, not written out of bounds.
    const Variant table = NServerDecodeTable(QStringLiteral("1;2;3\n4\n5\n"), 2, 2);
    EXPECT_EQ(VarToStr(table.GetElement({1, 0})), QStringLiteral("2"));
    EXPECT_EQ(VarToStr(table.GetElement({0, 1})), QStringLiteral("4"));
}

// A hostile or broken reply must not make the client allocate what its text cannot fill.
TEST(FetchEncodingTest, CountsBeyondTheTextAreRefused)
{
    // A count larger than the text could fill, or a negative count, raises ENError before
    // allocation. Zero counts with empty text are accepted.
    EXPECT_THROW(NServerDecodeTable(QStringLiteral("1;\n"), 100000, 100000), ENError);
    EXPECT_THROW(NServerDecodeTable(QStringLiteral("1;\n"), 1, -1), ENError);
    EXPECT_THROW(NServerDecodeList(QStringLiteral("a;"), 4), ENError);
    EXPECT_THROW(NServerDecodeList(QStringLiteral("a;"), -1), ENError);
    EXPECT_NO_THROW(NServerDecodeTable(QString(), 0, 0));
}

} // namespace
