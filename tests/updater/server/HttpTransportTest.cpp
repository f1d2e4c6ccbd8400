/*
 * Tests the HTTP transport of the server connection: how TfxHttpParams encodes form fields, the
 * gzipv2 framing helpers, and real exchanges with the development application server for each of
 * the two back ends chosen by the HTTP/HttpLib setting. Each connection is built by MakeConnection
 * from a map of "SECTION/Key" settings and logged in with Login. ProcessJob and the job calls then
 * drive it, and the server's trace shows what arrived on the wire. Further cases go through a
 * tinyproxy process when it is installed, and check how proxy settings are resolved from the
 * settings, a registry value and http_proxy.
 */
#include "platform/codec/GZip.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestSupport.h"
#include "tests/updater/server/HttpTestServer.h"
#include "updater/server/CompressionUtils.h"
#include "updater/server/HTTPClient.h"
#include "updater/server/HTTPLib_Indy.h"
#include "updater/server/HTTPLib_WinHttp.h"
#include "updater/server/NError.h"
#include "updater/server/NServerConn.Http.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>

namespace {

using TSettings = std::map<QString, QString>; // "SECTION/Key" -> value

// The lambda keeps its own copy of the settings and answers each lookup by section and identifier.
// A missing key gives an empty string, so a test only lists the settings it cares about.
ComPtr<TfxHTTPConnection> MakeConnection(const TSettings &ASettings)
{
    return MakeCom<TfxHTTPConnection>([ASettings](const QString &ASection, const QString &AIdent) {
        const auto it = ASettings.find(ASection + u'/' + AIdent);
        return it == ASettings.end() ? QString() : it->second;
    });
}

// ---------------------------------------------------------------------------------------------
// Form encoding and the "gzipv2" framing, without a server.

struct TFormRow
{
    const char *Name;
    Variant Value;
    QString Expected; // the form text of "v" = Value
};

// Unlike many encoders, this one escapes '_' and '~' but leaves '@', letters, digits, Cyrillic and
// control characters unchanged. Null gives the name with no '='. Unassigned gives an empty value.
// Dates use their fraction as the time of day: 0.25 gives T06:00:00.000, and 45000.5 plus 1.5 s
// gives 2023-03-15T12:00:01.500. A zero date is written as empty.
TEST(HttpFormTest, EncodesValuesAsTheServerExpects)
{
    const TFormRow rows[] = {
            {"blank", QStringLiteral("a b"), QStringLiteral("v=a%20b")},
            {"underscore and tilde", QStringLiteral("_~"), QStringLiteral("v=%5F%7E")},
            {"punctuation", QStringLiteral("!/:?@[`{"), QStringLiteral("v=%21%2F%3A%3F@%5B%60%7B")},
            {"letters, digits, Cyrillic unchanged",
             QStringLiteral("aZ09Привет"),
             QStringLiteral("v=aZ09Привет")},
            {"control characters unchanged", QStringLiteral("a\r\nb"), QStringLiteral("v=a\r\nb")},
            {"integer", Variant(42), QStringLiteral("v=42")},
            {"null gives the name alone", Null(), QStringLiteral("v")},
            {"empty gives an empty value", Unassigned(), QStringLiteral("v=")},
            {"date only", Variant::FromDate(45000.0), QStringLiteral("v=2023-03-15")},
            {"date and time",
             Variant::FromDate(45000.5 + 1.5 / 86400),
             QStringLiteral("v=2023-03-15T12:00:01.500")},
            {"time only", Variant::FromDate(0.25), QStringLiteral("v=T06:00:00.000")},
            {"zero date", Variant::FromDate(0.0), QStringLiteral("v=")},
    };
    for (const TFormRow &row : rows) {
        // A new params object for each row, so "v" is the only field encoded.
        TfxHttpParams params;
        params.SetParam(QStringLiteral("v"), row.Value);
        EXPECT_EQ(params.GetURLStr(), row.Expected) << row.Name;
    }
}

// Appending a field whose name differs only in case ("METHOD") replaces the value of the existing
// "method" field in its first position. A new name (job_id) goes to the end.
TEST(HttpFormTest, NamesCompareIgnoringCaseAndKeepTheirPlace)
{
    TfxHttpParams params;
    params.SetParam(QStringLiteral("method"), QStringLiteral("x"));
    params.SetParam(QStringLiteral("Task"), QStringLiteral("1"));
    TfxHttpParams more;
    more.SetParam(QStringLiteral("METHOD"), QStringLiteral("job_start"));
    more.SetParam(QStringLiteral("job_id"), 5);
    params.Append(more);
    EXPECT_EQ(params.GetURLStr(), QStringLiteral("method=job%5Fstart&Task=1&job_id=5"));
}

struct TFrameRow
{
    const char *Name;
    QByteArray Payload;
    QByteArray Expected;
};

// Framed payloads lose their trailing whitespace when unframed, but keep leading blanks. Payloads
// without the "gzipv2" mark come back unchanged, including one shorter than the mark itself.
std::vector<TFrameRow> FrameRows()
{
    return {
            {"framed, trailing line feed and spaces dropped", GZipV2Compress("abc\n  "), "abc"},
            {"framed, spaces only give an empty text", GZipV2Compress("  \r\n\t "), ""},
            {"framed, leading blanks kept", GZipV2Compress("  abc"), "  abc"},
            {"plain, kept as it is", "  abc \n", "  abc \n"},
            {"plain, shorter than the mark", "gz", "gz"},
            {"plain Cyrillic", QStringLiteral("Ответ").toUtf8(), QStringLiteral("Ответ").toUtf8()},
    };
}

TEST(GZipV2Test, UnframesByteArraysAndStreams)
{
    for (const TFrameRow &row : FrameRows()) {
        EXPECT_EQ(GZipV2Decompress(QByteArrayView(row.Payload)), row.Expected) << row.Name;
        QByteArray data = row.Payload;
        QBuffer stream(&data);
        stream.open(QIODevice::ReadOnly);
        // Unframing a stream starts from the beginning of the data, not from the current position.
        stream.seek(data.size() / 2); // the position on entry does not matter
        EXPECT_EQ(GZipV2Decompress(stream), row.Expected) << row.Name;
        // Twice: the second reuses the buffer of the first, which must leave nothing behind.
        for (int pass = 0; pass < 2; ++pass)
            EXPECT_EQ(GZipV2DecompressText(stream), QString::fromUtf8(row.Expected)) << row.Name;
    }
    // Data that starts with the mark but is not gzip after it must raise, not come back as plain
    // text.
    EXPECT_THROW(GZipV2Decompress(QByteArrayView("gzipv2 not gzip")), EZDecompressionError);
    // A long reply followed by a short one: the short one's text alone.
    QByteArray longer = GZipV2Compress(QByteArray(3 << 20, 'x'));
    QBuffer longStream(&longer);
    longStream.open(QIODevice::ReadOnly);
    EXPECT_EQ(GZipV2DecompressText(longStream).size(), 3 << 20);
    QByteArray shorter = GZipV2Compress("abc");
    QBuffer shortStream(&shorter);
    shortStream.open(QIODevice::ReadOnly);
    EXPECT_EQ(GZipV2DecompressText(shortStream), QStringLiteral("abc"));
}

// A session closed by a destructor at the program's exit packs its request and unpacks its reply
// after the thread's own objects, the codec's among them, are gone.
TEST(GZipV2Test, WorksWhileTheThreadEnds)
{
    const QByteArray text = (QStringLiteral("Ответ сервера. ").repeated(1000) + u'.').toUtf8();
    QByteArray unframed;
    // The thread frames and unframes once normally, which creates the codec's per-thread objects
    // after atEnd. thread_local objects are destroyed in reverse order of construction, so atEnd's
    // destructor runs after them and must still work.
    std::thread([&] {
        struct TAtThreadEnd
        {
            const QByteArray &Text;
            QByteArray &Unframed;
            ~TAtThreadEnd()
            {
                QByteArray framed = GZipV2Compress(Text);
                QBuffer stream(&framed);
                stream.open(QIODevice::ReadOnly);
                Unframed = GZipV2DecompressText(stream).toUtf8();
            }
        };
        // Made before the codec's objects of this thread, so it ends after them.
        thread_local TAtThreadEnd atEnd{text, unframed};
        (void)&atEnd;
        QByteArray framed = GZipV2Compress(text);
        QBuffer stream(&framed);
        stream.open(QIODevice::ReadOnly);
        EXPECT_TRUE(GZipV2DecompressText(stream).toUtf8() == text);
    }).join();
    // join() returns after the thread's destructors have run, so unframed now holds what atEnd
    // produced.
    EXPECT_TRUE(unframed == text);
}

TEST(GZipV2Test, FramesOnlyAboveTheThreshold)
{
    // Exactly GZipV2Threshold bytes stay plain; one more byte gets framed. A frame is the 6-byte
    // "gzipv2" mark followed by plain gzip data, hence sliced(6).
    const QByteArray limit(GZipV2Threshold, 'x');
    EXPECT_EQ(GZipV2CompressLarge(limit), limit);
    const QByteArray above(GZipV2Threshold + 1, 'x');
    const QByteArray framed = GZipV2CompressLarge(above);
    ASSERT_TRUE(framed.startsWith("gzipv2"));
    EXPECT_EQ(GZipDecompress(QByteArrayView(framed).sliced(6)), above);
}

// ---------------------------------------------------------------------------------------------
// Both back ends through the same cases, against the development application server on loopback.

// A task document as the session sends it, with its trust code; AInner goes inside the root.
QString Task(const QString &ARoot,
             const QString &AAction,
             const QString &AAttrs = QString(),
             const QString &AInner = QString(),
             bool AZip = false)
{
    // The trust code is the lowercase hex MD5 of the root followed by the action; for ECHO/echo
    // that is the hash of "ECHOecho".
    const QString trust = QString::fromLatin1(
            QCryptographicHash::hash((ARoot + AAction).toUtf8(), QCryptographicHash::Md5).toHex());
    // AAttrs is inserted exactly as given, so it has to start with a space.
    const QString head = QStringLiteral("<%1 action=\"%2\"%3 TRUST_CODE=\"%4\" zip_result=\"%5\"")
                                 .arg(ARoot, AAction, AAttrs, trust, AZip ? "1" : "0");
    // Without inner content the element closes itself; otherwise it gets a matching closing tag.
    return AInner.isEmpty() ? head + QStringLiteral("/>")
                            : head + u'>' + AInner + QStringLiteral("</%1>").arg(ARoot);
}

// An ECHO task the server answers with AText exactly (framed when AZip).
QString TextTask(const QString &AText, bool AZip = false)
{
    // The text sits in CDATA, so it must not contain "]]>".
    return Task(QStringLiteral("ECHO"),
                QStringLiteral("text"),
                QString(),
                QStringLiteral("<TEXT><![CDATA[%1]]></TEXT>").arg(AText),
                AZip);
}

class HttpTransportTest : public testing::TestWithParam<const char *>
{
protected:
    // Takes AExtra by value so the back end under test and the URL can be added to the copy.
    ComPtr<TfxHTTPConnection> Connection(const QString &AUrl, TSettings AExtra = {})
    {
        AExtra[QStringLiteral("HTTP/HttpLib")] = QString::fromLatin1(GetParam());
        AExtra[QStringLiteral("HTTP/URL")] = AUrl;
        return MakeConnection(AExtra);
    }
    ComPtr<IfxHttpLib> Lib()
    {
        // Any value other than "WINHTTP" gets the socket (Indy) library.
        if (QByteArray(GetParam()) == "WINHTTP")
            return MakeCom<TfxWinHttpLib>();
        return MakeCom<TfxIndyHttpLib>();
    }
    // Logs the anonymous user in through the connection and gives it the session.
    static int64_t Login(TfxHTTPConnection &AConnection)
    {
        // A form call (false). The password is "ver3:" followed by the uppercase hex MD5 of an
        // empty string.
        const QString reply = AConnection.ProcessJob(
                Task(QStringLiteral("SESSIONPROVIDER"),
                     QStringLiteral("login"),
                     QStringLiteral(" LOGIN=\"nobody\" PASSWORD=\"ver3:%1\" BUDGET_ID=\"0\" "
                                    "CURDATE=\"2024-03-05\"")
                             .arg(QString::fromLatin1(
                                     QCryptographicHash::hash("", QCryptographicHash::Md5)
                                             .toHex()
                                             .toUpper()))),
                false);
        const QRegularExpressionMatch match
                = QRegularExpression(QStringLiteral("SESSION_ID=\"(\\d+)\"")).match(reply);
        // Without a SESSION_ID in the reply, no later call could run, so the test stops here with
        // the reply text.
        if (!match.hasMatch())
            throw std::runtime_error("login failed: " + reply.toStdString());
        AConnection.SetSessionID(match.captured(1).toLongLong());
        return match.captured(1).toLongLong();
    }
};

// A form call posts "method=job%5Fprocess&sessionid=N&task=" followed by the encoded task, and the
// server echoes the decoded task back. In the body, 'VALUE="' appears as VALUE%3D%22, with
// Cyrillic left as raw UTF-8 bytes.
TEST_P(HttpTransportTest, FormValuesReachTheServerEncoded)
{
    struct TRow
    {
        const char *Name;
        QString Value;
        QByteArray Wire; // the value inside the encoded task
    };
    const TRow rows[] = {
            {"blank", QStringLiteral("a b"), "a%20b"},
            {"underscore", QStringLiteral("a_b"), "a%5Fb"},
            {"tilde", QStringLiteral("a~b"), "a%7Eb"},
            {"Cyrillic as UTF-8 bytes",
             QStringLiteral("Бюджет"),
             QStringLiteral("Бюджет").toUtf8()},
    };
    // --first-job-id 42 fixes the id that the StartJob call at the end expects.
    TAppServerProcess server({QStringLiteral("--first-job-id"), QStringLiteral("42")});
    auto connection = Connection(server.Url());
    const int64_t session = Login(*connection);
    const QByteArray head = "method=job%5Fprocess&sessionid=" + QByteArray::number(session)
                            + "&task=";
    for (const TRow &row : rows) {
        const QString task = Task(QStringLiteral("ECHO"),
                                  QStringLiteral("echo"),
                                  QStringLiteral(" VALUE=\"%1\"").arg(row.Value));
        // The server decoded what it echoes: the task arrived whole.
        EXPECT_EQ(connection->ProcessJob(task, false), task) << row.Name;
        const TRecord request = server.LastRequest();
        EXPECT_EQ(request.Method, u"POST") << row.Name;
        EXPECT_EQ(request.Header(QStringLiteral("Content-Type")),
                  u"application/x-www-form-urlencoded;charset=utf-8")
                << row.Name;
        EXPECT_TRUE(request.Body.startsWith(head)) << row.Name << ": " << request.Body.data();
        EXPECT_TRUE(request.Body.contains("VALUE%3D%22" + row.Wire + "%22"))
                << row.Name << ": " << request.Body.data();
    }
    EXPECT_EQ(connection->StartJob(Task(QStringLiteral("ECHO"), QStringLiteral("echo"))), 42);
    // StartJob posts job%5Fstart, and its task begins "<ECHO ", which encodes as %3CECHO%20.
    EXPECT_TRUE(server.LastRequest().Body.startsWith(
            "method=job%5Fstart&sessionid=" + QByteArray::number(session) + "&task=%3CECHO%20"));
}

TEST_P(HttpTransportTest, JobOperationsReadTheirAttributes)
{
    // Job ids start at 7, and the second start gets 8. With --job-polls 1 the first status poll
    // reports status "0" and the next reports "1", as the two GetJobStatus checks show.
    TAppServerProcess server({QStringLiteral("--job-polls"),
                              QStringLiteral("1"),
                              QStringLiteral("--first-job-id"),
                              QStringLiteral("7")});
    auto connection = Connection(server.Url());
    const QByteArray session = QByteArray::number(Login(*connection));
    const QString task = Task(QStringLiteral("ECHO"), QStringLiteral("echo"));

    EXPECT_EQ(connection->StartJob(task), 7);
    EXPECT_TRUE(connection->GetJobStatus(7).AsString().contains(
            QStringLiteral("global_completion_status=\"0\"")));
    EXPECT_EQ(server.LastRequest().Body,
              "method=job%5Fget%5Fstatus&sessionid=" + session + "&job_id=7");
    EXPECT_TRUE(connection->GetJobStatus(7).AsString().contains(
            QStringLiteral("global_completion_status=\"1\"")));
    // Fetching the finished echo job returns its task, and the server then forgets the job.
    EXPECT_EQ(connection->FetchJob(7), task);
    EXPECT_EQ(server.LastRequest().Body, "method=job%5Ffetch&sessionid=" + session + "&job_id=7");
    // Gone after the fetch: nothing to cancel.
    EXPECT_FALSE(connection->CancelJob(7));
    EXPECT_EQ(server.LastRequest().Body, "method=job%5Fcancel&sessionid=" + session + "&job_id=7");
    // A job that is still live can be cancelled.
    EXPECT_EQ(connection->StartJob(task), 8);
    EXPECT_TRUE(connection->CancelJob(8));

    EXPECT_TRUE(connection->GetMetadata(QStringLiteral("Sample")).AsString().contains(u"<fields"));
    EXPECT_EQ(server.LastRequest().Body,
              "method=get%5Fmetadata&sessionid=" + session + "&provider_name=Sample");

    // An error document carries neither job_id nor ok.
    connection->SetSessionID(0);
    EXPECT_NE(MessageOf([&] { connection->CancelJob(8); }).find("XML format error!"),
              std::string::npos);
    EXPECT_NE(MessageOf([&] {
                  connection->StartJob(QStringLiteral("not a task"));
              }).find("XML format error!"),
              std::string::npos);
}

// The text of a TEXT task of exactly ABytes UTF-8 bytes: AFill as far as it goes, then "x".
QString TextOfTaskSize(qsizetype ABytes, QChar AFill)
{
    // left is the byte count still needed on top of a TEXT task with empty text. Whole fill
    // characters take it, and any remainder is padded with 'x'. For example, 101 bytes with 'Я'
    // (two UTF-8 bytes) gives 50 letters and one 'x'.
    const qsizetype left = ABytes - TextTask(QString()).toUtf8().size();
    const qsizetype fillBytes = QString(AFill).toUtf8().size();
    return QString(left / fillBytes, AFill) + QString(left % fillBytes, u'x');
}

// Compressed calls send the task as an application/octet-stream body, with method and sessionid
// moved into headers. The rows put the framing boundary between 8192 and 8193 UTF-8 bytes; the
// Cyrillic rows prove that bytes are counted, not characters.
TEST_P(HttpTransportTest, CompressedJobIsFramedAboveTheThreshold)
{
    struct TRow
    {
        const char *Name;
        qsizetype Bytes;
        QChar Fill;
        bool Framed;
    };
    const TRow rows[] = {
            {"8192 bytes go plain", 8192, u'x', false},
            {"8193 bytes are framed", 8193, u'x', true},
            {"8192 bytes with Cyrillic letters go plain", 8192, u'Я', false},
            {"8193 bytes with Cyrillic letters are framed", 8193, u'Я', true},
    };
    TAppServerProcess server;
    auto connection = Connection(server.Url());
    const int64_t session = Login(*connection);
    for (const TRow &row : rows) {
        const QString text = TextOfTaskSize(row.Bytes, row.Fill);
        const QByteArray utf8 = TextTask(text).toUtf8();
        // Makes sure the row really tests the size it names before checking the framing.
        ASSERT_EQ(utf8.size(), row.Bytes) << row.Name;
        // The server unframed and read the task: it answers its text.
        EXPECT_EQ(connection->ProcessJob(TextTask(text), true), text) << row.Name;
        const TRecord request = server.LastRequest();
        EXPECT_EQ(request.Header(QStringLiteral("method")), u"job_process") << row.Name;
        EXPECT_EQ(request.Header(QStringLiteral("sessionid")), QString::number(session))
                << row.Name;
        EXPECT_EQ(request.Header(QStringLiteral("Content-Type")), u"application/octet-stream")
                << row.Name;
        if (row.Framed) {
            ASSERT_TRUE(request.Body.startsWith("gzipv2")) << row.Name;
            EXPECT_EQ(GZipDecompress(QByteArrayView(request.Body).sliced(6)), utf8) << row.Name;
        } else {
            EXPECT_EQ(request.Body, utf8) << row.Name;
        }
    }
}

TEST_P(HttpTransportTest, RepliesAreUnframed)
{
    struct TRow
    {
        const char *Name;
        QString Text; // what the server answers
        bool Zip;     // framed by the server
        QString Expected;
    };
    const TRow rows[] = {
            {"framed, trailing line feed and spaces dropped", "abc\n  ", true, "abc"},
            {"framed, blanks only give an empty text", "  \n\t ", true, ""},
            {"framed, leading blanks kept", "  abc", true, "  abc"},
            {"framed Cyrillic", "Ответ", true, "Ответ"},
            {"plain, kept as it is", "  abc \n", false, "  abc \n"},
            {"plain, shorter than the mark", "gz", false, "gz"},
            {"plain Cyrillic", "Ответ", false, "Ответ"},
    };
    TAppServerProcess server;
    auto connection = Connection(server.Url());
    Login(*connection);
    // Each reply is checked through both the form call and the compressed call: unframing depends
    // only on the reply, not on how the request was sent.
    for (const TRow &row : rows)
        for (const bool compress : {false, true})
            EXPECT_EQ(connection->ProcessJob(TextTask(row.Text, row.Zip), compress), row.Expected)
                    << row.Name << (compress ? ", compressed call" : ", form call");
    // TextTask echoes its text exactly, so the server answers with the mark followed by non-gzip
    // data, which must raise.
    EXPECT_THROW(connection->ProcessJob(TextTask(QStringLiteral("gzipv2 corrupt")), false),
                 EZDecompressionError);
}

// A compressed job call in two halves: the socket back end sends each call when it is made, on a
// connection of its own while another waits for its reply; every reply goes to its own call,
// whatever the order they are finished in, and a call dropped unfinished harms none after it.
TEST_P(HttpTransportTest, JobCallsSentAheadAreAnsweredInTheirTurn)
{
    TAppServerProcess server;
    auto connection = Connection(server.Url());
    Login(*connection);
    // Counts the login request, so only this test's job calls are compared below.
    const size_t before = server.Requests().size();
    const QString longText = QString(3000, u'ж') + QStringLiteral("end");
    std::unique_ptr<TJobCallAhead> first = connection->StartJobUtf8(TextTask(longText, true), true);
    std::unique_ptr<TJobCallAhead> second = connection->StartJobUtf8(TextTask("second"), true);
    ASSERT_TRUE(first && second);
    // Only the socket back end sends at StartJobUtf8. The WINHTTP back end sends nothing until
    // Finish, so the server has seen zero requests so far.
    const bool sendsAhead = QByteArray(GetParam()) != "WINHTTP";
    if (sendsAhead) {
        QElapsedTimer clock;
        clock.start();
        // Polls every 10 ms for at most 5 s, because the two requests arrive asynchronously.
        while (server.Requests().size() < before + 2 && clock.elapsed() < 5000)
            QThread::msleep(10);
    }
    EXPECT_EQ(server.Requests().size(), before + (sendsAhead ? 2 : 0));

    TPackedReply reply;
    // Finishing the second call before the first checks that each reply goes to its own call.
    second->Finish(reply);
    EXPECT_EQ(reply.Text(), "second");
    EXPECT_EQ(reply.Head(), "second");
    first->Finish(reply);
    // The long reply is 3000 'ж' plus "end", framed by the server. Head holds only its first
    // HeadSize bytes.
    EXPECT_TRUE(reply.Text() == longText.toUtf8());
    // Only the head of the framed reply is unpacked until the text is asked for.
    EXPECT_TRUE(reply.Head() == longText.toUtf8().left(TPackedReply::HeadSize));

    // The dropped call is never finished; the next call on the same connection must still get its
    // own reply.
    std::unique_ptr<TJobCallAhead> dropped = connection->StartJobUtf8(TextTask("dropped"), true);
    dropped.reset();
    connection->ProcessJobUtf8(TextTask("after"), true, reply);
    EXPECT_EQ(reply.Text(), "after");
    // A form call cannot be sent ahead: the session makes it in its turn.
    EXPECT_EQ(connection->StartJobUtf8(TextTask("form"), false), nullptr);

    // What goes wrong on the way comes out of Finish, as the one-piece call raises it.
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1/srv").arg(UnusedPort());
    // Starting a call to a port where nothing listens does not raise; the error is held until
    // Finish.
    std::unique_ptr<TJobCallAhead> lost = Connection(nowhere)->StartJobUtf8(TextTask("x"), true);
    try {
        lost->Finish(reply);
        FAIL() << "no error";
    } catch (const ENError &E) {
        EXPECT_TRUE(E.Message().startsWith(u"Нет соединения с сервером приложений.\r\r"))
                << E.Message().toStdString();
        // The same lost-connection text and E_ABORT code that ProcessJob raises for a refused
        // connection.
        EXPECT_EQ(E.Code(), static_cast<int>(E_ABORT));
    }
}

TEST_P(HttpTransportTest, FollowsFiveRedirectsAndNotASixth)
{
    struct TRow
    {
        const char *Name;
        int Redirects;
        bool Succeeds;
    };
    const TRow rows[] = {{"five redirects are followed", 5, true},
                         {"the sixth redirect is the answer", 6, false}};
    for (const TRow &row : rows) {
        // A new server for each row, so the trace holds only that row's requests. The session
        // comes from a separate connection to the plain URL.
        TAppServerProcess server({QStringLiteral("--redirect-chains")});
        auto connection = Connection(server.Url(QStringLiteral("/redirect/%1").arg(row.Redirects)));
        connection->SetSessionID(Login(*Connection(server.Url())));
        const QString task = TextTask(QStringLiteral("moved"));
        if (row.Succeeds) {
            // The chain of redirects is followed to its end, and the echoed text comes back.
            EXPECT_EQ(connection->ProcessJob(task, true), QStringLiteral("moved")) << row.Name;
        } else {
            try {
                connection->ProcessJob(task, true);
                ADD_FAILURE() << row.Name << ": no error";
            } catch (const ENError &E) {
                // The sixth 302 answer is not followed; its status text, "Found", becomes the
                // error message.
                EXPECT_EQ(E.Message(), QStringLiteral("Found")) << row.Name;
            }
        }
        // The same method and body at every step.
        std::vector<QString> paths;
        for (const TRecord &request : server.Requests())
            if (request.Body == task.toUtf8()) {
                EXPECT_EQ(request.Method, u"POST") << row.Name;
                paths.push_back(request.Path);
            }
        ASSERT_EQ(paths.size(), 6u) << row.Name;
        // Six posts carry the task in both rows. With 5 redirects they go to /redirect/5 down to
        // /redirect/0. With 6 redirects they go to /redirect/6 down to /redirect/1, and the chain
        // stops there.
        EXPECT_EQ(paths.back(), QStringLiteral("/redirect/%1").arg(row.Redirects - 5)) << row.Name;
    }
}

// What a call reports for an answer the server was told to give.
TEST_P(HttpTransportTest, ServerAnswersAndFailures)
{
    const bool indy = QByteArray(GetParam()) == "INDY";
    struct TRow
    {
        const char *Name;
        QString Fault;
        QString Reply;   // the call's result; empty: the call raises
        QString Message; // the ENError's message (from its start); empty: not an ENError
        bool ConnectionLost;
    };
    const QString lost = QStringLiteral("Нет соединения с сервером приложений.\r\r");
    // A 503 raises ENError with its status text. A QOR- text is returned as the reply, not raised.
    // A reset gives the lost-connection ENError for INDY, and for WINHTTP an exception that is not
    // an ENError.
    const TRow rows[] = {
            {"a status other than 200 raises its text",
             "ECHO=http:503",
             {},
             "Service Unavailable",
             false},
            {"a QOR- text is the reply",
             "ECHO=qor:0042 Нет доступа",
             "QOR-0042 Нет доступа",
             {},
             false},
            // The socket back end reports a reset as a lost connection; the Qt back end, like
            // the request object it stands for, only a failure to connect.
            {"a reset connection", "ECHO=reset", {}, indy ? lost : QString(), indy},
    };
    for (const TRow &row : rows) {
        // One server per row, each started with the fault that row names.
        TAppServerProcess server({QStringLiteral("--fault"), row.Fault});
        auto connection = Connection(server.Url());
        Login(*connection);
        try {
            const QString reply = connection->ProcessJob(Task(QStringLiteral("ECHO"),
                                                              QStringLiteral("echo")),
                                                         false);
            EXPECT_EQ(reply, row.Reply) << row.Name;
        } catch (const ENError &E) {
            EXPECT_TRUE(row.Reply.isEmpty()) << row.Name;
            EXPECT_FALSE(row.Message.isEmpty()) << row.Name << ": " << E.Message().toStdString();
            EXPECT_TRUE(E.Message().startsWith(row.Message))
                    << row.Name << ": " << E.Message().toStdString();
            EXPECT_EQ(E.IsServerConnectionInvalid(), row.ConnectionLost) << row.Name;
        } catch (const Exception &E) {
            EXPECT_TRUE(row.Reply.isEmpty() && row.Message.isEmpty())
                    << row.Name << ": " << E.ClassName() << ": " << E.Message().toStdString();
        }
    }
}

TEST_P(HttpTransportTest, RefusedConnectionIsTheLostConnectionError)
{
    // UnusedPort gives a port where nothing listens, so the connection is refused.
    const QString url = QStringLiteral("http://127.0.0.1:%1/srv").arg(UnusedPort());
    auto connection = Connection(url);
    QString reason;
    try {
        ComPtr<IfxHttpResponse> response;
        // A raw Post on the connection's request object, without the session wrapping, so the back
        // end's own error can be checked.
        connection->HTTP().Post(url, QStringLiteral("x"), QString(), response);
        FAIL() << "the request reached a server";
    } catch (const Exception &E) {
        EXPECT_TRUE(connection->HTTP().SameError(E, fxHttpErrNoConnection))
                << E.Message().toStdString();
        // SameError matches the exception only to the no-connection code, not to any other code.
        EXPECT_FALSE(connection->HTTP().SameError(E, 900));
        reason = E.Message();
    }
    try {
        connection->ProcessJob(QStringLiteral("t"), false);
        FAIL() << "no error";
    } catch (const ENError &E) {
        // ProcessJob wraps the raw error: a fixed lost-connection line, two carriage returns, and
        // the back end's own reason text.
        EXPECT_EQ(E.Message(),
                  QStringLiteral("Нет соединения с сервером приложений.\r\r") + reason);
        EXPECT_EQ(E.Code(), static_cast<int>(E_ABORT));
        EXPECT_TRUE(E.IsServerConnectionInvalid());
    }
}

TEST_P(HttpTransportTest, SilentServerTimesOutAsALostConnection)
{
    // The server holds the answer for 20 s; an idle time-out of 1 s ends the wait long before.
    TAppServerProcess server({QStringLiteral("--fault"), QStringLiteral("ECHO=delay:20000")});
    // Both time-outs are in seconds in the SERVER section. The 10 s bound below is far below the
    // server's 20 s delay, so only the idle time-out can end the wait.
    auto connection = Connection(server.Url(),
                                 {{QStringLiteral("SERVER/ConnectTimeout"), QStringLiteral("5")},
                                  {QStringLiteral("SERVER/IdleTimeout"), QStringLiteral("1")}});
    Login(*connection);
    QElapsedTimer clock;
    clock.start();
    try {
        connection->ProcessJob(Task(QStringLiteral("ECHO"), QStringLiteral("echo")), false);
        FAIL() << "the delayed answer arrived";
    } catch (const ENError &E) {
        EXPECT_TRUE(E.Message().startsWith(u"Нет соединения с сервером приложений.\r\r"))
                << E.Message().toStdString();
        EXPECT_TRUE(E.IsServerConnectionInvalid());
    }
    EXPECT_LT(clock.elapsed(), 10000);
}

// Both posts succeed only if both requests are open at the same time. The gate releases them
// together once two have arrived, and the log records "gate=open" twice.
TEST_P(HttpTransportTest, ConcurrentRequestsUseSeparateConnections)
{
    // The server holds the first two requests until both have arrived, so both are open at once.
    TAppServerProcess server({QStringLiteral("--fault"), QStringLiteral("*=gate:2")});
    ComPtr<IfxHttpLib> lib = Lib();
    const QString form = QStringLiteral("method=job%5Fprocess&sessionid=0&task=x");
    // Each post builds its own request object over the shared library, so connection pooling is
    // the library's job.
    auto post = [&lib, &server, &form] {
        auto request = MakeCom<TfxHttpRequest>(lib);
        QString body;
        return request->Post(server.Url(), form, body);
    };
    bool first = false;
    std::thread other([&] { first = post(); });
    const bool second = post();
    other.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(server.Log().count(QStringLiteral("gate=open")), 2) << server.Log().toStdString();
    EXPECT_EQ(server.ConnectionCount(), 2);
    // Only the socket back end exposes a pool count, and it must match the two distinct client
    // ports the server saw.
    if (auto *pool = dynamic_cast<TfxIndyHttpLib *>(lib.get())) {
        EXPECT_EQ(pool->ConnectionCount(), 2);
    }

    // Later requests reuse the open connections.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(post());
    // Three more requests still show only two client ports, so they reused the pooled connections.
    EXPECT_EQ(server.ConnectionCount(), 2);
}

// The third argument to Post goes out as the Cookie header, and the server's Set-Cookie comes back
// through Cookies(). An empty cookie string on the second Post sends no cookie; Header gives an
// empty value whether the header is absent or empty.
TEST_P(HttpTransportTest, CookiesGoOutAndComeBack)
{
    TAppServerProcess server({QStringLiteral("--set-cookie"), QStringLiteral("sid=abc")});
    auto request = MakeCom<TfxHttpRequest>(Lib());
    ComPtr<IfxHttpResponse> response;
    ASSERT_TRUE(request->Post(server.Url(),
                              QStringLiteral("method=job%5Fprocess"),
                              QStringLiteral("a=1; b=2"),
                              response));
    EXPECT_EQ(server.LastRequest().Header(QStringLiteral("Cookie")), u"a=1; b=2");
    EXPECT_TRUE(response->Cookies().startsWith(QStringLiteral("sid=abc")))
            << response->Cookies().toStdString();
    // Nothing is carried into the next request.
    ASSERT_TRUE(request->Post(server.Url(),
                              QStringLiteral("method=job%5Fprocess"),
                              QString(),
                              response));
    EXPECT_EQ(server.LastRequest().Header(QStringLiteral("Cookie")), u"");
}

TEST_P(HttpTransportTest, GetHelpersDecodeAndSaveTheBody)
{
    QTemporaryDir dir;
    // Content is a UTF-8 byte order mark followed by the text. Get must drop the mark when it
    // decodes, while GetToFile keeps the exact bytes.
    const QByteArray content = "\xEF\xBB\xBF" + QStringLiteral("Данные").toUtf8();
    WriteFile(dir.filePath(QStringLiteral("reply.txt")), content);
    TAppServerProcess server({QStringLiteral("--static"), dir.path()});
    const QString url = server.Url(QStringLiteral("/reply.txt"));
    auto request = MakeCom<TfxHttpRequest>(Lib());
    QString body;
    ASSERT_TRUE(request->Get(url, body));
    EXPECT_EQ(body, QStringLiteral("Данные"));
    EXPECT_EQ(server.LastRequest().Method, u"GET");
    // A missing file makes Get return false rather than raise.
    EXPECT_FALSE(request->Get(server.Url(QStringLiteral("/missing.txt")), body));

    const QString file = dir.filePath(QStringLiteral("saved.bin"));
    ASSERT_TRUE(request->GetToFile(url, file));
    EXPECT_EQ(ReadFile(file), content);
}

// ---------------------------------------------------------------------------------------------
// Through a real proxy: Debian's tinyproxy on loopback.

class TTinyProxy
{
public:
    // AUser non-empty: the proxy asks for basic authentication with that user and password.
    TTinyProxy(const QString &ABinary, const QString &AUser, const QString &APassword)
    {
        // A free port is picked first and written into the configuration, because tinyproxy
        // listens where its configuration says.
        FPort = UnusedPort();
        QString config = QStringLiteral("Port %1\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                                        "MaxClients 10\nLogLevel Error\nLogFile \"%2\"\n")
                                 .arg(FPort)
                                 .arg(FDir.filePath(QStringLiteral("tinyproxy.log")));
        if (!AUser.isEmpty())
            config += QStringLiteral("BasicAuth %1 %2\n").arg(AUser, APassword);
        const QString file = FDir.filePath(QStringLiteral("tinyproxy.conf"));
        WriteFile(file, config.toUtf8());
        FProcess.start(ABinary, {QStringLiteral("-d"), QStringLiteral("-c"), file});
        if (!FProcess.waitForStarted(10000))
            throw std::runtime_error("tinyproxy did not start");
        // Ready when it accepts connections; bounded.
        const QDeadlineTimer deadline(10000);
        // Tries to connect for 100 ms, then gives the process 50 ms to exit. The loop repeats
        // until the proxy accepts a connection, the process dies, or 10 s pass.
        while (!deadline.hasExpired() && FProcess.state() != QProcess::NotRunning) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(FPort));
            if (probe.waitForConnected(100))
                return;
            FProcess.waitForFinished(50);
        }
        // Reached when the process exits or the deadline expires. Its stderr is added to the
        // error.
        throw std::runtime_error("tinyproxy does not listen: "
                                 + FProcess.readAllStandardError().toStdString());
    }
    ~TTinyProxy()
    {
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    int Port() const { return FPort; }

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    int FPort = 0;
};

TEST_P(HttpTransportTest, RequestsGoThroughTheConfiguredProxy)
{
    const QString binary = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"),
                                                          {QStringLiteral("/usr/bin"),
                                                           QStringLiteral("/usr/sbin")});
    // The test is skipped, not failed, on machines without tinyproxy.
    if (binary.isEmpty())
        GTEST_SKIP() << "tinyproxy is not installed (Debian package tinyproxy)";
    struct TRow
    {
        const char *Name;
        QString ProxyUser, ProxyPassword;       // the proxy's account; empty: no authentication
        QString Authentication, User, Password; // the client's settings
        QString Refusal; // the proxy's status text; empty: the request passes
    };
    // MANUAL and TRUE both send the configured credentials. AUTO sends none, so the proxy answers
    // 407.
    const TRow rows[] = {
            {"open proxy", {}, {}, {}, {}, {}, {}},
            {"manual authentication", "qor", "secret", "MANUAL", "qor", "secret", {}},
            {"authentication TRUE", "qor", "secret", "TRUE", "qor", "secret", {}},
            // tinyproxy answers wrong credentials with 401, missing ones with 407, and resets the
            // connection behind either answer.
            {"wrong password", "qor", "secret", "MANUAL", "qor", "wrong", "Unauthorized"},
            {"automatic authentication has no credentials",
             "qor",
             "secret",
             "AUTO",
             "qor",
             "secret",
             "Proxy Authentication Required"},
    };
    TAppServerProcess server;
    for (const TRow &row : rows) {
        // A new proxy for each row, each with that row's account. One application server is
        // shared, with `before` separating the rows' requests.
        TTinyProxy proxy(binary, row.ProxyUser, row.ProxyPassword);
        auto connection
                = Connection(server.Url(),
                             {{QStringLiteral("HTTP/ProxyServer"), QStringLiteral("127.0.0.1")},
                              {QStringLiteral("HTTP/ProxyPort"), QString::number(proxy.Port())},
                              {QStringLiteral("HTTP/ProxyAuthentication"), row.Authentication},
                              {QStringLiteral("HTTP/ProxyUser"), row.User},
                              {QStringLiteral("HTTP/ProxyPassword"), row.Password}});
        const auto before = server.Requests().size();
        if (row.Refusal.isEmpty()) {
            Login(*connection);
            const TRecord request = server.LastRequest();
            // A request that passed through the proxy carries its Via header.
            EXPECT_TRUE(request.Header(QStringLiteral("Via")).contains(u"tinyproxy")) << row.Name;
            // The proxy keeps the credentials to itself.
            EXPECT_EQ(request.Header(QStringLiteral("Proxy-Authorization")), u"") << row.Name;
        } else {
            try {
                Login(*connection);
                ADD_FAILURE() << row.Name << ": the request passed";
            } catch (const ENError &E) {
                // A refusal raises ENError with the proxy's status text and is not reported as a
                // lost connection.
                EXPECT_EQ(E.Message(), row.Refusal) << row.Name;
                EXPECT_FALSE(E.IsServerConnectionInvalid()) << row.Name;
            } catch (const Exception &E) {
                ADD_FAILURE() << row.Name << ": " << E.ClassName() << ": "
                              << E.Message().toStdString();
            }
            // A refused request must never reach the application server.
            EXPECT_EQ(server.Requests().size(), before) << row.Name << ": reached the server";
        }
    }
}

// Every test of the suite runs once per back end, named after it.
INSTANTIATE_TEST_SUITE_P(Backends,
                         HttpTransportTest,
                         testing::Values("INDY", "WINHTTP"),
                         [](const testing::TestParamInfo<const char *> &AInfo) {
                             return std::string(AInfo.param);
                         });

// ---------------------------------------------------------------------------------------------
// Settings.

TEST(HttpSettingsTest, HttpLibChoosesTheBackEnd)
{
    // Only the Qt back end asks for the identity encoding; the socket back end sends no
    // Accept-Encoding at all.
    const std::pair<const char *, const char *> rows[] = {{"", ""},
                                                          {"INDY", ""},
                                                          {"other", ""},
                                                          {"WINHTTP", "identity"},
                                                          {"winhttp", "identity"}};
    TAppServerProcess server;
    // An empty, INDY or unknown HttpLib picks the socket back end. WINHTTP is recognised in any
    // case.
    for (const auto &[lib, encoding] : rows) {
        auto connection = MakeConnection(
                {{QStringLiteral("HTTP/HttpLib"), QString::fromLatin1(lib)},
                 {QStringLiteral("HTTP/URL"), server.Url()}});
        connection->ProcessJob(QStringLiteral("t"), false);
        EXPECT_EQ(server.LastRequest().Header(QStringLiteral("Accept-Encoding")),
                  QString::fromLatin1(encoding))
                << lib;
    }
}

// One proxy case: the four HTTP proxy settings, an optional system setting and http_proxy,
// followed by the server, port, auto-authentication and user the request should end up with.
struct TProxyRow
{
    const char *Name;
    QString Enable, Server, Port, Authentication;
    QString Registry;    // the system proxy setting, when set
    QByteArray EnvProxy; // http_proxy
    QString ExpectedServer, ExpectedPort;
    bool ExpectedAutoAuth;
    QString ExpectedUser;
};

TEST(HttpSettingsTest, ProxyRules)
{
    const QString none;
    const TProxyRow rows[] = {
            {"disabled despite a server",
             "FALSE",
             "px",
             "3128",
             none,
             none,
             {},
             none,
             none,
             false,
             none},
            {"empty enable with a server uses it",
             none,
             "px",
             "3128",
             none,
             none,
             {},
             "px",
             "3128",
             true,
             none},
            {"empty enable without a server",
             none,
             none,
             "3128",
             none,
             "reg:1",
             {},
             none,
             none,
             false,
             none},
            {"enabled without a server takes the system proxy",
             "true",
             none,
             none,
             none,
             "reg:8080",
             {},
             "reg",
             "8080",
             true,
             none},
            {"system proxy without a port",
             "TRUE",
             none,
             none,
             none,
             "reg",
             {},
             "reg",
             none,
             true,
             none},
            {"no system setting: http_proxy",
             "TRUE",
             none,
             none,
             none,
             none,
             "http://envhost:3129/",
             "envhost",
             "3129",
             true,
             none},
            {"no proxy anywhere", "TRUE", none, none, none, none, {}, none, none, true, none},
            {"auth AUTO", none, "px", "1", "auto", none, {}, "px", "1", true, none},
            {"auth MANUAL", none, "px", "1", "Manual", none, {}, "px", "1", false, "user"},
            {"auth TRUE", none, "px", "1", "TRUE", none, {}, "px", "1", false, "user"},
            {"auth NTLM leaves the settings alone",
             none,
             "px",
             "1",
             "NTLM",
             none,
             {},
             "px",
             "1",
             false,
             none},
    };
    for (const TProxyRow &row : rows) {
        // The home and both environment values are scoped to one row, so no row sees another row's
        // registry value or http_proxy.
        TestHome home;
        ScopedEnv httpProxy("http_proxy", row.EnvProxy);
        // https_proxy is cleared, so only the row's http_proxy can supply an environment proxy.
        ScopedEnv httpsProxy("https_proxy", QByteArray());
        if (!row.Registry.isEmpty()) {
            TRegistry registry;
            ASSERT_TRUE(registry.OpenKey(
                    QStringLiteral(
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"),
                    true));
            registry.WriteString(QStringLiteral("ProxyServer"), row.Registry);
        }
        auto connection = MakeConnection(
                {{QStringLiteral("HTTP/ProxyEnable"), row.Enable},
                 {QStringLiteral("HTTP/ProxyServer"), row.Server},
                 {QStringLiteral("HTTP/ProxyPort"), row.Port},
                 {QStringLiteral("HTTP/ProxyAuthentication"), row.Authentication},
                 {QStringLiteral("HTTP/ProxyUser"), QStringLiteral("user")},
                 {QStringLiteral("HTTP/ProxyPassword"), QStringLiteral("pw")}});
        IfxHttpRequest &http = connection->HTTP();
        EXPECT_EQ(http.GetProxyServer(), row.ExpectedServer) << row.Name;
        EXPECT_EQ(http.GetProxyPort(), row.ExpectedPort) << row.Name;
        EXPECT_EQ(http.GetProxyAutoAuth(), row.ExpectedAutoAuth) << row.Name;
        EXPECT_EQ(http.GetProxyUserName(), row.ExpectedUser) << row.Name;
        // The password "pw" appears only in rows where the user is also expected.
        EXPECT_EQ(http.GetProxyPassword(), row.ExpectedUser.isEmpty() ? none : QStringLiteral("pw"))
                << row.Name;
    }
}

} // namespace
