#pragma once

#include "platform/core/Unknown.h"
#include "platform/core/Variant.h"
#include "platform/xml/XMLDom.h"
#include "updater/server/CompressionUtils.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TNServer;

// A job call sent ahead of its reply: ProcessJobUtf8 in two halves.
class TJobCallAhead
{
public:
    virtual ~TJobCallAhead() = default;
    // The reply as ProcessJobUtf8 gives it; raises what it raises, a failure to send included.
    virtual void Finish(TPackedReply &AReply) = 0;
};

// The transport contract of a server session: HTTP (NServerConn.Http) or the server-interface
// library (NServerConn.Corba). Every request is a task document as XML text; every answer is
// the server's reply text (or, for a status or metadata request, a text or a variant array).
//
// Transports raise ENError for what goes wrong on the way (a lost connection has the code
// E_ABORT); they never interpret the reply text: turning error texts into errors is the caller's
// job. A connection belongs to one session object; the session serialises the calls that the
// main thread and the job poll make on it.
class INServerConnection : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{3C265B71-0E2C-4F0D-B7CF-026F738B7B93}");

    // "HTTP" or "CORBA".
    virtual QString GetConnectionMode() = 0;
    virtual void Connect(const QString &AUserName, bool ACertLogin) = 0;
    virtual void Disconnect() = 0;
    virtual void SetSessionID(int64_t AID) = 0;
    virtual void BeforeLogout() = 0;
    virtual QString ProcessJob(const QString &ATask, bool ACompress) = 0;
    // ProcessJob's reply as UTF-8 bytes, left packed: a download reads hundreds of large
    // replies in a row and unpacks them where it writes them. A transport that has the bytes
    // hands them on as they are; this default goes through the text.
    virtual void ProcessJobUtf8(const QString &ATask, bool ACompress, TPackedReply &AReply)
    {
        AReply = TPackedReply(ProcessJob(ATask, ACompress).toUtf8());
    }
    // ProcessJobUtf8 in two halves, for a transport that can send a request before its caller is
    // ready for the reply (a download asks for its next piece before it writes the one in hand);
    // null from one that cannot, whose caller calls ProcessJobUtf8 in the call's turn. Raises
    // nothing of the call itself: that comes out of Finish.
    virtual std::unique_ptr<TJobCallAhead> StartJobUtf8(const QString &, bool) { return nullptr; }
    // Whether ProcessJobUtf8 may run on several threads at once; otherwise the session runs
    // one transport call at a time.
    virtual bool ConcurrentJobs() { return false; }
    virtual int StartJob(const QString &ATask) = 0;
    virtual bool CancelJob(int AJobID) = 0;
    // The job's status: an XML text or a variant array.
    virtual Variant GetJobStatus(int AJobID) = 0;
    virtual QString FetchJob(int AJobID) = 0;
    // The provider's metadata: an XML text or a variant array.
    virtual Variant GetMetadata(const QString &AProviderName) = 0;

protected:
    ~INServerConnection() = default;
};

// Progress of a server job. A job is complete when globalCompletionStatus >= globalWorkAmount.
struct TNServerJobStatus
{
    int globalWorkAmount = 0;
    int globalCompletionStatus = 0;
    QString globalTaskName;
    int localWorkAmount = 0;
    int localCompletionStatus = 0;
    QString localTaskName;

    bool Complete() const { return globalCompletionStatus >= globalWorkAmount; }
};

class INServerJob;

// Runs a step somewhere else (the main thread) and waits for it; what the step raises is raised
// to the caller.
using TNServerStepRunner = std::function<void(const std::function<void()> &AStep)>;

// Called with each status the job poll receives, on the main thread, while the poll waits.
using TNServerJobStatusProc = std::function<void(const TNServerJobStatus &AStatus)>;
// Called when a job has its result: on the calling thread for a waited run, on the main thread
// otherwise. Setting ARedo sends the (possibly changed) task document again.
using TNServerJobResultProc = std::function<void(INServerJob *AJob, bool &ARedo)>;

// One execution of a task document on a session (NServerJobs: TNServerJob). The job sends the
// document, polls a server job that the server runs in the background, and hands the result text
// to its result callback. A running poll holds a reference to the job, so a job nobody else keeps
// still completes. Main thread, except where a method says otherwise.
class INServerJob : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{E92C66A1-C70D-490E-82F3-0F4FAEEE514F}");

    virtual TNServer *GetServer() = 0;
    virtual IXMLNode GetTaskDoc() = 0;
    virtual void SetTaskDoc(const IXMLNode &AValue) = 0;
    // A poll task exists (the server still works on the job). Any thread.
    virtual bool GetRunning() = 0;
    // The reply text: the result document or an error text. Any thread.
    virtual QString GetResultData() = 0;
    virtual void SetResultData(const QString &AValue) = 0;
    virtual TNServerJobStatusProc GetStatusProc() = 0;
    virtual void SetStatusProc(const TNServerJobStatusProc &AValue) = 0;
    // Sends the task; with AWait the call returns when the result is there and the callback has
    // run. Raises what CheckInit of the session raises; server and transport errors become the
    // result text instead.
    virtual void Run(bool AWait, const TNServerJobResultProc &AResultProc) = 0;
    // Blocks until the poll task ends (status callbacks still run on the main thread meanwhile).
    virtual void Wait() = 0;
    // Asks the server to cancel the job and stops the poll; the result callback does not run.
    virtual void Cancel() = 0;
    // The server's job id of the poll task, -1 when there is no poll task or it has none yet.
    virtual int GetJob_ID() = 0;

protected:
    ~INServerJob() = default;
};
