#include "platform/codec/Base64.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

constexpr std::string_view kAlphabet
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint16_t kInvalid = 0x8000;

// The twelve bits of every pair of characters (the first in the low byte of the index), or a bit
// that no valid pair sets: a group of four characters is two loads from it, and one test per run
// of groups tells whether any character was outside the alphabet. 128 KB, made once.
struct TPairTable
{
    uint16_t Bits[65536];

    TPairTable()
    {
        std::fill(std::begin(Bits), std::end(Bits), kInvalid);
        for (uint16_t i = 0; i < 64; ++i)
            for (uint16_t j = 0; j < 64; ++j)
                Bits[uint8_t(kAlphabet[i]) | uint8_t(kAlphabet[j]) << 8] = uint16_t(i << 6 | j);
    }
    uint16_t operator[](size_t AIndex) const { return Bits[AIndex]; }
};

const TPairTable GPairs;

inline uint16_t Pair(const TPairTable &ATable, const uint8_t *p)
{
    return ATable[p[0] | p[1] << 8];
}

// The six bits of one character, from the pair it makes with "A" (whose bits are 0).
inline uint16_t Single(const TPairTable &ATable, uint8_t c)
{
    const uint16_t v = ATable[c | uint8_t('A') << 8];
    return v & kInvalid ? kInvalid : uint16_t(v >> 6);
}

} // namespace

bool Base64DecodeCanonical(QByteArrayView text, QByteArray &out)
{
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return false;
    const TPairTable &table = GPairs;
    const auto *p = reinterpret_cast<const uint8_t *>(text.data());
    // The last group may end in one or two "=": decoded apart from the full groups.
    const qsizetype padding = n == 0 ? 0 : p[n - 1] != '=' ? 0 : p[n - 2] != '=' ? 1 : 2;
    const qsizetype full = padding ? n / 4 - 1 : n / 4;
    out.resize(n / 4 * 3 - padding);
    auto *o = reinterpret_cast<uint8_t *>(out.data());
    uint32_t invalid = 0;
    qsizetype g = 0;
    // Two groups at a time into one 8-byte store, of which the next round overwrites the last
    // two bytes; the last groups go one by one so nothing is written past the end.
    for (; g + 3 <= full; g += 2) {
        uint64_t w;
        std::memcpy(&w, p + g * 4, 8);
        w = qFromLittleEndian(w);
        const uint32_t a = table[w & 0xFFFF], b = table[w >> 16 & 0xFFFF],
                       c = table[w >> 32 & 0xFFFF], d = table[w >> 48];
        invalid |= a | b | c | d;
        const uint64_t v = qToBigEndian((uint64_t(a << 12 | b) << 24 | (c << 12 | d)) << 16);
        std::memcpy(o + g * 3, &v, 8);
    }
    for (; g < full; ++g) {
        const uint32_t a = Pair(table, p + g * 4), b = Pair(table, p + g * 4 + 2);
        invalid |= a | b;
        const uint32_t v = a << 12 | b;
        o[g * 3] = uint8_t(v >> 16);
        o[g * 3 + 1] = uint8_t(v >> 8);
        o[g * 3 + 2] = uint8_t(v);
    }
    if (padding) {
        // The bits the padding leaves over are dropped, as every decoder does.
        const uint8_t *last = p + full * 4;
        const uint32_t a = Pair(table, last);
        const uint32_t b = padding == 1 ? Single(table, last[2]) : 0;
        invalid |= a | b;
        const uint32_t v = a << 12 | b << 6;
        o[full * 3] = uint8_t(v >> 16);
        if (padding == 1)
            o[full * 3 + 1] = uint8_t(v >> 8);
    }
    return (invalid & kInvalid) == 0;
}
