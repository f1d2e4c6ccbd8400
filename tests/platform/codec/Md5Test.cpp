#include "platform/codec/Md5.h"

#include <gtest/gtest.h>

#include <QByteArray>

// The test suite of RFC 1321, and a digest that starts with a zero byte (the padding of the hex).
TEST(Md5, KnownDigests)
{
    const struct
    {
        QByteArray input;
        const char *digest;
    } rows[] = {
            {"", "d41d8cd98f00b204e9800998ecf8427e"},
            {"a", "0cc175b9c0f1b6a831c399e269772661"},
            {"abc", "900150983cd24fb0d6963f7d28e17f72"},
            {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
            {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
            {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
             "57edf4a22be3c955ac49da2e2107b67a"},
            {"jk8ssl", "0000000018e6137ac2caab16074784a6"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.input.constData());
        EXPECT_EQ(Md5Hex(row.input), QLatin1String(row.digest));
        EXPECT_EQ(Md5Hex(row.input, true), QString::fromLatin1(row.digest).toUpper());
    }
}
