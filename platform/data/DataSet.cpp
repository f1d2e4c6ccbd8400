/*
 * Implements TDataSet over a column store in which each column holds one typed vector for its cell
 * kind plus a null flag, and all text shares one UTF-16 arena addressed by start and length. Order
 * lists the stored rows in display sequence, and Filtered holds the subset that passes the filter.
 * Cur indexes the current view, and fields read the edit Buffer during edit or insert, or PeekRow
 * while a peek, locate, lookup or filter inspects another row. Edit copies a row into Buffer,
 * field writes go there, and Post writes it back and places it again in Order. Every cursor move
 * and edit notifies the attached data sources through DataEvent, which DisableControls can hold
 * back and merge.
 */
#include "platform/data/DataSet.h"

#include "platform/data/DBConsts.h"
#include "platform/data/DataSet_p.h"
#include "platform/data/DataSource.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstring>

using namespace DBConsts;

// ---- Storage ----

TCellKind CellKindOf(TFieldType type)
{
    // Every type not listed, including ftBCD and ftFMTBcd, is stored as text; CompareRows and
    // MatchRecord rely on this and parse BCD text back into numbers.
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
        return TCellKind::Int32;
    case ftLargeint:
    case ftCurrency:
        return TCellKind::Int64;
    case ftBoolean:
        return TCellKind::Bool;
    case ftFloat:
    case ftDate:
    case ftTime:
    case ftDateTime:
        return TCellKind::Double;
    case ftBlob:
        return TCellKind::Bytes;
    default:
        return TCellKind::Text;
    }
}

// Only records the kind. Rows that already exist get no cells in the new column, so all columns
// must be added before the first AddRow.
void TDataSet::Storage::AddColumn(TFieldType type)
{
    TColumn column;
    column.Kind = CellKindOf(type);
    Columns.push_back(std::move(column));
}

// Gives every column one zeroed cell marked null and returns the previous row count as the new
// row's index (with 3 rows it returns 3 and Rows becomes 4). The row is not added to Order here,
// and indexes are never reused.
int64_t TDataSet::Storage::AddRow()
{
    for (TColumn &c : Columns) {
        switch (c.Kind) {
        case TCellKind::Int32:
            c.I32.push_back(0);
            break;
        case TCellKind::Int64:
            c.I64.push_back(0);
            break;
        case TCellKind::Double:
            c.F64.push_back(0);
            break;
        case TCellKind::Bool:
            c.B8.push_back(0);
            break;
        case TCellKind::Text:
            c.TextStart.push_back(0);
            c.TextLen.push_back(0);
            break;
        case TCellKind::Bytes:
            c.Bytes.emplace_back();
            break;
        }
        c.Nulls.push_back(true);
    }
    return Rows++;
}

// Keeps each column's kind, so the same layout can take fresh rows, while it drops every cell, the
// text arena, the order, the filter result and the cursor.
void TDataSet::Storage::Clear()
{
    for (TColumn &c : Columns) {
        const TCellKind kind = c.Kind;
        c = TColumn{};
        c.Kind = kind;
    }
    Arena.clear();
    Arena.shrink_to_fit();
    Garbage = 0;
    Rows = 0;
    Order.clear();
    Filtered.clear();
    Cur = -1;
}

// Bool cells read as 0 or 1. Every other kind reads I64, so only integer, currency and boolean
// columns may be passed.
int64_t TDataSet::Storage::GetInt(int column, int64_t row) const
{
    const TColumn &c = Columns[size_t(column)];
    switch (c.Kind) {
    case TCellKind::Int32:
        return c.I32[size_t(row)];
    case TCellKind::Bool:
        return c.B8[size_t(row)];
    default:
        return c.I64[size_t(row)];
    }
}

double TDataSet::Storage::GetDouble(int column, int64_t row) const
{
    return Columns[size_t(column)].F64[size_t(row)];
}

// The view points into Arena, so it stays valid only until the next PutText appends to the arena
// or compacts it. A cell that is null or never written has length 0 and gives an empty view.
QStringView TDataSet::Storage::GetText(int column, int64_t row) const
{
    const TColumn &c = Columns[size_t(column)];
    return QStringView(Arena.data() + c.TextStart[size_t(row)], qsizetype(c.TextLen[size_t(row)]));
}

TCell TDataSet::Storage::Get(int column, int64_t row) const
{
    TCell cell;
    const TColumn &c = Columns[size_t(column)];
    cell.Null = c.Nulls[size_t(row)];
    if (cell.Null)
        return cell;
    switch (c.Kind) {
    case TCellKind::Int32:
    case TCellKind::Int64:
    case TCellKind::Bool:
        cell.I = GetInt(column, row);
        break;
    case TCellKind::Double:
        cell.D = GetDouble(column, row);
        break;
    case TCellKind::Text:
        cell.S = GetText(column, row).toString();
        break;
    case TCellKind::Bytes:
        cell.B = c.Bytes[size_t(row)];
        break;
    }
    return cell;
}

// The old text's length counts as garbage only if the cell held a value, so a cell that is already
// null is not counted twice. Blob bytes are released at once.
void TDataSet::Storage::PutNull(int column, int64_t row)
{
    TColumn &c = Columns[size_t(column)];
    if (c.Kind == TCellKind::Text && !c.Nulls[size_t(row)]) {
        Garbage += c.TextLen[size_t(row)];
        c.TextLen[size_t(row)] = 0;
    } else if (c.Kind == TCellKind::Bytes) {
        c.Bytes[size_t(row)] = QByteArray();
    }
    c.Nulls[size_t(row)] = true;
}

void TDataSet::Storage::PutInt(int column, int64_t row, int64_t value)
{
    TColumn &c = Columns[size_t(column)];
    switch (c.Kind) {
    case TCellKind::Int32:
        // The value is narrowed to 32 bits, and Bool stores 1 for any nonzero value.
        c.I32[size_t(row)] = int32_t(value);
        break;
    case TCellKind::Bool:
        c.B8[size_t(row)] = value != 0;
        break;
    default:
        c.I64[size_t(row)] = value;
        break;
    }
    c.Nulls[size_t(row)] = false;
}

void TDataSet::Storage::PutDouble(int column, int64_t row, double value)
{
    TColumn &c = Columns[size_t(column)];
    c.F64[size_t(row)] = value;
    c.Nulls[size_t(row)] = false;
}

// Text is always appended and never overwritten in place. The previous value's length becomes
// garbage, which CollectGarbage later reclaims.
void TDataSet::Storage::PutText(int column, int64_t row, QStringView value)
{
    TColumn &c = Columns[size_t(column)];
    if (!c.Nulls[size_t(row)])
        Garbage += c.TextLen[size_t(row)];
    c.TextStart[size_t(row)] = Arena.size();
    c.TextLen[size_t(row)] = uint32_t(value.size());
    Arena.insert(Arena.end(), value.utf16(), value.utf16() + value.size());
    c.Nulls[size_t(row)] = false;
    // Compaction needs more than 4096 dead characters and more than half of the arena dead. For
    // example, 5000 dead in an arena of 9000 compacts, while 3000 dead in an arena of 4000 does
    // not, because 3000 is below 4096.
    if (Garbage > 4096 && Garbage > Arena.size() / 2)
        CollectGarbage();
}

void TDataSet::Storage::PutBytes(int column, int64_t row, const QByteArray &value)
{
    TColumn &c = Columns[size_t(column)];
    c.Bytes[size_t(row)] = value;
    c.Nulls[size_t(row)] = false;
}

// The branch is chosen by the column's kind, not by which member of the cell is filled. A null
// cell always becomes PutNull.
void TDataSet::Storage::Put(int column, int64_t row, const TCell &cell)
{
    if (cell.Null)
        return PutNull(column, row);
    switch (Columns[size_t(column)].Kind) {
    case TCellKind::Int32:
    case TCellKind::Int64:
    case TCellKind::Bool:
        return PutInt(column, row, cell.I);
    case TCellKind::Double:
        return PutDouble(column, row, cell.D);
    case TCellKind::Text:
        return PutText(column, row, cell.S);
    case TCellKind::Bytes:
        return PutBytes(column, row, cell.B);
    }
}

// Copies the live text of every non-null text cell into a new arena, column by column and row by
// row, and points each start at its new offset. Rows removed by Delete were nulled, so their text
// is dropped here.
void TDataSet::Storage::CollectGarbage()
{
    std::vector<char16_t> compact;
    compact.reserve(Arena.size() - Garbage);
    for (TColumn &c : Columns) {
        if (c.Kind != TCellKind::Text)
            continue;
        for (size_t row = 0; row < c.TextStart.size(); ++row) {
            if (c.Nulls[row])
                continue;
            const uint64_t start = c.TextStart[row];
            c.TextStart[row] = compact.size();
            compact.insert(compact.end(),
                           Arena.begin() + ptrdiff_t(start),
                           Arena.begin() + ptrdiff_t(start + c.TextLen[row]));
        }
    }
    Arena = std::move(compact);
    Garbage = 0;
}

// ---- Peeks ----

struct TPeekState
{
    // The peek position, the calc cells and the state as they were before the peek; the destructor
    // puts the first three back.
    int64_t PeekRow;
    bool PeekBuffer;
    std::vector<TCell> Calc;
    TDataSetState State;
};

// `index` counts rows as the controls see them, so during insert the unsaved record sits at
// InsertPos. For example, with InsertPos 2, index 2 reads Buffer, index 3 reads view row 2 and
// index 1 reads view row 1. In edit mode the current record also reads Buffer. For a stored row
// the calculated fields are recomputed for that row, and view.at throws when the index is outside
// the view.
TDataSet::TPeek::TPeek(TDataSet &dataSet, int index)
    : FDataSet(dataSet)
{
    Storage &s = *dataSet.FStorage;
    FSaved = std::make_unique<TPeekState>(
            TPeekState{s.PeekRow, s.PeekBuffer, s.Calc, dataSet.FState});
    const std::vector<uint32_t> &view = s.View();
    const bool inserting = dataSet.FState == dsInsert;
    const bool editing = dataSet.FState == dsEdit || inserting;
    if (inserting && index == s.InsertPos) {
        s.PeekBuffer = true;
        s.PeekRow = -1;
    } else {
        const int viewIndex = (inserting && index > s.InsertPos) ? index - 1 : index;
        s.PeekBuffer = editing && viewIndex == s.Cur;
        s.PeekRow = s.PeekBuffer ? -1 : int64_t(view.at(size_t(viewIndex)));
    }
    if (!s.PeekBuffer)
        dataSet.CalculateFields();
}

// Restores the earlier peek and the calc cells, so the current record's calculated values return
// without being computed again.
TDataSet::TPeek::~TPeek()
{
    Storage &s = *FDataSet.FStorage;
    s.PeekRow = FSaved->PeekRow;
    s.PeekBuffer = FSaved->PeekBuffer;
    s.Calc = std::move(FSaved->Calc);
}

// Counts the pending inserted record as a row, which matches the indexes that TPeek accepts.
int TDataSet::ViewRecordCount() const
{
    return RecordCount() + (FState == dsInsert ? 1 : 0);
}

int TDataSet::ViewPosition() const
{
    if (!Active())
        return -1;
    if (FState == dsInsert)
        return FStorage->InsertPos;
    return FStorage->Cur;
}

// ---- Life ----

TDataSet::TDataSet(QObject *owner)
    : QObject(owner)
    , FStorage(std::make_unique<Storage>())
{}

// Iterates over a copy, so the loop is unaffected if a source changes FDataSources while it is
// being detached.
TDataSet::~TDataSet()
{
    // The sources stay, without a data set; the links see it as closed.
    for (TDataSource *source : std::vector<TDataSource *>(FDataSources))
        source->SetDataSet(nullptr);
}

void TDataSet::DatabaseError(const QString &message)
{
    throw EDatabaseError(message);
}

void TDataSet::CheckActive() const
{
    if (!Active())
        DatabaseError(SDataSetClosed.Load());
}

void TDataSet::CheckInactive() const
{
    if (Active())
        DatabaseError(SDataSetOpen.Load());
}

void TDataSet::CheckCanModify() const
{
    if (!CanModify())
        DatabaseError(SDataSetReadOnly.Load());
}

void TDataSet::SetReadOnly(bool value)
{
    FReadOnly = value;
    if (Active())
        DataEvent(deLayoutChange);
}

// Setting the same state does nothing and sends no event. Any real change clears FModified.
void TDataSet::SetState(TDataSetState value)
{
    if (FState == value)
        return;
    FState = value;
    FModified = false;
    DataEvent(deUpdateState);
}

void TDataSet::InternalOpen() {}

void TDataSet::InternalClose()
{
    ClearRows();
}

// Opening runs InternalOpen, creates the columns, binds the fields and applies the filter before
// the cursor moves to the first visible record. Closing drops the edit buffer before the state
// changes, so nothing is posted, and then discards the rows and the auto-created fields.
void TDataSet::SetActive(bool value)
{
    if (value == Active())
        return;
    if (value) {
        Fire(BeforeOpen);
        {
            // If InternalOpen, BindFields or RebuildView throws, the fields are unbound and the
            // storage is replaced, so the set stays closed with no partial rows.
            auto failed = qScopeGuard([this] {
                UnbindFields();
                FStorage = std::make_unique<Storage>();
            });
            // Descendants may define the fields in InternalOpen; their first row makes the columns.
            InternalOpen();
            // Columns come from FieldDefs only when InternalOpen added no rows, because
            // TDataSet::AddRow already creates them on the first row.
            if (FStorage->Columns.empty())
                for (int i = 0; i < FFieldDefs.Count(); ++i)
                    FStorage->AddColumn(FFieldDefs.Items(i).DataType);
            BindFields();
            RebuildView();
            failed.dismiss();
        }
        FStorage->Cur = FStorage->View().empty() ? -1 : 0;
        FBof = true;
        FEof = FStorage->View().empty();
        // The first record's calculated and looked-up values exist before the controls hear
        // that the set is open and read them.
        CalculateFields();
        SetState(dsBrowse);
        Fire(AfterOpen);
        // AfterScroll fires only when a record exists to scroll to.
        if (!IsEmpty())
            DoAfterScroll();
    } else {
        Fire(BeforeClose);
        FStorage->Buffer.clear();
        SetState(dsInactive);
        InternalClose();
        UnbindFields();
        FStorage = std::make_unique<Storage>();
        FBof = FEof = true;
        Fire(AfterClose);
    }
}

// Builds the field list as every data field in FieldDefs order, with FFieldNo equal to column + 1,
// followed by every calculated or lookup field numbered by FCalcIndex from 0. Persistent data
// fields are matched to defs by name, ignoring case, and defs with no match get an auto-created
// field. The type check compares cell kinds, so an ftInteger field on an ftSmallint def passes
// while ftFloat on ftInteger fails.
void TDataSet::BindFields()
{
    std::vector<std::unique_ptr<TField>> bound;
    std::vector<std::unique_ptr<TField>> &items = FFields.FItems;
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        const TFieldDef &def = FFieldDefs.Items(i);
        auto it = std::find_if(items.begin(), items.end(), [&](const std::unique_ptr<TField> &f) {
            return f && f->FFieldKind == fkData
                   && f->FFieldName.compare(def.Name, Qt::CaseInsensitive) == 0;
        });
        std::unique_ptr<TField> field;
        if (it != items.end()) {
            field = std::move(*it);
        } else {
            field.reset(TField::Create(nullptr, def.Name, def.DataType, fkData, def.Size));
            field->FAutoCreated = true;
            field->FRequired = def.Required;
            if (auto *bcd = dynamic_cast<TBCDField *>(field.get()); bcd && def.Precision > 0)
                bcd->Precision = def.Precision;
        }
        if (CellKindOf(field->FDataType) != CellKindOf(def.DataType))
            DatabaseError(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                                  .arg(def.Name,
                                       FieldTypeName(field->FDataType),
                                       FieldTypeName(def.DataType)));
        field->FDataSet = this;
        field->FFieldNo = i + 1;
        bound.push_back(std::move(field));
    }
    int calcIndex = 0;
    for (std::unique_ptr<TField> &f : items) {
        // Slots whose field was already moved into `bound` are null and are skipped.
        if (!f)
            continue;
        // A persistent data field that is left over matched no def, so opening fails with its
        // name.
        if (f->FFieldKind == fkData)
            DatabaseError(SFieldNotFound.Load().arg(f->FFieldName));
        f->FCalcIndex = calcIndex++;
        bound.push_back(std::move(f));
    }
    items = std::move(bound);
    // One null calc cell for each calculated or lookup field.
    FStorage->Calc.assign(size_t(calcIndex), TCell{});
}

// Auto-created fields are destroyed. Persistent fields remain with FFieldNo 0, which CellIsNull
// reads as null.
void TDataSet::UnbindFields()
{
    std::vector<std::unique_ptr<TField>> &items = FFields.FItems;
    items.erase(std::remove_if(items.begin(),
                               items.end(),
                               [](const std::unique_ptr<TField> &f) { return f->FAutoCreated; }),
                items.end());
    for (std::unique_ptr<TField> &f : items)
        f->FFieldNo = 0;
}

// ---- Rows for descendants ----

int64_t TDataSet::AddRow()
{
    // Lets descendants fill rows while opening. The row goes to the end of Order without being
    // placed by Less, and the filter sees it only at the next RebuildView or Resync.
    if (FStorage->Columns.empty())
        for (int i = 0; i < FFieldDefs.Count(); ++i)
            FStorage->AddColumn(FFieldDefs.Items(i).DataType);
    const int64_t row = FStorage->AddRow();
    FStorage->Order.push_back(uint32_t(row));
    return row;
}

int64_t TDataSet::RowCount() const
{
    return int64_t(FStorage->Order.size());
}

void TDataSet::PutRowNull(int64_t row, int column)
{
    FStorage->PutNull(column, row);
}

void TDataSet::PutRowInt(int64_t row, int column, int64_t value)
{
    FStorage->PutInt(column, row, value);
}

void TDataSet::PutRowDouble(int64_t row, int column, double value)
{
    FStorage->PutDouble(column, row, value);
}

void TDataSet::PutRowString(int64_t row, int column, const QString &value)
{
    FStorage->PutText(column, row, value);
}

void TDataSet::PutRowBytes(int64_t row, int column, const QByteArray &value)
{
    FStorage->PutBytes(column, row, value);
}

// Null sorts before any value: when only a is null the result is 0 - 1 = -1, and two nulls are
// equal. BCD text is parsed with invariant settings so that "10" > "9" by value. Other text is
// compared by UTF-16 code units, case-sensitively.
int TDataSet::CompareRows(int column, int64_t a, int64_t b) const
{
    const Storage &s = *FStorage;
    const bool nullA = s.IsNull(column, a), nullB = s.IsNull(column, b);
    if (nullA || nullB)
        return int(nullB) - int(nullA);
    switch (s.Columns[size_t(column)].Kind) {
    case TCellKind::Int32:
    case TCellKind::Int64:
    case TCellKind::Bool: {
        const int64_t x = s.GetInt(column, a), y = s.GetInt(column, b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case TCellKind::Double: {
        const double x = s.GetDouble(column, a), y = s.GetDouble(column, b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case TCellKind::Text: {
        const TFieldType type = FFieldDefs.Items(column).DataType;
        if (type == ftBCD || type == ftFMTBcd) {
            const auto order = StrToBcd(s.GetText(column, a).toString(),
                                        TFormatSettings::Invariant())
                               <=> StrToBcd(s.GetText(column, b).toString(),
                                            TFormatSettings::Invariant());
            return order < 0 ? -1 : (order > 0 ? 1 : 0);
        }
        return s.GetText(column, a).compare(s.GetText(column, b));
    }
    case TCellKind::Bytes:
        return s.Columns[size_t(column)].Bytes[size_t(a)].compare(
                s.Columns[size_t(column)].Bytes[size_t(b)]);
    }
    return 0;
}

// The sort is stable, so rows that compare equal keep their current order. An empty `less` keeps
// the order as it is, and PlaceRow then inserts at the requested position. Filtered is not rebuilt
// here.
void TDataSet::SetRowOrder(RowLess less)
{
    FStorage->Less = std::move(less);
    if (FStorage->Less)
        std::stable_sort(FStorage->Order.begin(),
                         FStorage->Order.end(),
                         [this](uint32_t a, uint32_t b) { return FStorage->Less(a, b); });
}

const TDataSet::Storage &TDataSet::RowStorage() const
{
    return *FStorage;
}

void TDataSet::ClearRows()
{
    FStorage->Clear();
}

// Reapplies the filter, puts the cursor on the first visible record, recomputes calculated fields
// and tells the controls that the whole set changed.
void TDataSet::Resync()
{
    RebuildView();
    FStorage->Cur = FStorage->View().empty() ? -1 : 0;
    FBof = true;
    FEof = FStorage->View().empty();
    CalculateFields();
    DataEvent(deDataSetChange);
}

// ---- Cursor ----

int64_t TDataSet::CurrentRow() const
{
    // A peek always wins. Otherwise the cursor's view index maps to a storage row, and the result
    // is -1 when there is no current record.
    const Storage &s = *FStorage;
    if (s.PeekRow >= 0)
        return s.PeekRow;
    const std::vector<uint32_t> &view = s.View();
    return (s.Cur >= 0 && size_t(s.Cur) < view.size()) ? int64_t(view[size_t(s.Cur)]) : -1;
}

void TDataSet::SetCurrentIndex(int index)
{
    FStorage->Cur = index;
    CalculateFields();
}

// A linear search over the view, returning -1 for a row that was filtered out or deleted.
int TDataSet::FindViewIndex(int64_t row) const
{
    const std::vector<uint32_t> &view = FStorage->View();
    const auto it = std::find(view.begin(), view.end(), uint32_t(row));
    return it == view.end() ? -1 : int(it - view.begin());
}

void TDataSet::DoAfterScroll()
{
    Fire(AfterScroll);
}

void TDataSet::First()
{
    // CheckBrowseMode first posts or cancels any pending edit, as it does for every navigation
    // method.
    CheckBrowseMode();
    Fire(BeforeScroll);
    const bool empty = FStorage->View().empty();
    SetCurrentIndex(empty ? -1 : 0);
    FBof = true;
    FEof = empty;
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

void TDataSet::Last()
{
    CheckBrowseMode();
    Fire(BeforeScroll);
    const int count = int(FStorage->View().size());
    SetCurrentIndex(count - 1);
    FEof = true;
    FBof = count == 0;
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

// Returns the distance actually moved and clamps at both ends. For example, with 5 records, Cur 3
// and distance 4 the target 7 becomes 4, Eof is set and the result is 1. A forward move at Eof or
// a backward move at Bof returns 0 without firing BeforeScroll.
int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    if (distance == 0 || (distance > 0 && FEof) || (distance < 0 && FBof))
        return 0;
    Fire(BeforeScroll);
    FBof = FEof = false;
    const int count = int(FStorage->View().size());
    const int from = FStorage->Cur;
    int64_t target = int64_t(from) + distance;
    if (target >= count) {
        target = count - 1;
        FEof = true;
    }
    if (target < 0) {
        target = 0;
        FBof = true;
    }
    SetCurrentIndex(int(target));
    DataEvent(deDataSetScroll);
    DoAfterScroll();
    return int(target) - from;
}

int TDataSet::RecNo() const
{
    if (!Active())
        return 0;
    if (FState == dsInsert)
        return FStorage->InsertPos + 1;
    return FStorage->Cur + 1;
}

// RecNo is 1-based and the value is clamped to the record count, so 15 on 10 records moves to
// record 10. An empty set or the current record does nothing.
void TDataSet::SetRecNo(int value)
{
    CheckBrowseMode();
    const int count = RecordCount();
    if (count == 0)
        return;
    value = std::clamp(value, 1, count);
    if (value == RecNo())
        return;
    Fire(BeforeScroll);
    SetCurrentIndex(value - 1);
    FBof = FEof = false;
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

int TDataSet::RecordCount() const
{
    return Active() ? int(FStorage->View().size()) : 0;
}

// ---- Bookmarks ----

TBookmark TDataSet::GetBookmark() const
{
    // A bookmark is the storage row index in raw bytes in host byte order, so it survives sorting
    // and filtering but not ClearRows. During insert, or when there is no current row, the
    // bookmark is empty.
    const int64_t row = Active() && FState != dsInsert ? CurrentRow() : -1;
    if (row < 0)
        return TBookmark();
    return TBookmark(reinterpret_cast<const char *>(&row), sizeof row);
}

// Any size other than 8 bytes, including an empty bookmark, gives -1.
static int64_t BookmarkRow(const TBookmark &bookmark)
{
    int64_t row = -1;
    if (bookmark.size() == sizeof row)
        std::memcpy(&row, bookmark.constData(), sizeof row);
    return row;
}

bool TDataSet::BookmarkValid(const TBookmark &bookmark) const
{
    const int64_t row = BookmarkRow(bookmark);
    return Active() && row >= 0 && FindViewIndex(row) >= 0;
}

void TDataSet::GotoBookmark(const TBookmark &bookmark)
{
    CheckBrowseMode();
    // A row that is hidden by the filter or was deleted is not in the view and raises
    // SRecordNotFound.
    const int index = FindViewIndex(BookmarkRow(bookmark));
    if (BookmarkRow(bookmark) < 0 || index < 0)
        DatabaseError(SRecordNotFound.Load());
    Fire(BeforeScroll);
    SetCurrentIndex(index);
    FBof = FEof = false;
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark &a, const TBookmark &b) const
{
    // An invalid bookmark sorts before a valid one (0 - 1 = -1), and two invalid ones are equal.
    // Valid ones compare by position in Order, not in the filtered view.
    const int64_t rowA = BookmarkRow(a), rowB = BookmarkRow(b);
    if (rowA < 0 || rowB < 0)
        return int(rowA >= 0) - int(rowB >= 0);
    const std::vector<uint32_t> &order = FStorage->Order;
    const auto posA = std::find(order.begin(), order.end(), uint32_t(rowA));
    const auto posB = std::find(order.begin(), order.end(), uint32_t(rowB));
    return posA < posB ? -1 : (posA > posB ? 1 : 0);
}

// ---- Editing ----

void TDataSet::BeginInsertAppend()
{
    // These checks and events run before any state changes, so a refusal here leaves the set
    // browsing where it was.
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeInsert);
    Fire(BeforeScroll);
}

// The buffer starts as all-null cells, one per column. If OnNewRecord throws, the guard returns
// the set to browse mode with no buffer and refreshes the controls.
void TDataSet::EndInsertAppend()
{
    FStorage->Buffer.assign(FStorage->Columns.size(), TCell{});
    SetState(dsInsert);
    {
        // A failing OnNewRecord leaves no half-made record behind.
        auto failed = qScopeGuard([this] {
            FStorage->Buffer.clear();
            SetState(dsBrowse);
            CalculateFields();
            DataEvent(deDataSetChange);
        });
        CalculateFields();
        Fire(OnNewRecord);
        failed.dismiss();
    }
    FModified = false;
    DataEvent(deDataSetChange);
    Fire(AfterInsert);
    DoAfterScroll();
}

void TDataSet::Insert()
{
    BeginInsertAppend();
    // Inserts before the current record, or at 0 on an empty set, where Cur is -1.
    FStorage->InsertPos = std::max(FStorage->Cur, 0);
    FEof = FBof = false;
    EndInsertAppend();
}

void TDataSet::Append()
{
    BeginInsertAppend();
    // Places the record after the last visible row.
    FStorage->InsertPos = int(FStorage->View().size());
    FBof = false;
    FEof = true;
    EndInsertAppend();
}

void TDataSet::Edit()
{
    // Already editing does nothing, and editing an empty set starts an insert instead.
    if (FState == dsEdit || FState == dsInsert)
        return;
    CheckActive();
    if (RecordCount() == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeEdit);
    // The buffer is a copy of every column of the current row. OnEditError can ask for a retry,
    // which runs the copy again.
    CheckOperation(
            [this] {
                const int64_t row = CurrentRow();
                FStorage->Buffer.resize(FStorage->Columns.size());
                for (size_t c = 0; c < FStorage->Columns.size(); ++c)
                    FStorage->Buffer[c] = FStorage->Get(int(c), row);
            },
            OnEditError);
    SetState(dsEdit);
    CalculateFields();
    DataEvent(deRecordChange);
    Fire(AfterEdit);
}

// Repeats the operation while the error handler sets any action other than daFail or daAbort.
// Without a handler the error is rethrown, daAbort turns it into a silent EAbort, and exceptions
// that are not EDatabaseError pass straight through.
void TDataSet::CheckOperation(const std::function<void()> &operation,
                              const TDataSetErrorEvent &onError)
{
    for (;;) {
        try {
            operation();
            return;
        } catch (EDatabaseError &error) {
            TDataAction action = daFail;
            if (onError)
                onError(this, error, action);
            if (action == daFail)
                throw;
            if (action == daAbort)
                throw EAbort();
        }
    }
}

void TDataSet::CheckRequiredFields()
{
    // Checks only required data fields that are not read-only. The first null one takes the focus
    // and names itself in the error.
    for (int i = 0; i < FFields.Count(); ++i) {
        TField *field = FFields.Fields(i);
        if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData
            && field->IsNull()) {
            field->FocusControl();
            DatabaseError(SFieldRequired.Load().arg(field->DisplayName()));
        }
    }
}

// With a sort, upper_bound places the row after rows that compare equal, which keeps the order
// stable; Order must already be sorted by Less. Without a sort the row goes to `replacesOrderPos`.
void TDataSet::PlaceRow(int64_t row, int64_t replacesOrderPos)
{
    std::vector<uint32_t> &order = FStorage->Order;
    if (FStorage->Less) {
        const auto at = std::upper_bound(order.begin(),
                                         order.end(),
                                         uint32_t(row),
                                         [this](uint32_t a, uint32_t b) {
                                             return FStorage->Less(a, b);
                                         });
        order.insert(at, uint32_t(row));
    } else {
        order.insert(order.begin() + ptrdiff_t(replacesOrderPos), uint32_t(row));
    }
}

// An insert creates a new storage row from the buffer and places it in Order before the row
// currently shown at InsertPos. For example, with view [5,2,7] and InsertPos 1 it goes before row
// 2, and at or past the end it is appended. An edit overwrites its row in place and, when sorted,
// removes and places it again. The cursor then follows the record, or, when the filter now hides
// it, stays at the old index clamped to the last record.
void TDataSet::InternalPost()
{
    CheckRequiredFields();
    Storage &s = *FStorage;
    int64_t row;
    int nearIndex;
    if (FState == dsInsert) {
        row = s.AddRow();
        for (size_t c = 0; c < s.Columns.size(); ++c)
            s.Put(int(c), row, s.Buffer[c]);
        const std::vector<uint32_t> &view = s.View();
        int64_t orderPos = int64_t(s.Order.size());
        if (size_t(s.InsertPos) < view.size())
            orderPos = std::find(s.Order.begin(), s.Order.end(), view[size_t(s.InsertPos)])
                       - s.Order.begin();
        PlaceRow(row, orderPos);
        nearIndex = s.InsertPos;
    } else {
        row = CurrentRow();
        for (size_t c = 0; c < s.Columns.size(); ++c)
            s.Put(int(c), row, s.Buffer[c]);
        if (s.Less) {
            s.Order.erase(std::find(s.Order.begin(), s.Order.end(), uint32_t(row)));
            PlaceRow(row, 0);
        }
        nearIndex = s.Cur;
    }
    s.Buffer.clear();
    const bool wasAppendAtEnd = !s.Less && !s.FilterActive;
    if (s.FilterActive)
        RebuildView();
    // Without sort or filter the record's view index is unchanged, so no search is needed.
    int index = wasAppendAtEnd ? nearIndex : FindViewIndex(row);
    if (index < 0)
        index = std::min(nearIndex, int(s.View().size()) - 1);
    s.Cur = index;
}

void TDataSet::Post()
{
    UpdateRecord();
    // UpdateRecord already rejects browse mode, so this return only skips dsSetKey.
    if (FState != dsEdit && FState != dsInsert)
        return;
    DataEvent(deCheckBrowseMode);
    Fire(BeforePost);
    // The state returns to browse only after InternalPost succeeds. On failure the record stays in
    // edit or insert with its buffer intact.
    CheckOperation([this] { InternalPost(); }, OnPostError);
    SetState(dsBrowse);
    CalculateFields();
    DataEvent(deDataSetChange);
    Fire(AfterPost);
}

void TDataSet::Cancel()
{
    if (FState != dsEdit && FState != dsInsert)
        return;
    DataEvent(deCheckBrowseMode);
    Fire(BeforeCancel);
    // Nothing reaches storage and Cur was never moved, so the cursor is back on the record it was
    // on before the edit or insert.
    FStorage->Buffer.clear();
    if (FState == dsInsert && FStorage->View().empty())
        FBof = FEof = true;
    SetState(dsBrowse);
    CalculateFields();
    DataEvent(deDataSetChange);
    Fire(AfterCancel);
}

void TDataSet::Delete()
{
    CheckActive();
    // Deleting a pending insert just cancels it.
    if (FState == dsInsert) {
        Cancel();
        return;
    }
    if (RecordCount() == 0)
        DatabaseError(SDataSetEmpty.Load());
    CheckCanModify();
    DataEvent(deCheckBrowseMode);
    Fire(BeforeDelete);
    Fire(BeforeScroll);
    // The row leaves Order and Filtered and its cells become null, but its index is never reused.
    // The cursor keeps its view index, which now shows the next record, or moves to the last
    // record when the deleted one was last.
    CheckOperation(
            [this] {
                Storage &s = *FStorage;
                const uint32_t row = uint32_t(CurrentRow());
                s.Order.erase(std::find(s.Order.begin(), s.Order.end(), row));
                if (s.FilterActive)
                    s.Filtered.erase(std::find(s.Filtered.begin(), s.Filtered.end(), row));
                for (size_t c = 0; c < s.Columns.size(); ++c)
                    s.PutNull(int(c), row);
                s.Buffer.clear();
                const int count = int(s.View().size());
                if (s.Cur >= count)
                    s.Cur = count - 1;
                FEof = FBof = count == 0;
            },
            OnDeleteError);
    SetState(dsBrowse);
    CalculateFields();
    DataEvent(deDataSetChange);
    Fire(AfterDelete);
    DoAfterScroll();
}

void TDataSet::AppendRecord(const std::vector<Variant> &values)
{
    Append();
    // Values are matched to fields by position. A calculated or lookup field skips its value
    // without shifting the others, and extra values are ignored.
    for (size_t i = 0; i < values.size() && int(i) < FFields.Count(); ++i)
        if (FFields.Fields(int(i))->FieldKind() == fkData)
            FFields.Fields(int(i))->SetAsVariant(values[i]);
    Post();
}

void TDataSet::ClearFields()
{
    if (FState != dsEdit && FState != dsInsert)
        DatabaseError(SNotEditing.Load());
    // Sets every buffered column to null, then recomputes calculated fields and refreshes the
    // record's controls.
    for (TCell &cell : FStorage->Buffer)
        cell = TCell{};
    CalculateFields();
    DataEvent(deRecordChange);
}

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(deCheckBrowseMode);
    // A pending edit is posted if any data field changed and otherwise cancelled.
    if (FState == dsEdit || FState == dsInsert) {
        UpdateRecord();
        if (FModified)
            Post();
        else
            Cancel();
    }
}

void TDataSet::UpdateRecord()
{
    if (FState != dsEdit && FState != dsInsert && FState != dsSetKey)
        DatabaseError(SNotEditing.Load());
    // Lets the controls push their pending edits into the fields before a post or a check.
    DataEvent(deUpdateRecord);
}

void TDataSet::Refresh()
{
    CheckBrowseMode();
    CalculateFields();
    DataEvent(deDataSetChange);
}

// ---- Field values ----

namespace {
// Fields read the record being edited or inserted (the buffer exists exactly then), unless a
// peek or search reads a stored row.
bool ReadsBuffer(const TDataSet::Storage &s)
{
    // While Buffer exists it is read unless a peek points at a stored row; a peek of the buffer
    // row still reads it.
    return !s.Buffer.empty() && (s.PeekBuffer || s.PeekRow < 0);
}
} // namespace

// Calculated and lookup fields read their calc cell. An unbound data field (FFieldNo 0) and a
// missing current row both count as null.
bool TDataSet::CellIsNull(const TField *field) const
{
    const Storage &s = *FStorage;
    if (field->FFieldKind != fkData)
        return field->FCalcIndex < 0 || s.Calc[size_t(field->FCalcIndex)].Null;
    const int column = field->FFieldNo - 1;
    if (column < 0)
        return true;
    if (ReadsBuffer(s))
        return s.Buffer[size_t(column)].Null;
    const int64_t row = CurrentRow();
    return row < 0 || s.IsNull(column, row);
}

namespace {
// The cell a field reads: the edit buffer, a calc cell, or nullptr for a stored row.
const TCell *BufferedCell(const TDataSet::Storage &s, const TField *field, TDataSetState)
{
    if (field->FieldKind() != fkData)
        return nullptr;
    if (ReadsBuffer(s))
        return &s.Buffer[size_t(field->FieldNo() - 1)];
    return nullptr;
}
} // namespace

// Returns false for null and leaves `value` untouched.
bool TDataSet::ReadInt(const TField *field, int64_t &value) const
{
    if (CellIsNull(field))
        return false;
    const Storage &s = *FStorage;
    if (field->FFieldKind != fkData)
        value = s.Calc[size_t(field->FCalcIndex)].I;
    else if (const TCell *cell = BufferedCell(s, field, FState))
        value = cell->I;
    else
        value = s.GetInt(field->FFieldNo - 1, CurrentRow());
    return true;
}

bool TDataSet::ReadDouble(const TField *field, double &value) const
{
    if (CellIsNull(field))
        return false;
    const Storage &s = *FStorage;
    if (field->FFieldKind != fkData)
        value = s.Calc[size_t(field->FCalcIndex)].D;
    else if (const TCell *cell = BufferedCell(s, field, FState))
        value = cell->D;
    else
        value = s.GetDouble(field->FFieldNo - 1, CurrentRow());
    return true;
}

bool TDataSet::ReadString(const TField *field, QString &value) const
{
    if (CellIsNull(field))
        return false;
    const Storage &s = *FStorage;
    if (field->FFieldKind != fkData)
        value = s.Calc[size_t(field->FCalcIndex)].S;
    else if (const TCell *cell = BufferedCell(s, field, FState))
        value = cell->S;
    else
        value = s.GetText(field->FFieldNo - 1, CurrentRow()).toString();
    return true;
}

bool TDataSet::ReadBytes(const TField *field, QByteArray &value) const
{
    if (CellIsNull(field))
        return false;
    const Storage &s = *FStorage;
    if (field->FFieldKind != fkData)
        value = s.Calc[size_t(field->FCalcIndex)].B;
    else if (const TCell *cell = BufferedCell(s, field, FState))
        value = cell->B;
    else
        value = s.Columns[size_t(field->FFieldNo - 1)].Bytes[size_t(CurrentRow())];
    return true;
}

// While calculating, only calculated and lookup fields may be written. In edit or insert mode, any
// field that is neither read-only nor a lookup may be written.
void TDataSet::CheckWritable(TField *field) const
{
    CheckActive();
    if (FState == dsCalcFields) {
        if (field->FFieldKind == fkData)
            DatabaseError(SNotEditing.Load());
        return;
    }
    if (FState != dsEdit && FState != dsInsert)
        DatabaseError(SNotEditing.Load());
    if (field->ReadOnly() || field->FFieldKind == fkLookup)
        DatabaseError(SFieldReadOnly.Load().arg(field->DisplayName()));
}

void TDataSet::WriteCell(TField *field, const TCell &value)
{
    CheckWritable(field);
    Storage &s = *FStorage;
    TCell &target = field->FFieldKind == fkData ? s.Buffer.at(size_t(field->FFieldNo - 1))
                                                : s.Calc.at(size_t(field->FCalcIndex));
    // Calculation writes store the value only: no validation, no FModified and no events.
    if (FState == dsCalcFields) {
        target = value;
        return;
    }
    // If OnValidate throws, the old value is restored, the exception propagates and FieldChanged
    // is not called.
    TCell old = std::move(target);
    target = value;
    {
        // OnValidate reads the new value; when it refuses it the old one comes back.
        auto refused = qScopeGuard([&] { target = std::move(old); });
        if (field->OnValidate)
            field->OnValidate(field);
        refused.dismiss();
    }
    FieldChanged(field);
}

void TDataSet::FieldChanged(TField *field)
{
    // Only data fields mark the record modified and trigger recalculation. deFieldChange and
    // OnChange happen for every field.
    if (field->FFieldKind == fkData) {
        FModified = true;
        if (AutoCalcFields)
            CalculateFields();
    }
    DataEvent(deFieldChange, field);
    if (field->OnChange)
        field->OnChange(field);
}

// Resets every calc cell to null first, so with no current row, no buffer peek and no editing
// every calculated field reads null. Lookup fields are resolved before OnCalcFields so the handler
// can read them. FState is set directly, not through SetState, so controls get no event and
// FModified is kept; the guard restores the state even when a handler throws.
void TDataSet::CalculateFields()
{
    Storage &s = *FStorage;
    if (s.Calc.empty())
        return;
    for (TCell &cell : s.Calc)
        cell = TCell{};
    if (CurrentRow() < 0 && !(s.PeekBuffer || FState == dsEdit || FState == dsInsert))
        return;
    const TDataSetState saved = FState;
    // The calc-fields state lets handlers write calculated fields; the controls do not hear of it.
    FState = dsCalcFields;
    auto restore = qScopeGuard([this, saved] { FState = saved; });
    for (int i = 0; i < FFields.Count(); ++i) {
        TField *field = FFields.Fields(i);
        if (field->FFieldKind != fkLookup)
            continue;
        if (!field->LookupDataSet || field->KeyFields.isEmpty() || field->LookupKeyFields.isEmpty()
            || field->LookupResultField.isEmpty())
            DatabaseError(SLookupInfoError.Load().arg(field->DisplayName()));
        // A lookup whose target set is closed stays null.
        if (!field->LookupDataSet->Active())
            continue;
        const Variant keys = FieldValues(field->KeyFields);
        field->SetAsVariant(field->LookupDataSet->Lookup(field->LookupKeyFields,
                                                         keys,
                                                         field->LookupResultField));
    }
    if (OnCalcFields)
        OnCalcFields(this);
}

Variant TDataSet::FieldValues(const QString &fieldNames) const
{
    // One name gives a plain value, and several give a variant array in the order the names were
    // given.
    const std::vector<TField *> fields = FieldList(fieldNames);
    if (fields.size() == 1)
        return fields.front()->AsVariant();
    std::vector<Variant> values;
    for (TField *f : fields)
        values.push_back(f->AsVariant());
    return VarArrayOf(values);
}

std::vector<TField *> TDataSet::FieldList(const QString &names) const
{
    std::vector<TField *> fields;
    // Names are separated by ';', with empty parts skipped and spaces trimmed, and each one is
    // resolved through FieldByName.
    for (const QString &name : names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        fields.push_back(FieldByName(name.trimmed()));
    return fields;
}

// ---- Search ----

namespace {
std::vector<Variant> KeyValueList(const Variant &keyValues, size_t count)
{
    std::vector<Variant> values;
    // A single key may be a plain value. Otherwise the array's elements from its low to high bound
    // are used, and a count different from the number of fields raises an error, for example three
    // values for "A;B".
    if (count == 1 && !VarIsArray(keyValues)) {
        values.push_back(keyValues);
    } else {
        for (int i = VarArrayLowBound(keyValues, 1); i <= VarArrayHighBound(keyValues, 1); ++i)
            values.push_back(keyValues.GetElement(i));
    }
    if (values.size() != count)
        throw EDatabaseError(QStringLiteral("Key values do not match the key fields"));
    return values;
}
} // namespace

// A null or empty key matches only a null field. For a stored text data row the text is compared
// straight from the arena without a copy. Case-insensitive or partial options compare every type
// as text, so integer 123 matches the partial key "12". Integer data fields other than currency
// compare as int64 against an ordinal key, and everything else uses Variant equality.
bool TDataSet::MatchRecord(const std::vector<TField *> &fields,
                           const std::vector<Variant> &values,
                           TLocateOptions options) const
{
    const Storage &s = *FStorage;
    const int64_t row = CurrentRow();
    for (size_t i = 0; i < fields.size(); ++i) {
        const TField *field = fields[i];
        const Variant &key = values[i];
        if (VarIsNull(key) || VarIsEmpty(key)) {
            if (!field->IsNull())
                return false;
            continue;
        }
        if (field->IsNull())
            return false;
        const TCellKind kind = CellKindOf(field->DataType());
        const bool textual = kind == TCellKind::Text && field->DataType() != ftBCD
                             && field->DataType() != ftFMTBcd;
        if (textual || (options & (loCaseInsensitive | loPartialKey)) != 0) {
            const QString keyText = VarToStr(key);
            QString storedCopy;
            QStringView text;
            if (textual && field->FFieldKind == fkData && row >= 0 && !s.PeekBuffer)
                text = s.GetText(field->FieldNo() - 1, row);
            else
                text = storedCopy = field->AsString();
            const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive
                                                                         : Qt::CaseSensitive;
            const bool match = (options & loPartialKey) ? text.startsWith(keyText, cs)
                                                        : text.compare(keyText, cs) == 0;
            if (!match)
                return false;
            continue;
        }
        if ((kind == TCellKind::Int32 || kind == TCellKind::Int64) && field->FFieldKind == fkData
            && field->DataType() != ftCurrency && VarIsOrdinal(key)) {
            int64_t v = 0;
            ReadInt(field, v);
            if (v != key.AsInt64())
                return false;
            continue;
        }
        try {
            if (!(field->AsVariant() == key))
                return false;
        } catch (const Exception &) {
            // A key that does not convert to the field's type matches nothing.
            return false;
        }
    }
    return true;
}

bool TDataSet::Locate(const QString &keyFields, const Variant &keyValues, TLocateOptions options)
{
    // Scans the visible rows through PeekRow and stops at the first match. Calculated fields are
    // recomputed for each row only when a key field needs them, and the guard restores PeekRow
    // even if matching throws.
    CheckBrowseMode();
    const std::vector<TField *> fields = FieldList(keyFields);
    const std::vector<Variant> values = KeyValueList(keyValues, fields.size());
    const std::vector<uint32_t> &view = FStorage->View();
    int found = -1;
    {
        const int64_t savedPeek = FStorage->PeekRow;
        auto restore = qScopeGuard([this, savedPeek] { FStorage->PeekRow = savedPeek; });
        const bool needsCalc = std::any_of(fields.begin(), fields.end(), [](TField *f) {
            return f->FieldKind() != fkData;
        });
        for (size_t i = 0; i < view.size() && found < 0; ++i) {
            FStorage->PeekRow = view[i];
            if (needsCalc)
                CalculateFields();
            if (MatchRecord(fields, values, options))
                found = int(i);
        }
    }
    if (found < 0) {
        // The scan overwrote the calc cells, so they are recomputed for the record that is still
        // current.
        CalculateFields();
        return false;
    }
    Fire(BeforeScroll);
    SetCurrentIndex(found);
    FBof = FEof = false;
    DataEvent(deDataSetChange);
    DoAfterScroll();
    return true;
}

Variant TDataSet::Lookup(const QString &keyFields,
                         const Variant &keyValues,
                         const QString &resultFields)
{
    // Does not move the cursor. Peeking over ViewRecordCount includes a pending inserted record,
    // so an unsaved record can match, with exact, case-sensitive comparison. With no match the
    // result is Null.
    CheckActive();
    const std::vector<TField *> fields = FieldList(keyFields);
    const std::vector<Variant> values = KeyValueList(keyValues, fields.size());
    for (int i = 0; i < ViewRecordCount(); ++i) {
        TPeek peek(*this, i);
        if (MatchRecord(fields, values, 0))
            return FieldValues(resultFields);
    }
    return Null();
}

// ---- Filter ----

bool TDataSet::RowPassesFilter(int64_t row)
{
    // PeekRow is left set, and RebuildView restores it. OnFilterRecord runs only for rows the
    // expression accepted, with the state set to dsFilter.
    FStorage->PeekRow = row;
    bool accept = true;
    if (FFilterExpr)
        accept = FFilterExpr->Matches(*this, FFilterOptions);
    if (accept && FOnFilterRecord) {
        const TDataSetState saved = FState;
        FState = dsFilter;
        auto restore = qScopeGuard([this, saved] { FState = saved; });
        FOnFilterRecord(this, accept);
    }
    return accept;
}

void TDataSet::RebuildView()
{
    Storage &s = *FStorage;
    // Filtering applies only when Filtered is on and there is an expression or a handler. Filtered
    // keeps Order's sequence.
    s.FilterActive = FFiltered && (FFilterExpr || FOnFilterRecord);
    s.Filtered.clear();
    if (!s.FilterActive)
        return;
    const int64_t savedPeek = s.PeekRow;
    auto restore = qScopeGuard([&s, savedPeek] { s.PeekRow = savedPeek; });
    for (uint32_t row : s.Order)
        if (RowPassesFilter(row))
            s.Filtered.push_back(row);
}

void TDataSet::RefilterIfFiltered()
{
    // The cursor always returns to the first record after a refilter.
    if (Active() && FFiltered) {
        CheckBrowseMode();
        RebuildView();
        First();
    }
}

void TDataSet::SetFilter(const QString &value)
{
    // Blank text removes the expression. If Parse throws, FFilter keeps its old text.
    FFilterExpr = value.trimmed().isEmpty() ? nullptr : TFilterExpression::Parse(value);
    FFilter = value;
    RefilterIfFiltered();
}

void TDataSet::SetFiltered(bool value)
{
    if (FFiltered == value)
        return;
    FFiltered = value;
    if (Active()) {
        CheckBrowseMode();
        RebuildView();
        First();
    }
}

void TDataSet::SetFilterOptions(TFilterOptions value)
{
    FFilterOptions = value;
    RefilterIfFiltered();
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler)
{
    FOnFilterRecord = std::move(handler);
    RefilterIfFiltered();
}

// ---- Controls ----

void TDataSet::DisableControls()
{
    // Calls nest. The state at the outermost call is remembered so that EnableControls can tell
    // whether it changed.
    if (FDisableCount == 0) {
        FDisableState = FState;
        FEnableEvent = deDataSetChange;
    }
    ++FDisableCount;
}

void TDataSet::EnableControls()
{
    // An unmatched call is ignored. Only the last matching call notifies, first of a state change
    // and then, unless either state is inactive, with one deDataSetChange or deLayoutChange.
    if (FDisableCount == 0)
        return;
    if (--FDisableCount > 0)
        return;
    if (FDisableState != FState)
        DataEvent(deUpdateState);
    if (FDisableState != dsInactive && FState != dsInactive)
        DataEvent(FEnableEvent);
}

void TDataSet::DataEvent(TDataEvent event, TField *field)
{
    // While disabled, events are dropped. A layout change or a close upgrades the final event to
    // deLayoutChange, and the copy of the list keeps the loop unaffected by sources that change
    // it.
    if (FDisableCount == 0) {
        for (TDataSource *source : std::vector<TDataSource *>(FDataSources))
            source->DataEvent(event, field);
    } else if ((event == deUpdateState && FState == dsInactive) || event == deLayoutChange) {
        FEnableEvent = deLayoutChange;
    }
}

void TDataSet::AddDataSource(TDataSource *source)
{
    // Duplicates are not checked, and RemoveDataSource removes every copy of the source.
    FDataSources.push_back(source);
}

void TDataSet::RemoveDataSource(TDataSource *source)
{
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), source),
                       FDataSources.end());
}
