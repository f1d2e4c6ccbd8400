/*
 * Checks the path and checksum helpers: how file names are turned into backslash form, that stream
 * and file CRCs agree with zlib's CRC-32, and that whole-file reads come back as variant byte
 * arrays. Each case is a table row or a direct expectation, and empty and missing inputs are
 * included.
 */
#include "basalt/utils/KsFileUtils.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

TEST(KsFileUtils, NormalizeFileNameAndCheckPath)
{
    // Each row is the result of one pass: runs of backslashes are halved once, so three become
    // two, a leading pair stays before a server name, and a bare pair becomes one.
    const struct
    {
        const char *name;
        const char *input;
        const char *expected;
    } rows[] = {
            {"UNC prefix kept", "\\\\server/share//dir\\", "\\\\server\\share\\dir"},
            {"slashes", "a/b/c.txt", "a\\b\\c.txt"},
            {"UNC with slashes", "//server/share", "\\\\server\\share"},
            {"several trailing", "dir\\\\\\", "dir"},
            {"single backslash stays", "\\", "\\"},
            {"root of two", "\\\\", "\\"},
            {"drive root", "C:\\", "C:"},
            {"empty", "", ""},
            {"one pass halves a triple", "a\\\\\\b", "a\\\\b"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(NormalizeFileName(row.input), QString::fromUtf8(row.expected)) << row.name;

    // CheckPath appends one backslash unless the path is empty or already ends in one.
    EXPECT_EQ(CheckPath(""), "");
    EXPECT_EQ(CheckPath("a"), "a\\");
    EXPECT_EQ(CheckPath("a\\"), "a\\");
}

TEST(KsFileUtils, Crc32OfStreamKeepsPosition)
{
    QByteArray data("123456789");
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // The position is 4, yet the expected value is the CRC of all nine bytes, so CRC32_Stream sums
    // from the start and then puts the position back.
    ASSERT_TRUE(buffer.seek(4));
    EXPECT_EQ(CRC32_Stream(&buffer), 0xCBF43926u);
    EXPECT_EQ(buffer.pos(), 4);

    QByteArray empty;
    QBuffer emptyBuffer(&empty);
    ASSERT_TRUE(emptyBuffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(CRC32_Stream(&emptyBuffer), 0u);
    // An empty stream and a null pointer both give zero.
    EXPECT_EQ(CRC32_Stream(nullptr), 0u);
}

TEST(KsFileUtils, FilesByBothSeparators)
{
    QTemporaryDir dir;
    // More than one read block, with an odd tail.
    QByteArray content(600001, Qt::Uninitialized);
    // The bytes vary with position, and the i >> 9 term shifts the pattern every 512 bytes, so a
    // repeated or skipped block would change the checksum.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + (i >> 9));
    QFile file(dir.filePath("data.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QFile emptyFile(dir.filePath("empty.bin"));
    ASSERT_TRUE(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();

    // zlib's crc32 with a zero seed is the reference, so CRC32_File must give the standard CRC-32
    // of the bytes.
    const uint32_t expected = uint32_t(
            crc32(0, reinterpret_cast<const Bytef *>(content.constData()), uInt(content.size())));
    EXPECT_EQ(CRC32_File(file.fileName()), expected);
    // Names in the product's notation reach the same file.
    EXPECT_EQ(CRC32_File(QString(file.fileName()).replace(u'/', u'\\')), expected);
    EXPECT_EQ(CRC32_File(emptyFile.fileName()), 0u);
    EXPECT_THROW(CRC32_File(dir.filePath("missing.bin")), EFOpenError);

    int64_t size = -1;
    const Variant bytes = GetByteArrayOfFileContent(file.fileName(), size);
    EXPECT_EQ(size, content.size());
    // The variant is a one-dimensional array whose high bound is size minus one; for the empty
    // file it is still an array, with bound -1.
    EXPECT_EQ(VarArrayHighBound(bytes, 1), content.size() - 1);
    EXPECT_TRUE(VarArrayToBytes(bytes) == content);

    const Variant none = GetByteArrayOfFileContent(emptyFile.fileName(), size);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(VarIsArray(none));
    EXPECT_EQ(VarArrayHighBound(none, 1), -1);
    EXPECT_THROW(GetByteArrayOfFileContent(dir.filePath("missing.bin"), size), EFOpenError);
}
