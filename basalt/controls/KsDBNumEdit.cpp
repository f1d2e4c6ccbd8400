/*
 * Implements the data-aware numeric edit on TKsNumEdit. The owned TKsFieldDataLink calls back to
 * show the field's edit text, write AsString into the field, adjust the length limit, and
 * recompute read-only when the field layout or editing state changes. Read-only combines the
 * program's flag with the field's CanModify and is pushed into both the link and the base control.
 * Keys, paste, cut and undo ask the link for edit mode before the text changes. KeyPress throws
 * when no field is bound, and leaving the control writes the value only if the link was modified.
 */
#include "basalt/controls/KsDBNumEdit.h"

#include "basalt/utils/KsFieldDataLink.h"
#include "basalt/utils/KsUtils.h"
#include "platform/core/Conversions.h"
#include "platform/data/DataSource.h"
#include "platform/data/Fields.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

const TResourceString SFieldNotAssigned(
        "The field is not assigned for \"%s\" control or dataset is closed");

} // namespace

TKsDBNumEdit::TKsDBNumEdit(QWidget *AParent)
    : TKsNumEdit(AParent)
    , FDataLink(std::make_unique<TKsFieldDataLink>())
{
    FDataLink->Control = this;
    FDataLink->OnDataChange = [this](TFieldDataLink *) { DataChange(); };
    FDataLink->OnUpdateData = [this](TFieldDataLink *) { UpdateData(); };
    FDataLink->OnActiveChange = [this](TFieldDataLink *) { ResetMaxLength(); };
    // A layout change can change whether the field can be modified.
    FDataLink->OnLayoutChanged = [this](TKsFieldDataLink *) { UpdateReadOnly(); };
    FDataLink->OnEditingChange = [this](TKsFieldDataLink *) { UpdateReadOnly(); };
}

TKsDBNumEdit::~TKsDBNumEdit()
{
    DetachDataLink(*FDataLink);
}

QString TKsDBNumEdit::DataField() const
{
    return FDataLink->FieldName();
}

void TKsDBNumEdit::SetDataField(const QString &AValue)
{
    // The reset runs before the name changes, while DataField still names the field whose size set
    // the limit.
    ResetMaxLength();
    FDataLink->SetFieldName(AValue);
    UpdateReadOnly();
}

TDataSource *TKsDBNumEdit::DataSource() const
{
    return FDataLink->DataSource();
}

void TKsDBNumEdit::SetDataSource(TDataSource *AValue)
{
    FDataLink->SetDataSource(AValue);
    UpdateReadOnly();
}

TField *TKsDBNumEdit::Field() const
{
    return FDataLink->Field();
}

bool TKsDBNumEdit::ReadOnly() const
{
    // Either flag makes the control read-only; the link's flag also covers a field that cannot be
    // modified.
    return FControlReadOnly || FDataLink->ReadOnly();
}

void TKsDBNumEdit::SetReadOnly(bool AValue)
{
    FControlReadOnly = AValue;
    UpdateReadOnly();
}

void TKsDBNumEdit::UpdateReadOnly()
{
    // The link (and so the control) is read-only when the program says so or the field cannot
    // take a value; the look follows.
    const bool readOnly = FControlReadOnly || (Field() && !Field()->CanModify());
    FDataLink->SetReadOnly(readOnly);
    TKsNumEdit::SetReadOnly(readOnly);
}

void TKsDBNumEdit::ResetMaxLength()
{
    const TDataSet *dataSet = FDataLink->DataSet();
    if (maxLength() > 0 && dataSet && dataSet->Active()) {
        const TField *field = dataSet->FindField(DataField());
        // 32767 marks that no field size has been taken; DataChange replaces it with the field's
        // size.
        if (IsStringField(field) && field->Size() == maxLength())
            setMaxLength(32767);
    }
}

int TKsDBNumEdit::GetAccuracy() const
{
    int accuracy = TKsNumEdit::GetAccuracy();
    const TDataSet *dataSet = FDataLink->DataSet();
    // The field is consulted only for BCD with an active data set, and the larger accuracy wins.
    // Example: a control accuracy of 2 and a field accuracy of 4 give 4.
    if (DataType() == dtBCD && dataSet && dataSet->Active()) {
        if (const auto *field = dynamic_cast<const TNumericField *>(
                    dataSet->FindField(DataField())))
            accuracy = std::max(accuracy, GetNumericFieldAccuracy(field));
    }
    return accuracy;
}

void TKsDBNumEdit::DataChange()
{
    if (TField *field = Field()) {
        if (IsStringField(field) && maxLength() == 32767)
            setMaxLength(field->Size());
        // The field's edit text is what the control shows and edits.
        SetAsString(field->EditText());
        if (FDataLink->Editing())
            setModified(true);
    } else {
        // Without a field the box is emptied.
        SetDirectText(QString());
    }
}

void TKsDBNumEdit::UpdateData()
{
    try {
        // On an error the text is selected and the focus forced back, then the exception goes on.
        Field()->SetEditText(AsString());
    } catch (const std::exception &) {
        selectAll();
        SetFocusAlways(this);
        throw;
    }
}

void TKsDBNumEdit::ApplyToDataSet()
{
    // Only a value the user changed goes to the field: writing back what was only shown would
    // store it cut to the control's accuracy.
    if (!FDataLink->IsModified())
        return;
    // Edit is asked for before UpdateRecord, which leads to UpdateData.
    FDataLink->Edit();
    FDataLink->UpdateRecord();
}

void TKsDBNumEdit::CheckField() const
{
    if (!Field())
        throw Exception(Format(SFieldNotAssigned, {objectName()}));
}

void TKsDBNumEdit::Change()
{
    // Changes made while ChangeBlocked is true do not mark the link modified.
    if (!ChangeBlocked())
        FDataLink->Modified();
    TKsNumEdit::Change();
}

QChar TKsDBNumEdit::KeyPress(QChar Key)
{
    // With no field bound this throws, naming the control, and no key is handled.
    CheckField();
    Key = TKsNumEdit::KeyPress(Key);
    const char16_t code = Key.unicode();
    // A character from 32 to 255 that the field refuses beeps, and the null character returned
    // drops it.
    if (code >= 32 && code <= 255 && !Field()->IsValidChar(Key)) {
        QApplication::beep();
        return QChar();
    }
    // What changes the text needs the data set in edit mode; without it the key goes nowhere.
    if ((code == 8 || code == 22 || code == 24 || code >= 32) && !FDataLink->Edit())
        return QChar();
    return Key;
}

bool TKsDBNumEdit::KeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Esc gives the field's value back to the box.
        FDataLink->Reset();
        selectAll();
        // Returning false stops the key here.
        return false;
    }
    // Deleting and pasting need the data set in edit mode; without it the key goes nowhere.
    if (event->key() == Qt::Key_Delete
        || (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ShiftModifier))
        return FDataLink->Edit();
    // Every other key goes on as usual.
    return true;
}

void TKsDBNumEdit::Paste()
{
    FDataLink->Edit();
    TKsNumEdit::Paste();
}

void TKsDBNumEdit::Cut()
{
    FDataLink->Edit();
    TKsNumEdit::Cut();
}

void TKsDBNumEdit::Undo()
{
    FDataLink->Edit();
    TKsNumEdit::Undo();
}

void TKsDBNumEdit::DoExit()
{
    // LeaveValue runs even when ApplyOnExit is off.
    LeaveValue();
    // A read-only control writes nothing. If ApplyToDataSet throws, OnExit is skipped.
    if (FApplyOnExit && !ReadOnly())
        ApplyToDataSet();
    if (OnExit)
        OnExit(this);
}
