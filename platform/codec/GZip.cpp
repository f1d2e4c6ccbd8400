#include "platform/codec/GZip.h"

#include "platform/core/Conversions.h"
#include "platform/core/ResourceString.h"
#include "platform/core/Variant.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>

static TResourceString SInvalidGZip("Invalid gzip data: %s");
static TResourceString SGZipTruncated("the stream is truncated");
static TResourceString SGZipTrailing("unexpected data after the end of the stream");
static TResourceString SGZipEmpty("the stream is empty");
static TResourceString SGZipCorrupt("the stream is corrupt or truncated");
static TResourceString SGZipOutOfMemory("Out of memory while compressing");

namespace {

// No deflate stream expands its input by more than this factor; a size claimed beyond it is a lie.
constexpr qsizetype kMaxDeflateRatio = 1032;
constexpr unsigned char kGZipMagic1 = 0x1f;
constexpr unsigned char kGZipMagic2 = 0x8b;

[[noreturn]] void RaiseInvalid(const QString &reason)
{
    throw EZDecompressionError(Format(SInvalidGZip.Load(), {reason}));
}

// libdeflate's objects are kept per thread: a compressor sets its tables up once, not for every
// reply. They are plain pointers, freed by the thread's reaper when the thread ends; a call made
// after that (a server session closed by a destructor at the program's exit, when the thread's
// own objects are already gone) borrows an object for the one call instead.
constexpr int kLevels = 13;
thread_local libdeflate_compressor *tCompressors[kLevels] = {};
thread_local libdeflate_decompressor *tDecompressor = nullptr;
thread_local bool tReaped = false;

struct TReaper
{
    ~TReaper()
    {
        for (libdeflate_compressor *&c : tCompressors) {
            libdeflate_free_compressor(c);
            c = nullptr;
        }
        libdeflate_free_decompressor(tDecompressor);
        tDecompressor = nullptr;
        tReaped = true;
    }
};
thread_local TReaper tReaper;

// The thread's object in ASlot, made on first use; once the thread's objects are reaped, one
// owned by ABorrowed for the call.
template<typename T, typename TAlloc, typename TFree>
T *ThreadObject(T *&ASlot, std::unique_ptr<T, TFree> &ABorrowed, TAlloc AAlloc)
{
    if (ASlot)
        return ASlot;
    if (tReaped) {
        ABorrowed.reset(AAlloc());
        return ABorrowed.get();
    }
    (void)&tReaper; // constructed with the first object, so that it frees them at the end
    ASlot = AAlloc();
    return ASlot;
}

struct TCompressorDeleter
{
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};
struct TDecompressorDeleter
{
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

bool StartsMember(QByteArrayView data)
{
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == kGZipMagic1
           && static_cast<unsigned char>(data[1]) == kGZipMagic2;
}

// The first guess of a member's output size: the size its trailer claims when the input is one
// member (the common case), bounded by what deflate can produce from this much input.
qsizetype FirstCapacity(QByteArrayView member)
{
    const qsizetype bound = member.size() * kMaxDeflateRatio + 64;
    if (member.size() < 18)
        return 64;
    const auto *tail = reinterpret_cast<const unsigned char *>(member.data()) + member.size() - 4;
    const qsizetype claimed = qsizetype(tail[0]) | qsizetype(tail[1]) << 8
                              | qsizetype(tail[2]) << 16 | qsizetype(tail[3]) << 24;
    return std::max<qsizetype>(std::min(claimed, bound), 64);
}

} // namespace

// libdeflate compresses and decompresses whole buffers two to three times faster than zlib; zlib
// stays for streams that arrive in pieces (TGZipDecompressor), which libdeflate cannot do.
void GZipCompressAppend(QByteArrayView data, int level, QByteArray &out)
{
    const int kept = std::clamp(level, 0, kLevels - 1);
    std::unique_ptr<libdeflate_compressor, TCompressorDeleter> borrowed;
    libdeflate_compressor *const c = ThreadObject(tCompressors[kept], borrowed, [kept] {
        return libdeflate_alloc_compressor(kept);
    });
    if (!c)
        throw EZCompressionError(SGZipOutOfMemory);
    const qsizetype start = out.size();
    out.resize(start + qsizetype(libdeflate_gzip_compress_bound(c, size_t(data.size()))));
    const size_t n = libdeflate_gzip_compress(c,
                                              data.data(),
                                              size_t(data.size()),
                                              out.data() + start,
                                              size_t(out.size() - start));
    Q_ASSERT(n != 0); // the buffer has the bound's size
    out.truncate(start + qsizetype(n));
}

QByteArray GZipCompress(QByteArrayView data, int level)
{
    QByteArray out;
    GZipCompressAppend(data, level, out);
    return out;
}

QByteArray GZipDecompress(QByteArrayView data)
{
    QByteArray out;
    GZipDecompressInto(data, out);
    return out;
}

void GZipDecompressInto(QByteArrayView data, QByteArray &out)
{
    if (data.isEmpty())
        RaiseInvalid(SGZipEmpty);
    std::unique_ptr<libdeflate_decompressor, TDecompressorDeleter> borrowed;
    libdeflate_decompressor *const d = ThreadObject(tDecompressor,
                                                    borrowed,
                                                    libdeflate_alloc_decompressor);
    if (!d)
        throw EZCompressionError(SGZipOutOfMemory);

    // Emptied, not freed: a caller that passes the same buffer again reuses its memory.
    out.resize(0);
    QByteArrayView rest = data;
    do {
        if (!StartsMember(rest))
            RaiseInvalid(rest.size() == data.size() ? SGZipCorrupt : SGZipTrailing);
        const qsizetype start = out.size();
        qsizetype capacity = FirstCapacity(rest);
        for (;;) {
            out.resize(start + capacity);
            size_t consumed = 0;
            size_t produced = 0;
            const libdeflate_result r = libdeflate_gzip_decompress_ex(d,
                                                                      rest.data(),
                                                                      size_t(rest.size()),
                                                                      out.data() + start,
                                                                      size_t(capacity),
                                                                      &consumed,
                                                                      &produced);
            if (r == LIBDEFLATE_SUCCESS) {
                out.resize(start + qsizetype(produced));
                rest = rest.sliced(qsizetype(consumed));
                break;
            }
            if (r != LIBDEFLATE_INSUFFICIENT_SPACE)
                RaiseInvalid(SGZipCorrupt);
            // The claimed size was wrong (several members, or over 4 GB): grow and start again.
            if (capacity > std::numeric_limits<qsizetype>::max() / 4 - start)
                RaiseInvalid(SGZipCorrupt);
            capacity *= 2;
        }
    } while (!rest.isEmpty());
}

QByteArray GZipDecompressHead(QByteArrayView data, qsizetype limit)
{
    if (data.isEmpty())
        RaiseInvalid(SGZipEmpty);
    if (!StartsMember(data))
        RaiseInvalid(SGZipCorrupt);
    // zlib, which stops when the output is full; libdeflate unpacks whole members only.
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        throw EZCompressionError(SGZipOutOfMemory);
    struct TEnd
    {
        z_stream &Z;
        ~TEnd() { inflateEnd(&Z); }
    } end{z};
    QByteArray head(std::clamp<qsizetype>(limit, 0, std::numeric_limits<uInt>::max()),
                    Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(std::min<qsizetype>(data.size(), std::numeric_limits<uInt>::max()));
    z.next_out = reinterpret_cast<Bytef *>(head.data());
    z.avail_out = uInt(head.size());
    const int r = inflate(&z, Z_SYNC_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
        RaiseInvalid(z.msg ? QString::fromUtf8(z.msg) : SGZipCorrupt.Load());
    head.truncate(head.size() - qsizetype(z.avail_out));
    return head;
}

struct TGZipDecompressor::TState
{
    z_stream Z{};
    bool InMember = false; // between the first byte of a member and the end of its trailer
    bool SeenMember = false;
    QByteArray Buffer = QByteArray(256 * 1024, Qt::Uninitialized);

    TState()
    {
        // 16 + 15: a gzip wrapper around a deflate stream with the largest window.
        if (inflateInit2(&Z, 16 + MAX_WBITS) != Z_OK)
            throw EZCompressionError(SGZipOutOfMemory);
    }
    ~TState() { inflateEnd(&Z); }
};

TGZipDecompressor::TGZipDecompressor(TSink sink)
    : FState(std::make_unique<TState>())
    , FSink(std::move(sink))
{}

TGZipDecompressor::~TGZipDecompressor() = default;

void TGZipDecompressor::Write(QByteArrayView data)
{
    TState &s = *FState;
    auto *next = reinterpret_cast<const Bytef *>(data.data());
    qsizetype left = data.size();
    while (left > 0) {
        if (!s.InMember) {
            // A new member must start with the magic number; anything else after a complete
            // member is trailing data (zlib would take a lone 0x1f as the start of a header).
            if (s.SeenMember && *next != kGZipMagic1)
                RaiseInvalid(SGZipTrailing);
            s.InMember = true;
        }
        const uInt chunk = uInt(std::min<qsizetype>(left, std::numeric_limits<uInt>::max()));
        s.Z.next_in = const_cast<Bytef *>(next);
        s.Z.avail_in = chunk;
        int r = Z_OK;
        do {
            s.Z.next_out = reinterpret_cast<Bytef *>(s.Buffer.data());
            s.Z.avail_out = uInt(s.Buffer.size());
            r = inflate(&s.Z, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
                RaiseInvalid(s.Z.msg ? QString::fromUtf8(s.Z.msg) : SGZipCorrupt.Load());
            const qsizetype produced = s.Buffer.size() - qsizetype(s.Z.avail_out);
            if (produced > 0)
                FSink(QByteArrayView(s.Buffer.constData(), produced));
        } while (r == Z_OK && s.Z.avail_out == 0);
        const qsizetype used = qsizetype(chunk - s.Z.avail_in);
        if (used == 0 && r != Z_STREAM_END)
            RaiseInvalid(SGZipCorrupt);
        next += used;
        left -= used;
        if (r == Z_STREAM_END) {
            s.InMember = false;
            s.SeenMember = true;
            inflateReset(&s.Z);
        }
    }
}

void TGZipDecompressor::Finish()
{
    if (FState->InMember)
        RaiseInvalid(SGZipTruncated);
    if (!FState->SeenMember)
        RaiseInvalid(SGZipEmpty);
}
