#pragma once

#include "Unknown.h"
#include "Variant.h"

#include <QString>

#include <cstdint>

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
