#pragma once

#include "platform/data/MemDataSet.h"
#include "updater/server/NServerMain.h"

#include <QString>
#include <QStringList>

// A data set filled from a data set provider of the application server: Open asks the server
// for the provider's field definitions, then fetches its rows (in packets of PacketRecords rows,
// each continuing after the last row by KeyFields, until the server says it has finished) and
// opens on the first one. Afterwards it is an in-memory data set like any other: local edits are
// not sent back.
//
// Types: string -> ftString of the field's length, date-time -> ftDateTime, long -> ftLargeint,
// currency -> ftCurrency, BCD -> ftFMTBcd with the field's scale, binary -> ftBlob (Base64 on
// the wire). An empty value is null.
// Raises what the session raises (ENError for server errors), EDatabaseError for a value that
// does not fit its field's type.
class TNServerDataSet : public TMemDataSet
{
public:
    explicit TNServerDataSet(QObject *owner = nullptr);

    // The session to ask; nullptr uses the process's session (NServer()).
    TNServer *Server = nullptr;
    QString ProviderName;
    QStringList ParamNames;
    QStringList ParamValues;
    // Header fields to fetch with the rows; their values land in Header after Open.
    QStringList HeadFields;
    QStringList Header;
    // Rows per request; 0 fetches all in one request.
    int PacketRecords = 0;
    // The fields that identify a row for the next packet (";"-separated); empty: the first field.
    QString KeyFields;
    // The server's data version and record count of the last fetch.
    double DataVersion = 0;
    int ServerRecordCount = 0;

protected:
    void InternalOpen() override;
};
