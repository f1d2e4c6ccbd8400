#pragma once

#include "outside/framework/FrameworkExport.h"
#include "outside/framework/NDataStore.h"
#include "outside/framework/StdListForms.h"

#include "platform/data/DataSource.h"

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>

// The client's data-aware controls beyond the grid: the date edit bound to a field, and the
// reference edits that show a record of a reference (a provider of the server) by its result
// field and let the user choose another one from the reference's list. Main thread only.

// A date edit bound to a date-time field: shows the field, writes what the user sets.
class FRAMEWORK_EXPORT TNDBDateEdit : public TNDateEdit
{
public:
    explicit TNDBDateEdit(QWidget *AParent = nullptr);
    ~TNDBDateEdit() override;
    void SetDataSource(TDataSource *ASource);
    void SetDataField(const QString &AFieldName);

private:
    TFieldDataLink FLink;
    bool FShowing = false;
};

// A reference edit: the key of the chosen record (Value) and its result text. The reference's
// rows are fetched once, when a key is first shown or the list is first opened. Delete or
// Backspace in the edit clears the value (as a choice of nothing, OnChange included).
class FRAMEWORK_EXPORT TReferenceEdit : public QWidget
{
public:
    explicit TReferenceEdit(QWidget *AParent = nullptr);
    ~TReferenceEdit() override;

    // The reference (its provider), its key and result fields, and the reference parameters
    // (name=value pairs, comma-separated; MULTISELECT=1 lets the list choose several records).
    void SetReference(const QString &AReferenceName,
                      const QString &AKeyField,
                      const QString &AResultField,
                      const QString &ARefParams = QString());
    QString ReferenceName() const { return FStore ? FStore->ProviderName : QString(); }

    // Null, one key, or (several chosen) the keys joined by ",".
    Variant Value() const { return FValue; }
    void SetValue(const Variant &AValue);
    QString Text() const { return FEdit->text(); }
    void SetReadOnly(bool AValue);

    // Opens the reference's list (a modal dialog); OK takes its current row.
    void Choose();
    // After the user chose a value.
    std::function<void()> OnChange;

    QLineEdit *Edit() const { return FEdit; }
    QToolButton *Button() const { return FButton; }

protected:
    // A chosen value: descendants write it to their fields.
    virtual void ValueChosen();
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void EnsureFetched();
    void Chosen();
    QString ResultOf(const QString &AKey);

    QLineEdit *FEdit = nullptr;
    QToolButton *FButton = nullptr;
    std::unique_ptr<TNDataStore> FStore;
    QString FKeyField;
    QString FResultField;
    QString FRefParams;
    Variant FValue = Null();
};

// A reference edit bound to the key field of a data set.
class FRAMEWORK_EXPORT TDBReferenceEdit : public TReferenceEdit
{
public:
    explicit TDBReferenceEdit(QWidget *AParent = nullptr);
    ~TDBReferenceEdit() override;
    void SetDataSource(TDataSource *ASource);
    void SetDataField(const QString &AFieldName);

protected:
    void ValueChosen() override;
    TFieldDataLink &Link() { return FLink; }

private:
    TFieldDataLink FLink;
};

// A reference edit bound to the key field that also writes the result text to a second field.
class FRAMEWORK_EXPORT TExDBReferenceEdit : public TDBReferenceEdit
{
public:
    explicit TExDBReferenceEdit(QWidget *AParent = nullptr);
    void SetResultDataField(const QString &AFieldName) { FResultDataField = AFieldName; }

protected:
    void ValueChosen() override;

private:
    QString FResultDataField;
};
