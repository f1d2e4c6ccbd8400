/*
 * Serves the DATASETFETCH provider ORG from a fixed table of three organisations and passes every
 * other provider on to the handler it wraps. A request for ORG first has its session checked, then
 * takes the shared lock, has its task appended to the log file and is answered with every row of
 * the table in one reply. The lock and the log file name live in a state object held by a shared
 * pointer, and the handler keeps that object alive for as long as any copy of the handler exists.
 */
#include "tools/appserver/TarvoDocProviders.h"

#include "tools/appserver/DataSetProvider.h"

#include <QFile>

#include <map>
#include <mutex>
#include <vector>

namespace {

using TRecord = std::map<QString, QString>;

// Fields gives the column order used when a task names no fields; each row maps a field name to
// its text.
struct TTable
{
    QStringList Fields;
    std::vector<TRecord> Rows;
};

// The organisations the sample documents name.
TTable Organisations()
{
    // The table is rebuilt on every call, so fetches never share row data.
    TTable table{{QStringLiteral("ID"), QStringLiteral("CAPTION")}, {}};
    for (const auto &[id, caption] : {std::pair{"101", "ООО «Северный поставщик»"},
                                      std::pair{"102", "АО «Речной порт»"},
                                      std::pair{"103", "ГБУ «Центр учёта»"}})
        table.Rows.push_back({{QStringLiteral("ID"), QString::fromLatin1(id)},
                              {QStringLiteral("CAPTION"), QString::fromUtf8(caption)}});
    return table;
}

// A fetch of every row of the table, with the fields the task names (all when it names none).
QString FetchAll(const IXMLDOMElement &task, const TTable &table)
{
    // Names are upper-cased in place, so "caption" matches CAPTION and the reply carries the
    // canonical name; an unknown name raises BadRequest (3) before any row is written.
    QStringList fields = DecodeTaskArray(TaskAttr(task, QStringLiteral("fields")));
    if (fields.isEmpty())
        fields = table.Fields;
    for (QString &field : fields) {
        field = field.toUpper();
        if (!table.Fields.contains(field))
            throw EServerTaskError(ServerErrorCode::BadRequest,
                                   QStringLiteral("Неизвестное поле \"%1\".").arg(field));
    }
    QString result;
    // Each row becomes one line of escaped values joined by ';' and ended by a line feed; fields
    // CAPTION,ID give a line ending in ";101" for the first row.
    for (const TRecord &row : table.Rows) {
        QStringList values;
        for (const QString &field : fields) {
            const auto value = row.find(field);
            values << EscapeFetchValue(value == row.end() ? QString() : value->second);
        }
        result += values.join(u';') + u'\n';
    }
    const qsizetype count = static_cast<qsizetype>(table.Rows.size());
    // Every row goes in a single packet: the record count and the returned count both equal the
    // table size, there are no head fields and the fetch is finished.
    return DataSetFetchReply(count, fields.size(), count, 0, true, QString(), result);
}

} // namespace

struct TTarvoDocProviders::TState
{
    std::mutex Lock;
    QString LogFile;

    // An empty LogFile turns logging off, and a file that cannot be opened is skipped without
    // error.
    void Log(const IXMLDOMElement &task)
    {
        if (LogFile.isEmpty())
            return;
        QFile file(LogFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(task.xml().toUtf8() + '\n');
    }
};

TTarvoDocProviders::TTarvoDocProviders(const TTarvoProviderConfig &AConfig)
    : FState(std::make_shared<TState>())
{
    FState->LogFile = AConfig.LogFile;
}

TTarvoDocProviders::~TTarvoDocProviders() = default;

TProviderHandler TTarvoDocProviders::DataSetFetch(TProviderHandler AOther)
{
    // Other providers go to AOther with no session check and no log entry.
    return [state = FState, other = std::move(AOther)](const TTaskContext &task) {
        const QString provider = task.Attr(QStringLiteral("providerName")).toUpper();
        if (provider != u"ORG")
            return other(task);
        // The session is checked before locking and logging, so a request with a closed session
        // raises SessionNotFound and leaves no log line.
        task.Model.CheckSession(task.SessionID);
        std::lock_guard lock(state->Lock);
        state->Log(task.Task);
        return FetchAll(task.Task, Organisations());
    };
}
