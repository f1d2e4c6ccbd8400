/*
 * Serves a per-instance list of sample exchange documents and two fixed ID/CAPTION lookups through
 * DATASETFETCH, a delete action on the documents, and two version providers. At construction the
 * state object fills its document rows from SampleDocs. A document fetch reads the task's
 * parameters into TDocFilter, keeps the rows it accepts, and hands them to TableFetch, which picks
 * the fields, resumes after the last row sent and cuts a packet of maxRows. A delete removes a row
 * from the same vector, so later fetches no longer see it. Handlers that touch the state check the
 * session first, then lock, log the task and act; the version providers use neither session nor
 * state.
 */
#include "tools/appserver/TarvoListProviders.h"

#include "tools/appserver/DataSetProvider.h"
#include "tools/appserver/TarvoProviders.h"
#include "tools/appserver/WireFormat.h"

#include <QDate>

#include <map>
#include <mutex>
#include <vector>

namespace {

using TRow = std::map<QString, QString>;

// The same name serves as the DATASETFETCH providerName and as the root of the delete reply.
const QString DocProvider = QStringLiteral("TARVODOC");

// Gives the default column order and the only names accepted in fields and indexFieldNames.
// AUTHOR_ID is in every row but not here, so it can filter but not be fetched; PARENT_ID is never
// set, so it comes back empty.
const QStringList DocFields = {QStringLiteral("ID"),
                               QStringLiteral("VERSION"),
                               QStringLiteral("BUDGET_ID"),
                               QStringLiteral("DOC_NUMBER"),
                               QStringLiteral("DOC_DATE"),
                               QStringLiteral("CARRY_DATE"),
                               QStringLiteral("DOCUMENTCLASS_ID"),
                               QStringLiteral("DISPSTATUS_ID"),
                               QStringLiteral("DOCUMENT_ID"),
                               QStringLiteral("ORG_ID"),
                               QStringLiteral("MARKER_ID"),
                               QStringLiteral("GUID_FK"),
                               QStringLiteral("OPERTYPE_ID"),
                               QStringLiteral("AMOUNT"),
                               QStringLiteral("FOREIGN_KEY"),
                               QStringLiteral("DESCRIPTION"),
                               QStringLiteral("PARENT_ID"),
                               QStringLiteral("EXTSTATUS_ID"),
                               QStringLiteral("SCHEMA_VERSION")};

struct TSampleDoc
{
    int ID;
    int Class;
    const char *Number; // UTF-8
    const char *Date;
    const char *Carry; // "" for a document not processed yet
    int Status;
    int Org; // the organisation reference's 101 to 103, less 100
    int Marker;
    int ExtStatus; // 0: none
    int Author;
    const char *Amount;
    const char *Description; // UTF-8
};

// Numbers around "12" so that each way of matching a number keeps a different set.
const TSampleDoc SampleDocs[] = {
        {1001,
         26001,
         "12",
         "2024-03-01",
         "2024-03-02",
         1,
         1,
         1,
         0,
         1,
         "1200.00",
         "Поставка бумаги"},
        {1002,
         26001,
         "120",
         "2024-03-05",
         "2024-04-10",
         2,
         2,
         2,
         0,
         2,
         "45000.50",
         "Корректировка"},
        {1003, 26001, "312", "2024-04-11", "", 1, 3, 3, 0, 2, "780.00", "Акт за апрель"},
        {1004, 26001, "1205", "2024-05-20", "2024-05-21", 3, 1, 1, 0, 3, "15.75", ""},
        {1005, 26001, "5-12-А", "2024-06-03", "2024-06-30", 2, 2, 1, 0, 1, "99999.99", "Срочно"},
        {1006, 26001, "77", "2024-06-15", "", 1, 3, 2, 0, 3, "310.00", "Повторно"},
        {2001, 26002, "ИСХ-12", "2024-02-14", "2024-02-15", 1, 1, 1, 1, 1, "5000.00", "Аванс"},
        {2002, 26002, "ИСХ-3", "2024-03-18", "2024-03-19", 2, 2, 2, 2, 2, "250.00", ""},
        {2003, 26002, "12", "2024-04-02", "2024-04-05", 2, 3, 1, 3, 1, "1800.00", "Отгрузка"},
        {2004, 26002, "412", "2024-05-07", "", 1, 1, 3, 0, 3, "640.40", "Черновик"},
        {2005, 26002, "ИСХ-120", "2024-06-21", "2024-06-22", 3, 2, 1, 4, 2, "72.10", "Отклонён"},
        {2006, 26002, "9", "2024-07-01", "2024-07-03", 2, 3, 2, 2, 1, "13000.00", "Возврат"},
};

// Fields such as VERSION, BUDGET_ID and OPERTYPE_ID are "1" for every row, and DOCUMENT_ID repeats
// ID. ORG_ID adds 100 (Org 2 gives 102), GUID_FK pads the ID to 12 digits (1001 gives
// ...-000000001001) and FOREIGN_KEY becomes "FK-1001".
TRow SampleRow(const TSampleDoc &doc)
{
    TRow row{{QStringLiteral("ID"), QString::number(doc.ID)},
             {QStringLiteral("VERSION"), QStringLiteral("1")},
             {QStringLiteral("BUDGET_ID"), QStringLiteral("1")},
             {QStringLiteral("DOC_NUMBER"), QString::fromUtf8(doc.Number)},
             {QStringLiteral("DOC_DATE"), QString::fromLatin1(doc.Date)},
             {QStringLiteral("CARRY_DATE"), QString::fromLatin1(doc.Carry)},
             {QStringLiteral("DOCUMENTCLASS_ID"), QString::number(doc.Class)},
             {QStringLiteral("DISPSTATUS_ID"), QString::number(doc.Status)},
             {QStringLiteral("DOCUMENT_ID"), QString::number(doc.ID)},
             {QStringLiteral("ORG_ID"), QString::number(100 + doc.Org)},
             {QStringLiteral("MARKER_ID"), QString::number(doc.Marker)},
             {QStringLiteral("GUID_FK"),
              QStringLiteral("6f1c2a0e-0000-4000-8000-%1").arg(doc.ID, 12, 10, QLatin1Char('0'))},
             {QStringLiteral("OPERTYPE_ID"), QStringLiteral("1")},
             {QStringLiteral("AMOUNT"), QString::fromLatin1(doc.Amount)},
             {QStringLiteral("FOREIGN_KEY"), QStringLiteral("FK-%1").arg(doc.ID)},
             {QStringLiteral("DESCRIPTION"), QString::fromUtf8(doc.Description)},
             {QStringLiteral("SCHEMA_VERSION"), QStringLiteral("5.01")},
             {QStringLiteral("AUTHOR_ID"), QString::number(doc.Author)}};
    // Without an external status the key is absent and reads as empty, so such a row fails any
    // non-empty EXTSTATUS_ID_LIST.
    if (doc.ExtStatus > 0)
        row[QStringLiteral("EXTSTATUS_ID")] = QString::number(doc.ExtStatus);
    return row;
}

// The IDs 1 to 4 are the ExtStatus values used by the sample documents.
const std::vector<TRow> ExtStatuses = {
        {{QStringLiteral("ID"), QStringLiteral("1")}, {QStringLiteral("CAPTION"), "Отправлен"}},
        {{QStringLiteral("ID"), QStringLiteral("2")}, {QStringLiteral("CAPTION"), "Доставлен"}},
        {{QStringLiteral("ID"), QStringLiteral("3")}, {QStringLiteral("CAPTION"), "Принят"}},
        {{QStringLiteral("ID"), QStringLiteral("4")}, {QStringLiteral("CAPTION"), "Отклонён"}},
};

// The IDs are the Author values of the sample documents.
const std::vector<TRow> Authors = {
        {{QStringLiteral("ID"), QStringLiteral("1")}, {QStringLiteral("CAPTION"), "admin"}},
        {{QStringLiteral("ID"), QStringLiteral("2")}, {QStringLiteral("CAPTION"), "Иванова И. И."}},
        {{QStringLiteral("ID"), QStringLiteral("3")}, {QStringLiteral("CAPTION"), "Петров П. П."}},
};

const QStringList IdCaptionFields = {QStringLiteral("ID"), QStringLiteral("CAPTION")};

// Being noreturn, it can end a branch the way a throw does; every parse and lookup error here is
// code 3.
[[noreturn]] void BadRequest(const QString &AText)
{
    throw EServerTaskError(ServerErrorCode::BadRequest, AText);
}

// A missing field and an empty value both read as the empty string.
QString Value(const TRow &ARow, const QString &AField)
{
    const auto it = ARow.find(AField);
    return it == ARow.end() ? QString() : it->second;
}

// The fetch reply of the rows (in their order) for the task's fields, continued after the row
// whose key the task names, at most maxRows of them; RECORD_COUNT is the number of rows.
QString TableFetch(const IXMLDOMElement &ATask,
                   const QStringList &AKnownFields,
                   std::vector<const TRow *> ARows)
{
    QStringList fields = DecodeTaskArray(TaskAttr(ATask, QStringLiteral("fields")));
    if (fields.isEmpty())
        fields = AKnownFields;
    for (QString &field : fields) {
        field = field.toUpper();
        if (!AKnownFields.contains(field))
            BadRequest(QStringLiteral("Неизвестное поле \"%1\".").arg(field));
    }
    // Counted before paging and cutting, so RECORD_COUNT reports every row the filter kept, not
    // just the packet.
    const qsizetype recordCount = static_cast<qsizetype>(ARows.size());
    const QStringList indexNames = DecodeTaskArray(
            TaskAttr(ATask, QStringLiteral("indexFieldNames")));
    const QStringList indexValues = DecodeTaskArray(
            TaskAttr(ATask, QStringLiteral("indexFieldValues")));
    // Paging drops every row up to and including the first one whose index fields equal the given
    // values; a missing value compares as empty. Continuing with ID 1002 over the full list starts
    // at 1003, and a key that no row matches restarts from the first row.
    if (!indexNames.isEmpty()) {
        for (const QString &name : indexNames)
            if (!AKnownFields.contains(name.toUpper()))
                BadRequest(QStringLiteral("Неизвестное поле \"%1\".").arg(name));
        const auto last = std::find_if(ARows.begin(), ARows.end(), [&](const TRow *row) {
            for (qsizetype k = 0; k < indexNames.size(); ++k)
                if (Value(*row, indexNames[k].toUpper()) != indexValues.value(k))
                    return false;
            return true;
        });
        if (last != ARows.end())
            ARows.erase(ARows.begin(), last + 1);
    }
    // A maxRows that is absent or not a number reads as 0, meaning no limit. With 5 rows left,
    // maxRows 2 keeps 2 and leaves finished false, while maxRows 5 keeps all 5 and finishes.
    const int maxRows = TaskAttr(ATask, QStringLiteral("maxRows")).toInt();
    const bool finished = maxRows <= 0 || static_cast<int>(ARows.size()) <= maxRows;
    if (!finished)
        ARows.resize(static_cast<size_t>(maxRows));
    QString result;
    for (const TRow *row : ARows) {
        QStringList values;
        for (const QString &field : fields)
            values << EscapeFetchValue(Value(*row, field));
        result += values.join(u';') + u'\n';
    }
    QString header;
    const QStringList headFields = DecodeTaskArray(TaskAttr(ATask, QStringLiteral("headFields")));
    // RECORD_COUNT, in any case, is the only head field accepted, and each occurrence adds the
    // count and ';'. With 12 rows this gives "12;".
    for (const QString &name : headFields) {
        if (name.compare(u"RECORD_COUNT", Qt::CaseInsensitive) != 0)
            BadRequest(QStringLiteral("Неизвестное поле заголовка \"%1\".").arg(name));
        header += QString::number(recordCount) + u';';
    }
    return DataSetFetchReply(recordCount,
                             fields.size(),
                             static_cast<qsizetype>(ARows.size()),
                             headFields.size(),
                             finished,
                             header,
                             result);
}

// The pointers stay valid only while the source vector is unchanged; here it is always a constant
// table.
std::vector<const TRow *> AllRows(const std::vector<TRow> &ARows)
{
    std::vector<const TRow *> rows;
    for (const TRow &row : ARows)
        rows.push_back(&row);
    return rows;
}

// The list's filter, read from the task's parameters.
class TDocFilter
{
public:
    // Names are upper-cased and values trimmed, and a name with no value gets an empty one. A
    // repeated parameter overwrites the earlier one.
    explicit TDocFilter(const IXMLDOMElement &ATask)
    {
        const QStringList names = DecodeTaskArray(TaskAttr(ATask, QStringLiteral("paramNames")));
        const QStringList values = DecodeTaskArray(TaskAttr(ATask, QStringLiteral("paramValues")));
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString name = names[i].toUpper();
            const QString value = values.value(i).trimmed();
            if (name == u"DOCUMENTCLASS_ID_LIST" || name == u"MARKER_ID_LIST"
                || name == u"EXTSTATUS_ID_LIST" || name == u"DISPSTATUS_ID"
                || name == u"AUTHOR_ID") {
                // An empty value stores an empty list, which Accepts treats as no restriction.
                FLists[ListField(name)] = IdList(name, value);
            } else if (name == u"DOC_NUMBER") {
                FNumber = value;
            } else if (name == u"DOC_NUMBER_STRICT") {
                // An empty value means 0: ok starts true only in that case, so the range check
                // passes it, while "x" or "4" raises.
                bool ok = value.isEmpty();
                FStrict = value.isEmpty() ? 0 : value.toInt(&ok);
                if (!ok || FStrict < 0 || FStrict > 3)
                    BadRequest(QStringLiteral("Неверный DOC_NUMBER_STRICT \"%1\".").arg(value));
            } else if (name == u"DATE_FROM" || name == u"DATE_TO" || name == u"CARRY_FROM"
                       || name == u"CARRY_TO") {
                FDates[name] = Date(name, value);
            } else if (name == u"BUDGET_ID") {
                // "0" adds no restriction; any other list is matched against the rows, where every
                // sample row has BUDGET_ID 1.
                if (value != u"0")
                    FLists[QStringLiteral("BUDGET_ID")] = IdList(name, value);
            } else {
                // The error quotes the name as sent, not upper-cased.
                BadRequest(QStringLiteral("Неизвестный параметр \"%1\".").arg(names[i]));
            }
        }
    }

    // A row must pass every list, the number test and both periods.
    bool Accepts(const TRow &ARow) const
    {
        for (const auto &[field, ids] : FLists)
            if (!ids.isEmpty() && !ids.contains(Value(ARow, field)))
                return false;
        if (!FNumber.isEmpty() && !NumberMatches(Value(ARow, QStringLiteral("DOC_NUMBER"))))
            return false;
        return InPeriod(Value(ARow, QStringLiteral("DOC_DATE")), u"DATE_FROM", u"DATE_TO")
               && InPeriod(Value(ARow, QStringLiteral("CARRY_DATE")), u"CARRY_FROM", u"CARRY_TO");
    }

private:
    // Strips the _LIST suffix to get the row field; DISPSTATUS_ID and AUTHOR_ID are already field
    // names.
    static QString ListField(const QString &AParam)
    {
        if (AParam == u"DOCUMENTCLASS_ID_LIST")
            return QStringLiteral("DOCUMENTCLASS_ID");
        if (AParam == u"MARKER_ID_LIST")
            return QStringLiteral("MARKER_ID");
        if (AParam == u"EXTSTATUS_ID_LIST")
            return QStringLiteral("EXTSTATUS_ID");
        return AParam;
    }

    // Each ID is parsed and printed again, so " 007" becomes "7" and matches the row text "7".
    // Empty items are skipped (",," gives an empty list), and a non-number raises.
    static QStringList IdList(const QString &AName, const QString &AValue)
    {
        QStringList ids;
        for (const QString &id : AValue.split(u',', Qt::SkipEmptyParts)) {
            bool ok = false;
            ids << QString::number(id.trimmed().toLongLong(&ok));
            if (!ok)
                BadRequest(QStringLiteral("Неверное значение \"%1\" параметра %2.")
                                   .arg(AValue, AName));
        }
        return ids;
    }

    // An empty value gives an invalid date, meaning no bound; only the first 10 characters are
    // parsed, so a value with a time part is accepted.
    static QDate Date(const QString &AName, const QString &AValue)
    {
        if (AValue.isEmpty())
            return {};
        const QDate date = QDate::fromString(AValue.left(10), Qt::ISODate);
        if (!date.isValid())
            BadRequest(QStringLiteral("Неверная дата \"%1\" параметра %2.").arg(AValue, AName));
        return date;
    }

    // With FNumber "12", mode 0 keeps 1001 and 2003; mode 1 adds 1002 and 1004; mode 2 keeps 1001,
    // 1003, 2001, 2003 and 2004; mode 3 keeps every sample document except 1006, 2002 and 2006.
    bool NumberMatches(const QString &ANumber) const
    {
        switch (FStrict) {
        case 1:
            return ANumber.startsWith(FNumber, Qt::CaseInsensitive);
        case 2:
            return ANumber.endsWith(FNumber, Qt::CaseInsensitive);
        case 3:
            return ANumber.contains(FNumber, Qt::CaseInsensitive);
        default:
            return ANumber.compare(FNumber, Qt::CaseInsensitive) == 0;
        }
    }

    // With no bound every row passes, even one with an empty date. With any bound, an empty
    // CARRY_DATE fails to parse and the row is dropped. Bounds are inclusive: DATE_FROM 2024-06-01
    // keeps 1005, 1006, 2005 and 2006.
    bool InPeriod(const QString &AValue, QStringView AFrom, QStringView ATo) const
    {
        const QDate from = FDates.value(AFrom.toString());
        const QDate to = FDates.value(ATo.toString());
        if (!from.isValid() && !to.isValid())
            return true;
        const QDate date = QDate::fromString(AValue.left(10), Qt::ISODate);
        return date.isValid() && (!from.isValid() || date >= from) && (!to.isValid() || date <= to);
    }

    // Maps a row field to the IDs it may hold.
    std::map<QString, QStringList> FLists;
    QString FNumber;
    int FStrict = 0;
    // Keyed by parameter name; QMap::value gives an invalid date for an absent bound.
    QMap<QString, QDate> FDates;
};

} // namespace

// One per instance; Lock guards both Documents and the log appends.
struct TTarvoListProviders::TState
{
    std::mutex Lock;
    QString LogFile;
    // Kept in ID order, the order that paging by ID relies on.
    std::vector<TRow> Documents;

    QString FetchDocuments(const IXMLDOMElement &ATask)
    {
        // The filter is built first, so a bad parameter raises before any row is read. The row
        // pointers are used only within this call, while the lock is held.
        const TDocFilter filter(ATask);
        std::vector<const TRow *> rows;
        for (const TRow &row : Documents)
            if (filter.Accepts(row))
                rows.push_back(&row);
        return TableFetch(ATask, DocFields, rows);
    }

    // The ID attribute must equal the row's ID text exactly, and an empty ID always fails. Every
    // sample row has VERSION "1", so a differing VERSION is answered as changed by another user.
    QString Delete(const TTaskContext &ATask)
    {
        const QString id = ATask.Attr(QStringLiteral("ID"));
        const auto it = std::find_if(Documents.begin(), Documents.end(), [&](const TRow &row) {
            return Value(row, QStringLiteral("ID")) == id;
        });
        if (id.isEmpty() || it == Documents.end())
            BadRequest(QStringLiteral("Документ %1 не найден.").arg(id));
        if (Value(*it, QStringLiteral("VERSION")) != ATask.Attr(QStringLiteral("VERSION")))
            BadRequest(QStringLiteral("Документ %1 изменён другим пользователем.").arg(id));
        // The row is erased only after both checks pass, so a failed delete changes nothing;
        // deleting the same ID again raises not found.
        Documents.erase(it);
        return NewReplyRoot(DocProvider).xml();
    }
};

// Each instance copies the samples, so deletes in one instance never reach another.
TTarvoListProviders::TTarvoListProviders(const QString &ALogFile)
    : FState(std::make_shared<TState>())
{
    FState->LogFile = ALogFile;
    for (const TSampleDoc &doc : SampleDocs)
        FState->Documents.push_back(SampleRow(doc));
}

TTarvoListProviders::~TTarvoListProviders() = default;

TProviderHandler TTarvoListProviders::DataSetFetch(TProviderHandler AOther)
{
    // Other providers reach AOther without a session check or a log entry.
    return [state = FState, other = std::move(AOther)](const TTaskContext &task) {
        const QString provider = task.Attr(QStringLiteral("providerName")).toUpper();
        if (provider != DocProvider && provider != u"EXTSTATUS" && provider != u"DOC_AUTHOR")
            return other(task);
        // The session is checked before locking and logging, so a closed session raises
        // SessionNotFound and is not logged.
        task.Model.CheckSession(task.SessionID);
        std::lock_guard lock(state->Lock);
        AppendTarvoLog(state->LogFile, task.Task);
        if (provider == DocProvider)
            return state->FetchDocuments(task.Task);
        // These lookups have no filter, so only fields, indexFieldNames/indexFieldValues, maxRows
        // and headFields have any effect.
        return TableFetch(task.Task,
                          IdCaptionFields,
                          AllRows(provider == u"EXTSTATUS" ? ExtStatuses : Authors));
    };
}

TProviderHandler TTarvoListProviders::DocumentAction()
{
    // The action is checked after logging, so an unsupported action is still logged. Any action
    // other than "delete", compared case-sensitively, raises code 2.
    return [state = FState](const TTaskContext &task) {
        task.Model.CheckSession(task.SessionID);
        std::lock_guard lock(state->Lock);
        AppendTarvoLog(state->LogFile, task.Task);
        if (task.Action() != u"delete")
            throw EServerTaskError(ServerErrorCode::UnknownProvider,
                                   QStringLiteral("Действие \"%1\" не поддерживается.")
                                           .arg(task.Action()));
        return state->Delete(task);
    };
}

namespace {

// Name and version are captured by value; there is no session check, lock or log. Any action other
// than "get" raises code 2, and the reply is a root named after the provider carrying a VERSION
// attribute.
TProviderHandler VersionProvider(const QString &AProvider, const QString &AVersion)
{
    return [AProvider, AVersion](const TTaskContext &task) {
        if (task.Action() != u"get")
            throw EServerTaskError(ServerErrorCode::UnknownProvider,
                                   QStringLiteral("Действие \"%1\" не поддерживается.")
                                           .arg(task.Action()));
        const IXMLDOMElement reply = NewReplyRoot(AProvider);
        reply.setAttribute(QStringLiteral("VERSION"), AVersion);
        return reply.xml();
    };
}

} // namespace

// Each call returns a new, stateless handler.
TProviderHandler TTarvoListProviders::RepVersion()
{
    return VersionProvider(QStringLiteral("REP_VERSION"), QStringLiteral("3.14.2"));
}

TProviderHandler TTarvoListProviders::TarvoVersion()
{
    return VersionProvider(QStringLiteral("TARVO_VERSION"), QStringLiteral("2.7.0"));
}
