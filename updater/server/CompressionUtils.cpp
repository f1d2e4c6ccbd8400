/*
 * Applies and removes the "gzipv2" framing: compression puts the six-byte mark in front of a gzip
 * stream. Each unpacking path checks for the mark first, passes an unmarked payload through
 * unchanged, and strips trailing padding from what it gunzips. Stream inputs go through
 * WholeStream, so a QBuffer reply is used in place and any other device is read again from its
 * start. TPackedReply keeps the raw body, gunzips only a head when it is built, and unpacks the
 * full text again on each UnpackInto or Text call.
 */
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
    // The cast stops bytes of 128 and above, such as UTF-8 continuation bytes, from reading as
    // negative and being cut off; for example "ab \r\n" gives 2.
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

// A framed body's text into AOut, whose memory is reused; any other body as it is.
void UnframeInto(const QByteArray &ABody, QByteArray &AOut)
{
    if (!IsGZipV2(ABody)) {
        AOut = ABody;
        return;
    }
    GZipDecompressInto(QByteArrayView(ABody).sliced(Signature.size()), AOut);
    AOut.truncate(WithoutTrailingBlanks(AOut));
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
    // The test is strictly greater, so a text of exactly 8192 bytes stays plain.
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

QString GZipV2DecompressText(QIODevice &stream)
{
    QByteArray text;
    UnframeInto(WholeStream(stream), text);
    return QString::fromUtf8(text);
}

TPackedReply::TPackedReply(QByteArray ABody)
    : FBody(std::move(ABody))
{
    if (!IsGZipV2(FBody)) {
        FHead = FBody;
        return;
    }
    FHead = GZipDecompressHead(QByteArrayView(FBody).sliced(Signature.size()), HeadSize);
    // Padding is trimmed only when the whole text fit in the head, because a full head may end in
    // blanks that are followed by more text.
    if (FHead.size() < HeadSize)
        FHead.truncate(WithoutTrailingBlanks(FHead));
}

TPackedReply::TPackedReply(QIODevice &ADocument)
    : TPackedReply(WholeStream(ADocument))
{}

void TPackedReply::UnpackInto(QByteArray &AText) const
{
    UnframeInto(FBody, AText);
}

QByteArray TPackedReply::Text() const
{
    QByteArray text;
    UnpackInto(text);
    return text;
}
