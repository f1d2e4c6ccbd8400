#include "StrUtil.h"

#include <array>
#include <cstdint>

namespace {

// ---- MIME Base64 -------------------------------------------------------------------------------
// Every downloaded file passes through the decoder, so both directions are table-driven and work
// on whole groups of four characters where they can.

constexpr char kBase64Alphabet[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr qsizetype kBase64LineLength = 76;
constexpr uint8_t kBase64Pad = 0x80;
constexpr uint8_t kBase64Skip = 0xFF;

constexpr std::array<uint8_t, 256> MakeBase64DecodeTable()
{
    std::array<uint8_t, 256> table{};
    for (auto &v : table)
        v = kBase64Skip;
    for (uint8_t i = 0; i < 64; ++i)
        table[uint8_t(kBase64Alphabet[i])] = i;
    table['='] = kBase64Pad;
    return table;
}
constexpr std::array<uint8_t, 256> kBase64DecodeTable = MakeBase64DecodeTable();

qsizetype Base64EncodedLength(qsizetype bytes)
{
    const qsizetype chars = (bytes + 2) / 3 * 4;
    const qsizetype lines = (chars + kBase64LineLength - 1) / kBase64LineLength;
    return chars + (lines > 1 ? 2 * (lines - 1) : 0);
}

// The line length is a multiple of four, so a line break only ever falls between two groups.
void Base64EncodeInto(const uint8_t *in, qsizetype n, char16_t *out)
{
    qsizetype column = 0;
    auto breakLine = [&] {
        if (column == kBase64LineLength) {
            *out++ = u'\r';
            *out++ = u'\n';
            column = 0;
        }
    };
    qsizetype i = 0;
    for (; n - i >= 3; i += 3) {
        breakLine();
        const uint32_t t = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out[0] = char16_t(kBase64Alphabet[t >> 18]);
        out[1] = char16_t(kBase64Alphabet[(t >> 12) & 63]);
        out[2] = char16_t(kBase64Alphabet[(t >> 6) & 63]);
        out[3] = char16_t(kBase64Alphabet[t & 63]);
        out += 4;
        column += 4;
    }
    if (i < n) {
        breakLine();
        const bool two = n - i == 2;
        const uint32_t t = uint32_t(in[i]) << 16 | (two ? uint32_t(in[i + 1]) << 8 : 0);
        out[0] = char16_t(kBase64Alphabet[t >> 18]);
        out[1] = char16_t(kBase64Alphabet[(t >> 12) & 63]);
        out[2] = two ? char16_t(kBase64Alphabet[(t >> 6) & 63]) : u'=';
        out[3] = u'=';
    }
}

inline uint8_t Base64Value(char16_t c)
{
    return c < 256 ? kBase64DecodeTable[c] : kBase64Skip;
}

QByteArray Base64DecodeChars(const char16_t *p, qsizetype n)
{
    QByteArray result(n / 4 * 3 + 3, Qt::Uninitialized);
    auto *out = reinterpret_cast<uint8_t *>(result.data());
    const char16_t *end = p + n;
    uint32_t acc = 0;
    int count = 0; // characters of the current group seen so far
    while (p < end) {
        if (count == 0 && end - p >= 4) {
            const uint32_t a = Base64Value(p[0]), b = Base64Value(p[1]), c = Base64Value(p[2]),
                           d = Base64Value(p[3]);
            if ((a | b | c | d) < 64) {
                const uint32_t t = a << 18 | b << 12 | c << 6 | d;
                out[0] = uint8_t(t >> 16);
                out[1] = uint8_t(t >> 8);
                out[2] = uint8_t(t);
                out += 3;
                p += 4;
                continue;
            }
        }
        const uint8_t v = Base64Value(*p++);
        if (v == kBase64Pad)
            break;
        if (v == kBase64Skip)
            continue;
        acc = acc << 6 | v;
        if (++count == 4) {
            out[0] = uint8_t(acc >> 16);
            out[1] = uint8_t(acc >> 8);
            out[2] = uint8_t(acc);
            out += 3;
            count = 0;
            acc = 0;
        }
    }
    if (count == 2) {
        *out++ = uint8_t(acc >> 4);
    } else if (count == 3) {
        *out++ = uint8_t(acc >> 10);
        *out++ = uint8_t(acc >> 2);
    }
    result.truncate(out - reinterpret_cast<uint8_t *>(result.data()));
    return result;
}

} // namespace

QString Base64EncodeArray(QByteArrayView bytes)
{
    QString text(Base64EncodedLength(bytes.size()), Qt::Uninitialized);
    Base64EncodeInto(reinterpret_cast<const uint8_t *>(bytes.data()),
                     bytes.size(),
                     reinterpret_cast<char16_t *>(text.data()));
    return text;
}

QString Base64Encode(const Variant &v)
{
    if (VarIsClear(v) || VarIsNull(v))
        return QString();
    return Base64EncodeArray(VarArrayToBytes(v));
}

QByteArray Base64DecodeArray(const QString &text)
{
    return Base64DecodeChars(reinterpret_cast<const char16_t *>(text.constData()), text.size());
}

Variant Base64Decode(const QString &text)
{
    const QByteArray bytes = Base64DecodeArray(text);
    return bytes.isEmpty() ? Null() : VarArrayFromBytes(bytes);
}
