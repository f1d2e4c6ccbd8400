#pragma once

#include "outside/framework/FrameworkExport.h"

#include "platform/core/Variant.h"
#include "platform/data/Fields.h"
#include "platform/data/MemDataSet.h"
#include "platform/xml/XMLDom.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <vector>

// The client's data stores: typed rows that a server provider fills (DATASETFETCH through the
// client's session), that a document carries in its XML, and that forms show through a TNDataSet.
//
// Field kinds a store holds: ftLargeint (64-bit integers), ftString and ftMemo (texts), ftDateTime
// (the platform's day count), ftCurrency, ftFMTBcd (exact decimals, kept as their text). A null
// cell is a Null variant.
//
// The XML form of a store (PutXMLData reads it, GetXMLData writes it): one element named as the
// caller chooses (the store's Name by default) with one ROW child per row, in store order. A
// non-null cell of a memo field is a child element named after the field holding the text as
// CDATA (split at "]]>", a carriage return as a text node between sections); every other non-null
// cell is an attribute named after the field. A null cell is absent, and an empty text is null.
// Values are written culture-independently: integers in decimal, date-times as
// "yyyy-MM-ddTHH:mm:ss.zzz" (a date alone also reads), currency and decimals with "." and no
// grouping. Names compare ignoring case on reading; attributes and children that name no field of
// the store are ignored, so a newer writer's extra fields do not break an older reader.
//   <DOCBODY>
//     <ROW ID="7001" FILE_NAME="act.txt"
//     IS_TITLE="1"><BODY_DATA><![CDATA[H4sI...]]></BODY_DATA></ROW>
//   </DOCBODY>
//
// Raises EDatabaseError for an unknown field name, a row or field index out of range, and a
// value that does not fit its field's kind (reading XML or the server's reply included); the
// session's errors for a failing fetch. Main thread only.

struct FRAMEWORK_EXPORT TNStoreField
{
    QString Name;
    TFieldType DataType = ftString;
    int Size = 0; // texts: the length; decimals: the scale
};

// One cell of a row to add: a field name and its value (Null leaves the cell null).
struct FRAMEWORK_EXPORT TNRowItem
{
    QString FieldName;
    Variant Value;
};

class FRAMEWORK_EXPORT TNDataStore
{
public:
    explicit TNDataStore(const QString &AName = QString());
    virtual ~TNDataStore();
    TNDataStore(const TNDataStore &) = delete;
    TNDataStore &operator=(const TNDataStore &) = delete;

    QString Name;
    // The provider that fills the store; empty: a local store that only XML and AddRow fill.
    QString ProviderName;
    // The fields that identify a row (";"-separated) and the fields the rows are kept sorted by.
    QString KeyFields;
    QString IndexFieldNames;
    // Rows per request; -1 (or 0) fetches all rows in one request.
    int PacketRecords = -1;
    // Header fields fetched with the rows; their values land in Header.
    QStringList HeadFields;
    QStringList Header;

    void AddField(const QString &AName, TFieldType AType, int ASize = 0);
    const QList<TNStoreField> &Fields() const { return FFields; }
    // -1 when the store has no such field (names compare ignoring case).
    int GetFieldIndex(const QString &AName) const;

    // Named parameters of the provider (names compare ignoring case; setting replaces).
    void SetParam(const QString &AName, const Variant &AValue);
    Variant GetParam(const QString &AName) const;
    void ClearParams();
    QStringList ParamNames() const;

    bool Active() const { return FActive; }
    // True: fetches the rows from the provider (a store without one just becomes active);
    // false: drops the rows.
    void SetActive(bool AValue);
    // Fetches again, keeping the store active.
    void Refresh();

    int GetRecordCount() const { return static_cast<int>(FRows.size()); }
    Variant GetValue(int ARow, int AField) const;
    Variant GetValue(int ARow, const QString &AFieldName) const;
    void SetValue(int ARow, int AField, const Variant &AValue);
    // The cell in the store's text form (empty for null).
    QString GetAsString(int ARow, int AField) const;
    QString GetAsString(int ARow, const QString &AFieldName) const;
    // The first row whose fields (";"-separated) equal the values, -1 when none.
    int Locate(const QString &AFieldNames, const QStringList &AValues) const;

    // Drops every row; the store stays active.
    void Clear();
    // Appends a row; fields not named stay null. A text value is read in the store's text form
    // (as in XML); other values are converted to the field's kind.
    int AddRow(const QList<TNRowItem> &AItems);
    void DeleteRow(int ARow);

    // Replaces the rows with those of AElement (the store XML above) and makes the store active.
    void PutXMLData(const IXMLDOMElement &AElement);
    // Appends to AParent a new element named AName (the store's Name when empty) with the rows;
    // returns it.
    IXMLDOMElement GetXMLData(const IXMLDOMElement &AParent,
                              const QString &AName = QString()) const;

    // Called after the rows changed (fetch, XML, Clear, AddRow, SetValue, DeleteRow).
    std::function<void()> OnChange;

private:
    int RequireField(const QString &AName) const;
    void CheckRow(int ARow) const;
    Variant ValueOfText(int AField, const QString &AText) const;
    QString TextOfValue(int AField, const Variant &AValue) const;
    // The value as the store keeps it: Null for null, unassigned and empty values.
    Variant Normalised(int AField, const Variant &AValue) const;
    void Fetch();
    void SortRows();
    void Changed();

    QList<TNStoreField> FFields;
    QList<std::pair<QString, Variant>> FParams;
    std::vector<std::vector<Variant>> FRows;
    bool FActive = false;
};

// A data set over a data store, for the forms' grids and editors: opening it opens the store
// (fetching it when it has a provider) and shows its rows; records posted or deleted in the set
// are written back to the store, and the set follows the store when the store's rows change.
class FRAMEWORK_EXPORT TNDataSet : public TMemDataSet
{
public:
    explicit TNDataSet(QObject *AOwner = nullptr);
    ~TNDataSet() override;

    TNDataStore *DataStore() const { return FStore; }
    // The store is not owned; it must outlive the set (or be unset first).
    void SetDataStore(TNDataStore *AStore);

protected:
    void InternalOpen() override;

private:
    void WriteBack();
    void StoreChanged();

    TNDataStore *FStore = nullptr;
    bool FWriting = false;
};
