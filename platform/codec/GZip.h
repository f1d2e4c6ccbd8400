#pragma once

#include "platform/core/Exception.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <memory>

// gzip streams (RFC 1952) as the server and the update packages exchange them.
// EZCompressionError: the compressor could not be set up (out of memory).
// EZDecompressionError: "Invalid gzip data: %s" for a corrupt, truncated or non-gzip stream.
QOR_DECLARE_EXCEPTION(EZCompressionError, Exception);
QOR_DECLARE_EXCEPTION(EZDecompressionError, Exception);

// The deflate level of GZipCompress unless told otherwise (zlib's default).
inline constexpr int GZipDefaultLevel = 6;

// One gzip member holding the data: no file name, no comment, time stamp 0, the given deflate
// level (0 stores, 1 is fastest, 12 smallest). Any thread may call it.
QByteArray GZipCompress(QByteArrayView data, int level = GZipDefaultLevel);
// The same member appended to out (a framing header already in it costs no further copy).
void GZipCompressAppend(QByteArrayView data, int level, QByteArray &out);

// The data of a whole gzip stream (one member or several concatenated). Raises
// EZDecompressionError for corrupt, truncated or empty input and for trailing bytes that are no
// gzip member. Any thread may call it.
QByteArray GZipDecompress(QByteArrayView data);
// The same into out, whose memory is reused when it holds enough: for callers that decompress
// many payloads one after another. out's content is unspecified after a raise.
void GZipDecompressInto(QByteArrayView data, QByteArray &out);
// The first bytes of the data of the stream's first member, at most limit of them (fewer when
// the member holds fewer), without unpacking the rest: what a reader needs to tell a reply's
// kind. Raises EZDecompressionError for input that starts with no gzip member and for data
// corrupt within those bytes; what follows them is not checked.
QByteArray GZipDecompressHead(QByteArrayView data, qsizetype limit);

// Decompresses a gzip stream that arrives in pieces (a download), handing the output to a sink
// as it is produced, so that memory stays bounded whatever the size of the data.
// One object per stream; it is used by one thread at a time.
class TGZipDecompressor
{
public:
    using TSink = std::function<void(QByteArrayView)>;

    // The sink receives every piece of output in order; it is not called after Finish().
    explicit TGZipDecompressor(TSink sink);
    ~TGZipDecompressor();
    TGZipDecompressor(const TGZipDecompressor &) = delete;
    TGZipDecompressor &operator=(const TGZipDecompressor &) = delete;

    // Feeds the next piece of the compressed stream (EZDecompressionError when it is corrupt).
    void Write(QByteArrayView data);
    // Declares the end of the input: raises EZDecompressionError unless the stream ended with a
    // complete member.
    void Finish();

private:
    struct TState;
    std::unique_ptr<TState> FState;
    TSink FSink;
};
