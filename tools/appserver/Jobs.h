#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>

// The server jobs of the development server: a task answered with "job started:<id>" runs as a
// job whose status the client polls until it is complete, then fetches its result. The result is
// computed when the job starts; a job reports itself incomplete for a configured number of polls
// (its work amount), advancing one step per poll, and is complete from the next poll on.
// Thread-safe: the request threads call it concurrently.
// Unknown or finished job ids, and fetching an incomplete job, raise EServerTaskError.

struct TJobStatusAnswer
{
    int GlobalWorkAmount = 0;
    int GlobalCompletionStatus = 0;
    QString GlobalTaskName;
    int LocalWorkAmount = 0;
    int LocalCompletionStatus = 0;
    QString LocalTaskName;

    // The reply of "job_get_status": <job job_id="..."><status .../></job>.
    QString ToXml(qint64 jobID) const;
};

struct TJobResult
{
    QString Text;
    bool Zip = false; // the task asked for a compressed reply
};

class TJobTable
{
public:
    explicit TJobTable(qint64 firstJobID);

    // Registers a job that becomes complete after `polls` incomplete status answers.
    qint64 Start(TJobResult result, const QString &taskName, int polls);
    // The next status answer of the job.
    TJobStatusAnswer Poll(qint64 jobID);
    // The result of a complete job; the job is gone afterwards.
    TJobResult Fetch(qint64 jobID);
    // Removes a job that is still incomplete; false when there is no such job or it is complete.
    bool Cancel(qint64 jobID);

private:
    struct TJob
    {
        TJobResult Result;
        QString TaskName;
        int Polls = 0; // incomplete polls in total
        int Done = 0;  // polls answered so far
    };
    TJob &Find(qint64 jobID);

    std::mutex FLock;
    qint64 FNextID;
    std::map<qint64, TJob> FJobs;
};
