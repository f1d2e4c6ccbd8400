// The HTTP transport against the development application server (appserver) on loopback:
// 10,000 small job_process calls and 200 calls with 1 MB replies through each back end, beside
// curl posting the same bodies to the same server from one process (with --next, so it keeps its
// connection as our pool does).
//
// The calls are ECHO tasks of a logged-in session: "echo" answers the task itself (a short
// reply), "payload" a document of 1 MB. Every figure includes the server's own work, the same
// for all three clients.
//
// Usage: bench_http APPSERVER [small-calls] [big-calls]   (bench/http.sh runs it)

#include "updater/server/HTTPClient.h"
#include "updater/server/NServerConn.Http.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Sent as the size attribute of the "payload" task, so each big reply carries a document of
// 1,048,576 bytes.
constexpr int BigReply = 1024 * 1024;

struct TFigures
{
    double Seconds = 0;
    int Calls = 0;
    // Bytes of the replies received, which Print turns into MB/s.
    qint64 Bytes = 0;
};

void Print(const char *AName, const char *AWhat, const TFigures &AFigures)
{
    // Rates come from the totals: 10,000 calls in 2 s print 5000 calls/s.
    std::printf("%-8s %-18s %6d calls %8.3f s %9.0f calls/s %8.1f MB/s\n",
                AName,
                AWhat,
                AFigures.Calls,
                AFigures.Seconds,
                AFigures.Calls / AFigures.Seconds,
                static_cast<double>(AFigures.Bytes) / AFigures.Seconds / 1e6);
}

// appserver on a free port, its per-request log discarded.
class TServer
{
public:
    explicit TServer(const QString &AProgram)
    {
        // Only standard output is read below, for the port line; standard error goes to the null
        // device.
        FProcess.setStandardErrorFile(QProcess::nullDevice());
        // Port 0 lets the server pick a free port, which it reports on its first line of standard
        // output.
        FProcess.start(AProgram, {QStringLiteral("--port"), QStringLiteral("0")});
        const QDeadlineTimer deadline(10000);
        // Waits up to ten seconds for that first line, stopping early if the server exits.
        while (!FProcess.canReadLine() && !deadline.hasExpired()
               && FProcess.state() != QProcess::NotRunning)
            FProcess.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        const QRegularExpressionMatch match
                = QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"))
                          .match(QString::fromUtf8(FProcess.readLine()));
        // No matching line (timeout, early exit or other text) ends the benchmark before any call
        // is made.
        if (!match.hasMatch()) {
            std::fprintf(stderr, "appserver did not start\n");
            std::exit(1);
        }
        Url = QStringLiteral("http://127.0.0.1:%1/srv").arg(match.captured(1));
    }
    ~TServer()
    {
        // Asks the server to stop and gives it five seconds to exit.
        FProcess.terminate();
        FProcess.waitForFinished(5000);
    }

    QString Url;

private:
    QProcess FProcess;
};

QString Task(const QString &AAction, const QString &AAttrs)
{
    // TRUST_CODE is the lowercase hex MD5 of the tag name followed by the action; zip_result="0"
    // goes with every task, and callers pass extra attributes with a leading space.
    const QString trust = QString::fromLatin1(
            QCryptographicHash::hash("ECHO" + AAction.toUtf8(), QCryptographicHash::Md5).toHex());
    return QStringLiteral("<ECHO action=\"%1\"%2 TRUST_CODE=\"%3\" zip_result=\"0\"/>")
            .arg(AAction, AAttrs, trust);
}

ComPtr<TfxHTTPConnection> Connection(const QString &ALib, const QString &AUrl)
{
    // The connection reads its settings through this callback: "HttpLib" chooses the back end,
    // "URL" the address, and every other setting comes back empty.
    return MakeCom<TfxHTTPConnection>([&](const QString &, const QString &AIdent) {
        if (AIdent == u"HttpLib")
            return ALib;
        return AIdent == u"URL" ? AUrl : QString();
    });
}

// Logs "nobody" in and returns the session id.
qint64 Login(const QString &AUrl)
{
    // The password is sent as "ver3:" followed by the uppercase hex MD5 of an empty input; the
    // trust code is the MD5 of tag and action, as in Task.
    const QString hash = QString::fromLatin1(
            QCryptographicHash::hash("", QCryptographicHash::Md5).toHex().toUpper());
    const QString trust = QString::fromLatin1(
            QCryptographicHash::hash("SESSIONPROVIDERlogin", QCryptographicHash::Md5).toHex());
    // Login always goes through the INDY back end; the session it returns then serves every back
    // end and curl.
    const QString reply
            = Connection(QStringLiteral("INDY"), AUrl)
                      ->ProcessJob(QStringLiteral(
                                           "<SESSIONPROVIDER action=\"login\" "
                                           "LOGIN=\"nobody\" PASSWORD=\"ver3:%1\" BUDGET_ID=\"0\" "
                                           "CURDATE=\"2024-03-05\" "
                                           "TRUST_CODE=\"%2\"/>")
                                           .arg(hash, trust),
                                   false);
    const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("SESSION_ID=\"(\\d+)\"")).match(reply);
    // Without SESSION_ID in the reply the benchmark stops and shows what the server sent.
    if (!match.hasMatch()) {
        std::fprintf(stderr, "login failed: %s\n", qPrintable(reply));
        std::exit(1);
    }
    return match.captured(1).toLongLong();
}

TFigures RunBackEnd(
        const QString &ALib, const QString &AUrl, qint64 ASession, const QString &ATask, int ACalls)
{
    // One connection per run, reused for every call, so its pool can keep the connection open
    // between calls.
    auto connection = Connection(ALib, AUrl);
    connection->SetSessionID(ASession);
    qint64 bytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < ACalls; ++i)
        bytes += connection->ProcessJob(ATask, false).toUtf8().size();
    return TFigures{static_cast<double>(timer.nsecsElapsed()) / 1e9, ACalls, bytes};
}

// The form body the transport sends for the task.
QByteArray FormBody(qint64 ASession, const QString &ATask)
{
    TfxHttpParams params;
    params.SetParam(QStringLiteral("method"), QStringLiteral("job_process"));
    params.SetParam(QStringLiteral("sessionid"), static_cast<long long>(ASession));
    params.SetParam(QStringLiteral("task"), ATask);
    return params.GetURLStr().toUtf8();
}

// curl with one config file that lists every request, separated by "next".
TFigures RunCurl(const QString &AUrl, const QByteArray &ABody, int ACalls)
{
    // Without curl, or when a file cannot be written, the figures stay zero and main skips the
    // curl ratio.
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    QTemporaryDir dir;
    QFile body(dir.filePath(QStringLiteral("body")));
    QFile config(dir.filePath(QStringLiteral("config")));
    if (curl.isEmpty() || !body.open(QIODevice::WriteOnly) || !config.open(QIODevice::WriteOnly))
        return TFigures{};
    // The body is written once; every request in the config posts it from that file.
    body.write(ABody);
    body.close();
    // Each request writes its downloaded size on a line of its own, summed below into the byte
    // count; the reply itself goes to /dev/null.
    const QByteArray entry
            = QStringLiteral(
                      "url = \"%1\"\ndata-binary = \"@%2\"\n"
                      "header = \"Content-Type: application/x-www-form-urlencoded;charset=utf-8\"\n"
                      "write-out = \"%{size_download}\\n\"\noutput = \"/dev/null\"\n")
                      .arg(AUrl, body.fileName())
                      .toUtf8();
    for (int i = 0; i < ACalls; ++i) {
        if (i > 0)
            config.write("next\n");
        config.write(entry);
    }
    config.close();
    // The timing includes starting the curl process, done once for all calls.
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(curl, {QStringLiteral("-s"), QStringLiteral("-K"), config.fileName()});
    process.waitForFinished(-1);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    // A failure is reported, but the figures are still returned.
    if (process.exitCode() != 0)
        std::fprintf(stderr, "curl failed: %s\n", process.readAllStandardError().constData());
    qint64 bytes = 0;
    for (const QByteArray &size : process.readAllStandardOutput().split('\n'))
        bytes += size.toLongLong();
    return TFigures{seconds, ACalls, bytes};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // argv[1] is the appserver program to start; the call counts are optional.
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_http APPSERVER [small-calls] [big-calls]\n");
        return 2;
    }
    const int smallCalls = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int bigCalls = argc > 3 ? std::atoi(argv[3]) : 200;
    const TServer server(QString::fromLocal8Bit(argv[1]));
    const qint64 session = Login(server.Url);

    const QString smallTask = Task(QStringLiteral("echo"), QStringLiteral(" VALUE=\"1\""));
    const QString bigTask = Task(QStringLiteral("payload"),
                                 QStringLiteral(" size=\"%1\"").arg(BigReply));
    std::printf("appserver on loopback, %d small calls, %d calls with 1 MB replies\n",
                smallCalls,
                bigCalls);
    TFigures indySmall;
    for (const char *lib : {"INDY", "WINHTTP"}) {
        const QString name = QString::fromLatin1(lib);
        // A hundred untimed calls first, so connection setup does not fall into the timed run.
        RunBackEnd(name, server.Url, session, smallTask, 100); // warm-up
        const TFigures small = RunBackEnd(name, server.Url, session, smallTask, smallCalls);
        Print(lib, "small job_process", small);
        Print(lib, "1 MB replies", RunBackEnd(name, server.Url, session, bigTask, bigCalls));
        // INDY's small-call figures are kept for the ratio to curl.
        if (name == u"INDY")
            indySmall = small;
    }
    const TFigures curlSmall = RunCurl(server.Url, FormBody(session, smallTask), smallCalls);
    Print("curl", "small job_process", curlSmall);
    Print("curl", "1 MB replies", RunCurl(server.Url, FormBody(session, bigTask), bigCalls));
    // The ratio is INDY's seconds over curl's, so 2.4 s against 1.2 s prints 2.00x; it is skipped
    // when curl did not run.
    if (curlSmall.Seconds > 0)
        std::printf("socket back end / curl, small calls: %.2fx curl's time\n",
                    indySmall.Seconds / curlSmall.Seconds);
    return 0;
}
