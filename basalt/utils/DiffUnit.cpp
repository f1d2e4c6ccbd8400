#include "basalt/utils/DiffUnit.h"

#include <QScopeGuard>

#include <algorithm>
#include <climits>

namespace {

// Diagonal values no search can reach: below every forward and above every backward position.
constexpr int32_t MinusInfinity = INT32_MIN / 2;
constexpr int32_t PlusInfinity = INT32_MAX / 2;

void SetElements(TCompareRec &rec, char16_t e1, char16_t e2)
{
    rec.chr1 = e1;
    rec.chr2 = e2;
}

void SetElements(TCompareRec &rec, int32_t e1, int32_t e2)
{
    rec.int1 = e1;
    rec.int2 = e2;
}

void SetElement1(TCompareRec &rec, char16_t e)
{
    rec.chr1 = e;
}
void SetElement1(TCompareRec &rec, int32_t e)
{
    rec.int1 = e;
}
void SetElement2(TCompareRec &rec, char16_t e)
{
    rec.chr2 = e;
}
void SetElement2(TCompareRec &rec, int32_t e)
{
    rec.int2 = e;
}

TCompareRec MakeRec(TChangeKind kind, int32_t index1, int32_t index2)
{
    TCompareRec rec;
    rec.Kind = kind;
    rec.oldIndex1 = index1;
    rec.oldIndex2 = index2;
    return rec;
}

constexpr int NoOverlap = INT32_MIN;

// One forward step of the search at edit distance d, diagonals top down to bottom: the furthest
// position on diagonal k comes from k + 1 when that reaches further than k - 1, else from k - 1
// (so a tie takes the step from k - 1), then follows the snake. Returns the first diagonal where
// the forward search reaches the backward one, when CheckOverlap.
template<bool CheckOverlap, typename T>
int ForwardPass(const T *a,
                const T *b,
                int32_t *fd,
                const int32_t *bd,
                int top,
                int bottom,
                int len1,
                int len2)
{
    for (int k = top; k >= bottom; k -= 2) {
        int x = std::max(fd[k + 1], fd[k - 1] + 1);
        int y = x - k;
        while (x < len1 - 1 && y < len2 - 1 && a[x + 1] == b[y + 1]) {
            ++x;
            ++y;
        }
        fd[k] = x;
        if (CheckOverlap && x >= bd[k])
            return k;
    }
    return NoOverlap;
}

// The backward step: from k + 1 (one element further back) when k - 1 is not below it, else from
// k - 1 (a tie takes the step from k + 1); the snake is followed towards the start. Returns the
// first diagonal where the backward search reaches the forward one, on any diagonal.
template<typename T>
int BackwardPass(const T *a, const T *b, const int32_t *fd, int32_t *bd, int top, int bottom)
{
    for (int k = top; k >= bottom; k -= 2) {
        int x = std::min(bd[k + 1] - 1, bd[k - 1]);
        int y = x - k;
        while (x >= 0 && y >= 0 && a[x] == b[y]) {
            --x;
            --y;
        }
        bd[k] = x;
        if (fd[k] >= x)
            return k;
    }
    return NoOverlap;
}

template<typename T>
const char *OopsText();
template<>
const char *OopsText<char16_t>()
{
    return "oops - error in RecursiveDiffChr()";
}
template<>
const char *OopsText<int32_t>()
{
    return "oops - error in RecursiveDiffInt()";
}

} // namespace

TDiff::TDiff(QObject *owner)
    : QObject(owner)
{}

TDiff::~TDiff() = default;

bool TDiff::Execute(const char16_t *pchrs1, const char16_t *pchrs2, int len1, int len2)
{
    if (fExecuting)
        return false;
    return Run(pchrs1, pchrs2, len1, len2);
}

bool TDiff::Execute(const int32_t *pints1, const int32_t *pints2, int len1, int len2)
{
    if (fExecuting)
        return false;
    return Run(pints1, pints2, len1, len2);
}

void TDiff::Cancel()
{
    fCancelled.store(true, std::memory_order_relaxed);
}

void TDiff::Clear()
{
    fCompareList.clear();
    fDiffStats = TDiffStats();
    LastCompareRec = MakeRec(ckNone, -1, -1);
    fPendingIndex = 0;
}

TCompareRec TDiff::GetCompare(int index) const
{
    if (index < 0 || size_t(index) >= fCompareList.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return fCompareList[size_t(index)];
}

int TDiff::GetCompareCount() const
{
    return int(fCompareList.size());
}

bool TDiff::PumpEvents()
{
    if (fEventPump)
        fEventPump();
    return !Cancelled();
}

template<typename T>
bool TDiff::Run(const T *seq1, const T *seq2, int len1, int len2)
{
    fExecuting = true;
    auto running = qScopeGuard([this] {
        fExecuting = false;
        fDiagBuffer = {};
        bDiagBuffer = {};
        fDiag = bDiag = nullptr;
    });
    fCancelled.store(false, std::memory_order_relaxed);
    Clear();
    len1 = std::max(len1, 0);
    len2 = std::max(len2, 0);

    int end1 = len1;
    int end2 = len2;
    while (end1 > 0 && end2 > 0 && seq1[end1 - 1] == seq2[end2 - 1]) {
        --end1;
        --end2;
    }
    int prefix = 0;
    while (prefix < end1 && prefix < end2 && seq1[prefix] == seq2[prefix])
        ++prefix;
    const int m = end1 - prefix;
    const int n = end2 - prefix;

    if (m != 0 || n != 0) {
        // The diagonal buffers are indexed by k from -n - 1 to m + 1; past MaxLength they could
        // not hold the search, so such a run is refused before anything is allocated.
        if (std::max(m, n) > MaxLength)
            throw EDiffError(
                    QStringLiteral("The sequences differ in more than %1 elements").arg(MaxLength));
        fCompareList.reserve(size_t(m) + size_t(n) + size_t(len1 - m));
        const int s = std::max(m, n);
        fDiagBuffer.resize(2 * size_t(s) + 3);
        bDiagBuffer.resize(2 * size_t(s) + 3);
        fDiag = fDiagBuffer.data() + s + 1;
        bDiag = bDiagBuffer.data() + s + 1;
        RecursiveDiff(seq1, seq2, prefix, prefix, m, n);
    }
    if (Cancelled()) {
        Clear();
        return false;
    }
    AddChange(seq1, seq2, len1, 0, ckNone);
    return true;
}

template<typename T>
bool TDiff::RecursiveDiff(const T *seq1, const T *seq2, int off1, int off2, int len1, int len2)
{
    if (!PumpEvents())
        return false;
    if (len1 == 0) {
        AddChange(seq1, seq2, off1, len2, ckAdd);
        return true;
    }
    if (len2 == 0) {
        AddChange(seq1, seq2, off1, len1, ckDelete);
        return true;
    }
    if (len1 == 1 && len2 == 1) {
        if (seq1[off1] == seq2[off2])
            throw EAssertionFailed(QStringLiteral("A single-element step got equal elements"));
        AddChange(seq1, seq2, off1, 1, ckDelete);
        AddChange(seq1, seq2, off1 + 1, 1, ckAdd);
        return true;
    }

    const T *a = seq1 + off1;
    const T *b = seq2 + off2;
    int32_t *const fd = fDiag;
    int32_t *const bd = bDiag;
    const int delta = len1 - len2;
    const bool oddDelta = (delta & 1) != 0;
    const int dMax = std::min(std::max(len1, len2), MaxLength);
    std::fill(fd - len2 - 1, fd + len1 + 2, MinusInfinity);
    std::fill(bd - len2 - 1, bd + len1 + 2, PlusInfinity);
    fd[0] = -1;
    bd[delta] = len1 - 1;

    for (int d = 1; d <= dMax; ++d) {
        if (d % 200 == 0 && !PumpEvents())
            return false;

        // Forward: x is the last element of the first part consumed on diagonal k, y = x - k.
        int top = std::min(d, len1);
        if ((top ^ d) & 1)
            --top;
        const int bottom = std::max(-d, -len2);
        int k = oddDelta ? ForwardPass<true>(a, b, fd, bd, top, bottom, len1, len2)
                         : ForwardPass<false>(a, b, fd, bd, top, bottom, len1, len2);
        if (k != NoOverlap) {
            // The middle snake ends at (x, y); it starts where equal elements end going back.
            const int x = fd[k];
            const int y = x - k;
            int startX = x + 1;
            int startY = y + 1;
            while (startX > 0 && startY > 0 && a[startX - 1] == b[startY - 1]) {
                --startX;
                --startY;
            }
            return RecursiveDiff(seq1, seq2, off1, off2, startX, startY)
                   && RecursiveDiff(seq1,
                                    seq2,
                                    off1 + x + 1,
                                    off2 + y + 1,
                                    len1 - x - 1,
                                    len2 - y - 1);
        }

        // Backward: x is the last element of the first part not yet consumed from the end.
        top = std::min(delta + d, len1);
        if ((top ^ (delta + d)) & 1)
            --top;
        k = BackwardPass(a, b, fd, bd, top, std::max(delta - d, -len2));
        if (k != NoOverlap) {
            const int x = bd[k];
            const int y = x - k;
            if (!RecursiveDiff(seq1, seq2, off1, off2, x + 1, y + 1))
                return false;
            int restX = x + 1;
            int restY = y + 1;
            while (restX < len1 && restY < len2 && a[restX] == b[restY]) {
                ++restX;
                ++restY;
            }
            return RecursiveDiff(seq1,
                                 seq2,
                                 off1 + restX,
                                 off2 + restY,
                                 len1 - restX,
                                 len2 - restY);
        }
    }
    throw EDiffError(QString::fromLatin1(OopsText<T>()));
}

template<typename T>
void TDiff::AddChange(const T *seq1, const T *seq2, int offset, int count, TChangeKind kind)
{
    while (LastCompareRec.oldIndex1 < offset - 1) {
        const int32_t i1 = ++LastCompareRec.oldIndex1;
        const int32_t i2 = ++LastCompareRec.oldIndex2;
        TCompareRec &rec = fCompareList.emplace_back(MakeRec(ckNone, i1, i2));
        SetElements(rec, seq1[i1], seq2[i2]);
        ++fDiffStats.matches;
        LastCompareRec.Kind = ckNone;
    }
    // A one-sided element following a run of the other side pairs with the first unpaired record
    // of that run; fPendingIndex keeps its place, so pairing a long run stays linear.
    const bool add = kind == ckAdd;
    const TChangeKind other = add ? ckDelete : ckAdd;
    int32_t &lastIndex = add ? LastCompareRec.oldIndex2 : LastCompareRec.oldIndex1;
    int32_t &ownCount = add ? fDiffStats.adds : fDiffStats.deletes;
    int32_t &otherCount = add ? fDiffStats.deletes : fDiffStats.adds;
    for (int i = 0; i < count; ++i) {
        const int32_t index = ++lastIndex;
        if (LastCompareRec.Kind == other) {
            TCompareRec &rec = fCompareList[fPendingIndex];
            rec.Kind = ckModify;
            if (add) {
                rec.oldIndex2 = index;
                SetElement2(rec, seq2[index]);
            } else {
                rec.oldIndex1 = index;
                SetElement1(rec, seq1[index]);
            }
            --otherCount;
            ++fDiffStats.modifies;
            if (++fPendingIndex == fCompareList.size())
                LastCompareRec.Kind = ckModify;
            continue;
        }
        if (LastCompareRec.Kind != kind)
            fPendingIndex = fCompareList.size();
        TCompareRec &rec = fCompareList.emplace_back(
                MakeRec(kind, LastCompareRec.oldIndex1, LastCompareRec.oldIndex2));
        if (add)
            SetElements(rec, T(0), seq2[index]);
        else
            SetElements(rec, seq1[index], T(0));
        ++ownCount;
        LastCompareRec.Kind = kind;
    }
}
