/*
 * Reads the development server's request log back as data for test checks. The log's request
 * documents are wrapped in one LOG element so they load as a single XML document. LoggedTasks
 * keeps the top-level elements with the wanted root name as maps of their attributes. ListFetches
 * narrows those to one provider's DATASETFETCH tasks and pairs the decoded paramNames and
 * paramValues arrays by position.
 */
#include "tests/outside/framework/ListRequestLog.h"

#include "platform/xml/XMLDom.h"

#include <QFile>
#include <QStringList>

#include <utility>

namespace {

// A task's array attribute: "emptyArray" or the values joined by ";" with "\" escapes.
QStringList DecodeArray(const QString &AText)
{
    QStringList values;
    // An empty attribute and the marker both give no values, so a fetch without parameters yields
    // an empty map.
    if (AText.isEmpty() || AText == u"emptyArray")
        return values;
    QString current;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        // A backslash takes the next character literally, so "a\;b;c" gives "a;b" and "c"; a
        // backslash as the last character is kept as it is.
        if (AText[i] == u'\\' && i + 1 < AText.size())
            current += AText[++i];
        else if (AText[i] == u';')
            values << std::exchange(current, QString());
        else
            current += AText[i];
    }
    // The last value is added even when empty, so "a;" gives "a" and "".
    values << current;
    return values;
}

} // namespace

std::vector<std::map<QString, QString>> LoggedTasks(const QString &ALogFile, const QString &ARoot)
{
    QFile file(ALogFile);
    // A missing or unreadable log reads as no tasks.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    // The wrapper is needed because the log holds one root element per request, and several roots
    // alone do not form one document.
    doc.loadXML(QStringLiteral("<LOG>") + QString::fromUtf8(file.readAll())
                + QStringLiteral("</LOG>"));
    std::vector<std::map<QString, QString>> tasks;
    for (IXMLDOMNode node = doc.documentElement().firstChild(); node; node = node.nextSibling()) {
        const IXMLDOMElement task = IXMLDOMElement::Query(node);
        // Text nodes, such as the line feeds between requests, and tasks with other roots are
        // skipped.
        if (!task || task.tagName() != ARoot)
            continue;
        std::map<QString, QString> attributes;
        const IXMLDOMNodeList list = task.attributes();
        for (int i = 0; i < list.length(); ++i) {
            const QString name = list.item(i).nodeName();
            // These three are left out so the map holds only the task's own parameters.
            if (name != u"TRUST_CODE" && name != u"zip_result" && name != u"timeout")
                attributes[name] = list.item(i).text();
        }
        tasks.push_back(std::move(attributes));
    }
    return tasks;
}

std::vector<std::map<QString, QString>> ListFetches(const QString &ALogFile,
                                                    const QString &AProvider)
{
    std::vector<std::map<QString, QString>> fetches;
    for (auto &task : LoggedTasks(ALogFile, QStringLiteral("DATASETFETCH"))) {
        if (task[QStringLiteral("providerName")] != AProvider)
            continue;
        const QStringList names = DecodeArray(task[QStringLiteral("paramNames")]);
        const QStringList values = DecodeArray(task[QStringLiteral("paramValues")]);
        std::map<QString, QString> params;
        // values.value(i) gives an empty string when there are fewer values than names; values
        // beyond the last name are dropped.
        for (qsizetype i = 0; i < names.size(); ++i)
            params[names[i]] = values.value(i);
        fetches.push_back(std::move(params));
    }
    return fetches;
}
