#pragma once

#include "tarvo/TarvoDoc_Form.h"

// An outgoing exchange document (document class 26002), with the status the outside system
// reported for it.
class TExportDocForm : public TTarvoDocForm
{
public:
    explicit TExportDocForm(QWidget *AParent = nullptr);

    void Init(const QString &AProcessorName, IClientObject *AObj, int AClassNumber) override;
    using TTarvoDocForm::Init;

    TKsFieldLabel *lbl_ExtStatus = nullptr;
    TDBReferenceEdit *edt_ExtStatus = nullptr;
};
