/*
 * Drives an Excel or Word report through automation. The run and save entry points check that no
 * report is busy, store the function name and data, and start a TKsReportThread whose body calls
 * ReportProc or SaveProc on the worker; RunReportMutex first writes a code and a text into a
 * process-wide shared-memory block, while RunFunc does its whole Excel call on the calling thread.
 * ReportProc attaches to the application, loads the macro library or opens the Word template,
 * creates the thread's map file named after the document and runs the macro, logging each step to
 * FLogStream. Failures leave as Exception carrying the automation message.
 */
#include "basalt/utils/KsExcelRep.h"

#include "basalt/utils/KsConst.h"
#include "basalt/utils/KsRegistry.h"
#include "basalt/utils/KsReportThread.h"
#include "basalt/utils/KsReportThread_p.h"
#include "basalt/utils/OfficeAutomation_p.h"
#include "platform/com/ComActivation.h"
#include "platform/core/Conversions.h"
#include "platform/core/FormatSettings.h"
#include "platform/os/Files.h"
#include "platform/streams/Streams.h"

#include <QApplication>
#include <QDateTime>
#include <QScopeGuard>
#include <QWidget>
#include <QtEndian>

#include <mutex>

namespace {
// Handed to every TKsReportThread together with the run's data text.
const QString SReportPrefix = QStringLiteral("QorToExcel");
const QString SCreateReport = QStringLiteral("CreateReport");
// Names of the shared block and of the named mutex that RunReportMutex uses to hand the code and
// text over to the macro.
const QString SHandOverMap = QStringLiteral("QorToExcelMap");
const QString SHandOverMutex = QStringLiteral("QorToExcelMutex");

// The process-wide hand-over block lives from one RunReportMutex to the next, so that the macro
// of the run it starts can still read it.
struct THandOver
{
    std::mutex Lock;
    SharedMemory Block;
};

// Function-local static, so it is built on first use; its block is kept until the next
// RunReportMutex closes it.
THandOver &HandOver()
{
    static THandOver handOver;
    return handOver;
}

// Two bytes per UTF-16 code unit, low byte first, with no terminator and no byte-order mark; a
// 3-unit text gives 6 bytes.
QByteArray utf16LE(const QString &text)
{
    QByteArray bytes(2 * text.size(), '\0');
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

// Automation errors reach the user as plain messages of the report.
[[noreturn]] void RaiseAsReportError(const EOleError &e)
{
    // Keeps only the message, so the caller gets a plain Exception and no longer the EOleError
    // type.
    throw Exception(e.Message());
}

// The library's file name without its folder: what Excel calls the workbook.
QString LibraryFileName(const QString &XLAName)
{
    // Takes the last of the three separators; with none found the index is -1 and mid(0) keeps the
    // whole text. "C:\lib\rep.xla" has its last backslash at 6 and yields "rep.xla".
    const qsizetype slash = std::max({XLAName.lastIndexOf(QLatin1Char('\\')),
                                      XLAName.lastIndexOf(QLatin1Char(':')),
                                      XLAName.lastIndexOf(QLatin1Char('/'))});
    return XLAName.mid(slash + 1);
}

TOleObject FindWorkbook(IDispatch *excel, const QString &name)
{
    const TOleObject workbooks = OleGetObject(excel, QStringLiteral("Workbooks"));
    const int count = OleGet(workbooks.get(), QStringLiteral("Count")).AsInteger();
    // Automation collections count from 1, so i runs from 1 to Count; the name comparison ignores
    // case, and no match gives a null object.
    for (int i = 1; i <= count; ++i) {
        TOleObject workbook = OleGetObject(workbooks.get(), QStringLiteral("Item"), {i});
        if (OleGet(workbook.get(), QStringLiteral("Name"))
                    .AsString()
                    .compare(name, Qt::CaseInsensitive)
            == 0)
            return workbook;
    }
    return {};
}

TOleObject OpenWorkbook(IDispatch *excel, const QString &fileName)
{
    return OleObject(OleCall(OleGetObject(excel, QStringLiteral("Workbooks")).get(),
                             QStringLiteral("Open"),
                             {fileName}));
}

void ShowApplication(IDispatch *application, bool visible)
{
    // ScreenUpdating is switched together with Visible, so a hidden application also stops
    // redrawing.
    OleSet(application, QStringLiteral("Visible"), visible);
    OleSet(application, QStringLiteral("ScreenUpdating"), visible);
}
} // namespace

// --- TVarRec ---

TVarRec::TVarRec(int value)
    : FValue(int64_t(value))
{}
TVarRec::TVarRec(int64_t value)
    : FValue(value)
{}
TVarRec::TVarRec(bool value)
    : FValue(value)
{}
TVarRec::TVarRec(QChar value)
    : FValue(value)
{}
TVarRec::TVarRec(double value)
    : FValue(value)
{}
TVarRec::TVarRec(Currency value)
    : FValue(value)
{}
// Only the class name is stored, not the object; a null pointer gives an empty text.
TVarRec::TVarRec(const QObject *value)
    : FValue(value ? QString::fromLatin1(value->metaObject()->className()) : QString())
{}
TVarRec::TVarRec(const QMetaObject *value)
    : FValue(value ? QString::fromLatin1(value->className()) : QString())
{}
TVarRec::TVarRec(const Variant &value)
    : FValue(value)
{}
TVarRec::TVarRec(const QString &value)
    : FValue(value)
{}
TVarRec::TVarRec(const char *value)
    : FValue(QString::fromUtf8(value))
{}
TVarRec::TVarRec(const void *value)
    : FValue(value)
{}

QString TVarRec::ToString() const
{
    struct
    {
        QString operator()(int64_t v) const { return QString::number(v); }
        QString operator()(bool v) const { return v ? QStringLiteral("-1") : QStringLiteral("0"); }
        QString operator()(QChar v) const { return QString(v); }
        QString operator()(double v) const { return FloatToStr(v); }
        QString operator()(Currency v) const
        {
            // Uses the process's currency format settings, including their number of decimals.
            return CurrToStrF(v, ffCurrency, FormatSettings.CurrencyDecimals);
        }
        QString operator()(const QString &v) const { return v; }
        QString operator()(const Variant &v) const { return VarToStr(v); }
        QString operator()(const void *) const { return {}; }
    } convert;
    return std::visit(convert, FValue);
}

// --- TKsExcelRep ---

TKsExcelRep::TKsExcelRep(QObject *AOwner)
    : QObject(AOwner)
{}

TKsExcelRep::~TKsExcelRep()
{
    // First of all: a running report still reads the fields below.
    FProcThread.reset();
}

void TKsExcelRep::Loaded()
{
    if (!FKsRegistry)
        return;
    const QString oldSection = FKsRegistry->Section();
    const auto restore = qScopeGuard([&] {
        if (FKsRegistry)
            FKsRegistry->SetSection(oldSection);
    });
    FKsRegistry->SetSectionWithRules(FSection);
    // The trailing delimiter lets later code join folder and file by plain concatenation, as in
    // FTemplatePath + FXLAName.
    FTemplatePath = IncludeTrailingPathDelimiter(FKsRegistry->ReadString(QStringLiteral("Path")));
    if (FUseXLA)
        FXLAName = FKsRegistry->ReadString(QStringLiteral("XLAName"));
}

TKsRegistry *TKsExcelRep::KsRegistry() const
{
    return FKsRegistry;
}

void TKsExcelRep::SetKsRegistry(TKsRegistry *Value)
{
    FKsRegistry = Value;
}

// Only a change of name, compared ignoring case, drops the cached class id, so Init resolves it
// again for a template whose kind may differ; "A.xlt" followed by "a.XLT" keeps it.
void TKsExcelRep::SetTemplateName(const QString &Value)
{
    if (Value.compare(FTemplateName, Qt::CaseInsensitive) != 0)
        FGoodGuid = false;
    FTemplateName = Value;
}

// Decided by the upper-cased extension alone: "rep.xltx" gives rkExcel, "rep.dotm" gives rkWord,
// "rep.xls" gives rkUnknown.
TReportKind TKsExcelRep::ReportKind() const
{
    const QString ext = ExtractFileExt(FTemplateName).toUpper();
    if (ext == QLatin1String(".XLT") || ext == QLatin1String(".XLTX"))
        return rkExcel;
    if (ext == QLatin1String(".DOT") || ext == QLatin1String(".DOTM")
        || ext == QLatin1String(".DOTX"))
        return rkWord;
    return rkUnknown;
}

// Only rkWord gets the Word message; rkUnknown is reported with the Excel message.
void TKsExcelRep::RaiseInitError() const
{
    throw Exception(ReportKind() == rkWord ? SMSWordInitializationError.Load()
                                           : SMSExcelInitializationError.Load());
}

// The class id is resolved once per template name; FGoodGuid is set only after the lookup
// succeeds, so a failed lookup is tried again on the next run. An unknown kind raises before any
// lookup.
void TKsExcelRep::Init()
{
    if (FGoodGuid)
        return;
    const TReportKind kind = ReportKind();
    if (kind == rkUnknown)
        RaiseInitError();
    try {
        FRepAppGuid = ProgIDToClassID(kind == rkExcel ? QStringLiteral("Excel.Application")
                                                      : QStringLiteral("Word.Application"));
    } catch (const EOleError &) {
        RaiseInitError();
    }
    FGoodGuid = true;
}

bool TKsExcelRep::ReportIsRun() const
{
    return FProcThread && !FProcThread->Terminated();
}

QWidget *TKsExcelRep::RaiseWinHandle() const
{
    return FRaiseWinHandle;
}

// Only a widget application has an active window; in a core application the remembered handle is
// null.
void TKsExcelRep::RememberActiveWindow()
{
    FRaiseWinHandle = qobject_cast<QApplication *>(QCoreApplication::instance())
                              ? QApplication::activeWindow()
                              : nullptr;
}

// Queued through invokeMethod to the window's thread, since a failing run calls this on the
// worker; the window is the context object, so the call is dropped if it is destroyed first.
void TKsExcelRep::BringBackRaiseWindow()
{
    if (QWidget *window = FRaiseWinHandle) {
        QMetaObject::invokeMethod(window, [window] {
            window->raise();
            window->activateWindow();
        });
    }
}

// The previous thread object is freed before the new one is made. The worker's body calls proc on
// this component, which is why the destructor frees the thread first.
void TKsExcelRep::StartRun(const QString &AFuncName, const QString &AData, TRunProc proc)
{
    RememberActiveWindow();
    // Raised before any field changes, so a busy component keeps the settings the running worker
    // reads.
    if (ReportIsRun())
        throw Exception(SReportAppInReportingNow);
    FProcThread.reset();
    FFuncName = AFuncName;
    FData = AData;
    FProcThread = std::make_unique<TKsReportThread>(false,
                                                    AData,
                                                    SReportPrefix,
                                                    [this, proc](TKsReportThread *thread) {
                                                        (this->*proc)(thread);
                                                    });
}

// The data text goes to the macro named "CreateReport".
void TKsExcelRep::RunReport(const QString &AXMLData)
{
    StartRun(SCreateReport, AXMLData, &TKsExcelRep::ReportProc);
}

void TKsExcelRep::RunReportWithMap(const QString &AFuncName, const QString &AXMLData)
{
    StartRun(AFuncName, AXMLData, &TKsExcelRep::ReportProc);
}

// The busy check comes before InitParams so that FParams, which the running worker logs, is not
// replaced under it.
void TKsExcelRep::RunReport(const QString &FuncName, const std::vector<TVarRec> &Params)
{
    if (ReportIsRun())
        throw Exception(SReportAppInReportingNow);
    InitParams(Params);
    StartRun(FuncName, QString(), &TKsExcelRep::ReportProc);
}

// The code is not used; the text becomes the data of a "CreateReport" run.
void TKsExcelRep::RunReport(int, const QString &str_Trans)
{
    RunReport(str_Trans);
}

void TKsExcelRep::RunReport(int code, const QString &str_Trans, const QString &FileName)
{
    // Checked before the save fields change; these stay set after the call.
    if (ReportIsRun())
        throw Exception(SReportAppInReportingNow);
    FIsSave = true;
    FSaveAsFileName = FileName;
    RunReport(code, str_Trans);
}

void TKsExcelRep::RunReportMutex(int code, const QString &str_Trans)
{
    if (ReportIsRun())
        throw Exception(SReportAppInReportingNow);
    {
        THandOver &handOver = HandOver();
        // The process lock serialises callers of this process; the named mutex object is made
        // before the old block is closed.
        const std::lock_guard lock(handOver.Lock);
        THandOverMutex mutex(SHandOverMutex);
        // The previous run's block is closed only now, so its macro could read it until this call.
        if (handOver.Block.IsOpen())
            CloseHandOverBlock(handOver.Block);
        // The text is followed by a zero character, so that the macro finds its end even when it
        // reads a block that someone else made larger.
        const QByteArray text = utf16LE(str_Trans) + QByteArray(2, '\0');
        // Eight header bytes plus text and terminator: "ab" gives 4 + 2 = 6 text bytes and 14 in
        // all. Bytes 4 to 7 are not written by this call.
        CreateHandOverBlock(handOver.Block, SHandOverMap, 8 + text.size());
        // The wait comes after the block is created and before it is written, so the write is done
        // while the mutex is held.
        mutex.Wait();
        QByteArray codeBytes(4, '\0');
        qToLittleEndian<qint32>(code, codeBytes.data());
        WriteHandOverBlock(handOver.Block, {{0, codeBytes}, {8, text}});
    }
    // Outside the locked scope, so the process lock is not held while the run starts.
    StartRun(SCreateReport, QString(), &TKsExcelRep::ReportProc);
}

// Runs SaveProc with the function name already stored; FFuncName is left as it is.
void TKsExcelRep::SaveReport(const QString &AXMLData)
{
    StartRun(FFuncName, AXMLData, &TKsExcelRep::SaveProc);
}

void TKsExcelRep::SaveReportWithMap(const QString &AFuncName,
                                    const QString &AXMLData,
                                    const QString &AFileName)
{
    // Busy check first: the four fields set below are read by the worker of a running save.
    if (ReportIsRun())
        throw Exception(SReportAppInReportingNow);
    FSaveAsFileName = AFileName;
    FIsSave = true;
    FFuncName = AFuncName;
    SaveReport(AXMLData);
}

void TKsExcelRep::InitParams(const std::vector<TVarRec> &Params)
{
    // Checked before FParams is cleared, so a list of six or more arguments leaves the previous
    // list intact.
    if (Params.size() > 5)
        throw Exception(QStringLiteral("Max count of parameters is five"));
    FParams.clear();
    for (const TVarRec &param : Params)
        FParams.append(param.ToString());
}

// --- the run log ---

void TKsExcelRep::LogWriteTime()
{
    if (!FLogStream)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    // Zero-padded day, month and four-digit year, then hours to milliseconds after a comma, ending
    // in " - " so the step text follows on the same line.
    LogWrite(QString::asprintf("%.2d.%.2d.%.4d %.2d:%.2d:%.2d,%.3d - ",
                               date.day(),
                               date.month(),
                               date.year(),
                               time.hour(),
                               time.minute(),
                               time.second(),
                               time.msec()));
}

void TKsExcelRep::LogWrite(const QString &Line)
{
    if (!FLogStream)
        return;
    // Each call appends at the stream's position; nothing is buffered here.
    const QByteArray bytes = utf16LE(Line);
    FLogStream->WriteBuffer(bytes.constData(), bytes.size());
}

void TKsExcelRep::LogWriteLn(const QString &Line)
{
    // Lines end with CR LF.
    LogWrite(Line + QLatin1String("\r\n"));
}

// --- the runs ---

namespace {
// The Excel macro library of a run: the open workbook of that name, else the file opened.
TOleObject LoadExcelLibrary(TKsExcelRep &rep, IDispatch *excel, bool logged)
{
    // Only the file name is looked for among open workbooks, so a library already open in Excel is
    // reused; otherwise it is opened from TemplatePath + XLAName.
    const QString libName = LibraryFileName(rep.XLAName());
    if (TOleObject found = FindWorkbook(excel, libName)) {
        if (logged)
            rep.LogWriteLn(QStringLiteral("Already loaded"));
        return found;
    }
    TOleObject library;
    try {
        library = OpenWorkbook(excel, rep.TemplatePath() + rep.XLAName());
    } catch (const EOleError &) {
        // Any automation failure of Open is reported as the library not found, with its name and
        // folder.
        throw Exception(Format(SExcelXLANotFound, {rep.XLAName(), rep.TemplatePath()}));
    }
    if (logged)
        rep.LogWriteLn(QStringLiteral("OK"));
    return library;
}

// Shows or hides Word, installs the macro library and makes the new document from the template;
// null without a template.
TOleObject OpenWordDocument(TKsExcelRep &rep, IDispatch *word, bool visible)
{
    ShowApplication(word, visible);
    // Without a template Word is only shown or hidden, and the caller gets a null document.
    if (rep.TemplateName().isEmpty())
        return {};
    if (rep.UseXLA()) {
        rep.LogWriteTime();
        rep.LogWrite(Format("Loading library by location: %s%s...",
                            {rep.TemplatePath(), rep.DOTLibName()}));
        try {
            // Inside the same try as Add, so its automation failure is also reported as the
            // library not found.
            DropBrokenWordAddIns(word);
            // The second argument true asks AddIns.Add to install the added library.
            OleCall(OleGetObject(word, QStringLiteral("AddIns")).get(),
                    QStringLiteral("Add"),
                    {rep.TemplatePath() + rep.DOTLibName(), true});
        } catch (const EOleError &) {
            throw Exception(Format(SExcelXLANotFound, {rep.DOTLibName(), rep.TemplatePath()}));
        }
        rep.LogWriteLn(QStringLiteral("OK"));
    }
    rep.LogWriteTime();
    rep.LogWrite(
            Format("Opening report template: %s%s...", {rep.TemplatePath(), rep.TemplateName()}));
    TOleObject document;
    try {
        // Documents.Add with a template makes a new document based on it; the template file itself
        // is not opened for editing.
        document = OleObject(OleCall(OleGetObject(word, QStringLiteral("Documents")).get(),
                                     QStringLiteral("Add"),
                                     {rep.TemplatePath() + rep.TemplateName()}));
    } catch (const EOleError &) {
        throw Exception(
                Format(SReportAppTemplateNotFound, {rep.TemplateName(), rep.TemplatePath()}));
    }
    rep.LogWriteLn(QStringLiteral("OK"));
    return document;
}

} // namespace

void TKsExcelRep::ReportProc(TKsReportThread *Thread)
{
    // The log stream is freed when the run ends, by success or by exception, so each logged run
    // needs its own stream.
    const auto freeLog = qScopeGuard([this] { FLogStream.reset(); });
    try {
        const bool word = ReportKind() == rkWord;
        LogWriteTime();
        LogWrite(QStringLiteral("Starting report for "));
        LogWrite(word ? QStringLiteral("MS Word") : QStringLiteral("MS Excel"));
        LogWriteLn(QStringLiteral(":"));
        // Inside the try and after the first log line, so an unknown template kind or failed
        // lookup is logged as a run failure.
        Init();
        const TComScope com(true);

        LogWriteTime();
        LogWrite(QStringLiteral("Connecting to OLE-automation server..."));
        TOleObject application;
        try {
            bool started = false;
            application = AttachOrCreate(FRepAppGuid, started);
        } catch (const EOleError &) {
            RaiseInitError();
        }
        LogWriteLn(QStringLiteral("OK"));

        QString macro;
        TOleObject document;
        if (!word) {
            ShowApplication(application.get(), true);
            LogWriteTime();
            // Logged even without UseXLA; in that case document stays null.
            LogWrite(Format("Loading library by location: %s...", {LibraryFileName(FXLAName)}));
            if (FUseXLA)
                document = LoadExcelLibrary(*this, application.get(), true);
            // "CreateReportFromPackets" runs under the macro name "CreateReportExt"; any other
            // name is kept. It is qualified by the library file name, as in
            // "rep.xla!CreateReport".
            const QString funcName = FFuncName == QLatin1String("CreateReportFromPackets")
                                             ? QStringLiteral("CreateReportExt")
                                             : FFuncName;
            macro = LibraryFileName(FXLAName) + QLatin1Char('!') + funcName;
        } else {
            document = OpenWordDocument(*this, application.get(), true);
            macro = FFuncName;
        }

        // With an empty function name the application is only prepared and the run is logged as
        // complete.
        if (!FFuncName.isEmpty()) {
            // Without a library workbook or a document there is nothing to name the hand-over
            // after: asking for the name fails as an automation error, as Office would.
            const QString docName
                    = OleGet(OleObject(Variant(document)).get(), QStringLiteral("Name")).AsString();
            LogWriteTime();
            LogWrite(Format("Running reporting with macro name \"%s\" for document with name "
                            "\"%s\"",
                            {macro, docName}));
            if (!FParams.isEmpty()) {
                LogWriteLn(QStringLiteral(" and parameters:"));
                for (qsizetype i = 0; i < FParams.size(); ++i)
                    LogWriteLn(Format("%d - \"%s\";", {int(i), FParams[i]}));
            }
            LogWrite(QStringLiteral("..."));
            // The map file is named after the document; the scope guard closes it after Run
            // returns or throws.
            Thread->CreateMapFile(docName);
            {
                const auto closeMap = qScopeGuard(
                        [Thread] { TidyUp([Thread] { Thread->CloseMapFile(); }); });
                // Word's Run gets only the macro name; Excel's also gets the template folder, the
                // template name and the data text.
                if (word)
                    OleCall(application.get(), QStringLiteral("Run"), {macro});
                else
                    OleCall(application.get(),
                            QStringLiteral("Run"),
                            {macro, FTemplatePath, FTemplateName, Thread->Data()});
            }
            LogWriteLn(QStringLiteral("OK"));
        }
        LogWriteTime();
        LogWriteLn(QStringLiteral("Report complete."));
        LogWriteLn(QString());
    } catch (const Exception &e) {
        // Built from the message only, so an automation error leaves as a plain Exception; any
        // other exception is rethrown unchanged.
        const Exception failure(e.Message());
        BringBackRaiseWindow();
        LogWriteLn(QStringLiteral("Report exception with message:"));
        LogWriteLn(failure.Message());
        if (dynamic_cast<const EOleError *>(&e))
            throw failure;
        throw;
    }
}

void TKsExcelRep::SaveProc(TKsReportThread *Thread)
{
    // EOleError is handled before Exception, since it derives from Exception and would otherwise
    // fall into the second handler.
    try {
        Init();
        const TComScope com(FIsThread);
        const bool word = ReportKind() == rkWord;
        TOleObject application;
        try {
            // A new instance is created here, unlike ReportProc, and the guard below quits it when
            // the save ends.
            application = CreateOleInstance(FRepAppGuid);
        } catch (const EOleError &) {
            RaiseInitError();
        }
        // Declared after application, so it runs first on leaving the scope, while application
        // still holds the object. Word's Quit gets three empty arguments, Excel's none.
        const auto quit = qScopeGuard([&] {
            TidyUp([&] {
                if (word)
                    OleCall(application.get(),
                            QStringLiteral("Quit"),
                            {EmptyParam(), EmptyParam(), EmptyParam()});
                else
                    OleCall(application.get(), QStringLiteral("Quit"));
            });
        });
        OleSet(application.get(), QStringLiteral("Visible"), false);
        if (!word) {
            if (FUseXLA) {
                try {
                    // The returned workbook is not kept; the library only has to be open for the
                    // Run below.
                    OpenWorkbook(application.get(), FTemplatePath + FXLAName);
                } catch (const EOleError &) {
                    throw Exception(Format(SExcelXLANotFound, {FXLAName, FTemplatePath}));
                }
            }
            // The macro name is XLAName + "!CreateReport"; after the data come the save flag and
            // the target file name.
            OleCall(application.get(),
                    QStringLiteral("Run"),
                    {FXLAName + QLatin1String("!CreateReport"),
                     FTemplatePath,
                     FTemplateName,
                     Thread->Data(),
                     FIsSave,
                     FSaveAsFileName});
        } else {
            const TOleObject document = OpenWordDocument(*this, application.get(), false);
            OleSet(application.get(), QStringLiteral("Visible"), false);
            // The map file is named after the new document before the macro runs.
            Thread->CreateMapFile(
                    OleGet(OleObject(Variant(document)).get(), QStringLiteral("Name")).AsString());
            // Word runs the fixed macro "CreateAndSaveReport" with the template folder, the target
            // file and the save flag.
            OleCall(application.get(),
                    QStringLiteral("Run"),
                    {QStringLiteral("CreateAndSaveReport"),
                     FTemplatePath,
                     FSaveAsFileName,
                     FIsSave});
        }
    } catch (const EOleError &e) {
        BringBackRaiseWindow();
        RaiseAsReportError(e);
    } catch (const Exception &) {
        BringBackRaiseWindow();
        throw;
    }
}

QString TKsExcelRep::RunFunc(const QString &FuncName, const std::vector<TVarRec> &Params)
{
    // No busy check here: the call runs on the calling thread and replaces FParams at once.
    InitParams(Params);
    RememberActiveWindow();
    // Runs on every exit, success included.
    const auto bringBack = qScopeGuard([this] { BringBackRaiseWindow(); });
    // A macro function is always Excel's, whatever the template's kind.
    CLSID excelClass;
    try {
        excelClass = ProgIDToClassID(QStringLiteral("Excel.Application"));
    } catch (const EOleError &) {
        throw Exception(SMSExcelInitializationError);
    }
    const TComScope com(FIsThread);
    TOleObject excel;
    // Only when AttachOrCreate sets started does the guard below call Quit on exit.
    bool started = false;
    try {
        excel = AttachOrCreate(excelClass, started);
    } catch (const EOleError &) {
        throw Exception(SMSExcelInitializationError);
    }
    // Declared after com, so Excel is quit and released before the COM scope ends.
    const auto release = qScopeGuard([&] {
        if (started)
            TidyUp([&] { OleCall(excel.get(), QStringLiteral("Quit")); });
        excel.reset();
    });
    try {
        ShowApplication(excel.get(), true);
        TOleObject workbook;
        if (FUseXLA)
            workbook = LoadExcelLibrary(*this, excel.get(), false);
        // A named template workbook replaces the library as the workbook the macro is qualified
        // with, as in "book.xls!Func".
        if (!FTemplateName.isEmpty()) {
            try {
                workbook = OpenWorkbook(excel.get(), FTemplatePath + FTemplateName);
            } catch (const EOleError &) {
                throw Exception(Format(SReportAppFileNotFound, {FTemplateName, FTemplatePath}));
            }
        }
        // With neither library nor template the workbook is null, and reading its name fails as an
        // automation error.
        const QString macro = OleGet(OleObject(Variant(workbook)).get(), QStringLiteral("Name"))
                                      .AsString()
                              + QLatin1Char('!') + FuncName;
        std::vector<Variant> args{macro};
        for (const QString &param : std::as_const(FParams))
            args.emplace_back(param);
        // The macro's result, whatever its type, is returned through VarToStr.
        return VarToStr(OleCall(excel.get(), QStringLiteral("Run"), args));
    } catch (const EOleError &e) {
        // RaiseAsReportError never returns, so no value is needed after it.
        RaiseAsReportError(e);
    }
}
