#include "basalt/utils/DiffUnit.h"
#include "basalt/utils/HashUnit.h"

#include <gtest/gtest.h>

#include <QString>

#include <random>
#include <vector>

namespace {

// The records as text: kind letter and both indices, e.g. "N0,0 M1,1 A1,2".
QString Script(const TDiff &diff)
{
    QStringList parts;
    for (const TCompareRec &rec : diff.CompareList())
        parts << QStringLiteral("%1%2,%3")
                         .arg(QChar(u"NADM"[rec.Kind]))
                         .arg(rec.oldIndex1)
                         .arg(rec.oldIndex2);
    return parts.join(u' ');
}

bool Execute(TDiff &diff, const QString &a, const QString &b)
{
    return diff.Execute(reinterpret_cast<const char16_t *>(a.utf16()),
                        reinterpret_cast<const char16_t *>(b.utf16()),
                        int(a.size()),
                        int(b.size()));
}

bool Execute(TDiff &diff, const std::vector<int32_t> &a, const std::vector<int32_t> &b)
{
    return diff.Execute(a.data(), b.data(), int(a.size()), int(b.size()));
}

// The number of inserted plus deleted elements of a shortest edit script (by the LCS table).
int MinimalEdits(const std::vector<int32_t> &a, const std::vector<int32_t> &b)
{
    std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            lcs[i][j] = a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1
                                             : std::max(lcs[i - 1][j], lcs[i][j - 1]);
    return int(a.size() + b.size()) - 2 * lcs[a.size()][b.size()];
}

} // namespace

TEST(TDiff, EdgeCases)
{
    const struct
    {
        const char *a;
        const char *b;
        const char *script;
        TDiffStats stats;
    } rows[] = {
            {"", "", "", {0, 0, 0, 0}},
            {"abc", "abc", "N0,0 N1,1 N2,2", {3, 0, 0, 0}},
            {"abc", "abd", "N0,0 N1,1 M2,2", {2, 0, 0, 1}},
            {"ab", "b", "D0,-1 N1,0", {1, 0, 1, 0}},
            {"a", "ab", "N0,0 A0,1", {1, 1, 0, 0}},
            {"", "xy", "A-1,0 A-1,1", {0, 2, 0, 0}},
            {"xy", "", "D0,-1 D1,-1", {0, 0, 2, 0}},
            // Two deleted, three added at one place: the runs pair from their start.
            {"xaby", "xcdey", "N0,0 M1,1 M2,2 A2,3 N3,4", {2, 1, 0, 2}},
            // Three deleted, one added: the surplus stays deletes, with the second index they had
            // before the pairing.
            {"xabcy", "xdy", "N0,0 M1,1 D2,0 D3,0 N4,2", {2, 0, 2, 1}},
            // Deletes before adds wherever both lead to a shortest script.
            {"ab", "ba", "D0,-1 N1,0 A1,1", {1, 1, 1, 0}},
    };
    for (const auto &row : rows) {
        TDiff diff;
        ASSERT_TRUE(Execute(diff, QString::fromLatin1(row.a), QString::fromLatin1(row.b))) << row.a;
        EXPECT_EQ(Script(diff), QString::fromLatin1(row.script)) << row.a << " / " << row.b;
        const TDiffStats stats = diff.DiffStats();
        EXPECT_EQ(stats.matches, row.stats.matches) << row.a;
        EXPECT_EQ(stats.adds, row.stats.adds) << row.a;
        EXPECT_EQ(stats.deletes, row.stats.deletes) << row.a;
        EXPECT_EQ(stats.modifies, row.stats.modifies) << row.a;
        EXPECT_EQ(diff.Count(), int(diff.CompareList().size()));
    }
}

TEST(TDiff, CharacterRecordsCarryTheElements)
{
    TDiff diff;
    ASSERT_TRUE(Execute(diff, QStringLiteral("abc"), QStringLiteral("abd")));
    const TCompareRec modify = diff.Compares(2);
    EXPECT_EQ(modify.chr1, u'c');
    EXPECT_EQ(modify.chr2, u'd');
    ASSERT_TRUE(Execute(diff, QStringLiteral("a"), QStringLiteral("ab")));
    EXPECT_EQ(diff.Compares(1).chr1, 0);
    EXPECT_EQ(diff.Compares(1).chr2, u'b');
    EXPECT_THROW(diff.GetCompare(2), EListError);
}

// Random sequences over small alphabets (many equal elements, so many equally short scripts):
// the records must replay both sequences and be as short as the LCS table says.
TEST(TDiff, ScriptsAreMinimalAndReplayBothSequences)
{
    std::mt19937 random(17);
    TDiff diff;
    for (int round = 0; round < 3000; ++round) {
        const int alphabet = 2 + int(random() % 5);
        std::vector<int32_t> a(random() % 25);
        std::vector<int32_t> b(random() % 25);
        for (auto &e : a)
            e = int32_t(random() % alphabet);
        if (round % 2) {
            b = a;
            for (int edits = int(random() % 4); edits >= 0; --edits) {
                const size_t at = b.empty() ? 0 : random() % b.size();
                if (random() % 2 && !b.empty())
                    b.erase(b.begin() + at);
                else
                    b.insert(b.begin() + at, int32_t(random() % alphabet));
            }
        } else {
            b.resize(random() % 25);
            for (auto &e : b)
                e = int32_t(random() % alphabet);
        }
        ASSERT_TRUE(Execute(diff, a, b));
        // One side's elements in record order; a record of the other side only keeps this
        // side's index, which is never ahead of the last element placed (a surplus one-sided
        // record keeps the index it had before its run was paired).
        auto replay = [&](TChangeKind otherSide,
                          int32_t TCompareRec::*index,
                          int32_t TCompareRec::*element) {
            std::vector<int32_t> elements;
            int32_t last = -1;
            for (const TCompareRec &rec : diff.CompareList()) {
                if (rec.Kind == otherSide) {
                    EXPECT_LE(rec.*index, last);
                    continue;
                }
                EXPECT_EQ(rec.*index, last + 1);
                last = rec.*index;
                elements.push_back(rec.*element);
                if (rec.Kind == ckNone) {
                    EXPECT_EQ(rec.int1, rec.int2);
                }
            }
            return elements;
        };
        const std::vector<int32_t> first = replay(ckAdd,
                                                  &TCompareRec::oldIndex1,
                                                  &TCompareRec::int1);
        const std::vector<int32_t> second = replay(ckDelete,
                                                   &TCompareRec::oldIndex2,
                                                   &TCompareRec::int2);
        ASSERT_EQ(first, a) << "round " << round;
        ASSERT_EQ(second, b) << "round " << round;
        const TDiffStats s = diff.DiffStats();
        ASSERT_EQ(s.adds + s.deletes + 2 * s.modifies, MinimalEdits(a, b)) << "round " << round;
        ASSERT_EQ(s.matches + s.adds + s.deletes + s.modifies, diff.Count());
    }
}

TEST(TDiff, CommonPrefixAndSuffixAreNotSearched)
{
    std::vector<int32_t> a(100000);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = int32_t(i);
    std::vector<int32_t> b = a;
    b[50000] = -1;
    TDiff diff;
    int steps = 0;
    diff.SetEventPump([&] { ++steps; });
    ASSERT_TRUE(Execute(diff, a, b));
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(diff.Count(), 100000);
    const TDiffStats s = diff.DiffStats();
    EXPECT_EQ(s.modifies, 1);
    EXPECT_EQ(s.matches, 99999);
    EXPECT_EQ(diff.Compares(50000).Kind, ckModify);
    EXPECT_EQ(diff.Compares(50000).int2, -1);
}

TEST(TDiff, CancelFromTheEventPumpLeavesAnEmptyResult)
{
    // Nothing in common: the first search runs past 200 edit distances before any recursion, so
    // the second pump call comes from inside the search.
    std::vector<int32_t> a(1000), b(1000);
    for (int i = 0; i < 1000; ++i) {
        a[i] = i;
        b[i] = 1000 + i;
    }
    for (int cancelAt : {1, 2}) {
        TDiff diff;
        ASSERT_TRUE(Execute(diff, std::vector<int32_t>{1, 2}, std::vector<int32_t>{1, 3}));
        int calls = 0;
        diff.SetEventPump([&] {
            if (++calls == cancelAt)
                diff.Cancel();
        });
        EXPECT_FALSE(Execute(diff, a, b)) << cancelAt;
        EXPECT_EQ(calls, cancelAt);
        EXPECT_TRUE(diff.Cancelled());
        EXPECT_EQ(diff.Count(), 0);
        EXPECT_EQ(diff.DiffStats().matches + diff.DiffStats().modifies, 0);
        // The flag belongs to that run only.
        diff.SetEventPump({});
        EXPECT_TRUE(Execute(diff, a, b));
        EXPECT_FALSE(diff.Cancelled());
        EXPECT_EQ(diff.DiffStats().modifies, 1000);
    }
}

TEST(TDiff, ExecuteFromTheEventPumpIsRefused)
{
    TDiff diff;
    const std::vector<int32_t> a{1, 2, 3}, b{1, 4, 3};
    int nested = 0;
    diff.SetEventPump([&] {
        ++nested;
        EXPECT_FALSE(Execute(diff, b, a));
        EXPECT_FALSE(Execute(diff, QStringLiteral("x"), QStringLiteral("y")));
    });
    EXPECT_TRUE(Execute(diff, a, b));
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(Script(diff), QStringLiteral("N0,0 M1,1 N2,2"));
    EXPECT_EQ(diff.Compares(1).int1, 2);
}

// The integer form compares values only: lines whose hashes are equal match though their texts
// differ. Callers that must not confuse lines number them by their text instead.
TEST(TDiff, EqualHashesOfDifferentLinesMatch)
{
    const QString cyrillic = QStringLiteral(u"\u0430\u0431"); // "аб"
    const QString digits = QStringLiteral("01");
    ASSERT_EQ(HashLine(cyrillic, false, false), HashLine(digits, false, false));
    const std::vector<int32_t> a{HashLine(QStringLiteral("x"), false, false),
                                 HashLine(cyrillic, false, false)};
    const std::vector<int32_t> b{HashLine(QStringLiteral("x"), false, false),
                                 HashLine(digits, false, false)};
    TDiff diff;
    ASSERT_TRUE(Execute(diff, a, b));
    EXPECT_EQ(Script(diff), QStringLiteral("N0,0 N1,1"));
}

TEST(TDiff, MiddlePartsBeyondTheLimitAreRefused)
{
    std::vector<int32_t> a(size_t(TDiff::MaxLength) + 1, 0);
    std::vector<int32_t> b = a;
    a.front() = 1;
    a.back() = 1;
    TDiff diff;
    EXPECT_THROW(Execute(diff, a, b), EDiffError);
    // The refused run leaves the object usable.
    EXPECT_TRUE(Execute(diff, QStringLiteral("a"), QStringLiteral("b")));
}

TEST(HashLine, KnownValuesAndFlags)
{
    const QString capitalABlankB = QStringLiteral("A b");
    const QString ab = QStringLiteral("ab");
    EXPECT_EQ(HashLine(capitalABlankB, true, true), HashLine(ab, true, true));
    EXPECT_NE(HashLine(capitalABlankB, false, false), HashLine(ab, false, false));
    EXPECT_NE(HashLine(capitalABlankB, true, false), HashLine(ab, true, false));
    EXPECT_NE(HashLine(capitalABlankB, false, true), HashLine(ab, false, true));
    EXPECT_EQ(HashLine(QStringLiteral("a\tb "), false, true), HashLine(ab, false, false));

    EXPECT_EQ(HashLine(QString(), false, false), 0);
    EXPECT_EQ(HashLine(QStringLiteral(" \t "), false, true), 0);
    // The CRC-32 of the text's bytes for Latin-1 text.
    EXPECT_EQ(uint32_t(HashLine(QStringLiteral("a"), false, false)), 0xE8B7BE43u);
    EXPECT_EQ(uint32_t(HashLine(QStringLiteral("123456789"), false, false)), 0xCBF43926u);
}

TEST(HashLine, CyrillicText)
{
    const QString upper = QStringLiteral(u"\u041F\u0420\u0418\u0412\u0415\u0422"); // "ПРИВЕТ"
    const QString lower = QStringLiteral(u"\u043F\u0440\u0438\u0432\u0435\u0442"); // "привет"
    EXPECT_NE(HashLine(upper, false, false), HashLine(lower, false, false));
    EXPECT_EQ(HashLine(upper, true, false), HashLine(lower, false, false));
    // Only the low byte of each code unit counts: "привет" hashes as the bytes 3F 40 38 32 35 42.
    EXPECT_EQ(HashLine(lower, false, false), HashLine(QStringLiteral("?@825B"), false, false));
    EXPECT_EQ(HashLine(QStringLiteral(u"\u043F \u0440"), true, true),
              HashLine(QStringLiteral(u"\u041F\u0420"), true, false));
}
