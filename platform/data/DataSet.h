#pragma once

#include "platform/core/Variant.h"
#include "platform/data/Fields.h"
#include "platform/platform_export.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The platform's data set: an ordered set of records seen through a cursor, with typed fields,
// states, editing with post and cancel, bookmarks, search, filtering, calculated and lookup
// fields, events around every change, and notifications to the data sources bound to it.
//
// Storage: the records live in the data set, column by column (typed arrays, texts in one
// character arena, a null bit per cell), so a million records of a few fields take about the
// memory of their values. TMemDataSet (MemDataSet.h) adds loading, saving and sorting; other
// descendants fill the rows through the protected interface below.
//
// Errors: EDatabaseError with the texts of DBConsts.h. Events may raise; the operation that
// called them then stops where it stood (an exception in BeforePost leaves the record in edit).
// Threads: one thread per data set.

class TDataSource;
class TFilterExpression;

enum TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
};

// What a data set tells its data sources and data links.
enum TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    deFocusControl,
};

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;

enum TFilterOption { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = int;

// What an error handler asks for: raise the error, abort silently, or try again.
enum TDataAction { daFail, daAbort, daRetry };

// A bookmark: empty for none. It names a record, not a position, so it survives sorting,
// filtering and the insertion or deletion of other records.
using TBookmark = QByteArray;

using TDataSetNotifyEvent = std::function<void(TDataSet *dataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet *dataSet, bool &accept)>;
using TDataSetErrorEvent
        = std::function<void(TDataSet *dataSet, EDatabaseError &error, TDataAction &action)>;

class PLATFORM_EXPORT TDataSet : public QObject
{
public:
    // The record storage (DataSet_p.h); not for use outside the data-set layer.
    struct Storage;

    explicit TDataSet(QObject *owner = nullptr);
    ~TDataSet() override;

    TDataSetState State() const { return FState; }
    bool Active() const { return FState != dsInactive; }
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }

    // Field definitions (set while closed) and the fields made from them when the set opens.
    TFieldDefs &FieldDefs() { return FFieldDefs; }
    const TFieldDefs &FieldDefs() const { return FFieldDefs; }
    const TFields &Fields() const { return FFields; }
    TField *FindField(const QString &name) const { return FFields.FindField(name); }
    TField *FieldByName(const QString &name) const { return FFields.FieldByName(name); }
    // The values of several fields (";"-separated names) as one value, or a variant array.
    Variant FieldValues(const QString &fieldNames) const;

    // The cursor. MoveBy returns the number of records moved; Eof/Bof are set by a move that hit
    // the end/start (First sets Bof, Last sets Eof). RecNo is 1-based (0 when empty).
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }
    int RecNo() const;
    void SetRecNo(int value);
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0 && FState != dsInsert; }

    TBookmark GetBookmark() const;
    TBookmark Bookmark() const { return GetBookmark(); }
    // EDatabaseError "Record not found" when the record is gone or filtered out.
    void GotoBookmark(const TBookmark &bookmark);
    void SetBookmark(const TBookmark &bookmark) { GotoBookmark(bookmark); }
    void FreeBookmark(TBookmark &bookmark) { bookmark.clear(); }
    bool BookmarkValid(const TBookmark &bookmark) const;
    // <0, 0, >0 by the records' positions; an empty bookmark sorts first.
    int CompareBookmarks(const TBookmark &a, const TBookmark &b) const;

    // Editing. Append and Insert start a new record at the end / before the current one; Edit
    // starts editing the current one (an empty set inserts); Post checks required fields and
    // stores, Cancel discards. Delete removes the current record (cancels an insert).
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Append, assign the values to the fields in order, Post.
    void AppendRecord(const std::vector<Variant> &values);
    // Sets every field of the record being edited to null.
    void ClearFields();
    bool Modified() const { return FModified; }
    bool CanModify() const { return Active() && !FReadOnly; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    // Posts an edit with changes, cancels one without (after the controls wrote their values).
    void CheckBrowseMode();
    // Asks the bound controls to write their pending values into the record.
    void UpdateRecord();
    // Re-reads the current record into the controls.
    void Refresh();

    // Search by the ";"-separated key fields: one value, or a variant array with one per field.
    // Locate moves to the first match and tells whether it found one; Lookup returns the result
    // fields' values of the first match (Null when none) without moving.
    bool Locate(const QString &keyFields, const Variant &keyValues, TLocateOptions options = 0);
    Variant Lookup(const QString &keyFields, const Variant &keyValues, const QString &resultFields);

    // Filtering: while Filtered, only records that pass the Filter expression and OnFilterRecord
    // are seen. The expression compares fields with literals: NAME = 'Ivanov' and (AGE >= 18 or
    // AGE is null); '*' at the end of a text literal matches any tail unless foNoPartialCompare.
    QString Filter() const { return FFilter; }
    void SetFilter(const QString &value);
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool value);
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    void SetFilterOptions(TFilterOptions value);
    void SetOnFilterRecord(TFilterRecordEvent handler);

    // While disabled (counted, so calls nest), the bound controls hear nothing; the last
    // EnableControls tells them the state if it changed and that the data changed (or the layout,
    // when that changed meanwhile).
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // Recompute calculated fields whenever a data field changes in edit (true) or only on scroll.
    bool AutoCalcFields = true;

    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TDataSetErrorEvent OnPostError, OnDeleteError, OnEditError;

    // Sends an event to the bound data sources (and through them to their links), honouring
    // DisableControls. `field` is the field of deFieldChange and deFocusControl.
    void DataEvent(TDataEvent event, TField *field = nullptr);

    // Reads the records of the current view by position without moving the cursor (views and
    // item models use it): while a peek is active, fields read record `index` (0-based among
    // the RecordCount records, the one being inserted counting at its place).
    class PLATFORM_EXPORT TPeek
    {
    public:
        TPeek(TDataSet &dataSet, int index);
        ~TPeek();
        TPeek(const TPeek &) = delete;
        TPeek &operator=(const TPeek &) = delete;

    private:
        TDataSet &FDataSet;
        std::unique_ptr<struct TPeekState> FSaved;
    };
    // RecordCount plus the record being inserted; what a view shows.
    int ViewRecordCount() const;
    // 0-based view position of the current record (the one being inserted counts), -1 when none.
    int ViewPosition() const;

protected:
    // Descendants: fill FieldDefs and rows in InternalOpen (called by Open before the fields are
    // bound; the default makes an empty set from FieldDefs), release in InternalClose.
    virtual void InternalOpen();
    virtual void InternalClose();
    // The rows of the open set. AddRow appends a row of nulls and returns its number; the Put*
    // calls fill it (column = 0-based field definition). Call Resync when done.
    int64_t AddRow();
    int64_t RowCount() const;
    void PutRowNull(int64_t row, int column);
    void PutRowInt(int64_t row, int column, int64_t value);
    void PutRowDouble(int64_t row, int column, double value);
    void PutRowString(int64_t row, int column, const QString &value);
    void PutRowBytes(int64_t row, int column, const QByteArray &value);
    // Reorders the rows (stable) by `less` over stored rows and keeps that order for rows posted
    // later; an empty function drops the ordering.
    using RowLess = std::function<bool(int64_t a, int64_t b)>;
    void SetRowOrder(RowLess less);
    // Compares the cells of two stored rows in a column: <0, 0, >0, nulls first.
    int CompareRows(int column, int64_t a, int64_t b) const;
    // Drops every row.
    void ClearRows();
    // The stored rows, for descendants that save them.
    const Storage &RowStorage() const;
    // After rows changed behind the cursor: rebuild the view, go to the first record, tell
    // the controls.
    void Resync();
    // Raises `message` (formatted with arg) as EDatabaseError.
    [[noreturn]] static void DatabaseError(const QString &message);

private:
    friend class TField;
    friend class TDataSource;

    void CheckActive() const;
    void CheckInactive() const;
    void CheckCanModify() const;
    void SetState(TDataSetState value);
    void BindFields();
    void UnbindFields();
    void Fire(const TDataSetNotifyEvent &event)
    {
        if (event)
            event(this);
    }
    void DoAfterScroll();
    void BeginInsertAppend();
    void EndInsertAppend();
    void InternalPost();
    void CheckRequiredFields();
    void CheckOperation(const std::function<void()> &operation, const TDataSetErrorEvent &onError);
    void RebuildView();
    bool RowPassesFilter(int64_t row);
    void CalculateFields();
    void LoadCurrent();
    int64_t CurrentRow() const;
    void SetCurrentIndex(int index);
    int FindViewIndex(int64_t row) const;
    void PlaceRow(int64_t row, int64_t replacesOrderPos);
    bool MatchRecord(const std::vector<TField *> &fields,
                     const std::vector<Variant> &values,
                     TLocateOptions options) const;
    std::vector<TField *> FieldList(const QString &names) const;
    void FieldChanged(TField *field);
    void AddDataSource(TDataSource *source);
    void RemoveDataSource(TDataSource *source);

    // Cell access for fields.
    bool ReadInt(const TField *field, int64_t &value) const;
    bool ReadDouble(const TField *field, double &value) const;
    bool ReadString(const TField *field, QString &value) const;
    bool ReadBytes(const TField *field, QByteArray &value) const;
    void WriteCell(TField *field, const struct TCell &value);
    bool CellIsNull(const TField *field) const;
    void CheckWritable(TField *field) const;

    TDataSetState FState = dsInactive;
    TFieldDefs FFieldDefs;
    TFields FFields;
    std::unique_ptr<Storage> FStorage;
    std::vector<TDataSource *> FDataSources;
    bool FBof = true;
    bool FEof = true;
    bool FModified = false;
    bool FReadOnly = false;
    int FDisableCount = 0;
    TDataSetState FDisableState = dsInactive;
    TDataEvent FEnableEvent = deDataSetChange;
    QString FFilter;
    bool FFiltered = false;
    TFilterOptions FFilterOptions = 0;
    TFilterRecordEvent FOnFilterRecord;
    std::shared_ptr<const TFilterExpression> FFilterExpr;
};
