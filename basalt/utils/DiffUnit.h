#pragma once

#include "basalt/basalt_export.h"
#include "platform/core/Exception.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// The shortest edit script between two sequences of 16-bit characters or 32-bit integers (texts
// are compared line by line as integers, see HashUnit), as a list of aligned positions.

// An internal inconsistency of a run, or a middle part longer than TDiff::MaxLength.
QOR_DECLARE_EXCEPTION(EDiffError, Exception);

enum TChangeKind : uint8_t { ckNone = 0, ckAdd = 1, ckDelete = 2, ckModify = 3 };

// One aligned position. Indices are zero-based. An add carries the index of the last element of
// the first sequence placed before it (-1 at the start) and 0 as its first element; a delete,
// symmetrically, the second side. chr1/chr2 hold the elements of a character diff, int1/int2 those
// of an integer diff, in the same place.
struct TCompareRec
{
    TChangeKind Kind = ckNone;
    int32_t oldIndex1 = -1;
    int32_t oldIndex2 = -1;
    union
    {
        struct
        {
            char16_t chr1;
            char16_t chr2;
        };
        struct
        {
            int32_t int1 = 0;
            int32_t int2 = 0;
        };
    };
};

struct TDiffStats
{
    int32_t matches = 0;
    int32_t adds = 0;
    int32_t deletes = 0;
    int32_t modifies = 0;
};

// Myers' O(ND) difference algorithm in linear space: forward and backward searches meet in a
// middle snake, then both halves are diffed the same way. A run deletes before it adds where both
// are possible, and a run of deletes followed by a run of adds is reported as modifies, pairwise
// from the start of the runs.
//
// Execute runs on the calling thread. It calls the event pump (when one is set) at every recursion
// step and every 200 edit distances, so that a user interface stays responsive and can Cancel;
// an Execute entered from the pump returns false at once. Without a pump, Cancel may come from
// another thread.
class BASALT_EXPORT TDiff : public QObject
{
public:
    using TEventPump = std::function<void()>;
    // The largest middle part (after the common prefix and suffix) a run accepts.
    static constexpr int MaxLength = 0xFFFFFF;

    explicit TDiff(QObject *owner = nullptr);
    ~TDiff() override;

    // False when a run is already in progress (nothing changes) or when the run was cancelled
    // (the result is empty); true otherwise. EDiffError when a middle part exceeds MaxLength.
    bool Execute(const char16_t *pchrs1, const char16_t *pchrs2, int len1, int len2);
    bool Execute(const int32_t *pints1, const int32_t *pints2, int len1, int len2);
    // The running Execute stops at its next check and returns false.
    void Cancel();
    void Clear();

    TCompareRec GetCompare(int index) const;
    int GetCompareCount() const;
    TCompareRec Compares(int index) const { return GetCompare(index); }
    int Count() const { return GetCompareCount(); }
    // All records at once, valid until the next Execute, Clear or destruction.
    const std::vector<TCompareRec> &CompareList() const { return fCompareList; }
    TDiffStats DiffStats() const { return fDiffStats; }
    bool Cancelled() const { return fCancelled.load(std::memory_order_relaxed); }

    void SetEventPump(TEventPump pump) { fEventPump = std::move(pump); }

private:
    template<typename T>
    bool Run(const T *seq1, const T *seq2, int len1, int len2);
    template<typename T>
    bool RecursiveDiff(const T *seq1, const T *seq2, int off1, int off2, int len1, int len2);
    template<typename T>
    void AddChange(const T *seq1, const T *seq2, int offset, int count, TChangeKind kind);
    bool PumpEvents();

    std::vector<TCompareRec> fCompareList;
    std::atomic<bool> fCancelled{false};
    bool fExecuting = false;
    std::vector<int32_t> fDiagBuffer;
    std::vector<int32_t> bDiagBuffer;
    // Kind of the last record appended (ckModify once the last record was paired) and the last
    // consumed positions of both sequences.
    TCompareRec LastCompareRec;
    // The first record of the trailing run of adds or deletes not yet paired into modifies.
    size_t fPendingIndex = 0;
    int32_t *fDiag = nullptr;
    int32_t *bDiag = nullptr;
    TDiffStats fDiffStats;
    TEventPump fEventPump;
};
