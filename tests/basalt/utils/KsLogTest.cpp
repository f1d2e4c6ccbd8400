/*
 * Exercises the file log: its opening modes, line formats, path rules, Active switching, clashes
 * over one file, I/O errors and its place in the application's exception handler chain. Most tests
 * build logs in a temporary folder through MakeLog, let them write, and destroy them so the
 * closing line is written. They then match the file line by line against anchored regular
 * expressions built from the shared stamp, start and finish patterns. KsLogHandlerTest also clears
 * the application's handler around each test and reads the file of shown dialogs.
 */
#include "basalt/utils/KsLog.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/gui/Application.h"
#include "platform/os/Process.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Prefix of a stamped line: two-digit day, month and year, the time, then one space.
const QString kStamp = QStringLiteral(R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d )");
// The opening line has a four-digit year and a time after the stamp; kFinished has the same shape
// for the closing line.
const QString kStarted = kStamp
                         + QStringLiteral(
                                 R"(Приложение запущено \d\d\.\d\d\.\d{4} в \d\d:\d\d:\d\d)");
const QString kFinished = kStamp
                          + QStringLiteral(
                                  R"(Приложение завершено \d\d\.\d\d\.\d{4} в \d\d:\d\d:\d\d)");

class KsLogTest : public testing::Test
{
protected:
    // Each test gets its own folder, which is removed when the fixture is destroyed.
    QTemporaryDir dir;

    QString FilePath(const QString &name) const { return dir.filePath(name); }

    // A log of the temporary folder, as a form would set it up.
    std::unique_ptr<TKsLog> MakeLog(const QString &name, TWriteMode mode = lgReWrite)
    {
        auto log = std::make_unique<TKsLog>();
        // SetPath also turns SaveWithApp off, as PathAndSaveWithApp checks, so the file is created
        // in the temporary folder.
        log->SetPath(dir.path());
        log->SetFileName(name);
        log->SetWriteMode(mode);
        return log;
    }

    QByteArray Contents(const QString &name) const
    {
        QFile file(FilePath(name));
        // A missing file reads as "<missing>", so an expectation on it fails with a visible reason
        // instead of matching empty text.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    void WriteFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(FilePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The lines of a file against patterns, each a whole line.
    void ExpectLines(const QString &name, const QStringList &patterns) const
    {
        const QByteArray bytes = Contents(name);
        // Every line, the last one included, must end in CRLF; the final pair is chopped off so
        // the split gives no trailing empty element.
        ASSERT_TRUE(bytes.endsWith("\r\n")) << bytes.toStdString();
        const QStringList lines = QString::fromUtf8(bytes.chopped(2)).split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), patterns.size()) << bytes.toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Anchoring makes each pattern cover the whole line, so extra text before or after it
            // fails the match.
            const QRegularExpression pattern(QLatin1Char('^') + patterns[i] + QLatin1Char('$'));
            EXPECT_TRUE(pattern.match(lines[i]).hasMatch())
                    << "line " << i << ": " << lines[i].toStdString();
        }
    }
};

TEST_F(KsLogTest, OpeningRules)
{
    // 69 dashes separate an appended run from the lines already in the file.
    const QString separator(69, QLatin1Char('-'));
    struct Row
    {
        const char *name;
        TWriteMode mode;
        std::optional<QByteArray> existing;
        QStringList expected;
    };
    const Row rows[] = {
            {"rewrite creates a missing file",
             lgReWrite,
             {},
             {kStarted, kStamp + "one", kFinished}},
            {"rewrite drops the old lines",
             lgReWrite,
             "old\r\n",
             {kStarted, kStamp + "one", kFinished}},
            {"append to a missing file has no separator",
             lgAppend,
             {},
             {kStarted, kStamp + "one", kFinished}},
            {"append keeps the old lines after a separator",
             lgAppend,
             "old\r\n",
             {"old", separator, kStarted, kStamp + "one", kFinished}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row writes its own file, named after the row with spaces made underscores, so rows
        // never see each other's output.
        const QString name = QString::fromLatin1(row.name).replace(QLatin1Char(' '),
                                                                   QLatin1Char('_'));
        if (row.existing)
            WriteFile(name, *row.existing);
        {
            // The inner scope destroys the log before the file is read, so the closing line is
            // already in the file.
            auto log = MakeLog(name, row.mode);
            log->Write(QStringLiteral("one"));
        }
        ExpectLines(name, row.expected);
    }
}

TEST_F(KsLogTest, LineFormats)
{
    auto log = MakeLog(QStringLiteral("lines.log"));
    // Loaded opens the file at once; without it the first Write opens it, as in OpeningRules.
    log->Loaded();
    ASSERT_TRUE(log->FileIsOpen());
    log->Write(QStringLiteral("stamped"));
    log->Write(-42);
    // WriteFmt fills %s and %d from the list in order, so "Счета" and 3 give the fourth line.
    log->WriteFmt(QStringLiteral("%s has %d rows"), {QStringLiteral("Счета"), 3});
    // With stamps off, plain and empty writes keep their text as is, and the closing line written
    // at destruction has no stamp either, hence the looser last pattern.
    log->SetSaveDateTime(false);
    log->Write(QStringLiteral("bare"));
    log->Write(QString());
    log.reset();
    ExpectLines(QStringLiteral("lines.log"),
                {kStarted,
                 kStamp + "stamped",
                 kStamp + "-42",
                 kStamp + "Счета has 3 rows",
                 "bare",
                 "",
                 "Приложение завершено .*"});
}

TEST_F(KsLogTest, PathAndSaveWithApp)
{
    TKsLog log;
    // A fresh log saves next to the application; giving it a path turns that off and adds a
    // backslash, while a path that already ends in '/' is kept as given.
    EXPECT_TRUE(log.SaveWithApp());
    log.SetPath(dir.path());
    EXPECT_EQ(log.Path(), dir.path() + QLatin1Char('\\'));
    EXPECT_FALSE(log.SaveWithApp());
    log.SetPath(dir.path() + QLatin1Char('/'));
    EXPECT_EQ(log.Path(), dir.path() + QLatin1Char('/')) << "a separator is not doubled";
    log.SetSaveWithApp(true);
    // Turning SaveWithApp back on clears the path until Loaded fills it with the program's folder
    // and a '/'.
    EXPECT_EQ(log.Path(), QString());

    // In the program's folder.
    const QString name = QStringLiteral("KsLogTest-%1.log").arg(CurrentProcessId());
    log.SetFileName(name);
    log.Loaded();
    const QString inProgramDir = ExecutableDir() + QLatin1Char('/') + name;
    EXPECT_TRUE(QFile::exists(inProgramDir));
    EXPECT_EQ(log.Path(), ExecutableDir() + QLatin1Char('/'));
    QFile::remove(inProgramDir);
}

TEST_F(KsLogTest, ActiveRules)
{
    auto inactive = MakeLog(QStringLiteral("inactive.log"));
    inactive->SetActive(false);
    inactive->Loaded();
    // An inactive log creates no file on Loaded, and a later Write fails because no file is open.
    EXPECT_FALSE(QFile::exists(FilePath(QStringLiteral("inactive.log"))));
    EXPECT_EQ(MessageOf([&] { inactive->Write(QStringLiteral("x")); }),
              "EInOutError: File not open");

    auto active = MakeLog(QStringLiteral("active.log"));
    // Write on an active log that is not yet open opens the file.
    active->Write(QStringLiteral("opens the file"));
    EXPECT_TRUE(active->FileIsOpen());
    // Turning Active off while the file is open is refused, but setting it to true again raises
    // nothing.
    EXPECT_EQ(MessageOf([&] { active->SetActive(false); }),
              "Exception: Нельзя изменить свойство Active в режиме выполнения");
    EXPECT_EQ(MessageOf([&] { active->SetActive(true); }), "no exception");
}

TEST_F(KsLogTest, FileHeldByAnotherLog)
{
    auto first = MakeLog(QStringLiteral("shared.log"));
    first->Write(QStringLiteral("first"));
    // Flush puts "first" on disk, so the later check can show the file was not truncated by the
    // second log.
    first->Flush();

    // The second log is told, and cannot take the file: the first one's lines stay.
    auto second = MakeLog(QStringLiteral("shared.log"));
    int calls = 0;
    // Loaded calls this handler once, with the second log as sender, and then raises the create
    // error with the system's reason.
    second->SetOnFileInUse([&](QObject *sender) {
        EXPECT_EQ(sender, second.get());
        ++calls;
    });
    const std::string message = MessageOf([&] { second->Loaded(); });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(message,
              "Exception: Не удалось создать файл "
                      + FilePath(QStringLiteral("shared.log")).toStdString()
                      + ".\rПричина: Device or resource busy");
    EXPECT_FALSE(second->FileIsOpen());
    EXPECT_TRUE(Contents(QStringLiteral("shared.log")).contains("first"));

    // A handler that moves to another file gets that one.
    second->SetOnFileInUse([&](QObject *) { second->SetFileName(QStringLiteral("other.log")); });
    second->Loaded();
    EXPECT_TRUE(second->FileIsOpen());
    EXPECT_TRUE(QFile::exists(FilePath(QStringLiteral("other.log"))));

    // Once the first log is gone the file is free again.
    first.reset();
    auto third = MakeLog(QStringLiteral("shared.log"), lgAppend);
    third->SetOnFileInUse([&](QObject *) { ADD_FAILURE() << "the file is free"; });
    third->Loaded();
    EXPECT_TRUE(third->FileIsOpen());
}

TEST_F(KsLogTest, FileErrors)
{
    auto missingFolder = MakeLog(QStringLiteral("x.log"));
    // The path points under folders that do not exist; the message names the full file path and
    // the system's reason.
    missingFolder->SetPath(FilePath(QStringLiteral("no/such/folder")));
    EXPECT_EQ(MessageOf([&] { missingFolder->Loaded(); }),
              "Exception: Не удалось создать файл "
                      + FilePath(QStringLiteral("no/such/folder/x.log")).toStdString()
                      + ".\rПричина: No such file or directory");

    // A device that takes no data: the lines fail when they reach it.
    TKsLog full;
    // /dev/full takes no data: Write succeeds because the line is only buffered, and Flush raises
    // EInOutError. Only the prefix is checked, since the rest of the message comes from the
    // system.
    full.SetPath(QStringLiteral("/dev"));
    full.SetFileName(QStringLiteral("full"));
    full.SetWriteMode(lgAppend);
    full.Write(QStringLiteral("buffered"));
    EXPECT_EQ(MessageOf([&] { full.Flush(); }).rfind("EInOutError: ", 0), 0u);
}

class KsLogHandlerTest : public KsLogTest
{
protected:
    // The application's handler is cleared before and after each test, so a handler from one test
    // cannot reach the next.
    KsLogHandlerTest() { Application().OnException = nullptr; }
    ~KsLogHandlerTest() override { Application().OnException = nullptr; }

    // Each non-empty line of the file named by BASALT_DIALOG_LOG is one message the application
    // showed; no file means none were shown.
    QStringList ShownMessages() const
    {
        QFile file(FilePath(QStringLiteral("dialogs.jsonl")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList texts;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                texts << QString::fromUtf8(line);
        }
        return texts;
    }
};

TEST_F(KsLogHandlerTest, LogsChainTheApplicationHandlers)
{
    ScopedEnv dialogs("BASALT_DIALOG_LOG", FilePath(QStringLiteral("dialogs.jsonl")).toUtf8());
    QStringList calls;
    Application().OnException = [&](const std::exception &e) {
        calls << QString::fromUtf8(e.what());
    };

    auto earlier = MakeLog(QStringLiteral("earlier.log"));
    auto later = MakeLog(QStringLiteral("later.log"));
    earlier->Loaded();
    later->Loaded();
    // With SaveExceptions off, the later log writes nothing but still passes the exception on, so
    // "first" lands only in earlier.log and reaches the lambda once.
    later->SetSaveExceptions(false);
    Application().HandleException(Exception(QStringLiteral("first")));
    EXPECT_EQ(calls, QStringList{QStringLiteral("first")});

    later->SetSaveExceptions(true);
    // Out of order: the earlier log leaves the chain while the later one still calls through it.
    earlier.reset();
    Application().HandleException(std::runtime_error("second"));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    later.reset();
    // A handler remains after both logs are gone, so it is cleared by hand before the next part.
    ASSERT_TRUE(Application().OnException);
    Application().OnException = nullptr;

    ExpectLines(QStringLiteral("earlier.log"), {kStarted, kStamp + "first", kFinished});
    ExpectLines(QStringLiteral("later.log"), {kStarted, kStamp + "second", kFinished});
    // A handler was present for both exceptions, so the application showed no message.
    EXPECT_TRUE(ShownMessages().isEmpty());

    // Without a handler before it, the log lets the application report the exception.
    auto alone = MakeLog(QStringLiteral("alone.log"));
    Application().HandleException(Exception(QStringLiteral("third")));
    EXPECT_FALSE(alone->FileIsOpen()) << "the handler does not open the file";
    const QStringList shown = ShownMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("third"))) << shown[0].toStdString();
    alone.reset();
    EXPECT_FALSE(Application().OnException);
}

} // namespace
