/*
 * Tests TUniAnalyticalReport without a real spreadsheet program, each test running inside a
 * TestHome. FakeExcelScope supplies a fake application whose recorded calls and OnRun hook the
 * tests inspect. Packed builds payloads as the server sends them, which SaveCDataToFile and
 * OpenReport unpack. Macro names, the argument limit and error messages are checked against fixed
 * texts.
 */
#include "basalt/utils/UniAnRep.h"
#include "basalt/utils/StrUtil.h"
#include "basalt/utils/XMLUtils.h"
#include "platform/codec/GZip.h"
#include "platform/xml/XMLDom.h"
#include "tests/basalt/utils/FakeExcel.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {
// A workbook's bytes as the server sends them: gzip, Base64, in a CDATA section.
QString Packed(const QByteArray &bytes)
{
    return QStringLiteral("<![CDATA[%1]]>").arg(Base64EncodeArray(GZipCompress(bytes)));
}
} // namespace

// The macro name is prefixed with the upper-cased file name without its folder, for both path
// styles and for Cyrillic letters.
TEST(UniAnRep, MacroNamesCarryTheUpperCasedFileName)
{
    const struct
    {
        const char *file;
        const char *expected;
    } rows[] = {{"C:\\Reports\\sales.xls", "SALES.XLS!Run"},
                {"/home/user/Отчёт.xlsm", "ОТЧЁТ.XLSM!Run"},
                {"plain.xls", "PLAIN.XLS!Run"}};
    TUniAnalyticalReport report;
    for (const auto &row : rows) {
        report.SetFileName(QString::fromUtf8(row.file));
        EXPECT_EQ(report.GetMacrosName(QStringLiteral("Run")), QString::fromUtf8(row.expected));
    }
}

TEST(UniAnRep, SaveCDataToFileWritesTheCarriedWorkbook)
{
    TestHome home;
    const QByteArray workbook("PK\x03\x04 workbook bytes", 21);
    const IXMLDOMDocument doc = LoadFromXML("<R><REPORT>" + Packed(workbook)
                                            + "</REPORT><DATA><![CDATA[]]></DATA><TEMPLATE/>"
                                              "<TEXT>plain</TEXT></R>")
                                        .ownerDocument();
    const QString file = home.file("out.xls");
    const struct
    {
        const char *tag;
        bool written;
    } rows[] = {{"REPORT", true}, {"DATA", false}, {"TEMPLATE", false}, {"MISSING", false}};
    // Only REPORT carries a non-empty CDATA payload; the empty DATA section, the TEMPLATE without
    // a section and the missing tag all return false, and since the file still holds the workbook
    // at the end, they did not overwrite it.
    for (const auto &row : rows) {
        EXPECT_EQ(TUniAnalyticalReport::SaveCDataToFile(doc, QString::fromLatin1(row.tag), file),
                  row.written)
                << row.tag;
    }
    EXPECT_EQ(ReadFile(file), workbook);
    // A payload that is not a CDATA section is not a workbook.
    EXPECT_EQ(MessageOf([&] {
                  TUniAnalyticalReport::SaveCDataToFile(doc, QStringLiteral("TEXT"), file);
              }),
              "EIntfCastError: Interface not supported");
}

TEST(UniAnRep, OpenReportWithoutDataStartsNothing)
{
    TestHome home;
    FakeExcelScope office;
    TUniAnalyticalReport report;
    // One XML has only the report part, the other only the data; with either part missing no
    // application is created and the fake records no call.
    for (const QString &xml : {"<R><REPORT>" + Packed("report") + "</REPORT></R>",
                               "<R><DATA>" + Packed("data") + "</DATA></R>"}) {
        report.OpenReport(xml);
        EXPECT_FALSE(report.ExcelApplication());
    }
    EXPECT_TRUE(office.excel().Calls().isEmpty());
}

TEST(UniAnRep, ExecMacrosRunsUpToThirtyArguments)
{
    TestHome home;
    FakeExcelScope office;
    TUniAnalyticalReport report;
    report.SetFileName(QStringLiteral("/reports/sales.xls"));
    std::vector<Variant> args;
    // Thirty arguments are the most allowed, and the recorded Run call lists the qualified macro
    // name followed by the values 1 to 30.
    for (int i = 1; i <= 30; ++i)
        args.emplace_back(i);
    report.ExecMacros(QStringLiteral("Fill"), args);
    QStringList expected{"SALES.XLS!Fill"};
    for (int i = 1; i <= 30; ++i)
        expected.append(QString::number(i));
    EXPECT_EQ(office.excel().Calls(), QStringList{"Run(" + expected.join('|') + ")"});

    // One more is refused, like a macro that fails, and nothing runs.
    args.emplace_back(31);
    // The message repeats the bare macro name with its arguments comma-separated, and the call
    // count stays at one.
    EXPECT_EQ(MessageOf([&] { report.ExecMacros(QStringLiteral("Fill"), args); }),
              "Exception: Ошибка выполнения макроса в Microsoft Excel : Fill("
                      + expected.mid(1).join(',').toStdString() + ",31)");
    EXPECT_EQ(office.excel().Calls().size(), 1);

    // A fake macro raising an OLE error yields the same macro error message, so the OLE error does
    // not reach the caller as it is.
    office.excel().OnRun = [](const std::vector<Variant> &) -> Variant {
        throw EOleSysError(QStringLiteral("Macro not found"), E_FAIL);
    };
    EXPECT_EQ(MessageOf([&] {
                  report.ExecMacros(QStringLiteral("Fill"),
                                    {Variant(QStringLiteral("a")), Variant(2)});
              }),
              "Exception: Ошибка выполнения макроса в Microsoft Excel : Fill(a,2)");
}

TEST(UniAnRep, ExcelThatCannotBeFoundIsAnInitialisationError)
{
    TestHome home;
    TUniAnalyticalReport report;
    // Without FakeExcelScope no application can be found, so InitExcel reports an initialisation
    // error and no spreadsheet counts as open.
    EXPECT_EQ(MessageOf([&] { report.InitExcel(); }),
              "Exception: Ошибка инициализации Microsoft Excel");
    EXPECT_FALSE(report.ExcelAlredyOpened());
}
