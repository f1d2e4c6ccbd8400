// The stand-ins of the macros that the client's reports run in the spreadsheet: those of the
// report library (CreateReport, CreateReportExt) and those of an analytical report workbook
// (PrepareTemplate, CopySheetFromTemplate, ReloadDataSheet).
#include "outside/office/Excel.h"
#include "outside/office/HandOver.h"

namespace {

// A data sheet of an analytical report: the sheet with the code name "ar_Data", else the one
// named "Data", else a new one named "Data".
TWorksheetData &DataSheet(TWorkbookFile &ABook)
{
    for (int i = 0; i < ABook.SheetCount(); ++i) {
        if (ABook.Sheet(i).CodeName().compare(QStringLiteral("ar_Data"), Qt::CaseInsensitive) == 0)
            return ABook.Sheet(i);
    }
    if (TWorksheetData *sheet = ABook.FindSheet(QStringLiteral("Data")))
        return *sheet;
    return ABook.AddSheet(QStringLiteral("Data"));
}

TExcelBook &ThisWorkbook(TExcelState &AState, const QString &ADocument)
{
    const std::shared_ptr<TExcelBook> book = AState.Find(ADocument);
    if (!book)
        RaiseOfficeError(QStringLiteral("The macro's workbook is not open"));
    return *book;
}

std::unique_ptr<TWorkbookFile> LoadOther(const QString &AFileName)
{
    try {
        return TWorkbookFile::Load(OfficeFilePath(AFileName));
    } catch (const EOfficeFileError &e) {
        RaiseOfficeError(e.Message());
    }
}

// Writes the rows below what the sheet holds (a template's header stays on top).
void AppendRows(TWorksheetData &ASheet, const std::vector<TReportRow> &ARows)
{
    const int first = ASheet.Values().empty() ? 1 : ASheet.UsedArea().Bottom + 1;
    for (size_t r = 0; r < ARows.size(); ++r) {
        for (size_t c = 0; c < ARows[r].size(); ++c)
            ASheet.SetCell({first + int(r), int(c) + 1}, ARows[r][c]);
    }
}

void CopyValues(const TWorksheetData &AFrom, TWorksheetData &ATo)
{
    ATo.ClearCells();
    for (const auto &[pos, value] : AFrom.Values())
        ATo.SetCell(pos, value);
}

// CreateReport(TemplatePath, TemplateName, Data[, SaveFlag, SaveAsFileName]) and its packet form:
// a new workbook from the template is filled with the report data; with the save flag it is
// saved under the file name and closed. The value is the new workbook's name.
Variant CreateReport(IDispatch *AApplication,
                     const QString &ADocument,
                     const std::vector<Variant> &AArgs,
                     bool APackets)
{
    const QString macro = APackets ? QStringLiteral("CreateReportExt")
                                   : QStringLiteral("CreateReport");
    if (AArgs.size() < 3)
        RaiseOfficeError(
                QStringLiteral("%1 needs the template path, the template name and the data")
                        .arg(macro));
    TExcelState &state = ExcelState(AApplication);
    const THandOverData data = ReadHandOver(ADocument, VarToStr(AArgs[2]));
    const IXMLDOMDocument document = ParseReportData(data.Text);
    const QString templateName = VarToStr(AArgs[1]);
    const std::shared_ptr<TExcelBook> book = state.Add(
            templateName.isEmpty() ? QString() : VarToStr(AArgs[0]) + templateName);
    book->Saved = false;

    size_t rowCount = 0;
    if (APackets) {
        // One sheet per packet, in order; sheets the template lacks are added.
        int index = 0;
        for (IXMLDOMNode node = document.documentElement().firstChild(); node;
             node = node.nextSibling()) {
            if (node.nodeType() != NODE_ELEMENT)
                continue;
            const IXMLDOMElement packet = IXMLDOMElement::Cast(node);
            QString name = VarToStr(packet.getAttribute(QStringLiteral("name")));
            if (name.isEmpty())
                name = packet.nodeName();
            TWorksheetData &sheet = index < book->File->SheetCount() ? book->File->Sheet(index)
                                                                     : book->File->AddSheet(name);
            const std::vector<TReportRow> rows = ReportRows(packet);
            AppendRows(sheet, rows);
            rowCount += rows.size();
            ++index;
        }
    } else {
        const std::vector<TReportRow> rows = ReportRows(document.documentElement());
        AppendRows(book->File->Sheet(0), rows);
        rowCount = rows.size();
    }
    LogOfficeCall(QStringLiteral("Excel.Macro"),
                  macro,
                  {data.Source, QStringLiteral("%1 rows").arg(rowCount), book->Name});
    const QString name = book->Name;
    if (AArgs.size() >= 5 && VarIsOrdinal(AArgs[3]) && AArgs[3].AsBoolean()) {
        state.Save(*book, VarToStr(AArgs[4]), true);
        state.Close(book);
    }
    return name;
}

} // namespace

void RegisterExcelStandInMacros(TOfficeMacros &AMacros)
{
    AMacros.Register(QStringLiteral("CreateReport"),
                     [](IDispatch *application,
                        const QString &document,
                        const std::vector<Variant> &args) {
                         return CreateReport(application, document, args, false);
                     });
    AMacros.Register(QStringLiteral("CreateReportExt"),
                     [](IDispatch *application,
                        const QString &document,
                        const std::vector<Variant> &args) {
                         return CreateReport(application, document, args, true);
                     });
    // A template carries its layout, not the data of the report it was made from.
    AMacros.Register(QStringLiteral("PrepareTemplate"),
                     [](IDispatch *application,
                        const QString &document,
                        const std::vector<Variant> &) {
                         TExcelBook &book = ThisWorkbook(ExcelState(application), document);
                         DataSheet(*book.File).ClearCells();
                         book.Saved = false;
                         return Variant();
                     });
    // CopySheetFromTemplate(TemplateFileName): the template's sheets that the report lacks (by
    // name) are added with their values; the value is how many were added.
    AMacros.Register(QStringLiteral("CopySheetFromTemplate"),
                     [](IDispatch *application,
                        const QString &document,
                        const std::vector<Variant> &args) {
                         if (args.empty())
                             RaiseOfficeError(QStringLiteral(
                                     "CopySheetFromTemplate needs the template file"));
                         TExcelBook &book = ThisWorkbook(ExcelState(application), document);
                         const std::unique_ptr<TWorkbookFile> source = LoadOther(VarToStr(args[0]));
                         int added = 0;
                         for (int i = 0; i < source->SheetCount(); ++i) {
                             const TWorksheetData &sheet = source->Sheet(i);
                             if (book.File->FindSheet(sheet.Name()))
                                 continue;
                             CopyValues(sheet, book.File->AddSheet(sheet.Name()));
                             ++added;
                         }
                         book.Saved = false;
                         return Variant(added);
                     });
    // ReloadDataSheet(DataFileName): the report's data sheet gets the values of the data
    // workbook's first sheet in place of its own.
    AMacros.Register(QStringLiteral("ReloadDataSheet"),
                     [](IDispatch *application,
                        const QString &document,
                        const std::vector<Variant> &args) {
                         if (args.empty())
                             RaiseOfficeError(
                                     QStringLiteral("ReloadDataSheet needs the data file"));
                         TExcelBook &book = ThisWorkbook(ExcelState(application), document);
                         const std::unique_ptr<TWorkbookFile> source = LoadOther(VarToStr(args[0]));
                         if (source->SheetCount() == 0)
                             RaiseOfficeError(QStringLiteral("The data workbook has no sheet"));
                         CopyValues(source->Sheet(0), DataSheet(*book.File));
                         book.Saved = false;
                         return Variant();
                     });
}
