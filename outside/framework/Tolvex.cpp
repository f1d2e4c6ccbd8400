/*
 * Wraps the client's server calls behind plain functions. ExecXML hands the request text to
 * ExecXMLText and returns the reply, and ParseResult turns a reply into a document. ExecJobXMLEx
 * runs a request as a server task whose completion callback packs the reply or the error message
 * into a TExecXMLResult for the caller's handler. Gen_ID, GetAttrValue and GetStatusFormIntf are
 * small helpers beside them.
 */
#include "outside/framework/Tolvex.h"

#include "updater/server/NServerExec.h"
#include "updater/server/NServerMain.h"
#include "updater/server/NServerResult.h"
#include "updater/server/Status_Helper.h"

#include <QCoreApplication>
#include <QDateTime>

#include <atomic>

#include <unistd.h>

namespace {

// An immutable pair of texts. ExecJobXMLEx fills the reply for a job without error and the message
// otherwise, leaving the other text empty.
class TExecXMLResult final : public TInterfacedObject<IExecXMLResult>
{
public:
    TExecXMLResult(QString AResult, QString AError)
        : FResult(std::move(AResult))
        , FError(std::move(AError))
    {}
    QString GetResultText() override { return FResult; }
    QString GetErrorText() override { return FError; }

private:
    QString FResult;
    QString FError;
};

} // namespace

QString Tolvex::ExecXML(const IXMLDOMElement &ARequest)
{
    return ExecXML(ARequest.xml());
}

QString Tolvex::ExecXML(const QString &ARequestText)
{
    return ExecXMLText(ARequestText);
}

IXMLDOMDocument Tolvex::ParseResult(const QString &AReplyText)
{
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    // Fails both on text that does not parse and on a parsed document that has no root element.
    if (!doc.loadXML(AReplyText) || !doc.documentElement())
        throw EXMLDocError(QStringLiteral("Ответ сервера не является документом XML: %1")
                                   .arg(doc.parseError().reason));
    return doc;
}

void ExecJobXMLEx(QWidget *,
                  const IXMLDOMElement &ARequest,
                  bool AWait,
                  bool AShowStatus,
                  const TExecXMLResultProc &AHandler)
{
    const ComPtr<INServerTask> task = GetNServerTaskIntf(ARequest);
    const uint8_t flags = AShowStatus ? NSTATUS_DEFAULT : 0;
    const TNServerTaskResultProc proc =
            [AHandler](INServerJob *AJob, INServerError *AError, bool &) {
                const ComPtr<IExecXMLResult> result
                        = AError ? MakeCom<TExecXMLResult>(QString(), AError->GetMessage())
                                 : MakeCom<TExecXMLResult>(AJob->GetResultData(), QString());
                if (!AHandler)
                    return;
                // The handler reports the failure: the session does not raise it again.
                if (AError)
                    AError->SetHandled(true);
                AHandler(result.get());
            };
    task->Exec(AWait, flags, proc);
}

int64_t Gen_ID()
{
    // 41 bits of milliseconds (until 2039 from 1970), 10 bits of the process, 12 of a counter:
    // a process that asks more than 4096 times in one millisecond waits for the next one.
    static std::atomic<int64_t> last{0};
    const int64_t pidBits = (static_cast<int64_t>(::getpid()) & 0x3FF) << 12;
    int64_t previous = last.load();
    for (;;) {
        const int64_t now = (QDateTime::currentMSecsSinceEpoch() & ((int64_t(1) << 41) - 1)) << 22;
        int64_t next = now | pidBits;
        // Same millisecond: if the last identifier ended in counter 5, the next keeps its time and
        // process bits with counter 6. At counter 4095 it takes the next millisecond's bits with
        // counter 0 instead. compare_exchange_weak reloads previous and loops when another thread
        // stored first.
        if (next <= previous) {
            const int64_t counter = (previous & 0xFFF) + 1;
            next = counter > 0xFFF ? ((previous >> 22) + 1) << 22 | pidBits
                                   : (previous & ~int64_t(0xFFF)) | counter;
        }
        if (last.compare_exchange_weak(previous, next))
            return next;
    }
}

QString GetAttrValue(const IXMLDOMElement &AElement, const QString &AName, const QString &ADefault)
{
    if (!AElement || !AElement.hasAttribute(AName))
        return ADefault;
    return AElement.getAttribute(AName).AsString();
}

ComPtr<IStatusForm> GetStatusFormIntf(int AKind)
{
    // AKind 0xC0 gives buttons 3, 0x40 alone gives 1; the bits 0x10 and 0x20 do not change the
    // value passed.
    const int buttons = ((AKind & 0x40) ? 1 : 0) | ((AKind & 0x80) ? 2 : 0);
    return MakeCom<TStatusFormAdapter>(buttons);
}
