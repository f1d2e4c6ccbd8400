/*
 * Implements the list-side widgets: a date edit that can be blank, a grid whose selection follows
 * a dataset's cursor and the reverse, a frame holding the list's toolbar, the generic list form,
 * and the document list form with its filter panel. TStdListForm owns str_List and cds_List.
 * RefreshList clears the store's parameters, lets SetDataStoreParams fill them (TStdDocListForm
 * overrides it with its filters), then closes and reopens the dataset. Toolbar handlers run
 * through RunAction, which drops EAbort and shows other std::exceptions. TStdDocListForm registers
 * a notification sink with the kernel in Init and removes it in its destructor, so a change
 * notification refreshes a visible list.
 */
#include "outside/framework/StdListForms.h"

#include "outside/framework/ClientObject.h"
#include "outside/framework/LocalKernel.h"
#include "outside/framework/NDBControls.h"
#include "outside/framework/SysDM.h"
#include "outside/framework/Tolvex.h"

#include "platform/core/DateTime.h"
#include "platform/gui/ModalResult.h"
#include "updater/server/Msg_Dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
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
    // The minimum doubles as the empty value. QDateTimeEdit shows specialValueText, a single
    // space, when the date equals the minimum, so EmptyDate looks blank and nothing earlier can be
    // entered.
    setMinimumDate(EmptyDate);
    setSpecialValueText(QStringLiteral(" "));
    // The edit starts empty.
    setDate(EmptyDate);
}

bool TNDateEdit::IsEmpty() const
{
    return date() == EmptyDate;
}

QString TNDateEdit::ParamText() const
{
    // Empty gives an empty string; otherwise the date is written in ISO year-month-day form.
    return IsEmpty() ? QString() : date().toString(Qt::ISODate);
}

Variant TNDateEdit::Value() const
{
    // Empty gives Null; otherwise the date at midnight, converted to the platform's date value.
    return IsEmpty() ? Null() : Variant::FromDate(QDateTimeToDateTime(QDateTime(date(), QTime())));
}

void TNDateEdit::SetValue(const Variant &AValue)
{
    // A Null or Empty variant clears the edit. Any other value is read as a date, and only its day
    // part is kept.
    setDate(VarIsNull(AValue) || VarIsEmpty(AValue) ? EmptyDate
                                                    : DateTimeToQDateTime(AValue.AsDate()).date());
}

void TNDateEdit::keyPressEvent(QKeyEvent *AEvent)
{
    // Escape and Delete clear the field and are accepted here, so they are not passed on to
    // QDateEdit or to parent widgets.
    if (AEvent->key() == Qt::Key_Escape || AEvent->key() == Qt::Key_Delete) {
        setDate(EmptyDate);
        AEvent->accept();
        return;
    }
    // Typing into an empty edit starts from today rather than from the blank minimum, at the
    // day, so that the digits of a whole date fill it from its start.
    if (IsEmpty() && !AEvent->text().isEmpty() && AEvent->text().at(0).isDigit()) {
        setDate(QDate::currentDate());
        setSelectedSection(QDateTimeEdit::DaySection);
    }
    // Every other key, including a digit that just started from today, gets QDateEdit's usual
    // handling.
    QDateEdit::keyPressEvent(AEvent);
}

// --- TNDBGrid ---

class TNDBGrid::TCursorLink : public TDataLink
{
public:
    // Keeps the grid on the dataset's cursor: whenever the dataset opens, changes or scrolls, the
    // grid selects the row at its view position.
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
        // FSyncing is shared with the grid's currentRowChanged handler. While one side is moving
        // the other, the echo is ignored, so grid, dataset and grid again do not loop.
        if (FGrid.FSyncing || !Active())
            return;
        // The rollback restores the previous flag on every exit from Follow.
        const QScopedValueRollback<bool> syncing(FGrid.FSyncing, true);
        const int row = DataSet()->ViewPosition();
        // A negative position (no current record) leaves the selection unchanged.
        if (row >= 0)
            FGrid.selectRow(row);
    }
    TNDBGrid &FGrid;
};

TNDBGrid::TNDBGrid(QWidget *AParent)
    : QTableView(AParent)
    , FLink(std::make_unique<TCursorLink>(*this))
{
    // The grid shows FModel. SetDataSource gives the model and the cursor link the same source.
    setModel(&FModel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    // Row height is the font height plus 6 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    // On every model reset the column order and visibility from SetColumns are applied again, and
    // the columns are sized to their contents.
    connect(&FModel, &QAbstractItemModel::modelReset, this, [this] {
        ApplyColumns();
        resizeColumnsToContents();
        // Sizing the columns to their contents took the last one's stretch away: it is given
        // back, so that the grid is filled.
        horizontalHeader()->setStretchLastSection(false);
        horizontalHeader()->setStretchLastSection(true);
    });
    connect(selectionModel(),
            &QItemSelectionModel::currentRowChanged,
            this,
            [this](const QModelIndex &current) {
                // Grid row n maps to record number n+1. The dataset moves only when it is open and
                // the change did not come from the link.
                TDataSource *source = FModel.DataSource();
                if (FSyncing || !current.isValid() || !source || !source->DataSet()
                    || !source->DataSet()->Active())
                    return;
                const QScopedValueRollback<bool> syncing(FSyncing, true);
                source->DataSet()->SetRecNo(current.row() + 1);
                // Moving the cursor shows the rows anew: the row the user picked stays current.
                if (currentIndex().row() != current.row())
                    selectionModel()->setCurrentIndex(FModel.index(current.row(), current.column()),
                                                      QItemSelectionModel::ClearAndSelect
                                                              | QItemSelectionModel::Rows);
            });
}

TNDBGrid::~TNDBGrid()
{
    // The link is detached from its source before the unique_ptr destroys it.
    FLink->SetDataSource(nullptr);
}

void TNDBGrid::SetDataSource(TDataSource *ASource)
{
    // Model and link always get the same source, and nullptr detaches both.
    FModel.SetDataSource(ASource);
    FLink->SetDataSource(ASource);
}

void TNDBGrid::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    // A left double click on a cell makes it current and emits doubleClicked and activated
    // directly. Other buttons, or a click outside any cell, get QTableView's handling.
    const QModelIndex index = indexAt(AEvent->position().toPoint());
    if (AEvent->button() != Qt::LeftButton || !index.isValid()) {
        QTableView::mouseDoubleClickEvent(AEvent);
        return;
    }
    setCurrentIndex(index);
    emit doubleClicked(index);
    emit activated(index);
}

void TNDBGrid::SetColumns(const QStringList &AFieldNames)
{
    FColumns = AFieldNames;
    ApplyColumns();
}

void TNDBGrid::ApplyColumns()
{
    // With no list every column keeps its place and visibility. Otherwise each listed name that
    // matches a field, ignoring case, is moved to the next visual slot; names that match nothing
    // take no slot. For example, fields ID, NAME, DATE with the list {DATE, ID} show DATE then ID
    // and hide NAME.
    if (FColumns.isEmpty())
        return;
    QHeaderView *header = horizontalHeader();
    int visual = 0;
    for (const QString &name : FColumns) {
        for (int column = 0; column < FModel.columnCount(); ++column) {
            const TField *field = FModel.FieldAt(column);
            if (field && field->FieldName().compare(name, Qt::CaseInsensitive) == 0) {
                header->moveSection(header->visualIndex(column), visual++);
                break;
            }
        }
    }
    // Any column whose visual position lies past the filled slots is hidden.
    for (int column = 0; column < FModel.columnCount(); ++column)
        header->setSectionHidden(column, header->visualIndex(column) >= visual);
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
    QAction *refreshSeparator = ToolBar->addSeparator();
    // RefreshAction follows the separator, so hiding it also hides that separator.
    RefreshAction = ToolBar->addAction(QStringLiteral("Обновить"));
    // A form that hides the refresh leaves no stray separator at the end of the bar.
    connect(RefreshAction, &QAction::visibleChanged, refreshSeparator, [this, refreshSeparator] {
        refreshSeparator->setVisible(RefreshAction->isVisible());
    });
    layout->addWidget(ToolBar);
    Grid = new TNDBGrid(this);
    Grid->SetDataSource(&FSource);
    layout->addWidget(Grid, 1);
    // The keys work wherever the focus is inside the frame, the grid included.
    const std::pair<QAction *, QKeySequence> keys[] = {{NewAction, QKeySequence(Qt::Key_Insert)},
                                                       {DeleteAction, QKeySequence(Qt::Key_Delete)},
                                                       {RefreshAction, QKeySequence(Qt::Key_F5)}};
    for (const auto &[action, key] : keys) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The shortcut context plus adding the action to the frame scope each key to this frame
        // and its children, so two open lists each answer only their own keys.
        addAction(action);
    }
    // Enter and the double click (the view's activation) open the current row.
    connect(Grid, &QAbstractItemView::activated, EditAction, [this] {
        // A hidden or disabled Edit action ignores activation, so such a list does not open rows
        // this way.
        if (EditAction->isEnabled() && EditAction->isVisible())
            EditAction->trigger();
    });
}

Tfr_List::~Tfr_List()
{
    // Members such as FSource are destroyed before QWidget's destructor deletes the child grid, so
    // the grid is detached first.
    Grid->SetDataSource(nullptr);
}

void Tfr_List::Setup(const QString &AName,
                     IClientObject *AObj,
                     const QString &AVersionField,
                     const QString &AKeyField)
{
    // Setup only stores the values. KeyField and VersionField name the fields that choosing and
    // deleting read; TStdListForm passes ID and VERSION.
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
    // Each action is shown and enabled only when its bit is set; Refresh does not depend on these
    // bits. For example, LIST_ACTION_EDIT | LIST_ACTION_DELETE leaves New and New copy hidden.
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
    // Store, then dataset, then the frame's source: the grid shows cds_List, which reads str_List.
    cds_List.SetDataStore(&str_List);
    fr_List->SetDataSet(&cds_List);
    connect(fr_List->RefreshAction, &QAction::triggered, this, [this] {
        RunAction([this] { RefreshList(); });
    });
    connect(fr_List->EditAction, &QAction::triggered, this, [this] {
        RunAction([this] { EditCurrent(); });
    });
    connect(fr_List->NewAction, &QAction::triggered, this, [this] {
        // New runs only while FCanCreateNew holds, whatever the state of the action's shortcut.
        if (FCanCreateNew)
            RunAction([this] { NewItem(); });
    });
    connect(fr_List->DeleteAction, &QAction::triggered, this, [this] {
        RunAction([this] { DeleteCurrent(); });
    });
    // A reference whose edit action is switched off still chooses by Enter or a double click.
    connect(fr_List->Grid, &QAbstractItemView::activated, this, [this] {
        // Edit's own handler covers the visible, enabled case, and this one covers the rest, so a
        // reference chooses exactly once per activation.
        if (FIsReference && !(fr_List->EditAction->isVisible() && fr_List->EditAction->isEnabled()))
            ChooseCurrent();
    });
}

TStdListForm::~TStdListForm()
{
    // Unbinds in reverse order of the constructor's binding.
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
    // The editor name doubles as the store's provider name, which DeleteCurrent uppercases into
    // the root of its request. AFlag makes the form a reference that chooses rows instead of
    // editing them.
    str_List.ProviderName = AEditorName;
    fr_List->Setup(AEditorName, AObj, QStringLiteral("VERSION"), QStringLiteral("ID"));
}

TField *TStdListForm::AddListField(
        const QString &AName, TFieldType AType, int ASize, const QString &ALabel, TFieldKind AKind)
{
    // Creates the field on cds_List; an empty label keeps the field's default, and date-time
    // fields get a day, month, year display format.
    TField *field = TField::Create(&cds_List, AName, AType, AKind, ASize);
    if (!ALabel.isEmpty())
        field->SetDisplayLabel(ALabel);
    if (auto *date = dynamic_cast<TDateTimeField *>(field))
        date->DisplayFormat = QStringLiteral("dd.mm.yyyy");
    return field;
}

TField *TStdListForm::AddLookupField(const QString &AName,
                                     int ASize,
                                     const QString &ALabel,
                                     const QString &AKeyField,
                                     TDataSet *ALookupDataSet,
                                     const QString &ALookupKey,
                                     const QString &AResult)
{
    // A string field of kind fkLookup, carrying the four lookup properties given here.
    TField *field = AddListField(AName, ftString, ASize, ALabel, fkLookup);
    field->KeyFields = AKeyField;
    field->LookupDataSet = ALookupDataSet;
    field->LookupKeyFields = ALookupKey;
    field->LookupResultField = AResult;
    return field;
}

void TStdListForm::DefineListFields(const std::vector<TListFieldDef> &ADefs,
                                    const QStringList &AColumns)
{
    // Every definition becomes a field, but only those named in AColumns, ignoring case, are
    // visible. The grid then orders its columns by AColumns. Names are read as Latin-1 and labels
    // as UTF-8; a null label keeps the default.
    for (const TListFieldDef &def : ADefs) {
        const QString name = QString::fromLatin1(def.Name);
        AddListField(name, def.Type, def.Size, def.Label ? QString::fromUtf8(def.Label) : QString())
                ->SetVisible(AColumns.contains(name, Qt::CaseInsensitive));
    }
    fr_List->Grid->SetColumns(AColumns);
}

// The base adds no parameters. RefreshList clears the store's parameters just before calling this,
// so an override must set every parameter it needs.
void TStdListForm::SetDataStoreParams() {}

void TStdListForm::RunAction(const std::function<void()> &AProc)
{
    // EAbort ends the action silently. Any std::exception is shown through TMsgDlg; other
    // exception types reach the caller.
    try {
        AProc();
    } catch (const EAbort &) {
        // the user declined
    } catch (const std::exception &e) {
        TMsgDlg::ShowException(this, e);
    }
}

void TStdListForm::showEvent(QShowEvent *AEvent)
{
    TStdCustomForm::showEvent(AEvent);
    // On show, the list is loaded only when a filter change is pending, the dataset is closed and
    // a provider name is set.
    if (FFilterChanged && !cds_List.Active() && !FEditorName.isEmpty())
        RunAction([this] { RefreshList(); });
}

void TStdListForm::EditCurrent()
{
    // The base only chooses, and only in a reference; TStdDocListForm overrides this to open the
    // document.
    if (FIsReference)
        ChooseCurrent();
}

void TStdListForm::ChooseCurrent()
{
    // A closed or empty list does nothing and leaves the form open. Otherwise the key goes to
    // OnChoose, when set, and the form closes.
    if (!cds_List.Active() || cds_List.IsEmpty())
        return;
    const Variant key = cds_List.FieldByName(fr_List->KeyField())->AsVariant();
    if (OnChoose)
        OnChoose(key);
    close();
}

// Empty in the base; TStdDocListForm overrides it.
void TStdListForm::NewItem() {}

void TStdListForm::DeleteCurrent()
{
    if (!cds_List.Active() || cds_List.IsEmpty())
        return;
    // Key and version are read before the question is asked, so they belong to the row that was
    // current when the action started.
    const QString id = cds_List.FieldByName(fr_List->KeyField())->AsString();
    const TField *version = cds_List.FindField(fr_List->VersionField());
    if (TMsgDlg::ShowConfirmation(this, QStringLiteral("Удалить текущую запись?"), mbYes | mbNo)
        != mrYes)
        return;
    // Without a provider name the request has no root to address, so an Exception is raised.
    const QString provider = cds_List.DataStore() ? cds_List.DataStore()->ProviderName : QString();
    if (provider.isEmpty())
        throw Exception(QStringLiteral("У списка нет поставщика данных: записи не удалить"));
    // The request is the uppercased provider as root with action="delete", the key and, when the
    // list has that field, the version. For example, provider document_list and key 42 give
    // <DOCUMENT_LIST action="delete" ID="42"/> plus VERSION.
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    const IXMLDOMElement request = doc.createElement(provider.toUpper());
    doc.appendChild(request);
    request.setAttribute(QStringLiteral("action"), QStringLiteral("delete"));
    request.setAttribute(fr_List->KeyField(), id);
    if (version)
        request.setAttribute(fr_List->VersionField(), version->AsString());
    // The reply is not read; only an error raised by ExecXML stops the refresh.
    Tolvex::ExecXML(request);
    RefreshList();
}

void TStdListForm::SetCanCreateNew(bool AValue)
{
    // New and New copy change together: both are shown and enabled only while AValue holds.
    FCanCreateNew = AValue;
    fr_List->NewAction->setVisible(AValue);
    fr_List->NewAction->setEnabled(AValue);
    fr_List->NewCopyAction->setVisible(AValue);
    fr_List->NewCopyAction->setEnabled(AValue);
}

void TStdListForm::SetFilterChanged()
{
    // Only marks the list stale. It reloads on the next show while the dataset is closed, or when
    // a refresh is run.
    FFilterChanged = true;
}

void TStdListForm::RefreshList()
{
    // Needs cds_List to have a store, which the constructor sets and the destructor removes.
    TNDataStore *store = cds_List.DataStore();
    store->ClearParams();
    SetDataStoreParams();
    // The row the user stood on stays current when it is still there.
    const Variant key = cds_List.Active() && !cds_List.IsEmpty()
                                ? cds_List.FieldByName(fr_List->KeyField())->AsVariant()
                                : Null();
    // Closes the dataset and deactivates the store before reopening, so the reopened list starts
    // from an inactive store with the new parameters.
    cds_List.Close();
    store->SetActive(false);
    cds_List.Open();
    // The flag is cleared only after a successful open, so a failed reload leaves it set.
    FFilterChanged = false;
    // If the remembered row is gone, Locate finds nothing and the cursor stays where reopening put
    // it.
    if (!VarIsNull(key))
        cds_List.Locate(fr_List->KeyField(), key);
}

// --- TStdDocListForm ---

// Hears the kernel's notifications for a document list: a saved or deleted document shows in a
// shown list at once.
class TStdDocListForm::TChangeSink final : public TInterfacedObject<INotifySink>
{
public:
    explicit TChangeSink(TStdDocListForm &AForm)
        : FForm(&AForm)
    {}
    HRESULT Notify(int AEvent, const Variant &) override
    {
        // Only NOTIFY_DOCUMENT_CHANGED refreshes, and only while the form exists and is visible;
        // the QPointer turns a call after the form's destruction into a no-op. Every event returns
        // S_OK.
        if (AEvent == NOTIFY_DOCUMENT_CHANGED && FForm && FForm->isVisible()) {
            FForm->SetFilterChanged();
            // Runs through the form's RunAction, so a failing refresh shows an error instead of
            // leaving Notify as an exception.
            FForm->RunAction([form = FForm] { form->RefreshList(); });
        }
        return S_OK;
    }

private:
    QPointer<TStdDocListForm> FForm;
};

TStdDocListForm::TStdDocListForm(QWidget *AParent)
    : TStdListForm(AParent)
{
    pnlFilter = new QFrame(this);
    pnlFilter->setObjectName(QStringLiteral("pnlFilter"));
    pnlFilter->setFrameShape(QFrame::StyledPanel);
    FilterLayout = new QGridLayout(pnlFilter);
    // Labels sit in the even columns 0 to 6 and editors in the odd ones 1 to 7. Column 8 takes the
    // spare width, so the filters stay to the left.
    const auto addLabel = [this](const QString &AText, int AColumn) {
        FilterLayout->addWidget(new QLabel(AText, pnlFilter), 0, AColumn, Qt::AlignRight);
    };
    addLabel(QStringLiteral("Период с"), 0);
    edt_flrDateFrom = new TNDateEdit(pnlFilter);
    edt_flrDateFrom->setObjectName(QStringLiteral("edt_flrDateFrom"));
    FilterLayout->addWidget(edt_flrDateFrom, 0, 1);
    addLabel(QStringLiteral("по"), 2);
    edt_flrDateTo = new TNDateEdit(pnlFilter);
    edt_flrDateTo->setObjectName(QStringLiteral("edt_flrDateTo"));
    FilterLayout->addWidget(edt_flrDateTo, 0, 3);
    addLabel(QStringLiteral("Статус:"), 4);
    cmb_flrStatus = new QComboBox(pnlFilter);
    cmb_flrStatus->setObjectName(QStringLiteral("cmb_flrStatus"));
    cmb_flrStatus->setMinimumContentsLength(14);
    FilterLayout->addWidget(cmb_flrStatus, 0, 5);
    addLabel(QStringLiteral("Автор:"), 6);
    edt_flrAuthor = new TReferenceEdit(pnlFilter);
    edt_flrAuthor->setObjectName(QStringLiteral("edt_flrAuthor"));
    edt_flrAuthor->SetReference(QStringLiteral("DOC_AUTHOR"),
                                QStringLiteral("ID"),
                                QStringLiteral("CAPTION"));
    edt_flrAuthor->setMinimumWidth(160);
    FilterLayout->addWidget(edt_flrAuthor, 0, 7);
    FilterLayout->setColumnStretch(8, 1);
    // Puts the filter panel above the list frame, in the layout built by TStdListForm's
    // constructor; the cast relies on that layout being a QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, pnlFilter);
    // Fills the statuses for the class's initial value; Init fills them again once the class is
    // set.
    FillStatuses();
    // Each filter edit only marks the list stale, and nothing reloads until the next refresh or
    // show.
    for (TNDateEdit *edit : {edt_flrDateFrom, edt_flrDateTo})
        connect(edit, &QDateEdit::dateChanged, this, [this] { SetFilterChanged(); });
    connect(cmb_flrStatus, &QComboBox::currentIndexChanged, this, [this] { SetFilterChanged(); });
    edt_flrAuthor->OnChange = [this] { SetFilterChanged(); };

    // The status's caption, from the client's status lookup.
    TField *status = AddListField(QStringLiteral("DocStatus_Name"),
                                  ftString,
                                  100,
                                  QStringLiteral("Статус"),
                                  fkCalculated);
    // Runs per record: the caption of the status matching this row's DOCUMENTCLASS_ID and
    // DISPSTATUS_ID. If either field is absent, or no status matches, the calculated field is not
    // set for that record.
    cds_List.OnCalcFields = [status](TDataSet *ADataSet) {
        const TField *docClass = ADataSet->FindField(QStringLiteral("DOCUMENTCLASS_ID"));
        const TField *dispStatus = ADataSet->FindField(QStringLiteral("DISPSTATUS_ID"));
        QString caption;
        if (docClass && dispStatus
            && SysDM().LocateStatus(QStringLiteral("DOCUMENTCLASS_ID;DISPSTATUS_ID"),
                                    {docClass->AsString(), dispStatus->AsString()},
                                    caption))
            status->SetAsString(caption);
    };
}

TStdDocListForm::~TStdDocListForm()
{
    // The sink is removed only if Init created one.
    if (FChangeSink)
        LocalKernel()->Unadvise(FChangeSink.get());
}

void TStdDocListForm::Init(IClientObject *AObj, const QString &AParams, int64_t ADocumentClass)
{
    FDocumentClass = ADocumentClass;
    // Keeps a provider name already set on str_List, else uses DOCUMENT_LIST. A document list is
    // never a reference.
    TStdListForm::Init(str_List.ProviderName.isEmpty() ? QStringLiteral("DOCUMENT_LIST")
                                                       : str_List.ProviderName,
                       AObj,
                       false,
                       AParams);
    FillStatuses();
    // The sink is created and advised only once, even if Init runs again.
    if (!FChangeSink) {
        FChangeSink = MakeCom<TChangeSink>(*this);
        LocalKernel()->Advise(FChangeSink.get());
    }
}

void TStdDocListForm::FillStatuses()
{
    // Signals are blocked so that refilling does not mark the filter changed.
    const QSignalBlocker blocker(cmb_flrStatus);
    cmb_flrStatus->clear();
    // The first entry, with empty data, stands for all statuses and becomes an empty DISPSTATUS_ID
    // parameter.
    cmb_flrStatus->addItem(QStringLiteral("Все"), QString());
    const TNDataStore &statuses = SysDM().Statuses;
    // Keeps the rows whose DOCUMENTCLASS_ID text equals FDocumentClass in decimal, storing
    // DISPSTATUS_ID as item data. For example, class 12 keeps rows whose DOCUMENTCLASS_ID reads
    // "12".
    for (int row = 0; row < statuses.GetRecordCount(); ++row)
        if (statuses.GetAsString(row, QStringLiteral("DOCUMENTCLASS_ID"))
            == QString::number(FDocumentClass))
            cmb_flrStatus->addItem(statuses.GetAsString(row, QStringLiteral("CAPTION")),
                                   statuses.GetAsString(row, QStringLiteral("DISPSTATUS_ID")));
}

void TStdDocListForm::SetDataStoreParams()
{
    TStdListForm::SetDataStoreParams();
    // BUDGET_ID stays 0 when there is no kernel or GetBudgetID leaves it unset.
    int64_t budget = 0;
    if (ILocalKernel *kernel = LocalKernel())
        kernel->GetBudgetID(budget);
    str_List.SetParam(QStringLiteral("BUDGET_ID"), Variant(static_cast<long long>(budget)));
    // An empty date edit sends an empty string, not Null.
    str_List.SetParam(QStringLiteral("DATE_FROM"), Variant(edt_flrDateFrom->ParamText()));
    str_List.SetParam(QStringLiteral("DATE_TO"), Variant(edt_flrDateTo->ParamText()));
    str_List.SetParam(QStringLiteral("DISPSTATUS_ID"),
                      Variant(cmb_flrStatus->currentData().toString()));
    // AUTHOR_ID is set only when an author is chosen; otherwise the parameter is left out, since
    // ClearParams ran first.
    if (!VarIsNull(edt_flrAuthor->Value()))
        str_List.SetParam(QStringLiteral("AUTHOR_ID"), Variant(VarToStr(edt_flrAuthor->Value())));
}

void TStdDocListForm::EditCurrent()
{
    if (!cds_List.Active() || cds_List.IsEmpty())
        return;
    // Uses the row's own class when the list has a non-null DOCUMENTCLASS_ID field, else the
    // form's class. A closed or empty list does nothing.
    const TField *docClass = cds_List.FindField(QStringLiteral("DOCUMENTCLASS_ID"));
    DocShow(cds_List.FieldByName(fr_List->KeyField())->AsString(),
            docClass && !docClass->IsNull() ? docClass->AsLargeInt() : FDocumentClass,
            QString());
}

void TStdDocListForm::NewItem()
{
    // Passes an empty key with the form's class to DocShow.
    DocShow(QString(), FDocumentClass, QString());
}
