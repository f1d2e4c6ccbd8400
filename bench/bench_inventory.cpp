// Inventory speed: TFilesList::BuildFileList over an installation of 10,000 files in 200 folders
// with the default resource masks plus a recursive mask, without and with every CRC-32 read,
// against `find` (listing) and `find | xargs cat` (reading) over the same files.
//
// Usage: bench_inventory [folder]   (a temporary folder is filled when none is given)

#include "ClientUpdateClasses.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace {

constexpr int Folders = 200;
constexpr int FilesPerFolder = 50;

// Sizes from 1 to 16 KiB; roughly the mix of libraries, forms and scripts of a client install.
qint64 MakeInstallation(const QString &root)
{
    std::mt19937 random(42);
    std::uniform_int_distribution<int> size(1024, 16 * 1024);
    const char *extensions[] = {".bpl", ".ocx", ".frf", ".ini", ".dat"};
    QByteArray block(16 * 1024, '\0');
    for (char &c : block)
        c = char(random());
    qint64 total = 0;
    for (int d = 0; d < Folders; ++d) {
        const QString folder
                = QStringLiteral("%1/Module%2").arg(root).arg(d, 3, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        for (int f = 0; f < FilesPerFolder; ++f) {
            QFile file(QStringLiteral("%1/File%2%3")
                               .arg(folder)
                               .arg(f)
                               .arg(QLatin1String(extensions[f % 5])));
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(file.fileName()));
            const int n = size(random);
            file.write(block.constData(), n);
            total += n;
        }
    }
    return total;
}

double Seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

void Report(const char *what, int files, qint64 bytes, double seconds)
{
    if (bytes == 0)
        std::printf("%-44s %8.3f s %12.0f files/s\n", what, seconds, files / seconds);
    else
        std::printf("%-44s %8.3f s %12.0f files/s %10.1f MB/s\n",
                    what,
                    seconds,
                    files / seconds,
                    bytes / seconds / 1e6);
}

double RunShell(const QString &command)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!process.waitForFinished(600'000) || process.exitCode() != 0)
        qFatal("peer command failed: %s", qPrintable(command));
    return Seconds(timer);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    qint64 totalBytes = 0;
    if (argc <= 1)
        totalBytes = MakeInstallation(root);

    const QStringList masks = {QStringLiteral("*.INI"),
                               QStringLiteral("UPDATER"),
                               QStringLiteral("NAVARCH"),
                               QStringLiteral("*.OCX"),
                               QStringLiteral("KILLCACHE.BAT"),
                               QStringLiteral("*.BPL"),
                               QStringLiteral("*\\*.*")};
    const int rounds = 5;
    TFilesList list;
    list.BuildFileList(masks, root); // warms the page cache and the directory entries
    int files = list.Count();
    if (totalBytes == 0) {
        for (int i = 0; i < files; ++i)
            totalBytes += list.GetData(i)->Size();
    }
    std::printf("installation: %d files, %.1f MB, %d rounds each (warm cache)\n",
                files,
                totalBytes / 1e6,
                rounds);

    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r)
        list.BuildFileList(masks, root);
    Report("BuildFileList", files, 0, Seconds(timer) / rounds);

    timer.start();
    quint32 sum = 0;
    for (int r = 0; r < rounds; ++r) {
        list.BuildFileList(masks, root);
        for (int i = 0; i < list.Count(); ++i)
            sum ^= list.GetData(i)->CRC32();
    }
    Report("BuildFileList + CRC-32 of every file", files, totalBytes, Seconds(timer) / rounds);

    const QString quoted = QLatin1Char('\'') + root + QLatin1Char('\'');
    double peer = 0;
    for (int r = 0; r < rounds; ++r)
        peer += RunShell(QStringLiteral("find %1 -type f > /dev/null").arg(quoted));
    Report("peer: find -type f", files, 0, peer / rounds);
    peer = 0;
    for (int r = 0; r < rounds; ++r)
        peer += RunShell(
                QStringLiteral("find %1 -type f -print0 | xargs -0 cat > /dev/null").arg(quoted));
    Report("peer: find -type f | xargs cat", files, totalBytes, peer / rounds);
    std::printf("(checksum xor %08x)\n", sum);
    return 0;
}
