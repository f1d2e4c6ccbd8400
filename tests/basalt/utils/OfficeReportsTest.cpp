// The report units against the office stand-ins: real workbook files, written and read back by
// an independent reader.
#include "basalt/utils/KsExcelRep.h"
#include "basalt/utils/StrUtil.h"
#include "basalt/utils/USimpleWord.h"
#include "basalt/utils/UniAnRep.h"
#include "basalt/utils/XMLUtils.h"
#include "platform/codec/GZip.h"
#include "platform/os/Files.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/SharedMemory.h"
#include "platform/streams/Streams.h"
#include "platform/xml/XMLDom.h"
#include "tests/basalt/utils/ReportWait.h"
#include "tests/outside/office/OfficeTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

namespace {
// The property sheet of an analytical report, made by the independent writer from a Python dict
// of cells (argv[2], as a literal).
const char MakeReportBook[] = R"(
import ast, sys, openpyxl
book = openpyxl.Workbook()
book.active.title = 'Report'
book.active['A1'] = 'report body'
props = book.create_sheet('Parameters')
props.sheet_properties.codeName = 'ar_Property'
for cell, value in ast.literal_eval(sys.argv[2]).items():
    props[cell] = value
book.save(sys.argv[1])
)";

// Calls of the macros a test registers, by name, with their arguments as texts.
struct MacroLog
{
    // Guards Calls: RecordMacro appends to it while MacroCalls and TearDown read and clear it.
    std::mutex Lock;
    QStringList Calls;
};

// The function-local static is shared by every test and callback and is created on first use;
// TearDown empties it between tests.
MacroLog &Macros()
{
    static MacroLog log;
    return log;
}

// Macro callback that logs one line, "name: document|arg1|arg2", where name is the context pointer
// given at registration, read as UTF-8; it answers with an empty Variant and S_OK.
HRESULT RecordMacro(void *context,
                    IDispatch *,
                    const char16_t *document,
                    const Variant *args,
                    uint32_t count,
                    Variant *result,
                    BSTR *)
{
    // The document comes first, then each argument through VarToStr, so a count of 2 gives three
    // fields joined by '|'.
    QStringList texts{QString::fromUtf16(document)};
    for (uint32_t i = 0; i < count; ++i)
        texts.append(VarToStr(args[i]));
    const std::lock_guard lock(Macros().Lock);
    Macros().Calls.append(QString::fromUtf8(static_cast<const char *>(context)) + ": "
                          + texts.join(QLatin1Char('|')));
    *result = Variant();
    return S_OK;
}

class OfficeReports : public testing::Test
{
protected:
    void TearDown() override
    {
        // Passing nullptr unregisters each macro that Record added, so no callback stays
        // registered into the next test.
        for (const char *name : Registered)
            Office.RegisterMacro(QString::fromLatin1(name), nullptr);
        // The instance a component left open for the user goes, so that the next test starts
        // its own.
        ComPtr<IUnknown> running;
        CLSID excel;
        // Quit is sent only when the ProgID resolves and an instance is running; otherwise nothing
        // is done.
        if (SUCCEEDED(CLSIDFromProgID(QStringLiteral("Excel.Application"), &excel))
            && SUCCEEDED(GetActiveObject(excel, nullptr, running.put())))
            Call(Object(Variant(running)).get(), QStringLiteral("Quit"));
        // Cleared last, so the next test's MacroCalls sees only its own calls.
        const std::lock_guard lock(Macros().Lock);
        Macros().Calls.clear();
    }

    void Record(const char *name)
    {
        // The same pointer is the macro name and the callback context that RecordMacro prints, so
        // it must stay valid while registered; the tests pass string literals.
        Office.RegisterMacro(QString::fromLatin1(name), RecordMacro, const_cast<char *>(name));
        Registered.push_back(name);
    }
    QStringList MacroCalls()
    {
        const std::lock_guard lock(Macros().Lock);
        return Macros().Calls;
    }
    QString MakeBook(const QString &name, const QString &cells)
    {
        // Runs MakeReportBook with the path as argv[1] and the cells dict literal as argv[2], and
        // returns the path inside the fixture's folder.
        const QString path = Office.File(name);
        RunPython(QString::fromUtf8(MakeReportBook), {path, cells});
        return path;
    }
    // The cells of the sheet with that code name, as the independent reader sees the file.
    QJsonObject Cells(const QString &file, const QString &codeName)
    {
        for (const QJsonValue sheet : ReadWithOpenpyxl(file)[QStringLiteral("sheets")].toArray()) {
            if (sheet[QStringLiteral("codeName")].toString() == codeName)
                return sheet[QStringLiteral("cells")].toObject();
        }
        // A missing sheet is a non-fatal failure; the empty object returned makes every later cell
        // lookup empty too.
        ADD_FAILURE() << "no sheet " << codeName.toStdString() << " in " << file.toStdString();
        return {};
    }
    void SaveOpenWorkbook(TUniAnalyticalReport &report)
    {
        // Saves the workbook the report holds open, so the independent reader sees the sheet as
        // written to disk.
        Call(report.GetWorkbook(report.FileName()).get(), QStringLiteral("Save"));
    }

    // Declared before Temp and Dialogs, whose initializers call Office.File; members initialize in
    // declaration order.
    OfficeFixture Office{QStringLiteral(OFFICE_EXCEL_LIBRARY)};
    // Temporary files and message boxes stay inside the test.
    ScopedEnv Temp{"TMPDIR", MakeFolder(Office.File("tmp"))};
    // Message boxes are written to this file, which the tests expect to stay empty on success.
    ScopedEnv Dialogs{"BASALT_DIALOG_LOG", Office.File("dialogs.jsonl").toUtf8()};
    // Names passed to Record, unregistered in TearDown.
    std::vector<const char *> Registered;

private:
    static QByteArray MakeFolder(const QString &path)
    {
        // Creates the folder, with its parents, before its path becomes TMPDIR, and returns that
        // path as UTF-8.
        QDir().mkpath(path);
        return path.toUtf8();
    }
};
} // namespace

TEST_F(OfficeReports, ParametersRoundTripThroughThePropertySheet)
{
    // C2 holds the id with blanks, A5 is a blank name whose value in C5 must be dropped, A4 and A6
    // are reserved names, and row 7 has a padded name, a stray B cell and a numeric value.
    const QString file = MakeBook("sales.xlsx",
                                  "{'C2': ' 42 ', 'A3': 'Region', 'C3': 'North', "
                                  "'A4': '_task_xml', 'C4': '<task/>', 'A5': '  ', 'C5': 'lost', "
                                  "'A6': 'REPORT__PARAM__DESCRIPTION', 'C6': 'Sales by region', "
                                  "'A7': ' Year ', 'B7': 'x', 'C7': 2024}");
    TUniAnalyticalReport report;
    report.SetFileName(file);
    report.Open();
    // The blanks around 42 are trimmed before conversion.
    EXPECT_EQ(report.ReportID(), 42);
    // Rows 3 to 7 give parameters in sheet order; names are trimmed, the number 2024 becomes text,
    // and the reserved rows and the blank name are left out.
    EXPECT_EQ(report.Params().Text(), "Region=North\r\nYear=2024\r\n");
    EXPECT_EQ(report.TaskXML(), "<task/>");
    EXPECT_EQ(report.ParamDescription(), "Sales by region");

    // A change of the list writes the sheet at once.
    report.Params().Add(QStringLiteral("Month=5"));
    SaveOpenWorkbook(report);
    // After the write: the id in row 2, parameters from row 3 in list order, then the reserved
    // rows with _TASK_XML upper-cased and the description last; column B is empty and nothing lies
    // past row 7.
    const QJsonObject cells = Cells(file, "ar_Property");
    EXPECT_EQ(cells["A2"].toString(), "Report_ID");
    EXPECT_EQ(cells["C2"].toInt(), 42);
    const QStringList expected{"Region",
                               "North",
                               "Year",
                               "2024",
                               "Month",
                               "5",
                               "_TASK_XML",
                               "<task/>",
                               "REPORT__PARAM__DESCRIPTION",
                               "Sales by region"};
    // Five name/value pairs, so i runs from 0 to 4 over rows 3 to 7.
    for (int i = 0; i < expected.size() / 2; ++i) {
        const QString row = QString::number(3 + i);
        EXPECT_EQ(cells["A" + row].toString(), expected[2 * i]) << row.toStdString();
        // Compared through toVariant, so a value stored as a number and one stored as text with
        // the same digits both match.
        EXPECT_EQ(cells["C" + row].toVariant().toString(), expected[2 * i + 1])
                << row.toStdString();
        EXPECT_FALSE(cells.contains("B" + row));
    }
    EXPECT_FALSE(cells.contains("A8"));

    // Read back by a new component: the same parameters, and the reserved rows survived.
    report.Close(true);
    TUniAnalyticalReport again;
    again.SetFileName(file);
    again.Open();
    // Month=5 comes back after the original parameters.
    EXPECT_EQ(again.Params().Text(), "Region=North\r\nYear=2024\r\nMonth=5\r\n");
    EXPECT_EQ(again.TaskXML(), "<task/>");
    EXPECT_EQ(again.ParamDescription(), "Sales by region");
}

TEST_F(OfficeReports, EmptyIdentifierAndTheParameterLimit)
{
    // There is no C2, so the identifier reads as -1.
    const QString file = MakeBook("limits.xlsx", "{'A3': 'First', 'C3': '1'}");
    TUniAnalyticalReport report;
    report.SetFileName(file);
    report.Open();
    EXPECT_EQ(report.ReportID(), -1);

    TStringList &params = report.Params();
    params.BeginUpdate();
    // First plus P2 to P96 make 96 parameters in rows 3 to 98; P96 is the last, at row 98.
    for (int i = 2; i <= 96; ++i)
        params.Add(QStringLiteral("P%1=%1").arg(i));
    params.EndUpdate();
    SaveOpenWorkbook(report);
    const QJsonObject cells = Cells(file, "ar_Property");
    EXPECT_EQ(cells["A98"].toString(), "P96");
    EXPECT_EQ(cells["C98"].toString(), "96");
    // The -1 identifier is written back to C2.
    EXPECT_EQ(cells["C2"].toInt(), -1);

    // The 97th would have no row of its own.
    EXPECT_EQ(MessageOf([&] { params.Add(QStringLiteral("P97=97")); }),
              "EVariantBadIndexError: Variant or safe array index out of bounds");
}

TEST_F(OfficeReports, WorkbookWithoutPropertySheetIsRefusedAndClosed)
{
    const QString file = Office.File("plain.xlsx");
    // A workbook with only the default sheet, so no sheet carries the ar_Property code name.
    RunPython("import sys, openpyxl\nopenpyxl.Workbook().save(sys.argv[1])", {file});
    TUniAnalyticalReport report;
    report.SetFileName(file);
    EXPECT_EQ(MessageOf([&] { report.Open(); }),
              "Exception: Выбранный вами файл не является аналитическим отчетом. Выберите другой "
              "файл.");
    // After the refusal the report is not opened and the workbook is no longer open in the
    // application.
    EXPECT_FALSE(report.Opened());
    EXPECT_FALSE(report.GetWorkbook(file));
}

TEST_F(OfficeReports, GenTemplateOfTheOpenWorkbookWorksOnACopy)
{
    const QString file = MakeBook("template.xlsx", "{'C2': 7, 'A3': 'Region', 'C3': 'North'}");
    const QByteArray before = ReadFile(file);
    // PrepareTemplate is recorded so the test sees which document the preparation ran on.
    Record("PrepareTemplate");
    TUniAnalyticalReport report;
    report.SetFileName(file);
    report.Open();

    QString base64;
    report.GenTemplate(file, 7, base64);
    const QString unpacked = Office.File("unpacked.xlsx");
    // The result is the workbook gzip-compressed and Base64-encoded; decoding and decompressing it
    // gives a file the independent reader can open.
    WriteFile(unpacked, GZipDecompress(Base64DecodeArray(base64)));
    const QJsonObject cells = Cells(unpacked, "ar_Property");
    EXPECT_EQ(cells["A3"].toString(), "Region");
    EXPECT_EQ(cells["C3"].toString(), "North");
    // The Base64 lines, split at CRLF, are at most 76 characters long.
    for (const QString &line : base64.split("\r\n"))
        EXPECT_LE(line.size(), 76);

    // The preparation ran on a copy in the temporary folder; the user's workbook is as it was.
    const QStringList calls = MacroCalls();
    ASSERT_EQ(calls.size(), 1);
    // The document passed to the macro begins with tmp, the copy's location, not the user's file
    // name.
    EXPECT_TRUE(calls[0].startsWith("PrepareTemplate: tmp")) << calls[0].toStdString();
    EXPECT_TRUE(report.Opened());
    EXPECT_TRUE(report.GetWorkbook(file));
    EXPECT_EQ(report.Params().Text(), "Region=North\r\n");
    EXPECT_EQ(ReadFile(file), before);
    // The copy is removed afterwards, so the temporary folder ends empty.
    EXPECT_TRUE(QDir(Office.File("tmp")).isEmpty());
}

TEST_F(OfficeReports, OpenReportUnpacksTheWorkbooksAndRunsTheirMacros)
{
    // Three distinct workbooks, with ids 1, 2 and 3, so each written file can be matched to its
    // source.
    const QByteArray reportBook = ReadFile(MakeBook("r.xlsx", "{'C2': 1}"));
    const QByteArray dataBook = ReadFile(MakeBook("d.xlsx", "{'C2': 2}"));
    const QByteArray templateBook = ReadFile(MakeBook("t.xlsx", "{'C2': 3}"));
    // Packs a workbook as OpenReport reads it: gzip, then Base64, inside a CDATA section.
    const auto packed = [](const QByteArray &bytes) {
        return "<![CDATA[" + Base64EncodeArray(GZipCompress(bytes)) + "]]>";
    };
    Record("CopySheetFromTemplate");
    Record("ReloadDataSheet");
    TUniAnalyticalReport report;
    report.OpenReport("<RESULT><REPORT>" + packed(reportBook) + "</REPORT><DATA>" + packed(dataBook)
                      + "</DATA><TEMPLATE>" + packed(templateBook) + "</TEMPLATE></RESULT>");
    // The report component itself holds no Excel application after OpenReport.
    EXPECT_FALSE(report.ExcelApplication());

    const QStringList calls = MacroCalls();
    ASSERT_EQ(calls.size(), 2) << calls.join('\n').toStdString();
    // Each logged call is "name: document|arg": the copy runs on the report book with the template
    // path, and the reload gets the data path.
    const QStringList copy = calls[0].split('|');
    const QStringList reload = calls[1].split('|');
    ASSERT_EQ(copy.size(), 2);
    ASSERT_EQ(reload.size(), 2);
    ASSERT_TRUE(reload[1].endsWith("_data.xls"));
    // The common base is the data path without its suffix; all three files share it.
    const QString base = reload[1].chopped(QStringLiteral("_data.xls").size());
    // The document is named by its file name only, while the argument is a full path.
    EXPECT_EQ(copy[0], "CopySheetFromTemplate: " + ExtractFileName(base) + "_report.xls");
    EXPECT_EQ(copy[1], base + "_template.xls");
    EXPECT_EQ(ReadFile(base + "_report.xls"), reportBook);
    EXPECT_EQ(ReadFile(base + "_data.xls"), dataBook);
    EXPECT_EQ(ReadFile(base + "_template.xls"), templateBook);

    // Excel stays, visible, for the user.
    const QStringList visible = Office.Calls().filter("set_Visible");
    ASSERT_FALSE(visible.isEmpty());
    EXPECT_TRUE(visible.last().endsWith("True")) << visible.last().toStdString();
    EXPECT_TRUE(Office.Calls().filter("Quit").isEmpty());
}

TEST_F(OfficeReports, ReportRunHandsTheDataToTheMacroThroughTheBlock)
{
    // An empty library workbook and a template with a header row, both written by the independent
    // writer.
    RunPython("import sys, openpyxl\nopenpyxl.Workbook().save(sys.argv[1])",
              {Office.File("QorRep.xlsx")});
    RunPython("import sys, openpyxl\nb = openpyxl.Workbook()\nb.active['A1'] = 'Регион'\n"
              "b.active['B1'] = 'Сумма'\nb.save(sys.argv[1])",
              {Office.File("sales.xltx")});
    TKsExcelRep rep;
    rep.SetTemplateName("sales.xltx");
    rep.SetTemplatePath(Office.File(QString()) + "/");
    rep.SetXLAName("QorRep.xlsx");
    // The run log goes to a file that is read back below.
    rep.SetLogStream(std::make_unique<TFileStream>(Office.File("run.log"), fmCreate));
    // Each row carries its cells as the attributes A and B.
    rep.RunReport("<ROWS><ROW A='Север' B='12.5'/><ROW A='Юг' B='7'/></ROWS>");
    // Waits for the report to finish before anything is read.
    WaitForReport(rep);
    EXPECT_EQ(ReadFile(Office.File("dialogs.jsonl")), QByteArray());

    const QByteArray log = ReadFile(Office.File("run.log"));
    // The log is UTF-16, so the raw bytes hold size/2 code units.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(log.constData()),
                                            log.size() / 2);
    EXPECT_TRUE(text.contains("Loading library by location: QorRep.xlsx...OK\r\n"))
            << text.toStdString();
    EXPECT_TRUE(text.endsWith("Report complete.\r\n\r\n")) << text.toStdString();
    // The macro took the data from the run's block, not from its argument.
    const QStringList macro = Office.Calls().filter("Excel.Macro");
    // One macro call, whose record names the block QorToExcelMap#QorRep.xlsx and reports the 2
    // rows found there.
    ASSERT_EQ(macro.size(), 1);
    EXPECT_TRUE(macro[0].contains("QorToExcelMap#QorRep.xlsx")) << macro[0].toStdString();
    EXPECT_TRUE(macro[0].contains("2 rows")) << macro[0].toStdString();
    // The block lived only for the macro.
    QByteArray block;
    EXPECT_FALSE(SharedMemory::Read("QorToExcelMap#QorRep.xlsx", block));

    // The report stays open in Excel for the user; saved, the independent reader sees its cells.
    const ComPtr<IDispatch> excel = GetActiveOleObject("Excel.Application");
    const ComPtr<IDispatch> books = Object(Get(excel.get(), "Workbooks"));
    // Item(Count) picks the last workbook in the collection, taken here as the report.
    const ComPtr<IDispatch> report = Object(Get(books.get(), "Item", {Get(books.get(), "Count")}));
    Call(report.get(), "SaveAs", {Office.File("report-out.xlsx")});
    const QJsonObject cells = ReadWithOpenpyxl(Office.File("report-out.xlsx"))["sheets"]
                                      .toArray()[0]
                                      .toObject()["cells"]
                                      .toObject();
    EXPECT_EQ(cells["A1"].toString(), "Регион");
    EXPECT_EQ(cells["A2"].toString(), "Север");
    // 12.5 arrived as text in the XML and is read back as a number.
    EXPECT_EQ(cells["B2"].toDouble(), 12.5);
    EXPECT_EQ(cells["A3"].toString(), "Юг");
    EXPECT_EQ(cells["B3"].toDouble(), 7);
}

TEST_F(OfficeReports, SavedReportIsWrittenAndItsExcelQuit)
{
    // Both files are empty workbooks written by the independent writer.
    RunPython("import sys, openpyxl\nopenpyxl.Workbook().save(sys.argv[1])",
              {Office.File("QorRep.xlsx")});
    RunPython("import sys, openpyxl\nopenpyxl.Workbook().save(sys.argv[1])",
              {Office.File("sales.xltx")});
    TKsExcelRep rep;
    rep.SetTemplateName("sales.xltx");
    rep.SetTemplatePath(Office.File(QString()) + "/");
    rep.SetXLAName("QorRep.xlsx");
    // CreateReport is the macro name; the map data and the target path follow.
    rep.SaveReportWithMap("CreateReport",
                          "<ROWS><ROW A='1' B='два'/></ROWS>",
                          Office.File("saved.xlsx"));
    WaitForReport(rep);
    EXPECT_EQ(ReadFile(Office.File("dialogs.jsonl")), QByteArray());
    const QJsonObject cells = ReadWithOpenpyxl(Office.File("saved.xlsx"))["sheets"]
                                      .toArray()[0]
                                      .toObject()["cells"]
                                      .toObject();
    // The '1' from the XML is stored as a number.
    EXPECT_EQ(cells["A1"].toDouble(), 1);
    EXPECT_EQ(cells["B1"].toString(), "два");
    // The application is hidden and quit after the save.
    EXPECT_FALSE(Office.Calls().filter("Excel.Application.Quit").isEmpty());
    EXPECT_FALSE(Office.Calls().filter("set_Visible False").isEmpty());
}

namespace {
// The main part of a document as the independent reader (Python's zip module) finds it.
const char ReadMainPart[]
        = "import sys, zipfile\n"
          "print(zipfile.ZipFile(sys.argv[1]).read('word/document.xml').decode())";

// Macro callback that answers with the context text, letting a test choose the macro's reply.
HRESULT AnswerFileOpenError(void *context,
                            IDispatch *,
                            const char16_t *,
                            const Variant *,
                            uint32_t,
                            Variant *result,
                            BSTR *)
{
    *result = QString::fromUtf8(static_cast<const char *>(context));
    return S_OK;
}

class WordReports : public testing::Test
{
protected:
    // A document template and a template library, written by the word processor itself.
    void SetUp() override
    {
        // Creates both files through the word processor itself, closes them and quits, then clears
        // the call log so each test sees only its own calls.
        const ComPtr<IDispatch> word = CreateOleObject("Word.Application");
        const ComPtr<IDispatch> documents = Object(Get(word.get(), "Documents"));
        for (const char *name : {"form.dotx", "Lib.dotm"}) {
            const ComPtr<IDispatch> document = Object(Call(documents.get(), "Add"));
            Call(document.get(), "SaveAs", {Office.File(name)});
            Call(document.get(), "Close");
        }
        // Quit takes three optional arguments, each passed as EmptyParam.
        Call(word.get(), "Quit", {EmptyParam(), EmptyParam(), EmptyParam()});
        Office.ClearCalls();
    }
    // Unregisters the macro that MacroThatCannotOpenItsTemplate registers.
    void TearDown() override { Office.RegisterMacro("QorMacro", nullptr); }

    // Declared before Dialogs, whose initializer calls Office.File.
    OfficeFixture Office{QStringLiteral(OFFICE_WORD_LIBRARY)};
    ScopedEnv Dialogs{"BASALT_DIALOG_LOG", Office.File("dialogs.jsonl").toUtf8()};
};
} // namespace

TEST_F(WordReports, SavedReportFillsTheDocumentFromTheRunsBlock)
{
    TKsExcelRep rep;
    rep.SetTemplateName("form.dotx");
    rep.SetTemplatePath(Office.File(QString()) + "/");
    rep.SetDOTLibName("Lib.dotm");
    const QString target = Office.File("out.docx");
    // The macro fills and saves the document itself; the data reaches it through the run's block.
    rep.SaveReportWithMap("CreateAndSaveReport", "<DATA><ROW a='Итого' b='12.5'/></DATA>", target);
    WaitForReport(rep);
    EXPECT_EQ(ReadFile(Office.File("dialogs.jsonl")), QByteArray());
    // The saved document's main part, read by the zip reader, must contain both values.
    const QString document = QString::fromUtf8(RunPython(ReadMainPart, {target}));
    EXPECT_TRUE(document.contains("Итого")) << document.toStdString();
    EXPECT_TRUE(document.contains("12.5")) << document.toStdString();
    const QStringList calls = Office.Calls();
    // The macro call names the run's block, whose name starts with QorToExcelMap#.
    EXPECT_FALSE(calls.filter("Word.Macro.CreateAndSaveReport QorToExcelMap#").isEmpty())
            << calls.join('\n').toStdString();
    EXPECT_FALSE(calls.filter("Word.Application.Quit").isEmpty());
}

TEST_F(WordReports, TemplateThatCannotBeOpenedIsReported)
{
    TKsExcelRep rep;
    rep.SetTemplateName("missing.dotx");
    rep.SetTemplatePath(Office.File(QString()) + "/");
    rep.SetDOTLibName("Lib.dotm");
    rep.SaveReportWithMap("CreateAndSaveReport", "<DATA/>", Office.File("out.docx"));
    WaitForReport(rep);
    // A missing template is reported through a message box naming the template and the search path
    // as given, trailing slash included.
    EXPECT_TRUE(QString::fromUtf8(ReadFile(Office.File("dialogs.jsonl")))
                        .contains("Не найден шаблон missing.dotx. Путь поиска "
                                  + Office.File(QString()) + "/"));
}

TEST_F(WordReports, MacroThatCannotOpenItsTemplate)
{
    TFramSimpleWord word;
    // From here on every QorMacro call returns FILE_OPEN_ERROR.
    Office.RegisterMacro("QorMacro", AnswerFileOpenError, const_cast<char *>("FILE_OPEN_ERROR"));
    // That reply makes executeVBAFunc throw; the message ends with CRLF and the task text.
    EXPECT_EQ(MessageOf([&] {
                  word.executeVBAFunc("QorMacro", "<task/>", Office.File(QString()), "Lib.dotm");
              }),
              "Exception: Невозможно открыть шаблон \r\n<task/>");
    // With a tail after FILE_OPEN_ERROR, the message instead shows the template folder followed by
    // that tail, ": x.dot".
    Office.RegisterMacro("QorMacro",
                         AnswerFileOpenError,
                         const_cast<char *>("FILE_OPEN_ERROR: x.dot"));
    EXPECT_EQ(MessageOf([&] { word.runReport("<task/>", QString(), QString(), QString()); }),
              "Exception: Невозможно открыть шаблон \r\n" + Office.File(QString()).toStdString()
                      + "/: x.dot");
    // The library was loaded through AddIns.Add.
    EXPECT_FALSE(Office.Calls().filter("AddIns.Add").isEmpty());
}
