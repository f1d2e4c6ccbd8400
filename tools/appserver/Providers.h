#pragma once

#include "platform/core/Exception.h"
#include "platform/xml/XMLDom.h"

#include <QString>

#include <functional>
#include <map>
#include <mutex>

// The providers of the development server: the task documents a client sends are answered here,
// by the provider named by the task's root element. A table from provider name to handler keeps
// the dispatch open for providers added later. Also the server's users, certificates and
// sessions (TServerModel).

// The error codes the server answers with in its error documents.
namespace ServerErrorCode {
inline constexpr int LoginFailed = 1;
inline constexpr int UnknownProvider = 2;
inline constexpr int BadRequest = 3;
inline constexpr int TrustCode = 4;
inline constexpr int UnknownJob = 5;
inline constexpr int JobIncomplete = 6;
inline constexpr int CertificateRejected = 7;
inline constexpr int SessionNotFound = 8; // the client treats it as a session the server dropped
} // namespace ServerErrorCode

// A failure a provider reports to the client: the server answers "error:" and an error document
// with the code and the message.
class EServerTaskError : public Exception
{
public:
    EServerTaskError(int code, QString message)
        : Exception(std::move(message))
        , FCode(code)
    {}
    const char *ClassName() const override { return "EServerTaskError"; }
    int Code() const { return FCode; }

private:
    int FCode;
};

// How the server answers the session check before a login.
enum class TSessionConflict {
    None,      // never a conflict
    Ask,       // always a conflict the user may resolve by closing the old session
    Deny,      // always a conflict that forbids the login
    OpenLogins // a conflict (that may be resolved) when the login has an open session
};

struct TServerModelConfig
{
    std::map<QString, QString> Users;        // login → password
    std::map<QString, QString> Certificates; // certificate serial number → login
    TSessionConflict Conflict = TSessionConflict::OpenLogins;
    QString ServerVersion;
};

// Users, certificates and open sessions. Logins compare ignoring case; "nobody" with the empty
// password is always a user. Thread-safe. Failures raise EServerTaskError.
class TServerModel
{
public:
    explicit TServerModel(const TServerModelConfig &config);

    const TServerModelConfig &Config() const { return FConfig; }
    // The login of a known password hash, or raises LoginFailed. A non-empty new hash replaces
    // the user's password.
    QString CheckPassword(const QString &login, const QString &hash, const QString &newHash);
    // The login a certificate serial number belongs to, or raises CertificateRejected.
    QString CertificateUser(const QString &serialNumber) const;
    bool HasOpenSession(const QString &login) const;
    // Opens a session (closing the login's earlier ones: the user agreed to replace them).
    qint64 OpenSession(const QString &login);
    // Closes the session; false when it was not open.
    bool CloseSession(qint64 sessionID);
    // Raises SessionNotFound unless the session is open.
    void CheckSession(qint64 sessionID) const;

private:
    struct TSession
    {
        QString Login;
    };
    TServerModelConfig FConfig;
    mutable std::mutex FLock;
    std::map<QString, QString> FHashes; // lower-case login → password hash
    std::map<QString, QString> FNames;  // lower-case login → login as configured
    std::map<qint64, TSession> FSessions;
    qint64 FNextSession = 1001;
};

// The attribute's text, empty when absent.
QString TaskAttr(const IXMLDOMElement &task, const QString &name);

// What a provider handler gets: the model, the task's root element, the session id of the
// request. The handler answers the reply text (a result document or an error text) or raises
// EServerTaskError.
struct TTaskContext
{
    TServerModel &Model;
    IXMLDOMElement Task;
    qint64 SessionID = 0;

    QString Action() const { return Attr(QStringLiteral("action")); }
    QString Attr(const QString &name) const { return TaskAttr(Task, name); }
};

using TProviderHandler = std::function<QString(const TTaskContext &)>;
// Provider name (upper case) → handler.
using TProviderTable = std::map<QString, TProviderHandler>;

// SESSIONPROVIDER, PUBLIC, DATASETFETCH and ECHO (a test provider: "echo" answers the task as
// received, "text" the text of its TEXT element as it is, "payload" a document of about `size`
// bytes).
TProviderTable StandardProviders();
