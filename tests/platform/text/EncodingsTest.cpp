/*
 * Tests the text codec functions: EncodeText and DecodeText for the Windows-1251 and Windows-1252
 * tables, UTF-16 in both byte orders and UTF-8, DetectBom and DecodeDetectingBom for byte order
 * marks, and AnsiCodePage, which picks the ANSI table from the BASALT_ANSI_CODEPAGE variable.
 * Characters with no code become '?', and input cut off mid-character decodes to U+FFFD rather
 * than vanishing.
 */
#include "platform/text/Encodings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// All 256 byte values in order, for round-tripping whole single-byte tables.
QByteArray AllBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

} // namespace

TEST(Encodings, Windows1251RoundTripsCyrillic)
{
    const QString text = QStringLiteral("Привет, Ёжик! ё № «Ґ» — end");
    const QByteArray bytes = EncodeText(text, TEncoding::Windows1251);
    EXPECT_EQ(
            bytes,
            QByteArray(
                    "\xCF\xF0\xE8\xE2\xE5\xF2, \xA8\xE6\xE8\xEA! \xB8 \xB9 \xAB\xA5\xBB \x97 end"));
    EXPECT_EQ(DecodeText(bytes, TEncoding::Windows1251), text);
}

TEST(Encodings, SingleByteTablesRoundTripEveryByte)
{
    for (const TEncoding encoding : {TEncoding::Windows1251, TEncoding::Windows1252}) {
        SCOPED_TRACE(int(encoding));
        const QString decoded = DecodeText(AllBytes(), encoding);
        // Each byte decodes to exactly one UTF-16 unit, so no byte in either table is dropped.
        ASSERT_EQ(decoded.size(), 256);
        EXPECT_EQ(EncodeText(decoded, encoding), AllBytes());
    }
    EXPECT_EQ(DecodeText("\x80\x9F\xE9", TEncoding::Windows1252), QStringLiteral("€Ÿé"));
}

TEST(Encodings, CharactersWithoutACodeBecomeQuestionMarks)
{
    struct Row
    {
        const char *name;
        QString text;
        TEncoding encoding;
        QByteArray expected;
    };
    // A character outside the target table becomes one '?'; a code point outside the BMP, two
    // UTF-16 units, still yields a single mark, and an unpaired surrogate gets one too.
    const Row rows[] = {
            {"latin letter in 1251", QStringLiteral("aüb"), TEncoding::Windows1251, "a?b"},
            {"cyrillic in 1252", QStringLiteral("Дa"), TEncoding::Windows1252, "?a"},
            {"one mark per code point", QStringLiteral("x😀y"), TEncoding::Windows1251, "x?y"},
            {"lone surrogate", QString(QChar(0xD800)), TEncoding::Windows1251, "?"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EncodeText(row.text, row.encoding), row.expected);
    }
}

TEST(Encodings, Utf16BothByteOrders)
{
    const QString text = QStringLiteral("Aя");
    // UTF-16LE puts the low byte first, so 'A' (0x0041) becomes 41 00; UTF-16BE reverses each
    // pair.
    EXPECT_EQ(EncodeText(text, TEncoding::UTF16LE), QByteArray("A\x00\x4F\x04", 4));
    EXPECT_EQ(EncodeText(text, TEncoding::UTF16BE),
              QByteArray("\x00"
                         "A\x04\x4F",
                         4));
    EXPECT_EQ(DecodeText(QByteArray("A\x00\x4F\x04", 4), TEncoding::UTF16LE), text);
    EXPECT_EQ(DecodeText(QByteArray("\x00"
                                    "A\x04\x4F",
                                    4),
                         TEncoding::UTF16BE),
              text);
    // A cut-off last character shows instead of disappearing.
    EXPECT_EQ(DecodeText(QByteArray("A\x00\x4F", 3), TEncoding::UTF16LE),
              QStringLiteral("A\uFFFD"));
}

TEST(Encodings, ByteOrderMarks)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
        std::optional<TEncoding> encoding;
        int length;
    };
    // Length is the mark's byte count to skip: 3 for UTF-8 and 2 for either UTF-16; a partial mark
    // counts as none.
    const Row rows[] = {
            {"utf-8", "\xEF\xBB\xBFx", TEncoding::UTF8, 3},
            {"utf-16le", "\xFF\xFEx\x00", TEncoding::UTF16LE, 2},
            {"utf-16be", "\xFE\xFF\x00x", TEncoding::UTF16BE, 2},
            {"cut-off utf-8 mark", "\xEF\xBB", std::nullopt, 0},
            {"no mark", "abc", std::nullopt, 0},
            {"empty", "", std::nullopt, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<TBomInfo> bom = DetectBom(row.bytes);
        ASSERT_EQ(bom.has_value(), row.encoding.has_value());
        if (bom) {
            EXPECT_EQ(bom->Encoding, *row.encoding);
            EXPECT_EQ(bom->Length, row.length);
        }
    }
}

TEST(Encodings, DecodingDetectsTheMarkOrFallsBack)
{
    // The UTF-16LE mark overrides the Windows-1251 fallback, and Text excludes the mark itself.
    const TDecodedText marked = DecodeDetectingBom("\xFF\xFE\x4F\x04", TEncoding::Windows1251);
    EXPECT_EQ(marked.Text, QStringLiteral("я"));
    EXPECT_EQ(marked.Encoding, TEncoding::UTF16LE);
    EXPECT_TRUE(marked.HadBom);

    // A single 0xFF is too short for any mark, so the fallback decodes it as one 1251 character.
    const TDecodedText plain = DecodeDetectingBom("\xFF", TEncoding::Windows1251);
    EXPECT_EQ(plain.Text, QStringLiteral("я"));
    EXPECT_EQ(plain.Encoding, TEncoding::Windows1251);
    EXPECT_FALSE(plain.HadBom);

    // An explicit UTF-8 decode keeps a mark: only the detecting decoder drops it.
    EXPECT_EQ(DecodeText("\xEF\xBB\xBF"
                         "a",
                         TEncoding::UTF8),
              QStringLiteral("\uFEFFa"));
    // A character cut off at the end of the buffer is marked, not dropped.
    EXPECT_EQ(DecodeText("a\xD0", TEncoding::UTF8), QStringLiteral("a\uFFFD"));
}

TEST(Encodings, AnsiCodePageFollowsTheEnvironment)
{
    struct Row
    {
        const char *name;
        QByteArray value;
        int codePage;
    };
    // A bare number, a windows- or CP prefix and the name UTF-8 are all accepted; empty, unknown
    // values and 1200, which is UTF-16, fall back to 1251.
    const Row rows[] = {
            {"unset", "", 1251},
            {"1252", "1252", 1252},
            {"utf-8 by number", "65001", 65001},
            {"utf-8 by name", "UTF-8", 65001},
            {"windows- prefix", "windows-1252", 1252},
            {"cp prefix", "CP1251", 1251},
            {"utf-16 is no ANSI code page", "1200", 1251},
            {"garbage", "klingon", 1251},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The variable is set per row through ScopedEnv before AnsiCodePage reads it.
        ScopedEnv env("BASALT_ANSI_CODEPAGE", row.value);
        EXPECT_EQ(AnsiCodePage(), row.codePage);
    }
    {
        ScopedEnv env("BASALT_ANSI_CODEPAGE", "1252");
        EXPECT_EQ(EncodeText(QStringLiteral("é"), TEncoding::Ansi), QByteArray("\xE9"));
    }
    // With the variable empty, Ansi falls back to 1251, and the ANSI encoding has no preamble.
    ScopedEnv env("BASALT_ANSI_CODEPAGE", "");
    EXPECT_EQ(EncodeText(QStringLiteral("я"), TEncoding::Ansi), QByteArray("\xFF"));
    EXPECT_EQ(EncodingPreamble(TEncoding::Ansi), QByteArrayView());
}
