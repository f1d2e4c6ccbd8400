#pragma once

#include "platform/data/DataSet.h"

#include <QStringView>

#include <cstdint>
#include <vector>

// The record storage of TDataSet, shared by the data set and its fields.

// How a column keeps its cells.
enum class TCellKind { Int32, Int64, Double, Bool, Text, Bytes };

TCellKind CellKindOf(TFieldType type);

// One value outside the columns: a record being edited, a calculated field.
struct TCell
{
    bool Null = true;
    int64_t I = 0;
    double D = 0;
    QString S;
    QByteArray B;
};

struct TColumn
{
    TCellKind Kind;
    std::vector<int32_t> I32;
    std::vector<int64_t> I64;
    std::vector<double> F64;
    std::vector<uint8_t> B8;
    // Texts: start in the arena and length.
    std::vector<uint64_t> TextStart;
    std::vector<uint32_t> TextLen;
    std::vector<QByteArray> Bytes;
    std::vector<bool> Nulls;
};

struct TDataSet::Storage
{
    std::vector<TColumn> Columns;
    // Every text of every column, one after the other; replaced texts leave garbage behind,
    // collected when it outweighs the live texts.
    std::vector<char16_t> Arena;
    uint64_t Garbage = 0;
    int64_t Rows = 0;
    // Stored rows in the data set's order; deleted rows leave it (their cells stay until the
    // rows are cleared).
    std::vector<uint32_t> Order;
    // The rows that pass the filter, in order, while a filter is active.
    std::vector<uint32_t> Filtered;
    bool FilterActive = false;
    RowLess Less;
    // The current record: index into View(), -1 when there is none.
    int Cur = -1;
    // Edit and insert: the record's cells (one per column) and, for insert, its view position.
    std::vector<TCell> Buffer;
    int InsertPos = -1;
    // Calculated and lookup fields of the current record.
    std::vector<TCell> Calc;
    // A row read instead of the current record (peeks, filters, searches); PeekBuffer reads
    // the record being edited.
    int64_t PeekRow = -1;
    bool PeekBuffer = false;

    const std::vector<uint32_t> &View() const { return FilterActive ? Filtered : Order; }

    void AddColumn(TFieldType type);
    int64_t AddRow();
    void Clear();
    bool IsNull(int column, int64_t row) const
    {
        return Columns[size_t(column)].Nulls[size_t(row)];
    }
    int64_t GetInt(int column, int64_t row) const;
    double GetDouble(int column, int64_t row) const;
    QStringView GetText(int column, int64_t row) const;
    void Put(int column, int64_t row, const TCell &cell);
    void PutNull(int column, int64_t row);
    void PutInt(int column, int64_t row, int64_t value);
    void PutDouble(int column, int64_t row, double value);
    void PutText(int column, int64_t row, QStringView value);
    void PutBytes(int column, int64_t row, const QByteArray &value);
    TCell Get(int column, int64_t row) const;
    void CollectGarbage();
};

// A parsed Filter expression.
class TFilterExpression
{
public:
    // EDatabaseError for a malformed expression.
    static std::shared_ptr<const TFilterExpression> Parse(const QString &text);
    bool Matches(const TDataSet &dataSet, TFilterOptions options) const;

    struct Node;

private:
    std::shared_ptr<const Node> FRoot;
};
