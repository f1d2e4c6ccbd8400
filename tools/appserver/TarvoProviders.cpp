/*
 * Serves two simulated exchange providers from one shared state. The first answers a fixed table
 * of five document types as a data set fetch. The second is an import-action handler whose prepare
 * and run replies follow an XML script loaded once at construction. TTarvoProviders owns a TState
 * through a shared_ptr that each returned handler lambda captures, so the handlers keep working
 * after the TTarvoProviders object is gone. Requests are logged under the state's mutex, and the
 * import handler holds that mutex for its whole dispatch, so script lookups and log appends of
 * concurrent requests never interleave.
 */
#include "tools/appserver/TarvoProviders.h"

#include "tools/appserver/DataSetProvider.h"
#include "tools/appserver/WireFormat.h"

#include "basalt/utils/XMLUtils.h"

#include <QFile>

#include <array>
#include <mutex>

namespace {

// Compared case-insensitively with the request's providerName in DataSetFetch; any other name goes
// to the wrapped handler instead.
const QString FkDocTypeProvider = QStringLiteral("TARVO_FK_DOC_TYPE");

// One row of the document-type table; DocTypeValue turns each member into the text of one column.
struct TDocType
{
    int ID;
    const char *Marker;
    const char *Caption; // UTF-8
    int IsDoc;
    int IsApp; // -1: null
    const char *DocType;
};

// Main documents and attachment types; one with a null IS_APP, as older rows have.
const std::array<TDocType, 5> DocTypes{{
        {1,
         "UPD",
         "Универсальный передаточный документ",
         1,
         0,
         "Счёт-фактура и\nпередаточный документ"},
        {2, "UKD", "Универсальный корректировочный документ", 1, 0, "Корректировка"},
        {3, "AKT", "Акт приёмки выполненных работ", 1, -1, ""},
        {4, "PRIL", "Приложение к документу", 0, 1, "Приложение"},
        {5, "SCAN", "Скан-копия первичного документа", 0, 1, ""},
}};

// The columns in their default order: used when the request names no fields, and as the list that
// requested names, after upper-casing, must belong to.
const QStringList FkDocTypeFields = {QStringLiteral("ID"),
                                     QStringLiteral("VERSION"),
                                     QStringLiteral("MARKER"),
                                     QStringLiteral("CAPTION"),
                                     QStringLiteral("IS_DOC"),
                                     QStringLiteral("IS_APP"),
                                     QStringLiteral("DOC_TYPE")};

// Maps a column name to the row's text with exact comparisons. Any name other than the first six
// falls through to DOC_TYPE, so callers pass only names already checked against FkDocTypeFields.
// VERSION is "1" for every row, and an IsApp of -1 gives a null QString, as for row 3 (AKT).
QString DocTypeValue(const TDocType &type, const QString &field)
{
    if (field == u"ID")
        return QString::number(type.ID);
    if (field == u"VERSION")
        return QStringLiteral("1");
    if (field == u"MARKER")
        return QString::fromUtf8(type.Marker);
    if (field == u"CAPTION")
        return QString::fromUtf8(type.Caption);
    if (field == u"IS_DOC")
        return QString::number(type.IsDoc);
    if (field == u"IS_APP")
        return type.IsApp < 0 ? QString() : QString::number(type.IsApp);
    return QString::fromUtf8(type.DocType);
}

QString FkDocTypeFetch(const IXMLDOMElement &task)
{
    // Field names come from the task's fields attribute; an empty list means all seven columns in
    // the order of FkDocTypeFields.
    QStringList fields = DecodeTaskArray(TaskAttr(task, QStringLiteral("fields")));
    if (fields.isEmpty())
        fields = FkDocTypeFields;
    // Upper-cases in place so DocTypeValue's exact comparisons match, e.g. "caption" becomes
    // "CAPTION". The first unknown name aborts the whole fetch with BadRequest before any row is
    // built.
    for (QString &field : fields) {
        field = field.toUpper();
        if (!FkDocTypeFields.contains(field))
            throw EServerTaskError(ServerErrorCode::BadRequest,
                                   QStringLiteral("Неизвестное поле \"%1\".").arg(field));
    }
    QString result;
    // One line per type: the escaped values joined by ';' and ended by a line feed. For example,
    // with fields ID and MARKER, the first row joins the escaped 1 and UPD.
    for (const TDocType &type : DocTypes) {
        QStringList values;
        for (const QString &field : fields)
            values << EscapeFetchValue(DocTypeValue(type, field));
        result += values.join(u';') + u'\n';
    }
    QString header;
    // Only RECORD_COUNT, in any letter case, is accepted as a header field. Each occurrence
    // appends the table size 5 and a ';', so a repeated name repeats the count.
    const QStringList headFields = DecodeTaskArray(TaskAttr(task, QStringLiteral("headFields")));
    for (const QString &name : headFields) {
        if (name.compare(u"RECORD_COUNT", Qt::CaseInsensitive) != 0)
            throw EServerTaskError(ServerErrorCode::BadRequest,
                                   QStringLiteral("Неизвестное поле заголовка \"%1\".").arg(name));
        header += QString::number(DocTypes.size()) + u';';
    }
    // The whole table goes out in one reply; the row count 5 is passed to DataSetFetchReply along
    // with the column and header-field counts.
    const qsizetype count = static_cast<qsizetype>(DocTypes.size());
    return DataSetFetchReply(count, fields.size(), count, headFields.size(), true, header, result);
}

// Used by LoadTarvoScript when no script file is given: a root with no DOCUMENT children, so every
// document takes Prepare's default branch.
const char *DefaultScript = R"(<TARVO_SCRIPT/>)";

} // namespace

// Shared by every handler of one TTarvoProviders. Script and LogFile are set once in the
// constructor, before ImportAction or DataSetFetch can hand out a handler, and Lock serialises Log
// and the script queries.
struct TTarvoProviders::TState
{
    std::mutex Lock;
    IXMLDOMDocument Script;
    QString LogFile;

    // Callers hold Lock, which gives AppendTarvoLog the serialised calls it needs.
    void Log(const IXMLDOMElement &task) { AppendTarvoLog(LogFile, task); }

    // The script's DOCUMENT for the identifier, or a null element.
    IXMLDOMElement Document(const QString &id) const
    {
        // getElementsByTagName searches all descendants, not only direct children. The first
        // DOCUMENT whose ID matches wins, so a later DOCUMENT with the same ID is never reached.
        const IXMLDOMNodeList documents = Script.documentElement().getElementsByTagName(
                QStringLiteral("DOCUMENT"));
        for (int i = 0; i < documents.length(); ++i) {
            const IXMLDOMElement document = IXMLDOMElement::Query(documents.item(i));
            if (TaskAttr(document, QStringLiteral("ID")) == id)
                return document;
        }
        return {};
    }

    // The script's TASK of a document by its ID, or a null element.
    IXMLDOMElement ScriptTask(const QString &documentID, const QString &taskID) const
    {
        const IXMLDOMElement document = Document(documentID);
        if (!document)
            return {};
        // Tasks are searched across all groups of the document in document order; in the header's
        // sample script, task c is found in the second group.
        const IXMLDOMNodeList tasks = document.getElementsByTagName(QStringLiteral("TASK"));
        for (int i = 0; i < tasks.length(); ++i) {
            const IXMLDOMElement task = IXMLDOMElement::Query(tasks.item(i));
            if (TaskAttr(task, QStringLiteral("ID")) == taskID)
                return task;
        }
        return {};
    }

    // Builds the prepare_task reply. A scripted document copies those of its four flag attributes
    // that are present and rebuilds its GROUP/TASK tree in a separate TASK_LIST document. An
    // unscripted one gets MARKER_NAME UPD, VERSION 1 and one group with the tasks check, load and
    // post.
    QString Prepare(const TTaskContext &task)
    {
        const QString id = task.Attr(QStringLiteral("ID"));
        const IXMLDOMElement reply = NewReplyRoot(QStringLiteral("TARVO_IMPORT_ACTION"));
        const IXMLDOMDocument list = IXMLDOMDocument::Create();
        const IXMLDOMElement listRoot = list.createElement(QStringLiteral("TASK_LIST"));
        list.appendChild(listRoot);
        const IXMLDOMElement document = Document(id);
        if (document) {
            // Checked before any attribute is copied to the reply, so a failing document answers
            // only the error.
            if (TaskAttr(document, QStringLiteral("PREPARE")) == u"fail")
                throw EServerTaskError(ServerErrorCode::BadRequest,
                                       QStringLiteral("Документ %1 не может быть загружен.")
                                               .arg(id));
            for (const char *name : {"ERROR_FLAG", "WARNING_FLAG", "MARKER_NAME", "VERSION"})
                if (document.hasAttribute(QString::fromLatin1(name)))
                    reply.setAttribute(QString::fromLatin1(name),
                                       document.getAttribute(QString::fromLatin1(name)));
            // Only direct GROUP children count, and other nodes are skipped. A GROUP with no TASK
            // children still adds an empty TASKS element.
            for (IXMLDOMNode node = document.firstChild(); node; node = node.nextSibling()) {
                if (node.nodeName() != u"GROUP")
                    continue;
                const IXMLDOMElement group = list.createElement(QStringLiteral("TASKS"));
                for (IXMLDOMNode t = node.firstChild(); t; t = t.nextSibling()) {
                    // Non-element children give a null element here and are skipped.
                    const IXMLDOMElement scriptTask = IXMLDOMElement::Query(t);
                    if (!scriptTask)
                        continue;
                    const IXMLDOMElement taskElement = list.createElement(QStringLiteral("TASK"));
                    const IXMLDOMNodeList attributes = scriptTask.attributes();
                    // Copies every attribute except RESULT, which only Run reads; e.g. a script
                    // TASK with ID b and RESULT error_flag becomes a TASK with only ID b.
                    for (int a = 0; a < attributes.length(); ++a)
                        if (attributes.item(a).nodeName() != u"RESULT")
                            taskElement.setAttribute(attributes.item(a).nodeName(),
                                                     attributes.item(a).text());
                    group.appendChild(taskElement);
                }
                listRoot.appendChild(group);
            }
        } else {
            reply.setAttribute(QStringLiteral("MARKER_NAME"), QStringLiteral("UPD"));
            reply.setAttribute(QStringLiteral("VERSION"), QStringLiteral("1"));
            const IXMLDOMElement group = list.createElement(QStringLiteral("TASKS"));
            for (const char *name : {"check", "load", "post"}) {
                const IXMLDOMElement taskElement = list.createElement(QStringLiteral("TASK"));
                taskElement.setAttribute(QStringLiteral("ID"), QString::fromLatin1(name));
                group.appendChild(taskElement);
            }
            listRoot.appendChild(group);
        }
        // A scripted document with no GROUP leaves TASK_LIST empty, and then the reply carries no
        // TASKS payload at all; the default branch always has one group.
        if (listRoot.hasChildNodes())
            SetCDATABinaryValue(reply, QStringLiteral("TASKS"), list.xml().toUtf8());
        return reply.xml();
    }

    // Answers run_task using the task ID from the request's TASK child and the document ID from
    // TARVODOC_ID. A missing child, document or task leaves result empty, which answers ERROR_FLAG
    // 0. In the sample script, task b of document 101 answers 1 and task c throws.
    QString Run(const TTaskContext &task)
    {
        const IXMLDOMNode taskNode = task.Task.selectSingleNode(QStringLiteral("TASK"));
        const QString taskID = taskNode ? TaskAttr(IXMLDOMElement::Query(taskNode),
                                                   QStringLiteral("ID"))
                                        : QString();
        const IXMLDOMElement scriptTask = ScriptTask(task.Attr(QStringLiteral("TARVODOC_ID")),
                                                     taskID);
        const QString result = scriptTask ? TaskAttr(scriptTask, QStringLiteral("RESULT"))
                                          : QString();
        if (result == u"fail")
            throw EServerTaskError(ServerErrorCode::BadRequest,
                                   QStringLiteral("Задача %1 завершилась с ошибкой.").arg(taskID));
        const IXMLDOMElement reply = NewReplyRoot(QStringLiteral("TARVO_IMPORT_ACTION"));
        reply.setAttribute(QStringLiteral("ERROR_FLAG"),
                           result == u"error_flag" ? QStringLiteral("1") : QStringLiteral("0"));
        return reply.xml();
    }
};

// Opens, appends and closes the file on each call, so each request's line is written before the
// call returns. A file that cannot be opened is skipped without any error.
void AppendTarvoLog(const QString &ALogFile, const IXMLDOMElement &ATask)
{
    if (ALogFile.isEmpty())
        return;
    QFile file(ALogFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(ATask.xml().toUtf8() + '\n');
}

// The file's bytes are taken as UTF-8 before parsing. A parse error message names AFileName, which
// is empty for the built-in default.
IXMLDOMDocument LoadTarvoScript(const QString &AFileName)
{
    const IXMLDOMDocument script = IXMLDOMDocument::Create();
    QString text = QString::fromUtf8(DefaultScript);
    if (!AFileName.isEmpty()) {
        QFile file(AFileName);
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("cannot read the script \"%1\"").arg(AFileName));
        text = QString::fromUtf8(file.readAll());
    }
    if (!script.loadXML(text))
        throw Exception(QStringLiteral("the script \"%1\" is not XML: %2")
                                .arg(AFileName, script.parseError().reason));
    return script;
}

// Loads the script eagerly, so a bad script file raises Exception here at start-up rather than on
// the first request.
TTarvoProviders::TTarvoProviders(const TTarvoProviderConfig &AConfig)
    : FState(std::make_shared<TState>())
{
    FState->LogFile = AConfig.LogFile;
    FState->Script = LoadTarvoScript(AConfig.ScriptFile);
}

TTarvoProviders::~TTarvoProviders() = default;

TProviderHandler TTarvoProviders::ImportAction()
{
    // Captures the shared state, not this, so the handler outlives the TTarvoProviders object. The
    // session check runs before the lock and the log, so a request whose check throws is not
    // logged.
    return [state = FState](const TTaskContext &task) {
        task.Model.CheckSession(task.SessionID);
        std::lock_guard lock(state->Lock);
        state->Log(task.Task);
        const QString action = task.Action();
        if (action == u"prepare_task")
            return state->Prepare(task);
        if (action == u"run_task")
            return state->Run(task);
        // update_document is accepted and logged but changes nothing; the reply is an empty root.
        if (action == u"update_document")
            return NewReplyRoot(QStringLiteral("TARVO_IMPORT_ACTION")).xml();
        // Any other action, including an empty one, answers UnknownProvider after the request has
        // been logged.
        throw EServerTaskError(ServerErrorCode::UnknownProvider,
                               QStringLiteral("Действие \"%1\" не поддерживается.").arg(action));
    };
}

TProviderHandler TTarvoProviders::DataSetFetch(TProviderHandler AOther)
{
    // Requests for other providers go to AOther untouched, with no session check, log or lock
    // here.
    return [state = FState, other = std::move(AOther)](const TTaskContext &task) {
        if (task.Attr(QStringLiteral("providerName"))
                    .compare(FkDocTypeProvider, Qt::CaseInsensitive)
            != 0)
            return other(task);
        task.Model.CheckSession(task.SessionID);
        {
            std::lock_guard lock(state->Lock);
            state->Log(task.Task);
        }
        return FkDocTypeFetch(task.Task);
    };
}
