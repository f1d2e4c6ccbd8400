/*
 * The edit form of an outgoing document. It adds a read-only external-status reference field to
 * the inherited header and sets the new, edit and view captions before the base Init runs.
 */
#include "tarvo/ExportDoc_Form.h"

#include "basalt/controls/KsFieldLabel.h"

TExportDocForm::TExportDocForm(QWidget *AParent)
    : TTarvoDocForm(AParent)
{
    setWindowTitle(QStringLiteral("Исходящий документ"));
    lbl_ExtStatus = NewFieldLabel(QStringLiteral("EXTSTATUS_ID"));
    edt_ExtStatus = NewEditor<TDBReferenceEdit>(QStringLiteral("EXTSTATUS_ID"));
    edt_ExtStatus->SetReference(QStringLiteral("EXTSTATUS"),
                                QStringLiteral("ID"),
                                QStringLiteral("CAPTION"));
    edt_ExtStatus->setObjectName(QStringLiteral("edt_ExtStatus"));
    // The status is reported from outside, so the form shows it but never edits it.
    MakeReadOnly(edt_ExtStatus);
    AddHeaderRow(2, 1, lbl_ExtStatus, edt_ExtStatus);
}

void TExportDocForm::Init(const QString &AProcessorName, IClientObject *AObj, int AClassNumber)
{
    // The captions are set before the base Init.
    SetNewCaption(QStringLiteral("Новый Исходящий документ"));
    SetEditCaption(QStringLiteral("Редактирование Исходящего документа"));
    SetViewCaption(QStringLiteral("Просмотр Исходящего документа"));
    TTarvoDocForm::Init(AProcessorName, AObj, AClassNumber);
}
