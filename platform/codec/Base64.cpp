#include "platform/codec/Base64.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QOR_BASE64_AVX2 1
#endif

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

#ifdef QOR_BASE64_AVX2

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The 16-byte lookup tables, each the same in both halves of a register (a lookup stays within
// its half).
// clang-format off
constexpr int8_t kLowClasses[16] = {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                    0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A};
constexpr int8_t kHighClasses[16] = {0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                     0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
// clang-format on
constexpr int8_t kShifts[16] = {0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr int8_t kLaneBytes[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1};

__attribute__((target("avx2"))) __m256i BothHalves(const int8_t (&ATable)[16])
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ATable)));
}

// The groups of four characters that can be decoded 32 characters at a time while a 32-byte
// store of the 24 bytes they give still fits into AOutSize; returns how many groups that was, or
// -1 when any of those characters is outside the alphabet.
// Each character's high and low nibble look up a class bit each: characters of the alphabet
// never share one. The high nibble, and "/" apart, gives what to add to the character to get its
// six bits; four times six bits are then merged into three bytes per 32-bit lane.
__attribute__((target("avx2"))) qsizetype DecodeGroupsAvx2(const uint8_t *AText,
                                                           qsizetype AGroups,
                                                           uint8_t *AOut,
                                                           qsizetype AOutSize)
{
    const __m256i lowClasses = BothHalves(kLowClasses);
    const __m256i highClasses = BothHalves(kHighClasses);
    const __m256i shifts = BothHalves(kShifts);
    const __m256i slash = _mm256_set1_epi8(0x2F);
    const __m256i pairWeights = _mm256_set1_epi32(0x01400140);
    const __m256i quadWeights = _mm256_set1_epi32(0x00011000);
    const __m256i laneBytes = BothHalves(kLaneBytes);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    __m256i invalid = _mm256_setzero_si256();
    qsizetype g = 0;
    for (; g + 8 <= AGroups && g * 3 + 32 <= AOutSize; g += 8) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(AText + g * 4));
        // The mask keeps the nibble and clears bit 7, which would make the lookup give 0.
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), slash);
        const __m256i low = _mm256_and_si256(text, slash);
        invalid = _mm256_or_si256(invalid,
                                  _mm256_and_si256(_mm256_shuffle_epi8(lowClasses, low),
                                                   _mm256_shuffle_epi8(highClasses, high)));
        const __m256i isSlash = _mm256_cmpeq_epi8(text, slash);
        const __m256i bits = _mm256_add_epi8(text,
                                             _mm256_shuffle_epi8(shifts,
                                                                 _mm256_add_epi8(isSlash, high)));
        const __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(bits, pairWeights),
                                                 quadWeights);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(merged, laneBytes),
                                                          lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(AOut + g * 3), bytes);
    }
    return _mm256_testz_si256(invalid, invalid) ? g : -1;
}

#endif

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
#ifdef QOR_BASE64_AVX2
    if (HasAvx2()) {
        g = DecodeGroupsAvx2(p, full, o, out.size());
        if (g < 0)
            return false;
    }
#endif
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
