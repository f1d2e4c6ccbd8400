/*
 * Tests the updater's file classes against throw-away folders: inventories built from masks, names
 * from a server confined to the installation, file comparison and checksums, date-time text, and
 * the transaction that commits or rolls back staged changes. The Installation helper writes files
 * with a fixed modification time, so size-and-time comparisons give known answers. TransactionTest
 * installs a logging service and a global transaction in SetUp and frees it in TearDown. Its
 * helpers rename and write ".~del" and ".~new" files and record them with the transaction, as the
 * engines do, before a test calls commit or rollback. Logged lines are collected so tests can
 * check what the transaction reported.
 */
#include "updater/ClientUpdateClasses.h"
#include "platform/core/DateTime.h"
#include "tests/support/TestSupport.h"
#include "updater/UpdaterServices.h"
#include "updater/server/NError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

// A temporary installation folder with helpers to lay out and inspect files.
class Installation
{
public:
    QString path() const { return FDir.path(); }
    QString file(const QString &relative) const { return FDir.filePath(relative); }

    // Creates missing parent folders, truncates any old content and then sets the modification
    // time. The default time is in milliseconds since the Unix epoch, as the inventory test's
    // UnixMSecToDateTime check shows. ASSERT_TRUE inside a void helper only returns from the
    // helper, so a failed write does not stop the calling test.
    void Write(const QString &relative,
               const QByteArray &content,
               qint64 mtime = 1'500'000'000'000) const
    {
        const QString full = file(relative);
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        // The time is set after close, so flushing the buffered write cannot move it again.
        ASSERT_TRUE(FileSetLastWriteTime(full, mtime));
    }
    // The content, or "<missing>".
    QByteArray Read(const QString &relative) const
    {
        QFile f(file(relative));
        // A missing file gives the marker rather than an empty array, so an absent file never
        // compares equal to an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList Entries() const
    {
        // Lists only files directly in the root, hidden ones included, so leftover ".~del" and
        // ".~new" files there show up in the tests' expectations.
        return QDir(path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

private:
    QTemporaryDir FDir;
};

// Keys come back in the list's own order. The expectations show that order is by name ignoring
// case: "link.bpl" comes before "Linked", and "Mirova.BPL" before "Navarch".
QStringList Keys(const TFilesList &list)
{
    QStringList keys;
    for (int i = 0; i < list.Count(); ++i)
        keys.append(list.Strings(i));
    return keys;
}

// --- Inventory ---

TEST(FilesListTest, MasksWalkLevelsIgnoringCaseAndKeepDiskCase)
{
    Installation inst;
    inst.Write(QStringLiteral("Navarch"), "exe");
    inst.Write(QStringLiteral("x.bpl"), "bpl");
    inst.Write(QStringLiteral("Mirova.BPL"), "bpl2");
    inst.Write(QStringLiteral("notes.txt"), "txt");
    inst.Write(QStringLiteral("Reports/Form1.frf"), "frf");
    inst.Write(QStringLiteral("Reports/Sub/deep.frf"), "deep");
    inst.Write(QStringLiteral("Other/Form2.frf"), "frf2");

    // "NAVARCH" finds "Navarch" ignoring case. The empty mask adds nothing. The last mask still
    // reaches Reports\Form1.frf despite its doubled and trailing slashes. notes.txt and
    // Other\Form2.frf match no mask.
    TFilesList list;
    ASSERT_TRUE(list.BuildFileList({QStringLiteral("NAVARCH"),
                                    QStringLiteral("*.BPL"),
                                    QStringLiteral("x.bpl"),
                                    QString(),
                                    QStringLiteral("reports//*.*/")},
                                   inst.path()));
    // x.bpl is matched twice and kept twice; the folder matching the last level is not searched.
    EXPECT_EQ(Keys(list),
              (QStringList{QStringLiteral("Mirova.BPL"),
                           QStringLiteral("Navarch"),
                           QStringLiteral("Reports\\Form1.frf"),
                           QStringLiteral("x.bpl"),
                           QStringLiteral("x.bpl")}));
    int index = -1;
    // Find matches the key ignoring case and sets index. The stored info keeps the disk's case,
    // the size in bytes (3 for "frf") and the time Write set.
    ASSERT_TRUE(list.Find(QStringLiteral("REPORTS\\FORM1.FRF"), index));
    const TFileInfo *info = list.GetData(index);
    EXPECT_EQ(info->FileName(), QStringLiteral("Form1.frf"));
    EXPECT_EQ(info->FullPath(), inst.file(QStringLiteral("Reports/Form1.frf")));
    EXPECT_EQ(info->Size(), 3);
    EXPECT_EQ(info->FileTime(), UnixMSecToDateTime(1'500'000'000'000));

    // Every level's part is matched against files as well as folders.
    ASSERT_TRUE(list.BuildFileList({QStringLiteral("*\\*\\*")}, inst.path()));
    // The second build replaces the first list instead of adding to it, so x.bpl appears once.
    // Folders are matched to reach deeper files but are not keys themselves.
    EXPECT_EQ(Keys(list),
              (QStringList{QStringLiteral("Mirova.BPL"),
                           QStringLiteral("Navarch"),
                           QStringLiteral("notes.txt"),
                           QStringLiteral("Other\\Form2.frf"),
                           QStringLiteral("Reports\\Form1.frf"),
                           QStringLiteral("Reports\\Sub\\deep.frf"),
                           QStringLiteral("x.bpl")}));
}

TEST(FilesListTest, MissingRootOrNothingMatchedGivesFalse)
{
    Installation inst;
    inst.Write(QStringLiteral("a.txt"), "a");
    std::unique_ptr<TFilesList> list;
    // The static form hands back the list through the pointer and leaves it null when the root
    // folder does not exist.
    EXPECT_FALSE(TFilesList::BuildFileList({QStringLiteral("*.*")}, inst.file("missing"), list));
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(TFilesList::BuildFileList({QStringLiteral("*.OCX")}, inst.path(), list));
    // "*.TXT" finds "a.txt" ignoring case, giving exactly one entry.
    EXPECT_TRUE(TFilesList::BuildFileList({QStringLiteral("*.TXT")}, inst.path(), list));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 1);
}

TEST(FilesListTest, MasksLeavingTheInstallationAreRefused)
{
    Installation inst;
    inst.Write(QStringLiteral("a.txt"), "a");
    // Absolute paths, a network share, a drive with and without a separator, parent levels, a "."
    // level and a lone backslash are each refused.
    const char *masks[] = {"/etc/*",
                           "\\etc\\*",
                           "\\\\server\\share\\*",
                           "C:\\*.*",
                           "c:x",
                           "..\\*",
                           "Reports\\..\\..\\*",
                           ".\\*",
                           "\\"};
    for (const char *mask : masks) {
        SCOPED_TRACE(mask);
        TFilesList list;
        // Each bad mask follows a good one. The build still throws rather than skipping the bad
        // mask.
        EXPECT_THROW(list.BuildFileList({QStringLiteral("*.txt"), QString::fromUtf8(mask)},
                                        inst.path()),
                     ENError);
        // A count of zero after the throw shows that nothing from the good first mask is kept.
        EXPECT_EQ(list.Count(), 0);
    }
}

TEST(FilesListTest, SymbolicLinksAreListedAsThemselves)
{
    Installation inst;
    Installation elsewhere;
    elsewhere.Write(QStringLiteral("outside.bpl"), "not the installation's");
    // QFile::link makes symbolic links here: one to a whole folder outside the installation and
    // one to a file there.
    ASSERT_TRUE(QFile::link(elsewhere.path(), inst.file(QStringLiteral("Linked"))));
    ASSERT_TRUE(QFile::link(elsewhere.file(QStringLiteral("outside.bpl")),
                            inst.file(QStringLiteral("link.bpl"))));
    TFilesList list;
    ASSERT_TRUE(list.BuildFileList({QStringLiteral("*.bpl"), QStringLiteral("Linked\\*.bpl")},
                                   inst.path()));
    // The linked folder is not a folder of the installation: nothing is listed from it, and
    // both links are entries of their own, described by themselves.
    EXPECT_EQ(Keys(list), (QStringList{QStringLiteral("link.bpl"), QStringLiteral("Linked")}));
    // The size reported is the link's own, which is the byte length of the target path, not the 21
    // bytes of the file it points to.
    EXPECT_EQ(list.GetData(0)->Size(),
              elsewhere.file(QStringLiteral("outside.bpl")).toUtf8().size());
}

TEST(FilesListTest, InstallationPathConfinesServerNames)
{
    Installation inst;
    inst.Write(QStringLiteral("Reports/Form1.frf"), "frf");
    // Existing levels are resolved to their disk case ignoring the case given. A level that does
    // not exist yet keeps the case the server wrote ("New.frf").
    EXPECT_EQ(InstallationPath(inst.path(), QStringLiteral("REPORTS\\form1.FRF")),
              inst.file(QStringLiteral("Reports/Form1.frf")));
    EXPECT_EQ(InstallationPath(inst.path(), QStringLiteral("Reports\\New.frf")),
              inst.file(QStringLiteral("Reports/New.frf")));
    // Refused: an empty name, a leading backslash, a forward-slash absolute path, a drive, parent
    // levels, an empty level and a trailing separator.
    for (const char *name :
         {"", "\\TOLVEX.SO", "/etc/passwd", "D:\\x", "a\\..\\..\\x", "a\\\\b", "a\\"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(InstallationPath(inst.path(), QString::fromUtf8(name)), ENError);
    }
}

// --- Equality ---

TEST(FileInfoTest, CompareFilesEquals)
{
    Installation inst;
    // a and b have the same size and time but different content. c has a's content with another
    // time. The two empty files differ only in time.
    inst.Write(QStringLiteral("a"), "same-size-1");
    inst.Write(QStringLiteral("b"), "same-size-2");
    inst.Write(QStringLiteral("c"), "same-size-1", 1'600'000'000'000);
    inst.Write(QStringLiteral("empty1"), "", 1'000'000'000'000);
    inst.Write(QStringLiteral("empty2"), "", 1'700'000'000'000);
    struct Case
    {
        const char *name;
        const char *first;
        const char *second;
        bool useCRC;
        bool equal;
    };
    // Without a checksum, equal size and time make files equal. With one, content decides. A
    // differing time alone makes files unequal. Empty files are equal whatever their times. A
    // missing or empty second name is never equal.
    const Case cases[] = {
            {"SizeAndTimeWithoutCRC", "a", "b", false, true},
            {"ContentDiffersWithCRC", "a", "b", true, false},
            {"TimeDiffers", "a", "c", false, false},
            {"EmptyFilesWhateverTheirTimes", "empty1", "empty2", true, true},
            {"MissingFile", "a", "missing", false, false},
            {"EmptyName", "a", "", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty second column is passed as an empty QString rather than as a path inside the
        // folder.
        const QString second = *c.second ? inst.file(QString::fromUtf8(c.second)) : QString();
        EXPECT_EQ(TFileInfo::CompareFilesEquals(inst.file(QString::fromUtf8(c.first)),
                                                second,
                                                c.useCRC),
                  c.equal);
    }
}

TEST(FileInfoTest, ChecksumIsComputedOnceAndLazily)
{
    Installation inst;
    inst.Write(QStringLiteral("a"), "123456789");
    // The file is rewritten before the first CRC32 call, so the value shows when the file is read.
    TFileInfo info(inst.file(QStringLiteral("a")));
    inst.Write(QStringLiteral("a"), "987654321");
    EXPECT_EQ(info.CRC32(), 0x015F0201u); // CRC-32 of "987654321": read on first use
    inst.Write(QStringLiteral("a"), "123456789");
    // The file changed back, but the cached value stays until CalcCRC32 is called.
    EXPECT_EQ(info.CRC32(), 0x015F0201u);
    info.CalcCRC32();
    // 0xCBF43926 is the standard CRC-32 check value of "123456789", so CalcCRC32 re-read the file.
    EXPECT_EQ(info.CRC32(), 0xCBF43926u);
}

// --- Date-time text ---

TEST(XMLDateTimeTest, TextForms)
{
    struct Case
    {
        const char *name;
        TDateTime value;
        const char *text;
    };
    // Each row must convert both ways. A date-only value has no time part, a time-only value has
    // no date part, and zero is written as an empty string and read back as zero.
    const Case cases[] = {
            {"DateAndTime", EncodeDateTime(2017, 10, 5, 6, 35, 37, 120), "2017-10-05T06:35:37.120"},
            {"DateOnly", EncodeDate(2017, 10, 5), "2017-10-05"},
            {"TimeOnly", EncodeTime(6, 35, 37, 120), "06:35:37.120"},
            {"Zero", 0, ""},
            {"BeforeTheZeroDate",
             EncodeDateTime(1000, 1, 1, 23, 59, 59, 999),
             "1000-01-01T23:59:59.999"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DateTimeToXMLText(c.value), QString::fromUtf8(c.text));
        EXPECT_EQ(XMLTextToDateTime(QString::fromUtf8(c.text)), c.value);
    }
}

TEST(XMLDateTimeTest, ReadingByLength)
{
    struct Case
    {
        const char *name;
        const char *text;
        TDateTime value;
    };
    // The fraction counts the digits as written, so ".5" is 5 milliseconds, not 500. A zone suffix
    // is dropped without shifting the time, and separator characters are not checked.
    const Case cases[] = {
            {"OneDigitMilliseconds",
             "2017-10-05T06:35:37.5",
             EncodeDateTime(2017, 10, 5, 6, 35, 37, 5)},
            {"TwoDigitMilliseconds",
             "2017-10-05T06:35:37.12",
             EncodeDateTime(2017, 10, 5, 6, 35, 37, 12)},
            {"ZoneDropped",
             "2017-10-05T06:35:37.120+03:00",
             EncodeDateTime(2017, 10, 5, 6, 35, 37, 120)},
            {"SeparatorsUnchecked",
             "2017/10/05 06-35-37,120",
             EncodeDateTime(2017, 10, 5, 6, 35, 37, 120)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XMLTextToDateTime(QString::fromUtf8(c.text)), c.value);
    }
    // A one-digit day, a missing fraction and ten fraction digits are each refused with an
    // EConvertError whose message quotes the whole text.
    for (const char *bad : {"2017-10-5", "2017-10-05T06:35:37", "2017-10-05T06:35:37.1234567890"}) {
        SCOPED_TRACE(bad);
        try {
            XMLTextToDateTime(QString::fromUtf8(bad));
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Can not convert string to TDateTime: ")
                              + QString::fromUtf8(bad));
        }
    }
    // A month of 13 has the right length and still fails.
    EXPECT_THROW(XMLTextToDateTime(QStringLiteral("2017-13-05")), EConvertError);
}

TEST(XMLDateTimeTest, RoundTripToTheMillisecondForYears1000To9999)
{
    // A fixed seed makes every run draw the same 20000 values. Days stop at 28 so every month is
    // valid.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> year(1000, 9999), month(1, 12), day(1, 28), hour(0, 23),
            minute(0, 59), second(0, 59), msec(0, 999);
    for (int i = 0; i < 20000; ++i) {
        int parts[] = {year(random),
                       month(random),
                       day(random),
                       hour(random),
                       minute(random),
                       second(random),
                       msec(random)};
        // A midnight value would be written in the date-only form. One added millisecond keeps
        // every sample in the full form.
        if (parts[3] == 0 && parts[4] == 0 && parts[5] == 0 && parts[6] == 0)
            parts[6] = 1;
        const TDateTime t = EncodeDateTime(parts[0],
                                           parts[1],
                                           parts[2],
                                           parts[3],
                                           parts[4],
                                           parts[5],
                                           parts[6]);
        const QString text = DateTimeToXMLText(t);
        // Writing, reading and writing again must give the same text.
        ASSERT_EQ(DateTimeToXMLText(XMLTextToDateTime(text)), text);
        // The value read back must lie within half a millisecond of the one encoded. Dividing by
        // MSecsPerDay puts that bound in the value's own units.
        ASSERT_NEAR(XMLTextToDateTime(text), t, 0.5 / MSecsPerDay) << text.toStdString();
    }
}

// --- Transaction ---

class TransactionTest : public testing::Test
{
protected:
    Installation inst;
    QStringList log;

    void SetUp() override
    {
        UpdaterServices services;
        // Every log line the transaction writes is collected, so tests can check what was reported
        // and that clean runs report nothing.
        services.Log = [this](const QString &line) { log.append(line); };
        UpdaterServices::Install(std::move(services));
        TUpdaterTransaction::GlobalInitInstance();
    }
    void TearDown() override { TUpdaterTransaction::GlobalFreeInstance(); }
    // What the engines do before committing: back the old file up and stage the new one.
    void Replace(const QString &name, const QByteArray &content)
    {
        // The backup is recorded with actDelete: commit deletes it, and rollback moves it back
        // over the original name.
        ASSERT_TRUE(RenameFileNoReplace(inst.file(name), inst.file(name + ".~del")));
        TUpdaterTransaction::GlobalAddChange(inst.file(name + ".~del"), actDelete);
        Add(name, content);
    }
    void Add(const QString &name, const QByteArray &content)
    {
        inst.Write(name + ".~new", content);
        // Staged files are recorded with actCopy: commit puts each one in place under its name
        // without the suffix.
        TUpdaterTransaction::GlobalAddChange(inst.file(name + ".~new"), actCopy);
    }
    void Remove(const QString &name)
    {
        ASSERT_TRUE(RenameFileNoReplace(inst.file(name), inst.file(name + ".~del")));
        TUpdaterTransaction::GlobalAddChange(inst.file(name + ".~del"), actDelete);
    }
};

TEST_F(TransactionTest, CommitPutsNewFilesInPlaceAndDropsBackups)
{
    inst.Write("a", "old a");
    inst.Write("b", "old b");
    inst.Write("gone", "old gone");
    Replace("a", "new a");
    Replace("b", "new b");
    Add("c", "new c");
    Remove("gone");
    TUpdaterTransaction::GlobalCommitChanges();
    // Only the final names remain: "gone" is deleted, and no ".~del" or ".~new" file is left at
    // the top level.
    EXPECT_EQ(inst.Entries(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(inst.Read("a"), "new a");
    EXPECT_EQ(inst.Read("b"), "new b");
    EXPECT_EQ(inst.Read("c"), "new c");
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(TransactionTest, SecondTargetBlockedRollsBothBack)
{
    inst.Write("a", "old a");
    inst.Write("b", "old b");
    Replace("a", "new a");
    Replace("b", "new b");
    inst.Write("b", "intruder"); // something recreated the second target meanwhile
    try {
        TUpdaterTransaction::GlobalCommitChanges();
        FAIL() << "commit succeeded";
    } catch (const ENError &e) {
        // A blocked target fails the commit with code -1, and the same text is logged with an
        // "ENError: " prefix.
        EXPECT_EQ(e.Message(), "Не удалось скопировать файл: " + inst.file("b"));
        EXPECT_EQ(e.Code(), -1);
    }
    EXPECT_EQ(log, QStringList{"ENError: Не удалось скопировать файл: " + inst.file("b")});
    EXPECT_EQ(inst.Read("a"), "new a"); // the first was already in place
    // Rollback moves "new a" back to its staged name and "old a" out of its backup.
    TUpdaterTransaction::GlobalRollbackChanges();
    EXPECT_EQ(inst.Read("a"), "old a");
    EXPECT_EQ(inst.Read("a.~new"), "new a");
    EXPECT_EQ(inst.Read("b.~new"), "new b");
    // The blocked target keeps what was there; its backup cannot go back over it.
    EXPECT_EQ(inst.Read("b"), "intruder");
    EXPECT_EQ(inst.Read("b.~del"), "old b");

    // A second rollback must not move the restored files again.
    TUpdaterTransaction::GlobalRollbackChanges();
    EXPECT_EQ(inst.Read("a"), "old a");
    EXPECT_EQ(inst.Read("a.~new"), "new a");
}

TEST_F(TransactionTest, RecordingANameTwiceKeepsTheFirstAction)
{
    inst.Write("a", "old a");
    Replace("a", "new a");
    // The same staged name again, in another case and as a backup: ignored.
    TUpdaterTransaction::GlobalAddChange(inst.file("A.~NEW"), actDelete);
    TUpdaterTransaction::GlobalCommitChanges();
    EXPECT_EQ(inst.Entries(), QStringList{"a"});
    EXPECT_EQ(inst.Read("a"), "new a");
}

TEST_F(TransactionTest, RemovalOnlyRun)
{
    inst.Write("x", "x");
    inst.Write("y", "y");
    Remove("x");
    Remove("y");
    // Rolling back a removal-only run renames both backups to their original names.
    TUpdaterTransaction::GlobalRollbackChanges();
    EXPECT_EQ(inst.Entries(), (QStringList{"x", "y"}));

    // A fresh transaction is created for the second run before new changes are recorded.
    TUpdaterTransaction::GlobalInitInstance();
    Remove("x");
    Remove("y");
    TUpdaterTransaction::GlobalCommitChanges();
    EXPECT_TRUE(inst.Entries().isEmpty());
}

TEST_F(TransactionTest, ReadOnlyBackupIsDeletedOnCommit)
{
    inst.Write("ro", "old");
    ASSERT_TRUE(FileSetAttr(inst.file("ro"), faReadOnly));
    Replace("ro", "new");
    TUpdaterTransaction::GlobalCommitChanges();
    // The backup of a read-only file is removed as well, leaving only the new "ro".
    EXPECT_EQ(inst.Entries(), QStringList{"ro"});
    EXPECT_EQ(inst.Read("ro"), "new");
}

TEST_F(TransactionTest, BackupsThatCannotBeDeletedNeverUndoTheCommit)
{
    // Backups in name order: one deleted, one that is a dangling link (it cannot be made
    // writable), one that cannot be deleted at all (a folder stands in for a file in use or
    // someone else's), one deleted after it.
    for (const char *name : {"a", "b", "c", "d"}) {
        inst.Write(name, QByteArray("old ") + name);
        Replace(name, QByteArray("new ") + name);
    }
    // The backups are swapped for a link to a path that does not exist and, next, for a non-empty
    // folder.
    ASSERT_TRUE(QFile::remove(inst.file("b.~del")));
    ASSERT_TRUE(QFile::link(inst.file("moved away"), inst.file("b.~del")));
    ASSERT_TRUE(QFile::remove(inst.file("c.~del")));
    ASSERT_TRUE(QDir().mkpath(inst.file("c.~del/in use")));

    TUpdaterTransaction::GlobalCommitChanges();
    EXPECT_EQ(inst.Entries(), (QStringList{"a", "b", "c", "d"}));
    for (const char *name : {"a", "b", "c", "d"})
        EXPECT_EQ(inst.Read(name), QByteArray("new ") + name) << name;
    // The dangling link is gone. The folder stays, and only that failure is logged; neither undoes
    // the commit.
    EXPECT_FALSE(QFileInfo(inst.file("b.~del")).isSymLink());
    EXPECT_TRUE(QFileInfo(inst.file("c.~del")).isDir());
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("Could not delete the backup " + inst.file("c.~del") + ": "))
            << log[0].toStdString();
}

TEST_F(TransactionTest, ReplacedFileKeepsItsModeNewFileKeepsItsOwn)
{
    inst.Write("private", "old");
    ASSERT_TRUE(QFile::setPermissions(inst.file("private"), QFile::ReadOwner | QFile::WriteOwner));
    Replace("private", "new");
    Add("fresh", "new");
    const QFile::Permissions fresh = QFile::permissions(inst.file("fresh.~new"));
    TUpdaterTransaction::GlobalCommitChanges();
    // The replaced file takes the old file's owner read and write bits. Qt also reports the
    // current user's bits for them.
    EXPECT_EQ(QFile::permissions(inst.file("private")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // A new file keeps whatever permissions its staged copy was written with.
    EXPECT_EQ(QFile::permissions(inst.file("fresh")), fresh);
}

TEST_F(TransactionTest, NamesWithoutTheirSuffixAreRefused)
{
    // actCopy needs a ".~new" name and actDelete a ".~del" one. A bare suffix with no name before
    // it is refused too.
    EXPECT_THROW(TUpdaterTransaction::GlobalAddChange(inst.file("a.~del"), actCopy), ENError);
    EXPECT_THROW(TUpdaterTransaction::GlobalAddChange(inst.file("a"), actDelete), ENError);
    EXPECT_THROW(TUpdaterTransaction::GlobalAddChange(".~new", actCopy), ENError);
}

// While a transaction lives, names are looked up in folder listings that are read once and kept
// up to date with what the update itself changes: every look-up gives what a fresh search of the
// disk gives, also for a name that two entries match ignoring case.
TEST_F(TransactionTest, KeptFolderListingsAnswerAsTheDiskDoes)
{
    inst.Write("Lib.BPL", "lib");
    inst.Write("a.bpl", "a");
    inst.Write("A.BPL", "A");
    inst.Write("Reports/Form1.frf", "frf");
    // The names include two that match ignoring case ("a.Bpl" matches both a.bpl and A.BPL),
    // backup and staged names, and a new nested folder.
    const QStringList names{"lib.bpl",
                            "LIB.BPL.~DEL",
                            "a.Bpl",
                            "a.bpl",
                            "reports\\FORM1.frf",
                            "newdir\\deep\\x.frf",
                            "NEWDIR",
                            "c.bpl",
                            "C.BPL.~NEW"};
    // InstallationPath answers from the kept listings, while ResolvePath searches the disk afresh;
    // each name must resolve the same way in both.
    const auto expectAsTheDisk = [&](const char *step) {
        SCOPED_TRACE(step);
        for (const QString &name : names)
            EXPECT_EQ(InstallationPath(inst.path(), name), ResolvePath(inst.path(), name))
                    << name.toStdString();
    };
    expectAsTheDisk("as found");
    // A target moved aside, a staged file written, folders created in their own case.
    ASSERT_TRUE(RenameFileNoReplace(inst.file("Lib.BPL"), inst.file("Lib.BPL.~del")));
    // The rename is reported with NoteEntryRemoved and NoteEntryAdded, so the kept listing matches
    // the disk.
    NoteEntryRemoved(inst.file("Lib.BPL"));
    NoteEntryAdded(inst.file("Lib.BPL.~del"));
    inst.Write("c.bpl.~new", "c");
    NoteEntryAdded(inst.file("c.bpl.~new"));
    ASSERT_TRUE(ForceInstallationDirectories(inst.file("NewDir/Deep")));
    expectAsTheDisk("after the changes");
    // The folders were created as "NewDir/Deep", so a lower-case lookup returns the disk's case.
    EXPECT_EQ(InstallationPath(inst.path(), "newdir\\deep\\x.frf"), inst.file("NewDir/Deep/x.frf"));
    // One of the two matches goes: the other is the only answer.
    ASSERT_TRUE(RenameFileNoReplace(inst.file("A.BPL"), inst.file("A.BPL.~del")));
    NoteEntryRemoved(inst.file("A.BPL"));
    NoteEntryAdded(inst.file("A.BPL.~del"));
    expectAsTheDisk("after one of two matches went");
    // With A.BPL gone, "A.bpl" resolves to the one remaining match, a.bpl.
    EXPECT_EQ(InstallationPath(inst.path(), "A.bpl"), inst.file("a.bpl"));
}

TEST_F(TransactionTest, WithoutATransactionChangesAreIgnored)
{
    // With no transaction alive, recording and committing do nothing, and the staged file stays
    // where it was written.
    TUpdaterTransaction::GlobalFreeInstance();
    inst.Write("a.~new", "new");
    TUpdaterTransaction::GlobalAddChange(inst.file("a.~new"), actCopy);
    TUpdaterTransaction::GlobalCommitChanges(); // an empty one
    EXPECT_EQ(inst.Entries(), QStringList{"a.~new"});
}

} // namespace
