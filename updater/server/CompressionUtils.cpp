#include "updater/server/CompressionUtils.h"

#include "platform/codec/GZip.h"
#include "platform/core/Exception.h"

#include <QBuffer>
#include <QString>

namespace {

constexpr QByteArrayView Signature("gzipv2");

// The server pads compressed replies; the padding is not part of the text.
qsizetype WithoutTrailingBlanks(QByteArrayView data)
{
    qsizetype size = data.size();
    while (size > 0 && static_cast<unsigned char>(data[size - 1]) < 33)
        --size;
    return size;
}

QByteArray DropTrailingBlanks(QByteArray data)
{
    data.truncate(WithoutTrailingBlanks(data));
    return data;
}

// The whole document: the buffer itself when the stream is one (a reply), else read.
QByteArray WholeStream(QIODevice &stream)
{
    if (const auto *buffer = qobject_cast<QBuffer *>(&stream))
        return buffer->data();
    if (!stream.seek(0))
        throw EStreamError(QStringLiteral("Stream read error"));
    return stream.readAll();
}

} // namespace

bool IsGZipV2(QByteArrayView data)
{
    return data.startsWith(Signature);
}

QByteArray GZipV2Compress(QByteArrayView data)
{
    QByteArray result = Signature.toByteArray();
    GZipCompressAppend(data, GZipDefaultLevel, result);
    return result;
}

QByteArray GZipV2CompressLarge(QByteArrayView data)
{
    if (data.size() > GZipV2Threshold)
        return GZipV2Compress(data);
    return data.toByteArray();
}

QByteArray GZipV2Decompress(QByteArrayView data)
{
    if (!IsGZipV2(data))
        return data.toByteArray();
    return DropTrailingBlanks(GZipDecompress(data.sliced(Signature.size())));
}

QByteArray GZipV2Decompress(QIODevice &stream)
{
    return GZipV2Decompress(QByteArrayView(WholeStream(stream)));
}

void GZipV2DecompressInto(QIODevice &stream, QByteArray &out)
{
    const QByteArray document = WholeStream(stream);
    if (!IsGZipV2(document)) {
        out = document;
        return;
    }
    GZipDecompressInto(QByteArrayView(document).sliced(Signature.size()), out);
    out.truncate(WithoutTrailingBlanks(out));
}

QString GZipV2DecompressText(QIODevice &stream)
{
    QByteArray text;
    GZipV2DecompressInto(stream, text);
    return QString::fromUtf8(text);
}
