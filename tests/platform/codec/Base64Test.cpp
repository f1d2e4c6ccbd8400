#include "platform/codec/Base64.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

TEST(Base64DecodeCanonical, GivesTheBytesOfEveryLengthIntoAReusedBuffer)
{
    QByteArray out;
    // Every length of padding and of the two-groups-at-a-time tail, and one piece of a download.
    std::vector<qsizetype> sizes(100);
    std::iota(sizes.begin(), sizes.end(), 0);
    sizes.push_back(100000);
    for (const qsizetype size : sizes) {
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
    // Every byte outside the alphabet, anywhere in a long text: at the start, in the middle and
    // at the end of the runs of characters that are decoded together ("=" at the very end would
    // be padding).
    const QByteArray valid = QByteArray(150, '\x5a').toBase64();
    const QByteArrayView alphabet(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    for (int byte = 0; byte < 256; ++byte) {
        if (alphabet.contains(char(byte)))
            continue;
        for (const qsizetype at : {0, 1, 15, 16, 31, 32, 33, 63, 64, 100, 150, 198}) {
            QByteArray text = valid;
            text[at] = char(byte);
            EXPECT_FALSE(Base64DecodeCanonical(text, out)) << byte << " at " << at;
        }
    }
    // Bits left over by the padding are dropped, as the lenient decoders do.
    ASSERT_TRUE(Base64DecodeCanonical("QR==", out));
    EXPECT_EQ(out, QByteArray::fromBase64("QR=="));
}
