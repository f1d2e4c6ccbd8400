// The HTTP transport against a loopback server: 10,000 small job_process calls and 200 calls
// with 1 MB replies through each back end, beside curl posting the same bodies to the same
// server in one process (so it reuses its connection as our pool does).
//
// The server is an in-process cpp-httplib server on 127.0.0.1 that answers a form with
// "task=big" with 1 MB and any other with a short XML reply.
//
// Usage: bench_http [small-calls] [big-calls]

#include "NServerConn.Http.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>

namespace {

constexpr qsizetype BigReply = 1024 * 1024;

struct TFigures
{
    double Seconds;
    int Calls;
    qint64 Bytes;
};

void Print(const char *AName, const char *AWhat, const TFigures &AFigures)
{
    std::printf("%-8s %-16s %6d calls %8.3f s %10.0f calls/s %8.1f MB/s\n",
                AName,
                AWhat,
                AFigures.Calls,
                AFigures.Seconds,
                AFigures.Calls / AFigures.Seconds,
                AFigures.Bytes / AFigures.Seconds / 1e6);
}

TFigures RunBackEnd(const QString &ALib, const QString &AUrl, const QString &ATask, int ACalls)
{
    auto connection = MakeCom<TfxHTTPConnection>([&](const QString &, const QString &AIdent) {
        if (AIdent == u"HttpLib")
            return ALib;
        return AIdent == u"URL" ? AUrl : QString();
    });
    qint64 bytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < ACalls; ++i)
        bytes += connection->ProcessJob(ATask, false).size();
    return TFigures{timer.nsecsElapsed() / 1e9, ACalls, bytes};
}

// curl with one config file that lists every request, separated by "next".
TFigures RunCurl(const QString &AUrl, const QByteArray &ABody, qsizetype AReplySize, int ACalls)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        return TFigures{0, 0, 0};
    QTemporaryDir dir;
    QFile body(dir.filePath(QStringLiteral("body")));
    QFile config(dir.filePath(QStringLiteral("config")));
    if (!body.open(QIODevice::WriteOnly) || !config.open(QIODevice::WriteOnly))
        return TFigures{0, 0, 0};
    body.write(ABody);
    body.close();
    const QByteArray entry
            = QStringLiteral(
                      "url = \"%1\"\ndata-binary = \"@%2\"\n"
                      "header = \"Content-Type: application/x-www-form-urlencoded;charset=utf-8\"\n"
                      "output = \"/dev/null\"\n")
                      .arg(AUrl, body.fileName())
                      .toUtf8();
    for (int i = 0; i < ACalls; ++i) {
        if (i > 0)
            config.write("next\n");
        config.write(entry);
    }
    config.close();
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(curl, {QStringLiteral("-s"), QStringLiteral("-K"), config.fileName()});
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "curl failed: %s\n", process.readAllStandardError().constData());
    return TFigures{timer.nsecsElapsed() / 1e9, ACalls, AReplySize * ACalls};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int smallCalls = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int bigCalls = argc > 2 ? std::atoi(argv[2]) : 200;

    const std::string big(BigReply, 'x');
    const std::string small = "<result job_id=\"1\"><row a=\"1\" b=\"text\"/></result>";
    httplib::Server server;
    server.Post("/srv", [&](const httplib::Request &ARequest, httplib::Response &AResponse) {
        const bool wantsBig = ARequest.body.find("task=big") != std::string::npos;
        AResponse.set_content(wantsBig ? big : small, "text/xml");
    });
    server.set_tcp_nodelay(true); // headers and body are written separately
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::yield();
    const QString url = QStringLiteral("http://127.0.0.1:%1/srv").arg(port);

    const QString smallTask = QStringLiteral("<task provider=\"DATASETFETCH\" action=\"fetch\"/>");
    const QString bigTask = QStringLiteral("big");
    std::printf("loopback cpp-httplib server, %d small calls, %d calls with 1 MB replies\n",
                smallCalls,
                bigCalls);
    for (const char *lib : {"INDY", "WINHTTP"}) {
        RunBackEnd(QString::fromLatin1(lib), url, smallTask, 100); // warm-up
        Print(lib,
              "small job_process",
              RunBackEnd(QString::fromLatin1(lib), url, smallTask, smallCalls));
        Print(lib, "1 MB replies", RunBackEnd(QString::fromLatin1(lib), url, bigTask, bigCalls));
    }
    auto formBody = [](const QString &ATask) {
        return (QStringLiteral("method=job%5Fprocess&sessionid=0&task=") + ATask).toUtf8();
    };
    Print("curl",
          "small job_process",
          RunCurl(url,
                  formBody(QStringLiteral(
                          "%3Ctask%20provider%3D%22DATASETFETCH%22%20action%3D%22fetch%22%2F%3E")),
                  qsizetype(small.size()),
                  smallCalls));
    Print("curl", "1 MB replies", RunCurl(url, formBody(bigTask), BigReply, bigCalls));

    server.stop();
    listener.join();
    return 0;
}
