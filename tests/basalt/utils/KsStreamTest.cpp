/*
 * Tests the buffered stream wrappers and the stream helpers. Buffered input must return the
 * target's bytes exactly for any split of reads and for seeks inside or outside its window.
 * Buffered output holds writes until its buffer would be exceeded and flushes on destruction,
 * wrong-direction calls raise, and owned targets are freed. The helpers load, save and decode text
 * with or without a byte-order mark. TCountingStream counts calls on a memory target, so tests can
 * bound how often a wrapper touches it.
 */
#include "basalt/utils/KsStream.h"
#include "basalt/utils/NSysClasses.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Gives count bytes of 'a' to 'z', repeating, so a misplaced byte shows as a wrong letter.
QByteArray Digits(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += char('a' + i % 26);
    return bytes;
}

QByteArray ReadSome(TStream &stream, int count)
{
    QByteArray bytes(count, '\0');
    // Shrinks the array to what Read returned, so a short read at the end gives a shorter result.
    bytes.resize(qsizetype(stream.Read(bytes.data(), count)));
    return bytes;
}

// A target that counts how often it is read from and written to.
class TCountingStream : public TMemoryStream
{
public:
    using TMemoryStream::TMemoryStream;
    // Counts each call and then passes it on to the memory stream.
    int64_t Read(void *buffer, int64_t count) override
    {
        ++Reads;
        return TMemoryStream::Read(buffer, count);
    }
    int64_t Write(const void *buffer, int64_t count) override
    {
        ++Writes;
        return TMemoryStream::Write(buffer, count);
    }
    int Reads = 0;
    int Writes = 0;
};

} // namespace

TEST(KsStream, BufferedInputDeliversTheTargetsBytes)
{
    const QByteArray data = Digits(10);
    // Pieces that end inside a window, at its end, and straddle one or several windows.
    const struct
    {
        const char *name;
        int bufSize;
        std::vector<int> pieces;
    } rows[] = {
            {"one read across three windows", 4, {10}},
            {"pieces straddling windows", 4, {3, 3, 3, 3}},
            {"pieces ending at window ends", 4, {4, 4, 4}},
            {"window larger than the target", 64, {5, 7}},
            {"byte by byte", 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto &row : rows) {
        TCountingStream target(data);
        // The wrapper reads the target in windows of bufSize bytes.
        TBufferedInputStream input(target, row.bufSize);
        QByteArray read;
        for (const int piece : row.pieces)
            read += ReadSome(input, piece);
        EXPECT_EQ(read, data) << row.name;
        EXPECT_EQ(ReadSome(input, 5), "") << row.name;
        // Target reads are at most ceil(10 / bufSize): 3 for a 4-byte window, 1 for 64 and 10 for
        // 1, so the reads past the end cannot cost another target read.
        EXPECT_LE(target.Reads, (10 + row.bufSize - 1) / row.bufSize) << row.name;
    }
}

TEST(KsStream, BufferedInputSeeksInsideAndOutsideTheWindow)
{
    TMemoryStream target(Digits(20));
    TBufferedInputStream input(target, 8);
    EXPECT_EQ(ReadSome(input, 10), "abcdefghij"); // second window: bytes 8..15
    EXPECT_EQ(input.Position(), 10);

    // Back into the window, from the beginning and from the current position.
    EXPECT_EQ(input.Seek(9, soBeginning), 9);
    EXPECT_EQ(ReadSome(input, 2), "jk");
    EXPECT_EQ(input.Seek(-3, soCurrent), 8);
    EXPECT_EQ(ReadSome(input, 3), "ijk");

    // Outside the window: the target moves and the old window is not served again.
    EXPECT_EQ(input.Seek(2, soBeginning), 2);
    EXPECT_EQ(ReadSome(input, 4), "cdef");
    EXPECT_EQ(input.Seek(-2, soEnd), 18);
    EXPECT_EQ(ReadSome(input, 5), "st");
    EXPECT_EQ(input.Position(), 20);
    EXPECT_EQ(input.Size(), 20);
}

TEST(KsStream, BufferedOutputCollectsUntilTheBufferIsExceeded)
{
    TCountingStream target;
    {
        TBufferedOutputStream output(target, 4);
        output.WriteBuffer("abcd", 4);
        EXPECT_EQ(target.Writes, 0) << "a full buffer is not yet exceeded";
        // The fifth byte exceeds the buffer, so the four held bytes and the new one reach the
        // target in one write; the 10-byte write then goes straight through as the second.
        output.WriteBuffer("e", 1);
        EXPECT_EQ(target.Bytes(), "abcde");
        output.WriteBuffer("0123456789", 10);
        EXPECT_EQ(target.Bytes(), "abcde0123456789") << "a write larger than the buffer";
        EXPECT_EQ(target.Writes, 2);
        // "xy" stays in the buffer, so the target holds 15 bytes until destruction.
        output.WriteBuffer("xy", 2);
        EXPECT_EQ(target.Size(), 15);
    }
    EXPECT_EQ(target.Bytes(), "abcde0123456789xy") << "destruction flushes";

    TMemoryStream other;
    TBufferedOutputStream output(other, 100);
    output.WriteBuffer("z", 1);
    // Flush sends the held bytes without waiting for destruction.
    output.Flush();
    EXPECT_EQ(other.Bytes(), "z");
}

TEST(KsStream, WrongDirectionsRaise)
{
    TMemoryStream target(QByteArray("abc"));
    TBufferedInputStream input(target, 2);
    TBufferedOutputStream output(target, 2);
    char c = 0;
    // Both wrappers share one target, and only their direction matters here; Position on output
    // raises the same text as Seek, and a zero buffer size is refused when the wrapper is built.
    const struct
    {
        const char *name;
        std::function<void()> action;
        const char *message;
    } rows[] = {
            {"write to input",
             [&] { input.Write("x", 1); },
             "EStreamError: Can't write to buffered input stream."},
            {"read from output",
             [&] { output.Read(&c, 1); },
             "EStreamError: Can't read from buffered output stream."},
            {"seek on output",
             [&] { output.Seek(0, soBeginning); },
             "EStreamError: Can't seek on buffered output stream."},
            {"position of output",
             [&] { output.Position(); },
             "EStreamError: Can't seek on buffered output stream."},
            {"size of output",
             [&] { output.SetSize(0); },
             "EStreamError: Can't set size of buffered output stream."},
            {"zero buffer",
             [&] { TBufferedInputStream(target, 0); },
             "EArgumentException: Invalid buffer size 0"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(MessageOf(row.action), row.message) << row.name;
}

TEST(KsStream, OwnedTargetIsFreedAfterTheLastFlush)
{
    TestHome home;
    const QString name = home.file("out.bin");
    {
        // The wrapper owns the file stream; leaving the scope flushes "owned" and frees the stream
        // before the file is read back.
        TBufferedOutputStream output(std::make_unique<TFileStream>(name, fmCreate), 1024);
        output.WriteBuffer("owned", 5);
    }
    EXPECT_EQ(ReadFile(name), "owned");
    TBufferedInputStream input(std::make_unique<TFileStream>(name, fmOpenRead), 2);
    EXPECT_EQ(ReadSome(input, 10), "owned");
}

TEST(NSysClasses, StreamHelpers)
{
    EXPECT_FALSE(IsDesignTime());

    TMemoryStream stream(QByteArray("abc"));
    stream.SetPosition(2);
    // LoadBytes returns the whole stream whatever the current position is.
    EXPECT_EQ(TfxStreamPr::LoadBytes(stream), "abc");
    stream.SetPosition(1);
    // Without append, bytes are written at the current position, over "bc"; with append, position
    // 0 is ignored and "!" goes to the end.
    TfxStreamPr::SaveBytes(stream, "XY", false);
    EXPECT_EQ(stream.Bytes(), "aXY");
    stream.SetPosition(0);
    TfxStreamPr::SaveBytes(stream, "!", true);
    EXPECT_EQ(stream.Bytes(), "aXY!");

    TestHome home;
    const QString name = home.file("f.bin");
    TfxStreamPr::SaveBytes(name, "one", true); // nothing to append to: created
    TfxStreamPr::SaveBytes(name, "two", true);
    EXPECT_EQ(ReadFile(name), "onetwo");
    // Without append, the file is replaced, so "new" leaves no trace of "onetwo".
    TfxStreamPr::SaveBytes(name, "new", false);
    EXPECT_EQ(ReadFile(name), "new");

    TMemoryStream text;
    // WriteStr stores each UTF-16 unit low byte first, with no length prefix or terminator.
    TfxStreamPr::WriteStr(text, QString::fromUtf8("Яz"));
    EXPECT_EQ(text.Bytes(), QByteArray("\x2F\x04z\0", 4)) << "every character, two bytes each";
    TfxStreamPr::SaveToFile(text, name);
    EXPECT_EQ(ReadFile(name), text.Bytes());
}

TEST(NSysClasses, LoadTextDetectsTheMark)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        std::optional<TEncoding> encoding;
        QString expected;
    } rows[] = {
            {"UTF-8 mark wins over the given encoding",
             QByteArray("\xEF\xBB\xBF\xD0\xAF"),
             TEncoding::Windows1252,
             QString::fromUtf8("Я")},
            {"UTF-16LE mark",
             QByteArray("\xFF\xFE\x2F\x04", 4),
             std::nullopt,
             QString::fromUtf8("Я")},
            {"no mark: the given encoding",
             QByteArray("\xD0\xAF"),
             TEncoding::UTF8,
             QString::fromUtf8("Я")},
            {"no mark, no encoding: the ANSI code page",
             QByteArray("\xDF"),
             std::nullopt,
             QString::fromUtf8("Я")},
    };
    for (const auto &row : rows) {
        TMemoryStream stream(row.bytes);
        // A mark picks the encoding and is stripped even when another encoding is given; without a
        // mark the given encoding is used. With neither, the ANSI code page decides, and the last
        // row's expectation relies on that.
        EXPECT_EQ(TfxStreamPr::LoadText(stream, row.encoding), row.expected) << row.name;
    }
}
