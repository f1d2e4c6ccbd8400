// Measures the file checksum of the updater and the payload codecs.
//   bench_crc32 crc <folder>          CRC32_File over every file of the folder
//   bench_crc32 payload <file>        Base64 and gzip of the file, both directions
// Prints one line per measurement: name, seconds, MB/s.
#include "basalt/utils/KsFileUtils.h"
#include "basalt/utils/StrUtil.h"
#include "platform/codec/GZip.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

void Report(const char *name, qint64 nanoseconds, qint64 bytes)
{
    const double seconds = double(nanoseconds) / 1e9;
    std::printf("%-22s %8.3f s %9.1f MB/s\n", name, seconds, double(bytes) / 1e6 / seconds);
}

int RunCrc(const QString &folder)
{
    // Only plain files directly in the folder are taken, in name order; subfolders are neither
    // entered nor counted.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    qint64 bytes = 0;
    // Folding every checksum into one xor keeps each result in use and gives one figure to compare
    // between runs, whatever order the files come in.
    uint32_t mix = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QFileInfo &file : files) {
        mix ^= CRC32_File(file.filePath());
        // The byte count comes from the directory listing, not from what CRC32_File read.
        bytes += file.size();
    }
    Report("CRC32_File", timer.nsecsElapsed(), bytes);
    std::printf("files %lld, bytes %lld, xor of checksums %08x\n",
                qlonglong(files.size()),
                qlonglong(bytes),
                mix);
    return 0;
}

// Runs one step under its own timer and hands back its result, so the caller can check the round
// trip after timing it.
template<class F>
auto Timed(const char *name, qint64 bytes, F f)
{
    QElapsedTimer timer;
    timer.start();
    auto result = f();
    Report(name, timer.nsecsElapsed(), bytes);
    return result;
}

int RunPayload(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(fileName));
        return 1;
    }
    const QByteArray data = file.readAll();
    const qint64 n = data.size();
    // Every step is reported against the original file size n, so decode and decompress rates are
    // per byte of the source, not of the encoded or packed input.
    const QString text = Timed("Base64EncodeArray", n, [&] { return Base64EncodeArray(data); });
    const QByteArray decoded = Timed("Base64DecodeArray", n, [&] {
        return Base64DecodeArray(text);
    });
    const QByteArray packed = Timed("GZipCompress", n, [&] { return GZipCompress(data); });
    const QByteArray unpacked = Timed("GZipDecompress", n, [&] { return GZipDecompress(packed); });
    std::printf("gzip ratio %.3f\n", double(packed.size()) / double(n));
    // Exit code 2 means a round trip did not give back the original bytes; 1 is kept for a file
    // that cannot be opened.
    return decoded == data && unpacked == data ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "crc")
        return RunCrc(args[2]);
    if (args.size() == 3 && args[1] == "payload")
        return RunPayload(args[2]);
    std::fprintf(stderr, "usage: bench_crc32 crc <folder> | payload <file>\n");
    return 1;
}
