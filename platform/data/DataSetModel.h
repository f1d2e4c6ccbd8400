#pragma once

#include "platform/data/DataSource.h"
#include "platform/platform_export.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <memory>

// A Qt item model over a data set, so that any Qt view shows it: one row per record of the data
// set's current view (the record being inserted at its place), one column per visible field.
// Display texts are the fields' display texts, edit texts their edit texts; headers are the
// display labels; numbers are right-aligned as the fields say. An edit from the view moves the
// data set to the record, edits the field through its text and posts; when the data set refuses
// (a bad value, a read-only field) the edit is not taken and LastError() tells why.
//
// The model follows the data set through a data link: data and layout changes reset the model,
// a field change updates its cell, cursor moves change nothing. Rows are read without moving the
// cursor, so a view scrolling over a million records costs only the rows it paints.
class PLATFORM_EXPORT DataSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DataSetModel(QObject *parent = nullptr);
    ~DataSetModel() override;

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    // The field shown in a column, nullptr outside.
    TField *FieldAt(int column) const;
    QString LastError() const { return FLastError; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section,
                        Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    class Link;
    friend class Link;
    void Reset();
    void FieldChanged(TField *field);

    std::unique_ptr<Link> FLink;
    std::vector<TField *> FColumns;
    QString FLastError;
};
