#include "tarvo/TarvoModules.h"

#include "tarvo/ExportDoc_Form.h"
#include "tarvo/ImportDoc_Form.h"
#include "tarvo/TarvoConst.h"

namespace {

[[noreturn]] void FormNotAvailable(const QString &AFormClass, const QString &ACaption)
{
    throw EFormNotAvailable(
            QStringLiteral("Форма «%1» (%2) в этой версии модуля TARVO ещё не доступна.")
                    .arg(ACaption, AFormClass));
}

} // namespace

void TImportDocModule::InternalInit()
{
    FormNotAvailable(QStringLiteral("TImportDocListForm"),
                     QStringLiteral("Список входящих документов"));
}

void TExportDocModule::InternalInit()
{
    FormNotAvailable(QStringLiteral("TExportDocListForm"),
                     QStringLiteral("Список исходящих документов"));
}

void TImportDocDocument::InternalInit()
{
    TStdDocument::InternalInit();
    auto *form = new TImportDocForm;
    set_Form(form);
    form->Init(TARVO_DOC_PROCESSOR, ClientObject(), TARVO_IMPORT_DOC_CLASS);
}

void TExportDocDocument::InternalInit()
{
    TStdDocument::InternalInit();
    auto *form = new TExportDocForm;
    set_Form(form);
    form->Init(TARVO_DOC_PROCESSOR, ClientObject(), TARVO_EXPORT_DOC_CLASS);
}

void TTarvoDocTypeListModule::InternalInit()
{
    TClientObject::InternalInit();
    FormNotAvailable(QStringLiteral("TTarvoFkDocTypeListForm"),
                     QStringLiteral("Типы документов обмена"));
}

void TTarvoDocTypeListReference::InternalInit()
{
    TStdReferenceObject::InternalInit();
    FormNotAvailable(QStringLiteral("TTarvoFkDocTypeListForm"),
                     QStringLiteral("Типы документов обмена"));
}

void TAboutFormModule::InternalInit()
{
    FormNotAvailable(QStringLiteral("TAboutForm"), QStringLiteral("О программе"));
}

void TTarvoAboutFormModule::InternalInit()
{
    FormNotAvailable(QStringLiteral("TTarvoAboutForm"), QStringLiteral("О программе"));
}
