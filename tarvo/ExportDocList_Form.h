#pragma once

#include "tarvo/TarvoDocList_Form.h"

// The list of outgoing exchange documents (document class 26002): they are made by the
// exchange, never from the list, and they carry the external status the other side reported,
// which the list can filter by.
class TExportDocListForm : public TTarvoDocList
{
public:
    explicit TExportDocListForm(QWidget *AParent = nullptr);

    // The list's Init, then no creation of documents.
    void Init(IClientObject *AObj, const QString &AEditParams, int64_t ACreateClass) override;
    using TTarvoDocList::Init;
    // The common filters and EXTSTATUS_ID_LIST.
    void SetDataStoreParams() override;

    QLabel *lblExtDocStatusRef = nullptr;
    TReferenceEdit *cmb_flrExtDocStatusRef = nullptr;
};
