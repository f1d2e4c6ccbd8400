/*
 * Implements the data-aware single-line mask edit. The TKsFieldDataLink owned by the control calls
 * back DataChange, EditingChange, UpdateData and ActiveChange. These carry the field's value, edit
 * mask, size and alignment into the edit, and carry the edit's text back into the field. Keys,
 * cut, paste and text changes ask the link to put the data set into edit mode first, and the
 * inherited read-only flag follows the link's editing state, so text can only change while the
 * data set edits. FFocused chooses between the field's edit text and its display text;
 * ApplyToDataSet clears it after writing the value.
 */
#include "basalt/controls/KsDBEdit.h"

#include "basalt/utils/KsFieldDataLink.h"
#include "basalt/utils/KsUtils.h"
#include "platform/core/ResourceString.h"
#include "platform/data/DataSource.h"
#include "platform/text/TextUtils.h"

#include <QHelpEvent>
#include <QKeyEvent>

namespace {

const TResourceString SKsDBEditError("Неверное значение. Нажмите клавишу Escape для отмены ввода");

} // namespace

TKsDBEdit::TKsDBEdit(QWidget *AParent)
    : TNCustomMaskEdit(AParent)
    , FDataLink(std::make_unique<TKsFieldDataLink>())
{
    // The control starts locked, and EditingChange unlocks it once the data set is editing.
    TNCustomMaskEdit::SetReadOnly(true);
    // This is the tab stop before any read-only look is applied; SetReadOnly passes it on to
    // ApplyReadOnlyLook.
    FInitialTabStop = HasTabStop(this);
    FDataLink->Control = this;
    FDataLink->OnDataChange = [this](TFieldDataLink *) { DataChange(); };
    FDataLink->OnEditingChange = [this](TKsFieldDataLink *) { EditingChange(); };
    FDataLink->OnUpdateData = [this](TFieldDataLink *) { UpdateData(); };
    FDataLink->OnActiveChange = [this](TFieldDataLink *) { ActiveChange(); };
}

TKsDBEdit::~TKsDBEdit()
{
    // This runs in the destructor body, so the link is detached while every member of the control
    // is still alive.
    DetachDataLink(*FDataLink);
}

QString TKsDBEdit::DataField() const
{
    return FDataLink->FieldName();
}

void TKsDBEdit::SetDataField(const QString &AValue)
{
    // The size of the field bound so far goes; the next data change takes the new field's.
    ResetMaxLength();
    FDataLink->SetFieldName(AValue);
}

TDataSource *TKsDBEdit::DataSource() const
{
    return FDataLink->DataSource();
}

void TKsDBEdit::SetDataSource(TDataSource *AValue)
{
    FDataLink->SetDataSource(AValue);
}

TField *TKsDBEdit::Field() const
{
    return FDataLink->Field();
}

bool TKsDBEdit::ReadOnly() const
{
    return FDataLink->ReadOnly();
}

void TKsDBEdit::SetReadOnly(bool AValue)
{
    // The look changes first, then the link's flag, which is what ReadOnly reports.
    ApplyReadOnlyLook(this, AValue, FInitialReadOnly, FInitialTabStop);
    FDataLink->SetReadOnly(AValue);
}

void TKsDBEdit::SetAutoTrim(bool AValue)
{
    if (AValue == FAutoTrim)
        return;
    FAutoTrim = AValue;
    // Tidying is skipped for a masked text, and on a read-only edit, where TidyText would try to
    // start editing.
    if (FAutoTrim && !ReadOnly() && !IsMasked())
        TidyText();
}

void TKsDBEdit::TidyText()
{
    // Only a text that changes puts the data set into edit mode.
    const QString tidy = Trim(Str2BlankTo1(EditText()));
    // If the data set cannot enter edit mode, the text stays as typed.
    if (tidy != EditText() && FDataLink->Edit())
        setText(tidy);
}

void TKsDBEdit::ResetMaxLength()
{
    const TDataSet *dataSet = FDataLink->DataSet();
    // Only a limit equal to the string field's Size counts as taken from the field; a different
    // limit set by the program stays. Example: a 40-character field left MaxLength 40, which drops
    // to 0 so DataChange takes the next field's size.
    if (MaxLength() > 0 && dataSet && dataSet->Active()) {
        const TField *field = dataSet->FindField(DataField());
        if (IsStringField(field) && field->Size() == MaxLength())
            SetMaxLength(0);
    }
}

void TKsDBEdit::ActiveChange()
{
    // When the data set opens, a size-derived limit is dropped and the next DataChange sets it
    // anew; on closing, the Active check fails and the limit stays.
    ResetMaxLength();
}

void TKsDBEdit::DataChange()
{
    const TField *field = Field();
    // Without a field the edit goes back to left alignment, no mask and empty text.
    if (!field) {
        FAlignment = taLeftJustify;
        SetEditMask(QString());
        SetEditText(QString());
        return;
    }
    // The text is cleared before the new alignment is recorded, and is set again below.
    if (FAlignment != field->Alignment()) {
        SetEditText(QString());
        FAlignment = field->Alignment();
    }
    SetEditMask(field->EditMask());
    // A MaxLength of 0 means no limit has been taken yet; ResetMaxLength puts it back to 0.
    if (IsStringField(field) && MaxLength() == 0)
        SetMaxLength(field->Size());
    // The same text again (the data set starting to edit) leaves the caret and selection alone.
    if (FFocused && FDataLink->CanModify()) {
        if (Text() != field->EditText())
            SetText(field->EditText());
    } else {
        if (EditText() != field->DisplayText())
            SetEditText(field->DisplayText());
        // While the data set edits, the shown value is marked modified even though it came from
        // the field.
        if (FDataLink->Editing())
            SetModified(true);
    }
}

void TKsDBEdit::EditingChange()
{
    // This drives only the inherited lock; the public ReadOnly stays the link's own flag.
    TNCustomMaskEdit::SetReadOnly(!FDataLink->Editing());
}

void TKsDBEdit::UpdateData()
{
    try {
        // Validation runs first, so the field is written only after it succeeds.
        ValidateEdit();
        Field()->SetEditText(Text());
    } catch (const std::exception &) {
        // On any error the whole text is selected and the focus is forced back, then the exception
        // goes on to whoever asked for the update.
        selectAll();
        SetFocusAlways(this);
        throw;
    }
}

void TKsDBEdit::ApplyToDataSet()
{
    if (!ReadOnly() && FAutoTrim && !IsMasked())
        TidyText();
    // UpdateRecord leads to UpdateData. If it throws, SetFocused(false) is skipped and the edit
    // keeps showing the edit text.
    FDataLink->UpdateRecord();
    SetFocused(false);
    CheckCursor();
}

void TKsDBEdit::Reset()
{
    FDataLink->Reset();
    selectAll();
}

void TKsDBEdit::SetFocused(bool AValue)
{
    if (FFocused == AValue)
        return;
    FFocused = AValue;
    if (FAlignment != taLeftJustify && !IsMasked())
        update();
    // Resetting the link reloads the field's value, so DataChange picks edit or display text for
    // the new focus state.
    FDataLink->Reset();
}

bool TKsDBEdit::EditCanModify()
{
    // Every change the inherited edit attempts is allowed only if the data set enters edit mode.
    return FDataLink->Edit();
}

void TKsDBEdit::ValidateError()
{
    MessageBeep();
    throw EDBEditError(SKsDBEditError);
}

void TKsDBEdit::KeyDown(int &Key, Qt::KeyboardModifiers Shift)
{
    TNCustomMaskEdit::KeyDown(Key, Shift);
    // Delete and Shift+Insert alter the text without a character reaching KeyPress, so they start
    // editing here.
    if (Key == Qt::Key_Delete || (Key == Qt::Key_Insert && Shift == Qt::ShiftModifier))
        FDataLink->Edit();
}

void TKsDBEdit::KeyPress(QChar &Key)
{
    TNCustomMaskEdit::KeyPress(Key);
    const char16_t code = Key.unicode();
    // A character from 32 to 255 that the field refuses beeps and is cleared, so it is never
    // inserted.
    if (code >= 32 && code <= 255 && Field() && !Field()->IsValidChar(Key)) {
        MessageBeep();
        Key = QChar();
        return;
    }
    // Codes 8, 22 and 24 and every code from 32 up start editing; 27 gives the field's value back
    // and swallows the key.
    if (code == 8 || code == 22 || code == 24 || code >= 32) {
        FDataLink->Edit();
    } else if (code == 27) {
        Reset();
        Key = QChar();
    }
}

void TKsDBEdit::Change()
{
    // The link is marked modified before the inherited change handling runs.
    FDataLink->Modified();
    TNCustomMaskEdit::Change();
}

void TKsDBEdit::CutToClipboard()
{
    FDataLink->Edit();
    TNCustomMaskEdit::CutToClipboard();
}

void TKsDBEdit::PasteFromClipboard()
{
    FDataLink->Edit();
    TNCustomMaskEdit::PasteFromClipboard();
}

void TKsDBEdit::CMEnter()
{
    // The field's edit text replaces the display text; a selection of the whole text (entering
    // by Tab) stays whole.
    const bool allSelected = hasSelectedText() && selectedText() == EditText();
    SetFocused(true);
    if (allSelected)
        selectAll();
    TNCustomMaskEdit::CMEnter();
}

void TKsDBEdit::CMExit()
{
    // If ApplyToDataSet throws, DoExit is not reached.
    if (FApplyOnExit)
        ApplyToDataSet();
    DoExit();
}

Qt::Alignment TKsDBEdit::VisualAlignment() const
{
    switch (FAlignment) {
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        return Qt::AlignHCenter;
    case taLeftJustify:
        break;
    }
    // taLeftJustify, and any value the switch does not list, give left alignment.
    return Qt::AlignLeft;
}

void TKsDBEdit::paintEvent(QPaintEvent *event)
{
    // A focused edit paints normally, since it shows the caret and the edit text.
    if (hasFocus() || VisualAlignment() == Qt::AlignLeft) {
        TNCustomMaskEdit::paintEvent(event);
        return;
    }
    // A right-aligned or centred field is shown where its alignment puts it.
    PaintAlignedText(this, EditText(), VisualAlignment());
}

bool TKsDBEdit::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // Only the width of the one-line text is measured; the height passed is 0.
        const QSize needed(fontMetrics().horizontalAdvance(EditText()), 0);
        if (ShowWholeTextHint(this,
                              static_cast<QHelpEvent *>(event)->globalPos(),
                              EditText(),
                              needed,
                              contentsRect().size()))
            return true;
    }
    // Unless the whole-text hint was shown and the event consumed, the normal tool-tip handling
    // runs.
    return TNCustomMaskEdit::event(event);
}
