/*
 * Builds the form behind each module object the plug-in serves. Every InternalInit creates its
 * form, hands it to set_Form and only then calls the form's Init, passing ClientObject() so the
 * form works through the object that owns it. The two document objects, the reference and the
 * document-type list module run their base class's InternalInit before making the form; the other
 * list and about modules do not.
 */
#include "tarvo/TarvoModules.h"

#include "tarvo/ExportDocList_Form.h"
#include "tarvo/ExportDoc_Form.h"
#include "tarvo/ImportDocList_Form.h"
#include "tarvo/ImportDoc_Form.h"
#include "tarvo/TarvoAbout_Form.h"
#include "tarvo/TarvoConst.h"
#include "tarvo/TarvoFkDocTypeList_Form.h"

void TImportDocModule::InternalInit()
{
    auto *form = new TImportDocListForm;
    set_Form(form);
    // The list form takes the document class, so one form type serves both the incoming and the
    // outgoing list.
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
    // The base document is initialised first, so it is ready before its form is made and
    // initialised.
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
    auto *form = new TTarvoFkDocTypeListForm;
    set_Form(form);
    // The plain list: false and an empty string, where the reference passes true and its edit
    // parameters.
    form->Init(TARVO_FK_DOC_TYPE, ClientObject(), false, QString());
}

void TTarvoDocTypeListReference::InternalInit()
{
    TStdReferenceObject::InternalInit();
    auto *form = new TTarvoFkDocTypeListForm;
    set_Form(form);
    // Set before Init, so any key the form reports as chosen reaches SetSelectedKey on this
    // reference object.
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
