/*
 * Implements the task objects through which callers run server jobs, and the session methods built
 * on them. TNServerTask wraps an XML request document. All its Exec overloads funnel into the one
 * taking a TNServerTaskResultProc, which starts the job through ExecJob. That overload shares one
 * TExecCallback between the job's result and status procedures and, for a still running job with
 * the window flag, shows a status window. RouteTaskResult turns the reply into an error object
 * through a TJobErrorView, gives both to the caller's procedure, and then lets an unhandled error
 * handle itself. The TNServer methods build SESSIONPROVIDER, PUBLIC and DATASETFETCH tasks for
 * session checks, login, logout and fetches, then read their replies.
 */
#include "updater/server/NServerExec.h"

#include "basalt/utils/NXMLUtils.h"
#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/ModalResult.h"
#include "updater/server/NError.h"
#include "updater/server/NServerJobs.h"
#include "updater/server/NServerMain.h"
#include "updater/server/NServerResult.h"
#include "updater/server/Status_Helper.h"

#include <QDate>
#include <QScopeGuard>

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

    // Set by Exec only while a status window belongs to this run; when null, Status does nothing
    // and Result skips hiding and closing.
    ComPtr<IStatusForm> Window;

    // A work amount of 0 or 1 switches progress mode off and leaves the maximum and position
    // untouched; 50 of 200 sets max 200 and position 50.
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
        // The local reference keeps the window alive through routing even if Exec resets Window
        // meanwhile.
        const ComPtr<IStatusForm> window = Window;
        if (window)
            window->Hide();
        // The guard closes the window after routing, including when routing throws.
        auto close = qScopeGuard([&window] {
            if (window)
                window->Close();
        });
        RouteTaskResult(AJob, FProc, ARedo);
        // A redo shows the window again for the repeated call.
        if (window && ARedo) {
            close.dismiss();
            window->Show();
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
        // Shared because the job's two procedures and this method all hold it; a background job
        // may call it after Exec has returned.
        auto callback = std::make_shared<TExecCallback>(AResultProc);
        ComPtr<INServerJob> job = FServer->ExecJob(FDoc,
                                                   AWait,
                                                   [callback](INServerJob *AJob, bool &ARedo) {
                                                       callback->Result(AJob, ARedo);
                                                   });
        // No window is shown for a job that has already stopped running when ExecJob returns.
        if (job->GetRunning() && (AStatusFlags & NSTATUS_WINDOW)) {
            job->SetStatusProc(
                    [callback](const TNServerJobStatus &AStatus) { callback->Status(AStatus); });
            // The two top bits of the status flags are passed to the adapter.
            callback->Window = MakeCom<TStatusFormAdapter>(AStatusFlags >> 6);
            // The window lives for this step only: whatever ends it, the reference goes.
            struct TRelease
            {
                TExecCallback &C;
                ~TRelease() { C.Window.reset(); }
            } release{*callback};
            // A modal window blocks here until it closes, and closing it with Cancel cancels the
            // job.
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
        // The result text and the error reach the data procedure, while the redo flag is ignored;
        // a null AResultProc yields a procedure that does nothing.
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
        // Cleared first, so a throwing Exec leaves AResult empty rather than stale.
        AResult.clear();
        // The text is captured by value: a background job may complete after this returns.
        auto captured = std::make_shared<QString>();
        Exec(AWait,
             AStatusFlags,
             TNServerResultDataProc(
                     [captured](const QString &AData, INServerError *) { *captured = AData; }));
        // When a background job has not completed yet, the captured text is still empty here.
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

    // The parameterless forms always wait and use the default status flags.
    QString Exec() override { return Exec(true, NSTATUS_DEFAULT); }

    void Exec(QString &AResult) override { Exec(true, NSTATUS_DEFAULT, AResult); }

    // The reply text is parsed as XML, so a reply that is not well-formed fails here.
    IXMLNode ExecXML() override { return XMLPr::Load(Exec()); }

private:
    IXMLNode FDoc;
    TNServer *FServer;
};

} // namespace

namespace {

// The error handling's view of a job of the session.
class TJobErrorView final : public INServerErrorJob
{
public:
    // Holds a reference, so the view must not outlive the job; RouteTaskResult keeps it on the
    // stack.
    explicit TJobErrorView(INServerJob &AJob)
        : FJob(AJob)
    {}

    IXMLDOMElement GetTaskDoc() override { return IXMLDOMElement::Cast(FJob.GetTaskDoc()); }
    QString GetResultData() override { return FJob.GetResultData(); }
    void SetResultData(const QString &AValue) override { FJob.SetResultData(AValue); }
    bool ServerActive() override { return FJob.GetServer()->Active(); }
    bool AcquireInteractive() override { return FJob.GetServer()->AcquireInteractive(); }
    void EnableInteractive() override { FJob.GetServer()->EnableInteractive(); }

private:
    INServerJob &FJob;
};

} // namespace

// Order matters: the caller's procedure sees the error first and may set ARedo or mark it handled.
// Only an error still unhandled, with no redo requested, runs its own handling, which may itself
// request a redo.
void RouteTaskResult(INServerJob *AJob, const TNServerTaskResultProc &AProc, bool &ARedo)
{
    TJobErrorView view(*AJob);
    const ComPtr<INServerError> error = GetTaskResult(view);
    if (AProc)
        AProc(AJob, error.get(), ARedo);
    if (!ARedo && error && !error->GetHandled())
        error->Handle(view, ARedo, true);
}

QString ExecXMLText(const QString &AText)
{
    // Parses the text, then runs it on the process session, waiting with default flags.
    return GetNServerTaskIntf(XMLPr::Load(AText))->Exec(true, NSTATUS_DEFAULT);
}

// The job is created with FLAG_SEND_FIRST and started at construction; Finish later completes it
// with the packed reply.
TXMLUtf8Call::TXMLUtf8Call(const QString &AText)
    : FJob(MakeCom<TNServerJob>(&NServer(), XMLPr::Load(AText), TNServerJob::FLAG_SEND_FIRST))
{
    FJob->StartUtf8();
}

TXMLUtf8Call::TXMLUtf8Call(TXMLUtf8Call &&) noexcept = default;
TXMLUtf8Call &TXMLUtf8Call::operator=(TXMLUtf8Call &&) noexcept = default;
TXMLUtf8Call::~TXMLUtf8Call() = default;

void TXMLUtf8Call::Finish(TPackedReply &AReply, const TNServerStepRunner &ARoute)
{
    // No caller procedure is passed, so any error goes straight to its own handling.
    FJob->FinishUtf8([](INServerJob *AJob, bool &ARedo) { RouteTaskResult(AJob, nullptr, ARedo); },
                     AReply,
                     ARoute);
}

// A provider name becomes the upper-cased root tag, e.g. "sessionprovider" gives SESSIONPROVIDER;
// a reference uses REFERENCE with ref_name, and any other type raises.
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
    // The action attribute is written only when one is given.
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

// ---- the session's own tasks

namespace {

ComPtr<INServerTask> SessionTask(TNServer *AServer, const QString &AAction)
{
    return GetNServerTaskIntf(AServer, NTASK_PROVIDER, QStringLiteral("SESSIONPROVIDER"), AAction);
}

// Whole days since 1899-12-30, the day-zero of TDateTime, e.g. 1900-01-01 gives 2; the time of day
// is dropped.
double Today()
{
    return double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

// The quoted value after a marker such as recordCount=, e.g. recordCount="12".
QString QuotedValue(const QString &AText, const QString &AName)
{
    // Returns the text between name=" and the next quote, e.g. recordCount="12" gives "12".
    return XMLResponsePr::ExtractVal(AText, AName + QStringLiteral("=\""), QStringLiteral("\""));
}

} // namespace

// Only a session_already_exists value of exactly "1" continues; the name shown is the login, or
// the certificate serial when the login is empty.
void TNServer::CheckSessions(const QString &ALogin, const QString &ACertSN)
{
    const ComPtr<INServerTask> task = SessionTask(this, QStringLiteral("check_sessions_count"));
    task->SetAttr(QStringLiteral("LOGIN"), ALogin);
    task->SetAttr(QStringLiteral("CertSN"), ACertSN);
    const IXMLNode result = task->ExecXML();
    const QString exists = VarToStr(
            XMLPr::GetAttrDef(result, QStringLiteral("session_already_exists"), QString()));
    if (exists != QLatin1String("1"))
        return;
    const QString who = ALogin.isEmpty() ? ACertSN : ALogin;
    const QString overwrite = VarToStr(
            XMLPr::GetAttrDef(result, QStringLiteral("can_overwrite_session"), QString()));
    // An overwrite value of "0" raises, while any other value, including a missing one, lets the
    // user choose, and any answer but Yes aborts.
    if (overwrite == QLatin1String("0"))
        throw ENError(Format(SNServerSessionExists, {who}), QString());
    if (MessageBox(Format(SNServerSessionReplace, {who}), QString(), MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        Abort();
}

void TNServer::Open(const QString &AUserName,
                    const QString &APassword,
                    int64_t ABudget_ID,
                    double AWorkDate)
{
    Open(AUserName, APassword, QString(), ABudget_ID, AWorkDate);
}

void TNServer::Open(const QString &AUserName,
                    const QString &APassword,
                    const QString &ANewPassword,
                    int64_t ABudget_ID,
                    double AWorkDate)
{
    // Requires an inactive session; an uninitialised one is initialised with no settings file
    // first.
    CheckInactive();
    if (!Initialized())
        Init(static_cast<TMemIniFile *>(nullptr));
    // A login failure of any kind leaves the session inactive and disconnected.
    auto disconnect = qScopeGuard([this] {
        FActive = false;
        DisconnectAfterFailure();
    });
    // The connection must exist before CheckSessions, because that check is itself a server task.
    Connect(AUserName, false);
    CheckSessions(AUserName, QString());
    const ComPtr<INServerTask> task = SessionTask(this, QStringLiteral("login"));
    task->SetAttr(QStringLiteral("LOGIN"), AUserName);
    // Passwords travel only as hashes; NEW_PASSWORD is sent only when a new password is given.
    task->SetAttr(QStringLiteral("PASSWORD"), NServerPasswordHash(APassword));
    if (!ANewPassword.isEmpty())
        task->SetAttr(QStringLiteral("NEW_PASSWORD"), NServerPasswordHash(ANewPassword));
    task->SetAttr(QStringLiteral("BUDGET_ID"), QString::number(ABudget_ID));
    task->SetAttr(QStringLiteral("CURDATE"), NServerCurDate(AWorkDate));
    const IXMLNode result = task->ExecXML();
    FSessionID = StrToInt64(VarToStr(XMLPr::GetAttr(result, QStringLiteral("SESSION_ID"))));
    FUserName = AUserName;
    FBudget_ID = ABudget_ID;
    FWorkDate = AWorkDate;
    // The connection learns the session ID before FActive is set, and the guard is dismissed last,
    // so any earlier throw disconnects.
    SetSessionID(FSessionID);
    FActive = true;
    disconnect.dismiss();
}

void TNServer::OpenCert(const QString &AUserName,
                        const QString &AKeyPhrase,
                        const QString &ASignedPhrase,
                        const QString &ACertSN,
                        const QString &ACertIssuerSN,
                        const QString &ACertificate,
                        int64_t ABudget_ID,
                        double AWorkDate)
{
    CheckInactive();
    if (!Initialized())
        Init(static_cast<TMemIniFile *>(nullptr));
    // Unlike Open, this guard leaves FActive untouched and only disconnects.
    auto disconnect = qScopeGuard([this] { DisconnectAfterFailure(); });
    Connect(AUserName, true);
    // The certificate goes through the PUBLIC verify_cert call before the session check and login.
    const ComPtr<INServerTask> verify = GetNServerTaskIntf(this,
                                                           NTASK_PROVIDER,
                                                           QStringLiteral("PUBLIC"),
                                                           QStringLiteral("verify_cert"));
    verify->SetAttr(QStringLiteral("signFormat"), QStringLiteral("0"));
    verify->SetAttr(QStringLiteral("cert"), ACertificate);
    verify->Exec();
    CheckSessions(QString(), ACertSN);
    const ComPtr<INServerTask> task = SessionTask(this, QStringLiteral("crtlogin"));
    task->SetAttr(QStringLiteral("LOGIN"), AUserName);
    task->SetAttr(QStringLiteral("KEYPHRASE"), AKeyPhrase);
    task->SetAttr(QStringLiteral("SIGNEDPHRASE"), ASignedPhrase);
    task->SetAttr(QStringLiteral("CERTSN"), ACertSN);
    task->SetAttr(QStringLiteral("CERTISSUERSN"), ACertIssuerSN);
    task->SetAttr(QStringLiteral("CERTIFICATE"), ACertificate);
    task->SetAttr(QStringLiteral("BUDGET_ID"), QString::number(ABudget_ID));
    task->SetAttr(QStringLiteral("CURDATE"), NServerCurDate(AWorkDate));
    const IXMLNode result = task->ExecXML();
    FSessionID = StrToInt64(VarToStr(XMLPr::GetAttr(result, QStringLiteral("SESSION_ID"))));
    // The user name comes from the server's reply, not from AUserName, and is empty when the reply
    // lacks it.
    FUserName = VarToStr(XMLPr::GetAttrDef(result, QStringLiteral("USER_NAME"), QString()));
    FBudget_ID = ABudget_ID;
    FWorkDate = AWorkDate;
    SetSessionID(FSessionID);
    disconnect.dismiss();
    FActive = true;
}

void TNServer::Close(bool ARaise)
{
    // Closing an inactive session does nothing.
    if (!FActive)
        return;
    DisableInteractive();
    std::exception_ptr failure;
    try {
        {
            // BeforeLogout runs under the interface lock, released before the logout task needs
            // the connection.
            std::lock_guard lock(FIntfLock);
            FIntf->BeforeLogout();
        }
        const ComPtr<INServerTask> task = SessionTask(this, QStringLiteral("logout"));
        task->SetAttr(QStringLiteral("SESSION_ID"), QString::number(FSessionID));
        task->Exec();
    } catch (const std::exception &e) {
        // An Exception's own message is preferred over what() for the log line.
        const auto *error = dynamic_cast<const Exception *>(&e);
        ServerLog(QStringLiteral("NServer logout error: ")
                  + (error ? error->Message() : QString::fromUtf8(e.what())));
        // A logout failure is logged and kept, but Disconnect still runs; a Disconnect failure is
        // kept only when logout succeeded.
        failure = std::current_exception();
    }
    try {
        Disconnect();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    EnableInteractive();
    // The session ends inactive whether or not logout or Disconnect failed; the first failure is
    // rethrown only when ARaise is set.
    FActive = false;
    if (failure && ARaise)
        std::rethrow_exception(failure);
}

void TNServer::OpenNoBody()
{
    // The user name check ignores case, so an active "Nobody" session is kept as is.
    if (FActive && FUserName.toLower() == QLatin1String("nobody"))
        return;
    Close(false);
    // Any other session is closed quietly and reopened as nobody with an empty password, budget 0
    // and today's date.
    Open(QStringLiteral("nobody"), QString(), 0, Today());
}

Variant TNServer::Fetch(const QString &AProviderName,
                        const Variant &AParamNames,
                        const Variant &AParamValues,
                        const Variant &AFields,
                        const Variant &AIndexFieldNames,
                        const Variant &AIndexFieldValues,
                        int AMaxRows,
                        const Variant &AHeadFields,
                        Variant &AHeader,
                        bool &AFinished,
                        double &ADataVersion,
                        int &ARecordCount,
                        Variant &ADeleted)
{
    const ComPtr<INServerTask> task = GetNServerTaskIntf(this,
                                                         NTASK_PROVIDER,
                                                         QStringLiteral("DATASETFETCH"),
                                                         QStringLiteral("fetch"));
    task->SetAttr(QStringLiteral("providerName"), AProviderName);
    task->SetAttr(QStringLiteral("paramNames"), NServerEncodeArray(AParamNames));
    task->SetAttr(QStringLiteral("paramValues"), NServerEncodeArray(AParamValues));
    task->SetAttr(QStringLiteral("fields"), NServerEncodeArray(AFields));
    task->SetAttr(QStringLiteral("indexFieldNames"), NServerEncodeArray(AIndexFieldNames));
    task->SetAttr(QStringLiteral("indexFieldValues"), NServerEncodeArray(AIndexFieldValues));
    task->SetAttr(QStringLiteral("headFields"), NServerEncodeArray(AHeadFields));
    task->SetAttr(QStringLiteral("maxRows"), QString::number(AMaxRows));
    // The data version is sent with four decimals, e.g. 3.14159 becomes "3.1416".
    task->SetAttr(QStringLiteral("dataVersion"), QString::number(ADataVersion, 'f', 4));
    task->SetAttr(QStringLiteral("zip_result"),
                  FServerCompression ? QStringLiteral("1") : QStringLiteral("0"));
    const QString reply = task->Exec();

    // toInt yields 0 for a missing or non-numeric value, so such counts decode as empty.
    ARecordCount = QuotedValue(reply, QStringLiteral("recordCount")).toInt();
    const int fieldCount = QuotedValue(reply, QStringLiteral("fieldCount")).toInt();
    const int rowCount = QuotedValue(reply, QStringLiteral("rowCount")).toInt();
    const int headerCount = QuotedValue(reply, QStringLiteral("headerCount")).toInt();
    const int deletedCount = QuotedValue(reply, QStringLiteral("deletedCount")).toInt();
    // A comma decimal separator is accepted, e.g. "1,5" becomes 1.5.
    ADataVersion = QuotedValue(reply, QStringLiteral("dataVersion"))
                           .replace(QLatin1Char(','), QLatin1Char('.'))
                           .toDouble();
    AFinished = QuotedValue(reply, QStringLiteral("finished")) == QLatin1String("1");

    // One buffer serves the HEADER, DELETED and RESULT sections, each decoded with the count read
    // above; the table uses fieldCount by rowCount.
    QString section;
    XMLResponsePr::ExtractCData(reply, QStringLiteral("HEADER"), section);
    AHeader = NServerDecodeList(section, headerCount);
    XMLResponsePr::ExtractCData(reply, QStringLiteral("DELETED"), section);
    ADeleted = NServerDecodeList(section, deletedCount);
    XMLResponsePr::ExtractCData(reply, QStringLiteral("RESULT"), section);
    return NServerDecodeTable(section, fieldCount, rowCount);
}
