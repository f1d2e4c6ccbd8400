/*
 * Provides data-aware editors for the client's forms: a date editor bound to one field, and a
 * reference editor that shows keys as texts looked up in a reference store and lets the user pick
 * keys in a modal grid. The bound variants pass values through a field data link. OnDataChange
 * shows the field's value, and OnUpdateData writes the editor's value back. A user's change puts
 * the dataset into edit, marks the link modified and calls UpdateRecord.
 */
#include "outside/framework/NDBControls.h"

#include "outside/framework/ClientObject.h"

#include "platform/gui/DialogDriver.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QVBoxLayout>

// --- TNDBDateEdit ---

TNDBDateEdit::TNDBDateEdit(QWidget *AParent)
    : TNDateEdit(AParent)
{
    // FShowing stays true while the field's value is shown, so the dateChanged handler below
    // ignores that change and leaves the record alone; the rollback resets it even if SetValue
    // throws.
    FLink.OnDataChange = [this](TFieldDataLink *) {
        const QScopedValueRollback<bool> showing(FShowing, true);
        SetValue(FLink.Field() ? FLink.Field()->AsVariant() : Null());
    };
    FLink.OnUpdateData = [this](TFieldDataLink *) {
        if (FLink.Field())
            FLink.Field()->SetAsVariant(Value());
    };
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (FShowing || !FLink.Field())
            return;
        // Going into edit shows the field's value again: keep what the user set.
        const Variant value = Value();
        // If the dataset cannot enter edit, the editor keeps the user's date but the field stays
        // unchanged.
        if (!FLink.Edit())
            return;
        {
            const QScopedValueRollback<bool> showing(FShowing, true);
            SetValue(value);
        }
        FLink.Modified();
        FLink.UpdateRecord();
    });
}

TNDBDateEdit::~TNDBDateEdit()
{
    // The link leaves its data source while the lambdas that capture this are still valid.
    FLink.SetDataSource(nullptr);
}

void TNDBDateEdit::SetDataSource(TDataSource *ASource)
{
    FLink.SetDataSource(ASource);
}

void TNDBDateEdit::SetDataField(const QString &AFieldName)
{
    FLink.SetFieldName(AFieldName);
}

// --- TReferenceEdit ---

TReferenceEdit::TReferenceEdit(QWidget *AParent)
    : QWidget(AParent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    FEdit = new QLineEdit(this);
    FEdit->setReadOnly(true);
    layout->addWidget(FEdit, 1);
    FButton = new QToolButton(this);
    FButton->setText(QStringLiteral("…"));
    FButton->setToolTip(QStringLiteral("Выбрать из справочника"));
    layout->addWidget(FButton);
    setFocusProxy(FEdit);
    FEdit->installEventFilter(this);
    connect(FButton, &QToolButton::clicked, this, [this] { Choose(); });
}

bool TReferenceEdit::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Delete or Backspace clears a value only while the button is enabled (not read-only), and
    // only when there is a value to clear; the key is then consumed.
    if (AWatched == FEdit && AEvent->type() == QEvent::KeyPress && FButton->isEnabled()) {
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && !VarIsNull(FValue)) {
            SetValue(Null());
            Chosen();
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

TReferenceEdit::~TReferenceEdit() = default;

void TReferenceEdit::SetReference(const QString &AReferenceName,
                                  const QString &AKeyField,
                                  const QString &AResultField,
                                  const QString &ARefParams)
{
    // Each call replaces the store, dropping rows fetched for an earlier reference; both fields
    // are held as strings, 64 and 1024 characters long.
    FStore = std::make_unique<TNDataStore>(AReferenceName);
    FStore->ProviderName = AReferenceName;
    FStore->KeyFields = AKeyField;
    FStore->AddField(AKeyField, ftString, 64);
    FStore->AddField(AResultField, ftString, 1024);
    FKeyField = AKeyField;
    FResultField = AResultField;
    FRefParams = ARefParams;
    // Showing the current value again turns its keys into the new reference's texts, which fetches
    // the store when a value is set.
    SetValue(FValue);
}

void TReferenceEdit::EnsureFetched()
{
    if (!FStore)
        throw Exception(QStringLiteral("У поля выбора не задан справочник"));
    if (!FStore->Active())
        FStore->SetActive(true);
}

QString TReferenceEdit::ResultOf(const QString &AKey)
{
    EnsureFetched();
    const int row = FStore->Locate(FKeyField, {AKey});
    // A key missing from the reference shows as an empty text.
    return row < 0 ? QString() : FStore->GetAsString(row, FResultField);
}

void TReferenceEdit::SetValue(const Variant &AValue)
{
    FValue = VarIsEmpty(AValue) ? Null() : AValue;
    if (VarIsNull(FValue) || !FStore) {
        FEdit->clear();
        return;
    }
    QStringList texts;
    // A value may hold several comma-separated keys: "3, 7" shows the texts of the rows keyed 3
    // and 7, joined by ", ", with empty parts skipped.
    for (const QString &key : VarToStr(FValue).split(u',', Qt::SkipEmptyParts))
        texts << ResultOf(key.trimmed());
    FEdit->setText(texts.join(QStringLiteral(", ")));
}

void TReferenceEdit::SetReadOnly(bool AValue)
{
    FButton->setEnabled(!AValue);
}

void TReferenceEdit::Choose()
{
    EnsureFetched();
    const bool multiSelect = EditParamValue(FRefParams, QStringLiteral("MULTISELECT")) == u"1";
    QDialog dialog(window());
    dialog.setWindowTitle(FStore->ProviderName);
    auto *layout = new QVBoxLayout(&dialog);
    TNDataSet rows;
    rows.SetDataStore(FStore.get());
    TDataSource source;
    source.SetDataSet(&rows);
    auto *grid = new TNDBGrid(&dialog);
    grid->SetDataSource(&source);
    if (multiSelect)
        grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(grid, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(grid, &QAbstractItemView::doubleClicked, &dialog, &QDialog::accept);
    rows.Open();
    // The row of the current value is where the list opens.
    if (!VarIsNull(FValue))
        rows.Locate(FKeyField, Variant(VarToStr(FValue).section(u',', 0, 0)));
    dialog.resize(480, 360);
    const TDialogDescription description{FStore->ProviderName,
                                         QStringLiteral("Выбор из справочника"),
                                         TDialogIcon::None,
                                         {{QStringLiteral("OK"), mrOk},
                                          {QStringLiteral("Отмена"), mrCancel}},
                                         mrCancel,
                                         {}};
    const TModalResult result = DialogDriver::ExecModal(dialog, description);
    // The dialog is declared before rows and source, so it is destroyed after them; its grid must
    // let go of the source first.
    grid->SetDataSource(nullptr);
    if (result != mrOk || rows.IsEmpty())
        return;
    QStringList keys;
    const QModelIndexList selected = grid->selectionModel() ? grid->selectionModel()->selectedRows()
                                                            : QModelIndexList();
    // With one row selected, or without MULTISELECT=1, the key comes from the dataset's current
    // row.
    if (multiSelect && selected.size() > 1) {
        for (const QModelIndex &index : selected) {
            // The peek is held while the key is read, so the read sees the selected row.
            const TDataSet::TPeek peek(rows, index.row());
            keys << rows.FieldByName(FKeyField)->AsString();
        }
    } else {
        keys << rows.FieldByName(FKeyField)->AsString();
    }
    SetValue(Variant(keys.join(u',')));
    Chosen();
}

void TReferenceEdit::Chosen()
{
    // ValueChosen runs before OnChange, so a bound subclass has already posted the field when the
    // handler runs.
    ValueChosen();
    if (OnChange)
        OnChange();
}

void TReferenceEdit::ValueChosen() {}

// --- TDBReferenceEdit ---

TDBReferenceEdit::TDBReferenceEdit(QWidget *AParent)
    : TReferenceEdit(AParent)
{
    FLink.OnDataChange = [this](TFieldDataLink *) {
        SetValue(FLink.Field() ? FLink.Field()->AsVariant() : Null());
    };
    FLink.OnUpdateData = [this](TFieldDataLink *) {
        if (FLink.Field())
            FLink.Field()->SetAsVariant(VarIsNull(Value()) ? Null() : Value());
    };
}

TDBReferenceEdit::~TDBReferenceEdit()
{
    FLink.SetDataSource(nullptr);
}

void TDBReferenceEdit::SetDataSource(TDataSource *ASource)
{
    FLink.SetDataSource(ASource);
}

void TDBReferenceEdit::SetDataField(const QString &AFieldName)
{
    FLink.SetFieldName(AFieldName);
}

void TDBReferenceEdit::ValueChosen()
{
    // Going into edit shows the field's value again: keep the chosen one.
    const Variant value = Value();
    // Without a field, or when the dataset cannot enter edit, the choice stays in the editor only.
    if (!FLink.Field() || !FLink.Edit())
        return;
    SetValue(value);
    FLink.Modified();
    FLink.UpdateRecord();
}

// --- TExDBReferenceEdit ---

TExDBReferenceEdit::TExDBReferenceEdit(QWidget *AParent)
    : TDBReferenceEdit(AParent)
{}

void TExDBReferenceEdit::ValueChosen()
{
    TDBReferenceEdit::ValueChosen();
    TDataSet *dataSet = Link().DataSet();
    // The shown text goes into a second field only when one is named and the dataset is being
    // edited.
    if (FResultDataField.isEmpty() || !dataSet || !Link().Editing())
        return;
    dataSet->FieldByName(FResultDataField)->SetAsString(Text());
}
