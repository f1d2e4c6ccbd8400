#include "tools/appserver/TarvoDocProviders.h"

#include "tools/appserver/DataSetProvider.h"
#include "tools/appserver/WireFormat.h"

#include "basalt/utils/XMLUtils.h"
#include "platform/codec/GZip.h"

#include <QRegularExpression>

#include <map>
#include <mutex>
#include <vector>

namespace {

using TRecord = std::map<QString, QString>;

struct TTable
{
    QStringList Fields;
    std::vector<TRecord> Rows;
};

// The organisations the sample documents name.
TTable Organisations()
{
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
    for (const TRecord &row : table.Rows) {
        QStringList values;
        for (const QString &field : fields) {
            const auto value = row.find(field);
            values << EscapeFetchValue(value == row.end() ? QString() : value->second);
        }
        result += values.join(u';') + u'\n';
    }
    const qsizetype count = static_cast<qsizetype>(table.Rows.size());
    return DataSetFetchReply(count, fields.size(), count, 0, true, QString(), result);
}

// The value of a named parameter of a fetch task, empty when absent.
QString FetchParam(const IXMLDOMElement &task, const QString &name)
{
    const QStringList names = DecodeTaskArray(TaskAttr(task, QStringLiteral("paramNames")));
    const QStringList values = DecodeTaskArray(TaskAttr(task, QStringLiteral("paramValues")));
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return values.value(i);
    return QString();
}

QString Packed(const QByteArray &bytes)
{
    return QString::fromLatin1(GZipCompress(bytes).toBase64());
}

QStringList Lines(const QByteArray &bytes)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    return QString::fromUtf8(bytes).split(breaks);
}

const char *SampleIncoming = "FK|1.02|UPD|2026\n"
                             "GUID|5a1c0e7e-0001-4c3b-9d55-000000005001\n"
                             "Счёт-фактура № 17 от 02.11.2026\n"
                             "UPD|17|2026-11-02\n";
const char *SampleOutgoing = "FK|1.02|UKD|2026\n"
                             "GUID|5a1c0e7e-0002-4c3b-9d55-000000005002\n"
                             "Корректировка к счёту-фактуре № 17\n"
                             "UKD|4|2026-11-10\n";

// A stored document as the processor's "get" answers it.
QString SampleDocument(const char *id,
                       const char *docClass,
                       const char *number,
                       const char *date,
                       const char *org,
                       const char *marker,
                       const char *status,
                       const char *description,
                       const char *fileName,
                       const char *fileText,
                       const char *linkedID)
{
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    const IXMLDOMElement root = doc.createElement(QStringLiteral("DOCUMENT"));
    doc.appendChild(root);
    const std::pair<const char *, const char *> attributes[] = {{"ID", id},
                                                                {"VERSION", "1"},
                                                                {"DOCUMENT_ID", id},
                                                                {"DOCUMENTCLASS_ID", docClass},
                                                                {"DOC_NUMBER", number},
                                                                {"DOC_DATE", date},
                                                                {"ORG_ID", org},
                                                                {"MARKER_ID", marker},
                                                                {"DISPSTATUS_ID", status},
                                                                {"SCHEMA_VERSION", "1.02"},
                                                                {"BUDGET_ID", "2026"},
                                                                {"DESCRIPTION", description}};
    for (const auto &[name, value] : attributes)
        root.setAttribute(QLatin1String(name), QString::fromUtf8(value));
    const IXMLDOMElement body = doc.createElement(QStringLiteral("DOCBODY"));
    root.appendChild(body);
    const IXMLDOMElement row = doc.createElement(QStringLiteral("ROW"));
    body.appendChild(row);
    row.setAttribute(QStringLiteral("ID"), QString::fromLatin1(id) + QStringLiteral("01"));
    row.setAttribute(QStringLiteral("TARVODOC_ID"), QString::fromLatin1(id));
    row.setAttribute(QStringLiteral("FILE_NAME"), QString::fromLatin1(fileName));
    row.setAttribute(QStringLiteral("IS_TITLE"), QStringLiteral("1"));
    const IXMLDOMElement data = doc.createElement(QStringLiteral("BODY_DATA"));
    row.appendChild(data);
    data.appendChild(doc.createCDATASection(Packed(QByteArray(fileText))));
    const IXMLDOMElement links = doc.createElement(QStringLiteral("TARVOLINKDOC"));
    root.appendChild(links);
    const IXMLDOMElement link = doc.createElement(QStringLiteral("TARVOLINKDOC"));
    link.setAttribute(QStringLiteral("SLAVE_ID"), QString::fromLatin1(linkedID));
    links.appendChild(link);
    return root.xml();
}

IXMLDOMElement ParseElement(const QString &xml)
{
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    doc.loadXML(xml);
    return doc.documentElement();
}

// The first child element of that name, or a null element.
IXMLDOMElement ChildElement(const IXMLDOMElement &parent, const QString &name)
{
    for (IXMLDOMNode node = parent.firstChild(); node; node = node.nextSibling())
        if (node.nodeName() == name)
            return IXMLDOMElement::Query(node);
    return {};
}

} // namespace

struct TTarvoDocProviders::TState
{
    std::mutex Lock;
    QString LogFile;
    IXMLDOMDocument Script;
    std::map<qint64, QString> Documents; // ID → the document element's XML
    qint64 NextID = 6001;
    std::map<QString, int> Numbers; // document class → last number given

    IXMLDOMElement Document(const QString &id) const
    {
        const auto it = Documents.find(id.toLongLong());
        if (id.isEmpty() || it == Documents.end())
            throw EServerTaskError(ServerErrorCode::BadRequest,
                                   QStringLiteral("Документ %1 не найден.").arg(id));
        return ParseElement(it->second);
    }

    QString Get(const TTaskContext &task) const
    {
        const IXMLDOMElement document = Document(task.Attr(QStringLiteral("ID")));
        const IXMLDOMElement links = ChildElement(document, QStringLiteral("TARVOLINKDOC"));
        if (links && !links.hasChildNodes())
            document.removeChild(links);
        return document.xml();
    }

    QString Save(const TTaskContext &task)
    {
        const IXMLDOMElement document = ChildElement(task.Task, QStringLiteral("DOCUMENT"));
        if (!document)
            throw EServerTaskError(ServerErrorCode::BadRequest,
                                   QStringLiteral("В запросе нет документа."));
        const QString docClass = TaskAttr(document, QStringLiteral("DOCUMENTCLASS_ID"));
        if (docClass != u"26001" && docClass != u"26002")
            throw EServerTaskError(ServerErrorCode::BadRequest,
                                   QStringLiteral("Класс документа \"%1\" не относится к обмену.")
                                           .arg(docClass));
        QString id = TaskAttr(document, QStringLiteral("ID"));
        int version = 1;
        if (id.isEmpty()) {
            id = QString::number(NextID++);
        } else {
            version = TaskAttr(Document(id), QStringLiteral("VERSION")).toInt() + 1;
        }
        document.setAttribute(QStringLiteral("ID"), id);
        document.setAttribute(QStringLiteral("VERSION"), QString::number(version));
        if (TaskAttr(document, QStringLiteral("DOCUMENT_ID")).isEmpty())
            document.setAttribute(QStringLiteral("DOCUMENT_ID"), id);
        if (TaskAttr(document, QStringLiteral("DISPSTATUS_ID")).isEmpty())
            document.setAttribute(QStringLiteral("DISPSTATUS_ID"), QStringLiteral("1"));
        const IXMLDOMNodeList rows = document.getElementsByTagName(QStringLiteral("ROW"));
        for (int i = 0; i < rows.length(); ++i)
            IXMLDOMElement::Query(rows.item(i)).setAttribute(QStringLiteral("TARVODOC_ID"), id);
        Documents[id.toLongLong()] = document.xml();
        const IXMLDOMElement reply = NewReplyRoot(task.Task.tagName());
        reply.setAttribute(QStringLiteral("ID"), id);
        reply.setAttribute(QStringLiteral("VERSION"), QString::number(version));
        return reply.xml();
    }

    QString GenNumber(const TTaskContext &task)
    {
        const QString docClass = task.Attr(QStringLiteral("DOCUMENTCLASS_ID"));
        const int number = ++Numbers[docClass];
        const IXMLDOMElement reply = NewReplyRoot(task.Task.tagName());
        reply.setAttribute(QStringLiteral("DOC_NUMBER"),
                           (docClass == u"26002" ? QStringLiteral("ИСХ-") : QStringLiteral("ВХ-"))
                                   + QString::number(number));
        return reply.xml();
    }

    QString Links(const IXMLDOMElement &task) const
    {
        TTable table{{QStringLiteral("DOCUMENTCLASS_ID"),
                      QStringLiteral("DOC_NUMBER"),
                      QStringLiteral("DOC_DATE"),
                      QStringLiteral("DISPSTATUS_ID"),
                      QStringLiteral("DOCUMENT_ID"),
                      QStringLiteral("INSTANCE_LINK"),
                      QStringLiteral("DESCRIPTION")},
                     {}};
        const QString master = FetchParam(task, QStringLiteral("MASTER_ID"));
        const auto it = Documents.find(master.toLongLong());
        if (!master.isEmpty() && it != Documents.end()) {
            const IXMLDOMNodeList links
                    = ParseElement(it->second).getElementsByTagName(QStringLiteral("TARVOLINKDOC"));
            for (int i = 0; i < links.length(); ++i) {
                const QString slave = TaskAttr(IXMLDOMElement::Query(links.item(i)),
                                               QStringLiteral("SLAVE_ID"));
                const auto linked = Documents.find(slave.toLongLong());
                if (slave.isEmpty() || linked == Documents.end())
                    continue;
                const IXMLDOMElement document = ParseElement(linked->second);
                TRecord row;
                for (const QString &field : table.Fields)
                    row[field] = TaskAttr(document, field);
                row[QStringLiteral("INSTANCE_LINK")] = TaskAttr(document, QStringLiteral("ID"));
                table.Rows.push_back(row);
            }
        }
        return FetchAll(task, table);
    }

    // The attachment rules of a main document type.
    void AppConnect(const IXMLDOMElement &reply, const QString &marker) const
    {
        const IXMLDOMElement connect = reply.ownerDocument().createElement(
                QStringLiteral("APP_CONNECT"));
        const IXMLDOMNodeList scripted = Script.documentElement().getElementsByTagName(
                QStringLiteral("APP_CONNECT"));
        for (int i = 0; i < scripted.length(); ++i) {
            const IXMLDOMElement rules = IXMLDOMElement::Query(scripted.item(i));
            if (TaskAttr(rules, QStringLiteral("MARKER")) != marker)
                continue;
            for (IXMLDOMNode app = rules.firstChild(); app; app = app.nextSibling())
                if (app.nodeName() == u"APP")
                    connect.appendChild(reply.ownerDocument().importNode(app, true));
            reply.appendChild(connect);
            return;
        }
        for (const char *appMarker : {"PRIL", "SCAN"}) {
            const IXMLDOMElement app = reply.ownerDocument().createElement(QStringLiteral("APP"));
            app.setAttribute(QStringLiteral("APP_MARKER"), QString::fromLatin1(appMarker));
            app.setAttribute(QStringLiteral("LINE_APP_GUID"), QStringLiteral("4"));
            app.setAttribute(QStringLiteral("COL_APP_GUID"), QStringLiteral("1"));
            app.setAttribute(QStringLiteral("LINE_TITLE_GUID"), QStringLiteral("1"));
            app.setAttribute(QStringLiteral("COL_TITLE_GUID"), QStringLiteral("1"));
            connect.appendChild(app);
        }
        reply.appendChild(connect);
    }

    QString GetVersion(const TTaskContext &task) const
    {
        const IXMLDOMElement reply = NewReplyRoot(QStringLiteral("TARVO_IMPORT_ACTION"));
        const QString fileName = task.Attr(QStringLiteral("FILE_NAME"));
        const QString packed = GetTextCDATA(task.Task, QStringLiteral("TEXT_CONTENT"));
        const auto fail = [&](const QString &text) {
            reply.setAttribute(QStringLiteral("ERROR_FLAG"), QStringLiteral("1"));
            reply.setAttribute(QStringLiteral("ERROR_TEXT"), text);
            return reply.xml();
        };
        QStringList lines;
        try {
            lines = Lines(GZipDecompress(QByteArray::fromBase64(packed.toLatin1())));
        } catch (const Exception &) {
            return fail(QStringLiteral("Файл «%1» повреждён при передаче.").arg(fileName));
        }
        const QStringList head = lines.value(0).split(u'|');
        const QString marker = head.value(2);
        if (packed.isEmpty() || head.value(0) != u"FK" || lines.size() < 2)
            return fail(QStringLiteral("Файл «%1» не является файлом обмена.").arg(fileName));
        if (marker == u"PRIL" || marker == u"SCAN")
            return fail(QStringLiteral("Файл «%1» является приложением; загрузите основной "
                                       "документ.")
                                .arg(fileName));
        reply.setAttribute(QStringLiteral("VERSION"), head.value(1));
        reply.setAttribute(QStringLiteral("MARKER_NAME"), marker);
        reply.setAttribute(QStringLiteral("BUDGET_ID"), head.value(3));
        reply.setAttribute(QStringLiteral("GUID"), lines.value(1).split(u'|').value(1));
        reply.setAttribute(QStringLiteral("ERROR_FLAG"), QStringLiteral("0"));
        AppConnect(reply, marker);
        return reply.xml();
    }

    QString LoadFile(const TTaskContext &task) const
    {
        const QString bodyID = task.Attr(QStringLiteral("BODY_ID"));
        for (const auto &[id, xml] : Documents) {
            const IXMLDOMNodeList rows = ParseElement(xml).getElementsByTagName(
                    QStringLiteral("ROW"));
            for (int i = 0; i < rows.length(); ++i) {
                const IXMLDOMElement row = IXMLDOMElement::Query(rows.item(i));
                if (TaskAttr(row, QStringLiteral("ID")) != bodyID)
                    continue;
                const IXMLDOMElement reply = NewReplyRoot(QStringLiteral("TARVO_PROCESS_ACTION"));
                reply.setAttribute(QStringLiteral("FILE_NAME"),
                                   TaskAttr(row, QStringLiteral("FILE_NAME")));
                // The body keeps the file packed as the reply carries it.
                PutTextCDATA(reply,
                             QStringLiteral("FILE_DATA"),
                             GetTextCDATA(row, QStringLiteral("BODY_DATA")));
                return reply.xml();
            }
        }
        throw EServerTaskError(ServerErrorCode::BadRequest,
                               QStringLiteral("Файл %1 не найден: сохраните документ.")
                                       .arg(bodyID));
    }
};

TTarvoDocProviders::TTarvoDocProviders(const TTarvoProviderConfig &AConfig)
    : FState(std::make_shared<TState>())
{
    FState->LogFile = AConfig.LogFile;
    FState->Script = LoadTarvoScript(AConfig.ScriptFile);
    FState->Documents[5001] = SampleDocument("5001",
                                             "26001",
                                             "ВХ-17",
                                             "2026-11-02T00:00:00.000",
                                             "101",
                                             "1",
                                             "1",
                                             "Счёт-фактура поставщика",
                                             "ON_UPD_17.txt",
                                             SampleIncoming,
                                             "5002");
    FState->Documents[5002] = SampleDocument("5002",
                                             "26002",
                                             "ИСХ-4",
                                             "2026-11-10T00:00:00.000",
                                             "102",
                                             "2",
                                             "2",
                                             "Ответ на ВХ-17",
                                             "ON_UKD_4.txt",
                                             SampleOutgoing,
                                             "5001");
}

TTarvoDocProviders::~TTarvoDocProviders() = default;

// A handler that checks the session, serialises the requests, logs them, and answers through
// AAnswer those for which AMine holds, handing the others to AOther.
template<class Mine, class Answer>
TProviderHandler TTarvoDocProviders::Serve(Mine AMine, Answer AAnswer, TProviderHandler AOther)
{
    return [state = FState,
            mine = std::move(AMine),
            answer = std::move(AAnswer),
            other = std::move(AOther)](const TTaskContext &task) {
        if (!mine(task))
            return other(task);
        task.Model.CheckSession(task.SessionID);
        std::lock_guard lock(state->Lock);
        AppendTarvoLog(state->LogFile, task.Task);
        return answer(*state, task);
    };
}

TProviderHandler TTarvoDocProviders::DataSetFetch(TProviderHandler AOther)
{
    const auto provider = [](const TTaskContext &task) {
        return task.Attr(QStringLiteral("providerName")).toUpper();
    };
    return Serve(
            [provider](const TTaskContext &task) {
                return provider(task) == u"ORG" || provider(task) == u"TARVOLINKDOC";
            },
            [provider](TState &state, const TTaskContext &task) {
                return provider(task) == u"ORG" ? FetchAll(task.Task, Organisations())
                                                : state.Links(task.Task);
            },
            std::move(AOther));
}

TProviderHandler TTarvoDocProviders::ImportAction(TProviderHandler AOther)
{
    return Serve([](const TTaskContext &task) { return task.Action() == u"get_version"; },
                 [](TState &state, const TTaskContext &task) { return state.GetVersion(task); },
                 std::move(AOther));
}

namespace {

[[noreturn]] void UnknownAction(const TTaskContext &task)
{
    throw EServerTaskError(ServerErrorCode::UnknownProvider,
                           QStringLiteral("Действие \"%1\" не поддерживается.").arg(task.Action()));
}

} // namespace

TProviderHandler TTarvoDocProviders::DocumentProcessor()
{
    return Serve([](const TTaskContext &) { return true; },
                 [](TState &state, const TTaskContext &task) {
                     const QString action = task.Action();
                     if (action == u"get")
                         return state.Get(task);
                     if (action == u"save")
                         return state.Save(task);
                     if (action != u"gen_number")
                         UnknownAction(task);
                     return state.GenNumber(task);
                 },
                 {});
}

TProviderHandler TTarvoDocProviders::ProcessAction()
{
    return Serve([](const TTaskContext &) { return true; },
                 [](TState &state, const TTaskContext &task) {
                     if (task.Action() != u"load_file")
                         UnknownAction(task);
                     return state.LoadFile(task);
                 },
                 {});
}
