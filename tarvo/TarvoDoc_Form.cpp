/*
 * Builds the form of one exchange document from three stores. The header is str_Doc with cds_Doc_,
 * built from HeaderFields. The body is str_Body with cds_Body_, one row per attached file with its
 * content gzip-compressed and base64-encoded. The linked documents are str_linkDocs with
 * cds_linkDocs_. XMLToForm fills the body from the document's DOCBODY element and fetches the
 * links only when the document has TARVOLINKDOC elements; FormToXML writes both back. Loading
 * sends the chosen main file to the server, copies the server's reply into the header, and then
 * attaches sibling files that the reply's APP entries match. Opening a body row asks the server
 * for its file, and opening a link shows the linked document. Every header editor except the
 * remark is read-only.
 */
#include "tarvo/TarvoDoc_Form.h"

#include "tarvo/Ref_DM.h"
#include "tarvo/TarvoConst.h"

#include "basalt/controls/KsDBEdit.h"
#include "basalt/controls/KsDBMemo.h"
#include "basalt/controls/KsFieldLabel.h"
#include "basalt/controls/NLib.Dlgs.h"
#include "basalt/utils/StrUtil.h"
#include "basalt/utils/XMLUtils.h"
#include "outside/framework/SysDM.h"
#include "outside/framework/Tolvex.h"
#include "platform/codec/GZip.h"
#include "platform/core/Conversions.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// One header field: its store type and size, caption, and whether the data set requires a value.
struct THeaderField
{
    const char *Name;
    TFieldType Type;
    int Size;
    const char *Label; // UTF-8; empty: the field's name
    bool Required;
};

// The order in which fields are added to str_Doc and cds_Doc_. Only DOC_NUMBER, DOC_DATE and
// MARKER_ID are required, and REMARK exists here but not in the list form's fields.
const THeaderField HeaderFields[] = {
        {"VERSION", ftLargeint, 0, "", false},
        {"BUDGET_ID", ftLargeint, 0, "", false},
        {"DOC_NUMBER", ftString, 20, "Номер", true},
        {"ID", ftLargeint, 0, "", false},
        {"DOC_DATE", ftDateTime, 0, "Дата", true},
        {"ORG_ID", ftLargeint, 0, "Организация", false},
        {"DOCUMENTCLASS_ID", ftLargeint, 0, "", false},
        {"GUID_FK", ftString, 50, "", false},
        {"CARRY_DATE", ftDateTime, 0, "Дата обработки", false},
        {"MARKER_ID", ftLargeint, 0, "Тип документа", true},
        {"DISPSTATUS_ID", ftLargeint, 0, "", false},
        {"DOCUMENT_ID", ftLargeint, 0, "", false},
        {"OPERTYPE_ID", ftLargeint, 0, "", false},
        {"AMOUNT", ftCurrency, 0, "", false},
        {"FOREIGN_KEY", ftString, 50, "", false},
        {"DESCRIPTION", ftString, 255, "", false},
        {"SCHEMA_VERSION", ftString, 255, "", false},
        {"EXTSTATUS_ID", ftLargeint, 0, "Внутренний статус", false},
        {"REMARK", ftString, 2000, "Комментарий", false},
};

// Adds the field to the store and, as a persistent field with its label, to the data set.
TField *AddField(TNDataStore &AStore,
                 TDataSet &ADataSet,
                 const QString &AName,
                 TFieldType AType,
                 int ASize,
                 const QString &ALabel = QString(),
                 bool AVisible = true)
{
    // The store gets ASize for every type, but the data set field gets it only for strings. For
    // example, a ftString of 100 gives a field size of 100, while a ftLargeint gives 0.
    AStore.AddField(AName, AType, ASize);
    TField *field = TField::Create(&ADataSet, AName, AType, fkData, AType == ftString ? ASize : 0);
    field->SetDisplayLabel(ALabel);
    field->SetVisible(AVisible);
    return field;
}

// A looked-up field: the CAPTION of the ALookup record whose ID is AKeyField's value.
void AddLookupField(TDataSet &ADataSet,
                    const QString &AName,
                    int ASize,
                    const QString &ALabel,
                    const QString &AKeyField,
                    TDataSet *ALookup)
{
    // A fkLookup field is only added to the data set, not to the store: its value comes from
    // ALookup. The lookup always matches on ID and returns CAPTION, whatever AKeyField is.
    TField *field = TField::Create(&ADataSet, AName, ftString, fkLookup, ASize);
    field->SetDisplayLabel(ALabel);
    field->KeyFields = AKeyField;
    field->LookupDataSet = ALookup;
    field->LookupKeyFields = QStringLiteral("ID");
    field->LookupResultField = QStringLiteral("CAPTION");
}

// A text file as the platform's string list reads it: lines split at CR LF, LF or CR, no empty
// line after a final line break.
QStringList FileLines(const QString &AFileName)
{
    QFile file(AFileName);
    // An unreadable file gives no lines, so every LineField on it then returns false.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    // For example, "a|b\r\nc\n" splits into "a|b", "c" and "", and the trailing empty string is
    // removed below. An empty file splits into one empty string and so ends up with no lines.
    QStringList lines = text.split(breaks);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The field of a "|"-separated line (counting from 0); false when the line or field is missing.
bool LineField(const QStringList &ALines, int ALine, int AField, QString &AValue)
{
    if (ALine < 0 || ALine >= ALines.size())
        return false;
    // Empty fields count too: in "X||Z", field 1 is "" and field 2 is "Z", while field 3 returns
    // false.
    const QStringList fields = ALines[ALine].split(u'|');
    if (AField < 0 || AField >= fields.size())
        return false;
    AValue = fields[AField];
    return true;
}

// Exchange files start with the characters "FK".
bool IsExchangeFile(const QString &AFileName)
{
    QFile file(AFileName);
    // Only the first two bytes are read, and the comparison is case-sensitive. A file that cannot
    // be opened, or that is shorter than two bytes, does not count.
    return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.read(2)) == u"FK";
}

} // namespace

TTarvoDocForm::TTarvoDocForm(QWidget *AParent)
    : TStdDocDBForm(AParent)
{
    resize(720, 520);

    // The header: persistent fields carry the labels the captions show.
    for (const THeaderField &f : HeaderFields) {
        // Each header field is added with its label and then marked required according to the
        // table.
        TField *field = AddField(str_Doc,
                                 cds_Doc_,
                                 QLatin1String(f.Name),
                                 f.Type,
                                 f.Size,
                                 QString::fromUtf8(f.Label));
        field->SetRequired(f.Required);
    }
    // MARKER_CAPTION shows the type's CAPTION (size 1024, as in the reference) for MARKER_ID. When
    // the module does not exist yet at construction, the lookup gets no data set.
    AddLookupField(cds_Doc_,
                   QStringLiteral("MARKER_CAPTION"),
                   1024,
                   QStringLiteral("Наименование документа"),
                   QStringLiteral("MARKER_ID"),
                   RefDM() ? &RefDM()->cds_FK_DOC_TYPE_ : nullptr);

    // The body: one row per attached file.
    str_Body.KeyFields = QStringLiteral("ID");
    // The body is kept sorted by ID, and PacketRecords -1 takes all rows in one fetch.
    str_Body.IndexFieldNames = QStringLiteral("ID");
    str_Body.PacketRecords = -1;
    // ID and TARVODOC_ID are hidden; only the file name and the title flag are shown.
    AddField(str_Body, cds_Body_, QStringLiteral("ID"), ftLargeint, 0, {}, false);
    AddField(str_Body, cds_Body_, QStringLiteral("TARVODOC_ID"), ftLargeint, 0, {}, false);
    AddField(str_Body,
             cds_Body_,
             QStringLiteral("FILE_NAME"),
             ftString,
             100,
             QStringLiteral("Имя файла"));
    AddField(str_Body,
             cds_Body_,
             QStringLiteral("IS_TITLE"),
             ftLargeint,
             0,
             QStringLiteral("Основной"));
    // BODY_DATA is a hidden memo holding the text that PackFile produces.
    AddField(str_Body, cds_Body_, QStringLiteral("BODY_DATA"), ftMemo, 0, {}, false);
    cds_Body_.SetDataStore(&str_Body);

    // The linked documents.
    str_linkDocs.KeyFields = QStringLiteral("DOCUMENT_ID");
    str_linkDocs.IndexFieldNames = QStringLiteral("DOCUMENT_ID");
    // MASTER_ID starts as Null; XMLToForm sets it to the header's ID when the document has links.
    str_linkDocs.SetParam(QStringLiteral("MASTER_ID"), Null());
    AddField(str_linkDocs,
             cds_linkDocs_,
             QStringLiteral("DOCUMENTCLASS_ID"),
             ftLargeint,
             0,
             {},
             false);
    AddField(str_linkDocs,
             cds_linkDocs_,
             QStringLiteral("DOC_NUMBER"),
             ftString,
             50,
             QStringLiteral("Номер документа"));
    AddField(str_linkDocs,
             cds_linkDocs_,
             QStringLiteral("DOC_DATE"),
             ftDateTime,
             0,
             QStringLiteral("Дата документа"));
    // The status ID stays hidden; the calculated DispStatus field shows its caption instead.
    AddField(str_linkDocs,
             cds_linkDocs_,
             QStringLiteral("DISPSTATUS_ID"),
             ftLargeint,
             0,
             QStringLiteral("Статус документа"),
             false);
    AddField(str_linkDocs, cds_linkDocs_, QStringLiteral("DOCUMENT_ID"), ftLargeint, 0, {}, false);
    // INSTANCE_LINK is hidden; fr_linkDocsEditActionExecute passes it to DocShow to open the
    // linked document.
    AddField(str_linkDocs,
             cds_linkDocs_,
             QStringLiteral("INSTANCE_LINK"),
             ftString,
             255,
             {},
             false);
    AddField(str_linkDocs,
             cds_linkDocs_,
             QStringLiteral("DESCRIPTION"),
             ftString,
             2000,
             QStringLiteral("Основание"));
    // The client's document classes feed the DocumentClass lookup; Init opens this data set.
    cds_DocClasses.SetDataStore(&SysDM().DocumentClasses);
    AddLookupField(cds_linkDocs_,
                   QStringLiteral("DocumentClass"),
                   255,
                   QStringLiteral("Класс документа"),
                   QStringLiteral("DOCUMENTCLASS_ID"),
                   &cds_DocClasses);
    // DispStatus is a calculated field, filled by cds_linkDocs_CalcFields for each link row.
    TField *dispStatus = TField::Create(&cds_linkDocs_,
                                        QStringLiteral("DispStatus"),
                                        ftString,
                                        fkCalculated,
                                        255);
    dispStatus->SetDisplayLabel(QStringLiteral("Статус документа"));
    // The hook captures this; the destructor clears it.
    cds_linkDocs_.OnCalcFields = [this](TDataSet *) { cds_linkDocs_CalcFields(); };
    cds_linkDocs_.SetDataStore(&str_linkDocs);

    // The controls.
    FHeader = new QGridLayout(pnlClient);
    // Columns 0 and 2 hold labels, while columns 1 and 3 hold editors and share the spare width.
    FHeader->setContentsMargins(4, 4, 4, 4);
    FHeader->setHorizontalSpacing(6);
    FHeader->setColumnStretch(1, 1);
    FHeader->setColumnStretch(3, 1);

    lbl_DocNumber = NewFieldLabel(QStringLiteral("DOC_NUMBER"));
    edt_DocNumber = NewEditor<TKsDBEdit>(QStringLiteral("DOC_NUMBER"));
    btn_GenNumber = new QToolButton(pnlClient);
    btn_GenNumber->setDefaultAction(GenNumberAction);
    btn_GenNumber->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btn_GenNumber->setText(QStringLiteral("№"));
    btn_GenNumber->setToolTip(QStringLiteral("Новый номер"));
    auto *number = new QWidget(pnlClient);
    auto *numberRow = new QHBoxLayout(number);
    numberRow->setContentsMargins(0, 0, 0, 0);
    numberRow->setSpacing(2);
    numberRow->addWidget(edt_DocNumber, 1);
    numberRow->addWidget(btn_GenNumber);
    // AddHeaderRow with pair 0 uses columns 0 and 1.
    AddHeaderRow(0, 0, lbl_DocNumber, number);

    lbl_DocDate = NewFieldLabel(QStringLiteral("DOC_DATE"));
    edt_DocDate = NewEditor<TNDBDateEdit>(QStringLiteral("DOC_DATE"));
    // Pair 1 uses columns 2 and 3, so the date sits beside the number in row 0.
    AddHeaderRow(0, 1, lbl_DocDate, edt_DocDate);

    lbl_Org = NewFieldLabel(QStringLiteral("ORG_ID"));
    edt_Org = NewEditor<TDBReferenceEdit>(QStringLiteral("ORG_ID"));
    edt_Org->SetReference(QStringLiteral("ORG"), QStringLiteral("ID"), QStringLiteral("CAPTION"));
    FHeader->addWidget(lbl_Org, 1, 0);
    // The organisation has no partner and spans editor columns 1 to 3.
    FHeader->addWidget(edt_Org, 1, 1, 1, 3);

    lbl_CarryDate = NewFieldLabel(QStringLiteral("CARRY_DATE"));
    edt_CarryDate = NewEditor<TNDBDateEdit>(QStringLiteral("CARRY_DATE"));
    // The processing date takes the left half of row 2; the right half of that row stays empty.
    AddHeaderRow(2, 0, lbl_CarryDate, edt_CarryDate);

    lbl_Marker = NewFieldLabel(QStringLiteral("MARKER_ID"));
    edt_Marker = NewEditor<TDBReferenceEdit>(QStringLiteral("MARKER_ID"));
    edt_Marker->SetReference(TARVO_FK_DOC_TYPE, QStringLiteral("ID"), QStringLiteral("MARKER"));
    // The type's caption sits beside its code, where the long caption has room.
    edt_MarkerCaption = NewEditor<TKsDBEdit>(QStringLiteral("MARKER_CAPTION"));
    auto *marker = new QWidget(pnlClient);
    auto *markerRow = new QHBoxLayout(marker);
    markerRow->setContentsMargins(0, 0, 0, 0);
    markerRow->setSpacing(6);
    // The type code keeps a fixed 140 pixels, and the caption takes the rest of the row.
    edt_Marker->setFixedWidth(140);
    markerRow->addWidget(edt_Marker);
    markerRow->addWidget(edt_MarkerCaption, 1);
    FHeader->addWidget(lbl_Marker, 3, 0);
    FHeader->addWidget(marker, 3, 1, 1, 3);

    // Every header editor listed here becomes read-only. The remark, created further down, is the
    // only header editor left editable.
    for (QWidget *editor : std::initializer_list<QWidget *>{edt_DocNumber,
                                                            edt_DocDate,
                                                            edt_Org,
                                                            edt_CarryDate,
                                                            edt_Marker,
                                                            edt_MarkerCaption})
        MakeReadOnly(editor);

    // The tabs fill row 4 across all four columns, and that row takes the spare height.
    pc_Main = new QTabWidget(pnlClient);
    fr_DocBody = new Tfr_List(pc_Main);
    fr_DocBody->SetDataSet(&cds_Body_);
    pc_Main->addTab(fr_DocBody, QStringLiteral("Вложения"));
    fr_linkDocs = new Tfr_List(pc_Main);
    fr_linkDocs->SetDataSet(&cds_linkDocs_);
    pc_Main->addTab(fr_linkDocs, QStringLiteral("Связанные документы"));
    FHeader->addWidget(pc_Main, 4, 0, 1, 4);
    FHeader->setRowStretch(4, 1);
    // FILE_NAME gets a fixed 297 pixels; -1 keeps IS_TITLE's own width but makes it at least as
    // wide as its caption.
    ArrangeColumns(fr_DocBody,
                   {{QStringLiteral("FILE_NAME"), 297}, {QStringLiteral("IS_TITLE"), -1}});
    ArrangeColumns(fr_linkDocs,
                   {{QStringLiteral("DOC_NUMBER"), -1},
                    {QStringLiteral("DOC_DATE"), -1},
                    {QStringLiteral("DocumentClass"), -1},
                    {QStringLiteral("DispStatus"), -1},
                    {QStringLiteral("DESCRIPTION"), -1}});

    act_LoadFiles = new QAction(DocImage(4), QStringLiteral("Загрузка"), this);
    act_LoadFiles->setToolTip(QStringLiteral("Загрузка"));
    act_LoadFiles->setStatusTip(QStringLiteral("Загрузка"));
    act_DeleteFiles = new QAction(DocImage(71), QStringLiteral("Удаление"), this);
    act_DeleteFiles->setToolTip(QStringLiteral("Удаление"));
    act_DeleteFiles->setStatusTip(QStringLiteral("Удаление"));
    // value(0) gives nullptr when the toolbar has no actions, and insertAction then appends.
    // Otherwise load, delete and the separator go in front of the frame's own first action.
    QAction *first = fr_DocBody->ToolBar->actions().value(0);
    fr_DocBody->ToolBar->insertAction(first, act_LoadFiles);
    fr_DocBody->ToolBar->insertAction(first, act_DeleteFiles);
    // The separator is kept as an action so that Init can hide it and the incoming form can show
    // it again.
    act_FilesSeparator = fr_DocBody->ToolBar->insertSeparator(first);
    connect(act_LoadFiles, &QAction::triggered, this, [this] {
        RunAction([this] { act_LoadFilesExecute(); });
    });
    connect(act_DeleteFiles, &QAction::triggered, this, [this] {
        RunAction([this] { act_DeleteFilesExecute(); });
    });
    // The frames' edit actions are used to open things: a body row fetches its file, and a link
    // row shows the linked document.
    connect(fr_DocBody->EditAction, &QAction::triggered, this, [this] {
        RunAction([this] { fr_DocBodyEditActionExecute(); });
    });
    connect(fr_linkDocs->EditAction, &QAction::triggered, this, [this] {
        RunAction([this] { fr_linkDocsEditActionExecute(); });
    });
    // The actions follow the body as the client's actions follow their state.
    cds_Body_.AfterOpen = [this](TDataSet *) {
        act_LoadFilesUpdate();
        act_DeleteFilesUpdate();
    };

    lbl_Remark = NewFieldLabel(QStringLiteral("REMARK"));
    edt_Remark = NewEditor<TKsDBMemo>(QStringLiteral("REMARK"));
    // The memo's height is three text lines plus 12 pixels; a line spacing of 16 gives 60 pixels.
    edt_Remark->setFixedHeight(edt_Remark->fontMetrics().lineSpacing() * 3 + 12);
    // The remark label is top-aligned beside the three-line memo in row 5, below the tabs.
    FHeader->addWidget(lbl_Remark, 5, 0, Qt::AlignTop);
    FHeader->addWidget(edt_Remark, 5, 1, 1, 3);

    // The names the client's scripts and tests find the controls by.
    const std::pair<QObject *, const char *> names[] = {{act_LoadFiles, "act_LoadFiles"},
                                                        {act_DeleteFiles, "act_DeleteFiles"},
                                                        {edt_DocNumber, "edt_DocNumber"},
                                                        {btn_GenNumber, "btn_GenNumber"},
                                                        {edt_DocDate, "edt_DocDate"},
                                                        {edt_Org, "edt_Org"},
                                                        {edt_CarryDate, "edt_CarryDate"},
                                                        {edt_Marker, "edt_Marker"},
                                                        {edt_MarkerCaption, "edt_MarkerCaption"},
                                                        {pc_Main, "pc_Main"},
                                                        {fr_DocBody, "fr_DocBody"},
                                                        {fr_linkDocs, "fr_linkDocs"},
                                                        {edt_Remark, "edt_Remark"}};
    // The object names are set only after every listed control has been created.
    for (const auto &[object, name] : names)
        object->setObjectName(QLatin1String(name));
    OpenDialog.Title = QStringLiteral("Загрузка документа");
    // Exchange files are listed first; act_LoadFilesExecute sets FilterIndex to 1 before each
    // dialog.
    OpenDialog.Filters = {QStringLiteral("Файлы обмена (*.txt *.fk)"),
                          QStringLiteral("Все файлы (*)")};
}

TTarvoDocForm::~TTarvoDocForm()
{
    // The grids are detached and the data set hooks cleared, so neither reaches this form's
    // members while they are destroyed.
    fr_DocBody->SetDataSet(nullptr);
    fr_linkDocs->SetDataSet(nullptr);
    cds_linkDocs_.OnCalcFields = nullptr;
    cds_Body_.AfterOpen = nullptr;
}

TKsFieldLabel *TTarvoDocForm::NewFieldLabel(const QString &AField)
{
    // The label reads its caption from the DOC_DATE, DOC_NUMBER or other header field it is bound
    // to through ds_Doc.
    auto *label = new TKsFieldLabel(pnlClient);
    label->SetDataSource(&ds_Doc);
    label->SetDataField(AField);
    return label;
}

void TTarvoDocForm::AddHeaderRow(int ARow, int APair, QWidget *ALabel, QWidget *AEditor)
{
    // The pair index picks the column pair; for example, ARow 0 with APair 1 puts the label in
    // column 2 and the editor in column 3.
    FHeader->addWidget(ALabel, ARow, APair * 2);
    FHeader->addWidget(AEditor, ARow, APair * 2 + 1);
}

void TTarvoDocForm::MakeReadOnly(QWidget *AEditor)
{
    // input is the widget whose look and focus change: the inner edit of a reference editor,
    // otherwise the editor itself.
    QWidget *input = AEditor;
    // The first matching cast wins, so reference editors are handled before plain edits and spin
    // boxes.
    if (auto *reference = dynamic_cast<TReferenceEdit *>(AEditor)) {
        reference->SetReadOnly(true);
        reference->Button()->setFocusPolicy(Qt::NoFocus);
        input = reference->Edit();
        input->setProperty("readOnly", true);
    } else if (auto *edit = dynamic_cast<TKsDBEdit *>(AEditor)) {
        edit->SetReadOnly(true);
    } else if (auto *date = dynamic_cast<QAbstractSpinBox *>(AEditor)) {
        date->setReadOnly(true);
        date->setButtonSymbols(QAbstractSpinBox::NoButtons);
        if (auto *edit = dynamic_cast<QDateTimeEdit *>(AEditor))
            edit->setCalendarPopup(false);
    }
    // The background takes the button colour, so read-only inputs look different from editable
    // ones. They also take no focus.
    QPalette palette = input->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    input->setPalette(palette);
    input->setFocusPolicy(Qt::NoFocus);
    AddIgnoreEditor(input);
}

void TTarvoDocForm::ArrangeColumns(Tfr_List *AFrame, const QList<std::pair<QString, int>> &AColumns)
{
    TNDBGrid *grid = AFrame->Grid;
    // The lambda copies AColumns, so it stays valid for later model resets after this call
    // returns.
    const auto arrange = [grid, AColumns] {
        const auto *model = dynamic_cast<const DataSetModel *>(grid->model());
        // A grid whose model is not a DataSetModel is left as it is.
        if (!model)
            return;
        // Each listed field is moved to the visual position of its place in the list, which pushes
        // unlisted columns after them. For example, FILE_NAME moves to position 0 and IS_TITLE to
        // position 1.
        for (int visual = 0; visual < AColumns.size(); ++visual) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const TField *field = model->FieldAt(column);
                if (!field || field->FieldName() != AColumns[visual].first)
                    continue;
                grid->horizontalHeader()->moveSection(grid->horizontalHeader()->visualIndex(column),
                                                      visual);
                // A column is at least as wide as its caption.
                const int caption = grid->horizontalHeader()->fontMetrics().horizontalAdvance(
                                            field->DisplayLabel())
                                    + 16;
                // A positive width is used as given; otherwise the column keeps its current width,
                // or grows to its caption width plus 16 pixels if that is larger.
                grid->setColumnWidth(column,
                                     AColumns[visual].second > 0
                                             ? AColumns[visual].second
                                             : std::max(grid->columnWidth(column), caption));
            }
        }
    };
    // A model reset can rebuild the columns, so the arrangement is applied again each time. The
    // grid is the connection's context, so the connection ends with the grid.
    connect(grid->model(), &QAbstractItemModel::modelReset, grid, arrange);
    arrange();
}

void TTarvoDocForm::Init(const QString &AProcessorName, IClientObject *AObj, int AClassNumber)
{
    // The type reference and the document classes are opened before the base Init loads the
    // document, and only if they are not already open. Without the module, the type lookup is
    // skipped.
    if (RefDM() && !RefDM()->cds_FK_DOC_TYPE_.Active())
        RefDM()->cds_FK_DOC_TYPE_.Open();
    if (!cds_DocClasses.Active())
        cds_DocClasses.Open();
    TStdDocDBForm::Init(AProcessorName, AObj, AClassNumber);
    pc_Main->setCurrentIndex(0);
    // The body frame is set up under the name DOCBODY, and the links frame under an empty name.
    fr_DocBody->Setup(QStringLiteral("DOCBODY"),
                      AObj,
                      QStringLiteral("VERSION"),
                      QStringLiteral("ID"));
    // Only the edit action is allowed in both frames, so rows are opened and never added or
    // deleted there.
    fr_DocBody->SetAllowedActions(LIST_ACTION_EDIT);
    fr_linkDocs->Setup(QString(), AObj, QStringLiteral("VERSION"), QStringLiteral("ID"));
    fr_linkDocs->SetAllowedActions(LIST_ACTION_EDIT);
    // The lists have nothing to fetch again on their own: the document brings its rows.
    for (QAction *refresh : {fr_DocBody->RefreshAction, fr_linkDocs->RefreshAction}) {
        refresh->setVisible(false);
        refresh->setEnabled(false);
    }
    // Loading and deleting files is offered by the incoming form only.
    for (QAction *action : {act_LoadFiles, act_DeleteFiles, act_FilesSeparator})
        action->setVisible(false);
}

void TTarvoDocForm::OnCurModeChanged()
{
    // A change of mode, for example to view, can change whether files may be loaded or deleted.
    TStdDocDBForm::OnCurModeChanged();
    act_LoadFilesUpdate();
    act_DeleteFilesUpdate();
}

void TTarvoDocForm::XMLToForm(const IXMLDOMElement &AElement)
{
    // The copy flag is set only for a DocAction of "InsertCopy", compared case-insensitively, so
    // "insertcopy" counts too.
    FIsCopy = GetAttrValue(AElement, QStringLiteral("DocAction"))
                      .compare(u"InsertCopy", Qt::CaseInsensitive)
              == 0;
    TStdDocDBForm::XMLToForm(AElement);
    // After the base loads the header, the links are closed and their provider cleared, so
    // reopening them fetches nothing unless the provider is set again below.
    cds_linkDocs_.Close();
    str_linkDocs.SetActive(false);
    str_linkDocs.ProviderName.clear();
    if (FIsCopy) {
        // A copy is a new document: its files and links stay with the original.
        str_Body.Clear();
        // The body and the links are opened empty.
        str_Body.SetActive(true);
        cds_Body_.Open();
        cds_linkDocs_.Open();
        return;
    }
    // Only the first DOCBODY element is read; without one the body is emptied.
    const IXMLDOMNodeList bodies = AElement.getElementsByTagName(QStringLiteral("DOCBODY"));
    if (bodies.length() > 0)
        str_Body.PutXMLData(IXMLDOMElement::Query(bodies.item(0)));
    else
        str_Body.Clear();
    str_Body.SetActive(true);
    // The body data set is opened only if it is not already active; the store above already holds
    // the new rows.
    if (!cds_Body_.Active())
        cds_Body_.Open();
    // The links are asked for only when the document says it has them.
    if (AElement.getElementsByTagName(QStringLiteral("TARVOLINKDOC")).length() > 0) {
        // The links are fetched for the header's first row ID.
        str_linkDocs.ProviderName = QStringLiteral("TARVOLINKDOC");
        str_linkDocs.SetParam(QStringLiteral("MASTER_ID"),
                              str_Doc.GetValue(0, QStringLiteral("ID")));
    }
    // The provider is cleared when this function exits, even if Open throws, so a later reopen of
    // the links does not fetch again.
    const auto providerBack = qScopeGuard([this] { str_linkDocs.ProviderName.clear(); });
    cds_linkDocs_.Open();
}

void TTarvoDocForm::FormToXML(const IXMLDOMElement &AElement)
{
    // The base writes the header first, then the body is written under DOCBODY.
    TStdDocDBForm::FormToXML(AElement);
    str_Body.GetXMLData(AElement, QStringLiteral("DOCBODY"));
    const IXMLDOMDocument owner = AElement.ownerDocument();
    // A TARVOLINKDOC container is always written, even for zero links, with one TARVOLINKDOC child
    // per link row whose SLAVE_ID is that row's DOCUMENT_ID. For example, two links give a
    // container holding two children.
    const IXMLDOMElement links = owner.createElement(QStringLiteral("TARVOLINKDOC"));
    AElement.appendChild(links);
    for (int row = 0; row < str_linkDocs.GetRecordCount(); ++row) {
        const IXMLDOMElement link = owner.createElement(QStringLiteral("TARVOLINKDOC"));
        link.setAttribute(QStringLiteral("SLAVE_ID"),
                          str_linkDocs.GetAsString(row, QStringLiteral("DOCUMENT_ID")));
        links.appendChild(link);
    }
}

QString TTarvoDocForm::PackFile(const QString &AFileName)
{
    QFile file(AFileName);
    // An unreadable file gives an empty string, which is then stored as that row's content.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return Base64EncodeArray(GZipCompress(file.readAll()));
}

void TTarvoDocForm::AddBodyRow(const QString &AFileName, const QString &APacked, int AIsTitle)
{
    // Each row gets a new Gen_ID value as its ID. TARVODOC_ID is the header's ID, or Null while
    // the header has no row, and IS_TITLE is 1 for the main file and 0 for attached ones.
    str_Body.AddRow(
            {{QStringLiteral("ID"), Variant(static_cast<long long>(Gen_ID()))},
             {QStringLiteral("TARVODOC_ID"),
              str_Doc.GetRecordCount() > 0 ? str_Doc.GetValue(0, QStringLiteral("ID")) : Null()},
             {QStringLiteral("FILE_NAME"), Variant(AFileName)},
             {QStringLiteral("IS_TITLE"), Variant(AIsTitle)},
             {QStringLiteral("BODY_DATA"), Variant(APacked)}});
}

void TTarvoDocForm::act_LoadFilesExecute()
{
    OpenDialog.FilterIndex = 1;
    // A cancelled dialog leaves the document unchanged.
    if (!OpenDialog.Execute(this))
        return;
    const QString path = OpenDialog.FileName;
    const QString fileName = QFileInfo(path).fileName();
    const QString packed = PackFile(path);

    const IXMLDOMDocument request = IXMLDOMDocument::Create();
    // The request is a get_version action carrying the file name, the DOCUMENT_ID when the header
    // has one, and the packed content in a TEXT_CONTENT CDATA section.
    const IXMLDOMElement root = request.createElement(TARVO_IMPORT_ACTION);
    request.appendChild(root);
    root.setAttribute(QStringLiteral("action"), QStringLiteral("get_version"));
    root.setAttribute(QStringLiteral("FILE_NAME"), fileName);
    if (cds_Doc_.Active() && !cds_Doc_.FieldByName(QStringLiteral("DOCUMENT_ID"))->IsNull())
        root.setAttribute(QStringLiteral("DOCUMENT_ID"),
                          cds_Doc_.FieldByName(QStringLiteral("DOCUMENT_ID"))->AsString());
    PutTextCDATA(root, QStringLiteral("TEXT_CONTENT"), packed);

    const IXMLDOMDocument reply = Tolvex::ParseResult(Tolvex::ExecXML(root));
    const IXMLDOMElement r = reply.documentElement();
    // An ERROR_FLAG of "1" raises the server's ERROR_TEXT before anything in the form has changed.
    if (GetAttrValue(r, TARVO_ERROR_FLAG) == u"1")
        throw Exception(GetAttrValue(r, QStringLiteral("ERROR_TEXT")));

    // The reply's MARKER_NAME is matched against the types' MARKER codes. With no match, or
    // without the module, MARKER_ID is set from an empty string.
    QString markerID;
    if (RefDM()) {
        TNDataStore &types = RefDM()->FK_DOC_TYPE;
        const int row = types.Locate(QStringLiteral("MARKER"),
                                     {GetAttrValue(r, QStringLiteral("MARKER_NAME"))});
        if (row >= 0)
            markerID = types.GetAsString(row, QStringLiteral("ID"));
    }
    // The header takes SCHEMA_VERSION from the reply's VERSION, BUDGET_ID from BUDGET_ID, and
    // GUID_FK from GUID.
    cds_Doc_.Edit();
    cds_Doc_.FieldByName(QStringLiteral("SCHEMA_VERSION"))
            ->SetAsString(GetAttrValue(r, QStringLiteral("VERSION")));
    cds_Doc_.FieldByName(QStringLiteral("BUDGET_ID"))
            ->SetAsString(GetAttrValue(r, QStringLiteral("BUDGET_ID")));
    cds_Doc_.FieldByName(QStringLiteral("GUID_FK"))
            ->SetAsString(GetAttrValue(r, QStringLiteral("GUID")));
    cds_Doc_.FieldByName(QStringLiteral("MARKER_ID"))->SetAsString(markerID);

    // The chosen file becomes the title row before the matching files are looked for, and those
    // come after it in the body.
    AddBodyRow(fileName, packed, 1);
    SetModified();
    AttachMatchingFiles(path, r);
}

void TTarvoDocForm::AttachMatchingFiles(const QString &AMainFile, const IXMLDOMElement &AReply)
{
    // The candidates are every other file in the main file's folder, hidden files included, that
    // starts with "FK".
    const QFileInfo main(AMainFile);
    const QStringList mainLines = FileLines(AMainFile);
    QStringList candidates;
    for (const QFileInfo &entry :
         QDir(main.absolutePath()).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort))
        if (entry.absoluteFilePath() != main.absoluteFilePath()
            && IsExchangeFile(entry.absoluteFilePath()))
            candidates << entry.absoluteFilePath();

    IXMLDOMElement connect;
    // Only the reply's first APP_CONNECT child is used; without one, no file is attached.
    for (IXMLDOMNode node = AReply.firstChild(); node && !connect; node = node.nextSibling())
        if (node.nodeName() == u"APP_CONNECT")
            connect = IXMLDOMElement::Query(node);
    if (!connect)
        return;
    for (IXMLDOMNode node = connect.firstChild(); node; node = node.nextSibling()) {
        const IXMLDOMElement app = IXMLDOMElement::Query(node);
        // Nodes that are not APP elements are skipped.
        if (!app || app.tagName() != u"APP")
            continue;
        const QString marker = GetAttrValue(app, QStringLiteral("APP_MARKER"));
        const int lineApp = StrToInt(GetAttrValue(app, QStringLiteral("LINE_APP_GUID")));
        const int colApp = StrToInt(GetAttrValue(app, QStringLiteral("COL_APP_GUID")));
        const int lineTitle = StrToInt(GetAttrValue(app, QStringLiteral("LINE_TITLE_GUID")));
        const int colTitle = StrToInt(GetAttrValue(app, QStringLiteral("COL_TITLE_GUID")));
        for (const QString &candidate : candidates) {
            const QStringList lines = FileLines(candidate);
            QString candidateMarker, appGuid, titleGuid;
            if (!LineField(lines, 3, 0, candidateMarker) || candidateMarker != marker
                || !LineField(lines, lineApp, colApp, appGuid)
                || !LineField(mainLines, lineTitle, colTitle, titleGuid) || appGuid != titleGuid)
                continue;
            // A file that matches several APP entries is added once for each match.
            AddBodyRow(QFileInfo(candidate).fileName(), PackFile(candidate), 0);
        }
    }
}

void TTarvoDocForm::act_LoadFilesUpdate()
{
    // Loading is possible only into an empty body and outside view mode, so each load starts from
    // the delete action.
    act_LoadFiles->setEnabled(str_Body.GetRecordCount() == 0 && CurMode() != dfmView);
}

void TTarvoDocForm::act_DeleteFilesExecute()
{
    // Answering no leaves the document unchanged.
    if (!TDlg::Confirm(QStringLiteral("Вы действительно хотите удалить вложения?")))
        return;
    str_Body.Clear();
    QList<TNRowItem> kept;
    // These four header values are read before the header store is cleared. Everything else the
    // header held, including what the load filled in, is dropped.
    for (const char *name : {"DOC_DATE", "DOC_NUMBER", "DOCUMENTCLASS_ID", "DOCUMENT_ID"})
        kept.append({QLatin1String(name), cds_Doc_.FieldByName(QLatin1String(name))->AsVariant()});
    str_Doc.Clear();
    // Edit is called only when the header is not already being edited or inserted.
    if (cds_Doc_.State() != dsEdit && cds_Doc_.State() != dsInsert)
        cds_Doc_.Edit();
    for (const TNRowItem &item : kept)
        cds_Doc_.FieldByName(item.FieldName)->SetAsVariant(item.Value);
    SetModified();
}

void TTarvoDocForm::act_DeleteFilesUpdate()
{
    // Deleting needs at least one file and is unavailable in view mode.
    act_DeleteFiles->setEnabled(str_Body.GetRecordCount() > 0 && CurMode() != dfmView);
}

void TTarvoDocForm::fr_DocBodyEditActionExecute()
{
    // An empty body does nothing.
    if (cds_Body_.IsEmpty())
        return;
    getFileData(cds_Body_.FieldByName(QStringLiteral("ID"))->AsString());
}

void TTarvoDocForm::getFileData(const QString &ABodyID)
{
    const IXMLDOMDocument request = IXMLDOMDocument::Create();
    // The request is a TARVO_PROCESS_ACTION load_file for the body row's ID; JobFinEvent receives
    // the job's result.
    const IXMLDOMElement root = request.createElement(QStringLiteral("TARVO_PROCESS_ACTION"));
    request.appendChild(root);
    root.setAttribute(QStringLiteral("action"), QStringLiteral("load_file"));
    root.setAttribute(QStringLiteral("BODY_ID"), ABodyID);
    ExecJobXMLEx(nullptr, root, true, true, [](IExecXMLResult *AResult) { JobFinEvent(AResult); });
}

void TTarvoDocForm::fr_linkDocsEditActionExecute()
{
    // An empty link list does nothing.
    if (cds_linkDocs_.IsEmpty())
        return;
    DocShow(cds_linkDocs_.FieldByName(QStringLiteral("INSTANCE_LINK"))->AsString(),
            cds_linkDocs_.FieldByName(QStringLiteral("DOCUMENTCLASS_ID"))->AsLargeInt(),
            QString());
}

void TTarvoDocForm::cds_linkDocs_CalcFields()
{
    // The status caption is found by the pair of document class and status. When nothing matches,
    // DispStatus is left unset.
    QString caption;
    if (SysDM().LocateStatus(
                QStringLiteral("DOCUMENTCLASS_ID;DISPSTATUS_ID"),
                {cds_linkDocs_.FieldByName(QStringLiteral("DOCUMENTCLASS_ID"))->AsString(),
                 cds_linkDocs_.FieldByName(QStringLiteral("DISPSTATUS_ID"))->AsString()},
                caption))
        cds_linkDocs_.FieldByName(QStringLiteral("DispStatus"))->SetAsString(caption);
}
