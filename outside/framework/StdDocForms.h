#pragma once

#include "outside/framework/FrameworkExport.h"
#include "outside/framework/NDataStore.h"
#include "outside/framework/StdForms.h"

#include "platform/data/DataSource.h"
#include "platform/xml/XMLDom.h"

#include <QAction>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QToolBar>

#include <functional>

// The client's document form: the document's header in a one-row data store (str_Doc, shown
// through cds_Doc_ and ds_Doc), exchanged with the server as an XML element, in one of three
// modes (new, edit, view) with a caption for each. Editors on the form are read-only in view
// mode unless excluded with AddIgnoreEditor. Main thread only.
//
// The server's document processor (the form's processor name is the task's root element) answers:
//   <P action="get" ID="…"/>                    → the document element, as FormToXML writes it
//   <P action="save"><DOCUMENT …/></P>          → <P ID="…"/>: the saved document's identifier
//   <P action="gen_number" DOCUMENTCLASS_ID="…" DOC_DATE="…"/> → <P DOC_NUMBER="…"/>
enum TDocFormMode { dfmNew, dfmEdit, dfmView };

// The client's file-open dialog: a title, the filters ("Текстовые файлы (*.txt)"), the filter it
// starts on (1: the first) and the file chosen. Through the dialog driver: an unattended run is
// answered from its list; the file it chose is then BASALT_DIALOG_FILE when that is set, else
// FileName as set before Execute (the log line names the file the dialog opened with).
class FRAMEWORK_EXPORT TOpenDialog
{
public:
    QString Title;
    QStringList Filters;
    int FilterIndex = 1;
    QString FileName;
    // True when the user chose a file (FileName).
    bool Execute(QWidget *AParent);
};

// The client's shared image list for tool buttons and actions, by index (4: open a file, 71:
// delete); an index it does not draw gives an empty icon.
FRAMEWORK_EXPORT QIcon DocImage(int AIndex);

class FRAMEWORK_EXPORT TStdDocForm : public TStdCustomForm
{
public:
    explicit TStdDocForm(QWidget *AParent = nullptr);
    ~TStdDocForm() override;

    // AProcessorName: the server's document processor; AClassNumber: the document class. The
    // form then shows a new document.
    virtual void Init(const QString &AProcessorName, IClientObject *AObj, int AClassNumber);
    using TStdCustomForm::Init;

    // Reads the document: the element's attributes that name header fields fill the header's
    // one row; the mode becomes view for DocAction="View", edit when the element has an ID, new
    // otherwise. A new document belongs to the form's class and is dated the work date unless the
    // element says otherwise; a copy (DocAction="InsertCopy", any case) is a new document that
    // keeps none of its original's identity (ID, VERSION, DOCUMENT_ID, DISPSTATUS_ID).
    virtual void XMLToForm(const IXMLDOMElement &AElement);
    // Writes the header's non-null fields as attributes of AElement.
    virtual void FormToXML(const IXMLDOMElement &AElement);

    // Opens the document the client hands over (DocShow): a document element with an ID is
    // fetched from the processor (keeping the element's DocAction), any other is read as it is.
    void OpenDocument(const QString &AXML);
    // OkAction: writes the document, has the processor save it and reads the saved document back
    // (edit mode, not modified). Raises the server's errors; the form keeps what the user entered.
    void Save();
    // GenNumberAction: a new document number from the processor into DOC_NUMBER.
    void GenNumber();

    void SetNewCaption(const QString &AValue);
    void SetEditCaption(const QString &AValue);
    void SetViewCaption(const QString &AValue);
    TDocFormMode CurMode() const { return FCurMode; }
    void SetCurMode(TDocFormMode AValue);
    // Excludes an editor from the mode's read-only handling (it keeps what the form set).
    void AddIgnoreEditor(QWidget *AEditor);
    bool Modified() const { return FModified; }
    void SetModified(bool AValue = true) { FModified = AValue; }
    QString ProcessorName() const { return FProcessorName; }
    int ClassNumber() const { return FClassNumber; }

    TNDataStore str_Doc{QStringLiteral("DOCUMENT")};
    TNDataSet cds_Doc_;
    TDataSource ds_Doc;
    QToolBar *tbDoc = nullptr;
    QAction *OkAction = nullptr;
    QAction *CancelAction = nullptr;
    QAction *GenNumberAction = nullptr;
    // Where descendants put their controls.
    QWidget *pnlClient = nullptr;

protected:
    // After the mode changed (captions and read-only states are set already).
    virtual void OnCurModeChanged();
    // Runs an action's handler; what it raises is reported to the user in the error box (the
    // silent abort is not).
    void RunAction(const std::function<void()> &AProc);

private:
    void ApplyMode();
    // The processor's reply to a request built by AFill on a new root named after the processor.
    IXMLDOMElement ProcessorCall(const QString &AAction,
                                 const std::function<void(const IXMLDOMElement &)> &AFill);

    QString FProcessorName;
    int FClassNumber = 0;
    TDocFormMode FCurMode = dfmNew;
    QString FCaptions[3];
    QList<QPointer<QWidget>> FIgnoredEditors;
    bool FModified = false;
};

// The data-aware document form is the document form: its header lives in the data store.
using TStdDocDBForm = TStdDocForm;
