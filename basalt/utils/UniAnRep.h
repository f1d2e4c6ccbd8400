#pragma once

#include "basalt/basalt_export.h"

#include "platform/com/Dispatch.h"
#include "platform/core/Guid.h"
#include "platform/text/StringList.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class IXMLDOMDocument;

// An analytical report: an Excel workbook that carries its own parameters and macros. Its
// worksheet with the code name "ar_Property" holds, in A2:C98, "Report_ID" and the report's
// identifier (row 2) and one parameter per row (name in column A, value in column C); two
// reserved names carry the task XML ("_TASK_XML") and the parameter description
// ("REPORT__PARAM__DESCRIPTION"). The component opens such a workbook in Excel (or links to it
// when Excel has it open already), reads and writes its parameters, runs its macros, packs it into
// a template text for the server, and unpacks and shows a finished report the server sent back.
//
// Every change of Params while a workbook is open writes all parameters back at once, and may
// raise what SaveParams raises: change the list one call at a time or through
// BeginUpdate/EndUpdate, not through a TStringsUpdate scope whose destructor cannot pass it on.
//
// Threads: one thread, which has initialised COM. Raises Exception with the messages below and
// passes other automation errors (opening files, saving copies) on as the platform reports them.
class BASALT_EXPORT TUniAnalyticalReport : public QObject
{
public:
    explicit TUniAnalyticalReport(QObject *AOwner = nullptr);
    // Closes the workbook unless it was open before, and quits Excel when this component
    // started it.
    ~TUniAnalyticalReport() override;

    // Opens FileName (or links to it), finds the property sheet and loads the parameters; a
    // workbook without one is closed and raises "Выбранный вами файл не является аналитическим
    // отчетом. Выберите другой файл.".
    void Open();
    // Closes the workbook without saving when Anyway or when this component opened it.
    void Close(bool Anyway);
    // True when Excel runs and has the workbook FileName open; links the component to it then.
    bool AlreadyOpen();
    void LoadParams();
    // Writes Report_ID, the parameters and the reserved rows; more rows than the sheet's 96
    // raise the value array's bounds error (EVariantBadIndexError).
    void SaveParams();
    // Runs a macro of the workbook with up to 30 arguments; a failure (or more arguments) raises
    // "Ошибка выполнения макроса в Microsoft Excel : <name>(<arguments>)".
    void ExecMacros(const QString &ProcName, const std::vector<Variant> &Args = {});
    // The workbook file, prepared by its "PrepareTemplate" macro, gzip-compressed and
    // Base64-encoded. For the workbook open in this component it works on a copy.
    void GenTemplate(const QString &AFileName, int64_t ValidReport_ID, QString &ABase64);
    // Unpacks a finished report (REPORT, DATA and optionally TEMPLATE) into temporary files and
    // shows it in Excel, which stays open for the user. Without REPORT or DATA nothing happens.
    void OpenReport(const QString &ReportResult);
    // Opens the report workbook and reloads its data sheet from a finished report's DATA.
    void ReloadDataSheet(const QString &AFileName, const QString &ReportResult);
    // Writes the workbook carried (Base64 of gzip, in CDATA) by the first element `tag`; false
    // when there is none or it is empty.
    static bool SaveCDataToFile(const IXMLDOMDocument &doc,
                                const QString &tag,
                                const QString &file);

    ComPtr<IDispatch> GetWorkbook(const QString &name);
    ComPtr<IDispatch> GetSheetByCodeName(const QString &name);
    // "SALES.XLS!Run" for the file "C:\Reports\sales.xls" and the procedure "Run".
    QString GetMacrosName(const QString &proc) const;
    // Attaches to the running Excel or starts one ("Ошибка инициализации Microsoft Excel").
    void InitExcel();
    // An Excel instance runs that a component can attach to.
    bool ExcelAlredyOpened();
    void ExcelTop();

    QString FileName() const { return FFileName; }
    void SetFileName(const QString &Value) { FFileName = Value; }
    bool Opened() const { return bool(FWorkbook); }
    QString ParamDescription() const { return FParamDescription; }
    void SetParamDescription(const QString &Value) { FParamDescription = Value; }
    TStringList &Params() { return *FParams; }
    int64_t ReportID() const { return FReportID; }
    void SetReportID(int64_t Value) { FReportID = Value; }
    QString TaskXML() const { return FTaskXML; }
    void SetTaskXML(const QString &Value) { FTaskXML = Value; }
    ComPtr<IDispatch> ExcelApplication() const { return FExcelApplication; }
    void SetExcelApplication(const ComPtr<IDispatch> &Value) { FExcelApplication = Value; }

private:
    void AttachParamsNotification();
    ComPtr<IDispatch> OpenWorkbookFile(const QString &fileName);

    ComPtr<IDispatch> FExcelApplication;
    TGUID FExcelGuid;
    bool FExcelOpened = false;
    QString FFileName;
    bool FLinkedWorkbook = false;
    QString FParamDescription;
    std::unique_ptr<TStringList> FParams;
    int64_t FReportID = 0;
    ComPtr<IDispatch> FWorkbook;
    ComPtr<IDispatch> FPropertySheet;
    QString FTaskXML;
};
