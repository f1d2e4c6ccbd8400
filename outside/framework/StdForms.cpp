/*
 * A top-level window base that records its module object and edit parameters on Init.
 */
#include "outside/framework/StdForms.h"

TStdCustomForm::TStdCustomForm(QWidget *AParent)
    : QWidget(AParent, Qt::Window)
{}

TStdCustomForm::~TStdCustomForm() = default;

void TStdCustomForm::Init(IClientObject *AObj, const QString &AEditParams)
{
    FObj = AObj;
    FEditParams = AEditParams;
}
