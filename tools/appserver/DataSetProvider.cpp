/*
 * Implements a fixed sample data provider named "Sample" with five rows. SampleDataSetMetadata
 * describes its fields, header and parameters, and SampleDataSetFetch answers one fetch. A fetch
 * decodes its array attributes with DecodeTaskArray, filters by YEAR, resumes after the row the
 * index fields name and cuts to maxRows. It then writes each row with EscapeFetchValue before
 * DataSetFetchReply wraps the counts, header and rows in the reply element. DecodeTaskArray and
 * EscapeFetchValue share one backslash escape for ";", "\" and line feeds.
 */
#include "tools/appserver/DataSetProvider.h"

#include "tools/appserver/Providers.h"
#include "tools/appserver/WireFormat.h"

#include <QStringList>

#include <array>

namespace {

// The data types' ordinals as the client numbers them.
enum TSampleType { dtString = 0, dtDateTime = 1, dtLong = 2, dtCurrency = 3 };

// Length is used by the string field and Scale by the currency fields; both are sent as they
// stand.
struct TFieldDef
{
    const char *Name;
    TSampleType Type;
    int Length;
    int Scale;
};

// This order is also the default column order of a fetch that names no fields.
const std::array<TFieldDef, 4> Fields{{
        {"ID", dtLong, 0, 0},
        {"NAME", dtString, 100, 0},
        {"AMOUNT", dtCurrency, 0, 4},
        {"CREATED", dtDateTime, 0, 0},
}};
const std::array<TFieldDef, 2> HeaderFields{{{"TOTAL", dtCurrency, 0, 4}, {"ROWS", dtLong, 0, 0}}};
const std::array<TFieldDef, 1> ParamFields{{{"YEAR", dtLong, 0, 0}}};

struct TRow
{
    int ID;
    const char *Name; // UTF-8
    // Amounts are text with four decimals and Created is "yyyy-MM-dd", so the YEAR filter works as
    // a prefix test.
    const char *Amount;
    const char *Created;
};

// Names with ";", "\" and a line feed show that the client undoes the escapes.
const std::array<TRow, 5> Rows{{
        {1, "Аренда помещений", "125000.0000", "2023-01-15"},
        {2, "Связь; интернет", "8400.5000", "2023-03-01"},
        {3, "Канцелярия \\ хозтовары", "1520.2500", "2024-02-10"},
        {4, "Командировки\nпо области", "43000.0000", "2024-05-20"},
        {5, "Обучение персонала", "19999.9900", "2024-09-30"},
}};

const QString DataVersion = QStringLiteral("1.0000");
const QString ProviderName = QStringLiteral("Sample");

void CheckProvider(const QString &name)
{
    // Provider names match ignoring case.
    if (name.compare(ProviderName, Qt::CaseInsensitive) != 0)
        throw EServerTaskError(ServerErrorCode::UnknownProvider,
                               QStringLiteral("Провайдер данных \"%1\" не найден.").arg(name));
}

// Any name other than ID, NAME and AMOUNT yields CREATED, so callers check the name with Known
// first.
QString FieldValue(const TRow &row, const QString &field)
{
    if (field == u"ID")
        return QString::number(row.ID);
    if (field == u"NAME")
        return QString::fromUtf8(row.Name);
    if (field == u"AMOUNT")
        return QString::fromLatin1(row.Amount);
    return QString::fromLatin1(row.Created);
}

// The comparison is exact, so callers upper-case the name before asking.
template<size_t N>
bool Known(const std::array<TFieldDef, N> &defs, const QString &name)
{
    for (const TFieldDef &def : defs)
        if (name == QLatin1StringView(def.Name))
            return true;
    return false;
}

[[noreturn]] void Unknown(const QString &what, const QString &name)
{
    throw EServerTaskError(ServerErrorCode::BadRequest,
                           QStringLiteral("Неизвестное %1 \"%2\".").arg(what, name));
}

template<size_t N>
void AppendDefs(const IXMLDOMDocument &doc,
                const IXMLDOMElement &root,
                const QString &name,
                const std::array<TFieldDef, N> &defs)
{
    const IXMLDOMElement list = doc.createElement(name);
    for (const TFieldDef &def : defs) {
        const IXMLDOMElement field = doc.createElement(QStringLiteral("field"));
        field.setAttribute(QStringLiteral("type"), static_cast<int>(def.Type));
        field.setAttribute(QStringLiteral("name"), QString::fromLatin1(def.Name));
        field.setAttribute(QStringLiteral("len"), def.Length);
        field.setAttribute(QStringLiteral("scale"), def.Scale);
        list.appendChild(field);
    }
    root.appendChild(list);
}

} // namespace

// Example: "x\;y;z" gives ["x;y","z"], and "a;" gives ["a",""] because the last value is always
// added. A backslash at the very end has nothing to escape and is kept.
QStringList DecodeTaskArray(const QString &text)
{
    QStringList values;
    // Empty text and the literal emptyArray both mean no values.
    if (text.isEmpty() || text == u"emptyArray")
        return values;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            current += text[++i];
        } else if (text[i] == u';') {
            values << current;
            current.clear();
        } else {
            current += text[i];
        }
    }
    values << current;
    return values;
}

QString SampleDataSetMetadata(const QString &providerName)
{
    CheckProvider(providerName);
    const IXMLDOMElement root = NewReplyRoot(QStringLiteral("metadata"));
    const IXMLDOMDocument doc = root.ownerDocument();
    AppendDefs(doc, root, QStringLiteral("fields"), Fields);
    AppendDefs(doc, root, QStringLiteral("header"), HeaderFields);
    AppendDefs(doc, root, QStringLiteral("params"), ParamFields);
    return root.xml();
}

QString SampleDataSetFetch(const IXMLDOMElement &task)
{
    CheckProvider(TaskAttr(task, QStringLiteral("providerName")));

    // Parameters filter the rows: YEAR keeps the rows created in that year.
    const QStringList paramNames = DecodeTaskArray(TaskAttr(task, QStringLiteral("paramNames")));
    const QStringList paramValues = DecodeTaskArray(TaskAttr(task, QStringLiteral("paramValues")));
    QString year;
    // Only YEAR is accepted. If it repeats, the last value wins, and a missing value leaves the
    // rows unfiltered.
    for (qsizetype i = 0; i < paramNames.size(); ++i) {
        if (paramNames[i].compare(u"YEAR", Qt::CaseInsensitive) != 0)
            Unknown(QStringLiteral("параметр"), paramNames[i]);
        year = paramValues.value(i);
    }

    QStringList fields = DecodeTaskArray(TaskAttr(task, QStringLiteral("fields")));
    // No fields means all four in definition order. Names are then upper-cased, so the client may
    // send any case.
    if (fields.isEmpty())
        for (const TFieldDef &def : Fields)
            fields << QString::fromLatin1(def.Name);
    for (QString &field : fields) {
        field = field.toUpper();
        if (!Known(Fields, field))
            Unknown(QStringLiteral("поле"), field);
    }

    std::vector<const TRow *> selected;
    for (const TRow &row : Rows)
        if (year.isEmpty() || QString::fromLatin1(row.Created).startsWith(year))
            selected.push_back(&row);
    // recordCount counts the rows after the year filter but before resuming and paging, so it
    // stays the same across the pages of one fetch.
    const qsizetype recordCount = static_cast<qsizetype>(selected.size());

    // The index fields and values name the last row the client already has: continue after it.
    const QStringList indexNames = DecodeTaskArray(
            TaskAttr(task, QStringLiteral("indexFieldNames")));
    const QStringList indexValues = DecodeTaskArray(
            TaskAttr(task, QStringLiteral("indexFieldValues")));
    // The first row whose named fields all equal the given values is dropped together with every
    // row before it; when no row matches, all selected rows remain. Values are compared unescaped,
    // since DecodeTaskArray has already undone the escapes.
    if (!indexNames.isEmpty()) {
        for (size_t i = 0; i < selected.size(); ++i) {
            bool same = true;
            for (qsizetype k = 0; k < indexNames.size() && same; ++k) {
                if (!Known(Fields, indexNames[k].toUpper()))
                    Unknown(QStringLiteral("поле"), indexNames[k]);
                same = FieldValue(*selected[i], indexNames[k].toUpper()) == indexValues.value(k);
            }
            if (same) {
                selected.erase(selected.begin(), selected.begin() + static_cast<qsizetype>(i) + 1);
                break;
            }
        }
    }
    // A missing or non-positive maxRows sends every remaining row. Example: with five rows and
    // maxRows 2, two rows are sent with finished 0, and a later fetch indexed at ID 2 continues
    // with row 3.
    const int maxRows = TaskAttr(task, QStringLiteral("maxRows")).toInt();
    const bool finished = maxRows <= 0 || static_cast<int>(selected.size()) <= maxRows;
    if (!finished)
        selected.resize(static_cast<size_t>(maxRows));

    QString result;
    for (const TRow *row : selected) {
        QStringList values;
        for (const QString &field : fields)
            values << EscapeFetchValue(FieldValue(*row, field));
        // Each row ends with a line feed, and the escapes keep separators inside values from
        // splitting it.
        result += values.join(u';') + u'\n';
    }

    QString header;
    const QStringList headFields = DecodeTaskArray(TaskAttr(task, QStringLiteral("headFields")));
    for (const QString &name : headFields) {
        if (name.compare(u"TOTAL", Qt::CaseInsensitive) == 0) {
            // TOTAL sums all five rows whatever the filter, giving 197920.7400, and ROWS sends
            // recordCount. Each header value is followed by ";".
            double total = 0;
            for (const TRow &row : Rows)
                total += QString::fromLatin1(row.Amount).toDouble();
            header += QString::number(total, 'f', 4) + u';';
        } else if (name.compare(u"ROWS", Qt::CaseInsensitive) == 0) {
            header += QString::number(recordCount) + u';';
        } else {
            Unknown(QStringLiteral("поле заголовка"), name);
        }
    }

    return DataSetFetchReply(recordCount,
                             fields.size(),
                             static_cast<qsizetype>(selected.size()),
                             headFields.size(),
                             finished,
                             header,
                             result);
}

// Example: "a;b\c" becomes "a\;b\\c", which DecodeTaskArray turns back into "a;b\c".
QString EscapeFetchValue(const QString &value)
{
    QString escaped;
    for (const QChar c : value) {
        if (c == u'\\' || c == u';' || c == u'\n')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

QString DataSetFetchReply(qsizetype recordCount,
                          qsizetype fieldCount,
                          qsizetype rowCount,
                          qsizetype headerCount,
                          bool finished,
                          const QString &header,
                          const QString &result)
{
    const IXMLDOMElement root = NewReplyRoot(QStringLiteral("DATASETFETCH"));
    const IXMLDOMDocument doc = root.ownerDocument();
    root.setAttribute(QStringLiteral("recordCount"), QString::number(recordCount));
    root.setAttribute(QStringLiteral("fieldCount"), QString::number(fieldCount));
    root.setAttribute(QStringLiteral("rowCount"), QString::number(rowCount));
    root.setAttribute(QStringLiteral("headerCount"), QString::number(headerCount));
    // This reply always reports 0 deleted rows, matching the empty DELETED section below.
    root.setAttribute(QStringLiteral("deletedCount"), QStringLiteral("0"));
    root.setAttribute(QStringLiteral("dataVersion"), DataVersion);
    root.setAttribute(QStringLiteral("finished"),
                      finished ? QStringLiteral("1") : QStringLiteral("0"));
    // HEADER, DELETED and RESULT are always written in this order, each as one CDATA section, even
    // when empty.
    for (const auto &[name, text] : {std::pair{QStringLiteral("HEADER"), header},
                                     std::pair{QStringLiteral("DELETED"), QString()},
                                     std::pair{QStringLiteral("RESULT"), result}}) {
        const IXMLDOMElement element = doc.createElement(name);
        element.appendChild(doc.createCDATASection(text));
        root.appendChild(element);
    }
    return root.xml();
}
