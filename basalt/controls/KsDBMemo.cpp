/*
 * Implements the data-aware multi-line edit on QPlainTextEdit. The owned TKsFieldDataLink calls
 * DataChange to show the field's text, EditingChange to lock or unlock the editor, UpdateData to
 * write the text into the field, and SetMaxLengthFromField when the data set's active state
 * changes. Key presses and pastes are filtered before QPlainTextEdit sees them: refused characters
 * and text over FMaxLength beep, and keys that change the text must first get the data set into
 * edit mode. textChanged reaches Change, which marks the link modified unless FShowingData says
 * the text came from the field. A focus change within the form tidies blanks, writes the record
 * and reports any error.
 */
#include "basalt/controls/KsDBMemo.h"

#include "basalt/controls/NLib.Edits.h"
#include "basalt/utils/KsFieldDataLink.h"
#include "basalt/utils/KsUtils.h"
#include "platform/data/DataSource.h"
#include "platform/data/Fields.h"
#include "platform/text/TextUtils.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>

TKsDBMemo::TKsDBMemo(QWidget *AParent)
    : QPlainTextEdit(AParent)
    , FDataLink(std::make_unique<TKsFieldDataLink>())
{
    // Tab moves on to the next control, as in the client's memos.
    setTabChangesFocus(true);
    // The editor starts locked; EditingChange unlocks it while the data set edits.
    setReadOnly(true);
    FInitialTabStop = HasTabStop(this);
    FDataLink->Control = this;
    FDataLink->OnDataChange = [this](TFieldDataLink *) { DataChange(); };
    FDataLink->OnUpdateData = [this](TFieldDataLink *) { UpdateData(); };
    FDataLink->OnEditingChange = [this](TKsFieldDataLink *) { EditingChange(); };
    FDataLink->OnActiveChange = [this](TFieldDataLink *) { SetMaxLengthFromField(); };
    // Every text change, including setPlainText from DataChange, goes through Change.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { Change(); });
}

TKsDBMemo::~TKsDBMemo()
{
    DetachDataLink(*FDataLink);
}

QString TKsDBMemo::DataField() const
{
    return FDataLink->FieldName();
}

void TKsDBMemo::SetDataField(const QString &AValue)
{
    FDataLink->SetFieldName(AValue);
    // The limit is taken again because it depends on the newly named field.
    SetMaxLengthFromField();
}

TDataSource *TKsDBMemo::DataSource() const
{
    return FDataLink->DataSource();
}

void TKsDBMemo::SetDataSource(TDataSource *AValue)
{
    FDataLink->SetDataSource(AValue);
    SetMaxLengthFromField();
}

TField *TKsDBMemo::Field() const
{
    return FDataLink->Field();
}

void TKsDBMemo::SetMaxLengthFromField()
{
    const TDataSet *dataSet = FDataLink->DataSet();
    if (dataSet && dataSet->Active()) {
        const TField *field = dataSet->FindField(DataField());
        // A field that is not a string field leaves the earlier FMaxLength unchanged.
        if (IsStringField(field))
            FMaxLength = field->Size();
    }
}

bool TKsDBMemo::ReadOnly() const
{
    return FDataLink->ReadOnly();
}

void TKsDBMemo::SetReadOnly(bool AValue)
{
    ApplyReadOnlyLook(this, AValue, FInitialReadOnly, FInitialTabStop);
    FDataLink->SetReadOnly(AValue);
}

void TKsDBMemo::SetAutoTrim(bool AValue)
{
    if (AValue == FAutoTrim)
        return;
    FAutoTrim = AValue;
    // Turning AutoTrim on tidies at once, but Edit is only tried after the earlier checks pass,
    // and tidying needs it to succeed.
    if (FAutoTrim && !ReadOnly() && Field() && FDataLink->Edit())
        TidyText();
}

void TKsDBMemo::TidyText()
{
    const QString tidy = Trim(Str2BlankTo1(toPlainText()));
    if (tidy != toPlainText())
        setPlainText(tidy);
}

void TKsDBMemo::SetTextKeepingState(const QString &AText)
{
    // The same text again (the data set starting to edit) leaves the caret and selection alone.
    if (AText == toPlainText())
        return;
    FShowingData = true;
    // The guard clears the flag even if setPlainText throws, so later typing is never taken for a
    // field update.
    auto done = qScopeGuard([this] { FShowingData = false; });
    setPlainText(AText);
}

void TKsDBMemo::DataChange()
{
    const TField *field = Field();
    if (!field)
        SetTextKeepingState(QString());
    else
        SetTextKeepingState(field->IsBlob() ? field->AsString() : field->Text());
}

void TKsDBMemo::EditingChange()
{
    setReadOnly(!FDataLink->Editing());
}

void TKsDBMemo::UpdateData()
{
    TField *field = Field();
    // Mirrors DataChange: AsString for a blob field, Text otherwise.
    if (field->IsBlob())
        field->SetAsString(toPlainText());
    else
        field->SetText(toPlainText());
}

void TKsDBMemo::Change()
{
    // Text coming from the field marks nothing modified and fires no OnChange.
    if (FShowingData)
        return;
    FDataLink->Modified();
    if (OnChange)
        OnChange(this);
}

int TKsDBMemo::RoomFor(int AInserted) const
{
    // An FMaxLength of 0 or less means no limit, so all of AInserted fits.
    if (FMaxLength <= 0)
        return AInserted;
    // The selection is replaced by the insert, so it is not counted. Example: FMaxLength 10 and 9
    // characters with 2 selected give kept 7; one typed character then has room clamp(3, 0, 1) =
    // 1.
    const int kept = int(toPlainText().size()) - int(textCursor().selectedText().size());
    return std::clamp(FMaxLength - kept, 0, AInserted);
}

void TKsDBMemo::keyPressEvent(QKeyEvent *event)
{
    const QChar key = EditKeyChar(event);
    const char16_t code = key.unicode();
    const bool newLine = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Select-all works without touching the data set.
    if (code == kSelectAll) {
        selectAll();
        return;
    }
    // Plain Esc gives the field's text back and selects it; the key never reaches the editor.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        FDataLink->Reset();
        selectAll();
        return;
    }
    if (code >= 32 && code <= 255 && Field() && !Field()->IsValidChar(key)) {
        QApplication::beep();
        return;
    }
    // Keys that change the text are dropped when the data set cannot enter edit mode.
    const bool changes = newLine || code == kBackspace || code == kPaste || code == kCut
                         || code == kUndo || code >= 32 || event->key() == Qt::Key_Delete
                         || (event->key() == Qt::Key_Insert
                             && event->modifiers() == Qt::ShiftModifier);
    if (changes && !FDataLink->Edit())
        return;
    // A string field takes no more than its size.
    if ((code >= 32 || newLine) && RoomFor(1) == 0) {
        QApplication::beep();
        return;
    }
    // Keys that pass every check, such as arrows, go to the editor unchanged.
    QPlainTextEdit::keyPressEvent(event);
}

void TKsDBMemo::insertFromMimeData(const QMimeData *source)
{
    const QString text = source->text();
    const int room = RoomFor(int(text.size()));
    // Only the part that fits is inserted, with a beep. Example: room 3 for 5 pasted characters
    // inserts the first 3; room 0 inserts nothing.
    if (room < text.size()) {
        QApplication::beep();
        textCursor().insertText(text.left(room));
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void TKsDBMemo::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    // The text is applied only when IsFormFocusChange accepts this focus change.
    if (!IsFormFocusChange(event))
        return;
    try {
        const TDataSet *dataSet = FDataLink->DataSet();
        // Tidying runs only while the data set already edits or inserts, and only if Edit
        // succeeds.
        if (!ReadOnly() && FAutoTrim && Field() && dataSet
            && (dataSet->State() == dsEdit || dataSet->State() == dsInsert) && FDataLink->Edit())
            TidyText();
        try {
            FDataLink->UpdateRecord();
        } catch (const std::exception &) {
            // On a write error the focus goes back to the memo and OnExit is skipped; the outer
            // handler then reports the error rather than letting it leave the event handler.
            SetFocusAlways(this);
            throw;
        }
        if (OnExit)
            OnExit(this);
    } catch (const std::exception &) {
        ReportEditError(std::current_exception());
    }
}

bool TKsDBMemo::event(QEvent *event)
{
    // The whole-text hint is used only when no tool tip is set and neither scroll bar can appear.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()
        && horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
        && verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
        // This is the size of the text laid out line by line; no wrap flag is passed, so lines are
        // not wrapped.
        const QSize needed = fontMetrics()
                                     .boundingRect(QRect(0, 0, 2000, 2000),
                                                   Qt::AlignLeft | Qt::AlignTop,
                                                   toPlainText())
                                     .size();
        // The usable room is the viewport less the document margin on each side. Example: a
        // 200x100 viewport with margin 4 leaves 192x92.
        const QSize available = viewport()->size()
                                - QSize(2 * int(document()->documentMargin()),
                                        2 * int(document()->documentMargin()));
        if (ShowWholeTextHint(this,
                              static_cast<QHelpEvent *>(event)->globalPos(),
                              toPlainText(),
                              needed,
                              available))
            return true;
    }
    return QPlainTextEdit::event(event);
}
