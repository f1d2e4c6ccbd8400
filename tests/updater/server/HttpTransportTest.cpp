#include "CompressionUtils.h"
#include "GZip.h"
#include "HTTPClient.h"
#include "HTTPLib_Indy.h"
#include "HTTPLib_WinHttp.h"
#include "HttpTestServer.h"
#include "NError.h"
#include "NServerConn.Http.h"
#include "Registry.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

namespace {

using TSettings = std::map<QString, QString>; // "SECTION/Key" -> value

ComPtr<TfxHTTPConnection> MakeConnection(const TSettings &ASettings)
{
    return MakeCom<TfxHTTPConnection>([ASettings](const QString &ASection, const QString &AIdent) {
        const auto it = ASettings.find(ASection + u'/' + AIdent);
        return it == ASettings.end() ? QString() : it->second;
    });
}

std::string HeaderOf(const THttpTestServer::TRecord &ARecord, const std::string &AName)
{
    const auto it = ARecord.Headers.find(AName);
    return it == ARecord.Headers.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------------------------------------
// Form encoding and the "gzipv2" framing, without a server.

struct TFormRow
{
    const char *Name;
    Variant Value;
    QString Expected; // the form text of "v" = Value
};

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
        TfxHttpParams params;
        params.SetParam(QStringLiteral("v"), row.Value);
        EXPECT_EQ(params.GetURLStr(), row.Expected) << row.Name;
    }
}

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
        stream.seek(data.size() / 2); // the position on entry does not matter
        EXPECT_EQ(GZipV2Decompress(stream), row.Expected) << row.Name;
    }
    EXPECT_THROW(GZipV2Decompress(QByteArrayView("gzipv2 not gzip")), EZDecompressionError);
}

TEST(GZipV2Test, FramesOnlyAboveTheThreshold)
{
    const QByteArray limit(GZipV2Threshold, 'x');
    EXPECT_EQ(GZipV2CompressLarge(limit), limit);
    const QByteArray above(GZipV2Threshold + 1, 'x');
    const QByteArray framed = GZipV2CompressLarge(above);
    ASSERT_TRUE(framed.startsWith("gzipv2"));
    EXPECT_EQ(GZipDecompress(QByteArrayView(framed).sliced(6)), above);
}

// ---------------------------------------------------------------------------------------------
// Both back ends through the same cases, against a real server on loopback.

class HttpTransportTest : public testing::TestWithParam<const char *>
{
protected:
    ComPtr<TfxHTTPConnection> Connection(const QString &AUrl, TSettings AExtra = {})
    {
        AExtra[QStringLiteral("HTTP/HttpLib")] = QString::fromLatin1(GetParam());
        AExtra[QStringLiteral("HTTP/URL")] = AUrl;
        return MakeConnection(AExtra);
    }
    ComPtr<IfxHttpLib> Lib()
    {
        if (QByteArray(GetParam()) == "WINHTTP")
            return MakeCom<TfxWinHttpLib>();
        return MakeCom<TfxIndyHttpLib>();
    }

    THttpTestServer FServer;
};

TEST_P(HttpTransportTest, FormCallSendsMethodSessionAndUtf8Form)
{
    auto connection = Connection(FServer.Url());
    connection->SetSessionID(1234567890123LL);
    FServer.SetHandler([](const httplib::Request &, httplib::Response &AResponse) {
        AResponse.set_content(QStringLiteral("<ok job_id=\"42\"/>Ответ").toStdString(), "text/xml");
    });
    EXPECT_EQ(connection->ProcessJob(QStringLiteral("a b_~Я"), false),
              QStringLiteral("<ok job_id=\"42\"/>Ответ"));
    EXPECT_EQ(connection->StartJob(QStringLiteral("t")), 42);

    const auto requests = FServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(HeaderOf(requests[0], "Content-Type"),
              "application/x-www-form-urlencoded;charset=utf-8");
    EXPECT_EQ(requests[0].Body,
              QStringLiteral("method=job%5Fprocess&sessionid=1234567890123&task=a%20b%5F%7EЯ")
                      .toUtf8());
    EXPECT_EQ(requests[1].Body, QByteArray("method=job%5Fstart&sessionid=1234567890123&task=t"));
}

TEST_P(HttpTransportTest, JobOperationsReadTheirAttributes)
{
    auto connection = Connection(FServer.Url());
    QByteArray reply;
    FServer.SetHandler([&reply](const httplib::Request &, httplib::Response &AResponse) {
        AResponse.set_content(reply.toStdString(), "text/xml");
    });
    reply = "<r ok=\"1\"/>";
    EXPECT_TRUE(connection->CancelJob(7));
    reply = "<r ok=\"0\"/>";
    EXPECT_FALSE(connection->CancelJob(7));
    reply = "<r/>";
    EXPECT_THROW(connection->CancelJob(7), Exception);
    EXPECT_THROW(connection->StartJob(QStringLiteral("t")), Exception);
    reply = "<status/>";
    EXPECT_EQ(connection->GetJobStatus(7).AsString(), QStringLiteral("<status/>"));
    EXPECT_EQ(connection->FetchJob(7), QStringLiteral("<status/>"));
    EXPECT_EQ(connection->GetMetadata(QStringLiteral("P Q")).AsString(),
              QStringLiteral("<status/>"));

    const auto requests = FServer.Requests();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0].Body, QByteArray("method=job%5Fcancel&sessionid=0&job_id=7"));
    EXPECT_EQ(requests[4].Body, QByteArray("method=job%5Fget%5Fstatus&sessionid=0&job_id=7"));
    EXPECT_EQ(requests[5].Body, QByteArray("method=job%5Ffetch&sessionid=0&job_id=7"));
    EXPECT_EQ(requests[6].Body,
              QByteArray("method=get%5Fmetadata&sessionid=0&provider_name=P%20Q"));
}

TEST_P(HttpTransportTest, CompressedJobIsFramedAboveTheThreshold)
{
    struct TRow
    {
        const char *Name;
        QString Task;
        bool Framed;
    };
    const TRow rows[] = {
            {"8192 bytes go plain", QString(8192, u'x'), false},
            {"8193 bytes are framed", QString(8193, u'x'), true},
            {"4096 Cyrillic letters are 8192 bytes", QString(4096, u'Я'), false},
            {"4097 Cyrillic letters are 8194 bytes", QString(4097, u'Я'), true},
    };
    auto connection = Connection(FServer.Url());
    connection->SetSessionID(77);
    for (const TRow &row : rows) {
        connection->ProcessJob(row.Task, true);
        const auto request = FServer.Requests().back();
        const QByteArray utf8 = row.Task.toUtf8();
        EXPECT_EQ(HeaderOf(request, "method"), "job_process") << row.Name;
        EXPECT_EQ(HeaderOf(request, "sessionid"), "77") << row.Name;
        EXPECT_EQ(HeaderOf(request, "Content-Type"), "application/octet-stream") << row.Name;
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
    auto connection = Connection(FServer.Url());
    for (const TFrameRow &row : FrameRows()) {
        FServer.SetHandler([&row](const httplib::Request &, httplib::Response &AResponse) {
            AResponse.set_content(row.Payload.toStdString(), "application/octet-stream");
        });
        EXPECT_EQ(connection->ProcessJob(QStringLiteral("t"), false),
                  QString::fromUtf8(row.Expected))
                << row.Name;
        EXPECT_EQ(connection->ProcessJob(QStringLiteral("t"), true),
                  QString::fromUtf8(row.Expected))
                << row.Name;
    }
    FServer.SetHandler([](const httplib::Request &, httplib::Response &AResponse) {
        AResponse.set_content("gzipv2 corrupt", "application/octet-stream");
    });
    EXPECT_THROW(connection->ProcessJob(QStringLiteral("t"), false), EZDecompressionError);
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
        THttpTestServer server;
        server.SetHandler([](const httplib::Request &ARequest, httplib::Response &AResponse) {
            AResponse.set_content("moved:" + ARequest.body, "text/plain");
        });
        auto connection = Connection(server.Url(QStringLiteral("/redirect/%1").arg(row.Redirects)));
        if (row.Succeeds) {
            EXPECT_EQ(connection->ProcessJob(QStringLiteral("t"), true), QStringLiteral("moved:t"))
                    << row.Name;
        } else {
            try {
                connection->ProcessJob(QStringLiteral("t"), true);
                ADD_FAILURE() << row.Name << ": no error";
            } catch (const ENError &E) {
                EXPECT_EQ(E.Message(), QStringLiteral("Found")) << row.Name;
            }
        }
        const auto requests = server.Requests();
        EXPECT_EQ(requests.size(), 6u) << row.Name;
        for (const auto &request : requests) {
            EXPECT_EQ(request.Method, "POST") << row.Name;
            EXPECT_EQ(request.Body, QByteArray("t")) << row.Name;
        }
    }
}

TEST_P(HttpTransportTest, StatusOtherThan200RaisesItsText)
{
    FServer.SetHandler([](const httplib::Request &, httplib::Response &AResponse) {
        AResponse.status = 503;
        AResponse.set_content("busy", "text/plain");
    });
    auto connection = Connection(FServer.Url());
    try {
        connection->ProcessJob(QStringLiteral("t"), false);
        FAIL() << "no error";
    } catch (const ENError &E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Service Unavailable"));
        EXPECT_FALSE(E.IsServerConnectionInvalid());
    }
}

TEST_P(HttpTransportTest, RefusedConnectionIsTheLostConnectionError)
{
    const QString url = QStringLiteral("http://127.0.0.1:%1/srv").arg(UnusedPort());
    auto connection = Connection(url);
    QString reason;
    try {
        ComPtr<IfxHttpResponse> response;
        connection->HTTP().Post(url, QStringLiteral("x"), QString(), response);
        FAIL() << "the request reached a server";
    } catch (const Exception &E) {
        EXPECT_TRUE(connection->HTTP().SameError(E, fxHttpErrNoConnection))
                << E.Message().toStdString();
        EXPECT_FALSE(connection->HTTP().SameError(E, 900));
        reason = E.Message();
    }
    try {
        connection->ProcessJob(QStringLiteral("t"), false);
        FAIL() << "no error";
    } catch (const ENError &E) {
        EXPECT_EQ(E.Message(),
                  QStringLiteral("Нет соединения с сервером приложений.\r\r") + reason);
        EXPECT_EQ(E.Code(), static_cast<int>(E_ABORT));
        EXPECT_TRUE(E.IsServerConnectionInvalid());
    }
}

TEST_P(HttpTransportTest, ResetConnection)
{
    // The socket back end reports a reset as a lost connection; the Qt back end, like the
    // request object it stands for, only a failure to connect.
    const bool lostConnection = QByteArray(GetParam()) == "INDY";
    TResettingServer server;
    auto connection = Connection(server.Url());
    try {
        connection->ProcessJob(QStringLiteral("t"), false);
        FAIL() << "no error";
    } catch (const ENError &E) {
        EXPECT_TRUE(lostConnection) << E.Message().toStdString();
        EXPECT_EQ(E.Code(), static_cast<int>(E_ABORT));
    } catch (const Exception &E) {
        EXPECT_FALSE(lostConnection) << E.ClassName() << ": " << E.Message().toStdString();
    }
}

TEST_P(HttpTransportTest, ConcurrentRequestsUseSeparateConnections)
{
    // The first request is held until the second one has arrived, so both are open at once.
    std::mutex lock;
    std::condition_variable arrived;
    int waiting = 0;
    FServer.SetHandler([&](const httplib::Request &, httplib::Response &AResponse) {
        std::unique_lock guard(lock);
        ++waiting;
        arrived.notify_all();
        const bool both = arrived.wait_for(guard, std::chrono::seconds(10), [&] {
            return waiting >= 2;
        });
        AResponse.set_content(both ? "both" : "alone", "text/plain");
    });
    ComPtr<IfxHttpLib> lib = Lib();
    auto post = [&lib, this] {
        auto request = MakeCom<TfxHttpRequest>(lib);
        QString body;
        request->Post(FServer.Url(), QStringLiteral("x"), body);
        return body;
    };
    QString first;
    std::thread other([&] { first = post(); });
    const QString second = post();
    other.join();
    EXPECT_EQ(first, QStringLiteral("both"));
    EXPECT_EQ(second, QStringLiteral("both"));
    EXPECT_EQ(FServer.ConnectionCount(), 2);
    if (auto *pool = dynamic_cast<TfxIndyHttpLib *>(lib.get())) {
        EXPECT_EQ(pool->ConnectionCount(), 2);
    }

    // Later requests reuse the open connections.
    FServer.SetHandler(nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(post(), QStringLiteral("ok"));
    EXPECT_EQ(FServer.ConnectionCount(), 2);
}

TEST_P(HttpTransportTest, CookiesGoOutAndComeBack)
{
    FServer.SetHandler([](const httplib::Request &, httplib::Response &AResponse) {
        AResponse.set_header("Set-Cookie", "sid=abc");
        AResponse.set_content("ok", "text/plain");
    });
    auto request = MakeCom<TfxHttpRequest>(Lib());
    ComPtr<IfxHttpResponse> response;
    ASSERT_TRUE(request->Post(FServer.Url(),
                              QStringLiteral("x"),
                              QStringLiteral("a=1; b=2"),
                              response));
    EXPECT_EQ(HeaderOf(FServer.Requests().back(), "Cookie"), "a=1; b=2");
    EXPECT_TRUE(response->Cookies().startsWith(QStringLiteral("sid=abc")))
            << response->Cookies().toStdString();
    // Nothing is carried into the next request.
    ASSERT_TRUE(request->Post(FServer.Url(), QStringLiteral("x"), QString(), response));
    EXPECT_EQ(HeaderOf(FServer.Requests().back(), "Cookie"), "");
}

TEST_P(HttpTransportTest, GetHelpersDecodeAndSaveTheBody)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    FServer.SetHandler([&bom](const httplib::Request &, httplib::Response &AResponse) {
        AResponse.set_content((bom + QStringLiteral("Данные").toUtf8()).toStdString(),
                              "text/plain");
    });
    auto request = MakeCom<TfxHttpRequest>(Lib());
    QString body;
    ASSERT_TRUE(request->Get(FServer.Url(), body));
    EXPECT_EQ(body, QStringLiteral("Данные"));
    EXPECT_EQ(FServer.Requests().back().Method, "GET");

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("reply.bin"));
    ASSERT_TRUE(request->GetToFile(FServer.Url(), file));
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bom + QStringLiteral("Данные").toUtf8());
}

// ---------------------------------------------------------------------------------------------
// Through a real proxy: Debian's tinyproxy on loopback.

class TTinyProxy
{
public:
    explicit TTinyProxy(const QString &ABinary)
    {
        FPort = UnusedPort();
        QFile config(FDir.filePath(QStringLiteral("tinyproxy.conf")));
        if (!config.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the proxy configuration");
        config.write(QStringLiteral("Port %1\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                                    "MaxClients 10\nLogLevel Error\nLogFile \"%2\"\n")
                             .arg(FPort)
                             .arg(FDir.filePath(QStringLiteral("tinyproxy.log")))
                             .toUtf8());
        config.close();
        FProcess.start(ABinary, {QStringLiteral("-d"), QStringLiteral("-c"), config.fileName()});
        if (!FProcess.waitForStarted(10000))
            throw std::runtime_error("tinyproxy did not start");
        // Ready when it accepts connections; bounded.
        for (int attempt = 0; attempt < 100; ++attempt) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(FPort));
            if (probe.waitForConnected(100))
                return;
            FProcess.waitForFinished(50);
            if (FProcess.state() == QProcess::NotRunning)
                break;
        }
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
    if (binary.isEmpty())
        GTEST_SKIP() << "tinyproxy is not installed (Debian package tinyproxy)";
    TTinyProxy proxy(binary);
    auto connection = Connection(FServer.Url(),
                                 {{QStringLiteral("HTTP/ProxyServer"), QStringLiteral("127.0.0.1")},
                                  {QStringLiteral("HTTP/ProxyPort"),
                                   QString::number(proxy.Port())}});
    EXPECT_EQ(connection->ProcessJob(QStringLiteral("t"), false), QStringLiteral("ok"));
    EXPECT_NE(HeaderOf(FServer.Requests().back(), "Via").find("tinyproxy"), std::string::npos);
}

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
    THttpTestServer server;
    for (const auto &[lib, encoding] : rows) {
        auto connection = MakeConnection(
                {{QStringLiteral("HTTP/HttpLib"), QString::fromLatin1(lib)},
                 {QStringLiteral("HTTP/URL"), server.Url()}});
        connection->ProcessJob(QStringLiteral("t"), false);
        EXPECT_EQ(HeaderOf(server.Requests().back(), "Accept-Encoding"), encoding) << lib;
    }
}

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
        TestHome home;
        ScopedEnv httpProxy("http_proxy", row.EnvProxy);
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
        EXPECT_EQ(http.GetProxyPassword(), row.ExpectedUser.isEmpty() ? none : QStringLiteral("pw"))
                << row.Name;
    }
}

} // namespace
