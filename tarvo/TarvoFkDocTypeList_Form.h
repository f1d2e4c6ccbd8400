#pragma once

#include "outside/framework/StdListForms.h"

// The exchange document types (the reference data module's shared store) as a list, and as a
// reference to choose a type from. Narrowed by IS_APP=1 (attachment types) or IS_APP=0 (main
// documents) in its parameters; a type whose IS_APP is not set is always offered. Main thread
// only.
class TTarvoFkDocTypeListForm : public TStdListForm
{
public:
    explicit TTarvoFkDocTypeListForm(QWidget *AParent = nullptr);
    ~TTarvoFkDocTypeListForm() override;

    // The list's Init; keeps the value of IS_APP of AParams (name=value pairs separated by
    // commas) and fetches the list. Raises Exception when the plug-in's reference module is
    // missing.
    void Init(const QString &AEditorName,
              IClientObject *AObj,
              bool AFlag,
              const QString &AParams) override;
    using TStdListForm::Init;

    // The attachment filter value; empty for none.
    QString IS_APP;
};
