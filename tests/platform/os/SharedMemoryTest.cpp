/*
 * Tests SharedMemory blocks shared by name and the mapping from names to system names, plus
 * NamedMutex::Create. A named block stays readable through the static Read until its creator
 * closes it, and a later Create of the same name opens the existing block and may enlarge it.
 * SystemName must give every name its own bounded name of plain characters, and the name must also
 * depend on the run-time folder. The separate program given by QOR_SHM_READER checks access from
 * another process under a shared mutex.
 */
#include "platform/os/SharedMemory.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/OSError.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {
void fill(SharedMemory &block, const QByteArray &bytes)
{
    // ASSERT inside this void helper only returns from fill, so the calling test carries on after
    // a failed map.
    void *view = block.Map();
    ASSERT_NE(view, nullptr) << SysErrorMessage(GetLastOSError()).toStdString();
    std::memcpy(view, bytes.constData(), size_t(bytes.size()));
}
} // namespace

TEST(SharedMemory, BlockIsSharedByNameWhileItsCreatorHoldsIt)
{
    TestHome home;
    const QString name = "QorToExcelMap#Book1";
    SharedMemory creator;
    ASSERT_TRUE(creator.Create(name, 6));
    EXPECT_FALSE(creator.AlreadyExists());
    EXPECT_EQ(creator.Size(), 6);
    // The bytes contain embedded nulls, so the size is given explicitly and not taken from a
    // terminator.
    fill(creator, QByteArray("a\0b\0\0\0", 6));

    // A second Create of the name opens the same block, enlarged to its wish, content kept.
    SharedMemory second;
    ASSERT_TRUE(second.Create(name, 8));
    EXPECT_TRUE(second.AlreadyExists());
    QByteArray content;
    ASSERT_TRUE(SharedMemory::Read(name, content));
    // The two bytes added by enlarging from 6 to 8 read as zero.
    EXPECT_EQ(content, QByteArray("a\0b\0\0\0\0\0", 8));

    // Only the creator's close removes the name.
    ASSERT_TRUE(second.Close());
    EXPECT_TRUE(SharedMemory::Read(name, content));
    ASSERT_TRUE(creator.Close());
    // After the creator's Close, the name is gone and Read reports ENOENT.
    EXPECT_FALSE(SharedMemory::Read(name, content));
    EXPECT_EQ(GetLastOSError(), ENOENT);
    SharedMemory missing;
    EXPECT_FALSE(missing.Open(name));
}

TEST(SharedMemory, UnnamedBlockIsPrivate)
{
    TestHome home;
    SharedMemory block;
    ASSERT_TRUE(block.Create(QString(), 4));
    EXPECT_EQ(block.Size(), 4);
    // fill copies only the three bytes of "xyz". STREQ relies on the block's fourth byte reading
    // as zero.
    fill(block, "xyz");
    EXPECT_STREQ(static_cast<const char *>(block.Data()), "xyz");
    EXPECT_TRUE(block.Close());
    EXPECT_EQ(block.Map(), nullptr);
    // After Close, Map returns null and sets EBADF.
    EXPECT_EQ(GetLastOSError(), EBADF);
}

TEST(SharedMemory, SystemNamesAreSafeAndKeepNamesApart)
{
    TestHome home;
    // The expected form is "/qor.", eight hex digits, the name reduced to plain characters, and
    // eight more hex digits.
    const QRegularExpression safe("^/qor\\.[0-9a-f]{8}\\.[A-Za-z0-9._-]*\\.[0-9a-f]{8}$");
    const QStringList names = {"QorToExcelMap",
                               "QorToExcelMap#C:\\Reports\\Книга1.xls",
                               "a/b/../c",
                               QString(300, 'x'),
                               "map",
                               "Map",
                               "a:b",
                               "a_b"};
    QSet<QByteArray> seen;
    for (const QString &name : names) {
        const QByteArray system = SharedMemory::SystemName(name);
        EXPECT_TRUE(safe.match(QString::fromLatin1(system)).hasMatch()) << system.constData();
        EXPECT_LE(system.size(), 255);
        seen.insert(system);
    }
    // Eight distinct results for eight inputs, case pairs and ':'/'_' pairs included, show that no
    // two names collide.
    EXPECT_EQ(seen.size(), names.size());

    // Another run-time folder is another session.
    const QByteArray here = SharedMemory::SystemName("QorToExcelMap");
    // A second TestHome gives another run-time folder, which must change the system name.
    TestHome other;
    EXPECT_NE(SharedMemory::SystemName("QorToExcelMap"), here);
}

TEST(SharedMemory, AnotherProcessReadsTheBlockUnderItsMutex)
{
    TestHome home;
    const QString blockName = "QorToExcelMap#Книга 1";
    const QString mutexName = "QorToExcelMutex#Книга 1";
    NamedMutex mutex(mutexName);
    ASSERT_TRUE(mutex.Create());
    ASSERT_TRUE(mutex.Acquire(-1));
    SharedMemory block;
    ASSERT_TRUE(block.Create(blockName, 6));

    // The reader starts while this process holds the mutex and the block is still empty.
    QProcess reader;
    reader.start(QStringLiteral(QOR_SHM_READER), {blockName, mutexName, "20000"});
    ASSERT_TRUE(reader.waitForStarted(10000));
    // The block is filled only after the reader has started, and the mutex is released only after
    // the fill. A reader that waits for the mutex therefore sees the full content.
    fill(block, QByteArray("a\0b\0\0\0", 6));
    mutex.Release();

    ASSERT_TRUE(reader.waitForFinished(20000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().constData();
    // The expected text is the six filled bytes as hex pairs: 61 for 'a', 00, 62 for 'b', then
    // three 00.
    EXPECT_EQ(reader.readAllStandardOutput().trimmed(), "610062000000");

    // Gone for others once its creator closes it.
    block.Close();
    reader.start(QStringLiteral(QOR_SHM_READER), {blockName});
    ASSERT_TRUE(reader.waitForFinished(20000));
    // Started with only the block name after the creator has closed the block, the reader is
    // expected to exit with code 2.
    EXPECT_EQ(reader.exitCode(), 2);
}

TEST(NamedMutex, CreateMakesTheMutexWithoutTakingIt)
{
    TestHome home;
    NamedMutex mutex("QorToExcelMutex");
    ASSERT_TRUE(mutex.Create());
    EXPECT_FALSE(mutex.IsHeld());
    // Create makes the mutex without holding it. Exists tracks holding, so it stays false until
    // Acquire(0).
    EXPECT_FALSE(NamedMutex::Exists("QorToExcelMutex"));
    ASSERT_TRUE(mutex.Acquire(0));
    EXPECT_TRUE(NamedMutex::Exists("QorToExcelMutex"));
    mutex.Release();
    EXPECT_FALSE(mutex.IsHeld());
    EXPECT_FALSE(NamedMutex::Exists("QorToExcelMutex"));

    // A run-time folder that cannot be made fails at Create, with the system's reason.
    WriteFile(home.file("runtime-file"), "x");
    // Pointing XDG_RUNTIME_DIR below a regular file makes the folder impossible to create.
    ScopedEnv runtime("XDG_RUNTIME_DIR", home.file("runtime-file/sub").toUtf8());
    NamedMutex broken("QorToExcelMutex");
    EXPECT_FALSE(broken.Create());
    EXPECT_NE(GetLastOSError(), 0);
}
