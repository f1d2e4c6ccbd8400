// A preload library for the reliability tests: it kills its own process with SIGKILL at an exact
// step of the update transaction, so that a test can cut a run at the same point every time
// instead of guessing a moment. It is loaded into the updater through LD_PRELOAD by the test
// only; the product knows nothing about it.
//
// QOR_KILL_AT_STEP=STEP:N:WHEN names the step; the process dies just before (WHEN "before") or
// just after ("after") the Nth file operation of that kind:
// - backup: a rename to a name ending ".~del" (a file moved aside before it is replaced or
//   removed);
// - commit: a rename from a name ending ".~new" to a name without it (a staged file put in place);
// - restore: a rename from a name ending ".~del" to a name without it (a backup put back);
// - discard: an unlink of a name ending ".~del" (a backup deleted at the end of a commit).
// Without the variable, or with a value it cannot read, every call passes through unchanged.

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class TStep { None, Backup, Commit, Restore, Discard };

struct TPlan
{
    TStep Step = TStep::None;
    long Nth = 0;
    bool Before = false;
};

TPlan ReadPlan()
{
    TPlan plan;
    const char *text = std::getenv("QOR_KILL_AT_STEP");
    if (!text)
        return plan;
    char step[16] = {};
    char when[16] = {};
    long nth = 0;
    if (std::sscanf(text, "%15[a-z]:%ld:%15[a-z]", step, &nth, when) != 3 || nth <= 0)
        return plan;
    const std::pair<const char *, TStep> names[] = {{"backup", TStep::Backup},
                                                    {"commit", TStep::Commit},
                                                    {"restore", TStep::Restore},
                                                    {"discard", TStep::Discard}};
    for (const auto &[name, value] : names)
        if (std::strcmp(step, name) == 0)
            plan.Step = value;
    plan.Nth = nth;
    plan.Before = std::strcmp(when, "before") == 0;
    return plan;
}

const TPlan &Plan()
{
    static const TPlan plan = ReadPlan();
    return plan;
}

std::atomic<long> GCount{0};

bool EndsWith(const char *AText, const char *ASuffix)
{
    const size_t length = std::strlen(AText);
    const size_t suffix = std::strlen(ASuffix);
    return length >= suffix && std::strcmp(AText + length - suffix, ASuffix) == 0;
}

TStep RenameStep(const char *AFrom, const char *ATo)
{
    if (EndsWith(ATo, ".~del"))
        return TStep::Backup;
    if (EndsWith(AFrom, ".~new") && !EndsWith(ATo, ".~new"))
        return TStep::Commit;
    if (EndsWith(AFrom, ".~del"))
        return TStep::Restore;
    return TStep::None;
}

// Counts the call when it is of the planned kind; true when this is the Nth one.
bool IsKillPoint(TStep AStep)
{
    return AStep != TStep::None && AStep == Plan().Step && ++GCount == Plan().Nth;
}

void Die()
{
    ::kill(::getpid(), SIGKILL);
    ::pause();
}

// Runs the real call, dying before or after it when this call is the kill point.
template<typename TCall>
int Step(TStep AStep, TCall ACall)
{
    const bool kill = IsKillPoint(AStep);
    if (kill && Plan().Before)
        Die();
    const int result = ACall();
    if (kill)
        Die();
    return result;
}

template<typename TFunction>
TFunction Next(const char *AName)
{
    return reinterpret_cast<TFunction>(::dlsym(RTLD_NEXT, AName));
}

} // namespace

extern "C" {

int rename(const char *AFrom, const char *ATo) noexcept
{
    static const auto next = Next<int (*)(const char *, const char *)>("rename");
    return Step(RenameStep(AFrom, ATo), [&] { return next(AFrom, ATo); });
}

int renameat(int AFromDir, const char *AFrom, int AToDir, const char *ATo) noexcept
{
    static const auto next = Next<int (*)(int, const char *, int, const char *)>("renameat");
    return Step(RenameStep(AFrom, ATo), [&] { return next(AFromDir, AFrom, AToDir, ATo); });
}

int renameat2(
        int AFromDir, const char *AFrom, int AToDir, const char *ATo, unsigned AFlags) noexcept
{
    static const auto next = Next<int (*)(int, const char *, int, const char *, unsigned)>(
            "renameat2");
    return Step(RenameStep(AFrom, ATo), [&] { return next(AFromDir, AFrom, AToDir, ATo, AFlags); });
}

int unlink(const char *AName) noexcept
{
    static const auto next = Next<int (*)(const char *)>("unlink");
    return Step(EndsWith(AName, ".~del") ? TStep::Discard : TStep::None,
                [&] { return next(AName); });
}

int unlinkat(int ADir, const char *AName, int AFlags) noexcept
{
    static const auto next = Next<int (*)(int, const char *, int)>("unlinkat");
    return Step(EndsWith(AName, ".~del") ? TStep::Discard : TStep::None,
                [&] { return next(ADir, AName, AFlags); });
}

} // extern "C"
