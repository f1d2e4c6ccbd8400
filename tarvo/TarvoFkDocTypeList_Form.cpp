/*
 * The exchange document type list: Init attaches its data set to the reference module's shared
 * FK_DOC_TYPE store, and a record filter keeps rows by the IS_APP value read from Init's
 * parameters. Editing and deleting are hidden. The destructor detaches the form and hands the
 * store back to the module's own data set.
 */
#include "tarvo/TarvoFkDocTypeList_Form.h"

#include "tarvo/Ref_DM.h"

#include "outside/framework/ClientObject.h"

namespace {

const std::vector<TListFieldDef> TypeFields = {
        {"ID", ftLargeint, 0, nullptr},
        {"VERSION", ftLargeint, 0, nullptr},
        {"MARKER", ftString, 10, "Тип"},
        {"CAPTION", ftString, 1024, "Наименование документа"},
        {"IS_DOC", ftLargeint, 0, nullptr},
        {"IS_APP", ftLargeint, 0, nullptr},
        {"DOC_TYPE", ftMemo, 0, nullptr},
};

} // namespace

TTarvoFkDocTypeListForm::TTarvoFkDocTypeListForm(QWidget *AParent)
    : TStdListForm(AParent)
{
    setObjectName(QStringLiteral("TarvoFkDocTypeListForm"));
    setWindowTitle(QStringLiteral("Типы документов обмена"));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(14);
    setFont(tahoma);
    setMinimumSize(548, 313);
    resize(640, 360);
    // Only ID, MARKER and CAPTION are shown; the other fields are fetched without captions.
    DefineListFields(TypeFields,
                     {QStringLiteral("ID"), QStringLiteral("MARKER"), QStringLiteral("CAPTION")});
    // The types come from the exchange's configuration: they are looked at, not edited (a copy
    // would be a new one as well).
    for (QAction *action : {fr_List->EditAction, fr_List->DeleteAction})
        action->setVisible(false);
    SetCanCreateNew(false);
    cds_List.SetOnFilterRecord([this](TDataSet *ADataSet, bool &AAccept) {
        const TField *isApp = ADataSet->FieldByName(QStringLiteral("IS_APP"));
        // With IS_APP "1", a row whose IS_APP is 1 passes and one with 0 is dropped.
        AAccept = isApp->IsNull() || IS_APP.isEmpty() || isApp->AsString() == IS_APP;
    });
    cds_List.SetFiltered(true);
}

TTarvoFkDocTypeListForm::~TTarvoFkDocTypeListForm()
{
    fr_List->SetDataSet(nullptr);
    cds_List.SetDataStore(nullptr);
    // A store tells one data set of its changes: the module's own one follows it again.
    TRefDM *ref = RefDM();
    if (!ref)
        return;
    // The open state is read before the store is detached, so the module's set is reopened only if
    // it had been open.
    const bool active = ref->cds_FK_DOC_TYPE_.Active();
    ref->cds_FK_DOC_TYPE_.SetDataStore(nullptr);
    ref->cds_FK_DOC_TYPE_.SetDataStore(&ref->FK_DOC_TYPE);
    // A failed reopen only logs a warning, so the destructor never throws.
    try {
        if (active)
            ref->cds_FK_DOC_TYPE_.Open();
    } catch (const std::exception &e) {
        qWarning("tarvo: the exchange document types were not reopened: %s", e.what());
    }
}

void TTarvoFkDocTypeListForm::Init(const QString &AEditorName,
                                   IClientObject *AObj,
                                   bool AFlag,
                                   const QString &AParams)
{
    cds_List.SetDataStore(&RequireRefDM().FK_DOC_TYPE);
    TStdListForm::Init(AEditorName, AObj, AFlag, AParams);
    // IS_APP is read after the base Init, so SetFilterChanged makes the filter take its new value
    // before RefreshList fetches.
    IS_APP = EditParamValue(AParams, QStringLiteral("IS_APP"));
    SetFilterChanged();
    RefreshList();
}
