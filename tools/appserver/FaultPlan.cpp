/*
 * Parses fault switches into TFault values and decides, for each request, which of them fire. The
 * plan's constructor wraps each fault in a rule with a match counter and, for gate faults, a
 * TFaultGate. Match counts each request against every rule under one lock and folds the firing
 * rules into one decision. The request thread then waits on that decision's gate in Pass.
 */
#include "tools/appserver/FaultPlan.h"

#include "platform/core/Exception.h"

#include <algorithm>

namespace {

// Accepts only a decimal that fits an int and is not negative. Empty text, other characters or
// overflow make toInt fail, and the error quotes the whole spec.
int ParseNumber(const QString &text, const QString &spec)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0)
        throw EArgumentException(
                QStringLiteral("invalid number \"%1\" in fault \"%2\"").arg(text, spec));
    return value;
}

} // namespace

TFault TFault::Parse(const QString &spec)
{
    // The first "=" splits the target from the kind, so a target never contains "=" while
    // arguments may, as in attr:NAME=VALUE. A spec that starts with "=" or has none is refused.
    const qsizetype equals = spec.indexOf(u'=');
    if (equals <= 0)
        throw EArgumentException(QStringLiteral("fault \"%1\" is not TARGET[:N]=KIND").arg(spec));
    TFault fault;
    fault.Target = spec.first(equals);
    // The last colon of the target introduces N. For example, "ECHO:2=http:503:Busy" gives target
    // "ECHO", Nth 2, kind "http", Number 503 and Text "Busy".
    const qsizetype colon = fault.Target.lastIndexOf(u':');
    if (colon >= 0) {
        fault.Nth = ParseNumber(fault.Target.sliced(colon + 1), spec);
        fault.Target.truncate(colon);
        if (fault.Nth == 0)
            throw EArgumentException(QStringLiteral("fault \"%1\": N counts from 1").arg(spec));
    }
    if (fault.Target.isEmpty())
        throw EArgumentException(QStringLiteral("fault \"%1\" has no target").arg(spec));

    const QString what = spec.sliced(equals + 1);
    // Only the first colon after "=" ends the kind, so the arguments of reply, qor and attr keep
    // any further colons.
    const qsizetype argAt = what.indexOf(u':');
    const QString kind = argAt < 0 ? what : what.first(argAt);
    const QString args = argAt < 0 ? QString() : what.sliced(argAt + 1);
    // "CODE[:TEXT]": the number and the optional text after it.
    auto numberAndText = [&] {
        const qsizetype textAt = args.indexOf(u':');
        fault.Number = ParseNumber(textAt < 0 ? args : args.first(textAt), spec);
        if (textAt >= 0)
            fault.Text = args.sliced(textAt + 1);
    };

    if (kind == u"drop" && argAt < 0) {
        fault.Kind = Drop;
    } else if (kind == u"reset" && argAt < 0) {
        fault.Kind = Reset;
    } else if (kind == u"delay") {
        fault.Kind = Delay;
        fault.Number = ParseNumber(args, spec);
    } else if (kind == u"gate") {
        fault.Kind = Gate;
        fault.Number = ParseNumber(args, spec);
        if (fault.Number < 1 || fault.Nth != 0)
            throw EArgumentException(
                    QStringLiteral(
                            "fault \"%1\": a gate holds at least one request and takes no :N")
                            .arg(spec));
    } else if (kind == u"http") {
        fault.Kind = Http;
        numberAndText();
        if (fault.Number < 100 || fault.Number > 599)
            throw EArgumentException(
                    QStringLiteral("fault \"%1\": HTTP status out of range").arg(spec));
    } else if (kind == u"error" || kind == u"exception" || kind == u"ignorable") {
        fault.Kind = kind == u"error" ? Error : kind == u"exception" ? Exception : Ignorable;
        numberAndText();
        if (fault.Text.isEmpty())
            fault.Text = QStringLiteral("Injected error %1").arg(fault.Number);
    } else if (kind == u"qor" && argAt >= 0) {
        fault.Kind = Qor;
        fault.Text = args;
    } else if (kind == u"reply" && argAt >= 0) {
        fault.Kind = Reply;
        fault.Text = args;
    } else if (kind == u"attr" && args.indexOf(u'=') > 0) {
        fault.Kind = Attr;
        fault.Text = args.first(args.indexOf(u'='));
        fault.Value = args.sliced(args.indexOf(u'=') + 1);
    } else if (kind == u"truncate" && argAt < 0) {
        fault.Kind = Cut;
    } else {
        throw EArgumentException(
                QStringLiteral("fault \"%1\": unknown kind \"%2\"").arg(spec, kind));
    }
    return fault;
}

TFaultPlan::TFaultPlan(std::vector<TFault> faults)
{
    // Each gate fault gets its own gate, which every request its rule holds will share.
    for (TFault &fault : faults) {
        std::shared_ptr<TFaultGate> gate;
        if (fault.Kind == TFault::Gate)
            gate = std::make_shared<TFaultGate>(fault.Number);
        FRules.push_back({std::move(fault), 0, std::move(gate)});
    }
}

TFaultGate::TFaultGate(int count)
    : FCount(count)
{}

bool TFaultGate::Pass(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(FLock);
    // Each arrival raises the count and wakes earlier waiters so they re-check it. With gate:3,
    // the third caller finds 3 of 3 and returns true at once, releasing the two before it.
    ++FWaiting;
    FArrived.notify_all();
    return FArrived.wait_for(lock, timeout, [this] { return FWaiting >= FCount; });
}

TFaultDecision TFaultPlan::Match(const QString &method,
                                 const QString &provider,
                                 const QString &action,
                                 const std::vector<int> &ignoredCodes)
{
    const QString providerAction = provider + u'/' + action;
    std::lock_guard lock(FLock);
    TFaultDecision decision;
    for (TRule &rule : FRules) {
        const QString &target = rule.Fault.Target;
        // Provider and provider/action targets match case-insensitively, while the method and "*"
        // must match exactly. A request without a task has an empty provider and can match only by
        // method or "*".
        const bool matches = target == u"*" || target == method
                             || (!provider.isEmpty()
                                 && (target.compare(provider, Qt::CaseInsensitive) == 0
                                     || target.compare(providerAction, Qt::CaseInsensitive) == 0));
        if (!matches)
            continue;
        // Every matching rule counts the request, even when its fault does not fire or another
        // rule's fault wins, so ":N" counts all matches of the target.
        ++rule.Count;
        if (rule.Fault.Nth != 0 && rule.Count != rule.Fault.Nth)
            continue;
        if (rule.Fault.Kind == TFault::Delay) {
            decision.DelayMs += rule.Fault.Number;
            continue;
        }
        if (rule.Fault.Kind == TFault::Gate) {
            // Only the first COUNT matches receive the gate. If several gate rules fire for one
            // request, the last in plan order is returned.
            if (rule.Count <= rule.Fault.Number)
                decision.Gate = rule.Gate;
            continue;
        }
        // A repeated call that names the error as ignored goes through, as it would on a server
        // whose check raised it.
        if (rule.Fault.Kind == TFault::Ignorable
            && std::ranges::find(ignoredCodes, rule.Fault.Number) != ignoredCodes.end())
            continue;
        // Among replacing faults, the first firing rule in plan order wins; the rules after it
        // were still counted above.
        if (!decision.Fault)
            decision.Fault = rule.Fault;
    }
    return decision;
}
