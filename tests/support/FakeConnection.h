#pragma once

#include "basalt/utils/NXMLUtils.h"
#include "platform/core/Exception.h"
#include "updater/server/NServerIntf.h"

#include <QMap>
#include <QStringList>

#include <functional>
#include <mutex>

// A transport of our own for the session tests: it records every call and answers task documents
// by their action from a table (a missing action answers "<R/>"), job statuses from a list (the
// last one repeats) and fetches with FetchReply. Calls may come from the poll thread.
class TFakeConnection : public TInterfacedObject<INServerConnection>
{
public:
    // Answer per action; a reply beginning with "!" is raised as an Exception with the rest.
    QMap<QString, QString> Replies{
            {QStringLiteral("check_sessions_count"),
             QStringLiteral("<R session_already_exists=\"0\"/>")},
            {QStringLiteral("login"), QStringLiteral("<R SESSION_ID=\"77\"/>")},
            {QStringLiteral("crtlogin"),
             QStringLiteral("<R SESSION_ID=\"78\" USER_NAME=\"cert user\"/>")},
    };
    // Non-empty: Disconnect raises an Exception with this text (after recording the call).
    QString DisconnectError;
    // Replaces the table when set.
    std::function<QString(const IXMLNode &ATask)> OnProcess;
    QList<Variant> Statuses;
    QString FetchReply = QStringLiteral("<R fetched=\"1\"/>");
    Variant Metadata;

    QStringList Calls() const
    {
        std::lock_guard lock(FLock);
        return FCalls;
    }
    // The task documents sent, in order.
    QList<IXMLNode> Tasks() const
    {
        std::lock_guard lock(FLock);
        return FTasks;
    }
    void ClearCalls()
    {
        std::lock_guard lock(FLock);
        FCalls.clear();
        FTasks.clear();
    }

    QString GetConnectionMode() override { return QStringLiteral("FAKE"); }
    void Connect(const QString &AUserName, bool ACertLogin) override
    {
        Record(QStringLiteral("Connect:%1:%2").arg(AUserName).arg(int(ACertLogin)));
    }
    void Disconnect() override
    {
        Record(QStringLiteral("Disconnect"));
        if (!DisconnectError.isEmpty())
            throw Exception(DisconnectError);
    }
    void SetSessionID(int64_t AID) override { Record(QStringLiteral("SetSessionID:%1").arg(AID)); }
    void BeforeLogout() override { Record(QStringLiteral("BeforeLogout")); }
    QString ProcessJob(const QString &ATask, bool ACompress) override
    {
        const IXMLNode task = XMLPr::Load(ATask);
        const QString action = VarToStr(
                XMLPr::GetAttrDef(task, QStringLiteral("action"), QString()));
        {
            std::lock_guard lock(FLock);
            FCalls.append(QStringLiteral("ProcessJob:%1:%2").arg(action).arg(int(ACompress)));
            FTasks.append(task);
        }
        const QString reply = OnProcess ? OnProcess(task)
                                        : Replies.value(action, QStringLiteral("<R/>"));
        if (reply.startsWith(QLatin1Char('!')))
            throw Exception(reply.mid(1));
        return reply;
    }
    int StartJob(const QString &) override { return Record(QStringLiteral("StartJob")), 1; }
    bool CancelJob(int AJobID) override
    {
        Record(QStringLiteral("CancelJob:%1").arg(AJobID));
        return true;
    }
    Variant GetJobStatus(int AJobID) override
    {
        std::lock_guard lock(FLock);
        FCalls.append(QStringLiteral("GetJobStatus:%1").arg(AJobID));
        const Variant status = Statuses.isEmpty() ? Variant() : Statuses.first();
        if (Statuses.size() > 1)
            Statuses.removeFirst();
        return status;
    }
    QString FetchJob(int AJobID) override
    {
        Record(QStringLiteral("FetchJob:%1").arg(AJobID));
        return FetchReply;
    }
    Variant GetMetadata(const QString &AProviderName) override
    {
        Record(QStringLiteral("GetMetadata:") + AProviderName);
        return Metadata;
    }

    // A status in the text form.
    static Variant StatusText(int AWork, int ADone, const QString &AName = QString())
    {
        return QStringLiteral(
                       "<R><status global_work_amount=\"%1\" global_completion_status=\"%2\" "
                       "global_task_name=\"%3\" local_work_amount=\"0\" "
                       "local_completion_status=\"0\" local_task_name=\"\"/></R>")
                .arg(AWork)
                .arg(ADone)
                .arg(AName);
    }

private:
    void Record(const QString &ACall)
    {
        std::lock_guard lock(FLock);
        FCalls.append(ACall);
    }

    mutable std::mutex FLock;
    QStringList FCalls;
    QList<IXMLNode> FTasks;
};
