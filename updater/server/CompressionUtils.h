#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QIODevice;
class QString;

// The "gzipv2" framing of payloads exchanged with the application server: a compressed payload
// is the six ASCII bytes "gzipv2" followed by one gzip member; anything else is plain.
// Stateless; any thread may call these. A corrupt compressed payload raises the decompressor's
// EZDecompressionError (GZip.h).

// Task texts up to this many bytes go plain even when compression is on.
inline constexpr qsizetype GZipV2Threshold = 8192;

// True when the payload carries the "gzipv2" mark.
bool IsGZipV2(QByteArrayView data);
// "gzipv2" + the gzip stream of the data.
QByteArray GZipV2Compress(QByteArrayView data);
// The data framed when it is longer than GZipV2Threshold, else unchanged.
QByteArray GZipV2CompressLarge(QByteArrayView data);
// A framed payload gunzipped, with its trailing control characters and spaces (bytes below 33)
// dropped; any other payload unchanged.
QByteArray GZipV2Decompress(QByteArrayView data);
// The same for a reply document: the whole stream from its start, unframed. The stream's
// position on entry does not matter.
QByteArray GZipV2Decompress(QIODevice &stream);
// The same read as UTF-8 text: a reply as the session hands it on.
QString GZipV2DecompressText(QIODevice &stream);

// A reply body as the transport received it, unpacked only when it is read: a download unpacks
// a piece on the thread that writes it while the request for the next piece is on its way.
// A value; its readers may run on any thread.
class TPackedReply
{
public:
    // How much of a framed reply's text Head unpacks at once: the whole root tag of a piece.
    static constexpr qsizetype HeadSize = 1024;

    TPackedReply() = default;
    // A framed body's head is unpacked here (EZDecompressionError when it cannot be); any other
    // body is the plain text itself.
    explicit TPackedReply(QByteArray ABody);
    // The whole of a reply document (its buffer itself when it is one).
    explicit TPackedReply(QIODevice &ADocument);

    // The text's first bytes: all of a plain text, at most HeadSize of a framed one (trailing
    // blanks dropped when that is all of it).
    QByteArrayView Head() const { return FHead; }
    // The whole text into AText, whose memory is reused, as GZipV2Decompress gives it.
    void UnpackInto(QByteArray &AText) const;
    QByteArray Text() const;

private:
    QByteArray FBody;
    QByteArray FHead;
};
