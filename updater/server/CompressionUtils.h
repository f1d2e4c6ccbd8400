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
// The same into out, whose memory is reused: a download unframes hundreds of replies in a row.
void GZipV2DecompressInto(QIODevice &stream, QByteArray &out);
// The same read as UTF-8 text: a reply as the session hands it on.
QString GZipV2DecompressText(QIODevice &stream);
