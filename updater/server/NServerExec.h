#pragma once

#include "platform/core/Unknown.h"
#include "platform/core/Variant.h"
#include "platform/xml/XMLDom.h"
#include "updater/server/NServerIntf.h"

#include <QString>

#include <cstdint>
#include <functional>

// Task documents and their execution: the caller-facing side of every server call. A task is an
// XML document whose root names the provider (SESSIONPROVIDER, DATASETFETCH, CLIENTUPDATE,
// PUBLIC; REFERENCE with ref_name for a reference book; TASK for a batch) with the attribute
// action and the call's parameters as attributes or CDATA children. Exec runs it as a job,
// optionally under the status window, and routes the result through the error handling.
//
// Main thread only (a waited Exec may also run on another thread without status flags).

class INServerError; // the error of a job's result; the error-handling unit defines it

// The error is nullptr when the result is no error; it is only valid during the call.
using TNServerTaskResultProc
        = std::function<void(INServerJob *AJob, INServerError *AError, bool &ARedo)>;
using TNServerResultDataProc
        = std::function<void(const QString &AResultData, INServerError *AError)>;

// Status flags of Exec (one byte).
constexpr uint8_t NSTATUS_WINDOW = 0x10;        // show the status window while the job runs
constexpr uint8_t NSTATUS_MODAL = 0x20;         // show it modally
constexpr uint8_t NSTATUS_CANCEL_BUTTON = 0x40; // its "Отмена" button
constexpr uint8_t NSTATUS_HIDE_BUTTON = 0x80;   // its "Скрыть" button
constexpr uint8_t NSTATUS_DEFAULT = 0xF0;       // window, modal, both buttons

class TNServer;
class TNServerJob;

class INServerTask : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{12950A17-2D55-4ACA-A9DB-7538B64A9D0A}");

    virtual TNServer *GetServer() = 0;
    virtual IXMLNode GetDoc() = 0;
    // The root's XML text.
    virtual QString GetXML() = 0;
    virtual Variant GetAttr(const QString &AName) = 0;
    virtual void SetAttr(const QString &AName, const Variant &AValue) = 0;
    // The CDATA text of the root's child of that name (Null without one).
    virtual Variant GetParam(const QString &AName) = 0;
    virtual void SetParam(const QString &AName, const Variant &AValue) = 0;

    // Runs the task as a job. With the window flag and a job still running when the call
    // returns, the status window shows its progress: a modal one until the job ends or the user
    // hides it ("Скрыть") or cancels the job ("Отмена").
    virtual ComPtr<INServerJob> Exec(bool AWait,
                                     uint8_t AStatusFlags,
                                     const TNServerTaskResultProc &AResultProc)
            = 0;
    virtual ComPtr<INServerJob> Exec(bool AWait,
                                     uint8_t AStatusFlags,
                                     const TNServerResultDataProc &AResultProc)
            = 0;
    // The result text; empty when the job has not completed when the call returns.
    virtual QString Exec(bool AWait, uint8_t AStatusFlags) = 0;
    virtual void Exec(bool AWait, uint8_t AStatusFlags, QString &AResult) = 0;
    // As above with the status flags NSTATUS_DEFAULT. A caller that does not want the job simply
    // drops the returned reference.
    virtual ComPtr<INServerJob> Exec(bool AWait, const TNServerTaskResultProc &AResultProc) = 0;
    virtual ComPtr<INServerJob> Exec(bool AWait, const TNServerResultDataProc &AResultProc) = 0;
    // Waits for the result text, status flags NSTATUS_DEFAULT.
    virtual QString Exec() = 0;
    virtual void Exec(QString &AResult) = 0;
    // Waits and parses the result text: its root element. Raises the XML format error for an
    // empty or non-XML result.
    virtual IXMLNode ExecXML() = 0;

protected:
    ~INServerTask() = default;
};

// ProcType of GetNServerTaskIntf.
constexpr int NTASK_PROVIDER = 1;  // root = the name upper-cased
constexpr int NTASK_REFERENCE = 2; // root REFERENCE with ref_name = the name

// A new task document; an action that is not empty becomes the attribute action. Raises
// "GetNServerTaskIntf: Invalid ProcType!" for another ProcType.
ComPtr<INServerTask> GetNServerTaskIntf(TNServer *AServer,
                                        int AProcType,
                                        const QString &AName,
                                        const QString &AAction);
// The same on the process's session.
ComPtr<INServerTask> GetNServerTaskIntf(int AProcType,
                                        const QString &AName,
                                        const QString &AAction);
// An existing document root as a task of the process's session.
ComPtr<INServerTask> GetNServerTaskIntf(const IXMLNode &ADoc);
// An existing document root as a task of a session.
ComPtr<INServerTask> GetNServerTaskIntf(TNServer *AServer, const IXMLNode &ADoc);

// How a finished job's result reaches the caller of Exec: the error of the result (if any) is
// given to the caller's procedure, and, unless the caller asked for a redo or handled it, to the
// handlers (which may set ARedo, raise ENError or abort silently).
void RouteTaskResult(INServerJob *AJob, const TNServerTaskResultProc &AProc, bool &ARedo);

// Runs a task given as XML text on the process's session, waiting under the status window, and
// returns the result text. Raises what the parse, the call or the error handling raise.
QString ExecXMLText(const QString &AText);
// ExecXMLText with the result as UTF-8 bytes, in two halves: the task is sent when the call is
// made, and its reply read by Finish, where every failure comes out. A download asks for its
// next piece this way before it writes the one in hand. A plain reply comes as the server sent
// it, still packed and without a text copy. Finish's ARoute runs what a reply other than a plain
// document needs (a poll, the error handlers and their questions, repeats): a caller on another
// thread passes a way to the main thread. A call dropped unfinished is abandoned.
class TXMLUtf8Call
{
public:
    explicit TXMLUtf8Call(const QString &AText);
    TXMLUtf8Call(TXMLUtf8Call &&) noexcept;
    TXMLUtf8Call &operator=(TXMLUtf8Call &&) noexcept;
    ~TXMLUtf8Call();

    // Once only.
    void Finish(TPackedReply &AReply, const TNServerStepRunner &ARoute = {});

private:
    ComPtr<TNServerJob> FJob;
};
