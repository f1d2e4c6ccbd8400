#pragma once

#include "outside/framework/FrameworkExport.h"
#include "outside/framework/NDataStore.h"
#include "outside/framework/StdForms.h"

#include "platform/data/DataSource.h"
#include "platform/xml/XMLDom.h"

#include <QAction>
#include <QList>
#include <QPointer>
#include <QToolBar>

// The client's document form: the document's header in a one-row data store (str_Doc, shown
// through cds_Doc_ and ds_Doc), exchanged with the server as an XML element, in one of three
// modes (new, edit, view) with a caption for each. Editors on the form are read-only in view
// mode unless excluded with AddIgnoreEditor. Main thread only.
enum TDocFormMode { dfmNew, dfmEdit, dfmView };

class FRAMEWORK_EXPORT TStdDocForm : public TStdCustomForm
{
public:
    explicit TStdDocForm(QWidget *AParent = nullptr);
    ~TStdDocForm() override;

    // AProcessorName: the server's document processor; AClassNumber: the document class.
    virtual void Init(const QString &AProcessorName, IClientObject *AObj, int AClassNumber);
    using TStdCustomForm::Init;

    // Reads the document: the element's attributes that name header fields fill the header's
    // one row; the mode becomes view for DocAction="View", edit when the element has an ID, new
    // otherwise.
    virtual void XMLToForm(const IXMLDOMElement &AElement);
    // Writes the header's non-null fields as attributes of AElement.
    virtual void FormToXML(const IXMLDOMElement &AElement);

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

private:
    void ApplyMode();
    QString FProcessorName;
    int FClassNumber = 0;
    TDocFormMode FCurMode = dfmNew;
    QString FCaptions[3];
    QList<QPointer<QWidget>> FIgnoredEditors;
    bool FModified = false;
};

// The data-aware document form is the document form: its header lives in the data store.
using TStdDocDBForm = TStdDocForm;
