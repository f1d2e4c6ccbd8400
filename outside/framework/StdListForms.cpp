#include "outside/framework/StdListForms.h"

#include "platform/core/DateTime.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace {

// The empty date: the edit's minimum, shown as a blank.
const QDate EmptyDate(1899, 12, 30);

} // namespace

// --- TNDateEdit ---

TNDateEdit::TNDateEdit(QWidget *AParent)
    : QDateEdit(AParent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setMinimumDate(EmptyDate);
    setSpecialValueText(QStringLiteral(" "));
    setDate(EmptyDate);
}

bool TNDateEdit::IsEmpty() const
{
    return date() == EmptyDate;
}

Variant TNDateEdit::Value() const
{
    return IsEmpty() ? Null() : Variant::FromDate(QDateTimeToDateTime(QDateTime(date(), QTime())));
}

void TNDateEdit::SetValue(const Variant &AValue)
{
    setDate(VarIsNull(AValue) || VarIsEmpty(AValue) ? EmptyDate
                                                    : DateTimeToQDateTime(AValue.AsDate()).date());
}

void TNDateEdit::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape || AEvent->key() == Qt::Key_Delete) {
        setDate(EmptyDate);
        AEvent->accept();
        return;
    }
    // Typing into an empty edit starts from today rather than from the blank minimum.
    if (IsEmpty() && !AEvent->text().isEmpty() && AEvent->text().at(0).isDigit())
        setDate(QDate::currentDate());
    QDateEdit::keyPressEvent(AEvent);
}

// --- TNDBGrid ---

class TNDBGrid::TCursorLink : public TDataLink
{
public:
    explicit TCursorLink(TNDBGrid &AGrid)
        : FGrid(AGrid)
    {}

protected:
    void ActiveChanged() override { Follow(); }
    void DataSetChanged() override { Follow(); }
    void DataSetScrolled(int) override { Follow(); }

private:
    void Follow()
    {
        if (FGrid.FSyncing || !Active())
            return;
        const QScopedValueRollback<bool> syncing(FGrid.FSyncing, true);
        const int row = DataSet()->ViewPosition();
        if (row >= 0)
            FGrid.selectRow(row);
    }
    TNDBGrid &FGrid;
};

TNDBGrid::TNDBGrid(QWidget *AParent)
    : QTableView(AParent)
    , FLink(std::make_unique<TCursorLink>(*this))
{
    setModel(&FModel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    connect(&FModel, &QAbstractItemModel::modelReset, this, [this] { resizeColumnsToContents(); });
    connect(selectionModel(),
            &QItemSelectionModel::currentRowChanged,
            this,
            [this](const QModelIndex &current) {
                TDataSource *source = FModel.DataSource();
                if (FSyncing || !current.isValid() || !source || !source->DataSet()
                    || !source->DataSet()->Active())
                    return;
                const QScopedValueRollback<bool> syncing(FSyncing, true);
                source->DataSet()->SetRecNo(current.row() + 1);
            });
}

TNDBGrid::~TNDBGrid()
{
    FLink->SetDataSource(nullptr);
}

void TNDBGrid::SetDataSource(TDataSource *ASource)
{
    FModel.SetDataSource(ASource);
    FLink->SetDataSource(ASource);
}

// --- Tfr_List ---

Tfr_List::Tfr_List(QWidget *AParent)
    : QFrame(AParent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar = new QToolBar(this);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    EditAction = ToolBar->addAction(QStringLiteral("Изменить"));
    NewAction = ToolBar->addAction(QStringLiteral("Создать"));
    NewCopyAction = ToolBar->addAction(QStringLiteral("Создать копию"));
    DeleteAction = ToolBar->addAction(QStringLiteral("Удалить"));
    ToolBar->addSeparator();
    RefreshAction = ToolBar->addAction(QStringLiteral("Обновить"));
    layout->addWidget(ToolBar);
    Grid = new TNDBGrid(this);
    Grid->SetDataSource(&FSource);
    layout->addWidget(Grid, 1);
    connect(Grid, &QAbstractItemView::doubleClicked, EditAction, [this] {
        if (EditAction->isEnabled() && EditAction->isVisible())
            EditAction->trigger();
    });
}

Tfr_List::~Tfr_List()
{
    Grid->SetDataSource(nullptr);
}

void Tfr_List::Setup(const QString &AName,
                     IClientObject *AObj,
                     const QString &AVersionField,
                     const QString &AKeyField)
{
    FName = AName;
    FObj = AObj;
    FVersionField = AVersionField;
    FKeyField = AKeyField;
}

void Tfr_List::SetDataSet(TDataSet *ADataSet)
{
    FSource.SetDataSet(ADataSet);
}

void Tfr_List::SetAllowedActions(int AActions)
{
    const std::pair<QAction *, int> actions[] = {{EditAction, LIST_ACTION_EDIT},
                                                 {NewAction, LIST_ACTION_NEW},
                                                 {DeleteAction, LIST_ACTION_DELETE},
                                                 {NewCopyAction, LIST_ACTION_NEW_COPY}};
    for (const auto &[action, bit] : actions) {
        action->setVisible((AActions & bit) != 0);
        action->setEnabled((AActions & bit) != 0);
    }
}

// --- TStdListForm ---

TStdListForm::TStdListForm(QWidget *AParent)
    : TStdCustomForm(AParent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    fr_List = new Tfr_List(this);
    layout->addWidget(fr_List, 1);
    cds_List.SetDataStore(&str_List);
    fr_List->SetDataSet(&cds_List);
    connect(fr_List->RefreshAction, &QAction::triggered, this, [this] { RefreshList(); });
}

TStdListForm::~TStdListForm()
{
    fr_List->SetDataSet(nullptr);
    cds_List.SetDataStore(nullptr);
}

void TStdListForm::Init(const QString &AEditorName,
                        IClientObject *AObj,
                        bool AFlag,
                        const QString &AParams)
{
    TStdCustomForm::Init(AObj, AParams);
    FEditorName = AEditorName;
    FIsReference = AFlag;
    str_List.ProviderName = AEditorName;
    fr_List->Setup(AEditorName, AObj, QStringLiteral("VERSION"), QStringLiteral("ID"));
}

void TStdListForm::SetDataStoreParams() {}

void TStdListForm::SetCanCreateNew(bool AValue)
{
    FCanCreateNew = AValue;
    fr_List->NewAction->setVisible(AValue);
    fr_List->NewAction->setEnabled(AValue);
    fr_List->NewCopyAction->setVisible(AValue);
    fr_List->NewCopyAction->setEnabled(AValue);
}

void TStdListForm::SetFilterChanged()
{
    FFilterChanged = true;
}

void TStdListForm::RefreshList()
{
    str_List.ClearParams();
    SetDataStoreParams();
    cds_List.Close();
    str_List.SetActive(false);
    cds_List.Open();
    FFilterChanged = false;
}

// --- TStdDocListForm ---

TStdDocListForm::TStdDocListForm(QWidget *AParent)
    : TStdListForm(AParent)
{
    pnlFilter = new QFrame(this);
    pnlFilter->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(pnlFilter);
    row->addWidget(new QLabel(QStringLiteral("Период с"), pnlFilter));
    edt_flrDateFrom = new TNDateEdit(pnlFilter);
    row->addWidget(edt_flrDateFrom);
    row->addWidget(new QLabel(QStringLiteral("по"), pnlFilter));
    edt_flrDateTo = new TNDateEdit(pnlFilter);
    row->addWidget(edt_flrDateTo);
    row->addStretch(1);
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, pnlFilter);
    for (TNDateEdit *edit : {edt_flrDateFrom, edt_flrDateTo})
        connect(edit, &QDateEdit::dateChanged, this, [this] { SetFilterChanged(); });
}

TStdDocListForm::~TStdDocListForm() = default;

void TStdDocListForm::Init(IClientObject *AObj, const QString &AParams, int64_t ADocumentClass)
{
    FDocumentClass = ADocumentClass;
    TStdListForm::Init(QStringLiteral("DOCUMENT_LIST"), AObj, false, AParams);
}

void TStdDocListForm::SetDataStoreParams()
{
    TStdListForm::SetDataStoreParams();
    const auto dateText = [](const TNDateEdit *AEdit) {
        return AEdit->IsEmpty() ? QString() : AEdit->date().toString(Qt::ISODate);
    };
    str_List.SetParam(QStringLiteral("DOCUMENTCLASS_ID"),
                      Variant(static_cast<long long>(FDocumentClass)));
    str_List.SetParam(QStringLiteral("DATE_FROM"), Variant(dateText(edt_flrDateFrom)));
    str_List.SetParam(QStringLiteral("DATE_TO"), Variant(dateText(edt_flrDateTo)));
}
