/*
 * Tests the gzip codec by round trips, streamed decoding, error handling and exchange with the
 * gzip command-line tool. SampleData builds repeatable data that mixes text and noise.
 * StreamDecompress feeds a TGZipDecompressor in fixed-size pieces and gathers its output through
 * the callback, so most checks compare one-shot and piecewise decoding. The cases cover the header
 * fields, sizes and levels, several joined members, corrupt input that must throw
 * EZDecompressionError, decoding only a head with GZipDecompressHead, and streams written or read
 * by the tool.
 */
#include "platform/codec/GZip.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

namespace {

QByteArray SampleData(qsizetype size)
{
    // Half compressible text, half noise, so the deflate stream has both kinds of blocks.
    QByteArray data;
    // A fixed seed makes each call give the same bytes, so failures repeat from run to run.
    QRandomGenerator random(42);
    // Each pass can overshoot size, and the truncate below trims the result back to it; for size 1
    // only the first byte of the first line is kept.
    while (data.size() < size) {
        data += "Ведомость расходов бюджета, строка ";
        // The growing size number keeps the text lines from being exact repeats.
        data += QByteArray::number(data.size());
        data += '\n';
        for (int i = 0; i < 40; ++i)
            data += char(random.bounded(256));
    }
    data.truncate(size);
    return data;
}

QByteArray StreamDecompress(const QByteArray &stream, qsizetype pieceSize)
{
    QByteArray out;
    // The callback appends to out by reference, and both live until the function returns.
    TGZipDecompressor d([&](QByteArrayView piece) { out += piece; });
    for (qsizetype i = 0; i < stream.size(); i += pieceSize)
        d.Write(QByteArrayView(stream).sliced(i, std::min(pieceSize, stream.size() - i)));
    d.Finish();
    return out;
}

} // namespace

TEST(GZip, HeaderHasNoNameNoCommentAndTimeZero)
{
    const QByteArray z = GZipCompress("abc");
    // A gzip member has a 10-byte header and an 8-byte trailer, so 18 bytes is the least possible.
    ASSERT_GE(z.size(), 18);
    EXPECT_EQ(uint8_t(z[0]), 0x1f);
    EXPECT_EQ(uint8_t(z[1]), 0x8b);
    EXPECT_EQ(uint8_t(z[2]), 8); // deflate
    EXPECT_EQ(uint8_t(z[3]), 0); // no flags: no name, no comment, no extra field
    // Bytes 4 to 7 are the modification time, which must be zero.
    EXPECT_EQ(z.mid(4, 4), QByteArray(4, '\0'));
}

TEST(GZip, RoundTrip)
{
    for (qsizetype size : {0, 1, 2, 100, 65536, 1000000}) {
        const QByteArray data = SampleData(size);
        const QByteArray z = GZipCompress(data);
        EXPECT_EQ(GZipDecompress(z), data) << size;
        // Pieces of one byte split the header and the trailer across separate writes.
        EXPECT_EQ(StreamDecompress(z, 1), data) << size;
        EXPECT_EQ(StreamDecompress(z, 4096), data) << size;
        // Every level gives a stream that zlib reads; out-of-range levels are clamped.
        for (int level : {0, 1, 12, -1, 99})
            EXPECT_EQ(StreamDecompress(GZipCompress(data, level), 4096), data)
                    << size << " level " << level;
    }
}

TEST(GZip, HighlyCompressibleDataGrowsPastTheFirstGuess)
{
    // Several members: the trailer of the last claims only its own size.
    const QByteArray zeros(3 << 20, '\0');
    // 3 << 20 is 3145728 zero bytes in the first member, followed by a second member holding
    // "tail".
    const QByteArray z = GZipCompress(zeros) + GZipCompress("tail");
    EXPECT_EQ(GZipDecompress(z), zeros + "tail");
    EXPECT_EQ(StreamDecompress(z, 1000), zeros + "tail");
}

TEST(GZip, CorruptInputRaises)
{
    const QByteArray good = GZipCompress(SampleData(5000));
    QByteArray flipped = good;
    // XOR with 0x55 changes the middle byte of the compressed stream.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x55);
    QByteArray badCrc = good;
    // The trailer is a four-byte CRC-32 followed by a four-byte size, so size - 6 lies inside the
    // CRC and only the checksum changes.
    badCrc[good.size() - 6] = char(badCrc[good.size() - 6] ^ 1);
    const struct
    {
        const char *name;
        QByteArray data;
    } rows[] = {
            {"empty", QByteArray()},
            {"not gzip", "plain text, not compressed"},
            {"header only", good.left(10)},
            {"truncated", good.left(good.size() - 1)},
            {"flipped byte", flipped},
            {"wrong checksum", badCrc},
            {"trailing garbage", good + "xyz"},
    };
    for (const auto &row : rows) {
        // Both the one-shot decoder and the decoder fed 7-byte pieces must throw for each row.
        EXPECT_THROW(GZipDecompress(row.data), EZDecompressionError) << row.name;
        EXPECT_THROW(StreamDecompress(row.data, 7), EZDecompressionError) << row.name;
    }
    try {
        GZipDecompress(good.left(good.size() - 1));
    } catch (const EZDecompressionError &e) {
        EXPECT_TRUE(e.Message().startsWith("Invalid gzip data: ")) << e.Message().toStdString();
    }
}

TEST(GZip, HeadUnpacksOnlyTheFirstBytes)
{
    const QByteArray data = SampleData(300000);
    const QByteArray z = GZipCompress(data);
    // Limits of 0, one short of the data, the exact data size and past it check both ends; 400000
    // gives back all 300000 bytes.
    for (qsizetype limit : {0, 1, 1024, 299999, 300000, 400000})
        EXPECT_TRUE(GZipDecompressHead(z, limit) == data.left(limit)) << limit;
    // The damage past the head is the full reader's to find.
    QByteArray damagedTail = z;
    // The byte 100 from the end is flipped, and a head of 1024 bytes must still decode without
    // raising.
    damagedTail[z.size() - 100] = char(damagedTail[z.size() - 100] ^ 0x55);
    EXPECT_TRUE(GZipDecompressHead(damagedTail, 1024) == data.left(1024));
    // Five bytes of a valid header followed by filler keep the magic bytes but break the rest of
    // the header.
    for (const QByteArray &bad :
         {QByteArray(), QByteArray("plain text"), z.left(5) + "xxxxxxxxxxxx"})
        EXPECT_THROW(GZipDecompressHead(bad, 1024), EZDecompressionError) << bad.toStdString();
}

TEST(GZip, InteroperatesWithTheGzipTool)
{
    const QByteArray data = SampleData(300000);
    // RunTool feeds the third argument to the tool's standard input and returns its output.
    EXPECT_EQ(RunTool("gunzip", {"-c"}, GZipCompress(data)), data);
    EXPECT_EQ(GZipDecompress(RunTool("gzip", {"-c", "-9"}, data)), data);
    // Compressing a named file stores its name and time stamp in the header; both are skipped.
    QTemporaryDir dir;
    QFile file(dir.filePath("named.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    const QByteArray named = RunTool("gzip", {"-c", "-1", file.fileName()}, QByteArray());
    // Flag bit 0x08 in byte 3 marks a stored file name, so the decoder has to skip that field.
    ASSERT_NE(uint8_t(named[3]) & 0x08, 0); // FNAME
    EXPECT_EQ(GZipDecompress(named), data);
}
