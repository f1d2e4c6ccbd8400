/*
 * Runs the report macros of the Lib.xlsx library through Excel.Application automation and checks
 * the workbooks they produce with openpyxl. Each fixture test writes a template and the library
 * with Python, starts an application, opens the library and quits in TearDown, so every test
 * starts with only the library open. CreateReport gets its data from one of three places: a
 * shared-memory block for the run, its argument, or a process-wide block. The blocks are filled
 * under named mutexes as a client fills them, and the office library's call log names the source
 * the macro used. Further tests cover failure messages, one sheet per packet, the
 * analytical-report macros and the running-object lookup.
 */
#include "tests/outside/office/OfficeTestSupport.h"

#include "platform/os/NamedMutex.h"
#include "platform/os/SharedMemory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <cstring>

#include <gtest/gtest.h>

namespace {

// The sum attributes become numbers in column B under the template's header, as ExpectedCells
// shows; the rows mix Cyrillic and Latin names and a fractional and a negative sum.
const char ReportData[]
        = R"(<DATAPACKET><ROWDATA><ROW name="Иванов" sum="12.5"/><ROW name="Petrov" sum="-7"/></ROWDATA></DATAPACKET>)";

// A template with a header row and the library the macros belong to, both by the independent
// writer.
const char MakeTemplateAndLibrary[] = R"(
import sys, openpyxl
book = openpyxl.Workbook()
book.active['A1'] = 'Name'
book.active['B1'] = 'Sum'
book.template = True
book.save(sys.argv[1] + '/report.xltx')
openpyxl.Workbook().save(sys.argv[1] + '/Lib.xlsx')
)";

// Prints the content type declared for the workbook part; an Open XML template declares a
// different type than a plain workbook, so this shows what the report was saved as.
const char ContentTypeOfWorkbook[] = R"py(
import sys, zipfile, re
types = zipfile.ZipFile(sys.argv[1]).read('[Content_Types].xml').decode()
print(re.search(r'PartName="/xl/workbook.xml" ContentType="([^"]*)"', types).group(1))
)py";

// Two bytes per UTF-16 code unit, little-endian whatever the host order: "ab" becomes 61 00 62 00.
// No terminator is added here; the run's block appends its own.
QByteArray Utf16(const QString &AText)
{
    QByteArray bytes(2 * AText.size(), '\0');
    qToLittleEndian<char16_t>(AText.utf16(), AText.size(), bytes.data());
    return bytes;
}

// Writes a block as the client does: under its mutex, the bytes at an offset after a header.
void FillBlock(SharedMemory &ABlock,
               const QString &AName,
               const QString &AMutex,
               const QByteArray &ABytes)
{
    // The block is created at exactly the size of ABytes and filled from offset zero, so any
    // header is part of ABytes, as the shared-block case prepends it.
    NamedMutex mutex(AMutex);
    ASSERT_TRUE(mutex.Acquire(10000));
    ASSERT_TRUE(ABlock.Create(AName, ABytes.size()));
    void *view = ABlock.Map();
    ASSERT_NE(view, nullptr);
    std::memcpy(view, ABytes.constData(), size_t(ABytes.size()));
    ABlock.Unmap();
}

class ExcelMacrosTest : public testing::Test
{
protected:
    // The template and library are written before the application starts; opening the library
    // makes the "Lib.xlsx!" macro names resolve and sets Books.Count to the 1 the tests expect
    // when idle.
    void SetUp() override
    {
        RunPython(QString::fromUtf8(MakeTemplateAndLibrary), {Folder()});
        Excel = CreateOleObject(QStringLiteral("Excel.Application"));
        Books = Object(Get(Excel.get(), QStringLiteral("Workbooks")));
        Call(Books.get(), QStringLiteral("Open"), {Office.File(QStringLiteral("Lib.xlsx"))});
    }
    void TearDown() override
    {
        // Quit is called only when SetUp managed to create the application.
        if (Excel)
            Call(Excel.get(), QStringLiteral("Quit"));
    }

    // The fixture folder without a trailing separator; callers append "/" before handing it to the
    // macros.
    QString Folder() const { return Office.File(QString()); }

    // Runs CreateReport as the saved-report run does and returns the produced file's cells.
    QJsonObject CreateAndSave(const QString &AData)
    {
        // Saved under an .xls name; the content-type check at the end of the first test shows it
        // is still an Open XML workbook.
        const QString target = Office.File(QStringLiteral("out.xls"));
        Call(Excel.get(),
             QStringLiteral("Run"),
             {QStringLiteral("Lib.xlsx!CreateReport"),
              Folder() + u'/',
              QStringLiteral("report.xltx"),
              AData,
              true,
              target});
        return ReadWithOpenpyxl(target)[u"sheets"].toArray()[0].toObject()[u"cells"].toObject();
    }

    OfficeFixture Office{QStringLiteral(OFFICE_EXCEL_LIBRARY)};
    ComPtr<IDispatch> Excel;
    ComPtr<IDispatch> Books;
};

// Row 1 comes from the template and data rows start at row 2, with names kept as text and sums as
// numbers.
const QJsonObject ExpectedCells = QJsonDocument::fromJson(R"({"A1": "Name", "B1": "Sum",
    "A2": "Иванов", "B2": 12.5, "A3": "Petrov", "B3": -7})")
                                          .object();

TEST_F(ExcelMacrosTest, CreateReportTakesTheDataFromTheRunsBlockTheArgumentOrTheSharedBlock)
{
    const QString data = QString::fromUtf8(ReportData);
    struct Row
    {
        const char *name;
        QString runBlock; // the text of the run's block, none when null
        QString argument;
        QString sharedBlock; // the text of the process-wide block, none when null
        QString source;
    };
    // Each later source holds "<ignored/>" in the rows above it, so the table fixes the order: the
    // run's block, then the argument, then the shared block, which is read only when the argument
    // is empty.
    const Row rows[] = {
            {"run's block",
             data,
             QStringLiteral("<ignored/>"),
             QStringLiteral("<ignored/>"),
             QStringLiteral("QorToExcelMap#Lib.xlsx")},
            {"argument", {}, data, QStringLiteral("<ignored/>"), QStringLiteral("argument")},
            {"shared block", {}, {}, data, QStringLiteral("QorToExcelMap")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Office.ClearCalls();
        // Declared inside the loop so each block lasts through this row's macro run and is gone
        // before the next row starts.
        SharedMemory runBlock;
        SharedMemory sharedBlock;
        // The run's block is keyed by the library's file name and holds the UTF-16 text followed
        // by a two-byte zero.
        if (!row.runBlock.isNull())
            FillBlock(runBlock,
                      QStringLiteral("QorToExcelMap#Lib.xlsx"),
                      QStringLiteral("QorToExcelMutex#Lib.xlsx"),
                      Utf16(row.runBlock) + QByteArray(2, '\0'));
        // The process-wide block holds the fixed header bytes first and then the UTF-16 text, with
        // no terminator.
        if (!row.sharedBlock.isNull())
            FillBlock(sharedBlock,
                      QStringLiteral("QorToExcelMap"),
                      QStringLiteral("QorToExcelMutex"),
                      QByteArray::fromHex("07000000AAAAAAAA") + Utf16(row.sharedBlock));
        EXPECT_EQ(CreateAndSave(row.argument), ExpectedCells);
        // Every run opens a new workbook from the template, so the report number follows the row:
        // for the second row &row - rows is 1 and "report2" is expected.
        EXPECT_TRUE(Office.Calls().contains(
                QStringLiteral("Excel.Macro.CreateReport %1, 2 rows, report%2")
                        .arg(row.source)
                        .arg(&row - rows + 1)))
                << Office.Calls().join(u'\n').toStdString();
        // Saved and closed: only the library stays open.
        EXPECT_EQ(Get(Books.get(), QStringLiteral("Count")).AsInteger(), 1);
    }
    // Though built from an .xltx template and saved as out.xls, the report's workbook part carries
    // the plain workbook content type.
    EXPECT_EQ(RunPython(QString::fromUtf8(ContentTypeOfWorkbook),
                        {Office.File(QStringLiteral("out.xls"))})
                      .trimmed(),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
}

TEST_F(ExcelMacrosTest, CreateReportFailsWithoutDataOrWithDataThatIsNoXml)
{
    // Only folder, template and data follow the macro name, with no target file; only the data
    // argument changes between calls.
    const auto run = [&](const QString &AData) {
        return MessageOf([&] {
            Call(Excel.get(),
                 QStringLiteral("Run"),
                 {QStringLiteral("Lib.xlsx!CreateReport"),
                  Folder() + u'/',
                  QStringLiteral("report.xltx"),
                  AData});
        });
    };
    // An empty argument with no block present gives the no-data message; a truncated tag fails XML
    // parsing.
    EXPECT_NE(run(QString()).find("No report data"), std::string::npos);
    EXPECT_NE(run(QStringLiteral("<open")).find("The report data is not an XML document"),
              std::string::npos);
    // A failed run leaves no report workbook open, only the library.
    EXPECT_EQ(Get(Books.get(), QStringLiteral("Count")).AsInteger(), 1);
}

TEST_F(ExcelMacrosTest, CreateReportExtFillsOneSheetPerPacket)
{
    const QString data = QStringLiteral(
            "<PACKETS><PACKET name=\"Первый\"><ROW a=\"1\"/></PACKET><PACKET name=\"Second\"><ROW "
            "a=\"x\" b=\"2\"/><ROW a=\"y\"/></PACKET></PACKETS>");
    // The macro's workbook is matched without regard to case, since the library is open as
    // Lib.xlsx.
    const QString report = Call(Excel.get(),
                                QStringLiteral("Run"),
                                {QStringLiteral("LIB.XLSX!CreateReportExt"),
                                 Folder() + u'/',
                                 QStringLiteral("report.xltx"),
                                 data})
                                   .AsString();
    // CreateReportExt only builds the report and returns its workbook name; the test saves it
    // itself.
    EXPECT_EQ(report, u"report1");
    const QString target = Office.File(QStringLiteral("packets.xlsx"));
    Call(Object(Get(Books.get(), QStringLiteral("Item"), {report})).get(),
         QStringLiteral("SaveAs"),
         {target});
    const QJsonArray sheets = ReadWithOpenpyxl(target)[u"sheets"].toArray();
    ASSERT_EQ(sheets.size(), 2);
    // The first packet fills the template's sheet below its header: a="1" lands in A2 as the
    // number 1.
    EXPECT_EQ(sheets[0].toObject()[u"cells"].toObject(),
              QJsonDocument::fromJson(R"({"A1": "Name", "B1": "Sum", "A2": 1})").object());
    // Later packets get new sheets named after the packet and filled from row 1 with no header;
    // the second ROW lacks b, so B2 stays absent.
    EXPECT_EQ(sheets[1].toObject()[u"name"].toString(), u"Second");
    EXPECT_EQ(sheets[1].toObject()[u"cells"].toObject(),
              QJsonDocument::fromJson(R"({"A1": "x", "B1": 2, "A2": "y"})").object());
}

// An analytical report: its data sheet reloaded from a data workbook, the sheets its template
// has and it lacks copied in, and its data dropped when it becomes a template.
TEST_F(ExcelMacrosTest, AnalyticalReportMacrosWorkOnTheReportWorkbook)
{
    // The report has Layout and a data sheet with code name ar_Data; the template has Layout and a
    // Chart the report lacks.
    RunPython(QStringLiteral(R"(
import sys, openpyxl
report = openpyxl.Workbook()
report.active.title = 'Layout'
data = report.create_sheet('Raw')
data.sheet_properties.codeName = 'ar_Data'
data['A1'] = 'old'
report.save(sys.argv[1] + '/sales.xls')
fresh = openpyxl.Workbook()
fresh.active['A1'] = 'new'
fresh.active['B2'] = 5
fresh.save(sys.argv[1] + '/data.xlsx')
template = openpyxl.Workbook()
template.active.title = 'Layout'
template.create_sheet('Chart')['C3'] = 'from template'
template.save(sys.argv[1] + '/template.xlsx')
)"),
              {Folder()});
    const ComPtr<IDispatch> report = Object(
            Call(Books.get(), QStringLiteral("Open"), {Office.File(QStringLiteral("sales.xls"))}));
    // Returns the number of sheets copied: only Chart, since Layout is already in the report.
    EXPECT_EQ(Call(Excel.get(),
                   QStringLiteral("Run"),
                   {QStringLiteral("SALES.XLS!CopySheetFromTemplate"),
                    Office.File(QStringLiteral("template.xlsx"))})
                      .AsInteger(),
              1);
    // Replaces the ar_Data sheet's contents with the data workbook's: "old" goes, A1 and B2
    // arrive, and the sheet keeps its code name.
    Call(Excel.get(),
         QStringLiteral("Run"),
         {QStringLiteral("SALES.XLS!ReloadDataSheet"), Office.File(QStringLiteral("data.xlsx"))});
    // SaveCopyAs leaves the report open under its own name, so the same workbook is captured
    // before and after PrepareTemplate.
    Call(report.get(), QStringLiteral("SaveCopyAs"), {Office.File(QStringLiteral("reloaded.xls"))});
    Call(Excel.get(), QStringLiteral("Run"), {QStringLiteral("SALES.XLS!PrepareTemplate")});
    Call(report.get(), QStringLiteral("SaveCopyAs"), {Office.File(QStringLiteral("prepared.xls"))});

    const QJsonArray reloaded
            = ReadWithOpenpyxl(Office.File(QStringLiteral("reloaded.xls")))[u"sheets"].toArray();
    // Three sheets: Layout, the reloaded data sheet, then the copied Chart at the end.
    ASSERT_EQ(reloaded.size(), 3);
    EXPECT_EQ(reloaded[1].toObject()[u"codeName"].toString(), u"ar_Data");
    EXPECT_EQ(reloaded[1].toObject()[u"cells"].toObject(),
              QJsonDocument::fromJson(R"({"A1": "new", "B2": 5})").object());
    EXPECT_EQ(reloaded[2].toObject()[u"name"].toString(), u"Chart");
    EXPECT_EQ(reloaded[2].toObject()[u"cells"].toObject(),
              QJsonDocument::fromJson(R"({"C3": "from template"})").object());
    const QJsonArray prepared
            = ReadWithOpenpyxl(Office.File(QStringLiteral("prepared.xls")))[u"sheets"].toArray();
    // PrepareTemplate empties the data sheet but leaves the copied Chart's single cell.
    EXPECT_TRUE(prepared[1].toObject()[u"cells"].toObject().isEmpty());
    EXPECT_EQ(prepared[2].toObject()[u"cells"].toObject().size(), 1);
}

TEST(ExcelRunningObjectTest, TheStartedInstanceIsFoundUntilItQuits)
{
    OfficeFixture office{QStringLiteral(OFFICE_EXCEL_LIBRARY)};
    // With no instance started yet, the lookup fails with an OLE system error.
    EXPECT_EQ(MessageOf([] { GetActiveOleObject(QStringLiteral("Excel.Application")); }),
              "EOleSysError: Operation unavailable");
    const ComPtr<IDispatch> excel = CreateOleObject(QStringLiteral("Excel.Application"));
    const ComPtr<IDispatch> running = GetActiveOleObject(QStringLiteral("Excel.Application"));
    EXPECT_EQ(running, excel);
    // A second instance started meanwhile does not replace the first one as the running one.
    const ComPtr<IDispatch> second = CreateOleObject(QStringLiteral("Excel.Application"));
    EXPECT_EQ(GetActiveOleObject(QStringLiteral("Excel.Application")), excel);
    Call(excel.get(), QStringLiteral("Quit"));
    // Quitting the first instance hands the running entry to the second; once both have quit, the
    // raw lookup returns MK_E_UNAVAILABLE.
    EXPECT_EQ(GetActiveOleObject(QStringLiteral("Excel.Application")), second);
    Call(second.get(), QStringLiteral("Quit"));
    ComPtr<IUnknown> none;
    EXPECT_EQ(GetActiveObject(ProgIDToClassID(QStringLiteral("Excel.Application")),
                              nullptr,
                              none.put()),
              MK_E_UNAVAILABLE);
}

} // namespace
