#pragma once

#include "basalt/basalt_export.h"
#include "basalt/controls/NLib.Edits.h"
#include "platform/data/Fields.h"

#include <memory>

class TDataSource;
class TKsFieldDataLink;

// The single-line edit bound to a field, as the forms' data-aware edit behaves: it shows the
// field's display text and, while focused, its edit text (the field's edit mask becomes the
// edit's); typing starts editing the data set as the data source allows, Esc gives the field's
// value back, the value goes into the field when the data set asks for it and, with ApplyOnExit,
// when the focus leaves; a field that refuses the value keeps the focus in the edit with the text
// selected and the error reaches the user. Besides: runs of blanks are tidied before the value is
// applied (AutoTrim), the read-only state sets colour and tab stop, and a text too wide for the
// box is offered whole as the tool tip. Main thread only.
class BASALT_EXPORT TKsDBEdit : public TNCustomMaskEdit
{
public:
    explicit TKsDBEdit(QWidget *AParent = nullptr);
    ~TKsDBEdit() override;

    bool AutoTrim() const { return FAutoTrim; }
    void SetAutoTrim(bool AValue);
    bool ApplyOnExit() const { return FApplyOnExit; }
    void SetApplyOnExit(bool AValue) { FApplyOnExit = AValue; }
    QString DataField() const;
    void SetDataField(const QString &AValue);
    // Not owned; dropped when the data source is destroyed.
    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *AValue);
    bool ReadOnly() const;
    void SetReadOnly(bool AValue);
    TField *Field() const;

    // Tidies the blanks (AutoTrim) and writes the value into the field; the edit then shows the
    // field's value as it does without the focus.
    void ApplyToDataSet();
    // Shows the field's value again, dropping what was typed.
    void Reset() override;

protected:
    bool EditCanModify() override;
    void ValidateError() override;
    void KeyDown(int &Key, Qt::KeyboardModifiers Shift) override;
    void KeyPress(QChar &Key) override;
    void Change() override;
    void CMEnter() override;
    void CMExit() override;
    void CutToClipboard() override;
    void PasteFromClipboard() override;

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void DataChange();
    void EditingChange();
    void UpdateData();
    void ActiveChange();
    void ResetMaxLength();
    void SetFocused(bool AValue);
    void TidyText();
    Qt::Alignment VisualAlignment() const;

    std::unique_ptr<TKsFieldDataLink> FDataLink;
    TAlignment FAlignment = taLeftJustify;
    bool FFocused = false;
    bool FApplyOnExit = true;
    bool FAutoTrim = true;
    bool FInitialReadOnly = false;
    bool FInitialTabStop = true;
};
