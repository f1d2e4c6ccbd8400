#include "tarvo/TarvoModules.h"

#include "tarvo/ExportDocList_Form.h"
#include "tarvo/ImportDocList_Form.h"
#include "tarvo/TarvoAbout_Form.h"
#include "tarvo/TarvoConst.h"
#include "tarvo/TarvoFkDocTypeList_Form.h"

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
    auto *form = new TImportDocListForm;
    set_Form(form);
    form->Init(ClientObject(), EditParams(), TARVO_IMPORT_DOC_CLASS);
}

void TExportDocModule::InternalInit()
{
    auto *form = new TExportDocListForm;
    set_Form(form);
    form->Init(ClientObject(), EditParams(), TARVO_EXPORT_DOC_CLASS);
}

void TImportDocDocument::InternalInit()
{
    TStdDocument::InternalInit();
    FormNotAvailable(QStringLiteral("TImportDocForm"), QStringLiteral("Входящий документ"));
}

void TExportDocDocument::InternalInit()
{
    TStdDocument::InternalInit();
    FormNotAvailable(QStringLiteral("TExportDocForm"), QStringLiteral("Исходящий документ"));
}

void TTarvoDocTypeListModule::InternalInit()
{
    TClientObject::InternalInit();
    auto *form = new TTarvoFkDocTypeListForm;
    set_Form(form);
    form->Init(TARVO_FK_DOC_TYPE, ClientObject(), false, QString());
}

void TTarvoDocTypeListReference::InternalInit()
{
    TStdReferenceObject::InternalInit();
    auto *form = new TTarvoFkDocTypeListForm;
    set_Form(form);
    form->OnChoose = [this](const Variant &AKey) { SetSelectedKey(AKey); };
    form->Init(TARVO_FK_DOC_TYPE, ClientObject(), true, EditParams());
}

void TAboutFormModule::InternalInit()
{
    auto *form = new TAboutForm;
    set_Form(form);
    form->Init(ClientObject(), QString());
}

void TTarvoAboutFormModule::InternalInit()
{
    auto *form = new TTarvoAboutForm;
    set_Form(form);
    form->Init(ClientObject(), QString());
}
