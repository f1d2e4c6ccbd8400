#pragma once

#include "platform/data/DataSet.h"
#include "platform/platform_export.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

// Data sources and data links: how controls follow a data set. A TDataSource connects one data
// set to any number of TDataLink objects (one per bound control); the data set's events reach the
// links through it, turned into calls of the links' virtual methods:
//   the set opened or closed          -> ActiveChanged
//   edit or insert began or ended     -> EditingChanged
//   another record became current, or
//   the whole data changed            -> DataSetChanged (default: RecordChanged(nullptr))
//   the cursor scrolled               -> DataSetScrolled (default: DataSetChanged)
//   the fields were re-made           -> LayoutChanged (default: DataSetChanged)
//   a field's value changed           -> RecordChanged(field)
//   Post asks for pending values      -> UpdateData (through UpdateRecord)
//   a field asks for the focus        -> FocusControl(field)
// The data source itself follows the data set's state (State, OnStateChange) and reports data
// changes (OnDataChange, with the field or nullptr) after its links, and OnUpdateData after
// its links wrote their values.
//
// Ownership: links and sources point at each other without owning; a link or source that is
// destroyed unregisters itself, a data set that is destroyed leaves its sources without one.
// Threads: the thread of the data set.

class TDataLink;

using TDataChangeEvent = std::function<void(TDataSource *sender, TField *field)>;
using TNotifyEvent = std::function<void(QObject *sender)>;

class PLATFORM_EXPORT TDataSource : public QObject
{
public:
    explicit TDataSource(QObject *owner = nullptr);
    ~TDataSource() override;

    TDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet *value);
    // The data set's state while Enabled and bound, else dsInactive.
    TDataSetState State() const { return FState; }
    // When cleared, the links see an inactive set.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    // Whether a control may start editing by itself (a key typed into a bound edit).
    bool AutoEdit = true;
    // Starts editing the data set when AutoEdit is set and it is browsing.
    void Edit();
    bool IsLinkedTo(const TDataSet *dataSet) const;

    TDataChangeEvent OnDataChange;
    TNotifyEvent OnStateChange;
    TNotifyEvent OnUpdateData;

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, TField *field);
    void UpdateState();
    void NotifyLinks(TDataEvent event, TField *field);
    void AddDataLink(TDataLink *link);
    void RemoveDataLink(TDataLink *link);

    QPointer<TDataSet> FDataSet;
    TDataSetState FState = dsInactive;
    bool FEnabled = true;
    std::vector<TDataLink *> FDataLinks;
};

class PLATFORM_EXPORT TDataLink
{
public:
    TDataLink();
    virtual ~TDataLink();
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;

    TDataSource *DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource *value);
    TDataSet *DataSet() const;
    // The source is enabled, has a data set, and it is open.
    bool Active() const { return FActive; }
    // The data set is in edit or insert and the link is not read-only.
    bool Editing() const { return FEditing; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    // Puts the data set into edit (through the source's AutoEdit rule); whether it is editing.
    bool Edit();
    // Lets the link write its pending value (calls UpdateData).
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void EditingChanged() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance);
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField *field) { (void)field; }
    virtual void UpdateData() {}
    virtual void CheckBrowseMode() {}
    virtual void FocusControl(TField *field) { (void)field; }

private:
    friend class TDataSource;
    void DataEvent(TDataEvent event, TField *field);
    void UpdateState();
    void SetActive(bool value);
    void SetEditing(bool value);

    QPointer<TDataSource> FDataSource;
    bool FActive = false;
    bool FEditing = false;
    bool FReadOnly = false;
    bool FUpdating = false;
};

// The link of a control bound to one field by name: it finds the field when the set opens or its
// layout changes, and reports to the control through the events below.
//   OnDataChange   the field's value or the record changed (show the field)
//   OnEditingChange editing began or ended (make the control editable or not)
//   OnUpdateData   the data set wants the control's value (write it into Field)
//   OnActiveChange the set opened or closed
// Modified marks that the control holds a value not yet written; UpdateRecord writes it then.
class PLATFORM_EXPORT TFieldDataLink : public TDataLink
{
public:
    TFieldDataLink() = default;

    QString FieldName() const { return FFieldName; }
    void SetFieldName(const QString &value);
    TField *Field() const { return FField; }
    // The control the link serves, for the focus requests of its field.
    QObject *Control = nullptr;
    // The link can write: not read-only, a field bound, and the field can be modified.
    bool CanModify() const;
    // Starts editing when the field can be modified; whether the data set now edits.
    bool Edit();
    // The control changed its value.
    void Modified() { FModified = true; }
    bool IsModified() const { return FModified; }
    // Shows the field's value again, dropping the control's change.
    void Reset();
    // Editing as the control should see it: the data set edits and the link can modify.
    bool Editing() const { return FLinkEditing; }

    std::function<void(TFieldDataLink *)> OnDataChange;
    std::function<void(TFieldDataLink *)> OnEditingChange;
    std::function<void(TFieldDataLink *)> OnUpdateData;
    std::function<void(TFieldDataLink *)> OnActiveChange;
    // The field bound asks for its control's focus (TField::FocusControl).
    std::function<void(TFieldDataLink *)> OnFocusControl;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField *field) override;
    void UpdateData() override;
    void FocusControl(TField *field) override;

private:
    void UpdateField();
    void SetField(TField *value);
    void SetLinkEditing(bool value);

    QString FFieldName;
    TField *FField = nullptr;
    bool FModified = false;
    bool FLinkEditing = false;
};
