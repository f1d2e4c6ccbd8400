#pragma once

#include "tarvo/TarvoDoc_Form.h"

// An incoming exchange document (document class 26001): the document the user loads from the
// files the outside system sent.
class TImportDocForm : public TTarvoDocForm
{
public:
    explicit TImportDocForm(QWidget *AParent = nullptr);

    void Init(const QString &AProcessorName, IClientObject *AObj, int AClassNumber) override;
    using TTarvoDocForm::Init;
};
