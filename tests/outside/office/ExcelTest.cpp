/*
 * Drives the Excel.Application automation objects of the office library and checks them against
 * files written and read by openpyxl. The ExcelTest fixture creates one application per test and
 * quits it in TearDown; MakeWorkbook writes the shared two-sheet workbook with Python, and Sheet
 * resolves a worksheet by position or name. The tests cover COM registration and its removal,
 * application flags, values written and read through Cells and Range, and sheet naming. They also
 * check saving that rewrites only changed package parts, the messages of failed calls, and
 * Application.Run dispatching to registered macros with the call log that records it.
 */
#include "tests/outside/office/OfficeTestSupport.h"

#include "platform/registry/Registry.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// A workbook made by the independent writer: two sheets with code names, shared strings, numbers,
// booleans, an empty cell between values, and a part no spreadsheet program knows.
const char MakeFixture[] = R"(
import sys, zipfile, openpyxl
book = openpyxl.Workbook()
data = book.active
data.title = 'Данные'
data.sheet_properties.codeName = 'ar_Data'
data['A1'] = 'Name'
data['B1'] = 'Sum'
data['A2'] = 'Иванов'
data['B2'] = 12.5
data['A3'] = 'Petrov'
data['C3'] = True
data['B4'] = -3
props = book.create_sheet('Property')
props.sheet_properties.codeName = 'ar_Property'
props['A2'] = 'Report_ID'
props['C2'] = ' 42 '
book.save(sys.argv[1])
with zipfile.ZipFile(sys.argv[1], 'a') as archive:
    archive.writestr('customXml/item1.xml', b'<?xml version="1.0"?><keep me="1"/>\n')
)";

// The parts of two packages whose bytes differ, and those only one of them has.
const char ChangedParts[] = R"(
import sys, zipfile
a = zipfile.ZipFile(sys.argv[1]); b = zipfile.ZipFile(sys.argv[2])
names = sorted(set(a.namelist()) | set(b.namelist()))
print(' '.join(n for n in names if n not in a.namelist() or n not in b.namelist() or a.read(n) != b.read(n)))
)";

class ExcelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Excel = CreateOleObject(QStringLiteral("Excel.Application"));
        Books = Object(Get(Excel.get(), QStringLiteral("Workbooks")));
    }
    void TearDown() override
    {
        if (Excel)
            Call(Excel.get(), QStringLiteral("Quit"));
    }

    // The name alone varies: every call writes the same two-sheet workbook, so Lib.xlsm below
    // holds that workbook under an .xlsm name.
    QString MakeWorkbook(const QString &AName) const
    {
        const QString path = Office.File(AName);
        RunPython(QString::fromUtf8(MakeFixture), {path});
        return path;
    }

    // AIndex may be a 1-based position or a sheet name; names match without regard to case, so
    // "данные" finds the sheet titled with a capital letter.
    ComPtr<IDispatch> Sheet(IDispatch *ABook, const Variant &AIndex) const
    {
        return Object(Get(Object(Get(ABook, QStringLiteral("Worksheets"))).get(),
                          QStringLiteral("Item"),
                          {AIndex}));
    }

    OfficeFixture Office{QStringLiteral(OFFICE_EXCEL_LIBRARY)};
    ComPtr<IDispatch> Excel;
    ComPtr<IDispatch> Books;
};

TEST(ExcelRegistrationTest, RegistersTheProgramIdentifierAndRemovesItAgain)
{
    OfficeFixture office{QStringLiteral(OFFICE_EXCEL_LIBRARY)};
    // Resolving the ProgID already works here, which shows the fixture registered the library.
    const CLSID clsid = ProgIDToClassID(QStringLiteral("Excel.Application"));
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    // The InprocServer32 key of the class holds the library path as its default value.
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("CLSID\\") + GUIDToString(clsid)
                                    + QStringLiteral("\\InprocServer32")));
    EXPECT_EQ(reg.ReadString(QString()), QStringLiteral(OFFICE_EXCEL_LIBRARY));
    EXPECT_EQ(ClassIDToProgID(clsid), u"Excel.Application");

    // Unregistering removes the ProgID too, so resolving it afterwards fails with
    // CO_E_CLASSSTRING.
    const auto unregister = reinterpret_cast<DllUnregisterServerFunc>(
            GetProcAddress(office.Library(), "DllUnregisterServer"));
    ASSERT_NE(unregister, nullptr);
    EXPECT_EQ(unregister(), S_OK);
    CLSID none;
    EXPECT_EQ(CLSIDFromProgID(QStringLiteral("Excel.Application"), &none), CO_E_CLASSSTRING);
}

TEST_F(ExcelTest, ApplicationFlagsAreReadAndWritten)
{
    // A new application starts hidden.
    EXPECT_FALSE(Get(Excel.get(), QStringLiteral("Visible")).AsBoolean());
    // Each flag is set and then cleared, so the application ends with all three false.
    for (const char *flag : {"Visible", "ScreenUpdating", "DisplayAlerts"}) {
        SCOPED_TRACE(flag);
        Put(Excel.get(), QLatin1String(flag), true);
        EXPECT_TRUE(Get(Excel.get(), QLatin1String(flag)).AsBoolean());
        Put(Excel.get(), QLatin1String(flag), false);
        EXPECT_FALSE(Get(Excel.get(), QLatin1String(flag)).AsBoolean());
    }
}

TEST_F(ExcelTest, WrittenWorkbookReadsBackInTheIndependentReader)
{
    // New workbooks are numbered from Book1 and start with one sheet, Sheet1.
    const ComPtr<IDispatch> book = Object(Call(Books.get(), QStringLiteral("Add")));
    EXPECT_EQ(Get(book.get(), QStringLiteral("Name")).AsString(), u"Book1");
    const ComPtr<IDispatch> sheet = Sheet(book.get(), 1);
    EXPECT_EQ(Get(sheet.get(), QStringLiteral("Name")).AsString(), u"Sheet1");

    // Single cells, then a value array of 2 rows by 3 columns.
    Put(Object(Get(sheet.get(), QStringLiteral("Cells"), {1, 1})).get(),
        QStringLiteral("Value"),
        QStringLiteral("Отчёт"));
    Put(Object(Get(sheet.get(), QStringLiteral("Range"), {QStringLiteral("B1")})).get(),
        QStringLiteral("Value"),
        2.25);
    // Leading and trailing spaces survive the round trip through the file.
    Put(Object(Get(sheet.get(), QStringLiteral("Range"), {QStringLiteral("C1")})).get(),
        QStringLiteral("Value"),
        QStringLiteral("  padded "));
    // Bounds come in pairs per dimension: rows 1 to 2 and columns 1 to 3, matching the 2-by-3
    // target A3:C4.
    Variant rows = VarArrayCreate({1, 2, 1, 3}, varVariant);
    rows.PutElement({1, 1}, QStringLiteral("a"));
    rows.PutElement({1, 2}, 7);
    rows.PutElement({1, 3}, true);
    // The Empty element leaves A4 blank, so the reader lists no A4 at all.
    rows.PutElement({2, 1}, Variant());
    rows.PutElement({2, 2}, QStringLiteral("b"));
    rows.PutElement({2, 3}, false);
    Put(Object(Get(sheet.get(), QStringLiteral("Range"), {QStringLiteral("A3:C4")})).get(),
        QStringLiteral("Value"),
        rows);

    const QString path = Office.File(QStringLiteral("report.xlsx"));
    // SaveAs renames the open workbook after the file and sets FullName to the full path.
    Call(book.get(), QStringLiteral("SaveAs"), {path});
    EXPECT_EQ(Get(book.get(), QStringLiteral("Name")).AsString(), u"report.xlsx");
    EXPECT_EQ(Get(book.get(), QStringLiteral("FullName")).AsString(), path);

    const QJsonObject read = ReadWithOpenpyxl(path);
    // Row 2 and A4 are absent because empty cells are not listed; the code name defaults to the
    // sheet name.
    const QJsonObject expected = QJsonDocument::fromJson(
                                         R"({"sheets": [{"name": "Sheet1", "codeName": "Sheet1",
        "cells": {"A1": "Отчёт", "B1": 2.25, "C1": "  padded ", "A3": "a", "B3": 7, "C3": true,
                  "B4": "b", "C4": false}}]})")
                                         .object();
    EXPECT_EQ(read, expected) << QJsonDocument(read).toJson().toStdString();
}

// What a value put into a rectangle of cells writes: one value fills it, a one-dimensional array
// fills every row, a two-dimensional one fills from its first element (cells past its end are
// cleared, elements past the rectangle's end are dropped).
TEST_F(ExcelTest, ValuePutIntoARectangleFollowsTheArraysShape)
{
    // With rows == 0 this builds a one-dimensional array indexed from 0, otherwise a
    // rows-by-columns array indexed from 1; each element is its row then column, so array(0, 2)
    // gives "11", "12" and array(3, 3) gives "11" through "33".
    const auto array = [](int rows, int columns) {
        Variant values = rows == 0 ? VarArrayCreate({0, columns - 1}, varVariant)
                                   : VarArrayCreate({1, rows, 1, columns}, varVariant);
        // max(rows, 1) runs the one-dimensional case once, as row 1.
        for (int r = 1; r <= std::max(rows, 1); ++r) {
            for (int c = 1; c <= columns; ++c) {
                const Variant value = QStringLiteral("%1%2").arg(r).arg(c);
                if (rows == 0)
                    values.PutElement(c - 1, value);
                else
                    values.PutElement({r, c}, value);
            }
        }
        return values;
    };
    struct Row
    {
        const char *name;
        Variant value;
        QStringList expected; // B2:C3 row by row, "" for empty
        const char16_t *used; // the used range afterwards
    };
    // The smaller array writes B2 and clears the other three cells, shrinking the used range to
    // B2; an empty value clears all four, and a sheet holding nothing reports A1 as its used
    // range.
    const Row rows[] = {
            {"single value",
             5,
             {QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("5")},
             u"$B$2:$C$3"},
            {"one row",
             array(0, 2),
             {QStringLiteral("11"),
              QStringLiteral("12"),
              QStringLiteral("11"),
              QStringLiteral("12")},
             u"$B$2:$C$3"},
            {"larger array",
             array(3, 3),
             {QStringLiteral("11"),
              QStringLiteral("12"),
              QStringLiteral("21"),
              QStringLiteral("22")},
             u"$B$2:$C$3"},
            {"smaller array",
             array(1, 1),
             {QStringLiteral("11"), QString(), QString(), QString()},
             u"$B$2"},
            {"empty", Variant(), {QString(), QString(), QString(), QString()}, u"$A$1"},
    };
    const ComPtr<IDispatch> book = Object(Call(Books.get(), QStringLiteral("Add")));
    const ComPtr<IDispatch> sheet = Sheet(book.get(), 1);
    // Corners given in reverse order still give the normalised rectangle B2:C3.
    const ComPtr<IDispatch> area = Object(Get(sheet.get(),
                                              QStringLiteral("Range"),
                                              {QStringLiteral("C3"), QStringLiteral("B2")}));
    EXPECT_EQ(Get(area.get(), QStringLiteral("Address")).AsString(), u"$B$2:$C$3");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Writing "old" first means every row starts from a full rectangle, so a cleared cell
        // reads "" and is not left over from the previous row.
        Put(area.get(), QStringLiteral("Value"), QStringLiteral("old"));
        Put(area.get(), QStringLiteral("Value"), row.value);
        // The value read back is a 2-by-2 array indexed from 1, whatever shape was written.
        const Variant values = Get(area.get(), QStringLiteral("Value"));
        QStringList texts;
        for (int r = 1; r <= 2; ++r) {
            for (int c = 1; c <= 2; ++c)
                texts.append(VarToStr(values.GetElement({r, c})));
        }
        EXPECT_EQ(texts, row.expected);
        // Nothing outside the rectangle is touched.
        EXPECT_EQ(Get(Object(Get(sheet.get(), QStringLiteral("UsedRange"))).get(),
                      QStringLiteral("Address"))
                          .AsString(),
                  row.used);
    }
}

// Sheets added and renamed through automation reach the file's sheet list.
TEST_F(ExcelTest, AddedAndRenamedSheetsAreSaved)
{
    const ComPtr<IDispatch> book = Object(Call(Books.get(), QStringLiteral("Add")));
    const ComPtr<IDispatch> added = Object(
            Call(Object(Get(book.get(), QStringLiteral("Worksheets"))).get(),
                 QStringLiteral("Add")));
    // An added sheet takes the next free default name.
    EXPECT_EQ(Get(added.get(), QStringLiteral("Name")).AsString(), u"Sheet2");
    Put(added.get(), QStringLiteral("Name"), QStringLiteral("Итоги"));
    // Sheet names clash without regard to case, so "итоги" is refused for sheet 1 while Итоги
    // exists.
    EXPECT_NE(MessageOf([&] {
                  Put(Sheet(book.get(), 1).get(), QStringLiteral("Name"), QStringLiteral("итоги"));
              }).find("already taken"),
              std::string::npos);
    Put(Object(Get(added.get(), QStringLiteral("Cells"), {2, 2})).get(),
        QStringLiteral("Value"),
        1);
    const QString path = Office.File(QStringLiteral("sheets.xlsx"));
    Call(book.get(), QStringLiteral("SaveAs"), {path});
    const QJsonArray sheets = ReadWithOpenpyxl(path)[u"sheets"].toArray();
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[1].toObject()[u"name"].toString(), u"Итоги");
    EXPECT_EQ(sheets[1].toObject()[u"cells"].toObject()[u"B2"].toInt(), 1);
    // The default member of a collection is its Item.
    Variant index = 1;
    // One positional argument and no named ones; invoking DISPID_VALUE with them calls the
    // collection's default member, here Item(1).
    DISPPARAMS params{&index, nullptr, 1, 0};
    Variant first;
    // GUID{} is the null interface identifier IDispatch::Invoke expects, with locale 0 and no
    // exception or argument-error output asked for.
    ASSERT_EQ(Books->Invoke(DISPID_VALUE,
                            GUID{},
                            0,
                            DISPATCH_PROPERTYGET,
                            &params,
                            &first,
                            nullptr,
                            nullptr),
              S_OK);
    // After SaveAs the first workbook is named after its file.
    EXPECT_EQ(Get(Object(first).get(), QStringLiteral("Name")).AsString(), u"sheets.xlsx");
}

TEST_F(ExcelTest, ReadsAWorkbookOfTheIndependentWriter)
{
    const QString path = MakeWorkbook(QStringLiteral("data.xlsx"));
    // Opened the way an analytical report opens its workbook: options as named arguments.
    const ComPtr<IDispatch> book = Object(
            DispatchInvoke(Books.get(),
                           QStringLiteral("Open"),
                           DISPATCH_METHOD,
                           {path},
                           {{QStringLiteral("UpdateLinks"), 0},
                            {QStringLiteral("ReadOnly"), false},
                            {QStringLiteral("IgnoreReadOnlyRecommended"), true},
                            {QStringLiteral("Notify"), false},
                            {QStringLiteral("AddToMru"), false}}));
    // Named options do not change how the workbook is named: Name and FullName follow the file as
    // with a plain Open.
    EXPECT_EQ(Get(book.get(), QStringLiteral("Name")).AsString(), u"data.xlsx");
    EXPECT_EQ(Get(book.get(), QStringLiteral("FullName")).AsString(), path);
    // Opening the open file again gives the same workbook.
    Call(Books.get(), QStringLiteral("Open"), {path});
    // The count stays 1 because the second Open returned the workbook already open instead of
    // adding one.
    EXPECT_EQ(Get(Books.get(), QStringLiteral("Count")).AsInteger(), 1);
    EXPECT_EQ(Get(Object(Get(book.get(), QStringLiteral("Worksheets"))).get(),
                  QStringLiteral("Count"))
                      .AsInteger(),
              2);

    const ComPtr<IDispatch> data = Sheet(book.get(), QStringLiteral("данные"));
    EXPECT_EQ(Get(data.get(), QStringLiteral("CodeName")).AsString(), u"ar_Data");
    EXPECT_EQ(Get(Sheet(book.get(), 2).get(), QStringLiteral("CodeName")).AsString(),
              u"ar_Property");

    const ComPtr<IDispatch> used = Object(Get(data.get(), QStringLiteral("UsedRange")));
    // The used range spans A1 to C4: C3 and B4 hold values even though row 4 starts blank.
    EXPECT_EQ(Get(used.get(), QStringLiteral("Address")).AsString(), u"$A$1:$C$4");
    EXPECT_EQ(Get(Object(Get(used.get(), QStringLiteral("Rows"))).get(), QStringLiteral("Count"))
                      .AsInteger(),
              4);
    const Variant values = Get(used.get(), QStringLiteral("Value"));
    // The values come back as one two-dimensional array indexed from 1, 4 rows by 3 columns,
    // addressed as {row, column}.
    ASSERT_EQ(VarArrayDimCount(values), 2);
    EXPECT_EQ(VarArrayHighBound(values, 1), 4);
    EXPECT_EQ(VarArrayHighBound(values, 2), 3);
    EXPECT_EQ(values.GetElement({2, 1}).AsString(), u"Иванов");
    EXPECT_EQ(values.GetElement({2, 2}).AsDouble(), 12.5);
    // C3's True keeps its Boolean type instead of becoming a number.
    EXPECT_EQ(values.GetElement({3, 3}).VarType(), varBoolean);
    EXPECT_TRUE(values.GetElement({3, 3}).AsBoolean());
    EXPECT_EQ(values.GetElement({4, 2}).AsDouble(), -3);
    // A4, the gap before B4, reads back as Empty.
    EXPECT_TRUE(VarIsEmpty(values.GetElement({4, 1})));
    // " 42 " stays a string with its spaces, neither trimmed nor turned into a number.
    EXPECT_EQ(Get(Object(Get(Sheet(book.get(), 2).get(), QStringLiteral("Cells"), {2, 3})).get(),
                  QStringLiteral("Value"))
                      .AsString(),
              u" 42 ");
}

TEST_F(ExcelTest, SavingKeepsThePartsItDoesNotChange)
{
    const QString path = MakeWorkbook(QStringLiteral("data.xlsx"));
    const ComPtr<IDispatch> book = Object(Call(Books.get(), QStringLiteral("Open"), {path}));
    // The edit stays in memory; SaveCopyAs writes it only to the copy, without renaming the open
    // workbook or touching the file at path.
    Put(Object(Get(Sheet(book.get(), 2).get(), QStringLiteral("Range"), {QStringLiteral("C2")}))
                .get(),
        QStringLiteral("Value"),
        43);
    const QString copy = Office.File(QStringLiteral("copy.xls"));
    Call(book.get(), QStringLiteral("SaveCopyAs"), {copy});
    EXPECT_EQ(Get(book.get(), QStringLiteral("FullName")).AsString(), path);

    // Only the edited sheet's part differs between original and copy; the shared strings, the
    // other sheet and the customXml part the writer added come through byte for byte.
    EXPECT_EQ(RunPython(QString::fromUtf8(ChangedParts), {path, copy}).trimmed(),
              "xl/worksheets/sheet2.xml");
    const QJsonObject read = ReadWithOpenpyxl(copy);
    const QJsonObject property = read[u"sheets"].toArray()[1].toObject();
    EXPECT_EQ(property[u"cells"].toObject()[u"C2"].toInt(), 43);
    // The code name the writer gave the edited sheet survives the save.
    EXPECT_EQ(property[u"codeName"].toString(), u"ar_Property");
    EXPECT_EQ(read[u"sheets"].toArray()[0].toObject()[u"cells"].toObject()[u"A2"].toString(),
              u"Иванов");
}

TEST_F(ExcelTest, FailuresAreTheApplicationsMessages)
{
    // A plain text file under an .xlsx name, for the "not a package" case.
    WriteFile(Office.File(QStringLiteral("text.xlsx")), "not a workbook");
    const ComPtr<IDispatch> book = Object(Call(Books.get(), QStringLiteral("Add")));
    struct Row
    {
        const char *name;
        std::function<void()> action;
        const char *message;
    };
    const Row rows[] = {
            {"missing file",
             [&] {
                 Call(Books.get(),
                      QStringLiteral("Open"),
                      {Office.File(QStringLiteral("none.xlsx"))});
             },
             "Sorry, we couldn't find"},
            {"not a package",
             [&] {
                 Call(Books.get(),
                      QStringLiteral("Open"),
                      {Office.File(QStringLiteral("text.xlsx"))});
             },
             "Excel cannot open the file 'text.xlsx'"},
            {"unknown sheet",
             [&] { Sheet(book.get(), QStringLiteral("none")); },
             "Subscript out of range"},
            {"bad range",
             [&] {
                 Get(Sheet(book.get(), 1).get(), QStringLiteral("Range"), {QStringLiteral("A1:")});
             },
             "Method 'Range' of object '_Worksheet' failed"},
            {"macro of a closed workbook",
             [&] {
                 Call(Excel.get(),
                      QStringLiteral("Run"),
                      {QStringLiteral("LIB.XLAM!CreateReport")});
             },
             "Cannot run the macro 'LIB.XLAM!CreateReport'"},
            {"unknown macro",
             [&] {
                 Call(Excel.get(), QStringLiteral("Run"), {QStringLiteral("Book1!NoSuchMacro")});
             },
             "Cannot run the macro 'Book1!NoSuchMacro'"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string message = MessageOf(row.action);
        // rfind from position 0 tests a prefix: every failure surfaces as an EOleException whose
        // text carries the application's own message.
        EXPECT_EQ(message.rfind("EOleException: ", 0), 0u) << message;
        EXPECT_NE(message.find(row.message), std::string::npos) << message;
    }
}

// A macro that returns its arguments joined, and fails for the argument "fail".
HRESULT JoinArguments(void *,
                      IDispatch *,
                      const char16_t *document,
                      const Variant *args,
                      uint32_t count,
                      Variant *result,
                      BSTR *error)
{
    // The workbook name comes first, then each argument as text: Run("LIB.XLSM!Join", 1, "x")
    // returns "Lib.xlsm|1|x", with the name as the workbook is called and not as the caller typed
    // it.
    QStringList texts{QString::fromUtf16(document)};
    for (uint32_t i = 0; i < count; ++i)
        texts.append(VarToStr(args[i]));
    // The workbook name is checked along with the arguments.
    if (texts.contains(QStringLiteral("fail"))) {
        *error = SysAllocQString(QStringLiteral("the macro failed"));
        return E_FAIL;
    }
    *result = texts.join(u'|');
    return S_OK;
}

TEST_F(ExcelTest, RunFindsTheMacroOfAnOpenWorkbookAndLogsTheCalls)
{
    // The macro is registered before the workbook exists; Run finds it once any open workbook is
    // named.
    Office.RegisterMacro(QStringLiteral("Join"), JoinArguments);
    const QString path = MakeWorkbook(QStringLiteral("Lib.xlsm"));
    // Cleared after the Python script ran, so the log starts with the Open.
    Office.ClearCalls();
    const ComPtr<IDispatch> book = Object(Call(Books.get(), QStringLiteral("Open"), {path}));
    EXPECT_EQ(Call(Excel.get(),
                   QStringLiteral("Run"),
                   {QStringLiteral("LIB.XLSM!Join"), 1, QStringLiteral("x")})
                      .AsString(),
              u"Lib.xlsm|1|x");
    // A quoted workbook name and a module prefix reach the same macro, called here with no
    // arguments.
    EXPECT_EQ(Call(Excel.get(), QStringLiteral("Run"), {QStringLiteral("'Lib.xlsm'!Module1.Join")})
                      .AsString(),
              u"Lib.xlsm");
    EXPECT_EQ(MessageOf([&] {
                  Call(Excel.get(),
                       QStringLiteral("Run"),
                       {QStringLiteral("Lib.xlsm!Join"), QStringLiteral("fail")});
              }),
              "EOleException: the macro failed");
    // Closing without saving leaves no workbooks open.
    Call(book.get(), QStringLiteral("Close"), {false});
    EXPECT_EQ(Get(Books.get(), QStringLiteral("Count")).AsInteger(), 0);

    // The log keeps each Run's macro name and arguments as the caller gave them, and names the
    // closed workbook by its real name.
    EXPECT_EQ(Office.Calls(),
              (QStringList{QStringLiteral("Excel.Workbooks.Open ") + path,
                           QStringLiteral("Excel.Application.Run LIB.XLSM!Join, 1, x"),
                           QStringLiteral("Excel.Application.Run 'Lib.xlsm'!Module1.Join"),
                           QStringLiteral("Excel.Application.Run Lib.xlsm!Join, fail"),
                           QStringLiteral("Excel.Workbook(Lib.xlsm).Close False")}));
}

} // namespace
