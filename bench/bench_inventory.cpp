// Inventory speed: TFilesList::BuildFileList with the default resource masks plus a recursive
// mask, without and with every CRC-32 read, against `find` (listing) and `find | xargs cat`
// (reading) over the same files, page cache warm.
//
// Usage: bench_inventory [--large | folder]
//   no argument: a temporary installation of 10,000 small files (1-16 KiB) in 200 folders;
//   --large:     a temporary installation of 5,000 files, 1 GB in all, in 100 folders;
//   folder:      an existing installation.

#include "updater/ClientUpdateClasses.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace {

struct TShape
{
    int Folders;
    int FilesPerFolder;
    int MinSize;
    int MaxSize;
};
// Roughly the mix of libraries, forms and scripts of a client install.
constexpr TShape Small{200, 50, 1024, 16 * 1024};
// 5,000 files of 1 GB: sizes spread evenly up to twice the mean of 200 KB.
constexpr TShape Large{100, 50, 1024, 399 * 1024};

qint64 MakeInstallation(const QString &root, const TShape &shape)
{
    std::mt19937 random(42);
    std::uniform_int_distribution<int> size(shape.MinSize, shape.MaxSize);
    const char *extensions[] = {".bpl", ".ocx", ".frf", ".ini", ".dat"};
    QByteArray block(shape.MaxSize, '\0');
    for (char &c : block)
        c = char(random());
    qint64 total = 0;
    for (int d = 0; d < shape.Folders; ++d) {
        const QString folder
                = QStringLiteral("%1/Module%2").arg(root).arg(d, 3, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        for (int f = 0; f < shape.FilesPerFolder; ++f) {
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
    const QString arg = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool generated = arg.isEmpty() || arg == u"--large";
    const QString root = generated ? temp.path() : arg;
    qint64 totalBytes = 0;
    if (generated)
        totalBytes = MakeInstallation(root, arg.isEmpty() ? Small : Large);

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

    const QString quoted = QLatin1Char('\'') + root + QLatin1Char('\'');
    double peer = 0;
    for (int r = 0; r < rounds; ++r)
        peer += RunShell(QStringLiteral("find %1 -type f > /dev/null").arg(quoted));
    Report("peer: find -type f", files, 0, peer / rounds);

    // Ours and cat take turns, so that load from elsewhere on the machine hits both alike.
    quint32 sum = 0;
    double ours = 0;
    peer = 0;
    for (int r = 0; r < rounds; ++r) {
        timer.start();
        list.BuildFileList(masks, root);
        for (int i = 0; i < list.Count(); ++i)
            sum ^= list.GetData(i)->CRC32();
        ours += Seconds(timer);
        peer += RunShell(
                QStringLiteral("find %1 -type f -print0 | xargs -0 cat > /dev/null").arg(quoted));
    }
    Report("BuildFileList + CRC-32 of every file", files, totalBytes, ours / rounds);
    Report("peer: find -type f | xargs cat", files, totalBytes, peer / rounds);
    std::printf("BuildFileList + CRC-32 takes %.2fx the time of cat\n", ours / peer);
    std::printf("(checksum xor %08x)\n", sum);
    return 0;
}
