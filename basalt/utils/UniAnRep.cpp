/*
 * Opens an analytical-report workbook in Excel through automation and keeps its parameters in step
 * with the workbook's property sheet. InitExcel attaches to or starts Excel once. Open first looks
 * for the workbook among the open ones, where it is linked, and otherwise opens the file; it then
 * requires the ar_Property sheet and loads the parameters. While a workbook is open, the parameter
 * list's change handler writes every edit back. Close leaves a linked workbook open unless forced,
 * GenTemplate packs a prepared copy as GZip plus Base64, and OpenReport and ReloadDataSheet unpack
 * report XML into temporary workbooks and run their macros, leaving Excel to the user.
 */
#include "basalt/utils/UniAnRep.h"

#include "basalt/utils/KsConst.h"
#include "basalt/utils/OfficeAutomation_p.h"
#include "basalt/utils/StrUtil.h"
#include "basalt/utils/XMLUtils.h"
#include "platform/codec/GZip.h"
#include "platform/com/ComActivation.h"
#include "platform/core/Conversions.h"
#include "platform/os/Files.h"
#include "platform/os/OSError.h"
#include "platform/streams/Streams.h"
#include "platform/xml/XMLDom.h"

#include <QScopeGuard>
#include <QStringList>

namespace {
const QString SPropertySheet = QStringLiteral("ar_Property");
// Column A holds the name and column C the value; column B is neither read nor written.
const QString SPropertyRange = QStringLiteral("A2:C98");
// Rows with these names are kept in FTaskXML and FParamDescription instead of the parameter list.
const QString STaskXML = QStringLiteral("_TASK_XML");
const QString SParamDescription = QStringLiteral("REPORT__PARAM__DESCRIPTION");
// Rows A2..A98: the identifier's row and the parameter rows after it.
constexpr int SheetRows = 97;

const QString SNotAnalyticalReport = QStringLiteral(
        "Выбранный вами файл не является аналитическим отчетом. Выберите другой файл.");
const QString SMacroError = QStringLiteral("Ошибка выполнения макроса в Microsoft Excel : %s(%s)");

// Application.Run takes the macro name plus at most this many arguments.
constexpr int MaxMacroArgs = 30;

bool SameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A name for a new temporary file with the extension (none for a base name) that no file has.
QString NewTempFileName(const QString &extension)
{
    for (;;) {
        // GetTempFileName creates an empty file to reserve a unique name; an empty result means it
        // failed, and the OS error is raised.
        const QString reserved = GetTempFileName(GetLongTempPath(), QStringLiteral("tmp"));
        if (reserved.isEmpty())
            RaiseLastOSError();
        // Only the name is wanted: the file the system made to reserve it would stay behind.
        DeleteFile(reserved);
        const QString name = ChangeFileExt(reserved, extension);
        // Changing the extension can reach a name that already exists, hence the loop.
        if (!FileExists(name))
            return name;
    }
}

// Deletes a temporary file when the scope ends, whatever happened.
auto DeleteWhenDone(const QString &fileName)
{
    return qScopeGuard([fileName] { DeleteFile(fileName); });
}
} // namespace

TUniAnalyticalReport::TUniAnalyticalReport(QObject *AOwner)
    : QObject(AOwner)
    , FParams(std::make_unique<TStringList>())
{
    // From here on, every change to the parameters is written to the property sheet while a
    // workbook is open.
    AttachParamsNotification();
}

TUniAnalyticalReport::~TUniAnalyticalReport()
{
    // The handler captures `this`, so it is removed before anything else is torn down.
    FParams->SetOnChange({});
    // Close(false) leaves a linked workbook open for the user.
    TidyUp([this] { Close(false); });
    FWorkbook.reset();
    // Excel is quit only when this object started it; OpenReport and ReloadDataSheet clear
    // FExcelOpened to hand Excel over.
    if (FExcelOpened)
        TidyUp([this] { OleCall(FExcelApplication.get(), QStringLiteral("Quit")); });
    FExcelApplication.reset();
}

void TUniAnalyticalReport::AttachParamsNotification()
{
    FParams->SetOnChange([this](TStringList &) {
        if (FWorkbook)
            SaveParams();
    });
}

void TUniAnalyticalReport::InitExcel()
{
    // Later calls reuse the attached instance.
    if (FExcelApplication)
        return;
    try {
        FExcelGuid = ProgIDToClassID(QStringLiteral("Excel.Application"));
        bool started = false;
        FExcelApplication = AttachOrCreate(FExcelGuid, started);
        FExcelOpened = started;
    } catch (const Exception &) {
        throw Exception(SMSExcelInitializationError);
    }
}

bool TUniAnalyticalReport::ExcelAlredyOpened()
{
    // An instance that components may attach to is what the application's main window stands
    // for: it exists exactly while one runs.
    CLSID excel;
    ComPtr<IUnknown> running;
    // GetActiveObject succeeds only while an Excel is registered as running, so AlreadyOpen
    // neither starts Excel nor attaches when none runs.
    return SUCCEEDED(CLSIDFromProgID(QStringLiteral("Excel.Application"), &excel))
           && SUCCEEDED(GetActiveObject(excel, nullptr, running.put())) && running;
}

void TUniAnalyticalReport::ExcelTop()
{
    // Bringing Excel to the user means making it visible; the automation servers have no window
    // of their own to raise beyond that.
    if (FExcelApplication)
        OleSet(FExcelApplication.get(), QStringLiteral("Visible"), true);
}

ComPtr<IDispatch> TUniAnalyticalReport::GetWorkbook(const QString &name)
{
    InitExcel();
    const TOleObject workbooks = OleGetObject(FExcelApplication.get(), QStringLiteral("Workbooks"));
    const int count = OleGet(workbooks.get(), QStringLiteral("Count")).AsInteger();
    // Excel collections are 1-based, hence 1 to Count.
    for (int i = 1; i <= count; ++i) {
        TOleObject workbook = OleGetObject(workbooks.get(), QStringLiteral("Item"), {i});
        // FullName is compared exactly, case included, unlike the case-insensitive test in
        // GenTemplate.
        if (OleGet(workbook.get(), QStringLiteral("FullName")).AsString() == name)
            return workbook;
    }
    return {};
}

ComPtr<IDispatch> TUniAnalyticalReport::GetSheetByCodeName(const QString &name)
{
    if (!FWorkbook)
        return {};
    const TOleObject sheets = OleGetObject(FWorkbook.get(), QStringLiteral("Worksheets"));
    const int count = OleGet(sheets.get(), QStringLiteral("Count")).AsInteger();
    for (int i = 1; i <= count; ++i) {
        TOleObject sheet = OleGetObject(sheets.get(), QStringLiteral("Item"), {i});
        if (SameText(OleGet(sheet.get(), QStringLiteral("CodeName")).AsString(), name))
            return sheet;
    }
    return {};
}

QString TUniAnalyticalReport::GetMacrosName(const QString &proc) const
{
    // Example: FFileName "C:\Rep\Sales.xls" with "PrepareTemplate" gives
    // "SALES.XLS!PrepareTemplate", the workbook-qualified name passed to Run.
    return ExtractFileName(FFileName).toUpper() + QLatin1Char('!') + proc;
}

ComPtr<IDispatch> TUniAnalyticalReport::OpenWorkbookFile(const QString &fileName)
{
    // The named options keep links from updating, suppress the read-only prompts and keep the file
    // out of Excel's recent list.
    return OleObject(
            OleCall(OleGetObject(FExcelApplication.get(), QStringLiteral("Workbooks")).get(),
                    QStringLiteral("Open"),
                    {fileName},
                    {{QStringLiteral("UpdateLinks"), 0},
                     {QStringLiteral("ReadOnly"), false},
                     {QStringLiteral("IgnoreReadOnlyRecommended"), true},
                     {QStringLiteral("Notify"), false},
                     {QStringLiteral("AddToMru"), false}}));
}

void TUniAnalyticalReport::Open()
{
    FWorkbook.reset();
    InitExcel();
    FWorkbook = GetWorkbook(FFileName);
    // A workbook found already open is linked, so Close(false) will leave it open.
    FLinkedWorkbook = bool(FWorkbook);
    if (!FWorkbook)
        FWorkbook = OpenWorkbookFile(FFileName);
    FPropertySheet = GetSheetByCodeName(SPropertySheet);
    if (!FPropertySheet) {
        // Close(false) closes the file only when this call opened it.
        Close(false);
        throw Exception(SNotAnalyticalReport);
    }
    LoadParams();
}

void TUniAnalyticalReport::Close(bool Anyway)
{
    if (FWorkbook) {
        FPropertySheet.reset();
        // FWorkbook is cleared before Excel's Close is called, so the object counts as closed even
        // if that call raises.
        const TOleObject workbook = std::exchange(FWorkbook, {});
        if (Anyway || !FLinkedWorkbook)
            OleCall(workbook.get(),
                    QStringLiteral("Close"),
                    {},
                    {{QStringLiteral("SaveChanges"), false}});
    }
    FLinkedWorkbook = false;
}

bool TUniAnalyticalReport::AlreadyOpen()
{
    // Nothing is attached or started when no Excel runs.
    if (!ExcelAlredyOpened())
        return false;
    InitExcel();
    const TOleObject workbook = GetWorkbook(FFileName);
    if (!workbook)
        return false;
    // The workbook becomes current and linked, but no property sheet or parameters are loaded
    // here.
    FWorkbook = workbook;
    FLinkedWorkbook = true;
    return true;
}

void TUniAnalyticalReport::LoadParams()
{
    if (!FWorkbook || !FPropertySheet)
        return;
    // Detached so that Clear and Add do not write a half-filled list back; the guard reattaches
    // the handler even if reading the range raises.
    FParams->SetOnChange({});
    const auto reattach = qScopeGuard([this] { AttachParamsNotification(); });
    FParams->Clear();
    const Variant cells = OleGet(OleGetObject(FPropertySheet.get(),
                                              QStringLiteral("Range"),
                                              {SPropertyRange})
                                         .get(),
                                 QStringLiteral("Value"));
    // The bounds come from the returned array, so cell(0, 2) is C2 whatever base Excel uses.
    const int row0 = VarArrayLowBound(cells, 1);
    const int col0 = VarArrayLowBound(cells, 2);
    const auto cell = [&](int row, int column) {
        return VarToStr(VarArrayGet(cells, {row0 + row, col0 + column}));
    };
    const QString id = cell(0, 2).trimmed();
    // An empty C2 means no identifier and is stored as -1.
    FReportID = id.isEmpty() ? -1 : StrToInt64(id);
    for (int row = 1; row < SheetRows; ++row) {
        const QString name = cell(row, 0).trimmed();
        // Blank names are skipped, so gaps between rows disappear on the next save, which packs
        // rows from the top.
        if (name.isEmpty())
            continue;
        const QString value = cell(row, 2);
        if (SameText(name, STaskXML))
            FTaskXML = value;
        else if (SameText(name, SParamDescription))
            FParamDescription = value;
        else
            FParams->Add(name + QLatin1Char('=') + value);
    }
}

void TUniAnalyticalReport::SaveParams()
{
    if (!FWorkbook || !FPropertySheet)
        return;
    // One row less than the classic layout's array, whose last row lay outside the range: a
    // parameter put there was silently dropped, so it is refused like any other that does not fit.
    Variant cells = VarArrayCreate({0, SheetRows - 1, 0, 2}, varVariant);
    // Row 0 is the identifier row (A2 and C2), and parameter rows start at row 1.
    VarArrayPut(cells, QStringLiteral("Report_ID"), {0, 0});
    VarArrayPut(cells, Variant(static_cast<long long>(FReportID)), {0, 2});
    int row = 1;
    const auto putRow = [&](const QString &name, const QString &value) {
        VarArrayPut(cells, name, {row, 0});
        VarArrayPut(cells, value, {row, 2});
        ++row;
    };
    for (int i = 0; i < FParams->Count(); ++i)
        putRow(FParams->Names(i), FParams->ValueFromIndex(i));
    // The reserved rows go back too: rewriting the range would otherwise erase them.
    if (!FTaskXML.isEmpty())
        putRow(STaskXML, FTaskXML);
    if (!FParamDescription.isEmpty())
        putRow(SParamDescription, FParamDescription);
    // Rows not filled above stay empty in the array, so writing the whole range also blanks
    // leftovers from a longer earlier list.
    OleSet(OleGetObject(FPropertySheet.get(), QStringLiteral("Range"), {SPropertyRange}).get(),
           QStringLiteral("Value"),
           cells);
}

void TUniAnalyticalReport::ExecMacros(const QString &ProcName, const std::vector<Variant> &Args)
{
    // Arguments are converted to text only for the error message.
    QStringList texts;
    for (const Variant &arg : Args)
        texts.append(VarToStr(arg));
    const auto fail = [&] {
        throw Exception(Format(SMacroError, {ProcName, texts.join(QLatin1Char(','))}));
    };
    // More arguments than Excel's macro runner takes is a failure too, not a silent no-op.
    if (Args.size() > MaxMacroArgs)
        fail();
    try {
        InitExcel();
        // Run takes the qualified macro name first, followed by the arguments.
        std::vector<Variant> runArgs{GetMacrosName(ProcName)};
        runArgs.insert(runArgs.end(), Args.begin(), Args.end());
        OleCall(FExcelApplication.get(), QStringLiteral("Run"), runArgs);
    } catch (const Exception &) {
        fail();
    }
}

void TUniAnalyticalReport::GenTemplate(const QString &AFileName, int64_t, QString &ABase64)
{
    // Each call packs a fresh copy, which is deleted when the call ends, even if it raises.
    const QString copy = NewTempFileName(QStringLiteral(".xls"));
    const auto deleteCopy = DeleteWhenDone(copy);
    if (FWorkbook
        && SameText(OleGet(FWorkbook.get(), QStringLiteral("FullName")).AsString(), AFileName)) {
        // The open workbook stays as the user has it; its preparation runs on a copy.
        OleCall(FWorkbook.get(), QStringLiteral("SaveCopyAs"), {copy});
        // A second object that shares this Excel works on the copy, so this object keeps its
        // workbook and file name.
        TUniAnalyticalReport other;
        other.SetExcelApplication(FExcelApplication);
        // The other object has no workbook, so it takes the path below and does not recurse again.
        other.GenTemplate(copy, 0, ABase64);
        return;
    }
    // Any workbook opened earlier by this object is closed first.
    Close(false);
    FFileName = AFileName;
    Open();
    try {
        ExecMacros(QStringLiteral("PrepareTemplate"));
    } catch (const Exception &) {
        // A workbook without a preparation macro is packed as it is.
    }
    OleCall(FWorkbook.get(), QStringLiteral("SaveCopyAs"), {copy});
    // Close(true) closes the workbook even when Open found it already open.
    Close(true);
    TFileStream file(copy, fmOpenRead | fmShareDenyWrite);
    // The whole copy is read, GZip-compressed and Base64-encoded; SaveCDataToFile reverses these
    // steps.
    QByteArray bytes(file.Size(), Qt::Uninitialized);
    file.ReadBuffer(bytes.data(), bytes.size());
    ABase64 = Base64EncodeArray(GZipCompress(bytes));
}

bool TUniAnalyticalReport::SaveCDataToFile(const IXMLDOMDocument &doc,
                                           const QString &tag,
                                           const QString &file)
{
    // Only the first element with the tag counts, and its first child must be a non-empty CDATA
    // section; otherwise nothing is written and false is returned.
    const IXMLDOMNodeList elements = doc.getElementsByTagName(tag);
    if (elements.length() == 0)
        return false;
    const IXMLDOMCDATASection cdata = IXMLDOMCDATASection::Cast(elements.item(0).firstChild());
    if (!cdata || cdata.data().isEmpty())
        return false;
    const QByteArray workbook = GZipDecompress(Base64DecodeArray(cdata.data()));
    TFileStream(file, fmCreate).WriteBuffer(workbook.constData(), workbook.size());
    return true;
}

void TUniAnalyticalReport::OpenReport(const QString &ReportResult)
{
    // One reserved base name yields the three suffixed files, and none of them is deleted here.
    const QString base = NewTempFileName(QString());
    const IXMLDOMDocument doc = LoadFromXML(ReportResult).ownerDocument();
    // Without both REPORT and DATA there is nothing to show, and the call returns without error.
    if (doc.getElementsByTagName(QStringLiteral("REPORT")).length() == 0
        || doc.getElementsByTagName(QStringLiteral("DATA")).length() == 0)
        return;
    const QString templateFile = base + QLatin1String("_template.xls");
    const QString reportFile = base + QLatin1String("_report.xls");
    const QString dataFile = base + QLatin1String("_data.xls");
    // TEMPLATE may be absent; then no file is written, and the FileExists test below skips copying
    // its sheets.
    SaveCDataToFile(doc, QStringLiteral("TEMPLATE"), templateFile);
    SaveCDataToFile(doc, QStringLiteral("REPORT"), reportFile);
    SaveCDataToFile(doc, QStringLiteral("DATA"), dataFile);

    InitExcel();
    {
        // Excel is made visible when the block ends, also when a macro raises, so the user sees
        // whatever was opened.
        const auto show = qScopeGuard([this] {
            TidyUp([this] { OleSet(FExcelApplication.get(), QStringLiteral("Visible"), true); });
        });
        const TOleObject report = OpenWorkbookFile(reportFile);
        // The workbook's Name, not its FullName, qualifies the macros passed to Run.
        const QString name = OleGet(report.get(), QStringLiteral("Name")).AsString();
        if (FileExists(templateFile))
            OleCall(FExcelApplication.get(),
                    QStringLiteral("Run"),
                    {name + QLatin1String("!CopySheetFromTemplate"), templateFile});
        OleCall(FExcelApplication.get(),
                QStringLiteral("Run"),
                {name + QLatin1String("!ReloadDataSheet"), dataFile});
    }
    ExcelTop();
    // Excel stays open for the user when this component goes.
    FExcelOpened = false;
    FExcelApplication.reset();
}

void TUniAnalyticalReport::ReloadDataSheet(const QString &AFileName, const QString &ReportResult)
{
    FFileName = AFileName;
    Open();
    const QString base = NewTempFileName(QString());
    const IXMLDOMDocument doc = LoadFromXML(ReportResult).ownerDocument();
    const QString dataFile = base + QLatin1String("_data.xls");
    // Without data, the workbook stays open from Open and Excel is not handed over.
    if (!SaveCDataToFile(doc, QStringLiteral("DATA"), dataFile))
        return;
    OleCall(FExcelApplication.get(),
            QStringLiteral("Run"),
            {GetMacrosName(QStringLiteral("ReloadDataSheet")), dataFile});
    OleSet(FExcelApplication.get(), QStringLiteral("Visible"), true);
    // As in OpenReport, the component lets go of Excel without quitting it.
    FExcelOpened = false;
    FExcelApplication.reset();
}
