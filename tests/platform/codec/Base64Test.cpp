#include "platform/codec/Base64.h"

#include <gtest/gtest.h>

TEST(Base64DecodeCanonical, GivesTheBytesOfEveryLengthIntoAReusedBuffer)
{
    QByteArray out;
    // Every length of padding and of the two-groups-at-a-time tail, and one piece of a download.
    for (const qsizetype size : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 100000}) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(i * 37 + (i >> 5));
        ASSERT_TRUE(Base64DecodeCanonical(bytes.toBase64(), out));
        EXPECT_EQ(out, bytes);
    }
}

TEST(Base64DecodeCanonical, RefusesTextInAnyOtherForm)
{
    QByteArray out;
    for (const char *text : {"QUJD\nREVG",
                             "QUJ",
                             "QUJDR",
                             "QQ=A",
                             "Q===",
                             "QQ==QUJD",
                             "QU JD",
                             "QUJ-",
                             "QUJ_",
                             "QUJD\xc3\xa9\xc3\xa9",
                             "====",
                             "QUJDQUJDQUJ*QUJD"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Base64DecodeCanonical(QByteArrayView(text), out));
    }
    // Bits left over by the padding are dropped, as the lenient decoders do.
    ASSERT_TRUE(Base64DecodeCanonical("QR==", out));
    EXPECT_EQ(out, QByteArray::fromBase64("QR=="));
}
