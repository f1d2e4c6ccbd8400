/*
 * Sets up the incoming exchange document form: the common exchange document form with its own
 * captions, plus the file loading and deleting actions that the common Init hides.
 */
#include "tarvo/ImportDoc_Form.h"

TImportDocForm::TImportDocForm(QWidget *AParent)
    : TTarvoDocForm(AParent)
{
    setWindowTitle(QStringLiteral("Входящий документ"));
}

void TImportDocForm::Init(const QString &AProcessorName, IClientObject *AObj, int AClassNumber)
{
    SetNewCaption(QStringLiteral("Новый Входящий документ"));
    SetEditCaption(QStringLiteral("Редактирование Входящего документа"));
    SetViewCaption(QStringLiteral("Просмотр Входящего документа"));
    TTarvoDocForm::Init(AProcessorName, AObj, AClassNumber);
    // An incoming document is made from the files it arrived as.
    for (QAction *action : {act_LoadFiles, act_DeleteFiles}) {
        action->setVisible(true);
        action->setEnabled(true);
    }
    act_FilesSeparator->setVisible(true);
    // The actions are visible now, so their enabled state is recomputed. Loading needs an empty
    // body, deleting needs at least one file, and neither is available in view mode.
    act_LoadFilesUpdate();
    act_DeleteFilesUpdate();
}
