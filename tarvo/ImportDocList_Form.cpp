/*
 * Lists incoming exchange documents: the common exchange document list fixed to class 26001.
 */
#include "tarvo/ImportDocList_Form.h"

#include "tarvo/TarvoConst.h"

TImportDocListForm::TImportDocListForm(QWidget *AParent)
    : TTarvoDocList(TARVO_IMPORT_DOC_CLASS, AParent)
{
    setWindowTitle(QStringLiteral("Список входящих документов"));
}
