/*
 * Exposes an open data set to Qt views as a flat table: one row per record of the data set's view,
 * one column per visible field. The nested Link subscribes to a data source and turns its events
 * into whole-model resets or single-cell dataChanged signals. FColumns holds the visible fields,
 * captured at each reset, and column numbers index into it. Cells are read through the fields, and
 * setData writes back through the field's text.
 */
#include "platform/data/DataSetModel.h"

class DataSetModel::Link : public TDataLink
{
public:
    explicit Link(DataSetModel &model)
        : FModel(model)
    {}

protected:
    // Opening, closing, starting or ending an edit, bulk data changes and layout changes all
    // rebuild the model, because any of them can change which columns exist or how many rows there
    // are.
    void ActiveChanged() override { FModel.Reset(); }
    void EditingChanged() override { FModel.Reset(); }
    void DataSetChanged() override { FModel.Reset(); }
    // This empty override replaces the base class's default, which would call DataSetChanged, so a
    // cursor move never resets the model.
    void DataSetScrolled(int) override {}
    void LayoutChanged() override { FModel.Reset(); }
    // A null field means the whole current record changed; FieldChanged tells these two cases
    // apart.
    void RecordChanged(TField *field) override { FModel.FieldChanged(field); }

private:
    DataSetModel &FModel;
};

DataSetModel::DataSetModel(QObject *parent)
    : QAbstractTableModel(parent)
    , FLink(std::make_unique<Link>(*this))
{}

DataSetModel::~DataSetModel() = default;

TDataSource *DataSetModel::DataSource() const
{
    return FLink->DataSource();
}

void DataSetModel::SetDataSource(TDataSource *source)
{
    FLink->SetDataSource(source);
    Reset();
}

TField *DataSetModel::FieldAt(int column) const
{
    return column >= 0 && size_t(column) < FColumns.size() ? FColumns[size_t(column)] : nullptr;
}

// The reset brackets the rebuild of FColumns, so views drop every index taken under the old column
// list before it changes.
void DataSetModel::Reset()
{
    beginResetModel();
    FColumns.clear();
    // A closed data set leaves no columns, and rowCount then reports 0 rows, so the model is
    // empty.
    if (FLink->Active()) {
        const TFields &fields = FLink->DataSet()->Fields();
        for (int i = 0; i < fields.Count(); ++i)
            if (fields[i]->Visible())
                FColumns.push_back(fields[i]);
    }
    endResetModel();
}

void DataSetModel::FieldChanged(TField *field)
{
    // Only the current record can report a field change, so its view position is the row to
    // refresh; -1 or an inactive link means there is nothing to update.
    const int row = FLink->Active() ? FLink->DataSet()->ViewPosition() : -1;
    if (row < 0)
        return;
    if (!field) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        return;
    }
    // A field that is not shown, such as an invisible field, has no column and produces no signal.
    const auto it = std::find(FColumns.begin(), FColumns.end(), field);
    if (it != FColumns.end()) {
        const int column = int(it - FColumns.begin());
        emit dataChanged(index(row, column), index(row, column));
    }
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !FLink->Active() ? 0 : FLink->DataSet()->ViewRecordCount();
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FColumns.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    TField *field = FieldAt(index.column());
    // Columns outside FColumns and rows past the view's end give an empty QVariant.
    if (!field || index.row() >= rowCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // The field reads row index.row() only while peek is alive, so both texts must be taken
        // inside this block.
        TDataSet::TPeek peek(*FLink->DataSet(), index.row());
        return role == Qt::DisplayRole ? field->DisplayText() : field->Text();
    }
    case Qt::TextAlignmentRole:
        switch (field->Alignment()) {
        case taRightJustify:
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        case taCenter:
            return QVariant::fromValue(Qt::AlignCenter);
        case taLeftJustify:
            break;
        }
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    TField *field = FieldAt(section);
    return field ? QVariant(field->DisplayLabel()) : QVariant();
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    TField *field = FieldAt(index.column());
    if (!field)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The editable flag also needs AutoEdit on the source, because setData calls Edit on the data
    // set by itself.
    if (field->CanModify() && FLink->DataSource() && FLink->DataSource()->AutoEdit)
        result |= Qt::ItemIsEditable;
    return result;
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TField *field = FieldAt(index.column());
    if (role != Qt::EditRole || !field || index.row() >= rowCount())
        return false;
    TDataSet *ds = FLink->DataSet();
    FLastError.clear();
    try {
        // ViewPosition counts from 0 and SetRecNo from 1, so view row 4 moves the cursor to record
        // 5.
        if (ds->ViewPosition() != index.row())
            ds->SetRecNo(index.row() + 1);
        ds->Edit();
        field->SetText(value.toString());
        ds->Post();
    } catch (const Exception &error) {
        // The view only learns that the edit was not taken; the record stays in edit with the
        // last good value so that the user can mend it or cancel.
        FLastError = error.Message();
        return false;
    }
    return true;
}
