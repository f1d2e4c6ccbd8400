#include "updater/server/NServerMain.h"

#include "basalt/utils/NXMLUtils.h"
#include "platform/codec/Md5.h"
#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/gui/MessageBox.h"
#include "platform/text/Encodings.h"
#include "platform/text/IniFile.h"
#include "updater/server/ClientIniParams.h"
#include "updater/server/NError.h"
#include "updater/server/NServerConn.Corba.h"
#include "updater/server/NServerConn.Http.h"
#include "updater/server/NServerExec.h"
#include "updater/server/NServerJobs.h"

#include <QDate>
#include <QDateTime>
#include <QtDebug>

#include <cmath>
#include <memory>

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
    if (AMode != QLatin1String("HTTP"))
        return TCorbaIntf::Create(AIni);
    if (AIni)
        return MakeCom<TfxHTTPConnection>(*AIni);
    return MakeCom<TfxHTTPConnection>(TfxHTTPConnection::TReadSetting(
            [](const QString &, const QString &AIdent) { return GetClientIniParam(AIdent); }));
}

std::mutex g_HooksLock;
TNServerConnectionFactory g_ConnectionFactory;
std::function<void(const QString &)> g_LogProc;

void Log(const QString &AText)
{
    std::function<void(const QString &)> proc;
    {
        std::lock_guard lock(g_HooksLock);
        proc = g_LogProc;
    }
    if (proc)
        proc(AText);
    else
        qInfo().noquote() << AText;
}

bool FlagValue(const QString &AText)
{
    return AText.isEmpty() || AText.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}

QString ServerKey(TMemIniFile *AIni, const QString &AName)
{
    return AIni ? AIni->ReadString(QStringLiteral("SERVER"), AName, QString())
                : GetClientIniParam(AName);
}

ComPtr<INServerTask> SessionTask(TNServer *AServer, const QString &AAction)
{
    return GetNServerTaskIntf(AServer, NTASK_PROVIDER, QStringLiteral("SESSIONPROVIDER"), AAction);
}

double Today()
{
    return double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

// The required child of a reply's root; raises the XML format error when it is missing.
IXMLNode RequiredChild(const IXMLNode &ARoot, const QString &AName)
{
    return XMLPr::FindNode(ARoot, AName);
}

TNServerFieldDefs FieldsFromXML(const IXMLNode &AParent)
{
    TNServerFieldDefs defs;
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

// The quoted value after a marker such as recordCount=, e.g. recordCount="12".
QString QuotedValue(const QString &AText, const QString &AName)
{
    return XMLResponsePr::ExtractVal(AText, AName + QStringLiteral("=\""), QStringLiteral("\""));
}

std::unique_ptr<TNServer> &OwnSession()
{
    static std::unique_ptr<TNServer> session = std::make_unique<TNServer>();
    return session;
}

TNServer *g_Current = nullptr;

} // namespace

void SetNServerConnectionFactory(TNServerConnectionFactory AFactory)
{
    std::lock_guard lock(g_HooksLock);
    g_ConnectionFactory = std::move(AFactory);
}

void SetNServerLogProc(std::function<void(const QString &)> AProc)
{
    std::lock_guard lock(g_HooksLock);
    g_LogProc = std::move(AProc);
}

// ---- metadata

void TNServerMetadata::LoadFromXML(const QString &AXML)
{
    const IXMLNode root = XMLPr::Load(AXML);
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
        Done();
    } catch (const std::exception &e) {
        // A destructor cannot raise; Close(false) already swallowed the logout's failure.
        Log(QStringLiteral("NServer done error: ") + QString::fromUtf8(e.what()));
    }
}

QString TNServer::GetServerMode(TMemIniFile *AIni)
{
    return ServerKey(AIni, QStringLiteral("ServerMode")).toUpper();
}

void TNServer::Init(const ComPtr<INServerConnection> &AIntf)
{
    Done();
    std::lock_guard lock(FIntfLock);
    FIntf = AIntf;
}

void TNServer::Init(TMemIniFile *AIni)
{
    const QString mode = GetServerMode(AIni).toUpper();
    TNServerConnectionFactory factory;
    {
        std::lock_guard lock(g_HooksLock);
        factory = g_ConnectionFactory;
    }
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
    if (FIntf)
        FIntf->Disconnect();
}

void TNServer::SetSessionID(int64_t AID)
{
    std::lock_guard lock(FIntfLock);
    FIntf->SetSessionID(AID);
}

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
    CheckInactive();
    if (!Initialized())
        Init(static_cast<TMemIniFile *>(nullptr));
    try {
        Connect(AUserName, false);
        CheckSessions(AUserName, QString());
        const ComPtr<INServerTask> task = SessionTask(this, QStringLiteral("login"));
        task->SetAttr(QStringLiteral("LOGIN"), AUserName);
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
        SetSessionID(FSessionID);
        FActive = true;
    } catch (...) {
        FActive = false;
        Disconnect();
        throw;
    }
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
    try {
        Connect(AUserName, true);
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
        FUserName = VarToStr(XMLPr::GetAttrDef(result, QStringLiteral("USER_NAME"), QString()));
        FBudget_ID = ABudget_ID;
        FWorkDate = AWorkDate;
        SetSessionID(FSessionID);
    } catch (...) {
        Disconnect();
        throw;
    }
    FActive = true;
}

void TNServer::Close(bool ARaise)
{
    if (!FActive)
        return;
    DisableInteractive();
    std::exception_ptr failure;
    try {
        {
            std::lock_guard lock(FIntfLock);
            FIntf->BeforeLogout();
        }
        const ComPtr<INServerTask> task = SessionTask(this, QStringLiteral("logout"));
        task->SetAttr(QStringLiteral("SESSION_ID"), QString::number(FSessionID));
        task->Exec();
    } catch (const std::exception &e) {
        const auto *error = dynamic_cast<const Exception *>(&e);
        Log(QStringLiteral("NServer logout error: ")
            + (error ? error->Message() : QString::fromUtf8(e.what())));
        failure = std::current_exception();
    }
    try {
        Disconnect();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    EnableInteractive();
    FActive = false;
    if (failure && ARaise)
        std::rethrow_exception(failure);
}

void TNServer::OpenNoBody()
{
    if (FActive && FUserName.toLower() == QLatin1String("nobody"))
        return;
    Close(false);
    Open(QStringLiteral("nobody"), QString(), 0, Today());
}

bool TNServer::AcquireInteractive()
{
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
    if (VarIsArray(answer)) {
        status.globalWorkAmount = answer.GetElement(0).AsInteger();
        status.globalCompletionStatus = answer.GetElement(1).AsInteger();
        status.globalTaskName = VarToStr(answer.GetElement(2));
        status.localWorkAmount = answer.GetElement(3).AsInteger();
        status.localCompletionStatus = answer.GetElement(4).AsInteger();
        status.localTaskName = VarToStr(answer.GetElement(5));
        return status;
    }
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
    if (VarIsArray(answer))
        metadata.LoadFromVariant(answer);
    else
        metadata.LoadFromXML(VarToStr(answer));
    return metadata;
}

ComPtr<INServerJob> TNServer::ExecJob(const IXMLNode &ADoc,
                                      bool AWait,
                                      const TNServerJobResultProc &AResultProc)
{
    const ComPtr<TNServerJob> job = MakeCom<TNServerJob>(this, ADoc, TNServerJob::FLAG_SEND_FIRST);
    job->Run(AWait, AResultProc);
    return job;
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
    task->SetAttr(QStringLiteral("dataVersion"), QString::number(ADataVersion, 'f', 4));
    task->SetAttr(QStringLiteral("zip_result"),
                  FServerCompression ? QStringLiteral("1") : QStringLiteral("0"));
    const QString reply = task->Exec();

    ARecordCount = QuotedValue(reply, QStringLiteral("recordCount")).toInt();
    const int fieldCount = QuotedValue(reply, QStringLiteral("fieldCount")).toInt();
    const int rowCount = QuotedValue(reply, QStringLiteral("rowCount")).toInt();
    const int headerCount = QuotedValue(reply, QStringLiteral("headerCount")).toInt();
    const int deletedCount = QuotedValue(reply, QStringLiteral("deletedCount")).toInt();
    ADataVersion = QuotedValue(reply, QStringLiteral("dataVersion"))
                           .replace(QLatin1Char(','), QLatin1Char('.'))
                           .toDouble();
    AFinished = QuotedValue(reply, QStringLiteral("finished")) == QLatin1String("1");

    QString section;
    XMLResponsePr::ExtractCData(reply, QStringLiteral("HEADER"), section);
    AHeader = NServerDecodeList(section, headerCount);
    XMLResponsePr::ExtractCData(reply, QStringLiteral("DELETED"), section);
    ADeleted = NServerDecodeList(section, deletedCount);
    XMLResponsePr::ExtractCData(reply, QStringLiteral("RESULT"), section);
    return NServerDecodeTable(section, fieldCount, rowCount);
}

QString TNServer::ConnectionMode()
{
    std::lock_guard lock(FIntfLock);
    return FIntf ? FIntf->GetConnectionMode() : QString();
}

// ---- encodings

QString NServerPasswordHash(const QString &APassword)
{
    return QStringLiteral("ver3:") + Md5Hex(EncodeText(APassword, TEncoding::Ansi), true);
}

QString NServerCurDate(double ADateTime)
{
    QString text;
    const double days = std::trunc(ADateTime);
    if (days > 0)
        text = QDate(1899, 12, 30).addDays(qint64(days)).toString(QStringLiteral("yyyy-MM-dd"));
    const double fraction = std::fabs(ADateTime - days);
    if (fraction > 0) {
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
            if (++i < AText.size())
                value += AText.at(i);
        } else if (c == QLatin1Char(';')) {
            AStore(row, column++, value);
            value.clear();
        } else if (c == QLatin1Char('\n')) {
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
    if (ACount < 0 || ACount > AText.size() + 1)
        throw ENError(Format(SFetchSizeMismatch, {ACount, AText.size() + 1}), -1);
}

} // namespace

Variant NServerDecodeTable(const QString &AText, int AFieldCount, int ARowCount)
{
    CheckAnnouncedCount(AText, ARowCount < 0 ? -1 : qint64(AFieldCount) * ARowCount);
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
        if (index < ACount)
            data.PutElement(index, AValue);
        ++index;
    });
    return data;
}

// ---- the process's session

TNServer &NServer()
{
    return g_Current ? *g_Current : *OwnSession();
}

TNServer *ReplaceNServer(TNServer *ASession)
{
    TNServer *previous = &NServer();
    g_Current = ASession;
    return previous;
}
