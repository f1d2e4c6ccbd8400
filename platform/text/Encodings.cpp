/*
 * Converts between QString and the product's byte encodings: UTF-8 and the system locale go
 * through Qt's converters, UTF-16 through plain byte-order swaps, and the two Windows code pages
 * through fixed tables of their upper halves. Every public conversion first passes its encoding
 * through ResolveEncoding, which reads BASALT_ANSI_CODEPAGE anew on each call, so Ansi follows the
 * environment at the moment of conversion. DetectBom takes its marks from EncodingPreamble, so the
 * marks written and the marks recognised come from one place.
 */
#include "platform/text/Encodings.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr int DefaultAnsiCodePage = 1251;

// The upper halves (bytes 0x80..0xFF) of the single-byte code pages. Bytes the code page leaves
// undefined map to the C1 control of the same value, as Windows does, so they round-trip.
using TUpperHalf = std::array<char16_t, 128>;

constexpr TUpperHalf Windows1251Upper = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, //
        0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, //
        0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
        0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, //
        0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, //
        0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, //
        0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, //
        0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, //
        0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, //
        0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, //
        0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, //
        0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, //
        0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, //
        0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, //
        0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, //
        0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, //
};

// Built at compile time: first every upper byte maps to the code point of the same value, then the
// 32 entries for 0x80..0x9F are overwritten from low.
constexpr TUpperHalf Windows1252Upper = [] {
    TUpperHalf table{};
    // 0xA0..0xFF are Latin-1 itself.
    for (int i = 0; i < 128; ++i)
        table[i] = char16_t(0x80 + i);
    constexpr char16_t low[32] = {
            0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
    };
    for (int i = 0; i < 32; ++i)
        table[i] = low[i];
    return table;
}();

// A single-byte code page: the decoding table and, for encoding, the same pairs sorted by
// character so that a character outside ASCII is found by binary search.
class TSingleByteCodePage
{
public:
    // Pairs each table character with its byte and sorts the pairs, at compile time for the two
    // constants below. FUpper is a reference, so the table must outlive the code page, as the
    // namespace-scope tables do.
    explicit constexpr TSingleByteCodePage(const TUpperHalf &upper)
        : FUpper(upper)
    {
        for (int i = 0; i < 128; ++i)
            FReverse[i] = {upper[i], uint8_t(0x80 + i)};
        std::sort(FReverse.begin(), FReverse.end());
    }

    QString Decode(QByteArrayView bytes) const
    {
        QString text(bytes.size(), Qt::Uninitialized);
        auto *out = reinterpret_cast<char16_t *>(text.data());
        for (const char byte : bytes) {
            // Bytes below 0x80 pass through as ASCII; the others index the table, e.g. byte 0xC0
            // reads FUpper[0x40]. The output has exactly one character per byte.
            const auto b = uint8_t(byte);
            *out++ = b < 0x80 ? char16_t(b) : FUpper[b - 0x80];
        }
        return text;
    }

    QByteArray Encode(QStringView text) const
    {
        // Sized for one byte per character; a surrogate pair yields one byte, so the buffer is cut
        // to what was written, e.g. 'a' plus an emoji (3 UTF-16 units) gives 2 bytes.
        QByteArray bytes(text.size(), Qt::Uninitialized);
        char *out = bytes.data();
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = text[i].unicode();
            if (c < 0x80) {
                *out++ = char(c);
            } else if (QChar::isHighSurrogate(c) && i + 1 < size
                       && QChar::isLowSurrogate(text[i + 1].unicode())) {
                // One replacement for the whole code point, not one per half.
                *out++ = '?';
                ++i;
            } else {
                *out++ = char(EncodeChar(c));
            }
        }
        bytes.truncate(out - bytes.data());
        return bytes;
    }

private:
    // Binary search over the sorted pairs; a character absent from the table, a lone surrogate
    // included, becomes '?'.
    uint8_t EncodeChar(char16_t c) const
    {
        const auto it = std::lower_bound(FReverse.begin(),
                                         FReverse.end(),
                                         c,
                                         [](const auto &pair, char16_t key) {
                                             return pair.first < key;
                                         });
        return it != FReverse.end() && it->first == c ? it->second : uint8_t('?');
    }

    const TUpperHalf &FUpper;
    std::array<std::pair<char16_t, uint8_t>, 128> FReverse{};
};

constexpr TSingleByteCodePage Windows1251(Windows1251Upper);
constexpr TSingleByteCodePage Windows1252(Windows1252Upper);

QString DecodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    // An odd byte count leaves one extra slot for U+FFFD; e.g. 5 bytes give 2 characters from the
    // first 4 plus the replacement. Units are only byte-swapped, so unpaired surrogates pass
    // through unchanged.
    const qsizetype units = bytes.size() / 2;
    const bool odd = bytes.size() % 2 != 0;
    QString text(units + (odd ? 1 : 0), Qt::Uninitialized);
    if (bigEndian)
        qFromBigEndian<quint16>(bytes.data(), units, text.data());
    else
        qFromLittleEndian<quint16>(bytes.data(), units, text.data());
    // A lost half of a character must show, not vanish.
    if (odd)
        text[units] = QChar::ReplacementCharacter;
    return text;
}

QByteArray EncodeUtf16(QStringView text, bool bigEndian)
{
    // Two bytes per UTF-16 unit in the chosen order and no byte-order mark; EncodingPreamble
    // supplies the mark separately.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    if (bigEndian)
        qToBigEndian<quint16>(text.utf16(), text.size(), bytes.data());
    else
        qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

// A plain conversion: a byte-order mark is a character like any other here (Qt would drop it);
// the callers that honour marks detect and strip them first.
QString DecodeWithQt(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding,
                           QStringConverter::Flag::Stateless
                                   | QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

constexpr char Utf8Bom[] = "\xEF\xBB\xBF";
constexpr char Utf16LEBom[] = "\xFF\xFE";
constexpr char Utf16BEBom[] = "\xFE\xFF";

} // namespace

// Only the five numbers below are known; any other code page gives no value, even one Qt could
// convert.
std::optional<TEncoding> EncodingForCodePage(int codePage)
{
    switch (codePage) {
    case 1251:
        return TEncoding::Windows1251;
    case 1252:
        return TEncoding::Windows1252;
    case 1200:
        return TEncoding::UTF16LE;
    case 1201:
        return TEncoding::UTF16BE;
    case 65001:
        return TEncoding::UTF8;
    default:
        return std::nullopt;
    }
}

int AnsiCodePage()
{
    // Accepts "1252", "cp1252", "windows-1252" and "utf-8" alike.
    QByteArray name = qgetenv("BASALT_ANSI_CODEPAGE").trimmed().toLower();
    // Trimmed and lower-cased first, so " CP1252 " also works; an unset or empty variable fails
    // the number parse below and falls back to 1251.
    if (name == "utf-8" || name == "utf8")
        return 65001;
    if (name.startsWith("windows-"))
        name.remove(0, 8);
    else if (name.startsWith("cp"))
        name.remove(0, 2);
    // A number that parses is still filtered: "1200" is a valid integer yet gives 1251.
    bool ok = false;
    const int codePage = name.toInt(&ok);
    // An ANSI code page is one byte per character or UTF-8; UTF-16 cannot stand in for it.
    if (ok && (codePage == 1251 || codePage == 1252 || codePage == 65001))
        return codePage;
    return DefaultAnsiCodePage;
}

TEncoding AnsiEncoding()
{
    // AnsiCodePage returns only 1251, 1252 or 65001, each of which EncodingForCodePage maps, so
    // the optional always holds a value.
    return *EncodingForCodePage(AnsiCodePage());
}

TEncoding ResolveEncoding(TEncoding encoding)
{
    return encoding == TEncoding::Ansi ? AnsiEncoding() : encoding;
}

QByteArray EncodeText(QStringView text, TEncoding encoding)
{
    switch (ResolveEncoding(encoding)) {
    case TEncoding::UTF8:
        return text.toUtf8();
    case TEncoding::UTF16LE:
        return EncodeUtf16(text, false);
    case TEncoding::UTF16BE:
        return EncodeUtf16(text, true);
    case TEncoding::Windows1251:
        return Windows1251.Encode(text);
    case TEncoding::Windows1252:
        return Windows1252.Encode(text);
    case TEncoding::Locale:
    case TEncoding::Ansi:
        break;
    }
    // Reached only for Locale, since ResolveEncoding never returns Ansi; the system encoding
    // stands for the user's locale.
    QStringEncoder encoder(QStringConverter::System);
    return encoder(text);
}

QString DecodeText(QByteArrayView bytes, TEncoding encoding)
{
    switch (ResolveEncoding(encoding)) {
    case TEncoding::UTF8:
        return DecodeWithQt(bytes, QStringConverter::Utf8);
    case TEncoding::UTF16LE:
        return DecodeUtf16(bytes, false);
    case TEncoding::UTF16BE:
        return DecodeUtf16(bytes, true);
    case TEncoding::Windows1251:
        return Windows1251.Decode(bytes);
    case TEncoding::Windows1252:
        return Windows1252.Decode(bytes);
    case TEncoding::Locale:
    case TEncoding::Ansi:
        break;
    }
    return DecodeWithQt(bytes, QStringConverter::System);
}

QByteArrayView EncodingPreamble(TEncoding encoding)
{
    switch (ResolveEncoding(encoding)) {
    case TEncoding::UTF8:
        return Utf8Bom;
    case TEncoding::UTF16LE:
        return Utf16LEBom;
    case TEncoding::UTF16BE:
        return Utf16BEBom;
    default:
        // Single-byte code pages and Locale have no mark, so an empty view is returned.
        return {};
    }
}

std::optional<TBomInfo> DetectBom(QByteArrayView bytes)
{
    // The three marks differ in their first byte, so the order of the checks does not change the
    // result.
    for (const TEncoding encoding : {TEncoding::UTF8, TEncoding::UTF16LE, TEncoding::UTF16BE}) {
        const QByteArrayView bom = EncodingPreamble(encoding);
        if (bytes.startsWith(bom))
            return TBomInfo{encoding, int(bom.size())};
    }
    return std::nullopt;
}

TDecodedText DecodeDetectingBom(QByteArrayView bytes, TEncoding fallback)
{
    if (const std::optional<TBomInfo> bom = DetectBom(bytes))
        return {DecodeText(bytes.sliced(bom->Length), bom->Encoding), bom->Encoding, true};
    return {DecodeText(bytes, fallback), fallback, false};
}
