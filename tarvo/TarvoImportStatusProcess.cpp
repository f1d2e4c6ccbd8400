#include "tarvo/TarvoImportStatusProcess.h"

#include "tarvo/TarvoConst.h"

#include "basalt/utils/StrUtil.h"
#include "basalt/utils/XMLUtils.h"
#include "outside/framework/Tolvex.h"
#include "updater/server/Status_Helper.h"

#include <QCoreApplication>
#include <QScopeGuard>

namespace {

// The platform's plain Boolean texts, as the server reads them.
QString BoolText(bool AValue)
{
    return AValue ? QStringLiteral("-1") : QStringLiteral("0");
}

// A flag of a reply counts as set only when it reads exactly "1".
bool ReplyFlag(const IXMLDOMElement &AReply, const QString &AName)
{
    return GetAttrValue(AReply, AName) == u"1";
}

// A new request element of its own document.
IXMLDOMElement NewRequest(const QString &AAction)
{
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    const IXMLDOMElement request = doc.createElement(TARVO_IMPORT_ACTION);
    doc.appendChild(request);
    request.setAttribute(QStringLiteral("action"), AAction);
    return request;
}

// Sends the request's XML text; the reply's document element.
IXMLDOMElement Send(const IXMLDOMElement &ARequest)
{
    return Tolvex::ParseResult(Tolvex::ExecXML(ARequest.xml())).documentElement();
}

// The first element named AName at any depth below AElement, or a null element.
IXMLDOMElement FindDescendant(const IXMLDOMElement &AElement, const QString &AName)
{
    const IXMLDOMNodeList found = AElement.getElementsByTagName(AName);
    return found.length() > 0 ? IXMLDOMElement::Query(found.item(0)) : IXMLDOMElement();
}

} // namespace

HRESULT TTarvoImportStatusProcess::Process(
        const Variant &AInput1, const Variant &, const Variant &, QString &AOutText, bool &AOutFlag)
{
    return SafeCall([&] { InternalProcess(AInput1, AOutText, AOutFlag); });
}

void TTarvoImportStatusProcess::InternalProcess(const Variant &AIDs,
                                                QString &AOutText,
                                                bool &AOutFlag)
{
    AOutText.clear();
    const QStringList ids = VarArrayToArrayOfString(AIDs);
    const int docCount = static_cast<int>(ids.size());

    const ComPtr<IStatusForm> status = GetStatusFormIntf(STATUS_FORM_PROGRESS);
    status->Show();
    status->setModal();
    const auto leaveModal = qScopeGuard([&] { status->unsetModal(); });
    status->SetInfo(QStringLiteral("Загрузка"));
    status->SetProgressMode(true);
    status->SetMax(3);
    status->SetPosition(0);
    QCoreApplication::processEvents();
    bool maxSet = false;
    const auto step = [&] {
        status->SetPosition(status->GetPosition() + 1);
        QCoreApplication::processEvents();
    };

    IXMLDOMElement current;
    for (const QString &id : ids) {
        const IXMLDOMElement prepare = NewRequest(QStringLiteral("prepare_task"));
        prepare.setAttribute(QStringLiteral("ID"), id);
        const IXMLDOMElement reply = Send(prepare);
        current = reply;
        step();

        bool error = ReplyFlag(reply, TARVO_ERROR_FLAG);
        const bool warning = ReplyFlag(reply, TARVO_WARNING_FLAG);
        const QString markerName = GetAttrValue(reply, QStringLiteral("MARKER_NAME"));
        const QString version = GetAttrValue(reply, QStringLiteral("VERSION"));

        if (!FindDescendant(reply, TARVO_TASKS))
            continue;
        const QByteArray payload = GetCDATABinaryValue(reply, TARVO_TASKS);
        const IXMLDOMDocument tasks = IXMLDOMDocument::Create();
        if (!tasks.loadXML(QString::fromUtf8(payload)))
            throw EXMLDocError(QStringLiteral("Список задач документа %1 не является XML: %2")
                                       .arg(id, tasks.parseError().reason));
        // Task groups: every TASKS element of the list, the root included, in document order.
        const IXMLDOMNodeList groups = tasks.selectNodes(QStringLiteral("//") + TARVO_TASKS);
        const int groupCount = groups.length();
        for (int i = 0; i < groupCount; ++i) {
            const IXMLDOMNode group = groups.item(i);
            const int taskCount = group.childNodes().length();
            for (int k = 0; k < taskCount; ++k) {
                if (!maxSet) {
                    status->SetMax(2 * taskCount * docCount * (groupCount - 1) + docCount);
                    maxSet = true;
                }
                const IXMLDOMNode task = group.firstChild();
                const int remaining = group.childNodes().length();
                // The request is built in the task list's document, so that the task moves into
                // it rather than being copied.
                const IXMLDOMElement run = tasks.createElement(TARVO_IMPORT_ACTION);
                run.setAttribute(QStringLiteral("action"), QStringLiteral("run_task"));
                run.setAttribute(QStringLiteral("MARKER_NAME"), markerName);
                run.setAttribute(QStringLiteral("TARVODOC_ID"), id);
                if (remaining == taskCount) {
                    run.setAttribute(TARVO_ERROR_FLAG, BoolText(error));
                    run.setAttribute(TARVO_WARNING_FLAG, BoolText(warning));
                }
                const bool finishTask = remaining == 1 && i == groupCount - 1;
                if (finishTask) {
                    run.setAttribute(QStringLiteral("FINISH_TASK"), BoolText(error));
                    run.setAttribute(QStringLiteral("TARVODOC_VERSION"), version);
                }
                run.appendChild(task);
                current = run;

                step();
                try {
                    const IXMLDOMElement runReply = Send(run);
                    if (!error)
                        error = ReplyFlag(runReply, TARVO_ERROR_FLAG);
                } catch (const Exception &) {
                    // The server failed the task: the rest of the group is skipped. Only the
                    // document's final task, failing with no error reported before, marks the
                    // document as failed; the error itself goes no further.
                    if (finishTask && !error) {
                        const IXMLDOMElement mark = NewRequest(QStringLiteral("update_document"));
                        mark.setAttribute(QStringLiteral("ID"), id);
                        mark.setAttribute(QStringLiteral("DISPSTATUS_ID"),
                                          QString::number(TARVO_DISPSTATUS_IMPORT_FAILED));
                        current = mark;
                        Tolvex::ExecXML(mark.xml());
                    }
                    break;
                }
                step();
            }
        }
    }

    if (current)
        AOutText = current.xml();
    AOutFlag = true;
}
