#include "updater/server/NServerExec.h"

#include "basalt/utils/NXMLUtils.h"
#include "platform/core/Exception.h"
#include "platform/gui/ModalResult.h"
#include "updater/server/NServerMain.h"
#include "updater/server/NServerResult.h"
#include "updater/server/Status_Helper.h"

#include <memory>

namespace {

// What Exec hands to the job: the caller's procedure and the status window while one is shown.
// Main thread, except that a waited run calls Result on the calling thread (without a window).
class TExecCallback
{
public:
    explicit TExecCallback(TNServerTaskResultProc AProc)
        : FProc(std::move(AProc))
    {}

    ComPtr<IStatusForm> Window;

    void Status(const TNServerJobStatus &AStatus)
    {
        if (!Window)
            return;
        Window->SetInfo(AStatus.globalTaskName);
        const bool progress = AStatus.globalWorkAmount > 1;
        Window->SetProgressMode(progress);
        if (progress) {
            Window->SetMax(AStatus.globalWorkAmount);
            Window->SetPosition(AStatus.globalCompletionStatus);
        }
    }

    void Result(INServerJob *AJob, bool &ARedo)
    {
        const ComPtr<IStatusForm> window = Window;
        if (window)
            window->Hide();
        try {
            RouteTaskResult(AJob, FProc, ARedo);
        } catch (...) {
            if (window)
                window->Close();
            throw;
        }
        if (window) {
            if (ARedo)
                window->Show();
            else
                window->Close();
        }
    }

private:
    TNServerTaskResultProc FProc;
};

class TNServerTask : public TInterfacedObject<INServerTask>
{
public:
    TNServerTask(TNServer *AServer, const IXMLNode &ADoc)
        : FDoc(ADoc)
        , FServer(AServer)
    {}

    TNServer *GetServer() override { return FServer; }
    IXMLNode GetDoc() override { return FDoc; }
    QString GetXML() override { return FDoc.xml(); }
    Variant GetAttr(const QString &AName) override
    {
        return IXMLDOMElement::Cast(FDoc).getAttribute(AName);
    }
    void SetAttr(const QString &AName, const Variant &AValue) override
    {
        IXMLDOMElement::Cast(FDoc).setAttribute(AName, AValue);
    }
    Variant GetParam(const QString &AName) override { return XMLPr::GetCData(FDoc, AName); }
    void SetParam(const QString &AName, const Variant &AValue) override
    {
        XMLPr::SetCData(FDoc, AName, AValue);
    }

    ComPtr<INServerJob> Exec(bool AWait,
                             uint8_t AStatusFlags,
                             const TNServerTaskResultProc &AResultProc) override
    {
        auto callback = std::make_shared<TExecCallback>(AResultProc);
        ComPtr<INServerJob> job = FServer->ExecJob(FDoc,
                                                   AWait,
                                                   [callback](INServerJob *AJob, bool &ARedo) {
                                                       callback->Result(AJob, ARedo);
                                                   });
        if (job->GetRunning() && (AStatusFlags & NSTATUS_WINDOW)) {
            job->SetStatusProc(
                    [callback](const TNServerJobStatus &AStatus) { callback->Status(AStatus); });
            callback->Window = MakeCom<TStatusFormAdapter>(AStatusFlags >> 6);
            // The window lives for this step only: whatever ends it, the reference goes.
            struct TRelease
            {
                TExecCallback &C;
                ~TRelease() { C.Window.reset(); }
            } release{*callback};
            if (AStatusFlags & NSTATUS_MODAL) {
                if (callback->Window->ShowModal() == mrCancel)
                    job->Cancel();
            } else {
                callback->Window->Show();
            }
        }
        return job;
    }

    ComPtr<INServerJob> Exec(bool AWait,
                             uint8_t AStatusFlags,
                             const TNServerResultDataProc &AResultProc) override
    {
        return Exec(AWait,
                    AStatusFlags,
                    TNServerTaskResultProc(
                            [AResultProc](INServerJob *AJob, INServerError *AError, bool &) {
                                if (AResultProc)
                                    AResultProc(AJob->GetResultData(), AError);
                            }));
    }

    QString Exec(bool AWait, uint8_t AStatusFlags) override
    {
        QString result;
        Exec(AWait, AStatusFlags, result);
        return result;
    }

    void Exec(bool AWait, uint8_t AStatusFlags, QString &AResult) override
    {
        AResult.clear();
        // The text is captured by value: a background job may complete after this returns.
        auto captured = std::make_shared<QString>();
        Exec(AWait,
             AStatusFlags,
             TNServerResultDataProc(
                     [captured](const QString &AData, INServerError *) { *captured = AData; }));
        AResult = *captured;
    }

    ComPtr<INServerJob> Exec(bool AWait, const TNServerTaskResultProc &AResultProc) override
    {
        return Exec(AWait, NSTATUS_DEFAULT, AResultProc);
    }

    ComPtr<INServerJob> Exec(bool AWait, const TNServerResultDataProc &AResultProc) override
    {
        return Exec(AWait, NSTATUS_DEFAULT, AResultProc);
    }

    QString Exec() override { return Exec(true, NSTATUS_DEFAULT); }

    void Exec(QString &AResult) override { Exec(true, NSTATUS_DEFAULT, AResult); }

    IXMLNode ExecXML() override { return XMLPr::Load(Exec()); }

private:
    IXMLNode FDoc;
    TNServer *FServer;
};

} // namespace

ComPtr<INServerTask> GetNServerTaskIntf(TNServer *AServer,
                                        int AProcType,
                                        const QString &AName,
                                        const QString &AAction)
{
    IXMLNode root;
    switch (AProcType) {
    case NTASK_PROVIDER:
        root = XMLPr::NewDoc(AName.toUpper());
        break;
    case NTASK_REFERENCE:
        root = XMLPr::NewDoc(QStringLiteral("REFERENCE"));
        IXMLDOMElement::Cast(root).setAttribute(QStringLiteral("ref_name"), AName);
        break;
    default:
        throw Exception(QStringLiteral("GetNServerTaskIntf: Invalid ProcType!"));
    }
    if (!AAction.isEmpty())
        IXMLDOMElement::Cast(root).setAttribute(QStringLiteral("action"), AAction);
    return GetNServerTaskIntf(AServer, root);
}

ComPtr<INServerTask> GetNServerTaskIntf(int AProcType, const QString &AName, const QString &AAction)
{
    return GetNServerTaskIntf(&NServer(), AProcType, AName, AAction);
}

ComPtr<INServerTask> GetNServerTaskIntf(const IXMLNode &ADoc)
{
    return GetNServerTaskIntf(&NServer(), ADoc);
}

ComPtr<INServerTask> GetNServerTaskIntf(TNServer *AServer, const IXMLNode &ADoc)
{
    return MakeCom<TNServerTask>(AServer, ADoc);
}
