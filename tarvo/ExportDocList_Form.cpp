/*
 * Lists outgoing exchange documents. It adds an external-status reference filter to the inherited
 * filter panel, turns off creating documents after the base Init, and passes the chosen status to
 * the data store as EXTSTATUS_ID_LIST.
 */
#include "tarvo/ExportDocList_Form.h"

#include "tarvo/TarvoConst.h"

#include <QGridLayout>

TExportDocListForm::TExportDocListForm(QWidget *AParent)
    : TTarvoDocList(TARVO_EXPORT_DOC_CLASS, AParent)
{
    setWindowTitle(QStringLiteral("Список исходящих документов"));
    lblExtDocStatusRef = new QLabel(QStringLiteral("Внешний статус:"), pnlFilter);
    lblExtDocStatusRef->setObjectName(QStringLiteral("lblExtDocStatusRef"));
    cmb_flrExtDocStatusRef = new TReferenceEdit(pnlFilter);
    cmb_flrExtDocStatusRef->setObjectName(QStringLiteral("cmb_flrExtDocStatusRef"));
    // One status at a time: the list's filter holds a single value.
    cmb_flrExtDocStatusRef->SetReference(QStringLiteral("EXTSTATUS"),
                                         QStringLiteral("ID"),
                                         QStringLiteral("CAPTION"));
    // A new status marks the filter as changed, like the list's other filters.
    cmb_flrExtDocStatusRef->OnChange = [this] { SetFilterChanged(); };
    // The type filter gives up half its room to the status.
    FilterLayout->removeWidget(edtFkDocType);
    // Re-added at row 1, column 5 so that columns 6 and 7 hold the status label and editor.
    FilterLayout->addWidget(edtFkDocType, 1, 5);
    FilterLayout->addWidget(lblExtDocStatusRef, 1, 6, Qt::AlignRight);
    FilterLayout->addWidget(cmb_flrExtDocStatusRef, 1, 7);
}

void TExportDocListForm::Init(IClientObject *AObj, const QString &AEditParams, int64_t ACreateClass)
{
    TTarvoDocList::Init(AObj, AEditParams, ACreateClass);
    // Applied after the base Init has run.
    SetCanCreateNew(false);
}

void TExportDocListForm::SetDataStoreParams()
{
    TTarvoDocList::SetDataStoreParams();
    // The selected status ID goes to the store as text under EXTSTATUS_ID_LIST.
    DataStore.SetParam(QStringLiteral("EXTSTATUS_ID_LIST"),
                       Variant(VarToStr(cmb_flrExtDocStatusRef->Value())));
}
