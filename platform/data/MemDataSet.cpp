/*
 * Keeps a TDataSet's rows in memory and moves them to and from an XML data packet. LoadFromXML
 * parses the METADATA field list into new field definitions, stashes the whole packet in
 * FPendingRows and reopens the set. InternalOpen then reads the ROWDATA rows into storage cell by
 * cell, by each field's cell kind, and clears the stash. SaveToXML walks the storage in its
 * current row order and writes each non-null cell through CellText, so whatever text CellText
 * produces is what InternalOpen must accept back. SetIndexFieldNames and InternalOpen both end in
 * ApplyIndex, which installs the comparer that orders the rows.
 */
#include "platform/data/MemDataSet.h"

#include "platform/core/Conversions.h"
#include "platform/core/DateTime.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataSet_p.h"
#include "platform/xml/XMLDom.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cmath>

using namespace DBConsts;

namespace {

// The field types a packet's TYPE attribute may name; TypeByName rejects every other name.
const TFieldType KnownTypes[] = {ftString,
                                 ftSmallint,
                                 ftInteger,
                                 ftWord,
                                 ftBoolean,
                                 ftFloat,
                                 ftCurrency,
                                 ftBCD,
                                 ftDate,
                                 ftTime,
                                 ftDateTime,
                                 ftBlob,
                                 ftMemo,
                                 ftFixedChar,
                                 ftWideString,
                                 ftLargeint,
                                 ftWideMemo,
                                 ftFMTBcd};

// Every load failure goes through here, so callers always get one EDatabaseError: the
// invalid-packet message with the reason filled in.
[[noreturn]] void BadPacket(const QString &why)
{
    throw EDatabaseError(SInvalidDataPacket.Load().arg(why));
}

// This is a case-insensitive linear search of KnownTypes by FieldTypeName, so "integer" and
// "Integer" both match. An unknown name throws instead of returning.
TFieldType TypeByName(const QString &name)
{
    for (TFieldType type : KnownTypes)
        if (FieldTypeName(type).compare(name, Qt::CaseInsensitive) == 0)
            return type;
    BadPacket(QStringLiteral("unknown field type \"%1\"").arg(name));
}

// Invariant settings make the text the same in every locale, and the fixed shape is exactly what
// ParseDateText's pattern requires.
QString DateText(double value)
{
    return FormatDateTime(QStringLiteral("yyyy-mm-dd\"T\"hh:nn:ss.zzz"),
                          value,
                          TFormatSettings::Invariant());
}

double ParseDateText(const QString &text)
{
    // The pattern is static so it is compiled once. Its anchors make any extra text, or a missing
    // millisecond part, fail the match.
    static const QRegularExpression pattern(
            QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    TDateTime date = 0, time = 0;
    // TryEncodeDate and TryEncodeTime reject out-of-range parts such as month 13 or hour 24, so a
    // well-shaped but impossible date is a bad packet too.
    if (!m.hasMatch()
        || !TryEncodeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), date)
        || !TryEncodeTime(m.captured(4).toInt(),
                          m.captured(5).toInt(),
                          m.captured(6).toInt(),
                          m.captured(7).toInt(),
                          time))
        BadPacket(QStringLiteral("bad date \"%1\"").arg(text));
    // Dates before 1899-12-30 are negative days with a positive time of day.
    return date < 0 ? date - time : date + time;
}

// Produces the text of one stored cell as SaveToXML writes it. The field type picks among the
// forms that share a cell kind. Callers skip null cells, so no null marker is produced here.
QString CellText(const TDataSet::Storage &s, TFieldType type, int column, int64_t row)
{
    const TColumn &c = s.Columns[size_t(column)];
    switch (c.Kind) {
    case TCellKind::Int32:
    case TCellKind::Int64:
        // Currency is stored as its raw integer and written as a decimal amount through
        // Currency::FromRaw. Every other integer type is written as the bare number.
        if (type == ftCurrency)
            return CurrToStr(Currency::FromRaw(s.GetInt(column, row)),
                             TFormatSettings::Invariant());
        return QString::number(s.GetInt(column, row));
    case TCellKind::Bool:
        return s.GetInt(column, row) ? QStringLiteral("True") : QStringLiteral("False");
    case TCellKind::Double:
        if (type == ftFloat)
            return QString::number(s.GetDouble(column, row), 'g', 17);
        return DateText(s.GetDouble(column, row));
    case TCellKind::Text:
        return s.GetText(column, row).toString();
    case TCellKind::Bytes:
        // Blob cells are read straight from the column's byte array and Base64-encoded;
        // InternalOpen decodes them with fromBase64.
        return QString::fromLatin1(c.Bytes[size_t(row)].toBase64());
    }
    return QString();
}

} // namespace

TMemDataSet::TMemDataSet(QObject *owner)
    : TDataSet(owner)
{}

// Reopens with the current field definitions. InternalOpen adds no rows when FPendingRows is
// empty.
void TMemDataSet::CreateDataSet()
{
    Close();
    Open();
}

void TMemDataSet::EmptyDataSet()
{
    // The order matters: browse mode is checked before ClearRows, and Resync follows so the cursor
    // is rebuilt over the emptied storage.
    CheckBrowseMode();
    ClearRows();
    Resync();
}

void TMemDataSet::SetIndexFieldNames(const QString &value)
{
    // On a closed set only the names are stored. ApplyIndex resolves them on the next open, so a
    // wrong name fails then, not here.
    if (Active())
        CheckBrowseMode();
    FIndexFieldNames = value;
    if (Active()) {
        ApplyIndex();
        Resync();
    }
}

// Turns the ';' list into column numbers and installs a less-than comparer over them. For example,
// "Name; ID" compares by Name and uses ID only when the names are equal. Names are trimmed and
// empty segments skipped, so "ID;;" means just ID.
void TMemDataSet::ApplyIndex()
{
    std::vector<int> columns;
    for (const QString &name : FIndexFieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int column = FieldDefs().IndexOf(name.trimmed());
        if (column < 0)
            throw EDatabaseError(SFieldNotFound.Load().arg(name.trimmed()));
        columns.push_back(column);
    }
    // An empty list, or one of separators only, removes the ordering.
    if (columns.empty()) {
        SetRowOrder(nullptr);
        return;
    }
    SetRowOrder([this, columns](int64_t a, int64_t b) {
        for (int column : columns) {
            const int order = CompareRows(column, a, b);
            if (order != 0)
                return order < 0;
        }
        // Rows equal on every index column are not less, which keeps the comparer a strict weak
        // ordering.
        return false;
    });
}

// Runs on each open. Rows come only from a packet that LoadFromXML left in FPendingRows.
void TMemDataSet::InternalOpen()
{
    if (!FPendingRows.isEmpty()) {
        const IXMLDOMDocument doc = IXMLDOMDocument::Create();
        doc.loadXML(FPendingRows);
        // Cleared at once so that a later open, for example CreateDataSet, does not load the same
        // rows again.
        FPendingRows.clear();
        const IXMLDOMNodeList rows = doc.documentElement().selectNodes(
                QStringLiteral("ROWDATA/ROW"));
        for (int i = 0; i < rows.length(); ++i) {
            const IXMLDOMElement row = IXMLDOMElement::Cast(rows.item(i));
            const int64_t r = AddRow();
            for (int c = 0; c < FieldDefs().Count(); ++c) {
                const TFieldDef &def = FieldDefs().Items(c);
                // Attributes are found by field name, so their order in the ROW does not matter. A
                // field with no attribute gets nothing written to its cell.
                if (!row.hasAttribute(def.Name))
                    continue;
                const QString text = row.getAttribute(def.Name).AsString();
                bool ok = true;
                // Parsing follows the field's cell kind, the reverse of CellText. Each branch
                // stores its value first and sets ok, which is checked after the switch.
                switch (CellKindOf(def.DataType)) {
                case TCellKind::Int32:
                case TCellKind::Int64:
                    if (def.DataType == ftCurrency) {
                        Currency value;
                        ok = TryStrToCurr(text, value, TFormatSettings::Invariant());
                        PutRowInt(r, c, value.Value);
                    } else {
                        PutRowInt(r, c, text.toLongLong(&ok));
                    }
                    break;
                case TCellKind::Bool:
                    // Only the exact words True and False, as CellText writes them, are accepted.
                    ok = text == QLatin1String("True") || text == QLatin1String("False");
                    PutRowInt(r, c, text == QLatin1String("True"));
                    break;
                case TCellKind::Double:
                    // Non-Float double fields go through ParseDateText, which throws on a bad date
                    // itself instead of clearing ok.
                    if (def.DataType == ftFloat)
                        PutRowDouble(r, c, text.toDouble(&ok));
                    else
                        PutRowDouble(r, c, ParseDateText(text));
                    break;
                case TCellKind::Text:
                    // BCD text is parsed and stored back through TBcd::ToString, so the stored
                    // string takes TBcd's own form.
                    if (def.DataType == ftBCD || def.DataType == ftFMTBcd) {
                        TBcd value;
                        ok = TryStrToBcd(text, value, TFormatSettings::Invariant());
                        PutRowString(r, c, value.ToString());
                    } else {
                        PutRowString(r, c, text);
                    }
                    break;
                case TCellKind::Bytes:
                    PutRowBytes(r, c, QByteArray::fromBase64(text.toLatin1()));
                    break;
                }
                // One bad cell stops the whole load, and the message names both the text and the
                // field.
                if (!ok)
                    BadPacket(QStringLiteral("bad value \"%1\" of field %2").arg(text, def.Name));
            }
        }
    }
    // Runs on every open, with or without a packet. Loaded rows are sorted by the current
    // IndexFieldNames, and an unknown index name makes the open fail.
    ApplyIndex();
}

QString TMemDataSet::SaveToXML() const
{
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    const IXMLDOMElement root = doc.createElement(QStringLiteral("DATAPACKET"));
    doc.setDocumentElement(root);
    const IXMLDOMElement metadata = doc.createElement(QStringLiteral("METADATA"));
    root.appendChild(metadata);
    for (int c = 0; c < FieldDefs().Count(); ++c) {
        const TFieldDef &def = FieldDefs().Items(c);
        const IXMLDOMElement field = doc.createElement(QStringLiteral("FIELD"));
        field.setAttribute(QStringLiteral("NAME"), def.Name);
        field.setAttribute(QStringLiteral("TYPE"), FieldTypeName(def.DataType));
        field.setAttribute(QStringLiteral("SIZE"), def.Size);
        field.setAttribute(QStringLiteral("PRECISION"), def.Precision);
        field.setAttribute(QStringLiteral("REQUIRED"), def.Required ? 1 : 0);
        metadata.appendChild(field);
    }
    const IXMLDOMElement rowData = doc.createElement(QStringLiteral("ROWDATA"));
    root.appendChild(rowData);
    // METADATA comes from the field definitions whether the set is open or not. ROWDATA gets rows
    // only while the set is active.
    if (Active()) {
        const Storage &s = RowStorage();
        // Rows are written in s.Order, the current index order, so a sorted set saves sorted rows.
        for (uint32_t row : s.Order) {
            const IXMLDOMElement element = doc.createElement(QStringLiteral("ROW"));
            // A null cell gets no attribute, which is how LoadFromXML tells null from an empty
            // string.
            for (int c = 0; c < int(s.Columns.size()); ++c)
                if (!s.IsNull(c, row))
                    element.setAttribute(FieldDefs().Items(c).Name,
                                         CellText(s, FieldDefs().Items(c).DataType, c, row));
            rowData.appendChild(element);
        }
    }
    return doc.xml();
}

void TMemDataSet::SaveToFile(const QString &fileName) const
{
    QFile file(fileName);
    // Truncate keeps an older, longer file from leaving a tail after the new XML.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(
                QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    // The XML is written as UTF-8, which LoadFromFile assumes. A short write or a failed flush
    // raises EInOutError.
    const QByteArray bytes = SaveToXML().toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw EInOutError(
                QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
}

void TMemDataSet::LoadFromXML(const QString &xml)
{
    // The whole field list is checked before the set is touched: a parse error, a wrong root, an
    // unknown type or an empty list throws with the set and its definitions unchanged.
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    if (!doc.loadXML(xml))
        BadPacket(doc.parseError().reason.trimmed());
    const IXMLDOMElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("DATAPACKET"))
        BadPacket(QStringLiteral("the root is not DATAPACKET"));
    TFieldDefs defs;
    const IXMLDOMNodeList fields = root.selectNodes(QStringLiteral("METADATA/FIELD"));
    for (int i = 0; i < fields.length(); ++i) {
        const IXMLDOMElement field = IXMLDOMElement::Cast(fields.item(i));
        TFieldDef &def = defs.Add(field.getAttribute(QStringLiteral("NAME")).AsString(),
                                  TypeByName(
                                          field.getAttribute(QStringLiteral("TYPE")).AsString()));
        // Non-numeric SIZE or PRECISION text becomes 0 through toInt. REQUIRED is true only for
        // exactly "1", the value SaveToXML writes.
        def.Size = field.getAttribute(QStringLiteral("SIZE")).AsString().toInt();
        def.Precision = field.getAttribute(QStringLiteral("PRECISION")).AsString().toInt();
        def.Required = field.getAttribute(QStringLiteral("REQUIRED")).AsString()
                       == QLatin1String("1");
    }
    if (defs.Count() == 0)
        BadPacket(QStringLiteral("no fields"));
    // Close runs before the definitions are replaced, and FPendingRows is set before Open because
    // InternalOpen reads the rows from it.
    Close();
    FieldDefs() = defs;
    FPendingRows = xml;
    // The guard clears FPendingRows even when Open throws, so a failed load leaves no packet for
    // the next open.
    auto forget = qScopeGuard([this] { FPendingRows.clear(); });
    Open();
}

void TMemDataSet::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(
                QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    // The file is read whole and decoded as UTF-8, matching SaveToFile.
    LoadFromXML(QString::fromUtf8(file.readAll()));
}
