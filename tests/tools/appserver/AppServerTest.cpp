/*
 * Drives the appserver test tool over real HTTP and checks its providers, sessions, jobs, faults
 * and log. TServer owns the process and its log file; TClient turns a method, a session id and
 * fields into a form or binary POST and wraps the outcome in a TReply, whose Text() removes the
 * compression frame. Task, TrustCode, PasswordHash and LoginTask build request documents; Attr and
 * ErrorCode pull values out of replies with regular expressions, so no XML parser is involved.
 * Most tests start a server with their switches, log in with Login() to get a session id, then
 * send tasks under it. ClientUpdateProviderTest adds a temporary reference folder for the update
 * provider.
 */
#include "platform/codec/Crc32.h"
#include "platform/codec/GZip.h"
#include "tests/support/TestSupport.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

// The real appserver binary on a free loopback port, spoken to with cpp-httplib's client and
// with request bodies built here exactly as the client software sends them.

namespace {

using TParams = std::vector<std::pair<QString, QString>>;

// The running server: started with the switches, its port read from the first stdout line, its
// log (stderr) kept in a file so that a full pipe can never block it.
class TServer
{
public:
    // Port 0 lets the server pick a free port and print it. The loop waits for a whole stdout line
    // and ends early if the 10-second deadline passes or the process exits; in either case the
    // line does not match and the constructor throws with what was read.
    explicit TServer(const QStringList &args)
    {
        FProcess.setStandardErrorFile(FDir.filePath(QStringLiteral("log")));
        FProcess.start(QStringLiteral(APPSERVER), QStringList{"--port", "0"} + args);
        const QDeadlineTimer deadline(10000);
        while (!FProcess.canReadLine() && !deadline.hasExpired()
               && FProcess.state() != QProcess::NotRunning)
            FProcess.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
        const QRegularExpressionMatch match
                = QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"))
                          .match(line);
        if (!match.hasMatch())
            throw std::runtime_error("appserver did not start: " + line.toStdString());
        Port = match.captured(1).toInt();
    }
    // Terminate first and kill only if the process is still running after 5 seconds; the second
    // wait lets the kill finish before the temporary directory is removed.
    ~TServer()
    {
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    // Stops the server (SIGTERM) and returns its exit code.
    int Stop()
    {
        FProcess.terminate();
        EXPECT_TRUE(FProcess.waitForFinished(5000));
        // The exit code read after the wait; a test can expect 0 only from a stop by SIGTERM.
        return FProcess.exitCode();
    }
    QString Log() const
    {
        QFile file(FDir.filePath(QStringLiteral("log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    int Port = 0;

private:
    QTemporaryDir FDir;
    QProcess FProcess;
};

struct TReply
{
    bool Answered = false; // false: the connection failed or was cut
    int Status = 0;
    QByteArray Body;

    // The frame is the six-byte prefix gzipv2 followed by the compressed text; Text() cuts those
    // six bytes off before decompressing.
    bool Framed() const { return Body.startsWith("gzipv2"); }
    // The reply text: unframed when framed, then UTF-8.
    QString Text() const
    {
        return QString::fromUtf8(Framed() ? GZipDecompress(QByteArrayView(Body).sliced(6)) : Body);
    }
};

// The client's form encoding: every ASCII punctuation character and the blank as %XX, all
// other characters (letters, digits, non-ASCII) as their UTF-8 bytes.
QByteArray FormEncode(const TParams &params)
{
    QByteArray body;
    for (const auto &[name, value] : params) {
        if (!body.isEmpty())
            body += '&';
        body += name.toUtf8() + '=';
        for (const char byte : value.toUtf8()) {
            const auto c = static_cast<unsigned char>(byte);
            if ((c >= 32 && c <= 47) || (c >= 58 && c <= 63) || (c >= 91 && c <= 96)
                || (c >= 123 && c <= 126))
                body += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
            else
                body += byte;
        }
    }
    return body;
}

// A failed request (refused, timed out or cut) leaves Answered false, Status 0 and an empty Body.
TReply Convert(const httplib::Result &result)
{
    TReply reply;
    if (result) {
        reply.Answered = true;
        reply.Status = result->status;
        reply.Body = QByteArray::fromStdString(result->body);
    }
    return reply;
}

class TClient
{
public:
    explicit TClient(int port)
        : FHttp("127.0.0.1", port)
    {
        // Bounded timeouts make a dropped or reset request come back as unanswered instead of
        // hanging the test.
        FHttp.set_read_timeout(10, 0);
        FHttp.set_connection_timeout(5, 0);
    }

    // method and sessionid always come first in the body; params is taken by value, so inserting
    // them never changes the caller's list.
    TReply Form(const QString &method, qint64 session, TParams params = {})
    {
        params.insert(params.begin(),
                      {{QStringLiteral("method"), method},
                       {QStringLiteral("sessionid"), QString::number(session)}});
        return Convert(FHttp.Post("/",
                                  FormEncode(params).toStdString(),
                                  "application/x-www-form-urlencoded;charset=utf-8"));
    }
    // The binary form puts method and session in headers and sends the body bytes as they are,
    // which is how a framed body reaches the server unencoded.
    TReply Binary(const QString &method, qint64 session, const QByteArray &body)
    {
        const httplib::Headers headers{{"method", method.toStdString()},
                                       {"sessionid", std::to_string(session)}};
        return Convert(FHttp.Post("/", headers, body.toStdString(), "application/octet-stream"));
    }
    TReply Process(qint64 session, const QString &task)
    {
        return Form(QStringLiteral("job_process"), session, {{QStringLiteral("task"), task}});
    }
    TReply Job(const QString &method, qint64 session, qint64 job)
    {
        return Form(method, session, {{QStringLiteral("job_id"), QString::number(job)}});
    }

private:
    httplib::Client FHttp;
};

// Lower-case hex MD5 of the root name followed by the action: for the root ECHO and the action
// echo it hashes ECHOecho.
QString TrustCode(const QString &root, const QString &action)
{
    return QString::fromLatin1(
            QCryptographicHash::hash((root + action).toUtf8(), QCryptographicHash::Md5).toHex());
}

// A task document as the client sends it: root, action, the attributes, TRUST_CODE and
// zip_result. trust overrides the computed trust code.
QString Task(const QString &root,
             const QString &action,
             const TParams &attrs = {},
             bool zip = false,
             const QString *trust = nullptr)
{
    QString text = QStringLiteral("<%1 action=\"%2\"").arg(root, action);
    for (const auto &[name, value] : attrs)
        text += QStringLiteral(" %1=\"%2\"").arg(name, value.toHtmlEscaped());
    text += QStringLiteral(" TRUST_CODE=\"%1\" zip_result=\"%2\"/>")
                    .arg(trust ? *trust : TrustCode(root, action), zip ? "1" : "0");
    return text;
}

// The bytes are hashed as given, so the caller decides the encoding of the password; the hex
// digits are upper case after the ver3: prefix.
QString PasswordHash(const QByteArray &ansiBytes)
{
    return QStringLiteral("ver3:")
           + QString::fromLatin1(
                   QCryptographicHash::hash(ansiBytes, QCryptographicHash::Md5).toHex().toUpper());
}

// NEW_PASSWORD is added only when given, between PASSWORD and BUDGET_ID; the login test expects
// BUDGET_ID 7 back in the reply.
QString LoginTask(const QString &user, const QString &hash, const QString &newHash = {})
{
    TParams attrs{{QStringLiteral("LOGIN"), user}, {QStringLiteral("PASSWORD"), hash}};
    if (!newHash.isEmpty())
        attrs.push_back({QStringLiteral("NEW_PASSWORD"), newHash});
    attrs.push_back({QStringLiteral("BUDGET_ID"), QStringLiteral("7")});
    attrs.push_back({QStringLiteral("CURDATE"), QStringLiteral("2024-03-05T10:20:30.400")});
    return Task(QStringLiteral("SESSIONPROVIDER"), QStringLiteral("login"), attrs);
}

// The name is put into the pattern unescaped, and \b keeps ID from matching inside SESSION_ID,
// since the underscore is a word character. The first match wins; an absent attribute gives a
// marker that converts to the number 0.
QString Attr(const QString &text, const QString &name)
{
    const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(name)).match(text);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("<absent>");
}

// The code of an error reply ("error:<ERROR code=...>"), or -1 when the reply is no error.
int ErrorCode(const TReply &reply)
{
    const QString text = reply.Text();
    return text.startsWith(u"error:") ? Attr(text, QStringLiteral("code")).toInt() : -1;
}

// Sent with session 0. A reply without SESSION_ID gives the marker, which converts to 0, so both a
// refusal and a malformed reply throw.
qint64 Login(TClient &client, const QString &user = "admin", const QByteArray &password = "admin")
{
    const TReply reply = client.Process(0, LoginTask(user, PasswordHash(password)));
    const qint64 session = Attr(reply.Text(), QStringLiteral("SESSION_ID")).toLongLong();
    if (session <= 0)
        throw std::runtime_error("login failed: " + reply.Text().toStdString());
    return session;
}

// The tests expect the ECHO provider to answer with the task text itself, so Echo() also serves as
// the expected reply.
QString Echo(const TParams &attrs = {}, bool zip = false)
{
    return Task(QStringLiteral("ECHO"), QStringLiteral("echo"), attrs, zip);
}

TEST(AppServerTest, HelpDocumentsEverySwitch)
{
    QProcess process;
    process.start(QStringLiteral(APPSERVER), {QStringLiteral("--help")});
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    // The switches and the fault kinds are both checked, each only as a substring of the help
    // text.
    for (const char *name : {"--port",
                             "--user",
                             "--cert",
                             "--session-conflict",
                             "--job-polls",
                             "--first-job-id",
                             "--server-version",
                             "--fault",
                             "--help",
                             "--reference",
                             "--resource-description",
                             "--update-kind",
                             "--share",
                             "--pathes-list",
                             "--update-server-ini",
                             "--updater-params-ini",
                             "drop",
                             "reset",
                             "delay:",
                             "http:",
                             "error:",
                             "exception:",
                             "ignorable:",
                             "qor:"})
        EXPECT_TRUE(help.contains(QLatin1String(name))) << name;

    // A fault of an unknown kind must end the process with exit code 2 and name the problem on
    // stderr.
    process.start(QStringLiteral(APPSERVER),
                  {QStringLiteral("--fault"), QStringLiteral("x=nonsense")});
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardError().contains("unknown kind"));
}

TEST(AppServerTest, LoginChecksThePasswordHash)
{
    // Each --user gives a name and a password; the second user's password is not ASCII.
    TServer server({"--user", "admin:admin", "--user", "ivanov:пароль"});
    TClient client(server.Port);
    struct Row
    {
        const char *name;
        QString user;
        QString hash;
        bool accepted;
    };
    // The two Cyrillic rows show that the server hashes a stored password from the client's
    // single-byte encoding, so the hash of its UTF-8 bytes is refused.
    const Row rows[] = {
            {"right password", "admin", PasswordHash("admin"), true},
            {"login ignores case", "ADMIN", PasswordHash("admin"), true},
            {"wrong password", "admin", PasswordHash("Admin"), false},
            {"unknown user", "petrov", PasswordHash("admin"), false},
            {"Cyrillic password hashed from Windows-1251",
             "ivanov",
             QStringLiteral("ver3:749789E4982B0C563F6729AAC100A614"),
             true},
            {"Cyrillic password hashed from UTF-8",
             "ivanov",
             PasswordHash(QByteArray("пароль")),
             false},
            {"anonymous nobody with the empty password", "nobody", PasswordHash(""), true},
            {"the default user exists only without --user", "admin", PasswordHash("admin"), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const TReply reply = client.Process(0, LoginTask(row.user, row.hash));
        // A refused login is still HTTP 200: errors travel in the reply body, and a refusal
        // carries code 1.
        ASSERT_EQ(reply.Status, 200);
        if (row.accepted) {
            EXPECT_GT(Attr(reply.Text(), QStringLiteral("SESSION_ID")).toLongLong(), 0)
                    << reply.Text().toStdString();
            EXPECT_EQ(Attr(reply.Text(), QStringLiteral("BUDGET_ID")), u"7");
        } else {
            EXPECT_EQ(ErrorCode(reply), 1) << reply.Text().toStdString();
        }
    }
}

TEST(AppServerTest, SessionLifecycle)
{
    TServer server({});
    TClient client(server.Port);
    // The binary form of a call reaches the same provider.
    const TReply binary = client.Binary(QStringLiteral("job_process"),
                                        0,
                                        LoginTask("admin", PasswordHash("admin")).toUtf8());
    const qint64 session = Attr(binary.Text(), QStringLiteral("SESSION_ID")).toLongLong();
    ASSERT_GT(session, 0) << binary.Text().toStdString();
    EXPECT_EQ(Attr(client.Process(session, Echo()).Text(), QStringLiteral("action")), u"echo");

    // A changed password replaces the old one.
    EXPECT_GT(Attr(client.Process(0, LoginTask("admin", PasswordHash("admin"), PasswordHash("new")))
                           .Text(),
                   QStringLiteral("SESSION_ID"))
                      .toLongLong(),
              0);
    EXPECT_EQ(ErrorCode(client.Process(0, LoginTask("admin", PasswordHash("admin")))), 1);
    const qint64 second = Login(client, "admin", "new");

    // The second login of the same user replaced the first session.
    EXPECT_EQ(ErrorCode(client.Process(session, Echo())), 8);
    const QString logout = Task(QStringLiteral("SESSIONPROVIDER"),
                                QStringLiteral("logout"),
                                {{QStringLiteral("SESSION_ID"), QString::number(second)}});
    // -1 means the logout was answered without an error; afterwards the session gives code 8, even
    // to a second logout.
    EXPECT_EQ(ErrorCode(client.Process(second, logout)), -1);
    EXPECT_EQ(ErrorCode(client.Process(second, Echo())), 8);
    EXPECT_EQ(ErrorCode(client.Process(second, logout)), 8);
}

TEST(AppServerTest, SessionCheckAnswersTheConfiguredConflict)
{
    struct Row
    {
        const char *mode;
        // Both texts read session_already_exists/can_overwrite_session; only open changes its
        // answer after a login.
        QString before; // exists/canOverwrite before a login of that user
        QString after;
    };
    const Row rows[] = {
            {"none", "0/1", "0/1"},
            {"ask", "1/1", "1/1"},
            {"deny", "1/0", "1/0"},
            {"open", "0/1", "1/1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mode);
        // Each row starts its own server, so a login from one row never shows up in the next.
        TServer server({"--session-conflict", row.mode});
        TClient client(server.Port);
        const QString check = Task(QStringLiteral("SESSIONPROVIDER"),
                                   QStringLiteral("check_sessions_count"),
                                   {{QStringLiteral("LOGIN"), QStringLiteral("admin")},
                                    {QStringLiteral("CertSN"), QString()}});
        auto answer = [&] {
            const QString text = client.Process(0, check).Text();
            return Attr(text, QStringLiteral("session_already_exists")) + u'/'
                   + Attr(text, QStringLiteral("can_overwrite_session"));
        };
        EXPECT_EQ(answer(), row.before);
        Login(client);
        EXPECT_EQ(answer(), row.after);
    }
}

TEST(AppServerTest, StartedJobIsPolledToCompletion)
{
    // With --job-polls 3, work under a session becomes a job that completes over three status
    // polls; job ids start at 42.
    TServer server({"--job-polls", "3", "--first-job-id", "42"});
    TClient client(server.Port);
    const qint64 session = Login(client); // session work is answered at once

    const QString task = Echo({{QStringLiteral("VALUE"), QStringLiteral("Бюджет; 2024")}});
    EXPECT_EQ(client.Process(session, task).Text(), u"job started:42");
    // Four status calls give 0 through 3. The failed fetch at poll 0 (code 6) does not move the
    // count, since the next status still reads 1.
    for (int poll = 0; poll <= 3; ++poll) {
        const QString status = client.Job(QStringLiteral("job_get_status"), session, 42).Text();
        EXPECT_EQ(Attr(status, QStringLiteral("global_work_amount")), u"3") << status.toStdString();
        EXPECT_EQ(Attr(status, QStringLiteral("global_completion_status")), QString::number(poll));
        EXPECT_EQ(Attr(status, QStringLiteral("global_task_name")), u"ECHO/echo");
        if (poll == 0) {
            EXPECT_EQ(ErrorCode(client.Job(QStringLiteral("job_fetch"), session, 42)), 6);
        }
    }
    // A complete job hands back its result once; after that both fetch and status give code 5 for
    // the id.
    EXPECT_EQ(client.Job(QStringLiteral("job_fetch"), session, 42).Text(), task);
    EXPECT_EQ(ErrorCode(client.Job(QStringLiteral("job_fetch"), session, 42)), 5);
    EXPECT_EQ(ErrorCode(client.Job(QStringLiteral("job_get_status"), session, 42)), 5);

    // job_start answers the id in a document; a running job can be cancelled once.
    const TReply started = client.Form(QStringLiteral("job_start"),
                                       session,
                                       {{QStringLiteral("task"), task}});
    // The id follows on from 42; job_start answers it in a document, not in the job started: text.
    EXPECT_EQ(started.Text(), u"<job job_id=\"43\"/>");
    EXPECT_EQ(Attr(client.Job(QStringLiteral("job_cancel"), session, 43).Text(), "ok"), u"1");
    EXPECT_EQ(Attr(client.Job(QStringLiteral("job_cancel"), session, 43).Text(), "ok"), u"0");
}

// With no work the task is still started as a job, but the very first poll already reads 0 of 0
// and the fetch succeeds.
TEST(AppServerTest, JobOfNoWorkIsCompleteAtTheFirstPoll)
{
    TServer server({"--job-polls", "0"});
    TClient client(server.Port);
    const qint64 session = Login(client);
    EXPECT_EQ(client.Process(session, Echo()).Text(), u"job started:1");
    const QString status = client.Job(QStringLiteral("job_get_status"), session, 1).Text();
    EXPECT_EQ(Attr(status, QStringLiteral("global_work_amount")), u"0");
    EXPECT_EQ(Attr(status, QStringLiteral("global_completion_status")), u"0");
    EXPECT_EQ(client.Job(QStringLiteral("job_fetch"), session, 1).Text(), Echo());
}

TEST(AppServerTest, RepliesAreFramedWhenTheTaskAsks)
{
    TServer server({});
    TClient client(server.Port);
    const qint64 session = Login(client);
    // The payload action answers a body of size numbered lines; zip=true asks for a framed reply,
    // which must come back under 20000 bytes.
    const QString payload = Task(QStringLiteral("ECHO"),
                                 QStringLiteral("payload"),
                                 {{QStringLiteral("size"), QStringLiteral("100000")}},
                                 true);
    const TReply zipped = client.Process(session, payload);
    EXPECT_TRUE(zipped.Framed());
    EXPECT_LT(zipped.Body.size(), 20000);
    EXPECT_TRUE(zipped.Text().startsWith(u"<ECHO size=\"100000\"><DATA><![CDATA[line 00000000\n"));

    const TReply plain = client.Process(session, Echo({}, false));
    EXPECT_FALSE(plain.Framed());
    EXPECT_EQ(plain.Text(), Echo({}, false));

    // An error answer to a task that asked for compression is framed as well.
    EXPECT_TRUE(client.Process(0, Echo({}, true)).Framed());
}

TEST(AppServerTest, LargeRequestBodies)
{
    TServer server({});
    TClient client(server.Port);
    const qint64 session = Login(client);
    // Each character takes two bytes in UTF-8, so the attribute alone is 20000 bytes, well above
    // 8192.
    const QString task = Echo({{QStringLiteral("DATA"), QString(10000, u'ж')}});
    ASSERT_GT(task.toUtf8().size(), 8192);

    struct Row
    {
        const char *name;
        TReply reply;
    };
    // The three requests are sent while the table is built, before the loop checks their replies.
    const Row rows[] = {
            {"framed binary",
             client.Binary("job_process", session, "gzipv2" + GZipCompress(task.toUtf8()))},
            {"plain binary", client.Binary("job_process", session, task.toUtf8())},
            {"form above 8 KB", client.Process(session, task)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.reply.Status, 200);
        // Compared whole but not printed: the texts are 20 KB.
        EXPECT_TRUE(row.reply.Text() == task) << row.reply.Text().left(200).toStdString();
    }
}

TEST(AppServerTest, TrustCodeIsChecked)
{
    TServer server({});
    TClient client(server.Port);
    const qint64 session = Login(client);
    // A valid code computed for another action, so the server must tie the code to the action.
    const QString wrong = TrustCode(QStringLiteral("ECHO"), QStringLiteral("payload"));
    const QString empty;
    EXPECT_EQ(ErrorCode(client.Process(session, Task("ECHO", "echo", {}, false, &wrong))), 4);
    EXPECT_EQ(ErrorCode(client.Process(session, Task("ECHO", "echo", {}, false, &empty))), 4);
    // The code covers ID, VERSION, DOCUMENT_ID, DOCUMENTCLASS_ID and ref_name in that order.
    const QString full = QString::fromLatin1(
            QCryptographicHash::hash("ECHOecho1v2d3c4book", QCryptographicHash::Md5).toHex());
    const TParams attrs{{"ref_name", "book"},
                        {"DOCUMENTCLASS_ID", "c4"},
                        {"DOCUMENT_ID", "d3"},
                        {"VERSION", "v2"},
                        {"ID", "1"}};
    EXPECT_EQ(ErrorCode(client.Process(session, Task("ECHO", "echo", attrs, false, &full))), -1);
    // The default trust code covers only the root and the action, so once those attributes are
    // present it is refused with code 4.
    EXPECT_EQ(ErrorCode(client.Process(session, Task("ECHO", "echo", attrs))), 4);
}

TEST(AppServerTest, InjectedFaults)
{
    struct Row
    {
        const char *name;
        QString fault;
        // Answers to three echo calls in a row: "ok", "cut" (no answer), "http:N", or the
        // beginning of the reply text.
        QStringList expected;
    };
    // The login before the calls is a job_process request of its own and counts for targets
    // that match it.
    const Row rows[] = {
            {"drop the second echo", "ECHO:2=drop", {"ok", "cut", "ok"}},
            {"method target counts the login", "job_process:3=drop", {"ok", "cut", "ok"}},
            {"reset every echo", "ECHO=reset", {"cut", "cut", "cut"}},
            {"HTTP status", "ECHO/echo:1=http:503:Busy", {"http:503", "ok", "ok"}},
            {"error document",
             "*:4=error:12:Сбой",
             {"ok", "ok", "error:<ERROR code=\"12\"><MESSAGE><![CDATA[Сбой]]>"}},
            {"exception document",
             "ECHO=exception:5",
             {"exception:<ERROR code=\"5\">", "exception:", "exception:"}},
            {"QOR text", "ECHO:1=qor:0042 Нет доступа", {"QOR-0042 Нет доступа", "ok", "ok"}},
            {"other action untouched", "SESSIONPROVIDER/logout=drop", {"ok", "ok", "ok"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TServer server({"--fault", row.fault});
        TClient client(server.Port);
        // Each row starts a fresh server, so the request counts of one fault never reach the next
        // row.
        const qint64 session = Login(client);
        for (int call = 0; call < 3; ++call) {
            SCOPED_TRACE(call);
            const TReply reply = client.Process(session, Echo());
            const QString &expected = row.expected[call];
            // An expected value of cut means the connection closed with no reply at all.
            if (expected == u"cut") {
                EXPECT_FALSE(reply.Answered);
            } else if (expected.startsWith(u"http:")) {
                EXPECT_EQ(reply.Status, expected.sliced(5).toInt());
            } else if (expected == u"ok") {
                EXPECT_EQ(reply.Status, 200);
                EXPECT_EQ(reply.Text(), Echo());
            } else {
                EXPECT_TRUE(reply.Text().startsWith(expected)) << reply.Text().toStdString();
            }
        }
    }
}

TEST(AppServerTest, IgnorableFaultPassesARepeatThatIgnoresIt)
{
    TServer server({"--fault", "ECHO=ignorable:77:Остаток превышен"});
    TClient client(server.Port);
    const qint64 session = Login(client);
    const QString first = client.Process(session, Echo()).Text();
    // Repeating the same task fails again with code 77; the fault stays until a task says to
    // ignore it.
    EXPECT_EQ(ErrorCode(client.Process(session, Echo())), 77);
    EXPECT_TRUE(first.contains(
            u"<IGNORE_PARAMS><IGNORE_PARAMS CODE=\"77\" PARAM=\"\"/></IGNORE_PARAMS>"))
            << first.toStdString();

    QString repeat = Echo();
    // Echo() has a single self-closing tag, so this turns the root into an element with one
    // ignore_exception child and a closing tag.
    repeat.replace(QStringLiteral("/>"), QStringLiteral("><ignore_exception id=\"77\"/></ECHO>"));
    EXPECT_EQ(client.Process(session, repeat).Text(), repeat);
}

TEST(AppServerTest, FaultsOnPollsAndDelays)
{
    // --fault can be given more than once; here one fault cuts the second status poll and the
    // other delays every fetch by 300 ms.
    TServer server({"--job-polls",
                    "1",
                    "--fault",
                    "job_get_status:2=reset",
                    "--fault",
                    "job_fetch=delay:300"});
    TClient client(server.Port);
    const qint64 session = Login(client);
    ASSERT_EQ(client.Process(session, Echo()).Text(), u"job started:1");
    EXPECT_TRUE(client.Job(QStringLiteral("job_get_status"), session, 1).Answered);
    EXPECT_FALSE(client.Job(QStringLiteral("job_get_status"), session, 1).Answered);
    EXPECT_EQ(Attr(client.Job(QStringLiteral("job_get_status"), session, 1).Text(),
                   QStringLiteral("global_completion_status")),
              u"1");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(client.Job(QStringLiteral("job_fetch"), session, 1).Text(), Echo());
    // At least 300 ms, since the delay comes before the reply; there is no upper bound, so a slow
    // machine cannot fail it.
    EXPECT_GE(timer.elapsed(), 300);
}

TEST(AppServerTest, SampleDataSet)
{
    TServer server({});
    TClient client(server.Port);
    const qint64 session = Login(client);

    const QString metadata = client.Form(QStringLiteral("get_metadata"),
                                         session,
                                         {{"provider_name", "sample"}})
                                     .Text();
    // The metadata lists fields with type, name, length and scale, and the parameters of the set
    // under params.
    EXPECT_TRUE(metadata.startsWith(
            u"<metadata><fields><field type=\"2\" name=\"ID\" len=\"0\" scale=\"0\"/>"
            u"<field type=\"0\" name=\"NAME\" len=\"100\" scale=\"0\"/>"))
            << metadata.toStdString();
    EXPECT_TRUE(metadata.contains(u"<params><field type=\"2\" name=\"YEAR\""));
    EXPECT_EQ(ErrorCode(client.Form(QStringLiteral("get_metadata"),
                                    session,
                                    {{"provider_name", "x"}})),
              2);

    // The fetch asks for at most two rows of ID and NAME. An empty index value sends emptyArray
    // for the index names and values; otherwise the fetch goes on from the index value given.
    auto fetch = [&](const QString &indexValue) {
        return client
                .Process(session,
                         Task("DATASETFETCH",
                              "fetch",
                              {{"providerName", "Sample"},
                               {"paramNames", "emptyArray"},
                               {"paramValues", "emptyArray"},
                               {"fields", "ID;NAME"},
                               {"indexFieldNames", indexValue.isEmpty() ? "emptyArray" : "ID"},
                               {"indexFieldValues",
                                indexValue.isEmpty() ? "emptyArray" : indexValue},
                               {"headFields", "ROWS"},
                               {"maxRows", "2"},
                               {"dataVersion", "0.0000"}},
                              true))
                .Text();
    };
    const QString first = fetch({});
    EXPECT_EQ(Attr(first, "recordCount"), u"5");
    EXPECT_EQ(Attr(first, "rowCount"), u"2");
    EXPECT_EQ(Attr(first, "fieldCount"), u"2");
    EXPECT_EQ(Attr(first, "finished"), u"0");
    // Rows come as semicolon-separated values, one per line, and a semicolon inside a value is
    // escaped with a backslash.
    EXPECT_TRUE(first.contains(
            u"<RESULT><![CDATA[1;Аренда помещений\n2;Связь\\; интернет\n]]></RESULT>"))
            << first.toStdString();
    EXPECT_TRUE(first.contains(u"<HEADER><![CDATA[5;]]></HEADER>"));
    // Going on from index value 4 gives the last row, ID 5, and finished=1.
    const QString rest = fetch(QStringLiteral("4"));
    EXPECT_EQ(Attr(rest, "rowCount"), u"1");
    EXPECT_EQ(Attr(rest, "finished"), u"1");
    EXPECT_TRUE(rest.contains(u"<RESULT><![CDATA[5;Обучение персонала\n]]>")) << rest.toStdString();
}

TEST(AppServerTest, PublicProviderAndCertificateLogin)
{
    // --cert maps a certificate serial to a user, and --server-version sets both version
    // attributes.
    TServer server({"--server-version", "7.1.2", "--cert", "00A1:ivanov"});
    TClient client(server.Port);
    const QString version = client.Process(0, Task("PUBLIC", "get_version_info")).Text();
    EXPECT_EQ(Attr(version, "display_version"), u"7.1.2");
    EXPECT_EQ(Attr(version, "kernel_display_version"), u"7.1.2");

    const TParams good{{"signFormat", "0"}, {"cert", "MIIBszCCAR2gAwIBAgIB"}};
    const TParams bad{{"signFormat", "0"}, {"cert", ""}};
    EXPECT_EQ(ErrorCode(client.Process(0, Task("PUBLIC", "verify_cert", good))), -1);
    EXPECT_EQ(ErrorCode(client.Process(0, Task("PUBLIC", "verify_cert", bad))), 7);

    auto crtlogin = [&](const QString &serial) {
        return client.Process(0,
                              Task("SESSIONPROVIDER",
                                   "crtlogin",
                                   {{"LOGIN", ""},
                                    {"KEYPHRASE", "k"},
                                    {"SIGNEDPHRASE", "s"},
                                    {"CERTSN", serial},
                                    {"CERTISSUERSN", "01"},
                                    {"CERTIFICATE", "MIIB"},
                                    {"BUDGET_ID", "0"},
                                    {"CURDATE", "2024-01-31"}}));
    };
    // The serial given in --cert logs in as its user; an unknown serial gives code 7, the same
    // code as an empty certificate.
    EXPECT_EQ(Attr(crtlogin("00A1").Text(), "USER_NAME"), u"ivanov");
    EXPECT_EQ(ErrorCode(crtlogin("FFFF")), 7);
}

TEST(AppServerTest, BadRequestsAndTheLog)
{
    TServer server({});
    TClient client(server.Port);
    // Four requests before the login, none of which needs a session: bad XML gives 3, an unknown
    // provider gives 2, a provider call under session 0 gives 8, an unknown method gives HTTP 400.
    EXPECT_EQ(ErrorCode(client.Process(0, QStringLiteral("<not xml"))), 3);
    EXPECT_EQ(ErrorCode(client.Process(0, Task("NOSUCH", "x"))), 2);
    EXPECT_EQ(ErrorCode(client.Process(0, Echo())), 8);
    EXPECT_EQ(client.Form(QStringLiteral("job_teleport"), 0).Status, 400);
    const qint64 session = Login(client);
    EXPECT_EQ(ErrorCode(client.Job(QStringLiteral("job_get_status"), session, 99)), 5);

    EXPECT_EQ(server.Stop(), 0);
    const QStringList lines = server.Log().split(u'\n', Qt::SkipEmptyParts);
    // One log line per request, six in all: the login is the fifth and job_teleport the fourth,
    // which gives the indexes below.
    ASSERT_EQ(lines.size(), 6) << server.Log().toStdString();
    EXPECT_TRUE(QRegularExpression(
                        QStringLiteral("^job_process SESSIONPROVIDER/login session=0 in=\\d+ "
                                       "out=\\d+ [\\d.]+ms status=200$"))
                        .match(lines[4])
                        .hasMatch())
            << lines[4].toStdString();
    EXPECT_TRUE(lines[3].startsWith(u"job_teleport session=0")) << lines[3].toStdString();
}

} // namespace

// The update server for a reference folder: a client inventory is answered with the copies and
// deletions that bring it in line, files come in pieces, and request names stay inside.
class ClientUpdateProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Write("Navarch", "launcher v2");
        Write("same.ocx", "unchanged");
        Write("changed.ocx", "new text!");
        Write("new.bpl", "package");
        Write("readme.txt", "not a resource");
        // A pattern that repeats every 251 bytes; since 100000 is not a multiple of 251, a piece
        // put at the wrong offset cannot match.
        QByteArray big(250000, '\0');
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>(i * 7 % 251);
        Write("big.bpl", big);
        Big = big;
    }
    void Write(const QString &name, const QByteArray &content)
    {
        QFile file(Reference.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QString Crc(const QByteArray &content)
    {
        // The CRC in decimal, starting from 0, in the same form the inventory sends it.
        return QString::number(Crc32Update(0, content.constData(), content.size()));
    }
    static QString UpdateTask(const QString &action, const QString &attrs, const QString &body)
    {
        // Unlike Task(), the update task has child elements, so the root is closed after the body;
        // the trust code covers the root and action only.
        return QStringLiteral("<CLIENTUPDATE action=\"%1\"%2 TRUST_CODE=\"%3\" zip_result=\"0\">"
                              "%4</CLIENTUPDATE>")
                .arg(action, attrs, TrustCode(QStringLiteral("CLIENTUPDATE"), action), body);
    }
    static QString GetFileTask(const QString &name, qint64 offset)
    {
        // Pieces are asked for at most 100000 bytes at a time; the file name is HTML-escaped,
        // since it goes into an attribute.
        return UpdateTask(QStringLiteral("get_file"),
                          QStringLiteral(" file_name=\"%1\" max_size=\"100000\" offset=\"%2\"")
                                  .arg(name.toHtmlEscaped())
                                  .arg(offset),
                          QString());
    }

    QTemporaryDir Reference;
    QByteArray Big;
};

TEST_F(ClientUpdateProviderTest, ResourceDescriptionCarriesTheConfiguredSettings)
{
    QTemporaryDir dir;
    QFile ini(dir.filePath("update.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The updater parameters file holds a single INI section; the reply must carry its text.
    ini.write("[SERVER]\nServerMode=HTTP\n");
    ini.close();
    TServer server({"--reference",
                    Reference.path(),
                    "--update-kind",
                    "2",
                    "--share",
                    "/srv/share",
                    "--pathes-list",
                    "/a;/b",
                    "--updater-params-ini",
                    ini.fileName()});
    TClient client(server.Port);
    const qint64 session = Login(client);
    const QString reply = client.Process(session, UpdateTask("get_resource_description", {}, {}))
                                  .Text();
    EXPECT_EQ(Attr(reply, "client_update_type_default"), u"2");
    EXPECT_EQ(Attr(reply, "client_share_folder"), u"/srv/share");
    EXPECT_EQ(Attr(reply, "client_pathes_list"), u"/a;/b");
    // No --update-server-ini is given, so the attribute is left out rather than sent empty.
    EXPECT_EQ(Attr(reply, "update_server_ini"), u"<absent>");
    EXPECT_TRUE(Attr(reply, "client_resource_description").contains("NAVARCH"))
            << reply.toStdString();
    // The updater parameters are an XML document in the element's text: escaped once more.
    EXPECT_TRUE(reply.contains("<client_updater_params>&lt;params&gt;&lt;ini&gt;[SERVER]"))
            << reply.toStdString();

    EXPECT_EQ(ErrorCode(client.Process(0, UpdateTask("get_resource_description", {}, {}))), 8)
            << "a session is required";
}

TEST_F(ClientUpdateProviderTest, CompareFilesAnswersCopiesAndDeletions)
{
    TServer server({"--reference", Reference.path()});
    TClient client(server.Port);
    const qint64 session = Login(client);
    const auto file = [](const QString &name, const QByteArray &content) {
        return QStringLiteral("<FILE NAME=\"%1\" SIZE=\"%2\" TIME=\"2024-01-01T10:00:00.000\" "
                              "CRC=\"%3\"/>")
                .arg(name)
                .arg(content.size())
                .arg(Crc(content));
    };
    const QString inventory = file("NAVARCH",
                                   "launcher v1") // other size → copy (name case ignored)
                              + file("same.ocx", "unchanged")    // equal → nothing
                              + file("changed.ocx", "old text!") // same size, other CRC → copy
                              + file("extra.ocx", "gone")        // not in the reference → delete
                              + file("notes.txt", "kept")        // no mask matches → left alone
                              + file("big.bpl", Big);
    const QString request = UpdateTask(
            "compare_files",
            {},
            "<FILE>" + inventory
                    + "</FILE><RESOURCE><RESOURCE NAME=\"CLIENT\"/><RESOURCE NAME=\"UPDATER\"/>"
                      "</RESOURCE>");
    const QString reply = client.Process(session, request).Text();
    QStringList changes;
    // Reads the action, the name and the optional CRC of each change; a deletion has no CRC, so
    // its line ends with a blank.
    static const QRegularExpression change(
            QStringLiteral("<FILE action=\"(\\w+)\" NAME=\"([^\"]*)\"(?: CRC=\"(\\d+)\")?"));
    for (const QRegularExpressionMatch &match : change.globalMatch(reply))
        changes << match.captured(1) + ' ' + match.captured(2) + ' ' + match.captured(3);
    // Copies come before deletions, and names get a leading backslash. The two files sent with the
    // same size and CRC, the large one included, give no change.
    EXPECT_EQ(changes,
              QStringList({"copy \\changed.ocx " + Crc("new text!"),
                           "copy \\Navarch " + Crc("launcher v2"),
                           "copy \\new.bpl " + Crc("package"),
                           "delete \\extra.ocx "}))
            << reply.toStdString();
}

TEST_F(ClientUpdateProviderTest, GetFileAnswersPiecesWithTheFileTime)
{
    const QDateTime time(QDate(2024, 3, 5), QTime(10, 20, 30));
    {
        QFile file(Reference.filePath("big.bpl"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    TServer server({"--reference", Reference.path()});
    TClient client(server.Port);
    const qint64 session = Login(client);
    QByteArray content;
    QStringList pieces;
    for (int round = 0; round < 5; ++round) {
        // The offset is the number of bytes received so far; the name differs in case and has a
        // leading backslash, and it still finds the file.
        const QString reply = client.Process(session, GetFileTask("\\BIG.bpl", content.size()))
                                      .Text();
        const QByteArray piece = QByteArray::fromBase64(
                QRegularExpression("<FILE>([^<]*)</FILE>").match(reply).captured(1).toLatin1());
        EXPECT_EQ(Attr(reply, "part_size"), QString::number(piece.size()));
        EXPECT_EQ(Attr(reply, "time"), u"2024-03-05T10:20:30.000");
        pieces << Attr(reply, "part_size") + '/' + Attr(reply, "finished");
        content += piece;
        if (Attr(reply, "finished") == u"1")
            break;
    }
    // 250000 bytes in pieces of at most 100000 give 100000, 100000 and 50000, and only the last
    // piece is finished.
    EXPECT_EQ(pieces, QStringList({"100000/0", "100000/0", "50000/1"}));
    EXPECT_TRUE(content == Big);

    // Written after the server started, so the server finds new files without a restart; an empty
    // file gives one finished piece of size 0.
    Write("empty.ocx", {});
    const QString empty = client.Process(session, GetFileTask("empty.ocx", 0)).Text();
    EXPECT_EQ(Attr(empty, "part_size"), u"0");
    EXPECT_EQ(Attr(empty, "finished"), u"1");
}

// Compressed piece replies are kept and answered again, but never for a file that changed since:
// a new time or a new size is a new key. The warm start has every piece before the first request.
TEST_F(ClientUpdateProviderTest, KeptPiecesAreAnsweredUntilTheFileChanges)
{
    const auto zipped = [](QString task) {
        return task.replace(QStringLiteral("zip_result=\"0\""), QStringLiteral("zip_result=\"1\""));
    };
    const auto setTime = [this](const char *name, const QDateTime &time) {
        QFile file(Reference.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    };
    const QDateTime time(QDate(2024, 3, 5), QTime(10, 20, 30));
    setTime("changed.ocx", time);
    struct TCase
    {
        const char *Name;
        QStringList Switches;
        // Of the first two requests: cold keeps the reply after the first, so only the second
        // hits; warm has both hit; --piece-cache 0 has none.
        int HitsBeforeChange; // of the two requests before the file changes
    };
    const TCase cases[] = {
            {"cold", {}, 1},
            {"warm", {"--warm"}, 2},
            {"no cache", {"--piece-cache", "0"}, 0},
    };
    for (const TCase &row : cases) {
        // Each row rewrites the file and resets its time, because the row before it changed both.
        Write("changed.ocx", "new text!");
        setTime("changed.ocx", time);
        TServer server(QStringList{"--reference", Reference.path()} + row.Switches);
        TClient client(server.Port);
        const qint64 session = Login(client);
        const QString task = zipped(GetFileTask("changed.ocx", 0));
        const TReply first = client.Process(session, task);
        const TReply second = client.Process(session, task);
        EXPECT_EQ(second.Body, first.Body) << row.Name;
        EXPECT_TRUE(first.Text().contains(QByteArray("new text!").toBase64())) << row.Name;
        EXPECT_EQ(server.Log().count("cache=hit"), row.HitsBeforeChange) << row.Name;

        // The same size, another content and time; then another size at the first time.
        Write("changed.ocx", "NEW TEXT!");
        setTime("changed.ocx", time.addSecs(2));
        EXPECT_TRUE(
                client.Process(session, task).Text().contains(QByteArray("NEW TEXT!").toBase64()))
                << row.Name;
        Write("changed.ocx", "newer text");
        setTime("changed.ocx", time);
        EXPECT_TRUE(
                client.Process(session, task).Text().contains(QByteArray("newer text").toBase64()))
                << row.Name;
        // The same count as before the changes: neither changed file was answered from a kept
        // reply.
        EXPECT_EQ(server.Log().count("cache=hit"), row.HitsBeforeChange) << row.Name;
        // A kept reply still needs an open session.
        EXPECT_EQ(ErrorCode(client.Process(0, task)), 8) << row.Name;
    }
}

TEST_F(ClientUpdateProviderTest, NamesOutsideTheReferenceAreRefused)
{
    QTemporaryDir outside;
    TServer server({"--reference", Reference.path()});
    TClient client(server.Port);
    const qint64 session = Login(client);
    // The link is made after the server started; it leads out of the reference into the other
    // directory.
    ASSERT_TRUE(QFile::link(outside.path(), Reference.filePath("link")));
    {
        QFile secret(outside.filePath("secret.bpl"));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    }
    // Each name must give code 3, whether it climbs up, is absolute, has a drive or a share, has
    // an empty path part, passes through the link, names a missing file or is empty.
    for (const char *name : {"..\\..\\etc\\passwd",
                             "../x",
                             "\\\\server\\share\\a",
                             "/etc/passwd",
                             "C:\\a.bpl",
                             "a\\\\b",
                             "link\\secret.bpl",
                             "missing.bpl",
                             ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ErrorCode(client.Process(session, GetFileTask(name, 0))), 3);
    }
    const QString request
            = UpdateTask("compare_files",
                         {},
                         "<FILE><FILE NAME=\"..\\x.ocx\" SIZE=\"1\" CRC=\"1\"/></FILE>"
                         "<RESOURCE><RESOURCE NAME=\"CLIENT\"/></RESOURCE>");
    // A name that climbs up inside a compare_files inventory is refused with the same code 3 as in
    // get_file.
    EXPECT_EQ(ErrorCode(client.Process(session, request)), 3);
}
