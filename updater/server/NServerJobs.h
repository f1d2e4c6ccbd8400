#pragma once

#include "platform/core/Unknown.h"
#include "platform/xml/XMLDom.h"
#include "updater/server/NServerIntf.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class Exception;
class TNServerJobThreadTask;

// One execution of a task document on a session (see INServerJob). Sending is synchronous when
// the caller waits or flag bit 0 is set; a reply "job started:<id>" hands the job to a poll task
// on the thread pool, which asks for the status along PollInterval, runs the status callback
// synchronously on the main thread and, when the job is complete, fetches its result. The
// completion of a background job is queued to the main thread, where the result callback runs
// and may ask for a redo.
//
// Owned through ComPtr; the poll task holds a reference while it runs. The session is not owned
// and must outlive its jobs.
class TNServerJob : public TInterfacedObject<INServerJob>
{
public:
    // Bit 0 of the flags: send the task from the calling thread first.
    static constexpr int FLAG_SEND_FIRST = 1;

    TNServerJob(TNServer *AServer, const IXMLNode &ATaskDoc, int AFlags = 0);
    ~TNServerJob() override;

    TNServer *GetServer() override { return FServer; }
    IXMLNode GetTaskDoc() override { return FTaskDoc; }
    void SetTaskDoc(const IXMLNode &AValue) override { FTaskDoc = AValue; }
    bool GetRunning() override;
    QString GetResultData() override;
    void SetResultData(const QString &AValue) override;
    TNServerJobStatusProc GetStatusProc() override;
    void SetStatusProc(const TNServerJobStatusProc &AValue) override;
    void Run(bool AWait, const TNServerJobResultProc &AResultProc) override;
    // Run waiting, for a reply read as bytes (a piece of a download), in two halves: StartUtf8
    // sends the task at once (see TNServer::StartJobUtf8); FinishUtf8 reads the reply, and every
    // failure comes out there. A plain reply (no error text, no started job, a task that is no
    // batch: its head tells) comes back in AReply as the server sent it, still packed, without
    // the result text and the result procedure, which would change nothing for it. Anything else
    // takes Run's route (poll, handlers, repeats) and AReply gets the final result text in UTF-8.
    // ARoute runs that route (on the main thread, for a caller on another thread); empty: here.
    void StartUtf8();
    void FinishUtf8(const TNServerJobResultProc &AResultProc,
                    TPackedReply &AReply,
                    const TNServerStepRunner &ARoute = {});
    void Wait() override;
    void Cancel() override;
    int GetJob_ID() override;

    int Flags() const { return FFlags; }
    void SetFlags(int AValue) { FFlags = AValue; }

private:
    friend class TNServerJobThreadTask;

    // Remembers the result procedure and sets the task's time-out, trust code and compression.
    void Prepare(bool AWait, const TNServerJobResultProc &AResultProc);
    // Runs until no redo is asked (Run from its third step on; the redo of a background job).
    void RunLoop(bool AWait);
    // Sends the task or starts the poll; true when a background poll now owns the completion.
    bool DoRun(bool AWait);
    // The reply of ASend (the task sent from this thread) as the result, or true and the id of
    // the job the server started instead; a failure of the call becomes the result text.
    bool SendFirst(const std::function<QString()> &ASend, int &AJobID);
    // Polls the job AJobID (-1: starts it first); true when a background poll now owns the
    // completion.
    bool Poll(int AJobID, bool AWait);
    bool IsPlainReply(QByteArrayView AReply) const;
    void CallResultProc(bool &ARedo);
    void ClearThreadTask(const TNServerJobThreadTask *ATask);
    std::shared_ptr<TNServerJobThreadTask> ThreadTask();

    TNServer *FServer;
    IXMLNode FTaskDoc;
    TNServerJobResultProc FResultProc;
    // Between StartUtf8 and FinishUtf8: the call on its way, or why there is none.
    std::unique_ptr<TJobCallAhead> FCall;
    std::exception_ptr FStartFailure;
    int FFlags;
    // Guards what the poll thread and the main thread share: the result, the status callback
    // and the poll task reference.
    std::mutex FLock;
    QString FResultData;
    TNServerJobStatusProc FStatusProc;
    std::shared_ptr<TNServerJobThreadTask> FThreadTask;
};

// The wait after the APollIndex-th incomplete status (0-based): 500, 1000, 2000, 4000, 8000,
// 16000 ms, then 30000 ms.
int PollInterval(int APollIndex);

// The integrity code of a task: lower-case hex MD5 of the UTF-8 text of the root's name followed
// by its attributes action, ID, VERSION, DOCUMENT_ID, DOCUMENTCLASS_ID and ref_name.
QString NServerTrustCode(const IXMLNode &ATaskDoc);

// An exception as a job's result text: a message beginning with "QOR-" unchanged, otherwise
// "exception:" + <ERROR code=".."><MESSAGE><![CDATA[message]]></MESSAGE></ERROR> (the code for an
// ENError or a COM error).
QString ErrorToResultText(const Exception &E);
