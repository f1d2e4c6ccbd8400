/*
 * Implements the development server's task providers and its user and session model.
 * StandardProviders maps provider tag names to handler functions, and each handler reads the
 * task's action and attributes through TTaskContext, then returns a reply document or raises
 * EServerTaskError. TServerModel holds the configured users with their password hashes and the
 * open sessions, guarded by one mutex. SESSIONPROVIDER opens and closes sessions, DATASETFETCH and
 * ECHO check the task's session before acting, and PUBLIC needs none.
 */
#include "tools/appserver/Providers.h"

#include "basalt/utils/StrUtil.h"
#include "tools/appserver/DataSetProvider.h"
#include "tools/appserver/WireFormat.h"

#include <QRegularExpression>

#include <utility>
#include <vector>

namespace {

using TAttrs = std::vector<std::pair<QString, QString>>;

// A one-element result document.
QString ResultDoc(const QString &root, const TAttrs &attrs)
{
    // Attributes are written in the order given, which is how LoginReply puts the session first.
    const IXMLDOMElement element = NewReplyRoot(root);
    for (const auto &[name, value] : attrs)
        element.setAttribute(name, value);
    return element.xml();
}

// Marked noreturn so each provider can end with this call instead of a return value.
[[noreturn]] void UnknownAction(const TTaskContext &task)
{
    throw EServerTaskError(ServerErrorCode::UnknownProvider,
                           QStringLiteral("Неизвестное действие \"%1\" провайдера %2.")
                                   .arg(task.Action(), task.Task.tagName()));
}

// The login's budget and work date, checked so that a client sending them malformed learns it.
TAttrs LoginAttrs(const TTaskContext &task)
{
    // BUDGET_ID must parse as a 64-bit integer, and CURDATE must be four, two and two digits
    // joined by "-", optionally followed by "T", a time and three digits of milliseconds. Only
    // this digit layout is checked, not whether the month or day exists.
    const QString budget = task.Attr(QStringLiteral("BUDGET_ID"));
    bool budgetOk = false;
    budget.toLongLong(&budgetOk);
    static const QRegularExpression dateFormat(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2}(T\\d{2}:\\d{2}:\\d{2}\\.\\d{3})?$"));
    const QString date = task.Attr(QStringLiteral("CURDATE"));
    if (!budgetOk || !dateFormat.match(date).hasMatch())
        throw EServerTaskError(ServerErrorCode::BadRequest,
                               QStringLiteral("Неверные BUDGET_ID \"%1\" или CURDATE \"%2\".")
                                       .arg(budget, date));
    return {{QStringLiteral("BUDGET_ID"), budget}, {QStringLiteral("CURDATE"), date}};
}

QString LoginReply(TServerModel &model, const QString &login, TAttrs attrs)
{
    const qint64 session = model.OpenSession(login);
    // SESSION_ID and USER_NAME go before the budget and date attributes.
    attrs.insert(attrs.begin(),
                 {{QStringLiteral("SESSION_ID"), QString::number(session)},
                  {QStringLiteral("USER_NAME"), login}});
    return ResultDoc(QStringLiteral("SESSIONPROVIDER"), attrs);
}

QString SessionProvider(const TTaskContext &task)
{
    TServerModel &model = task.Model;
    const QString action = task.Action();
    if (action == u"check_sessions_count") {
        QString login = task.Attr(QStringLiteral("LOGIN"));
        // Without LOGIN, the user is looked up by the certificate serial.
        if (login.isEmpty()) {
            try {
                login = model.CertificateUser(task.Attr(QStringLiteral("CertSN")));
            } catch (const EServerTaskError &) {
                // an unknown certificate has no session; the login itself will refuse it
            }
        }
        // The conflict modes work as follows: None reports no existing session, Ask always reports
        // one that may be overwritten, and Deny reports one that may not. Only OpenLogins checks
        // the sessions actually open, and it finds none for an empty login or the shared one.
        bool exists = false;
        bool canOverwrite = true;
        switch (model.Config().Conflict) {
        case TSessionConflict::None:
            break;
        case TSessionConflict::Ask:
            exists = true;
            break;
        case TSessionConflict::Deny:
            exists = true;
            canOverwrite = false;
            break;
        case TSessionConflict::OpenLogins:
            exists = !login.isEmpty() && model.HasOpenSession(login);
            break;
        }
        return ResultDoc(QStringLiteral("SESSIONPROVIDER"),
                         {{QStringLiteral("session_already_exists"), exists ? "1" : "0"},
                          {QStringLiteral("can_overwrite_session"), canOverwrite ? "1" : "0"}});
    }
    if (action == u"login") {
        // The budget and date are checked before the password, so a malformed request never
        // changes a password through NEW_PASSWORD.
        const TAttrs attrs = LoginAttrs(task);
        const QString login = model.CheckPassword(task.Attr(QStringLiteral("LOGIN")),
                                                  task.Attr(QStringLiteral("PASSWORD")),
                                                  task.Attr(QStringLiteral("NEW_PASSWORD")));
        return LoginReply(model, login, attrs);
    }
    if (action == u"crtlogin") {
        const TAttrs attrs = LoginAttrs(task);
        // The serial must be registered, while the certificate and signed phrase only have to be
        // non-empty; their content is not examined.
        const QString login = model.CertificateUser(task.Attr(QStringLiteral("CERTSN")));
        if (task.Attr(QStringLiteral("CERTIFICATE")).isEmpty()
            || task.Attr(QStringLiteral("SIGNEDPHRASE")).isEmpty())
            throw EServerTaskError(ServerErrorCode::CertificateRejected,
                                   QStringLiteral("Не переданы сертификат или подписанная фраза."));
        return LoginReply(model, login, attrs);
    }
    if (action == u"logout") {
        bool ok = false;
        const qint64 session = task.Attr(QStringLiteral("SESSION_ID")).toLongLong(&ok);
        // A non-numeric SESSION_ID and an unknown one both raise SessionNotFound.
        if (!ok || !model.CloseSession(session))
            throw EServerTaskError(ServerErrorCode::SessionNotFound,
                                   QStringLiteral("Сессия не найдена."));
        return ResultDoc(QStringLiteral("SESSIONPROVIDER"), {{QStringLiteral("result"), "ok"}});
    }
    UnknownAction(task);
}

QString PublicProvider(const TTaskContext &task)
{
    const QString action = task.Action();
    if (action == u"get_version_info") {
        const QString version = task.Model.Config().ServerVersion;
        return ResultDoc(QStringLiteral("PUBLIC"),
                         {{QStringLiteral("display_version"), version},
                          {QStringLiteral("kernel_display_version"), version}});
    }
    if (action == u"verify_cert") {
        // Only sign format "0" is accepted, and any cert that decodes from Base64 to at least one
        // byte passes.
        if (task.Attr(QStringLiteral("signFormat")) != u"0"
            || Base64DecodeArray(task.Attr(QStringLiteral("cert"))).isEmpty())
            throw EServerTaskError(ServerErrorCode::CertificateRejected,
                                   QStringLiteral("Сертификат не прошёл проверку."));
        return ResultDoc(QStringLiteral("PUBLIC"), {{QStringLiteral("verified"), "1"}});
    }
    UnknownAction(task);
}

QString DataSetFetchProvider(const TTaskContext &task)
{
    // The session is checked before the action, so with a closed session even an unknown action
    // reports the session error.
    task.Model.CheckSession(task.SessionID);
    if (task.Action() != u"fetch")
        UnknownAction(task);
    return SampleDataSetFetch(task.Task);
}

QString EchoProvider(const TTaskContext &task)
{
    task.Model.CheckSession(task.SessionID);
    const QString action = task.Action();
    if (action == u"echo")
        return task.Task.xml();
    if (action == u"text") {
        // The text of the TEXT element exactly as sent: replies of any shape for transport tests.
        const IXMLDOMNode text = task.Task.selectSingleNode(QStringLiteral("TEXT"));
        // A task without a TEXT element gets an empty reply.
        return text ? text.text() : QString();
    }
    if (action == u"payload") {
        bool ok = false;
        const int size = task.Attr(QStringLiteral("size")).toInt(&ok);
        if (!ok || size < 0)
            throw EServerTaskError(ServerErrorCode::BadRequest,
                                   QStringLiteral("Неверный размер \"%1\".")
                                           .arg(task.Attr(QStringLiteral("size"))));
        QString data;
        data.reserve(size + 16);
        for (int line = 0; data.size() < size; ++line)
            data += QStringLiteral("line %1\n").arg(line, 8, 10, QLatin1Char('0'));
        data.truncate(size);
        const IXMLDOMElement root = NewReplyRoot(QStringLiteral("ECHO"));
        const IXMLDOMDocument doc = root.ownerDocument();
        root.setAttribute(QStringLiteral("size"), size);
        const IXMLDOMElement element = doc.createElement(QStringLiteral("DATA"));
        element.appendChild(doc.createCDATASection(data));
        root.appendChild(element);
        return root.xml();
    }
    UnknownAction(task);
}

// Every updater logs in as the anonymous user at once: its sessions never exclude each other.
bool IsSharedLogin(const QString &login)
{
    return login.compare(QLatin1String("nobody"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString TaskAttr(const IXMLDOMElement &task, const QString &name)
{
    // A missing attribute comes back as null and becomes an empty string.
    const Variant value = task.getAttribute(name);
    return VarIsNull(value) ? QString() : value.AsString();
}

TServerModel::TServerModel(const TServerModelConfig &config)
    : FConfig(config)
{
    // emplace leaves a configured "nobody" untouched; otherwise the shared login is added with an
    // empty password.
    FConfig.Users.emplace(QStringLiteral("nobody"), QString());
    for (const auto &[login, password] : FConfig.Users) {
        // Hashes are keyed by the lowercased login for case-insensitive lookup, while FNames keeps
        // the configured spelling that CheckPassword returns.
        FHashes[login.toLower()] = PasswordHash(password);
        FNames[login.toLower()] = login;
    }
}

QString TServerModel::CheckPassword(const QString &login,
                                    const QString &hash,
                                    const QString &newHash)
{
    std::lock_guard lock(FLock);
    const auto it = FHashes.find(login.toLower());
    // The given hash is compared with the stored hash as sent, so the client supplies a hash, not
    // the password. A non-empty newHash replaces the stored one only after the old one matched.
    if (it == FHashes.end() || it->second != hash)
        throw EServerTaskError(ServerErrorCode::LoginFailed,
                               QStringLiteral("Неверное имя пользователя или пароль."));
    if (!newHash.isEmpty())
        it->second = newHash;
    return FNames.at(it->first);
}

QString TServerModel::CertificateUser(const QString &serialNumber) const
{
    const auto it = FConfig.Certificates.find(serialNumber);
    // An empty serial is refused even if it is registered.
    if (serialNumber.isEmpty() || it == FConfig.Certificates.end())
        throw EServerTaskError(ServerErrorCode::CertificateRejected,
                               QStringLiteral("Сертификат \"%1\" не зарегистрирован.")
                                       .arg(serialNumber));
    return it->second;
}

bool TServerModel::HasOpenSession(const QString &login) const
{
    // The shared login never reports an open session, so its users are never told of a conflict.
    if (IsSharedLogin(login))
        return false;
    std::lock_guard lock(FLock);
    for (const auto &[id, session] : FSessions)
        if (session.Login.compare(login, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

qint64 TServerModel::OpenSession(const QString &login)
{
    std::lock_guard lock(FLock);
    // For any other login, every existing session of that login, compared case-insensitively, is
    // dropped first. Session ids only rise and are never reused.
    if (!IsSharedLogin(login)) {
        std::erase_if(FSessions, [&](const auto &entry) {
            return entry.second.Login.compare(login, Qt::CaseInsensitive) == 0;
        });
    }
    const qint64 id = FNextSession++;
    FSessions[id] = TSession{login};
    return id;
}

bool TServerModel::CloseSession(qint64 sessionID)
{
    std::lock_guard lock(FLock);
    return FSessions.erase(sessionID) > 0;
}

void TServerModel::CheckSession(qint64 sessionID) const
{
    std::lock_guard lock(FLock);
    if (!FSessions.contains(sessionID))
        throw EServerTaskError(ServerErrorCode::SessionNotFound,
                               QStringLiteral("Сессия %1 не найдена или завершена.")
                                       .arg(sessionID));
}

TProviderTable StandardProviders()
{
    // The keys are the task tag names that route a task to its handler.
    return {
            {QStringLiteral("SESSIONPROVIDER"), SessionProvider},
            {QStringLiteral("PUBLIC"), PublicProvider},
            {QStringLiteral("DATASETFETCH"), DataSetFetchProvider},
            {QStringLiteral("ECHO"), EchoProvider},
    };
}
