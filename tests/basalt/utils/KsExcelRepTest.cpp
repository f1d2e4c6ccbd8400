/*
 * Drives TKsExcelRep against the fake spreadsheet server published by FakeExcelScope and checks
 * what it leaves behind. That covers the UTF-16 run log, the dialog log named by
 * BASALT_DIALOG_LOG, the calls the fake recorded, and the shared-memory blocks as a separate
 * reader process sees them. Runs start on a report thread, so each test waits through
 * WaitForReport before it looks. OnRun hooks let a test act while the macro runs, for instance to
 * read a block or to hold a run open. Other tests cover the report kind, parameter conversion and
 * loading settings from the registry.
 */
#include "basalt/utils/KsExcelRep.h"
#include "basalt/utils/KsRegistry.h"
#include "basalt/utils/KsReportThread.h"
#include "platform/os/SharedMemory.h"
#include "platform/streams/Streams.h"
#include "tests/basalt/utils/FakeExcel.h"
#include "tests/basalt/utils/ReportWait.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <future>

namespace {
// The library's file name; the names of the map run's shared-memory block and mutex end in it.
const QString Library = QStringLiteral("QorRep.xla");

// A report component over the fake Excel with a run log in a file and the dialogs logged.
struct ReportFixture
{
    // Member order matters: the dialog log path lies inside home, and the fake is published before
    // rep exists. Destruction runs in reverse, so rep goes first.
    TestHome home;
    ScopedEnv dialogs{"BASALT_DIALOG_LOG", home.file("dialogs.jsonl").toUtf8()};
    FakeExcelScope office;
    TKsExcelRep rep;

    ReportFixture()
    {
        rep.SetTemplateName(QStringLiteral("report.xlt"));
        rep.SetTemplatePath(home.path() + QLatin1Char('/'));
        // The library is given with a directory part, but the log and the macro prefix use only
        // the file name. The workbook added below has that file name, so the log reports it as
        // already loaded.
        rep.SetXLAName(QStringLiteral("lib\\") + Library);
        office.excel().AddWorkbook(home.file(Library));
    }
    void logTo(const QString &name)
    {
        // The file is created anew for each call.
        rep.SetLogStream(std::make_unique<TFileStream>(home.file(name), fmCreate));
    }
    void waitForRun() { WaitForReport(rep); }
    // The run log as text, with each time stamp replaced by "<T>"; the bytes must be UTF-16LE
    // without a byte-order mark.
    QString runLog(const QString &name)
    {
        const QByteArray bytes = ReadFile(home.file(name));
        EXPECT_EQ(bytes.size() % 2, 0);
        EXPECT_FALSE(bytes.startsWith("\xff\xfe"));
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(
                                                        bytes.constData()),
                                                bytes.size() / 2);
        // Matches a stamp made of two-digit day and month, a four-digit year, a time with
        // milliseconds and the trailing " - ", so the expected text needs no clock.
        static const QRegularExpression stamp(
                "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d,\\d{3} - ");
        return QString(text).replace(stamp, QStringLiteral("<T>"));
    }
    QByteArray dialogLog() { return ReadFile(home.file("dialogs.jsonl")); }
};

// The block of that name under its mutex, as another process reads it (hex), or its failure.
QByteArray ReadFromAnotherProcess(const QString &block, const QString &mutex)
{
    QProcess reader;
    reader.start(QStringLiteral(QOR_SHM_READER), {block, mutex, QStringLiteral("10000")});
    // On a timeout or a non-zero exit, the reader's error output is returned with a prefix, so the
    // comparison that follows shows why it failed.
    if (!reader.waitForFinished(20000) || reader.exitCode() != 0)
        return "failed: " + reader.readAllStandardError();
    return reader.readAllStandardOutput().trimmed();
}
} // namespace

// The kind depends only on the template's extension, ignoring case: .xlt and .xltx give rkExcel;
// .dot, .dotm and .dotx give rkWord; anything else, including the empty name, gives rkUnknown.
TEST(KsExcelRep, ReportKindFollowsTheTemplateExtension)
{
    const struct
    {
        const char *name;
        TReportKind kind;
    } rows[] = {{"report.XLTX", rkExcel},
                {"report.xlt", rkExcel},
                {"form.dotm", rkWord},
                {"form.DOT", rkWord},
                {"form.dotx", rkWord},
                {"data.xls", rkUnknown},
                {"", rkUnknown}};
    TKsExcelRep rep;
    for (const auto &row : rows) {
        rep.SetTemplateName(QString::fromUtf8(row.name));
        EXPECT_EQ(rep.ReportKind(), row.kind) << row.name;
    }
}

TEST(KsExcelRep, RunLogOfAReportWithOneParameter)
{
    ReportFixture f;
    f.logTo("run.log");
    // The one parameter, 7, appears in the log numbered from 0. Run receives the macro, the
    // template path, the template name and an empty data argument.
    f.rep.RunReport(QStringLiteral("CreateReport"), {TVarRec(7)});
    f.waitForRun();
    // The component has let go of the log stream once the run has ended.
    EXPECT_EQ(f.rep.LogStream(), nullptr);
    EXPECT_EQ(f.runLog("run.log"),
              "<T>Starting report for MS Excel:\r\n"
              "<T>Connecting to OLE-automation server...OK\r\n"
              "<T>Loading library by location: QorRep.xla...Already loaded\r\n"
              "<T>Running reporting with macro name \"QorRep.xla!CreateReport\" for document with "
              "name \"QorRep.xla\" and parameters:\r\n"
              "0 - \"7\";\r\n"
              "...OK\r\n"
              "<T>Report complete.\r\n"
              "\r\n");
    EXPECT_TRUE(f.office.excel().Calls().contains("Run(QorRep.xla!CreateReport|" + f.home.path()
                                                  + "/|report.xlt|)"));
    // A successful run shows no dialog.
    EXPECT_TRUE(f.dialogLog().isEmpty());
}

TEST(KsExcelRep, FailedRunIsLoggedAndShown)
{
    const struct
    {
        const char *name;
        QString templateName;
        QString xlaName;
        QString message;
    } rows[] = {
            {"unknown kind", "data.xls", "QorRep.xla", "Ошибка инициализации Microsoft Excel"},
            {"library missing",
             "report.xlt",
             "missing.xla",
             "Не найдена библиотека missing.xla. Путь поиска <home>/"},
    };
    // Each row is a fresh fixture whose template or library name makes the run fail with its own
    // message; the second message has the home path filled in.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ReportFixture f;
        f.rep.SetTemplateName(row.templateName);
        f.rep.SetXLAName(row.xlaName);
        f.logTo("run.log");
        f.rep.RunReport(QStringLiteral("<data/>"));
        f.waitForRun();
        const QString message = QString(row.message).replace("<home>", f.home.path());
        // The failure ends the log with the message and also shows it as an error dialog, which
        // lands in the dialog log.
        EXPECT_TRUE(f.runLog("run.log").endsWith("Report exception with message:\r\n" + message
                                                 + "\r\n"))
                << f.runLog("run.log").toStdString();
        const QString dialogs = QString::fromUtf8(f.dialogLog());
        EXPECT_TRUE(dialogs.contains("\"caption\":\"Report error\"")) << dialogs.toStdString();
        EXPECT_TRUE(dialogs.contains(message)) << dialogs.toStdString();
        EXPECT_TRUE(dialogs.contains("\"icon\":\"error\"")) << dialogs.toStdString();
    }
}

TEST(KsExcelRep, MacroReadsTheDataFromTheRunsBlock)
{
    ReportFixture f;
    QByteArray seenByOtherProcess;
    // Read inside Run because the block is gone once the macro has run. A separate process does
    // the reading, so the block must be visible across processes under its mutex.
    f.office.excel().OnRun = [&](const std::vector<Variant> &) {
        seenByOtherProcess = ReadFromAnotherProcess("QorToExcelMap#" + Library,
                                                    "QorToExcelMutex#" + Library);
        return Variant();
    };
    f.rep.RunReportWithMap(QStringLiteral("CreateReportFromPackets"), QStringLiteral("ab"));
    f.waitForRun();
    // The reader prints the bytes of the block as hex.
    EXPECT_EQ(seenByOtherProcess, "610062000000");
    // The macro actually run is CreateReportExt, not the name passed, and the data goes in as the
    // last argument.
    EXPECT_TRUE(f.office.excel().Calls().contains("Run(QorRep.xla!CreateReportExt|" + f.home.path()
                                                  + "/|report.xlt|ab)"));
    // The block is gone once the macro has run.
    QByteArray content;
    // Read returns false once the block no longer exists.
    EXPECT_FALSE(SharedMemory::Read("QorToExcelMap#" + Library, content));
}

TEST(KsExcelRep, SecondRunWhileTheFirstRunsIsRefused)
{
    ReportFixture f;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    bool first = true;
    // std::exchange makes only the first Run signal entered and then block until released, which
    // keeps the first report running. Later Runs return at once.
    f.office.excel().OnRun = [&](const std::vector<Variant> &) {
        if (std::exchange(first, false)) {
            entered.set_value();
            released.wait();
        }
        return Variant();
    };
    f.rep.RunReport(QStringLiteral("<first/>"));
    // Waits until the first report is inside the macro, so the second call surely meets a running
    // report.
    entered.get_future().wait();
    EXPECT_TRUE(f.rep.ReportIsRun());
    EXPECT_EQ(MessageOf([&] { f.rep.RunReport(QStringLiteral("<second/>")); }),
              "Exception: Дождитесь завершения формирования предыдущего отчета");
    // Releases the first run; waitForRun then lets it finish, so the third call is accepted.
    release.set_value();
    f.waitForRun();
    f.rep.RunReport(QStringLiteral("<third/>"));
    f.waitForRun();
    const QStringList runs = f.office.excel().Calls().filter("Run(");
    // Only two Runs appear: the refused second report never reached the fake.
    ASSERT_EQ(runs.size(), 2);
    EXPECT_TRUE(runs[0].endsWith("|<first/>)"));
    EXPECT_TRUE(runs[1].endsWith("|<third/>)"));
}

TEST(KsExcelRep, HandOverBlockHoldsTheCodeAndTheText)
{
    ReportFixture f;
    // Code 7 and the text "xy" go into the block whose name has no library suffix. Unlike the map
    // run's block, it can still be read after the run.
    f.rep.RunReportMutex(7, QStringLiteral("xy"));
    f.waitForRun();
    // Code, four unwritten bytes, "xy" in UTF-16LE and the closing zero character.
    EXPECT_EQ(ReadFromAnotherProcess("QorToExcelMap", "QorToExcelMutex"),
              "07000000"
              "00000000"
              "78007900"
              "0000");
    EXPECT_TRUE(f.office.excel().Calls().contains("Run(QorRep.xla!CreateReport|" + f.home.path()
                                                  + "/|report.xlt|)"));

    // The next call replaces the block.
    f.rep.RunReportMutex(-2, QStringLiteral("z"));
    f.waitForRun();
    // -2 is written as feffffff, its 32-bit little-endian two's-complement form, and "z" takes one
    // two-byte unit, so the block is shorter than before.
    EXPECT_EQ(ReadFromAnotherProcess("QorToExcelMap", "QorToExcelMutex"),
              "feffffff"
              "00000000"
              "7a00"
              "0000");
}

TEST(KsExcelRep, InitParamsConvertsEachKind)
{
    QObject object;
    int value = 0;
    TKsExcelRep rep;
    // Booleans become "-1" and "0", and a 64-bit value keeps all its digits: 1 << 40 gives
    // 1099511627776.
    rep.InitParams({TVarRec(-12),
                    TVarRec(int64_t(1) << 40),
                    TVarRec(true),
                    TVarRec(false),
                    TVarRec(QChar(u'Ж'))});
    EXPECT_EQ(rep.Params(), QStringList({"-12", "1099511627776", "-1", "0", "Ж"}));
    // A QObject and its meta-object both give the class name, a variant gives its value, and an
    // untyped pointer gives an empty string. Each InitParams call replaces the earlier list.
    rep.InitParams({TVarRec(1.5),
                    TVarRec(&object),
                    TVarRec(&QObject::staticMetaObject),
                    TVarRec(Variant(42)),
                    TVarRec(static_cast<const void *>(&value))});
    EXPECT_EQ(rep.Params(), QStringList({"1.5", "QObject", "QObject", "42", ""}));
    // Narrow UTF-8 text and a QString both pass through unchanged.
    rep.InitParams({TVarRec("текст"), TVarRec(QStringLiteral("q"))});
    EXPECT_EQ(rep.Params(), QStringList({"текст", "q"}));
}

TEST(KsExcelRep, RunFuncRefusesSixArgumentsBeforeTouchingExcel)
{
    ReportFixture f;
    EXPECT_EQ(MessageOf([&] {
                  f.rep.RunFunc(QStringLiteral("Sum"),
                                {TVarRec(1),
                                 TVarRec(2),
                                 TVarRec(3),
                                 TVarRec(4),
                                 TVarRec(5),
                                 TVarRec(6)});
              }),
              "Exception: Max count of parameters is five");
    // Not a single call reached the fake, so the argument count is checked before connecting.
    EXPECT_TRUE(f.office.excel().Calls().isEmpty());
}

TEST(KsExcelRep, RunFuncRunsTheMacroOfTheLastOpenedWorkbook)
{
    ReportFixture f;
    // Builds the result from the macro name, so the test sees which macro ran; the template's name
    // prefixes it.
    f.office.excel().OnRun = [](const std::vector<Variant> &args) {
        return Variant(QStringLiteral("result of ") + args[0].AsString());
    };
    f.rep.SetTemplateName(QStringLiteral("calc.xlt"));
    EXPECT_EQ(f.rep.RunFunc(QStringLiteral("Sum"), {TVarRec(1), TVarRec(true)}),
              "result of calc.xlt!Sum");
    // true reaches the macro as -1, the same text InitParams gives a boolean.
    EXPECT_TRUE(f.office.excel().Calls().contains("Run(calc.xlt!Sum|1|-1)"));
    // Attached to the running Excel: it stays.
    EXPECT_FALSE(f.office.excel().Calls().contains("Quit"));

    // A template whose name contains "missing" fails, and the message names the search path, which
    // is the template directory.
    f.rep.SetTemplateName(QStringLiteral("missing.xlt"));
    EXPECT_EQ(MessageOf([&] { f.rep.RunFunc(QStringLiteral("Sum"), {}); }),
              "Exception: Не найден файл missing.xlt. Путь поиска " + f.home.path().toStdString()
                      + "/");
}

TEST(KsExcelRep, LoadedReadsTheSettingsAndRestoresTheSection)
{
    TestHome home;
    // The settings are stored under Reports, and the registry is left on Other so the test can
    // show that Loaded puts the section back.
    TKsRegistry registry;
    registry.SetRootSection(QStringLiteral("Software\\NVX\\Tests"));
    registry.SetSection(QStringLiteral("Reports"));
    registry.WriteString(QStringLiteral("Path"), home.path());
    registry.WriteString(QStringLiteral("XLAName"), Library);
    registry.SetSection(QStringLiteral("Other"));

    TKsExcelRep rep;
    rep.SetKsRegistry(&registry);
    rep.SetSection(QStringLiteral("Reports"));
    rep.Loaded();
    // The stored path comes back with a trailing '/'.
    EXPECT_EQ(rep.TemplatePath(), home.path() + "/");
    EXPECT_EQ(rep.XLAName(), Library);
    EXPECT_EQ(registry.Section(), "Other");

    rep.SetSection(QStringLiteral("Empty"));
    // Any exception will do: loading an empty section must fail, and the section must still be
    // restored.
    EXPECT_NE(MessageOf([&] { rep.Loaded(); }), "no exception");
    EXPECT_EQ(registry.Section(), "Other");
}
