// An Office report run end to end: the report runner hands sample data to the spreadsheet
// application's report macro and the page shows the produced workbook's cells and the run log.
// The spreadsheet is the office stand-in of the build, registered in a private registry so that
// the page leaves the user's settings alone.
#include "basalt/utils/KsExcelRep.h"
#include "platform/com/ComActivation.h"
#include "platform/com/DynamicLibrary.h"
#include "platform/streams/Streams.h"
#include "tools/basalt-gallery/GalleryPage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

namespace {

const QString SampleData = QStringLiteral("<ROWS><ROW A='Северный район' B='1250.5' C='2026'/>"
                                          "<ROW A='Южный район' B='980' C='2026'/>"
                                          "<ROW A='Западный район' B='1432.25' C='2026'/></ROWS>");

// Sets an environment variable while it lives.
class TEnvScope
{
public:
    TEnvScope(const char *name, const QByteArray &value)
        : FName(name)
        , FOld(qgetenv(name))
        , FHad(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~TEnvScope()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char *FName;
    QByteArray FOld;
    bool FHad;
};

ComPtr<IDispatch> ObjectOf(const Variant &value)
{
    ComPtr<IDispatch> object;
    if (IUnknown *unknown = value.AsUnknown())
        unknown->QueryInterface(IDispatch::IID, object.put_void());
    return object;
}

Variant Get(IDispatch *object, const QString &name, const std::vector<Variant> &args = {})
{
    return DispatchInvoke(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args);
}

// A new workbook saved under the name, with the header row when one is given.
void MakeWorkbook(IDispatch *excel, const QString &fileName, const QStringList &header)
{
    const ComPtr<IDispatch> book = ObjectOf(
            DispatchInvoke(ObjectOf(Get(excel, "Workbooks")).get(), "Add", DISPATCH_METHOD));
    const ComPtr<IDispatch> sheet = ObjectOf(
            Get(ObjectOf(Get(book.get(), "Worksheets")).get(), "Item", {1}));
    for (int i = 0; i < header.size(); ++i) {
        const QString cell = QChar(u'A' + i) + QStringLiteral("1");
        DispatchInvoke(ObjectOf(Get(sheet.get(), "Range", {cell})).get(),
                       "Value",
                       DISPATCH_PROPERTYPUT,
                       {header[i]});
    }
    DispatchInvoke(book.get(), "SaveAs", DISPATCH_METHOD, {fileName});
    DispatchInvoke(book.get(), "Close", DISPATCH_METHOD, {false});
}

struct TSampleRun
{
    QString Log;
    Variant Cells; // the produced sheet's used range, rows by columns
    QString Error;
};

// Runs the sample report and reads back what it produced.
TSampleRun RunSample()
{
    TSampleRun run;
    QTemporaryDir folder;
    const TEnvScope registry("BASALT_REGISTRY_DIR", folder.filePath("registry").toUtf8());
    const TEnvScope machine("BASALT_REGISTRY_MACHINE", folder.filePath("machine.sqlite").toUtf8());
    const TEnvScope dialogs("BASALT_DIALOG_LOG", folder.filePath("dialogs.jsonl").toUtf8());
    CoInitialize();
    try {
        HMODULE library = LoadLibrary(QStringLiteral(OFFICE_EXCEL_LIBRARY));
        const auto registerServer = library ? reinterpret_cast<DllRegisterServerFunc>(
                                            GetProcAddress(library, "DllRegisterServer"))
                                            : nullptr;
        if (!registerServer || FAILED(registerServer()))
            throw Exception(QStringLiteral("The spreadsheet stand-in %1 cannot be registered")
                                    .arg(QStringLiteral(OFFICE_EXCEL_LIBRARY)));
        const QString path = folder.path() + QLatin1Char('/');
        const ComPtr<IDispatch> excel = CreateOleObject(QStringLiteral("Excel.Application"));
        MakeWorkbook(excel.get(), path + "QorRep.xlsx", {});
        MakeWorkbook(excel.get(), path + "budget.xltx", {"Район", "Сумма", "Год"});

        TKsExcelRep rep;
        rep.SetTemplateName(QStringLiteral("budget.xltx"));
        rep.SetTemplatePath(path);
        rep.SetXLAName(QStringLiteral("QorRep.xlsx"));
        rep.SetLogStream(std::make_unique<TFileStream>(path + "run.log", fmCreate));
        rep.RunReport(SampleData);
        const QDeadlineTimer deadline(20000);
        while (rep.ReportIsRun() && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        QFile log(path + "run.log");
        log.open(QIODevice::ReadOnly);
        const QByteArray bytes = log.readAll();
        run.Log = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                                     bytes.size() / 2);

        const ComPtr<IDispatch> books = ObjectOf(Get(excel.get(), "Workbooks"));
        const ComPtr<IDispatch> report = ObjectOf(
                Get(books.get(), "Item", {Get(books.get(), "Count")}));
        const ComPtr<IDispatch> sheet = ObjectOf(
                Get(ObjectOf(Get(report.get(), "Worksheets")).get(), "Item", {1}));
        run.Cells = Get(ObjectOf(Get(sheet.get(), "UsedRange")).get(), "Value");
        DispatchInvoke(excel.get(), "Quit", DISPATCH_METHOD);
    } catch (const Exception &e) {
        run.Error = e.Message();
    }
    CoUninitialize();
    return run;
}

QWidget *Create()
{
    const TSampleRun run = RunSample();
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *box = new QGroupBox(QStringLiteral("TKsExcelRep: отчёт по шаблону budget.xltx"));
    auto *boxLayout = new QVBoxLayout(box);
    if (!run.Error.isEmpty())
        boxLayout->addWidget(new QLabel(QStringLiteral("Ошибка: ") + run.Error));
    auto *table = new QTableWidget;
    if (VarArrayDimCount(run.Cells) == 2) {
        const int row0 = VarArrayLowBound(run.Cells, 1);
        const int col0 = VarArrayLowBound(run.Cells, 2);
        table->setRowCount(VarArrayHighBound(run.Cells, 1) - row0 + 1);
        table->setColumnCount(VarArrayHighBound(run.Cells, 2) - col0 + 1);
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int c = 0; c < table->columnCount(); ++c) {
                table->setItem(r,
                               c,
                               new QTableWidgetItem(
                                       VarToStr(VarArrayGet(run.Cells, {row0 + r, col0 + c}))));
            }
        }
        QStringList columns;
        for (int c = 0; c < table->columnCount(); ++c)
            columns.append(QString(QChar(u'A' + c)));
        table->setHorizontalHeaderLabels(columns);
    }
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setMinimumSize(420, 150);
    boxLayout->addWidget(new QLabel(QStringLiteral("Ячейки сформированной книги:")));
    boxLayout->addWidget(table);
    boxLayout->addWidget(new QLabel(QStringLiteral("Протокол формирования:")));
    auto *log = new QPlainTextEdit(run.Log);
    log->setReadOnly(true);
    log->setMinimumSize(760, 140);
    boxLayout->addWidget(log);
    layout->addWidget(box);
    layout->addStretch();
    return page;
}

const GalleryPageRegistration registration({QStringLiteral("reports"),
                                            QStringLiteral("Отчёты"),
                                            Create});

} // namespace
