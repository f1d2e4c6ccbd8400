/*
 * Implements the client's session with the application server: its transport, the calls made on
 * it, and the text encodings of fetch requests and replies. Init builds a transport (a registered
 * factory first, otherwise HTTP or the interface library) and reads the compression and
 * interactive flags; Done runs Close(false) and drops the transport. Most transport calls run
 * under FIntfLock; ProcessJobUtf8 releases the lock when the transport reports concurrent jobs,
 * and StartJobUtf8 takes it only to copy the transport. Replies that come as either arrays or XML
 * are turned into job status and metadata. NServer() returns the innermost scoped session, or a
 * process-wide one made on first use.
 */
#include "updater/server/NServerMain.h"

#include "basalt/utils/NXMLUtils.h"
#include "platform/codec/Md5.h"
#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/text/Encodings.h"
#include "platform/text/IniFile.h"
#include "updater/server/ClientIniParams.h"
#include "updater/server/NError.h"
#include "updater/server/NServerConn.Corba.h"
#include "updater/server/NServerConn.Http.h"

#include <QDate>
#include <QDateTime>

#include <cmath>
#include <memory>
#include <utility>

TResourceString SNServerSessionExists("Для пользователя с логином '%s' уже существует открытая "
                                      "сессия. Вход в систему невозможен.");
TResourceString SNServerSessionReplace(
        "Для пользователя с логином '%s' уже существует открытая сессия, которая будет закрыта в "
        "случае создания новой. Продолжить с закрытием старой сессии?");

namespace {

// The product's transports: HTTP, or the server-interface library for any other mode. Without an
// ini file object the settings come from the client parameter list.
ComPtr<INServerConnection> StandardConnection(const QString &AMode, TMemIniFile *AIni)
{
    // Any mode other than exactly "HTTP" goes to TCorbaIntf, even with a null ini. Callers pass
    // the mode already upper-cased.
    if (AMode != QLatin1String("HTTP"))
        return TCorbaIntf::Create(AIni);
    if (AIni)
        return MakeCom<TfxHTTPConnection>(*AIni);
    // Each setting is looked up by its identifier alone; the section name passed to the reader is
    // ignored.
    return MakeCom<TfxHTTPConnection>(TfxHTTPConnection::TReadSetting(
            [](const QString &, const QString &AIdent) { return GetClientIniParam(AIdent); }));
}

bool FlagValue(const QString &AText)
{
    // An empty value counts as true, so a missing key leaves the flag on. "true" in any case also
    // gives true; "0", "false" or "yes" give false.
    return AText.isEmpty() || AText.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}

QString ServerKey(TMemIniFile *AIni, const QString &AName)
{
    return AIni ? AIni->ReadString(QStringLiteral("SERVER"), AName, QString())
                : GetClientIniParam(AName);
}

// The required child of a reply's root; raises the XML format error when it is missing.
IXMLNode RequiredChild(const IXMLNode &ARoot, const QString &AName)
{
    return XMLPr::FindNode(ARoot, AName);
}

TNServerFieldDefs FieldsFromXML(const IXMLNode &AParent)
{
    TNServerFieldDefs defs;
    // Only element children describe fields; text or comment nodes between them are skipped. A
    // missing attribute reads as 0 or an empty name.
    for (const IXMLNode &node : XMLPr::GetChildNodes(AParent)) {
        if (node.nodeType() != NODE_ELEMENT)
            continue;
        TNServerFieldDef def;
        def.DataType = TNDataType(XMLPr::GetAttrDef(node, QStringLiteral("type"), 0).AsInteger());
        def.Name = VarToStr(XMLPr::GetAttrDef(node, QStringLiteral("name"), QString()));
        def.Length = XMLPr::GetAttrDef(node, QStringLiteral("len"), 0).AsInteger();
        def.Scale = XMLPr::GetAttrDef(node, QStringLiteral("scale"), 0).AsInteger();
        defs.append(def);
    }
    return defs;
}

TNServerFieldDefs FieldsFromVariant(const Variant &AData)
{
    const Variant types = AData.GetElement(0);
    const Variant names = AData.GetElement(1);
    const Variant lengths = AData.GetElement(2);
    const Variant scales = AData.GetElement(3);
    TNServerFieldDefs defs;
    // The count comes from the names array alone, and the types, lengths and scales are read at
    // the same indexes.
    const int count = VarArrayHighBound(names, 1) + 1;
    for (int i = 0; i < count; ++i) {
        TNServerFieldDef def;
        def.DataType = TNDataType(types.GetElement(i).AsInteger());
        def.Name = VarToStr(names.GetElement(i));
        def.Length = lengths.GetElement(i).AsInteger();
        def.Scale = scales.GetElement(i).AsInteger();
        defs.append(def);
    }
    return defs;
}

std::unique_ptr<TNServer> &OwnSession()
{
    // A function-local static is made on the first call to NServer() and destroyed at process
    // exit, which runs ~TNServer and so Done.
    static std::unique_ptr<TNServer> session = std::make_unique<TNServer>();
    return session;
}

// The session an NServerScope put in the place of the process's own; nullptr for none.
TNServer *&ScopedSession()
{
    static TNServer *session = nullptr;
    return session;
}

} // namespace

// ---- metadata

void TNServerMetadata::LoadFromXML(const QString &AXML)
{
    const IXMLNode root = XMLPr::Load(AXML);
    // The three sections are read in order. If the second lookup raises, Fields has already been
    // replaced while Header and Params keep their old values.
    Fields = FieldsFromXML(RequiredChild(root, QStringLiteral("fields")));
    Header = FieldsFromXML(RequiredChild(root, QStringLiteral("header")));
    Params = FieldsFromXML(RequiredChild(root, QStringLiteral("params")));
}

void TNServerMetadata::LoadFromVariant(const Variant &AData)
{
    Fields = FieldsFromVariant(AData.GetElement(0));
    Header = FieldsFromVariant(AData.GetElement(1));
    Params = FieldsFromVariant(AData.GetElement(2));
}

// ---- session

TNServer::TNServer() = default;

TNServer::~TNServer()
{
    try {
        // Done ends with Close(false), which logs a failed logout instead of raising it. Only
        // std::exception is caught here.
        Done();
    } catch (const std::exception &e) {
        // A destructor cannot raise; Close(false) already swallowed the logout's failure.
        ServerLog(QStringLiteral("NServer done error: ") + QString::fromUtf8(e.what()));
    }
}

QString TNServer::GetServerMode(TMemIniFile *AIni)
{
    return ServerKey(AIni, QStringLiteral("ServerMode")).toUpper();
}

void TNServer::Init(const ComPtr<INServerConnection> &AIntf)
{
    // Done takes FIntfLock itself, so the lock is taken only after it returns, because std::mutex
    // is not recursive. The old session is closed over the old transport before the new one is
    // stored.
    Done();
    std::lock_guard lock(FIntfLock);
    FIntf = AIntf;
}

void TNServer::Init(TMemIniFile *AIni)
{
    const QString mode = GetServerMode(AIni).toUpper();
    // A connection factory registered with ServerServices takes precedence over the built-in
    // transports.
    const TNServerConnectionFactory factory = ServerServices::Current().ConnectionFactory;
    Init(factory ? factory(mode, AIni) : StandardConnection(mode, AIni));
    FClientCompression = FlagValue(ServerKey(AIni, QStringLiteral("ClientCompression")));
    FServerCompression = FlagValue(ServerKey(AIni, QStringLiteral("ServerCompression")));
    FInteractive = FlagValue(ServerKey(AIni, QStringLiteral("Interactive")));
}

void TNServer::Done()
{
    Close(false);
    ComPtr<INServerConnection> intf;
    {
        std::lock_guard lock(FIntfLock);
        // The transport is moved out under the lock, but its reference is released when intf
        // leaves scope, after the lock is gone.
        intf = std::move(FIntf);
    }
}

void TNServer::CheckInit() const
{
    if (!FIntf)
        throw Exception(QStringLiteral("Server connection is not initialized"));
}

void TNServer::CheckActive() const
{
    if (!FActive)
        throw Exception(QStringLiteral("Server connection not active"));
}

void TNServer::CheckInactive() const
{
    if (FActive)
        throw Exception(QStringLiteral("Server connection already active"));
}

void TNServer::Connect(const QString &AUserName, bool ACertLogin)
{
    std::lock_guard lock(FIntfLock);
    FIntf->Connect(AUserName, ACertLogin);
}

void TNServer::Disconnect()
{
    std::lock_guard lock(FIntfLock);
    // Unlike Connect and SetSessionID, this tolerates a session that has no transport.
    if (FIntf)
        FIntf->Disconnect();
}

void TNServer::DisconnectAfterFailure() noexcept
{
    try {
        // Only std::exception is caught and logged, so the login's own error is the one that
        // reaches the caller.
        Disconnect();
    } catch (const std::exception &e) {
        ServerLog(QStringLiteral("NServer disconnect error: ") + QString::fromUtf8(e.what()));
    }
}

void TNServer::SetSessionID(int64_t AID)
{
    std::lock_guard lock(FIntfLock);
    FIntf->SetSessionID(AID);
}

bool TNServer::AcquireInteractive()
{
    // The check and the increment need no lock because the count is used only from the main
    // thread. A true result leaves the count at 1, and the caller must call EnableInteractive to
    // release it.
    if (FInteractiveLockCount != 0)
        return false;
    DisableInteractive();
    return true;
}

QString TNServer::ProcessJob(const QString &ATask)
{
    std::lock_guard lock(FIntfLock);
    return FIntf->ProcessJob(ATask, FClientCompression);
}

void TNServer::ProcessJobUtf8(const QString &ATask, TPackedReply &AReply)
{
    std::unique_lock lock(FIntfLock);
    // The connection is held while it is used, even when a reconnection replaces it meanwhile.
    const ComPtr<INServerConnection> intf = FIntf;
    // If the transport allows concurrent jobs, the lock is released so that calls from the poll
    // thread and the main thread can overlap. Otherwise it is held until the reply arrives, which
    // serialises them.
    if (intf->ConcurrentJobs())
        lock.unlock();
    // AReply is filled by the transport. The text is not decoded here, so the reply stays packed
    // as the server sent it.
    intf->ProcessJobUtf8(ATask, FClientCompression, AReply);
}

namespace {

// A call over a transport that sends nothing ahead: made when it is finished.
class TDeferredJobCall final : public TJobCallAhead
{
public:
    TDeferredJobCall(TNServer &AServer, QString ATask)
        : FServer(AServer)
        , FTask(std::move(ATask))
    {}

    // The task is sent only now, through ProcessJobUtf8 with its usual locking, so the session
    // must outlive this object.
    void Finish(TPackedReply &AReply) override { FServer.ProcessJobUtf8(FTask, AReply); }

private:
    TNServer &FServer;
    QString FTask;
};

} // namespace

std::unique_ptr<TJobCallAhead> TNServer::StartJobUtf8(const QString &ATask)
{
    ComPtr<INServerConnection> intf;
    {
        std::lock_guard lock(FIntfLock);
        // Only the copy is made under the lock. ConcurrentJobs and StartJobUtf8 below run on the
        // copied reference without it.
        intf = FIntf;
    }
    if (intf && intf->ConcurrentJobs())
        if (std::unique_ptr<TJobCallAhead> call = intf->StartJobUtf8(ATask, FClientCompression))
            return call;
    return std::make_unique<TDeferredJobCall>(*this, ATask);
}

int TNServer::StartJob(const QString &ATask)
{
    std::lock_guard lock(FIntfLock);
    return FIntf->StartJob(ATask);
}

bool TNServer::CancelJob(int AJobID)
{
    std::lock_guard lock(FIntfLock);
    return FIntf->CancelJob(AJobID);
}

TNServerJobStatus TNServer::GetJobStatus(int AJobID)
{
    Variant answer;
    {
        std::lock_guard lock(FIntfLock);
        answer = FIntf->GetJobStatus(AJobID);
    }
    TNServerJobStatus status;
    // The array form has six elements in this order: global amount, completion and task name, then
    // the same three for the local step.
    if (VarIsArray(answer)) {
        status.globalWorkAmount = answer.GetElement(0).AsInteger();
        status.globalCompletionStatus = answer.GetElement(1).AsInteger();
        status.globalTaskName = VarToStr(answer.GetElement(2));
        status.localWorkAmount = answer.GetElement(3).AsInteger();
        status.localCompletionStatus = answer.GetElement(4).AsInteger();
        status.localTaskName = VarToStr(answer.GetElement(5));
        return status;
    }
    // The XML form carries the same six values as attributes of the <status> child.
    const IXMLNode node = RequiredChild(XMLPr::Load(VarToStr(answer)), QStringLiteral("status"));
    const auto attr = [&node](const char *AName) {
        return XMLPr::GetAttr(node, QString::fromLatin1(AName));
    };
    status.globalWorkAmount = attr("global_work_amount").AsInteger();
    status.globalCompletionStatus = attr("global_completion_status").AsInteger();
    status.globalTaskName = VarToStr(attr("global_task_name"));
    status.localWorkAmount = attr("local_work_amount").AsInteger();
    status.localCompletionStatus = attr("local_completion_status").AsInteger();
    status.localTaskName = VarToStr(attr("local_task_name"));
    return status;
}

QString TNServer::FetchJob(int AJobID)
{
    std::lock_guard lock(FIntfLock);
    return FIntf->FetchJob(AJobID);
}

TNServerMetadata TNServer::GetMetadata(const QString &AProviderName)
{
    Variant answer;
    {
        std::lock_guard lock(FIntfLock);
        answer = FIntf->GetMetadata(AProviderName);
    }
    TNServerMetadata metadata;
    // The transport decides the form: a variant array is read positionally, and anything else is
    // treated as XML text.
    if (VarIsArray(answer))
        metadata.LoadFromVariant(answer);
    else
        metadata.LoadFromXML(VarToStr(answer));
    return metadata;
}

QString TNServer::ConnectionMode()
{
    std::lock_guard lock(FIntfLock);
    return FIntf ? FIntf->GetConnectionMode() : QString();
}

// ---- encodings

QString NServerPasswordHash(const QString &APassword)
{
    // Md5Hex's second argument gives the upper-case hex. The password is encoded in the ANSI code
    // page, so characters outside that page do not survive into the hash.
    return QStringLiteral("ver3:") + Md5Hex(EncodeText(APassword, TEncoding::Ansi), true);
}

QString NServerCurDate(double ADateTime)
{
    QString text;
    const double days = std::trunc(ADateTime);
    // Day 0 is 1899-12-30. For example, 1.5 gives days 1, so the text is "1899-12-31"; the
    // fraction 0.5 gives 43200000 ms, so "T12:00:00.000" is appended.
    if (days > 0)
        text = QDate(1899, 12, 30).addDays(qint64(days)).toString(QStringLiteral("yyyy-MM-dd"));
    // For a negative value only the time is written. For example, -1.25 gives days -1, no date,
    // and the fraction 0.25 gives "T06:00:00.000".
    const double fraction = std::fabs(ADateTime - days);
    if (fraction > 0) {
        // Rounding a fraction close to 1 could give 86400000 ms, which QTime cannot represent, so
        // the value is clamped to the last millisecond of the day.
        const qint64 ms = qMin<qint64>(qint64(std::llround(fraction * 86400000.0)), 86399999);
        text += QLatin1Char('T')
                + QTime::fromMSecsSinceStartOfDay(int(ms)).toString(QStringLiteral("HH:mm:ss.zzz"));
    }
    return text;
}

QString NServerEncodeArray(const Variant &AValue)
{
    const QString empty = QStringLiteral("emptyArray");
    if (!VarIsArray(AValue))
        return empty;
    const int low = VarArrayLowBound(AValue, 1);
    const int high = VarArrayHighBound(AValue, 1);
    if (high < low)
        return empty;
    QStringList items;
    for (int i = low; i <= high; ++i) {
        QString item;
        for (const QChar c : VarToStr(AValue.GetElement(i))) {
            // For example, the elements "a;b" and "c" encode as "a\;b;c". Carriage returns are not
            // escaped.
            if (c == QLatin1Char('\n') || c == QLatin1Char(';') || c == QLatin1Char('\\'))
                item += QLatin1Char('\\');
            item += c;
        }
        items.append(item);
    }
    return items.join(QLatin1Char(';'));
}

namespace {

// Splits a section into values: "\" takes the next character literally, ";" ends a value, a line
// feed ends a value and its row, carriage returns are skipped. A value is kept only when a ";" or
// a line feed ends it. AStore(row, column, value) receives each.
template<class Store>
void SplitSection(const QString &AText, Store AStore)
{
    QString value;
    int row = 0;
    int column = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText.at(i);
        if (c == QLatin1Char('\r'))
            continue;
        if (c == QLatin1Char('\\')) {
            // A "\" at the very end of the text has nothing to take and is dropped.
            if (++i < AText.size())
                value += AText.at(i);
        } else if (c == QLatin1Char(';')) {
            AStore(row, column++, value);
            value.clear();
        } else if (c == QLatin1Char('\n')) {
            // The post-increment stores the value in the row it ends and only then moves on. For
            // example, "a;b\nc\n" gives (0,0,a), (0,1,b) and (1,0,c), while a trailing "d" with no
            // terminator would be lost.
            AStore(row++, column, value);
            column = 0;
            value.clear();
        } else {
            value += c;
        }
    }
}

TResourceString SFetchSizeMismatch(
        "Ответ сервера не согласован: объявлено %d значений, а передано не более %d");

// Every value of a section ends with its own ";" or line feed, so a section cannot hold more
// values than it has characters: a reply announcing more is refused before the array for them is
// made, which could otherwise take all memory.
void CheckAnnouncedCount(const QString &AText, qint64 ACount)
{
    // The limit is the text's length plus one. For example, "a;b\n" has 4 characters, so any count
    // above 5 is refused with error code -1.
    if (ACount < 0 || ACount > AText.size() + 1)
        throw ENError(Format(SFetchSizeMismatch, {ACount, AText.size() + 1}), -1);
}

} // namespace

Variant NServerDecodeTable(const QString &AText, int AFieldCount, int ARowCount)
{
    // A negative row count becomes -1 and is refused. The product is taken in 64 bits, so 100000
    // fields times 100000 rows reaches the check as 10^10 instead of wrapping around as an int.
    CheckAnnouncedCount(AText, ARowCount < 0 ? -1 : qint64(AFieldCount) * ARowCount);
    // The field index is the first dimension and the row the second, so each value is stored at
    // (column, row).
    Variant data = VarArrayCreate({0, AFieldCount - 1, 0, ARowCount - 1}, varVariant);
    SplitSection(AText, [&](int ARow, int AColumn, const QString &AValue) {
        // Values beyond the announced size cannot be stored: the reply is inconsistent.
        if (ARow < ARowCount && AColumn < AFieldCount)
            data.PutElement({AColumn, ARow}, AValue);
    });
    return data;
}

Variant NServerDecodeList(const QString &AText, int ACount)
{
    CheckAnnouncedCount(AText, ACount);
    Variant data = VarArrayCreate({0, ACount - 1}, varVariant);
    int index = 0;
    SplitSection(AText, [&](int, int, const QString &AValue) {
        // Every value advances the index, but only the first ACount are stored. Values beyond that
        // are counted and then dropped.
        if (index < ACount)
            data.PutElement(index, AValue);
        ++index;
    });
    return data;
}

// ---- the process's session

TNServer &NServer()
{
    TNServer *scoped = ScopedSession();
    // A scoped session takes precedence, and the own session is created only if it is ever reached
    // here.
    return scoped ? *scoped : *OwnSession();
}

NServerScope::NServerScope(TNServer &ASession)
    : FPrevious(std::exchange(ScopedSession(), &ASession))
{}

NServerScope::~NServerScope()
{
    // The scope's destructor restores exactly what its constructor replaced. Scopes that end out
    // of order would restore a stale session.
    ScopedSession() = FPrevious;
}
