/*
 * Checks TMemoryStream and TFileStream: how Seek, Position and SetSize move through the data, that
 * Read and Write return short or zero counts at the edges while ReadBuffer and WriteBuffer raise
 * EReadError or EWriteError instead, how CopyFrom treats its count, and the messages raised when a
 * file cannot be opened or created. MessageOf, ReadFile and TestHome come from the test support
 * header.
 */
#include "platform/streams/Streams.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(Streams, MemoryStreamPositionsAndSize)
{
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    EXPECT_EQ(stream.Position(), 3);
    // soCurrent is relative to the current position, 3 + 5 = 8, past the end of the 3-byte data.
    EXPECT_EQ(stream.Seek(5, soCurrent), 8);
    stream.WriteBuffer("z", 1);
    EXPECT_EQ(stream.Bytes(), QByteArray("abc\0\0\0\0\0z", 9)) << "a gap is filled with zeros";

    char buffer[4] = {};
    // From the end of the 9 bytes, -2 gives 7, leaving two bytes to read.
    EXPECT_EQ(stream.Seek(-2, soEnd), 7);
    EXPECT_EQ(stream.Read(buffer, 4), 2);
    EXPECT_EQ(stream.Read(buffer, 4), 0);
    // A position past the end is accepted; only the reads come back empty.
    stream.SetPosition(20);
    EXPECT_EQ(stream.Read(buffer, 4), 0) << "beyond the end";

    // Shrinking below the position pulls the position back to the new size, 2.
    stream.SetSize(2);
    EXPECT_EQ(stream.Position(), 2);
    EXPECT_EQ(stream.Bytes(), "ab");
    // A negative position is accepted, and the plain Write reports 0 bytes rather than raising.
    stream.SetPosition(-1);
    EXPECT_EQ(stream.Write("x", 1), 0) << "nothing is written before the start";
}

TEST(Streams, BufferErrors)
{
    TMemoryStream stream(QByteArray("ab"));
    char buffer[3];
    // Asking ReadBuffer for 3 of the 2 available bytes raises instead of returning a partial
    // count.
    EXPECT_EQ(MessageOf([&] { stream.ReadBuffer(buffer, 3); }), "EReadError: Stream read error");
    stream.SetPosition(-1);
    EXPECT_EQ(MessageOf([&] { stream.WriteBuffer("x", 1); }), "EWriteError: Stream write error");
}

TEST(Streams, FileStreamOpensCreatesAndCopies)
{
    TestHome home;
    const QString name = home.file("f.bin");
    {
        // fmCreate opens for writing, and a Seek back lets the next write overwrite in place.
        TFileStream file(name, fmCreate);
        file.WriteBuffer("hello", 5);
        EXPECT_EQ(file.Size(), 5);
        EXPECT_EQ(file.Seek(1, soBeginning), 1);
        file.WriteBuffer("E", 1);
        // A seek before the start returns -1 rather than clamping to 0.
        EXPECT_EQ(file.Seek(-1, soBeginning), -1);
    }
    EXPECT_EQ(ReadFile(name), "hEllo");

    // Opened read-only, so Write returns 0 instead of raising.
    TFileStream reader(name, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(reader.Write("x", 1), 0);
    TMemoryStream copy;
    reader.SetPosition(3);
    // The position of 3 is not honoured: a count of 0 copies from the start, returning 5.
    EXPECT_EQ(copy.CopyFrom(reader, 0), 5) << "a count of 0 copies the whole source";
    EXPECT_EQ(copy.Bytes(), "hEllo");
    reader.SetPosition(4);
    // A count of 2 reads from the current position 4, where only one byte remains, so CopyFrom
    // raises EReadError.
    EXPECT_EQ(MessageOf([&] { copy.CopyFrom(reader, 2); }), "EReadError: Stream read error");

    const std::string missing = MessageOf([&] { TFileStream(home.file("none"), fmOpenRead); });
    // rfind with start 0 tests only the prefix, so the text after the quoted name and ". " is left
    // unchecked.
    EXPECT_EQ(missing.rfind("EFOpenError: Cannot open file \"" + home.file("none").toStdString()
                                    + "\". ",
                            0),
              0u)
            << missing;
    const std::string uncreatable = MessageOf(
            [&] { TFileStream(home.file("no/dir/f"), fmCreate); });
    EXPECT_EQ(uncreatable.rfind("EFCreateError: Cannot create file \"", 0), 0u) << uncreatable;

    // LoadFromFile and SaveToFile move the whole file contents into and out of the memory stream.
    TMemoryStream loaded;
    loaded.LoadFromFile(name);
    EXPECT_EQ(loaded.Bytes(), "hEllo");
    loaded.SaveToFile(home.file("g.bin"));
    EXPECT_EQ(ReadFile(home.file("g.bin")), "hEllo");
}
