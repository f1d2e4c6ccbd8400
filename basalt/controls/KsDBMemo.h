#pragma once

#include "basalt/basalt_export.h"

#include <QPlainTextEdit>

#include <memory>

class TDataSource;
class TField;
class TKsFieldDataLink;

// A multi-line edit bound to a text field: it shows the field's text of the current record,
// starts editing the data set when the user types (as the data source allows), gives the field
// back its text on Esc and writes the text into the field when the data set asks for it or the
// focus leaves. Besides: runs of blanks are tidied when the text is applied (AutoTrim), a string
// field's size limits the text, the read-only state sets colour and tab stop, Ctrl+A selects
// everything, and a text that does not fit the box is offered whole as the tool tip. Main thread
// only.
class BASALT_EXPORT TKsDBMemo : public QPlainTextEdit
{
public:
    using TNotifyEvent = std::function<void(QObject *Sender)>;

    explicit TKsDBMemo(QWidget *AParent = nullptr);
    ~TKsDBMemo() override;

    QString DataField() const;
    // Also takes a string field's size as the maximum length.
    void SetDataField(const QString &AValue);
    // Not owned; dropped when the data source is destroyed.
    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *AValue);
    TField *Field() const;
    bool AutoTrim() const { return FAutoTrim; }
    void SetAutoTrim(bool AValue);
    bool ReadOnly() const;
    void SetReadOnly(bool AValue);
    // 0: no limit.
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int AValue) { FMaxLength = AValue; }
    QString Text() const { return toPlainText(); }

    TNotifyEvent OnChange;
    TNotifyEvent OnExit;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void DataChange();
    void EditingChange();
    void UpdateData();
    void Change();
    void SetMaxLengthFromField();
    void TidyText();
    void SetTextKeepingState(const QString &AText);
    int RoomFor(int AInserted) const;

    std::unique_ptr<TKsFieldDataLink> FDataLink;
    bool FAutoTrim = true;
    bool FInitialReadOnly = false;
    bool FInitialTabStop = true;
    bool FControlReadOnly = false;
    bool FShowingData = false;
    int FMaxLength = 0;
};
