#pragma once

#include "outside/framework/FrameworkExport.h"
#include "outside/framework/Navarch_TLB.h"

#include <QString>
#include <QWidget>

// The base of the client's forms: a top-level window that a module object creates, owns and
// initialises with itself. Main thread only.
class FRAMEWORK_EXPORT TStdCustomForm : public QWidget
{
public:
    explicit TStdCustomForm(QWidget *AParent = nullptr);
    ~TStdCustomForm() override;

    // Binds the form to its module object (not owned: the object owns the form) and the edit
    // parameters.
    virtual void Init(IClientObject *AObj, const QString &AEditParams);
    // The module object that owns the form.
    IClientObject *get_Obj() const { return FObj; }
    QString EditParams() const { return FEditParams; }

private:
    IClientObject *FObj = nullptr;
    QString FEditParams;
};
