/*
 * Tests the SQLite-backed registry store through TRegistry and RegistryView, with one hive file
 * per root under the test home. The cases cover concurrent writers in two processes and names that
 * ignore case but keep their first spelling. They also cover recursive key deletion, reads that do
 * not create a missing hive, and files that are not hives, which must be reported with their path
 * and left unchanged. HKEY_CLASSES_ROOT is checked as a merge of the user's and the machine's
 * Software\Classes. A root without a hive must raise ERegistryException.
 */
#include "platform/registry/RegistryStore.h"
#include "platform/core/Exception.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// A two-level key shared by the deletion, missing-hive and other tests.
const QStringList Key{QStringLiteral("Software"), QStringLiteral("Basalt")};

} // namespace

TEST(RegistryStore, TwoProcessesWritingAtOnceLoseNothing)
{
    TestHome home;
    QProcess a, b;
    // REGISTRY_TEST_WRITER is a separate program, and the two copies run at the same time against
    // one key. The checks below expect values a0 to a199 and b0 to b199, each holding its index,
    // 400 in all, so that no write is lost to the other process.
    a.start(QStringLiteral(REGISTRY_TEST_WRITER),
            {QStringLiteral("\\Software\\Race"), QStringLiteral("a"), QStringLiteral("200")});
    b.start(QStringLiteral(REGISTRY_TEST_WRITER),
            {QStringLiteral("\\Software\\Race"), QStringLiteral("b"), QStringLiteral("200")});
    // Two minutes per writer leaves room for slow locking before the test gives up.
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();

    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Race"), false));
    EXPECT_EQ(reg.GetValueNames().size(), 400);
    for (const char *prefix : {"a", "b"}) {
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(reg.ReadInteger(QLatin1String(prefix) + QString::number(i)), i)
                    << prefix << i;
    }
}

TEST(RegistryStore, NamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    TestHome home;
    const RegistryView view(HKEY_CURRENT_USER);
    ASSERT_TRUE(view.CreateKey({QStringLiteral("Software"), QStringLiteral("MyApp")}));
    ASSERT_TRUE(view.CreateKey(
            {QStringLiteral("SOFTWARE"), QStringLiteral("myapp"), QStringLiteral("Sub")}));
    // The second CreateKey's other spelling matched the existing keys, so only the first spelling
    // is listed at each level.
    EXPECT_EQ(view.SubKeyNames({}), QStringList{QStringLiteral("Software")});
    EXPECT_EQ(view.SubKeyNames({QStringLiteral("software")}), QStringList{QStringLiteral("MyApp")});

    const QStringList key{QStringLiteral("software"), QStringLiteral("MYAPP")};
    ASSERT_TRUE(view.WriteValue(key, QStringLiteral("Value"), {REG_DWORD, RegEncodeDword(1)}));
    // Writing VALUE overwrites Value. One entry remains, keeping the first spelling and the data
    // of the last write.
    ASSERT_TRUE(view.WriteValue(key, QStringLiteral("VALUE"), {REG_DWORD, RegEncodeDword(2)}));
    ASSERT_TRUE(view.WriteValue(key,
                                QStringLiteral("alpha"),
                                {REG_SZ, RegEncodeString(QStringLiteral("x"))}));
    // alpha is listed first although written last, and plain code order would put 'V' before 'a',
    // so the list is sorted ignoring case.
    EXPECT_EQ(view.ValueNames(key),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("Value")}));
    EXPECT_EQ(view.ReadValue(key, QStringLiteral("value"))->Data, RegEncodeDword(2));

    // Non-ASCII names fold as well.
    ASSERT_TRUE(view.CreateKey({QStringLiteral("Программа")}));
    EXPECT_TRUE(view.KeyExists({QStringLiteral("ПРОГРАММА")}));
}

TEST(RegistryStore, DeletingAKeyTakesItsSubKeysAndValues)
{
    TestHome home;
    const RegistryView view(HKEY_CURRENT_USER);
    const QStringList deep = Key + QStringList{QStringLiteral("A"), QStringLiteral("B")};
    // The trailing true lets WriteValue create the missing keys A and B on the way to deep.
    ASSERT_TRUE(view.WriteValue(deep, QStringLiteral("v"), {REG_DWORD, RegEncodeDword(7)}, true));
    EXPECT_TRUE(view.DeleteKey(Key));
    EXPECT_FALSE(view.KeyExists(deep));
    // A second delete of the removed key fails, and the parent Software survives the first one.
    EXPECT_FALSE(view.DeleteKey(Key));
    EXPECT_TRUE(view.KeyExists({QStringLiteral("Software")}));
    // Recreating the key finds none of the old values.
    ASSERT_TRUE(view.CreateKey(deep));
    EXPECT_TRUE(view.ValueNames(deep).isEmpty());
    // The empty path, the root itself, cannot be deleted.
    EXPECT_FALSE(view.DeleteKey({}));
}

TEST(RegistryStore, ReadingAMissingHiveCreatesNoFile)
{
    TestHome home;
    const RegistryView view(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(view.KeyExists(Key));
    EXPECT_FALSE(view.ReadValue(Key, QStringLiteral("x")));
    // The machine hive's file must still be absent after these reads. The user hive's file sits
    // under registry/ in the test home.
    EXPECT_FALSE(QFile::exists(RegistryHiveFile(HKEY_LOCAL_MACHINE)));
    EXPECT_EQ(RegistryHiveFile(HKEY_CURRENT_USER),
              home.file(QStringLiteral("registry/HKEY_CURRENT_USER.sqlite")));
}

TEST(RegistryStore, AFileThatIsNotAHiveIsReportedAndLeftAlone)
{
    struct Case
    {
        const char *name;
        QByteArray (*make)(const QString &path);
    };
    const Case cases[] = {
            {"garbage", [](const QString &) { return QByteArray(4096, 'x'); }},
            {"truncated hive",
             [](const QString &path) {
                 {
                     // The inner braces destroy the view before its hive file is read back and cut
                     // to 50 bytes.
                     RegistryView(HKEY_CURRENT_USER).CreateKey({QStringLiteral("Software")});
                 }
                 QByteArray bytes = ReadFile(path);
                 bytes.truncate(50);
                 return bytes;
             }},
            {"another program's database",
             [](const QString &path) {
                 sqlite3 *db = nullptr;
                 // A valid SQLite database holding an unrelated table checks that a hive is
                 // recognised by more than the file format.
                 sqlite3_open(QFile::encodeName(path).constData(), &db);
                 sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
                 sqlite3_close(db);
                 return ReadFile(path);
             }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        const QString path = RegistryHiveFile(HKEY_CURRENT_USER);
        const QByteArray bytes = c.make(path);
        // The -wal and -shm companions are removed as well, so only the prepared bytes remain for
        // the store to open.
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        WriteFile(path, bytes);

        TRegistry reg;
        try {
            reg.OpenKey(QStringLiteral("\\Software\\Basalt"), true);
            ADD_FAILURE() << "no error";
        } catch (const ERegistryException &e) {
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
        }
        // The file must be byte-for-byte as written, so the failed open neither rebuilt nor
        // replaced it.
        EXPECT_EQ(ReadFile(path), bytes);
    }
}

TEST(RegistryStore, ClassesRootShowsTheUsersClassesOverTheMachines)
{
    TestHome home;
    const QStringList clsid{QStringLiteral("CLSID"),
                            QStringLiteral("{1}"),
                            QStringLiteral("InprocServer32")};
    const QStringList classes{QStringLiteral("Software"), QStringLiteral("Classes")};
    const RegistryView user(HKEY_CURRENT_USER), machine(HKEY_LOCAL_MACHINE),
            root(HKEY_CLASSES_ROOT);
    const auto sz = [](const char *text) {
        return RegistryValue{REG_SZ, RegEncodeString(QString::fromUtf8(text))};
    };
    ASSERT_TRUE(machine.WriteValue(classes + clsid, QString(), sz("machine.so"), true));
    ASSERT_TRUE(machine.WriteValue(classes + clsid,
                                   QStringLiteral("ThreadingModel"),
                                   sz("Both"),
                                   true));
    ASSERT_TRUE(machine.CreateKey(classes + QStringList{QStringLiteral("MachineOnly")}));
    ASSERT_TRUE(user.WriteValue(classes + clsid, QString(), sz("user.so"), true));
    ASSERT_TRUE(user.CreateKey(classes + QStringList{QStringLiteral("UserOnly")}));

    // The user's default value hides the machine's, while ThreadingModel, which only the machine's
    // key has, shows through under any case.
    EXPECT_EQ(root.ReadValue(clsid, QString()), sz("user.so"));
    EXPECT_EQ(root.ReadValue(clsid, QStringLiteral("threadingmodel")), sz("Both"));
    // ValueNames merges both hives with one entry per name, and the unnamed default value comes
    // first.
    EXPECT_EQ(root.ValueNames(clsid), (QStringList{QString(), QStringLiteral("ThreadingModel")}));
    // Subkeys from both hives appear once each, in sorted order.
    EXPECT_EQ(root.SubKeyNames({}),
              (QStringList{QStringLiteral("CLSID"),
                           QStringLiteral("MachineOnly"),
                           QStringLiteral("UserOnly")}));

    // Writes go to the user's classes, even below a key only the machine has.
    const QStringList machineOnly{QStringLiteral("MachineOnly")};
    ASSERT_TRUE(root.WriteValue(machineOnly, QStringLiteral("v"), sz("mine")));
    EXPECT_EQ(user.ReadValue(classes + machineOnly, QStringLiteral("v")), sz("mine"));
    EXPECT_FALSE(machine.ReadValue(classes + machineOnly, QStringLiteral("v")));

    // Deleting removes the user's copy first; the machine's then shows through.
    ASSERT_TRUE(root.DeleteValue(clsid, QString()));
    // Once the user's copy is deleted, the machine's default value shows through again.
    EXPECT_EQ(root.ReadValue(clsid, QString()), sz("machine.so"));

    TRegistry reg;
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    // TRegistry reads through the same merged view, here with a relative path that has no leading
    // backslash.
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("CLSID\\{1}\\InprocServer32")));
    EXPECT_EQ(reg.ReadString(QStringLiteral("ThreadingModel")), QStringLiteral("Both"));
}

TEST(RegistryStore, RootsThatAreNotKeptRaise)
{
    TestHome home;
    // HKEY_USERS has no hive: constructing a view raises at once, while TRegistry raises at its
    // first open with the root's name in the message.
    EXPECT_THROW(RegistryView{HKEY_USERS}, ERegistryException);
    TRegistry reg;
    reg.SetRootKey(HKEY_USERS);
    try {
        reg.OpenKey(QStringLiteral("S-1-5-18"), false);
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("HKEY_USERS")));
    }
}
