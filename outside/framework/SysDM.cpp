/*
 * Keeps the client's document classes and statuses in two in-memory stores, opens documents,
 * completes server jobs and caches reference stores. DocShow finds the class identifier through
 * SysDM and creates the COM object. It initialises the object against LocalKernel, passes it a
 * DOCUMENT element and shows its form. The object is kept in a process-wide list until a close
 * watch on that form drops it. JobFinEvent shows the job's error, or saves and opens a returned
 * file, then notifies the kernel. TStdCachedDM keys its stores by upper-cased name, so names that
 * differ only in case share one store.
 */
#include "outside/framework/SysDM.h"

#include "outside/framework/LocalKernel.h"

#include "basalt/utils/XMLUtils.h"
#include "platform/com/ComActivation.h"
#include "platform/os/Process.h"
#include "platform/os/SpecialFolders.h"
#include "updater/server/Msg_Dlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QWidget>

namespace {

// The document objects whose forms are open: an object lives while its form does.
QList<ComPtr<IClientObject>> &OpenDocuments()
{
    // One list per process, built on first use; it holds the only reference that keeps an open
    // document's object alive after DocShow returns.
    static QList<ComPtr<IClientObject>> documents;
    return documents;
}

// Drops the document object once its form has closed; later, because the object owns the form
// that is still handling its close.
class TDocumentCloseWatch : public QObject
{
public:
    TDocumentCloseWatch(QWidget *AForm, IClientObject *AObject)
        : QObject(AForm)
        , FObject(AObject)
    {
        AForm->installEventFilter(this);
    }

protected:
    // Returns false so the close still reaches the form. The removal is queued on the application
    // object, so it runs after the close handling has returned and releasing the object cannot
    // pull the form away mid-event.
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Close) {
            // The raw pointer is only compared by identity in the queued lambda, never
            // dereferenced.
            IClientObject *object = FObject;
            QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [object] {
                        OpenDocuments().removeIf(
                                [object](const auto &open) { return open.get() == object; });
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }

private:
    IClientObject *FObject;
};

// Prefers the object's own error text; otherwise builds "AWhat: system text", e.g. "COM: " plus
// the text for the code, and throws it with the code.
[[noreturn]] void RaiseObjectError(IClientObject *AObject, HRESULT ACode, const QString &AWhat)
{
    QString text;
    if (AObject)
        AObject->GetLastErrorText(text);
    throw EOleSysError(text.isEmpty() ? QStringLiteral("%1: %2").arg(AWhat, ComErrorText(ACode))
                                      : text,
                       ACode);
}

} // namespace

TSysDM::TSysDM()
{
    DocumentClasses.AddField(QStringLiteral("ID"), ftLargeint);
    DocumentClasses.AddField(QStringLiteral("CAPTION"), ftString, 255);
    DocumentClasses.AddField(QStringLiteral("CLSID"), ftString, 38);
    DocumentClasses.SetActive(true);
    Statuses.AddField(QStringLiteral("DOCUMENTCLASS_ID"), ftLargeint);
    Statuses.AddField(QStringLiteral("DISPSTATUS_ID"), ftLargeint);
    Statuses.AddField(QStringLiteral("CAPTION"), ftString, 255);
    Statuses.SetActive(true);
}

void TSysDM::RegisterDocumentClass(int64_t AID, const QString &ACaption, const GUID &AClsid)
{
    // Registering an ID again replaces it: the old row is deleted and a new one appended, so the
    // class moves to the end of the store.
    const int row = DocumentClasses.Locate(QStringLiteral("ID"), {QString::number(AID)});
    if (row >= 0)
        DocumentClasses.DeleteRow(row);
    DocumentClasses.AddRow({{QStringLiteral("ID"), Variant(static_cast<long long>(AID))},
                            {QStringLiteral("CAPTION"), Variant(ACaption)},
                            {QStringLiteral("CLSID"), Variant(GUIDToString(AClsid))}});
}

void TSysDM::RegisterStatus(int64_t ADocumentClassID, int64_t AStatusID, const QString &ACaption)
{
    // No duplicate check: the same class and status registered twice gives two rows, and
    // LocateStatus reports the one Locate finds.
    Statuses.AddRow({{QStringLiteral("DOCUMENTCLASS_ID"),
                      Variant(static_cast<long long>(ADocumentClassID))},
                     {QStringLiteral("DISPSTATUS_ID"), Variant(static_cast<long long>(AStatusID))},
                     {QStringLiteral("CAPTION"), Variant(ACaption)}});
}

bool TSysDM::LocateStatus(const QString &AKeyFields,
                          const QStringList &AValues,
                          QString &ACaption) const
{
    const int row = Statuses.Locate(AKeyFields, AValues);
    if (row < 0)
        return false;
    ACaption = Statuses.GetAsString(row, QStringLiteral("CAPTION"));
    return true;
}

QString TSysDM::DocumentClassCaption(int64_t AID) const
{
    const int row = DocumentClasses.Locate(QStringLiteral("ID"), {QString::number(AID)});
    return row < 0 ? QString() : DocumentClasses.GetAsString(row, QStringLiteral("CAPTION"));
}

GUID TSysDM::DocumentClassClsid(int64_t AID) const
{
    const int row = DocumentClasses.Locate(QStringLiteral("ID"), {QString::number(AID)});
    if (row < 0)
        throw Exception(QStringLiteral("Класс документов %1 не зарегистрирован").arg(AID));
    return StringToGUID(DocumentClasses.GetAsString(row, QStringLiteral("CLSID")));
}

TSysDM &SysDM()
{
    // Built on the first SysDM() call, so the stores are set up and active before any
    // registration.
    static TSysDM module;
    return module;
}

void DocShow(const QString &AInstanceLink, int64_t ADocumentClassID, const QString &AParams)
{
    const GUID clsid = SysDM().DocumentClassClsid(ADocumentClassID);
    // The client's COM runtime (the framework's own) is set up for the main thread with the first
    // document it opens, and stays so while the process runs: the documents' libraries stay
    // loaded.
    static const HRESULT comReady = CoInitialize();
    // The first call's result is kept, so a failed setup makes every later DocShow fail without
    // trying again.
    if (FAILED(comReady))
        RaiseObjectError(nullptr, comReady, QStringLiteral("COM"));
    ComPtr<IStdDocument> document;
    HRESULT hr = CoCreateInstance(clsid,
                                  nullptr,
                                  CLSCTX_INPROC_SERVER,
                                  IStdDocument::IID,
                                  document.put_void());
    if (FAILED(hr))
        RaiseObjectError(nullptr, hr, QStringLiteral("Документ класса %1").arg(ADocumentClassID));
    // Initialize must precede OpenDocument: the object gets the kernel and parameters before it
    // sees the document.
    hr = document->Initialize(LocalKernel(), AParams);
    if (FAILED(hr))
        RaiseObjectError(document.get(), hr, QStringLiteral("Документ"));
    // Builds e.g. <DOCUMENT DOCUMENTCLASS_ID="12" ID="340"/> for class 12 and link "340"; with an
    // empty link the ID attribute is left out, which opens a new document.
    const IXMLDOMDocument xml = IXMLDOMDocument::Create();
    const IXMLDOMElement root = xml.createElement(QStringLiteral("DOCUMENT"));
    xml.appendChild(root);
    root.setAttribute(QStringLiteral("DOCUMENTCLASS_ID"), QString::number(ADocumentClassID));
    if (!AInstanceLink.isEmpty())
        root.setAttribute(QStringLiteral("ID"), AInstanceLink);
    hr = document->OpenDocument(root.xml());
    if (FAILED(hr))
        RaiseObjectError(document.get(), hr, QStringLiteral("Документ"));
    QWidget *form = nullptr;
    document->GetForm(form);
    // With no form the object is not kept; the local pointer releases it on return.
    if (!form)
        return;
    // Stored before the watch is attached, so the close watch always finds the object in the list.
    OpenDocuments().append(document);
    new TDocumentCloseWatch(form, document.get());
    form->show();
}

void JobFinEvent(IExecXMLResult *AResult)
{
    // A null result is ignored and the kernel is not notified.
    if (!AResult)
        return;
    const QString error = AResult->GetErrorText();
    if (!error.isEmpty()) {
        TMsgDlg::ShowDlg(mtError, nullptr, error, QString(), mbOK);
    } else {
        const IXMLDOMDocument reply = Tolvex::ParseResult(AResult->GetResultText());
        const IXMLDOMElement root = reply.documentElement();
        // fileName() drops any folder part the server sent, so the file can only land in
        // RuntimePath.
        const QString fileName = QFileInfo(GetAttrValue(root, QStringLiteral("FILE_NAME")))
                                         .fileName();
        if (!fileName.isEmpty()) {
            // Only a folder this user alone can write holds a file the shell will open.
            const QString path = QDir(RuntimePath()).filePath(fileName);
            QFile file(path);
            // NewOnly fails on an existing file; then it is removed and opened once more, and if
            // that fails too the throw skips the notification below.
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
                && !(QFile::remove(path) && file.open(QIODevice::WriteOnly | QIODevice::NewOnly)))
                throw Exception(QStringLiteral("Не удалось записать файл \"%1\"").arg(path));
            file.write(GetCDATABinaryValue(root, QStringLiteral("FILE_DATA")));
            file.close();
            ShellStart(path, {});
        }
    }
    // True when the job had no error text, false otherwise.
    LocalKernel()->Notify(NOTIFY_JOB_FINISHED, Variant(error.isEmpty()));
}

TStdCachedDM::TStdCachedDM() = default;
TStdCachedDM::~TStdCachedDM() = default;

TNDataStore &TStdCachedDM::AddStore(const QString &AName)
{
    // operator[] creates an empty slot on first use; a later call with the same name in another
    // case returns the first store and keeps its name.
    auto &slot = FStores[AName.toUpper()];
    if (!slot)
        slot = std::make_unique<TNDataStore>(AName);
    return *slot;
}

TNDataStore *TStdCachedDM::FindStore(const QString &AName) const
{
    const auto it = FStores.find(AName.toUpper());
    return it == FStores.end() ? nullptr : it->second.get();
}

void TStdCachedDM::DoOpen()
{
    // Stores open in the map's order of upper-cased names; already active ones are skipped, so
    // nothing is fetched twice.
    for (const auto &[name, store] : FStores)
        if (!store->Active())
            store->SetActive(true);
}
