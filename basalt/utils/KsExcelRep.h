#pragma once

#include "basalt/basalt_export.h"

#include "platform/core/Currency.h"
#include "platform/core/Guid.h"
#include "platform/core/Variant.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <variant>
#include <vector>

class TKsRegistry;
class TKsReportThread;
class TStream;
class QWidget;

// The office application a template belongs to, by the template's extension.
enum TReportKind { rkUnknown = 0, rkExcel = 1, rkWord = 2 };

// One argument of a macro's argument list, of one of the kinds callers pass; InitParams turns
// each into a text.
class BASALT_EXPORT TVarRec
{
public:
    TVarRec(int value);
    TVarRec(int64_t value);
    TVarRec(bool value);
    TVarRec(QChar value);
    TVarRec(double value);
    TVarRec(Currency value);
    // An object or a class: its class name.
    TVarRec(const QObject *value);
    TVarRec(const QMetaObject *value);
    TVarRec(const Variant &value);
    TVarRec(const QString &value);
    TVarRec(const char *value);
    // Any other kind (a plain pointer) converts to an empty text.
    TVarRec(const void *value);

    // Integers in decimal, booleans "-1"/"0", a character as itself, floating-point numbers in the
    // general format, currency in the currency format, objects and classes by class name, a
    // variant by its text conversion, texts as they are.
    QString ToString() const;

private:
    std::variant<int64_t, bool, QChar, double, Currency, QString, Variant, const void *> FValue;
};

// Produces a printed form or report with Excel or Word from a template: finds or starts the
// application through automation, loads the system's macro library (an Excel add-in workbook or a
// Word template library), opens the template, hands the data text to the macro through a named
// shared-memory block (see TKsReportThread) and runs the macro. Report runs and saved reports run
// on one worker thread per component at a time; RunFunc runs on the calling thread.
//
// Threads: the component belongs to the thread that made it (the main thread: it remembers the
// active window); while ReportIsRun, the worker reads the fields, so callers change nothing then.
// Failures of the starts raise Exception (the busy message, "Max count of parameters is five");
// failures of a run are shown in a "Report error" message box and written to the run log.
class BASALT_EXPORT TKsExcelRep : public QObject
{
public:
    explicit TKsExcelRep(QObject *AOwner = nullptr);
    // Frees the worker thread object, which waits for a running report to finish.
    ~TKsExcelRep() override;

    // Reads the settings from KsRegistry when one is set: "Path" into TemplatePath and, with
    // UseXLA, "XLAName" (raising when a value is missing).
    void Loaded();

    void RunReport(const QString &AXMLData);
    void RunReportWithMap(const QString &AFuncName, const QString &AXMLData);
    // Logs the arguments and runs the macro with empty data.
    void RunReport(const QString &FuncName, const std::vector<TVarRec> &Params);
    void RunReport(int code, const QString &str_Trans);
    void RunReport(int code, const QString &str_Trans, const QString &FileName);
    // Hands the code and the text over through the process-wide block "QorToExcelMap" (guarded by
    // "QorToExcelMutex") and runs "CreateReport" with empty data. The block stays until the next
    // call: code as a 32-bit little-endian integer at offset 0, the text in UTF-16LE at offset 8,
    // followed by one zero character.
    void RunReportMutex(int code, const QString &str_Trans);
    void SaveReport(const QString &AXMLData);
    void SaveReportWithMap(const QString &AFuncName,
                           const QString &AXMLData,
                           const QString &AFileName);
    // Runs an Excel macro on the calling thread and returns its result as text.
    QString RunFunc(const QString &FuncName, const std::vector<TVarRec> &Params);
    bool ReportIsRun() const;
    // Converts up to five arguments into Params; more raise "Max count of parameters is five".
    void InitParams(const std::vector<TVarRec> &Params);
    const QStringList &Params() const { return FParams; }

    // The run log: UTF-16LE text, nothing written without a stream.
    void LogWriteTime();
    void LogWrite(const QString &Line);
    void LogWriteLn(const QString &Line);

    QString TemplateName() const { return FTemplateName; }
    void SetTemplateName(const QString &Value);
    QString TemplatePath() const { return FTemplatePath; }
    void SetTemplatePath(const QString &Value) { FTemplatePath = Value; }
    QString XLAName() const { return FXLAName; }
    void SetXLAName(const QString &Value) { FXLAName = Value; }
    QString DOTLibName() const { return FDOTLibName; }
    void SetDOTLibName(const QString &Value) { FDOTLibName = Value; }
    bool UseXLA() const { return FUseXLA; }
    void SetUseXLA(bool Value) { FUseXLA = Value; }
    bool IsThread() const { return FIsThread; }
    void SetIsThread(bool Value) { FIsThread = Value; }
    // Not owned; forgotten when it is destroyed.
    TKsRegistry *KsRegistry() const;
    void SetKsRegistry(TKsRegistry *Value);
    QString Section() const { return FSection; }
    void SetSection(const QString &Value) { FSection = Value; }
    TReportKind ReportKind() const;
    // The component takes the stream and frees it when a report run ends.
    TStream *LogStream() const { return FLogStream.get(); }
    void SetLogStream(std::unique_ptr<TStream> Value) { FLogStream = std::move(Value); }
    // The window brought back to the front when a run fails.
    QWidget *RaiseWinHandle() const;

private:
    using TRunProc = void (TKsExcelRep::*)(TKsReportThread *);
    void StartRun(const QString &AFuncName, const QString &AData, TRunProc proc);
    void RememberActiveWindow();
    void BringBackRaiseWindow();
    void Init();
    [[noreturn]] void RaiseInitError() const;
    void ReportProc(TKsReportThread *Thread);
    void SaveProc(TKsReportThread *Thread);

    QPointer<QWidget> FRaiseWinHandle;
    bool FIsThread = true;
    std::unique_ptr<TKsReportThread> FProcThread;
    QString FTemplateName;
    QString FTemplatePath;
    bool FUseXLA = true;
    QString FXLAName;
    QString FDOTLibName;
    QPointer<TKsRegistry> FKsRegistry;
    QString FSection = QStringLiteral("Template");
    bool FGoodGuid = false;
    TGUID FRepAppGuid;
    QString FFuncName;
    QStringList FParams;
    QString FData;
    bool FIsSave = false;
    QString FSaveAsFileName;
    std::unique_ptr<TStream> FLogStream;
};
