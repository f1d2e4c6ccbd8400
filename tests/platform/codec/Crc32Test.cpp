#include "platform/codec/Crc32.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <zlib.h>

TEST(Crc32, KnownValuesAndContinuation)
{
    EXPECT_EQ(Crc32Update(0, "", 0), 0u);
    EXPECT_EQ(Crc32Update(0, "123456789", 9), 0xCBF43926u);
    // A checksum continued block by block equals the checksum of the whole.
    EXPECT_EQ(Crc32Update(Crc32Update(0, "1234", 4), "56789", 5), 0xCBF43926u);

    // The same checksum as zlib's over a buffer whose length exercises the unaligned head and tail.
    QByteArray data(100003, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 131 + (i >> 7));
    const uLong expected = crc32(0,
                                 reinterpret_cast<const Bytef *>(data.constData() + 1),
                                 uInt(data.size() - 1));
    EXPECT_EQ(Crc32Update(0, data.constData() + 1, size_t(data.size() - 1)), expected);
}
