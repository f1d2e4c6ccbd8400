#pragma once

#include "platform/data/DataSet.h"
#include "platform/platform_export.h"

#include <QString>

// An in-memory data set: define its fields, CreateDataSet, then append, edit and delete records;
// sort by index fields; save its rows as XML and load them back. Tests, sample data and the
// client framework's local stores use it.
//
// The XML form is one element per record under a DATAPACKET root that lists the fields:
//   <DATAPACKET><METADATA><FIELD NAME="ID" TYPE="Integer" SIZE="0" REQUIRED="1" .../></METADATA>
//   <ROWDATA><ROW ID="1" NAME="Ivanov"/>...</ROWDATA></DATAPACKET>
// An absent attribute is a null cell; numbers and dates are written culture-independently
// (dates as "yyyy-MM-ddTHH:mm:ss.zzz"), blobs in Base64, BCD values with every digit.
// Loading raises EDatabaseError "Invalid data packet: ..." for a document that is not one.
class PLATFORM_EXPORT TMemDataSet : public TDataSet
{
public:
    explicit TMemDataSet(QObject *owner = nullptr);

    // Opens an empty set with the field definitions.
    void CreateDataSet();
    // Deletes every record (the set stays open).
    void EmptyDataSet();

    // ";"-separated fields the records are kept sorted by (ascending, nulls first, texts
    // case-sensitively); "" keeps the order of insertion. Records posted later take their place.
    QString IndexFieldNames() const { return FIndexFieldNames; }
    void SetIndexFieldNames(const QString &value);

    // The rows (and, when the set is closed, the field definitions too) as the XML above.
    QString SaveToXML() const;
    void SaveToFile(const QString &fileName) const;
    // Replaces the field definitions and rows and opens the set on the first record.
    void LoadFromXML(const QString &xml);
    void LoadFromFile(const QString &fileName);

protected:
    void InternalOpen() override;

private:
    void ApplyIndex();

    QString FIndexFieldNames;
    // The packet being loaded, read by InternalOpen.
    QString FPendingRows;
};
