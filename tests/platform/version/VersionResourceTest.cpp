/*
 * Checks ReadVersionResource, which returns an empty optional when a file carries no readable
 * version block. The fixture library supplies a known block whose fields are each compared, and an
 * empty name reads the test program's own block. Files of other kinds give none, and so does each
 * copy of the fixture whose block has one field damaged, rather than partial data.
 */
#include "platform/version/VersionResource.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>

namespace {

// Returns empty bytes when the file cannot be opened, so a missing fixture shows up as a failed
// search for the magic rather than a throw.
QByteArray ReadAll(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Records a failure but still returns the path, so the case using it runs and reports its own
// result.
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

} // namespace

TEST(VersionResource, ReadsBackEveryFieldOfTheBlock)
{
    const std::optional<TVersionResource> resource = ReadVersionResource(VERSIONED_FIXTURE);
    ASSERT_TRUE(resource);

    const TVersionFixedInfo &fixed = resource->FixedInfo;
    EXPECT_EQ(fixed.Signature, 0xFEEF04BDu);
    EXPECT_EQ(fixed.StrucVersion, 0x00010000u);
    // Each 32-bit field holds two 16-bit parts, high part first: version 2.7 gives (2 << 16) | 7 =
    // 131079, and 13.1024 gives (13 << 16) | 1024.
    EXPECT_EQ(fixed.FileVersionMS, (2u << 16) | 7u);
    EXPECT_EQ(fixed.FileVersionLS, (13u << 16) | 1024u);
    EXPECT_EQ(fixed.ProductVersionMS, (2u << 16) | 7u);
    EXPECT_EQ(fixed.ProductVersionLS, 0u);
    EXPECT_EQ(fixed.FileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.FileType, 2u);
    EXPECT_GT(resource->Size, 68);

    ASSERT_EQ(resource->Translations().size(), 1);
    EXPECT_EQ(resource->Translations().first(), (TVersionTranslation{0x0409, 0x04B0}));
    // Key writes the two halves as four upper-case hex digits each.
    EXPECT_EQ(resource->Translations().first().Key(), QStringLiteral("040904B0"));

    const QList<std::pair<QString, QString>> expected = {
            {"CompanyName", "Test \"Company\" \\ Ltd"},
            {"FileDescription", "Библиотека для проверки версий"},
            {"FileVersion", "2.7.13.1024"},
            {"InternalName", "fixture"},
            {"LegalCopyright", "© 2024 Test Company"},
            {"OriginalFilename", "libqor_versioned_fixture.so"},
            {"ProductName", "QOR2 Test Fixture"},
            {"ProductVersion", "2.7"},
    };
    const QList<TVersionString> &strings = resource->Tables.first().Strings;
    ASSERT_EQ(strings.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first.toStdString());
        EXPECT_EQ(strings[i].Name, expected[i].first);
        EXPECT_EQ(strings[i].Value, expected[i].second);
        // Lookups are made with a lower-case key ("%.4x%.4x") and any case of the name.
        EXPECT_EQ(resource->Value("040904b0", expected[i].first.toUpper()), expected[i].second);
    }
    // A name or a translation key that the block lacks gives a null string rather than an empty
    // one.
    EXPECT_TRUE(resource->Value("040904B0", "Comments").isNull());
    EXPECT_TRUE(resource->Value("041904E3", "ProductName").isNull());
}

TEST(VersionResource, EmptyNameReadsTheRunningProgram)
{
    // An empty name reads the block of the running test program.
    const std::optional<TVersionResource> resource = ReadVersionResource(QString());
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->FixedInfo.FileVersionMS, (1u << 16) | 2u);
    EXPECT_EQ(resource->FixedInfo.FileVersionLS, (3u << 16) | 4u);
    EXPECT_EQ(resource->FixedInfo.FileType, 1u);
    // Without TRANSLATION the table is listed under Russian, Windows-1251.
    EXPECT_EQ(resource->Value("041904E3", "ProductName"), QStringLiteral("QOR2 version tests"));
    EXPECT_EQ(resource->Value("041904E3", "ProductVersion"), QStringLiteral("1.2.3.4"));
}

TEST(VersionResource, FilesWithoutABlockHaveNone)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        QString path;
    } cases[] = {
            {"missing file", dir.filePath("missing")},
            {"folder", dir.path()},
            {"empty file", WriteFile(dir, "empty", {})},
            {"text file", WriteFile(dir, "text.ini", "[Main]\nVersion=1.0\n")},
            {"ELF header only", WriteFile(dir, "stub", ReadAll(VERSIONED_FIXTURE).left(64))},
            {"foreign program", "/bin/sh"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each of these, a folder and a missing path included, gives no value instead of throwing.
        EXPECT_FALSE(ReadVersionResource(c.path));
    }
}

// Damages the block inside a copy of the fixture library: every damaged block reads as none.
TEST(VersionResource, DamagedBlockReadsAsNone)
{
    const QByteArray original = ReadAll(VERSIONED_FIXTURE);
    // The magic must occur exactly once so every offset below refers to this block.
    const qsizetype block = original.indexOf("QORVERS1");
    ASSERT_GE(block, 0);
    ASSERT_EQ(original.indexOf("QORVERS1", block + 1), -1);
    // The size is read little-endian from the two bytes after the magic; bytes 0x34 and 0x01 would
    // give 0x134 = 308. end is then one past the block's last byte.
    const auto blockSize = qsizetype(quint8(original[block + 8]))
                           | qsizetype(quint8(original[block + 9])) << 8;
    const qsizetype end = block + blockSize;

    // Writes value little-endian over four bytes: 20 becomes 0x14, 0, 0, 0.
    const auto setUInt32 = [](QByteArray &bytes, qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(value >> (8 * i));
    };
    const struct
    {
        const char *name;
        bool readable;
        std::function<void(QByteArray &)> damage;
    } cases[] = {
            {"intact copy", true, [](QByteArray &) {}},
            {"file cut inside the block", false, [&](QByteArray &b) { b.truncate(block + 40); }},
            {"wrong magic", false, [&](QByteArray &b) { b[block + 7] = '2'; }},
            {"size beyond the section",
             false,
             [&](QByteArray &b) { setUInt32(b, block + 8, quint32(blockSize + 4096)); }},
            {"size below the header", false, [&](QByteArray &b) { setUInt32(b, block + 8, 20); }},
            {"size cutting the strings",
             false,
             [&](QByteArray &b) { setUInt32(b, block + 8, quint32(blockSize - 3)); }},
            {"more tables than stored", false, [&](QByteArray &b) { setUInt32(b, block + 12, 2); }},
            {"fixed info signature", false, [&](QByteArray &b) { b[block + 16] = 0; }},
            {"last text without its end", false, [&](QByteArray &b) { b[end - 1] = 'x'; }},
            {"invalid UTF-8 in a value", false, [&](QByteArray &b) { b[end - 2] = char(0xC3); }},
    };
    QTemporaryDir dir;
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy, so one case's change never carries into the next.
        QByteArray bytes = original;
        c.damage(bytes);
        // The running index gives each copy its own file name.
        const QString path = WriteFile(dir, QString::number(index++), bytes);
        // Only the intact copy may read; it also shows that a copy written to a new path reads
        // like the fixture itself.
        EXPECT_EQ(ReadVersionResource(path).has_value(), c.readable);
    }
}
