#pragma once

#include "basalt/basalt_export.h"
#include "basalt/controls/KsNumEdit.h"

#include <memory>

class TDataSource;
class TField;
class TKsFieldDataLink;

// The numeric edit bound to a field: it shows the field's value of the current record, starts
// editing the data set when the user types (as the data source allows), gives the field back its
// value on Esc and writes the value into the field when the data set asks for it and, with
// ApplyOnExit, when the focus leaves. With DataType dtBCD it keeps every fraction digit the field
// keeps. Main thread only.
class BASALT_EXPORT TKsDBNumEdit : public TKsNumEdit
{
public:
    explicit TKsDBNumEdit(QWidget *AParent = nullptr);
    ~TKsDBNumEdit() override;

    bool ApplyOnExit() const { return FApplyOnExit; }
    void SetApplyOnExit(bool AValue) { FApplyOnExit = AValue; }
    QString DataField() const;
    void SetDataField(const QString &AValue);
    // Not owned; dropped when the data source is destroyed.
    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *AValue);
    // The program's read-only state or the link's (a field that cannot be modified).
    bool ReadOnly() const override;
    void SetReadOnly(bool AValue) override;
    TField *Field() const;

    // Writes the value into the field now (the data set goes into edit mode as its source
    // allows). A field that refuses it leaves the control focused with its text selected and the
    // error goes on.
    void ApplyToDataSet();

protected:
    // The control's accuracy, widened for a BCD value to the digits the bound field keeps.
    int GetAccuracy() const override;
    void Change() override;
    QChar KeyPress(QChar Key) override;
    bool KeyDown(QKeyEvent *event) override;
    void DoExit() override;
    void Paste() override;
    void Cut() override;
    void Undo() override;

    std::unique_ptr<TKsFieldDataLink> FDataLink;

private:
    void DataChange();
    void UpdateData();
    void UpdateReadOnly();
    void ResetMaxLength();
    void CheckField() const;

    bool FApplyOnExit = true;
    bool FControlReadOnly = false;
};
