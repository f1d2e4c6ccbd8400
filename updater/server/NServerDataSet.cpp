/*
 * Fills a TNServerDataSet from the application server. InternalOpen asks the session for the
 * provider's metadata and rebuilds the field definitions through FieldTypeOf. It then calls Fetch
 * in a loop, converting each text cell to its field's storage type and remembering the last row's
 * key values so the next request resumes after it. ServerDate, BadValue and StringArray parse
 * dates, report a malformed value as EDatabaseError, and turn string lists into variant arrays.
 * The loop ends when the server reports finished or sends an empty packet, and only then does the
 * base class open over the collected rows.
 */
#include "updater/server/NServerDataSet.h"

#include "platform/core/Conversions.h"
#include "platform/core/DateTime.h"
#include "platform/data/DBConsts.h"

#include <QDateTime>

namespace {

// A data type outside the switch falls back to ftString, so an unknown server type is still loaded
// as text.
TFieldType FieldTypeOf(const TNServerFieldDef &def)
{
    switch (def.DataType) {
    case dtString:
        return ftString;
    case dtDateTime:
        return ftDateTime;
    case dtLong:
        return ftLargeint;
    case dtCurrency:
        return ftCurrency;
    case dtBCD:
        return ftFMTBcd;
    case dtBinary:
        return ftBlob;
    }
    return ftString;
}

// Never returns; every conversion failure in InternalOpen ends here with the bad text and the
// field name in the message.
[[noreturn]] void BadValue(const QString &value, const QString &field)
{
    throw EDatabaseError(DBConsts::SInvalidDataPacket.Load().arg(
            QStringLiteral("bad value \"%1\" of field %2").arg(value, field)));
}

// "2023-01-15" or "2023-01-15T10:30:00.000", as the server writes dates.
TDateTime ServerDate(const QString &text, const QString &field)
{
    // The full date-time form, with or without milliseconds, is tried first; a date-only text
    // fails that parse and is retried as a date at midnight, e.g. "2023-01-15" becomes 2023-01-15
    // 00:00.
    QDateTime value = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!value.isValid())
        value = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
    // Text that fits neither form, such as "15.01.2023", raises instead of storing an invalid
    // date.
    if (!value.isValid())
        BadValue(text, field);
    return QDateTimeToDateTime(value);
}

Variant StringArray(const QStringList &values)
{
    std::vector<Variant> items;
    for (const QString &value : values)
        items.emplace_back(value);
    return VarArrayOf(items);
}

} // namespace

TNServerDataSet::TNServerDataSet(QObject *owner)
    : TMemDataSet(owner)
{}

void TNServerDataSet::InternalOpen()
{
    // Server left null means the process-wide session is used.
    TNServer &server = Server ? *Server : NServer();
    const TNServerMetadata metadata = server.GetMetadata(ProviderName);
    // Field definitions are rebuilt from the metadata on every open, so a reopen follows changes
    // on the server.
    FieldDefs().Clear();
    for (const TNServerFieldDef &def : metadata.Fields) {
        const TFieldType type = FieldTypeOf(def);
        // The size argument is the declared length for strings, but at least 1 (a length of 0
        // gives size 1). BCD fields get the scale, and every other type gets 0.
        TFieldDef &fieldDef = FieldDefs().Add(def.Name,
                                              type,
                                              type == ftString
                                                      ? std::max(def.Length, 1)
                                                      : (type == ftFMTBcd ? def.Scale : 0));
        // A BCD length of 0 or less falls back to the largest precision TBcd allows.
        if (type == ftFMTBcd)
            fieldDef.Precision = def.Length > 0 ? def.Length : TBcd::MaxPrecision;
    }

    // Empty pieces are dropped and each name is trimmed, so "ID;; DATE" yields the keys ID and
    // DATE.
    QStringList keys = KeyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // With no fields at all the key list stays empty, and the resume point is then always empty.
    if (keys.isEmpty() && FieldDefs().Count() > 0)
        keys << FieldDefs().Items(0).Name;
    std::vector<int> keyColumns;
    for (const QString &key : keys) {
        // Key columns are resolved once before fetching, so an unknown key name fails before any
        // request is sent.
        keyColumns.push_back(FieldDefs().IndexOf(key.trimmed()));
        if (keyColumns.back() < 0)
            throw EDatabaseError(DBConsts::SFieldNotFound.Load().arg(key.trimmed()));
    }

    // Empty before the first request, so the first Fetch sends no index names or values and starts
    // from the beginning.
    QStringList lastKeyValues;
    bool finished = false;
    while (!finished) {
        Variant header, deleted;
        const Variant table = server.Fetch(ProviderName,
                                           StringArray(ParamNames),
                                           StringArray(ParamValues),
                                           Variant(),
                                           lastKeyValues.isEmpty() ? Variant() : StringArray(keys),
                                           lastKeyValues.isEmpty() ? Variant()
                                                                   : StringArray(lastKeyValues),
                                           PacketRecords,
                                           StringArray(HeadFields),
                                           header,
                                           finished,
                                           DataVersion,
                                           ServerRecordCount,
                                           deleted);
        // Each packet replaces Header, so after open it holds the header of the last packet.
        Header.clear();
        for (int i = 0; VarIsArray(header) && i <= VarArrayHighBound(header, 1); ++i)
            Header << VarToStr(header.GetElement(i));
        // The table is indexed column first, row second; extra columns beyond the defined fields
        // are ignored.
        const int rows = VarArrayHighBound(table, 2) + 1;
        const int columns = std::min(VarArrayHighBound(table, 1) + 1, FieldDefs().Count());
        for (int r = 0; r < rows; ++r) {
            const int64_t row = AddRow();
            for (int c = 0; c < columns; ++c) {
                const QString text = VarToStr(table.GetElement({c, r}));
                // An empty cell is skipped and stays null.
                if (text.isEmpty())
                    continue;
                const TFieldDef &def = FieldDefs().Items(c);
                switch (def.DataType) {
                case ftLargeint: {
                    bool ok = false;
                    PutRowInt(row, c, text.toLongLong(&ok));
                    if (!ok)
                        BadValue(text, def.Name);
                    break;
                }
                case ftCurrency: {
                    Currency value;
                    if (!TryStrToCurr(text, value, TFormatSettings::Invariant()))
                        BadValue(text, def.Name);
                    // Currency is stored as its scaled integer Value rather than as a double.
                    PutRowInt(row, c, value.Value);
                    break;
                }
                case ftFMTBcd: {
                    TBcd value;
                    if (!TryStrToBcd(text, value, TFormatSettings::Invariant()))
                        BadValue(text, def.Name);
                    // The BCD value is rounded to the field's Size, which was set to the scale,
                    // and stored as text.
                    PutRowString(row, c, value.RoundTo(def.Size).ToString());
                    break;
                }
                case ftDateTime:
                    PutRowDouble(row, c, ServerDate(text, def.Name));
                    break;
                case ftBlob:
                    // The Base64 text is decoded without a validity check, so bad input does not
                    // raise here.
                    PutRowBytes(row, c, QByteArray::fromBase64(text.toLatin1()));
                    break;
                default:
                    PutRowString(row, c, text);
                    break;
                }
            }
            // Only the last row's raw key texts are kept; they become the index values of the next
            // request.
            if (r == rows - 1) {
                lastKeyValues.clear();
                for (int column : keyColumns)
                    lastKeyValues << VarToStr(table.GetElement({column, r}));
            }
        }
        // A server that says it has more but sends nothing would keep us asking forever.
        if (rows == 0)
            break;
    }
    // The base open runs only after every packet is in memory.
    TMemDataSet::InternalOpen();
}
