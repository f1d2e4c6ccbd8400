/*
 * Implements a typed in-memory row store, filled from a server provider or from XML, and a memory
 * data set that shows it. Each row is a vector of Variant cells with one cell per field. Values
 * from the server and from XML attributes are parsed by ValueOfText, and values given to SetValue
 * and AddRow first pass through the text form, so every source is converted or refused in the same
 * way. Fetch pages through the provider by the last row's key values, then sorts the rows by
 * IndexFieldNames and fires OnChange. TNDataSet copies the store's rows on open, rebuilds the
 * store from all its records after each post or delete, and reopens when the store changes by
 * other means.
 */
#include "outside/framework/NDataStore.h"

#include "platform/core/Conversions.h"
#include "platform/core/DateTime.h"
#include "platform/core/FormatSettings.h"
#include "platform/data/Bcd.h"
#include "platform/data/DataSet.h"
#include "updater/server/NServerMain.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

namespace {

// Tag of each row element; on reading it is compared ignoring case.
const QString RowTag = QStringLiteral("ROW");
// Used only for writing; reading with Qt::ISODateWithMs accepts this form.
const QString DateFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// Every store failure is raised through here as EDatabaseError, so callers may carry on as if the
// check passed.
[[noreturn]] void StoreError(const QString &AText)
{
    throw EDatabaseError(AText);
}

// Builds the variant array of strings that the server's Fetch takes for its name, value and field
// lists.
Variant StringArray(const QStringList &AValues)
{
    std::vector<Variant> items;
    for (const QString &value : AValues)
        items.emplace_back(value);
    return VarArrayOf(items);
}

// Memo cells go to XML as child elements with CDATA; cells of every other kind go as attributes.
bool IsMemo(TFieldType AType)
{
    return AType == ftMemo || AType == ftWideMemo;
}

} // namespace

TNDataStore::TNDataStore(const QString &AName)
    : Name(AName)
{}

TNDataStore::~TNDataStore() = default;

// A duplicate name (ignoring case) or a kind outside the seven listed is refused; existing rows
// get a Null cell, so every row stays as long as FFields.
void TNDataStore::AddField(const QString &AName, TFieldType AType, int ASize)
{
    if (GetFieldIndex(AName) >= 0)
        StoreError(QStringLiteral("Поле \"%1\" уже есть в хранилище \"%2\"").arg(AName, Name));
    switch (AType) {
    case ftLargeint:
    case ftString:
    case ftMemo:
    case ftWideMemo:
    case ftDateTime:
    case ftCurrency:
    case ftFMTBcd:
        break;
    default:
        StoreError(QStringLiteral("Хранилище \"%1\": тип %2 поля \"%3\" не поддерживается")
                           .arg(Name, FieldTypeName(AType), AName));
    }
    FFields.append({AName, AType, ASize});
    for (std::vector<Variant> &row : FRows)
        row.emplace_back(Null());
}

// Linear scan; the first case-insensitive match wins.
int TNDataStore::GetFieldIndex(const QString &AName) const
{
    for (int i = 0; i < FFields.size(); ++i)
        if (FFields[i].Name.compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TNDataStore::RequireField(const QString &AName) const
{
    const int index = GetFieldIndex(AName);
    if (index < 0)
        StoreError(QStringLiteral("Поле \"%1\" не найдено в хранилище \"%2\"").arg(AName, Name));
    return index;
}

void TNDataStore::CheckRow(int ARow) const
{
    if (ARow < 0 || ARow >= GetRecordCount())
        StoreError(QStringLiteral("Хранилище \"%1\": нет строки %2").arg(Name).arg(ARow));
}

// A later set in another case replaces only the value and keeps the first spelling; order is kept,
// which matters because Fetch sends ParamNames and the values as parallel lists.
void TNDataStore::SetParam(const QString &AName, const Variant &AValue)
{
    for (auto &[name, value] : FParams) {
        if (name.compare(AName, Qt::CaseInsensitive) == 0) {
            value = AValue;
            return;
        }
    }
    FParams.append({AName, AValue});
}

Variant TNDataStore::GetParam(const QString &AName) const
{
    for (const auto &[name, value] : FParams)
        if (name.compare(AName, Qt::CaseInsensitive) == 0)
            return value;
    return Null();
}

void TNDataStore::ClearParams()
{
    FParams.clear();
}

QStringList TNDataStore::ParamNames() const
{
    QStringList names;
    for (const auto &param : FParams)
        names << param.first;
    return names;
}

// Parses a text into the field's kind and raises for a bad one. Integers allow surrounding blanks,
// a date alone reads as midnight, decimals are kept as the text BcdToStr gives back, and strings
// and memos are returned unchanged.
Variant TNDataStore::ValueOfText(int AField, const QString &AText) const
{
    const TNStoreField &field = FFields[AField];
    // The lambda throws, so the return after each bad() is never reached.
    const auto bad = [&] {
        StoreError(QStringLiteral("Хранилище \"%1\": неверное значение \"%2\" поля \"%3\"")
                           .arg(Name, AText, field.Name));
    };
    switch (field.DataType) {
    case ftLargeint: {
        bool ok = false;
        const qlonglong value = AText.trimmed().toLongLong(&ok);
        if (!ok)
            bad();
        return Variant(value);
    }
    case ftDateTime: {
        QDateTime value = QDateTime::fromString(AText, Qt::ISODateWithMs);
        if (!value.isValid())
            value = QDateTime(QDate::fromString(AText, Qt::ISODate), QTime(0, 0));
        if (!value.isValid())
            bad();
        return Variant::FromDate(QDateTimeToDateTime(value));
    }
    case ftCurrency: {
        Currency value;
        if (!TryStrToCurr(AText, value, TFormatSettings::Invariant()))
            bad();
        return Variant(value);
    }
    case ftFMTBcd: {
        TBcd value;
        if (!TryStrToBcd(AText, value, TFormatSettings::Invariant()))
            bad();
        return Variant(BcdToStr(value, TFormatSettings::Invariant()));
    }
    default:
        return Variant(AText);
    }
}

// Null and unassigned values give an empty text, which Normalised and the readers take as null;
// decimals fall to the default because they are already held as text.
QString TNDataStore::TextOfValue(int AField, const Variant &AValue) const
{
    if (VarIsNull(AValue) || VarIsEmpty(AValue))
        return QString();
    switch (FFields[AField].DataType) {
    case ftLargeint:
        return QString::number(AValue.AsInt64());
    case ftDateTime:
        return DateTimeToQDateTime(AValue.AsDate()).toString(DateFormat);
    case ftCurrency:
        return CurrToStr(AValue.AsCurrency(), TFormatSettings::Invariant());
    default:
        return AValue.AsString();
    }
}

Variant TNDataStore::Normalised(int AField, const Variant &AValue) const
{
    if (VarIsNull(AValue) || VarIsEmpty(AValue))
        return Null();
    // A text is read in the store's text form (as XML is); a value of another type goes through
    // that form too, so that it is converted or refused alike.
    const QString text = VarIsStr(AValue) ? AValue.AsString() : TextOfValue(AField, AValue);
    // An empty text is stored as Null, so a store never holds an empty string cell.
    return text.isEmpty() ? Null() : ValueOfText(AField, text);
}

// Checks the row before the field, so an empty store reports a missing row even for a bad field
// index.
Variant TNDataStore::GetValue(int ARow, int AField) const
{
    CheckRow(ARow);
    if (AField < 0 || AField >= FFields.size())
        StoreError(QStringLiteral("Хранилище \"%1\": нет поля %2").arg(Name).arg(AField));
    return FRows[static_cast<size_t>(ARow)][static_cast<size_t>(AField)];
}

Variant TNDataStore::GetValue(int ARow, const QString &AFieldName) const
{
    return GetValue(ARow, RequireField(AFieldName));
}

void TNDataStore::SetValue(int ARow, int AField, const Variant &AValue)
{
    GetValue(ARow, AField); // checks both indexes
    FRows[static_cast<size_t>(ARow)][static_cast<size_t>(AField)] = Normalised(AField, AValue);
    // Fires once per cell written.
    Changed();
}

QString TNDataStore::GetAsString(int ARow, int AField) const
{
    return TextOfValue(AField, GetValue(ARow, AField));
}

QString TNDataStore::GetAsString(int ARow, const QString &AFieldName) const
{
    return GetAsString(ARow, RequireField(AFieldName));
}

// Compares text forms, so values must be given as the store writes them: an integer cell 7 matches
// "7", and a null cell matches "". A field list and a value list of different lengths raise.
int TNDataStore::Locate(const QString &AFieldNames, const QStringList &AValues) const
{
    std::vector<int> fields;
    for (const QString &name : AFieldNames.split(u';', Qt::SkipEmptyParts))
        fields.push_back(RequireField(name.trimmed()));
    if (static_cast<qsizetype>(fields.size()) != AValues.size())
        StoreError(QStringLiteral("Хранилище \"%1\": %2 значений для полей \"%3\"")
                           .arg(Name)
                           .arg(AValues.size())
                           .arg(AFieldNames));
    for (int row = 0; row < GetRecordCount(); ++row) {
        bool same = true;
        for (size_t k = 0; k < fields.size() && same; ++k)
            same = GetAsString(row, fields[k]) == AValues[static_cast<qsizetype>(k)];
        if (same)
            return row;
    }
    return -1;
}

// Keeps the fields and FActive; only the rows go.
void TNDataStore::Clear()
{
    FRows.clear();
    Changed();
}

// An unknown field name raises before anything is stored, so a failed call leaves the rows
// unchanged. A later item for the same field overwrites an earlier one. The new row is appended
// unsorted, and its index is returned.
int TNDataStore::AddRow(const QList<TNRowItem> &AItems)
{
    std::vector<Variant> row(static_cast<size_t>(FFields.size()), Null());
    for (const TNRowItem &item : AItems) {
        const int field = RequireField(item.FieldName);
        row[static_cast<size_t>(field)] = Normalised(field, item.Value);
    }
    FRows.push_back(std::move(row));
    FActive = true;
    Changed();
    return GetRecordCount() - 1;
}

void TNDataStore::DeleteRow(int ARow)
{
    CheckRow(ARow);
    FRows.erase(FRows.begin() + ARow);
    Changed();
}

// Deactivating drops the rows. Activating fetches, which leaves a store without a provider active
// with no rows.
void TNDataStore::SetActive(bool AValue)
{
    if (AValue == FActive)
        return;
    if (!AValue) {
        FActive = false;
        FRows.clear();
        Changed();
        return;
    }
    Fetch();
}

// For a store without a provider this replaces the rows with none.
void TNDataStore::Refresh()
{
    Fetch();
}

// Rows collect in a local vector and replace FRows only at the end, so a server error or a bad
// value leaves the old rows and the active state untouched.
void TNDataStore::Fetch()
{
    std::vector<std::vector<Variant>> rows;
    if (!ProviderName.isEmpty()) {
        QStringList fieldNames;
        for (const TNStoreField &field : FFields)
            fieldNames << field.Name;
        QStringList paramValues;
        for (const auto &param : FParams)
            paramValues << (VarIsNull(param.second) ? QString() : VarToStr(param.second));
        // Paging keys: KeyFields, or the first field when KeyFields is empty.
        QStringList keys = KeyFields.split(u';', Qt::SkipEmptyParts);
        if (keys.isEmpty() && !FFields.isEmpty())
            keys << FFields.first().Name;
        // An empty lastKey sends no key fields or values, so the first request starts from the
        // beginning.
        QStringList lastKey;
        bool finished = false;
        while (!finished) {
            Variant header, deleted;
            double dataVersion = 0;
            int recordCount = 0;
            // PacketRecords of zero or less is sent as 0 for all rows; the server sets finished,
            // which ends the loop.
            const Variant table = NServer().Fetch(ProviderName,
                                                  StringArray(ParamNames()),
                                                  StringArray(paramValues),
                                                  StringArray(fieldNames),
                                                  lastKey.isEmpty() ? Variant() : StringArray(keys),
                                                  lastKey.isEmpty() ? Variant()
                                                                    : StringArray(lastKey),
                                                  PacketRecords > 0 ? PacketRecords : 0,
                                                  StringArray(HeadFields),
                                                  header,
                                                  finished,
                                                  dataVersion,
                                                  recordCount,
                                                  deleted);
            // Rebuilt on every packet, so the last packet's header is the one kept.
            Header.clear();
            for (int i = 0; VarIsArray(header) && i <= VarArrayHighBound(header, 1); ++i)
                Header << VarToStr(header.GetElement(i));
            // Dimension 1 of the table is columns and dimension 2 is rows; column c maps to field
            // c in the order fieldNames was sent. With 5 columns and 3 fields, only 3 are read.
            const int count = VarIsArray(table) ? VarArrayHighBound(table, 2) + 1 : 0;
            const int columns = VarIsArray(table) ? std::min(VarArrayHighBound(table, 1) + 1,
                                                             static_cast<int>(FFields.size()))
                                                  : 0;
            for (int r = 0; r < count; ++r) {
                std::vector<Variant> row(static_cast<size_t>(FFields.size()), Null());
                for (int c = 0; c < columns; ++c) {
                    const QString text = VarToStr(table.GetElement({c, r}));
                    // An empty text leaves the cell null.
                    if (!text.isEmpty())
                        row[static_cast<size_t>(c)] = ValueOfText(c, text);
                }
                rows.push_back(std::move(row));
            }
            // A server that says it has more but sends nothing would keep us asking forever.
            if (count == 0 || rows.empty())
                break;
            // The next request starts after the last row received. For keys "ID" with last ID 7001
            // it sends ["7001"]; a key not among the fields raises here.
            lastKey.clear();
            for (const QString &key : keys)
                lastKey << TextOfValue(RequireField(key), rows.back()[RequireField(key)]);
        }
    }
    FRows = std::move(rows);
    FActive = true;
    // Sorting waits until every packet has arrived.
    SortRows();
    Changed();
}

// Sorts by the index fields with nulls first, then by Variant order; the sort is stable, so equal
// rows keep their server or XML order. An unknown index field raises.
void TNDataStore::SortRows()
{
    std::vector<int> fields;
    for (const QString &name : IndexFieldNames.split(u';', Qt::SkipEmptyParts))
        fields.push_back(RequireField(name.trimmed()));
    if (fields.empty())
        return;
    std::stable_sort(FRows.begin(), FRows.end(), [&](const auto &a, const auto &b) {
        for (int f : fields) {
            const Variant &x = a[static_cast<size_t>(f)];
            const Variant &y = b[static_cast<size_t>(f)];
            if (VarIsNull(x) != VarIsNull(y))
                return VarIsNull(x);
            if (VarIsNull(x))
                continue;
            if (x < y)
                return true;
            if (y < x)
                return false;
        }
        return false;
    });
}

// A null element gives an active store with no rows. Children other than ROW are skipped. As in
// Fetch, rows replace FRows only after all of them parse.
void TNDataStore::PutXMLData(const IXMLDOMElement &AElement)
{
    std::vector<std::vector<Variant>> rows;
    if (AElement) {
        for (IXMLDOMNode node = AElement.firstChild(); node; node = node.nextSibling()) {
            const IXMLDOMElement rowElement = IXMLDOMElement::Query(node);
            if (!rowElement || rowElement.tagName().compare(RowTag, Qt::CaseInsensitive) != 0)
                continue;
            std::vector<Variant> row(static_cast<size_t>(FFields.size()), Null());
            const IXMLDOMNodeList attributes = rowElement.attributes();
            for (int i = 0; i < attributes.length(); ++i) {
                const IXMLDOMNode attribute = attributes.item(i);
                const int field = GetFieldIndex(attribute.nodeName());
                // Memo fields are read only from child elements, so an attribute naming a memo
                // field is ignored.
                if (field >= 0 && !IsMemo(FFields[field].DataType) && !attribute.text().isEmpty())
                    row[static_cast<size_t>(field)] = ValueOfText(field, attribute.text());
            }
            for (IXMLDOMNode child = rowElement.firstChild(); child; child = child.nextSibling()) {
                const IXMLDOMElement cell = IXMLDOMElement::Query(child);
                const int field = cell ? GetFieldIndex(cell.tagName()) : -1;
                // Memo text is kept as read, with no conversion; cell.text() joins the CDATA
                // sections and carriage-return text nodes back together.
                if (field >= 0 && IsMemo(FFields[field].DataType) && !cell.text().isEmpty())
                    row[static_cast<size_t>(field)] = Variant(cell.text());
            }
            rows.push_back(std::move(row));
        }
    }
    FRows = std::move(rows);
    FActive = true;
    SortRows();
    Changed();
}

// Nodes are created with AParent's owner document, and the new element is appended as AParent's
// last child.
IXMLDOMElement TNDataStore::GetXMLData(const IXMLDOMElement &AParent, const QString &AName) const
{
    const IXMLDOMDocument doc = AParent.ownerDocument();
    const IXMLDOMElement element = doc.createElement(AName.isEmpty() ? Name : AName);
    for (const std::vector<Variant> &row : FRows) {
        const IXMLDOMElement rowElement = doc.createElement(RowTag);
        for (int f = 0; f < FFields.size(); ++f) {
            const Variant &value = row[static_cast<size_t>(f)];
            // A null cell is omitted, which a reader leaves null.
            if (VarIsNull(value))
                continue;
            const QString text = TextOfValue(f, value);
            if (!IsMemo(FFields[f].DataType)) {
                rowElement.setAttribute(FFields[f].Name, text);
                continue;
            }
            // A CDATA section cannot hold "]]>", and a parser reads a carriage return in it as a
            // line feed: "]]>" is split across two sections, a carriage return is a text node
            // of its own (written as a character reference).
            const IXMLDOMElement cell = doc.createElement(FFields[f].Name);
            QString segment;
            const auto flush = [&] {
                if (!segment.isEmpty())
                    cell.appendChild(doc.createCDATASection(segment));
                segment.clear();
            };
            for (const QChar c : text) {
                if (c == u'\r') {
                    flush();
                    cell.appendChild(doc.createTextNode(QStringLiteral("\r")));
                    continue;
                }
                segment += c;
                // For "a]]>b", the segment "a]]>" is flushed as "a]]" and restarts as ">"; then
                // "b" follows, giving sections "a]]" and ">b", which join back to the original
                // text.
                if (segment.endsWith(QStringLiteral("]]>"))) {
                    segment.chop(1);
                    flush();
                    segment = QStringLiteral(">");
                }
            }
            flush();
            rowElement.appendChild(cell);
        }
        element.appendChild(rowElement);
    }
    AParent.appendChild(element);
    return element;
}

void TNDataStore::Changed()
{
    if (OnChange)
        OnChange();
}

// --- TNDataSet ---

TNDataSet::TNDataSet(QObject *AOwner)
    : TMemDataSet(AOwner)
{
    // After each post or delete, the whole set is written back to the store.
    AfterPost = [this](TDataSet *) { WriteBack(); };
    AfterDelete = [this](TDataSet *) { WriteBack(); };
}

TNDataSet::~TNDataSet()
{
    // Detaches the store's OnChange so the store never calls into a destroyed set.
    SetDataStore(nullptr);
}

// Closes first, then takes over the store's single OnChange, replacing any handler set earlier,
// and clears it on the store it leaves.
void TNDataSet::SetDataStore(TNDataStore *AStore)
{
    if (FStore == AStore)
        return;
    if (Active())
        Close();
    if (FStore)
        FStore->OnChange = nullptr;
    FStore = AStore;
    if (FStore)
        FStore->OnChange = [this] { StoreChanged(); };
}

// FWriting suppresses StoreChanged while the store activates, so the store's Changed does not
// close and reopen the set mid-open.
void TNDataSet::InternalOpen()
{
    if (!FStore)
        DatabaseError(QStringLiteral("У набора данных нет хранилища"));
    if (!FStore->Active()) {
        const QScopedValueRollback<bool> writing(FWriting, true);
        FStore->SetActive(true);
    }
    FieldDefs().Clear();
    for (const TNStoreField &field : FStore->Fields()) {
        // Strings get a size of at least 1; a decimal's size is its scale, with the largest BCD
        // precision.
        TFieldDef &def = FieldDefs().Add(field.Name,
                                         field.DataType,
                                         field.DataType == ftString   ? std::max(field.Size, 1)
                                         : field.DataType == ftFMTBcd ? field.Size
                                                                      : 0);
        if (field.DataType == ftFMTBcd)
            def.Precision = TBcd::MaxPrecision;
    }
    for (int r = 0; r < FStore->GetRecordCount(); ++r) {
        const int64_t row = AddRow();
        for (int c = 0; c < FStore->Fields().size(); ++c) {
            const Variant value = FStore->GetValue(r, c);
            if (VarIsNull(value))
                continue;
            switch (FStore->Fields()[c].DataType) {
            case ftLargeint:
                PutRowInt(row, c, value.AsInt64());
                break;
            case ftCurrency:
                // Currency goes in as its internal integer Value, date-times as the platform's day
                // count, and every other kind, decimals included, as text.
                PutRowInt(row, c, value.AsCurrency().Value);
                break;
            case ftDateTime:
                PutRowDouble(row, c, value.AsDate());
                break;
            default:
                PutRowString(row, c, value.AsString());
                break;
            }
        }
    }
    TMemDataSet::InternalOpen();
}

// Rebuilds the store from every record; with OnChange detached, the many AddRow calls fire no
// notification, and the guard restores it even when AddRow raises.
void TNDataSet::WriteBack()
{
    // A filtered set shows only some rows: writing those back would drop the others.
    if (!FStore || Filtered())
        return;
    const QScopedValueRollback<bool> writing(FWriting, true);
    const auto notify = std::exchange(FStore->OnChange, nullptr);
    const auto restore = qScopeGuard([&] { FStore->OnChange = notify; });
    FStore->Clear();
    for (int i = 0; i < RecordCount(); ++i) {
        const TPeek peek(*this, i);
        QList<TNRowItem> items;
        // Only data fields are written; calculated and lookup fields are skipped, and AddRow
        // normalises each value into the field's kind.
        for (int f = 0; f < Fields().Count(); ++f)
            if (TField *field = Fields()[f]; field->FieldKind() == fkData)
                items.append({field->FieldName(), field->AsVariant()});
        FStore->AddRow(items);
    }
}

// Reloads by closing and reopening, unless the change came from this set or the set is closed.
void TNDataSet::StoreChanged()
{
    if (FWriting || !Active())
        return;
    Close();
    Open();
}
