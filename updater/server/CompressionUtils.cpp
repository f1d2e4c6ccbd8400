#include "CompressionUtils.h"

#include "Exception.h"
#include "GZip.h"

#include <QIODevice>

namespace {

constexpr QByteArrayView Signature("gzipv2");

// The server pads compressed replies; the padding is not part of the text.
QByteArray DropTrailingBlanks(QByteArray data)
{
    qsizetype size = data.size();
    while (size > 0 && static_cast<unsigned char>(data[size - 1]) < 33)
        --size;
    data.truncate(size);
    return data;
}

} // namespace

bool IsGZipV2(QByteArrayView data)
{
    return data.startsWith(Signature);
}

QByteArray GZipV2Compress(QByteArrayView data)
{
    QByteArray result = GZipCompress(data);
    result.prepend(Signature.data(), Signature.size());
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
    if (!stream.seek(0))
        throw EStreamError(QStringLiteral("Stream read error"));
    const QByteArray head = stream.read(Signature.size());
    if (head == Signature)
        return DropTrailingBlanks(GZipDecompress(stream.readAll()));
    return head + stream.readAll();
}
