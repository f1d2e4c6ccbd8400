#include "basalt/utils/KsFileUtils.h"

#include "platform/codec/Crc32.h"
#include "platform/core/ResourceString.h"
#include "platform/os/Files.h"

#include <QFile>
#include <QScopeGuard>

static TResourceString SFOpenError("Cannot open file \"%1\". %2");
static TResourceString SReadError("Stream read error. %1");

namespace {

// Big blocks keep the number of system calls low; the checksum does not depend on the block size.
constexpr qint64 kReadBlock = 256 * 1024;

// Opens a file for reading only. Nothing on this system keeps other processes from reading,
// writing or deleting it meanwhile, which is the sharing the updater needs.
void OpenForReading(QFile &file)
{
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EFOpenError(SFOpenError.Load().arg(file.fileName(), file.errorString()));
}

// Feeds the rest of the device to `consume` in blocks.
template<class Consume>
void ReadBlocks(QIODevice &device, Consume consume)
{
    QByteArray block(kReadBlock, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device.read(block.data(), kReadBlock);
        if (n < 0)
            throw EReadError(SReadError.Load().arg(device.errorString()));
        if (n == 0)
            return;
        consume(block.constData(), n);
    }
}

uint32_t Crc32OfRest(QIODevice &device)
{
    uint32_t crc = 0;
    ReadBlocks(device,
               [&](const char *data, qint64 n) { crc = Crc32Update(crc, data, size_t(n)); });
    return crc;
}

} // namespace

QString CheckPath(const QString &path)
{
    if (path.isEmpty() || path.endsWith(u'\\'))
        return path;
    return path + u'\\';
}

QString NormalizeFileName(const QString &name)
{
    QString result = name;
    result.replace(u'/', u'\\');
    if (result.size() > 1) {
        // One left-to-right pass from the second character: "\\\\" at the start stays a UNC prefix.
        QString rest = result.mid(1);
        rest.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        result = result.left(1) + rest;
    }
    while (result.size() >= 2 && result.endsWith(u'\\'))
        result.chop(1);
    return result;
}

Variant GetByteArrayOfFileContent(const QString &name, int64_t &size)
{
    QFile file(ToNativePath(name));
    OpenForReading(file);
    QByteArray content;
    if (const qint64 expected = file.size(); expected > 0)
        content.reserve(expected);
    ReadBlocks(file, [&](const char *data, qint64 n) { content.append(data, n); });
    size = content.size();
    return VarArrayFromBytes(content);
}

uint32_t CRC32_Stream(QIODevice *stream)
{
    if (!stream || stream->size() == 0)
        return 0;
    const qint64 position = stream->pos();
    if (!stream->seek(0))
        throw EReadError(SReadError.Load().arg(stream->errorString()));
    const auto restore = qScopeGuard([stream, position] { stream->seek(position); });
    return Crc32OfRest(*stream);
}

uint32_t CRC32_File(const QString &name)
{
    QFile file(ToNativePath(name));
    OpenForReading(file);
    return Crc32OfRest(file);
}
