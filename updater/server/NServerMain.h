#pragma once

#include "platform/core/ResourceString.h"
#include "platform/core/Unknown.h"
#include "platform/core/Variant.h"
#include "platform/xml/XMLDom.h"
#include "updater/server/NServerIntf.h"
#include "updater/server/ServerServices.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>

class TMemIniFile;

// The client's session with the application server: it owns the transport, logs the user in and
// out, keeps the session id, user, budget and work date, and offers the job operations on which
// every server call rests.
//
// Threads: the session is used from the main thread; the job poll calls GetJobStatus and FetchJob
// from a pool thread on the same object. Every transport call is made under one lock per session,
// so the poll and the main thread never use the connection at the same time (a call waits at most
// for one request of the other thread). Everything else, the interactive lock count included, is
// for the main thread only.
//
// Raises: Exception for the Check* rules, ENError for a session conflict and for what the
// transport and the server report, EAbort when the user declines to replace a session.

// Data types of a provider's fields.
enum TNDataType {
    dtString = 0,
    dtDateTime = 1,
    dtLong = 2,
    dtCurrency = 3,
    dtBCD = 4,
    dtBinary = 5
};

struct TNServerFieldDef
{
    QString Name;
    TNDataType DataType = dtString;
    int Length = 0;
    int Scale = 0;
    bool unused = false;
};

using TNServerFieldDefs = QList<TNServerFieldDef>;

// The field, header and parameter definitions of a data set provider.
struct TNServerMetadata
{
    TNServerFieldDefs Fields;
    TNServerFieldDefs Header;
    TNServerFieldDefs Params;

    // Reads the <fields>, <header> and <params> children of the reply's root; raises the XML
    // format error when one is missing.
    void LoadFromXML(const QString &AXML);
    // Reads the array form: three elements, each four arrays (types, names, lengths, scales).
    void LoadFromVariant(const Variant &AData);
};

// The text texts of the session conflict (resource texts 64825 and 64826).
extern TResourceString SNServerSessionExists;
extern TResourceString SNServerSessionReplace;

// The session's own task documents (the session check, login, logout and fetch) run like any
// caller's, as jobs under the status window and the error handling; those methods are therefore
// defined with the task execution (NServerExec.cpp), and ExecJob with the jobs (NServerJobs.cpp),
// so that the session itself depends on neither.
class TNServer
{
public:
    TNServer();
    ~TNServer();
    TNServer(const TNServer &) = delete;
    TNServer &operator=(const TNServer &) = delete;

    // SERVER/ServerMode of the ini file, or the parameter list's when AIni is null; upper-cased.
    static QString GetServerMode(TMemIniFile *AIni);

    // Done, then keeps the transport.
    void Init(const ComPtr<INServerConnection> &AIntf);
    // Builds the transport the mode names and reads the flags from SERVER (or the parameter
    // list): ClientCompression, ServerCompression and Interactive are true when empty or "TRUE".
    void Init(TMemIniFile *AIni);
    // Close(false), then releases the transport.
    void Done();

    void CheckInit() const;
    void CheckActive() const;
    void CheckInactive() const;

    // Login by password. A login failure of any kind leaves the session inactive and the
    // transport disconnected, and propagates.
    void Open(const QString &AUserName,
              const QString &APassword,
              int64_t ABudget_ID,
              double AWorkDate);
    void Open(const QString &AUserName,
              const QString &APassword,
              const QString &ANewPassword,
              int64_t ABudget_ID,
              double AWorkDate);
    // Login by certificate.
    void OpenCert(const QString &AUserName,
                  const QString &AKeyPhrase,
                  const QString &ASignedPhrase,
                  const QString &ACertSN,
                  const QString &ACertIssuerSN,
                  const QString &ACertificate,
                  int64_t ABudget_ID,
                  double AWorkDate);
    // Logout. A failed logout task is logged and raised only with ARaise; the session is
    // inactive and disconnected afterwards in every case.
    void Close(bool ARaise);
    // Ensures a session of the anonymous user "nobody" (nothing is sent when one is open).
    void OpenNoBody();

    // The interactive lock: one question to the user at a time.
    bool AcquireInteractive();
    void DisableInteractive() { ++FInteractiveLockCount; }
    void EnableInteractive() { --FInteractiveLockCount; }

    // Transport calls: they expect an initialised session. Any thread.
    QString ProcessJob(const QString &ATask);
    // ProcessJob's reply as UTF-8 bytes, left packed; calls from several threads overlap when the
    // transport allows it.
    void ProcessJobUtf8(const QString &ATask, TPackedReply &AReply);
    // ProcessJobUtf8 in two halves: the task is sent at once over a transport that can, else
    // when the call is finished.
    std::unique_ptr<TJobCallAhead> StartJobUtf8(const QString &ATask);
    int StartJob(const QString &ATask);
    bool CancelJob(int AJobID);
    TNServerJobStatus GetJobStatus(int AJobID);
    QString FetchJob(int AJobID);
    TNServerMetadata GetMetadata(const QString &AProviderName);

    // Creates a job (flags 1: the task is sent from the calling thread first) and runs it.
    ComPtr<INServerJob> ExecJob(const IXMLNode &ADoc,
                                bool AWait,
                                const TNServerJobResultProc &AResultProc);

    // Data set fetch of a provider; see the .cpp for the request and reply encodings.
    Variant Fetch(const QString &AProviderName,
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
                  Variant &ADeleted);

    bool Initialized() const { return static_cast<bool>(FIntf); }
    bool Active() const { return FActive; }
    int64_t SessionID() const { return FSessionID; }
    QString UserName() const { return FUserName; }
    int64_t Budget_ID() const { return FBudget_ID; }
    double WorkDate() const { return FWorkDate; }
    bool Interactive() const { return FInteractive; }
    void SetInteractive(bool AValue) { FInteractive = AValue; }
    bool ClientCompression() const { return FClientCompression; }
    bool ServerCompression() const { return FServerCompression; }
    QString ConnectionMode();

private:
    // The session check before a login: continue, raise the conflict, or ask the user.
    void CheckSessions(const QString &ALogin, const QString &ACertSN);
    void Connect(const QString &AUserName, bool ACertLogin);
    void Disconnect();
    // Disconnect after a failed login: a transport that also refuses it is logged, so that the
    // login's own error is the one that propagates.
    void DisconnectAfterFailure() noexcept;
    void SetSessionID(int64_t AID);

    // Serialises the transport calls of the main thread and the job poll.
    std::mutex FIntfLock;
    ComPtr<INServerConnection> FIntf;
    int64_t FSessionID = 0;
    bool FActive = false;
    QString FUserName;
    int64_t FBudget_ID = 0;
    double FWorkDate = 0;
    bool FInteractive = false;
    int FInteractiveLockCount = 0;
    bool FClientCompression = true;
    bool FServerCompression = true;
};

// "ver3:" and the upper-case hexadecimal MD5 of the password's bytes in the ANSI code page.
QString NServerPasswordHash(const QString &APassword);
// The work date as the server reads it: "YYYY-MM-DD" when the date part is positive, then
// "THH:MM:SS.ZZZ" when the time part is positive.
QString NServerCurDate(double ADateTime);
// A request attribute's array: "emptyArray" for an unassigned, null or empty array; otherwise the
// elements' texts with line feed, ";" and "\" escaped by "\", joined by ";".
QString NServerEncodeArray(const Variant &AValue);
// A RESULT section: rows end with a line feed, values with ";"; "\" takes the next character.
// Raises ENError when the counts are negative or announce more values than the text can hold.
Variant NServerDecodeTable(const QString &AText, int AFieldCount, int ARowCount);
// A HEADER or DELETED section: ACount values separated by ";". Raises as NServerDecodeTable.
Variant NServerDecodeList(const QString &AText, int ACount);

// The process's session: its own (made on first use, ended at exit), or the one the innermost
// NServerScope puts in its place.
TNServer &NServer();

// Puts a session (an update server's, a test's) in the place of the process's session for the
// life of the scope and gives the place back when it ends; scopes nest. The session is not owned
// and must outlive the scope. Main thread.
class NServerScope
{
public:
    explicit NServerScope(TNServer &ASession);
    ~NServerScope();
    NServerScope(const NServerScope &) = delete;
    NServerScope &operator=(const NServerScope &) = delete;

private:
    TNServer *FPrevious;
};
