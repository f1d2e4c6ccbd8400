/*
 * Tests the file helpers on a fresh QTemporaryDir: name functions, wildcard masks, path
 * resolution, attributes, copying, searching, directories and temporary files. Paths given in are
 * accepted with backslashes or slashes, and the results use slashes. Failing calls are checked
 * through GetLastOSError and errno codes. The raising variants are checked through the messages of
 * EOSError and EArgumentException. Table rows carry names that are printed with each failure.
 */
#include "platform/os/Files.h"
#include "platform/core/Exception.h"
#include "platform/os/OSError.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>

namespace {
// Fails the test when the file cannot be opened. The QFile closes the file when it goes out of
// scope.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// Returns "<missing>" instead of empty bytes, so a missing file cannot pass for an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Keeps only the permission bits. st starts zeroed, so a failed stat gives 0.
mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}
} // namespace

// Each row pairs a function with an input and its expected result. The lambdas fix the second
// argument of the two-argument functions.
TEST(Files, NameFunctions)
{
    using Fn = std::function<QString(const QString &)>;
    const struct
    {
        const char *name;
        Fn fn;
        QString input;
        QString expected;
    } rows[] = {
            {"path keeps its separator", ExtractFilePath, "a\\b/c.txt", "a\\b/"},
            {"path of a bare name", ExtractFilePath, "c.txt", ""},
            {"dir drops its separator", ExtractFileDir, "a\\b/c.txt", "a\\b"},
            {"dir of a file in the root", ExtractFileDir, "/c.txt", "/"},
            {"name after a backslash", ExtractFileName, "C:\\x\\Navarch", "Navarch"},
            {"ext from the last dot", ExtractFileExt, "a.b/c.tar.gz", ".gz"},
            {"no ext when the dot is in a folder", ExtractFileExt, "a.b/c", ""},
            {"ext change",
             [](const QString &s) { return ChangeFileExt(s, ".~new"); },
             "x\\y.dll",
             "x\\y.~new"},
            {"ext appended",
             [](const QString &s) { return ChangeFileExt(s, ".xls"); },
             "d.x/tmp1",
             "d.x/tmp1.xls"},
            {"trailing added", IncludeTrailingPathDelimiter, "/tmp", "/tmp/"},
            {"trailing backslash kept", IncludeTrailingPathDelimiter, "a\\", "a\\"},
            {"trailing removed", ExcludeTrailingPathDelimiter, "a\\b\\", "a\\b"},
            {"root kept", ExcludeTrailingPathDelimiter, "/", "/"},
            {"native path", ToNativePath, "\\Reports\\a.xls", "/Reports/a.xls"},
            {"combine inserts", [](const QString &s) { return PathCombine(s, "b"); }, "/a", "/a/b"},
            {"combine with separator",
             [](const QString &s) { return PathCombine(s, "\\b"); },
             "/a/",
             "/a/b"},
            {"combine empty left", [](const QString &s) { return PathCombine(s, "b"); }, "", "b"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.fn(row.input), row.expected) << row.name;
}

// "*." matches only names without an extension, while "*.*" also matches names that have no dot.
// '?' needs exactly one character, and an empty mask matches nothing.
TEST(Files, MatchesMaskIgnoresCaseWithWindowsWildcards)
{
    const struct
    {
        const char *name;
        const char *file;
        const char *mask;
        bool expected;
    } rows[] = {
            {"star matches all", "anything.txt", "*", true},
            {"star dot star matches no dot", "Makefile", "*.*", true},
            {"extension ignoring case", "LIB.BPL", "*.bpl", true},
            {"other extension", "lib.bpl.bak", "*.bpl", false},
            {"question mark is one char", "x1.ocx", "x?.ocx", true},
            {"question mark is not zero chars", "x.ocx", "x?.ocx", false},
            {"exact name ignoring case", "KillCache.bat", "KILLCACHE.BAT", true},
            {"name plus dot star", "abc", "abc.*", true},
            {"trailing dot wants no extension", "README", "*.", true},
            {"trailing dot rejects extension", "a.txt", "*.", false},
            {"star in the middle backtracks", "aXbXc", "a*c", true},
            {"cyrillic ignoring case", "Отчёт.XLS", "отчёт.xls", true},
            {"empty mask matches nothing", "a", "", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(MatchesMask(QString::fromUtf8(row.file), QString::fromUtf8(row.mask)),
                  row.expected)
                << row.name;
}

// Each test gets its own temporary directory, removed with the fixture. path() resolves names
// inside it, and makeFile creates missing folders first.
class FilesDir : public testing::Test
{
protected:
    QString path(const QString &relative) const { return FDir.filePath(relative); }
    void makeFile(const QString &relative, const QByteArray &content = "x")
    {
        const QString full = path(relative);
        QDir().mkpath(ExtractFileDir(full));
        writeFile(full, content);
    }

    QTemporaryDir FDir;
};

// Each existing level is replaced by its name on disk, matched ignoring case; from the first
// missing level on, the rest stays as given. When two names differ only in case, the exact
// spelling wins, as Case and CASE show. Empty segments and a trailing separator are dropped.
TEST_F(FilesDir, ResolvePathFindsExistingLevelsIgnoringCase)
{
    makeFile("Alpha/Beta/gamma.TXT");
    makeFile("Case");
    makeFile("CASE");
    const struct
    {
        const char *name;
        const char *relative;
        const char *expected;
    } rows[] = {
            {"every level exists", "ALPHA\\beta\\GAMMA.txt", "Alpha/Beta/gamma.TXT"},
            {"missing file keeps its case", "alpha\\BETA\\New.Txt", "Alpha/Beta/New.Txt"},
            {"missing folder keeps the rest as given",
             "alpha\\Missing\\beta",
             "Alpha/Missing/beta"},
            {"nothing exists", "New\\Dir\\f.bpl", "New/Dir/f.bpl"},
            {"slashes and doubled separators", "/alpha//beta/", "Alpha/Beta"},
            {"exact case wins", "CASE", "CASE"},
            {"exact case wins too", "Case", "Case"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ResolvePath(FDir.path(), QString::fromUtf8(row.relative)),
                  FDir.path() + '/' + QString::fromUtf8(row.expected))
                << row.name;
    // A trailing backslash on the base is treated as a separator too.
    EXPECT_EQ(ResolvePath(FDir.path() + "\\", "alpha"), FDir.path() + "/Alpha");
}

// A refused rename sets EEXIST and leaves both files as they were. The raising form puts the code
// and the system message into the EOSError text.
TEST_F(FilesDir, RenameNoReplaceRefusesAnExistingTarget)
{
    makeFile("old", "old content");
    makeFile("new", "new content");
    EXPECT_FALSE(RenameFileNoReplace(path("old"), path("new")));
    EXPECT_EQ(GetLastOSError(), EEXIST);
    EXPECT_EQ(readFile(path("old")), "old content");
    EXPECT_EQ(readFile(path("new")), "new content");

    try {
        RenameFileNoReplaceOrRaise(path("old"), path("new"));
        FAIL() << "no exception";
    } catch (const EOSError &e) {
        EXPECT_EQ(e.ErrorCode(), uint32_t(EEXIST));
        EXPECT_EQ(e.Message(),
                  QStringLiteral("System Error.  Code: %1.\r\n%2")
                          .arg(EEXIST)
                          .arg(SysErrorMessage(EEXIST)));
    }

    EXPECT_TRUE(RenameFileNoReplace(path("old"), path("moved")));
    EXPECT_FALSE(FileExists(path("old")));
    EXPECT_EQ(readFile(path("moved")), "old content");
}

// Code 0 gives the generic text with ErrorCode 0. Without an argument, the code set last is used,
// here ENOENT.
TEST(OSError, RaiseTexts)
{
    try {
        RaiseLastOSError(0);
    } catch (const EOSError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("A call to an OS function failed"));
        EXPECT_EQ(e.ErrorCode(), 0u);
    }
    SetLastOSError(ENOENT);
    try {
        RaiseLastOSError();
    } catch (const EOSError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("System Error.  Code: 2.\r\nNo such file or directory"));
    }
}

// A plain file reports faArchive, a dot-name adds faHidden, and a folder reports faDirectory
// alone, with or without a trailing slash. faReadOnly clears every write bit, and faArchive alone
// gives the owner write access back.
TEST_F(FilesDir, AttributesRoundTrip)
{
    makeFile("plain");
    makeFile(".hidden");
    QDir().mkdir(path("folder"));

    EXPECT_EQ(FileGetAttr(path("plain")), faArchive);
    EXPECT_EQ(FileGetAttr(path(".hidden")), faArchive | faHidden);
    EXPECT_EQ(FileGetAttr(path("folder")), faDirectory);
    EXPECT_EQ(FileGetAttr(path("folder/")), faDirectory);

    ASSERT_TRUE(FileSetAttr(path("plain"), faReadOnly | faArchive));
    EXPECT_EQ(FileGetAttr(path("plain")), faReadOnly | faArchive);
    EXPECT_EQ(modeOf(path("plain")) & 0222, 0u);

    // "Archive only" is how a read-only backup is made deletable.
    ASSERT_TRUE(FileSetAttr(path("plain"), faArchive));
    EXPECT_EQ(FileGetAttr(path("plain")), faArchive);
    EXPECT_NE(modeOf(path("plain")) & S_IWUSR, 0u);

    // A missing file reads as -1, and setting its attributes fails with ENOENT.
    EXPECT_EQ(FileGetAttr(path("missing")), -1);
    EXPECT_FALSE(FileSetAttr(path("missing"), faArchive));
    EXPECT_EQ(GetLastOSError(), ENOENT);
}

// The copy must keep the content, the 0750 bits and the write time to the millisecond. With the
// third argument true, an existing target is refused with EEXIST and left alone; with false it is
// replaced. Copying a file onto itself fails and leaves the source intact.
TEST_F(FilesDir, CopyKeepsContentModeAndTimeToTheMillisecond)
{
    QByteArray content(700 * 1024, Qt::Uninitialized); // several copy chunks
    for (char &c : content)
        c = char(QRandomGenerator::global()->bounded(256));
    makeFile("src.bin", content);
    ::chmod(QFile::encodeName(path("src.bin")).constData(), 0750);
    const qint64 time = 1600000000123; // 2020-09-13 12:26:40.123 UTC
    ASSERT_TRUE(FileSetLastWriteTime(path("src.bin"), time));

    ASSERT_TRUE(CopyFileKeepTime(path("src.bin"), path("dst.bin"), true));
    EXPECT_EQ(readFile(path("dst.bin")), content);
    EXPECT_EQ(FileGetLastWriteTime(path("dst.bin")), time);
    EXPECT_EQ(modeOf(path("dst.bin")), 0750u);
    EXPECT_EQ(FileSize(path("dst.bin")), content.size());

    makeFile("other", "keep me");
    EXPECT_FALSE(CopyFileKeepTime(path("src.bin"), path("other"), true));
    EXPECT_EQ(GetLastOSError(), EEXIST);
    EXPECT_EQ(readFile(path("other")), "keep me");
    ASSERT_TRUE(CopyFileKeepTime(path("src.bin"), path("other"), false));
    EXPECT_EQ(readFile(path("other")), content);

    EXPECT_FALSE(CopyFileKeepTime(path("src.bin"), path("src.bin"), false));
    EXPECT_EQ(readFile(path("src.bin")), content);
}

// A time of -1001 ms, before the epoch, must round-trip exactly, including its millisecond part.
TEST_F(FilesDir, TimesBeforeTheEpochKeepTheirMilliseconds)
{
    makeFile("old");
    ASSERT_TRUE(FileSetLastWriteTime(path("old"), -1001));
    EXPECT_EQ(FileGetLastWriteTime(path("old")), -1001);
}

// A failed copy must not leave a target behind, whether it fails at opening or after creating the
// target.
TEST_F(FilesDir, FailedCopyLeavesNoTarget)
{
    EXPECT_FALSE(CopyFileKeepTime(path("missing"), path("t1"), false));
    EXPECT_FALSE(FileExists(path("t1")));
    // Reading this process's memory at address 0 fails after the target has been created.
    EXPECT_FALSE(CopyFileKeepTime("/proc/self/mem", path("t2"), false));
    EXPECT_FALSE(FileExists(path("t2")));
}

// faAnyFile lists folders too, 0 lists only files, and faDirectory lists folders alongside the
// files. The masks follow MatchesMask, so "*.*" includes Makefile. .hidden is listed even with
// attr 0.
TEST_F(FilesDir, FindFilesMasks)
{
    for (const char *name :
         {"Readme.TXT", "notes.txt", "Makefile", "a.b.c", ".hidden", "x1.bpl", "X2.BPL", "xyz.bpl"})
        makeFile(QString::fromUtf8(name));
    QDir().mkdir(path("Reports"));
    QDir().mkdir(path("sub.dir"));

    const struct
    {
        const char *name;
        const char *mask;
        int attr;
        QStringList expected;
    } rows[] = {
            {"star with folders",
             "*",
             faAnyFile,
             {".hidden",
              "Makefile",
              "Readme.TXT",
              "Reports",
              "X2.BPL",
              "a.b.c",
              "notes.txt",
              "sub.dir",
              "x1.bpl",
              "xyz.bpl"}},
            {"star files only",
             "*",
             0,
             {".hidden",
              "Makefile",
              "Readme.TXT",
              "X2.BPL",
              "a.b.c",
              "notes.txt",
              "x1.bpl",
              "xyz.bpl"}},
            {"star dot star includes no dot",
             "*.*",
             faArchive,
             {".hidden",
              "Makefile",
              "Readme.TXT",
              "X2.BPL",
              "a.b.c",
              "notes.txt",
              "x1.bpl",
              "xyz.bpl"}},
            {"extension ignoring case", "*.txt", 0, {"Readme.TXT", "notes.txt"}},
            {"question mark", "x?.bpl", 0, {"X2.BPL", "x1.bpl"}},
            {"no extension", "*.", faDirectory, {"Makefile", "Reports"}},
            {"folder by name", "REPORTS", faDirectory, {"Reports"}},
            {"folder not asked for", "REPORTS", 0, {}},
            {"dots inside", "a.*", 0, {"a.b.c"}},
    };
    for (const auto &row : rows) {
        QStringList names;
        for (const TSearchRec &rec : FindFiles(FDir.path(), QString::fromUtf8(row.mask), row.attr))
            names.append(rec.Name);
        // Sorted because the listing order is not part of the check.
        names.sort();
        EXPECT_EQ(names, row.expected) << row.name;
    }
}

// Records carry the attributes, the size and the write time in milliseconds. A folder has Size 0.
// A missing directory gives an empty list rather than an exception.
TEST_F(FilesDir, FindFilesRecords)
{
    makeFile("Data/f.bin", QByteArray(1234, 'x'));
    ASSERT_TRUE(FileSetLastWriteTime(path("Data/f.bin"), 1500000000999));
    const QList<TSearchRec> files = FindFiles(path("Data"), "*", faAnyFile);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].Attr, faArchive);
    EXPECT_EQ(files[0].Size, 1234);
    EXPECT_EQ(files[0].TimeMSec, 1500000000999);

    const QList<TSearchRec> dirs = FindFiles(FDir.path(), "data", faDirectory);
    ASSERT_EQ(dirs.size(), 1);
    EXPECT_EQ(dirs[0].Attr, faDirectory);
    EXPECT_EQ(dirs[0].Size, 0);
    EXPECT_TRUE(FindFiles(path("missing"), "*").isEmpty());
}

// Slashes, backslashes and NUL are refused in the mask, and NUL in the path. Each one raises
// EArgumentException with its own message.
TEST_F(FilesDir, FindFilesRejectsInvalidCharacters)
{
    const struct
    {
        const char *name;
        QString dir;
        QString mask;
        const char *message;
    } rows[] = {
            {"slash in mask", FDir.path(), "a/*", "Invalid characters in search pattern"},
            {"backslash in mask", FDir.path(), "a\\*", "Invalid characters in search pattern"},
            {"nul in mask",
             FDir.path(),
             QString("a") + QChar(0),
             "Invalid characters in search pattern"},
            {"nul in path", FDir.path() + QChar(0), "*", "Invalid characters in path"},
    };
    for (const auto &row : rows) {
        try {
            FindFiles(row.dir, row.mask);
            ADD_FAILURE() << row.name << ": no exception";
        } catch (const EArgumentException &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(row.message)) << row.name;
        }
    }
}

// ForceDirectories accepts backslashes and a trailing separator, and succeeds when the path
// already exists. It fails when a file is in the way. RemoveDir fails on a folder that is not
// empty, and DeleteFile refuses folders.
TEST_F(FilesDir, DirectoriesAndDeletion)
{
    const QString nested = FDir.path() + "\\one\\two\\three";
    ASSERT_TRUE(ForceDirectories(nested));
    EXPECT_TRUE(DirectoryExists(path("one/two/three")));
    EXPECT_FALSE(FileExists(path("one/two/three")));
    EXPECT_TRUE(ForceDirectories(nested + "\\"));

    makeFile("one/file");
    EXPECT_FALSE(ForceDirectories(path("one/file/sub")));
    EXPECT_FALSE(RemoveDir(path("one/two")));
    EXPECT_TRUE(RemoveDir(path("one/two/three")));
    EXPECT_FALSE(DeleteFile(path("one/two")));
    EXPECT_TRUE(DeleteFile(path("one\\file")));
    EXPECT_FALSE(FileExists(path("one/file")));
}

// GetLongTempPath follows TMPDIR and adds a trailing slash. Each GetTempFileName call creates a
// new file named from the prefix with a .tmp extension, and returns empty for a missing folder.
TEST_F(FilesDir, TemporaryNames)
{
    ScopedEnv tmp("TMPDIR", QFile::encodeName(FDir.path()));
    EXPECT_EQ(GetLongTempPath(), FDir.path() + '/');
    const QString first = GetTempFileName(GetLongTempPath(), "tmp");
    const QString second = GetTempFileName(GetLongTempPath(), "tmp");
    EXPECT_TRUE(FileExists(first));
    EXPECT_NE(first, second);
    EXPECT_TRUE(ExtractFileName(first).startsWith("tmp"));
    EXPECT_EQ(ExtractFileExt(first), ".tmp");
    EXPECT_TRUE(GetTempFileName(path("missing"), "tmp").isEmpty());
}

// A file the program loads: copied where only this user can write, never onto what is there.
TEST_F(FilesDir, PrivateFileCopy)
{
    // The keep files make both base folders exist and show that the copies leave other entries
    // alone.
    makeFile("lib.so", "library");
    makeFile("runtime/keep");
    makeFile("tmp/keep");
    ScopedEnv tmp("TMPDIR", QFile::encodeName(path("tmp")));
    const auto entries = [this](const char *folder) {
        return QDir(path(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    };
    // Runs with XDG_RUNTIME_DIR set and then unset. The copy goes into a fresh 0700 folder
    // directly under the runtime folder, or under TMPDIR when the variable is unset.
    for (const char *runtime : {"runtime", ""}) {
        SCOPED_TRACE(runtime);
        ScopedEnv env("XDG_RUNTIME_DIR",
                      *runtime ? QFile::encodeName(path(runtime)) : QByteArray());
        const char *base = *runtime ? "runtime" : "tmp";
        {
            const PrivateFileCopy copy(path("lib.so"), "lib.so");
            ASSERT_FALSE(copy.Path().isEmpty());
            EXPECT_EQ(readFile(copy.Path()), "library");
            const QString folder = ExtractFileDir(copy.Path());
            EXPECT_EQ(ExtractFileDir(folder), path(base));
            struct stat st;
            ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            // Each copy has a folder of its own: nothing planted beforehand can take its place.
            const PrivateFileCopy second(path("lib.so"), "lib.so");
            EXPECT_NE(ExtractFileDir(second.Path()), folder);
        }
        // With both copies destroyed, only keep remains, so each copy removes both its file and
        // its folder.
        EXPECT_EQ(entries(base), QStringList{"keep"});
        // A copy that fails leaves nothing behind and says why.
        const PrivateFileCopy failed(path("missing.so"), "lib.so");
        EXPECT_TRUE(failed.Path().isEmpty());
        EXPECT_EQ(GetLastOSError(), ENOENT);
        EXPECT_EQ(entries(base), QStringList{"keep"});
    }
}

// A downloaded launcher or script must stay runnable; data files must not become programs.
TEST(Files, MarkExecutableByContent)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        QByteArray content;
        mode_t before, after;
    } rows[] = {
            {"ELF image",
             QByteArray("\x7f"
                        "ELF\x02\x01",
                        6),
             0644,
             0755},
            {"shell script", "#!/bin/sh\necho\n", 0640, 0750},
            {"owner-only script", "#!/bin/sh\n", 0600, 0700},
            {"text", "ELF is not at the start", 0644, 0644},
            {"empty", "", 0644, 0644},
    };
    // Each row sets the mode first. Only content such as the ELF image and the #! scripts gains
    // execute bits, and only where read is granted, so 0640 becomes 0750. Content left alone still
    // returns true, while a missing file returns false.
    for (const auto &row : rows) {
        const QString path = dir.filePath(row.name);
        writeFile(path, row.content);
        ::chmod(QFile::encodeName(path).constData(), row.before);
        EXPECT_TRUE(MarkExecutableByContent(path)) << row.name;
        EXPECT_EQ(modeOf(path), row.after) << row.name;
    }
    EXPECT_FALSE(MarkExecutableByContent(dir.filePath("missing")));
}
