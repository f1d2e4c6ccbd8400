// Update from the server, end to end on loopback: the real engine (TUpdateFromServer::ApplyUpdate
// of the CLIENT resource over the HTTP transport, client and server compression on, as the
// default ini has them) against a running appserver; and the peer, curl fetching the same files in
// one process (one kept connection) from a static HTTP server on the same machine.
//
// Usage:
//   bench_update update URL INSTALL [N]  run the update of INSTALL (an existing folder) from URL,
//                                        N files at once ([Updater] Downloads, default 1)
//   bench_update peer REFERENCE OUT      serve REFERENCE over HTTP and fetch every file into OUT
// Each prints one line: what, seconds, files, bytes, MB/s; the update adds the CPU time of the
// process (user + system, all threads) while it ran. bench/update.sh drives both.

#include "platform/text/IniFile.h"
#include "updater/ClientUpdateUtils.h"
#include "updater/Updater_Params.h"
#include "updater/server/NServerMain.h"

#include <httplib.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <sys/resource.h>

#include <cstdio>
#include <thread>

namespace {

// The engine on a chosen installation folder instead of the program's own.
class TBenchEngine : public TUpdateFromServer
{
public:
    explicit TBenchEngine(const QString &AFolder) { FExePath = AFolder + u'/'; }
};

void Count(const QString &AFolder, int &AFiles, qint64 &ABytes)
{
    AFiles = 0;
    ABytes = 0;
    QDirIterator it(AFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        ABytes += it.nextFileInfo().size();
        ++AFiles;
    }
}

void Report(const char *AWhat, double ASeconds, const QString &AFolder, const char *AExtra = "")
{
    int files = 0;
    qint64 bytes = 0;
    Count(AFolder, files, bytes);
    std::printf("%-8s %8.3f s %6d files %12lld bytes %8.1f MB/s%s\n",
                AWhat,
                ASeconds,
                files,
                static_cast<long long>(bytes),
                bytes / ASeconds / 1e6,
                AExtra);
}

// User and system time of the whole process so far, in seconds.
double ProcessCpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int Update(const QString &AURL, const QString &AInstall, int ADownloads)
{
    // The client ini beside the installation, not in it: the result is compared with the
    // reference folder.
    const QString clientIni = AInstall + QStringLiteral(".ini");
    {
        TMemIniFile settings(clientIni);
        settings.WriteInteger(QStringLiteral("Updater"), QStringLiteral("Downloads"), ADownloads);
        settings.UpdateFile();
    }
    TUpdaterParams::Init(QStringLiteral("Software\\NVX\\ClientUpdater\\Bench\\"),
                         QStringLiteral("Navarch"),
                         clientIni);
    // The client's default connection settings: HTTP, both compressions on (empty means on).
    TMemIniFile ini;
    ini.WriteString(QStringLiteral("SERVER"), QStringLiteral("ServerMode"), QStringLiteral("HTTP"));
    ini.WriteString(QStringLiteral("HTTP"), QStringLiteral("URL"), AURL);
    NServer().Init(&ini);
    NServer().OpenNoBody();
    {
        const ComPtr<TBenchEngine> engine = MakeCom<TBenchEngine>(AInstall);
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = ProcessCpuSeconds();
        engine->BeginUpdate();
        try {
            engine->ApplyUpdate({QStringLiteral("CLIENT")});
        } catch (const Exception &e) {
            std::printf("updater failed: %s\n", qPrintable(e.Message()));
            return 1;
        }
        engine->EndUpdate();
        const QByteArray cpu = QStringLiteral(" cpu %1 s")
                                       .arg(ProcessCpuSeconds() - cpuBefore, 0, 'f', 3)
                                       .toLatin1();
        Report("updater", double(timer.nsecsElapsed()) / 1e9, AInstall, cpu.constData());
    }
    NServer().Done();
    TUpdaterParams::FreeInstance();
    return 0;
}

int Peer(const QString &AReference, const QString &AOut)
{
    httplib::Server server;
    server.set_tcp_nodelay(true); // as appserver does
    if (!server.set_mount_point("/", QFile::encodeName(AReference).toStdString()))
        qFatal("cannot serve %s", qPrintable(AReference));
    const int port = server.bind_to_any_port("127.0.0.1");
    // The socket listens from the bind on: curl's connection waits in the backlog if need be.
    std::thread thread([&server] { server.listen_after_bind(); });

    // One curl process, one configuration file: curl keeps the connection for every URL.
    const QString config = AOut + QStringLiteral(".curl");
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(config));
        for (const QString &name : QDir(AReference).entryList(QDir::Files, QDir::Name))
            file.write(QStringLiteral("url = \"http://127.0.0.1:%1/%2\"\noutput = \"%3/%2\"\n")
                               .arg(port)
                               .arg(name, AOut)
                               .toUtf8());
    }
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.setProcessChannelMode(QProcess::ForwardedChannels);
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-K"), config});
    if (!curl.waitForFinished(600'000) || curl.exitCode() != 0)
        qFatal("curl failed");
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    server.stop();
    thread.join();
    QFile::remove(config);
    Report("curl", seconds, AOut);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The engine may open its windows; nobody looks at them here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if ((args.size() == 4 || args.size() == 5) && args[1] == u"update")
        return Update(args[2], args[3], args.size() == 5 ? args[4].toInt() : 1);
    if (args.size() == 4 && args[1] == u"peer")
        return Peer(args[2], args[3]);
    std::fprintf(stderr,
                 "usage: bench_update update URL INSTALL | bench_update peer REFERENCE OUT\n");
    return 2;
}
