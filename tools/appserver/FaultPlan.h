#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Faults the development server injects into its answers so that clients can be tested against
// failing servers. A fault is written TARGET[:N]=KIND[:ARGUMENTS]:
//   TARGET  a method ("job_process", "job_get_status", ...), a task's provider ("ECHO") or
//           provider and action ("SESSIONPROVIDER/login"), or "*" for every request;
//   N       only the Nth request that matches the target (counted from 1); without it, every one;
//   KIND    drop                  close the connection without a reply
//           reset                 abort the connection (the client sees a reset)
//           delay:MS              wait MS milliseconds, then answer normally
//           gate:COUNT            hold the first COUNT matching requests until all of them have
//                                 arrived (at most 10 s), then answer them normally: proves that
//                                 a client has that many requests open at once
//           http:STATUS[:REASON]  answer with that HTTP status
//           error:CODE[:MESSAGE]  answer "error:" and an error document with that code
//           exception:CODE[:MESSAGE]  the same with "exception:"
//           ignorable:CODE[:MESSAGE]  an ignorable "error:" document; a task that carries
//                                 ignore_exception with that code is answered normally
//           qor:TEXT              answer "QOR-" followed by TEXT
//           reply:TEXT            answer TEXT in place of the reply (framed like the reply)
//           attr:NAME=VALUE       the reply with the root element's attribute NAME set to VALUE
//           truncate              the reply's body (after framing) cut to half its bytes
// The plan is shared by the server's request threads; Match may be called from any thread.

struct TFault
{
    enum TKind { Drop, Reset, Delay, Gate, Http, Error, Exception, Ignorable, Qor, Reply, Attr, Cut };

    QString Target;
    int Nth = 0; // 0: every matching request
    TKind Kind = Drop;
    int Number = 0; // delay in ms, gate count, HTTP status or error code
    QString Text;   // reason, message, the "QOR-" text, the reply or the attribute's name
    QString Value;  // the attribute's value

    // Parses the switch syntax above; raises EArgumentException naming what is wrong.
    static TFault Parse(const QString &spec);
};

// The meeting point of a gate fault: requests wait in Pass until the count has arrived.
class TFaultGate
{
public:
    explicit TFaultGate(int count);
    // Blocks until `count` requests have called Pass (this one included) or the time is up;
    // true when they all arrived.
    bool Pass(std::chrono::milliseconds timeout);

private:
    std::mutex FLock;
    std::condition_variable FArrived;
    int FCount;
    int FWaiting = 0;
};

// What the plan decides for one request: a delay and a gate to pass first, and at most one fault
// that replaces the answer.
struct TFaultDecision
{
    int DelayMs = 0;
    std::shared_ptr<TFaultGate> Gate;
    std::optional<TFault> Fault;
};

class TFaultPlan
{
public:
    explicit TFaultPlan(std::vector<TFault> faults);

    // Counts the request against every rule whose target it matches and returns what fires.
    // provider and action are empty for requests that carry no task; ignoredCodes are the
    // ignore_exception codes of the task.
    TFaultDecision Match(const QString &method,
                         const QString &provider,
                         const QString &action,
                         const std::vector<int> &ignoredCodes);

private:
    struct TRule
    {
        TFault Fault;
        int Count = 0;
        std::shared_ptr<TFaultGate> Gate; // gate faults only
    };
    std::mutex FLock;
    std::vector<TRule> FRules;
};
