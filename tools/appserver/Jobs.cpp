/*
 * Keeps jobs in a map under one mutex, keyed by ids handed out in rising order from the first id.
 * Start stores the already computed result with its poll count, Poll advances the job one step per
 * call, and Fetch or Cancel removes it.
 */
#include "tools/appserver/Jobs.h"

#include "tools/appserver/Providers.h"
#include "tools/appserver/WireFormat.h"

#include <algorithm>

QString TJobStatusAnswer::ToXml(qint64 jobID) const
{
    const IXMLDOMElement root = NewReplyRoot(QStringLiteral("job"));
    const IXMLDOMDocument doc = root.ownerDocument();
    root.setAttribute(QStringLiteral("job_id"), QString::number(jobID));
    const IXMLDOMElement status = doc.createElement(QStringLiteral("status"));
    status.setAttribute(QStringLiteral("global_work_amount"), GlobalWorkAmount);
    status.setAttribute(QStringLiteral("global_completion_status"), GlobalCompletionStatus);
    status.setAttribute(QStringLiteral("global_task_name"), GlobalTaskName);
    status.setAttribute(QStringLiteral("local_work_amount"), LocalWorkAmount);
    status.setAttribute(QStringLiteral("local_completion_status"), LocalCompletionStatus);
    status.setAttribute(QStringLiteral("local_task_name"), LocalTaskName);
    root.appendChild(status);
    return root.xml();
}

TJobTable::TJobTable(qint64 firstJobID)
    : FNextID(firstJobID)
{}

qint64 TJobTable::Start(TJobResult result, const QString &taskName, int polls)
{
    std::lock_guard lock(FLock);
    const qint64 id = FNextID++;
    // A negative poll count is clamped to 0, which makes the job fetchable at once.
    FJobs[id] = TJob{std::move(result), taskName, std::max(polls, 0), 0};
    return id;
}

// Callers must already hold FLock.
TJobTable::TJob &TJobTable::Find(qint64 jobID)
{
    const auto it = FJobs.find(jobID);
    if (it == FJobs.end())
        throw EServerTaskError(ServerErrorCode::UnknownJob,
                               QStringLiteral("Задание %1 не найдено.").arg(jobID));
    return it->second;
}

TJobStatusAnswer TJobTable::Poll(qint64 jobID)
{
    std::lock_guard lock(FLock);
    TJob &job = Find(jobID);
    // Poll k (from 0) reports k of Polls steps done, so the job is complete at poll number
    // Polls; a job of 0 steps reports 0 of 0, complete at the first poll.
    const int done = std::min(job.Done, job.Polls);
    // With Polls 2, successive answers report 0, 1, and then 2 of 2 on every later poll; Done
    // stops at Polls.
    if (job.Done < job.Polls)
        ++job.Done;
    TJobStatusAnswer answer;
    answer.GlobalWorkAmount = job.Polls;
    answer.GlobalCompletionStatus = done;
    answer.GlobalTaskName = job.TaskName;
    answer.LocalWorkAmount = job.Polls;
    answer.LocalCompletionStatus = done;
    answer.LocalTaskName = QStringLiteral("Шаг %1 из %2").arg(done).arg(job.Polls);
    return answer;
}

TJobResult TJobTable::Fetch(qint64 jobID)
{
    std::lock_guard lock(FLock);
    TJob &job = Find(jobID);
    // The check uses the polls answered, not the step last reported. With Polls 2, Fetch succeeds
    // right after the second status answer.
    if (job.Done < job.Polls)
        throw EServerTaskError(ServerErrorCode::JobIncomplete,
                               QStringLiteral("Задание %1 ещё выполняется.").arg(jobID));
    // The result is moved out before the erase, so a second Fetch of the id raises UnknownJob.
    TJobResult result = std::move(job.Result);
    FJobs.erase(jobID);
    return result;
}

bool TJobTable::Cancel(qint64 jobID)
{
    std::lock_guard lock(FLock);
    const auto it = FJobs.find(jobID);
    // A job counts as complete once Polls answers have been given, so a job of 0 polls can never
    // be cancelled.
    if (it == FJobs.end() || it->second.Done >= it->second.Polls)
        return false;
    FJobs.erase(it);
    return true;
}
