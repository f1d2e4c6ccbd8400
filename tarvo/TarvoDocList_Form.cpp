/*
 * Builds the list of exchange documents of one class: a store over the server provider TARVODOC,
 * the grid's columns with two lookup columns, and a second filter row for number, type and date
 * kind. The constructor needs the reference module to exist, because RequireRefDM raises
 * otherwise. Init then hides the copy and delete actions and opens the organisation and type
 * lookups, tolerating their failures. Each filter control only marks the filter changed.
 * SetDataStoreParams turns the controls' state into the store's parameters for the next fetch,
 * with the class taken from the form's tag.
 */
#include "tarvo/TarvoDocList_Form.h"

#include "tarvo/Ref_DM.h"
#include "tarvo/TarvoConst.h"

#include "basalt/controls/KsFieldLabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>

namespace {

// The list's fields with their labels. The grid shows the columns set below and nothing else:
// the other fields serve the filters, the lookups and the documents the list opens.
const std::vector<TListFieldDef> ListFields = {
        {"VERSION", ftLargeint, 0, nullptr},
        {"BUDGET_ID", ftLargeint, 0, nullptr},
        {"DOC_NUMBER", ftString, 20, "Номер"},
        {"ID", ftLargeint, 0, nullptr},
        {"DOC_DATE", ftDateTime, 0, "Дата"},
        {"ORG_ID", ftLargeint, 0, nullptr},
        {"CARRY_DATE", ftDateTime, 0, "Дата обработки"},
        {"DOCUMENTCLASS_ID", ftLargeint, 0, nullptr},
        {"GUID_FK", ftString, 50, nullptr},
        {"MARKER_ID", ftLargeint, 0, "Тип документа"},
        {"DISPSTATUS_ID", ftLargeint, 0, nullptr},
        {"DOCUMENT_ID", ftLargeint, 0, nullptr},
        {"OPERTYPE_ID", ftLargeint, 0, nullptr},
        {"AMOUNT", ftCurrency, 0, nullptr},
        {"FOREIGN_KEY", ftString, 50, nullptr},
        {"DESCRIPTION", ftString, 255, nullptr},
        {"PARENT_ID", ftLargeint, 0, nullptr},
        {"EXTSTATUS_ID", ftLargeint, 0, nullptr},
        {"SCHEMA_VERSION", ftString, 255, nullptr},
};

// The grid's column order. ORG_LU and MARKER_NAME are the lookup fields added in the constructor,
// not fields of the store.
const QStringList GridColumns = {QStringLiteral("DOC_NUMBER"),
                                 QStringLiteral("DOC_DATE"),
                                 QStringLiteral("CARRY_DATE"),
                                 QStringLiteral("DocStatus_Name"),
                                 QStringLiteral("MARKER_NAME"),
                                 QStringLiteral("ORG_LU")};

} // namespace

// The tag is only kept here; DocClassId gets it in FormCreate at the end of the constructor.
TTarvoDocList::TTarvoDocList(int ATag, QWidget *AParent)
    : TStdDocListForm(AParent)
    , DataStore(str_List)
    , FTag(ATag)
{
    setObjectName(QStringLiteral("TarvoDocList"));
    resize(920, 520);

    DataStore.ProviderName = QStringLiteral("TARVODOC");
    DataStore.KeyFields = QStringLiteral("ID");
    // Rows are sorted by document date, then number, then ID. Packets of 100 records are used,
    // where the type reference uses -1 to take all rows in one fetch.
    DataStore.IndexFieldNames = QStringLiteral("DOC_DATE;DOC_NUMBER;ID");
    DataStore.PacketRecords = 100;
    DataStore.HeadFields = {QStringLiteral("RECORD_COUNT")};
    // The store's fields, in the store's own order; the labels and grid columns come from
    // ListFields and GridColumns. Size 0 is used for the non-string types.
    const std::pair<const char *, std::pair<TFieldType, int>> storeFields[]
            = {{"ORG_ID", {ftLargeint, 0}},
               {"MARKER_ID", {ftLargeint, 0}},
               {"CARRY_DATE", {ftDateTime, 0}},
               {"VERSION", {ftLargeint, 0}},
               {"BUDGET_ID", {ftLargeint, 0}},
               {"DOC_NUMBER", {ftString, 20}},
               {"ID", {ftLargeint, 0}},
               {"DOC_DATE", {ftDateTime, 0}},
               {"DOCUMENTCLASS_ID", {ftLargeint, 0}},
               {"DISPSTATUS_ID", {ftLargeint, 0}},
               {"DOCUMENT_ID", {ftLargeint, 0}},
               {"GUID_FK", {ftString, 50}},
               {"OPERTYPE_ID", {ftLargeint, 0}},
               {"AMOUNT", {ftCurrency, 0}},
               {"FOREIGN_KEY", {ftString, 50}},
               {"DESCRIPTION", {ftString, 255}},
               {"PARENT_ID", {ftLargeint, 0}},
               {"EXTSTATUS_ID", {ftLargeint, 0}},
               {"SCHEMA_VERSION", {ftString, 255}}};
    for (const auto &[name, type] : storeFields)
        DataStore.AddField(QString::fromLatin1(name), type.first, type.second);

    DefineListFields(ListFields, GridColumns);
    // ORG_LU shows the CAPTION of the organisation whose ID equals ORG_ID, looked up in FOrgSet,
    // which OpenLookups opens.
    AddLookupField(QStringLiteral("ORG_LU"),
                   100,
                   QStringLiteral("Организация"),
                   QStringLiteral("ORG_ID"),
                   &FOrgSet,
                   QStringLiteral("ID"),
                   QStringLiteral("CAPTION"));
    // MARKER_NAME shows the MARKER code (size 10, as in the reference) of the type whose ID equals
    // MARKER_ID. RequireRefDM raises Exception when the module has not been created, so this form
    // cannot be built before the library's initialisation.
    AddLookupField(QStringLiteral("MARKER_NAME"),
                   10,
                   QStringLiteral("Тип документа"),
                   QStringLiteral("MARKER_ID"),
                   &RequireRefDM().cds_FK_DOC_TYPE_,
                   QStringLiteral("ID"),
                   QStringLiteral("MARKER"));
    // ds_List serves the data-aware controls of the filter panel, such as lblDocType.
    ds_List.SetDataSet(&cds_List);

    // The organisation reference only needs ID and CAPTION for ORG_LU.
    FOrgStore.ProviderName = QStringLiteral("ORG");
    FOrgStore.KeyFields = QStringLiteral("ID");
    FOrgStore.AddField(QStringLiteral("ID"), ftLargeint);
    FOrgStore.AddField(QStringLiteral("CAPTION"), ftString, 255);
    FOrgSet.SetDataStore(&FOrgStore);

    // The second row of the filter panel: number, type and which date the period applies to.
    lbl_flrDicNumber = new QLabel(QStringLiteral("№"), pnlFilter);
    lbl_flrDicNumber->setObjectName(QStringLiteral("lbl_flrDicNumber"));
    FilterLayout->addWidget(lbl_flrDicNumber, 1, 0, Qt::AlignRight);
    cmbNum = new QComboBox(pnlFilter);
    cmbNum->setObjectName(QStringLiteral("cmbNum"));
    // The item order is the index sent as DOC_NUMBER_STRICT: 0 equal, 1 begins with, 2 ends with,
    // 3 contains.
    cmbNum->addItems({QStringLiteral("равен"),
                      QStringLiteral("начинается с"),
                      QStringLiteral("оканчивается на"),
                      QStringLiteral("содержит")});
    cmbNum->setCurrentIndex(0);
    cmbNum->setToolTip(QStringLiteral("Номер равен"));
    FilterLayout->addWidget(cmbNum, 1, 1);
    edt_flrDocNumber = new QLineEdit(pnlFilter);
    edt_flrDocNumber->setObjectName(QStringLiteral("edt_flrDocNumber"));
    // The number editor spans columns 2 and 3 of the filter row.
    FilterLayout->addWidget(edt_flrDocNumber, 1, 2, 1, 2);
    lblDocType = new TKsFieldLabel(pnlFilter);
    lblDocType->setObjectName(QStringLiteral("lblDocType"));
    lblDocType->SetCaption(QStringLiteral("Тип документа"));
    lblDocType->SetDataSource(&ds_List);
    lblDocType->SetDataField(QStringLiteral("MARKER_ID"));
    FilterLayout->addWidget(lblDocType, 1, 4, Qt::AlignRight);
    edtFkDocType = new TReferenceEdit(pnlFilter);
    edtFkDocType->setObjectName(QStringLiteral("edtFkDocType"));
    // The reference allows several types to be chosen; its value is the ID and it shows MARKER.
    edtFkDocType->SetReference(TARVO_FK_DOC_TYPE,
                               QStringLiteral("ID"),
                               QStringLiteral("MARKER"),
                               QStringLiteral("MULTISELECT=1"));
    FilterLayout->addWidget(edtFkDocType, 1, 5, 1, 3);
    rgDateFilterType = new QGroupBox(QStringLiteral("Фильтр по дате"), pnlFilter);
    rgDateFilterType->setObjectName(QStringLiteral("rgDateFilterType"));
    rgDateFilterTypeItems = new QButtonGroup(rgDateFilterType);
    auto *items = new QHBoxLayout(rgDateFilterType);
    items->setContentsMargins(6, 2, 6, 2);
    for (const QString &caption : {QStringLiteral("документа"), QStringLiteral("обработки")}) {
        auto *button = new QRadioButton(caption, rgDateFilterType);
        // Each button's id is the number of buttons already in the group, so the document date
        // gets 0 and the processing date gets 1, the two cases SetDataStoreParams handles.
        rgDateFilterTypeItems->addButton(button, rgDateFilterTypeItems->buttons().size());
        items->addWidget(button);
    }
    // The period applies to the document date until the user picks the processing date.
    rgDateFilterTypeItems->button(0)->setChecked(true);
    // The date kind group occupies column 8 across both filter rows. Column 9 takes the spare
    // width, so the filters keep their size.
    FilterLayout->addWidget(rgDateFilterType, 0, 8, 2, 1);
    FilterLayout->setColumnStretch(8, 0);
    FilterLayout->setColumnStretch(9, 1);

    // A change only marks the filter as changed and does not fetch; only Enter in the number field
    // fetches at once.
    connect(cmbNum, &QComboBox::currentIndexChanged, this, [this] { SetFilterChanged(); });
    connect(edt_flrDocNumber, &QLineEdit::textChanged, this, [this] { SetFilterChanged(); });
    // Enter in the number fetches with the number typed.
    connect(edt_flrDocNumber, &QLineEdit::returnPressed, this, [this] {
        RunAction([this] { RefreshList(); });
    });
    connect(rgDateFilterTypeItems, &QButtonGroup::idClicked, this, [this] { SetFilterChanged(); });
    // The reference editor reports changes through its OnChange callback rather than a signal.
    edtFkDocType->OnChange = [this] { SetFilterChanged(); };
    // Runs last, after every control exists.
    FormCreate();
}

TTarvoDocList::~TTarvoDocList()
{
    // The lookups' organisations go before the list's data set does.
    fr_List->SetDataSet(nullptr);
    cds_List.Close();
    ds_List.SetDataSet(nullptr);
    FOrgSet.SetDataStore(nullptr);
}

void TTarvoDocList::FormCreate()
{
    // For example, the incoming list is built with tag 26001 and so lists class 26001.
    DocClassId = FTag;
}

void TTarvoDocList::Init(IClientObject *AObj, const QString &AEditParams, int64_t ACreateClass)
{
    TStdDocListForm::Init(AObj, AEditParams, ACreateClass);
    // Copying is both disabled and hidden, while deleting is only hidden.
    fr_List->NewCopyAction->setEnabled(false);
    fr_List->NewCopyAction->setVisible(false);
    fr_List->DeleteAction->setVisible(false);
    // The lookups open after the base Init; a failure in either is logged and leaves its column
    // empty.
    OpenLookups();
}

void TTarvoDocList::OpenLookups()
{
    // A list without the names of types or organisations still lists its documents: a failing
    // reference leaves its column empty.
    if (TRefDM *ref = RefDM()) {
        try {
            ref->cds_FK_DOC_TYPE_.Open();
        } catch (const std::exception &e) {
            qWarning("tarvo: the exchange document types were not loaded: %s", e.what());
        }
    }
    try {
        FOrgSet.Open();
    } catch (const std::exception &e) {
        qWarning("tarvo: the organisations were not loaded: %s", e.what());
    }
}

void TTarvoDocList::SetDataStoreParams()
{
    // The base parameters are set first; the ones below are added after them.
    TStdDocListForm::SetDataStoreParams();
    DataStore.SetParam(QStringLiteral("DOCUMENTCLASS_ID_LIST"),
                       Variant(QString::number(DocClassId)));
    DataStore.SetParam(QStringLiteral("DOC_NUMBER"), Variant(edt_flrDocNumber->text()));
    DataStore.SetParam(QStringLiteral("DOC_NUMBER_STRICT"),
                       Variant(QString::number(cmbNum->currentIndex())));
    // The chosen type IDs, as the reference editor's value converted to a string.
    DataStore.SetParam(QStringLiteral("MARKER_ID_LIST"), Variant(VarToStr(edtFkDocType->Value())));
    // The period from the base's date editors goes to one pair of parameters and the other pair is
    // emptied. For example, with the processing date chosen, CARRY_FROM and CARRY_TO get the
    // period and DATE_FROM and DATE_TO get "".
    const QString from = edt_flrDateFrom->ParamText();
    const QString to = edt_flrDateTo->ParamText();
    switch (rgDateFilterTypeItems->checkedId()) {
    case 0:
        DataStore.SetParam(QStringLiteral("DATE_FROM"), Variant(from));
        DataStore.SetParam(QStringLiteral("DATE_TO"), Variant(to));
        DataStore.SetParam(QStringLiteral("CARRY_FROM"), Variant(QString()));
        DataStore.SetParam(QStringLiteral("CARRY_TO"), Variant(QString()));
        break;
    case 1:
        DataStore.SetParam(QStringLiteral("DATE_FROM"), Variant(QString()));
        DataStore.SetParam(QStringLiteral("DATE_TO"), Variant(QString()));
        DataStore.SetParam(QStringLiteral("CARRY_FROM"), Variant(from));
        DataStore.SetParam(QStringLiteral("CARRY_TO"), Variant(to));
        break;
    // With no button checked (id -1), the four date parameters keep whatever values they already
    // had.
    default:
        break;
    }
}
