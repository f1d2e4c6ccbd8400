/*
 * Tests the highlighter that colours the characters of a line from a list of per-line diff
 * records, each of which may also carry a character diff. The Attributes test checks the three
 * background-only attributes and that no role has a default attribute. The Tokens test builds
 * character diffs with TDiff, wraps them in TDiffLineInfo records whose list index is the line
 * number, installs the list with SetDiffList, and reads the tokens of each row for the side picked
 * by SetDiff_2.
 */
#include "basalt/controls/NLib.SynHighlighterDiff.h"

#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tokens of a line as "kind:start-length" items, e.g. "N:0-1 M:1-1".
QString Tokens(TSynDiffSyn &syn, const QString &line, int lineNumber)
{
    QStringList parts;
    // DoSetLine must come before the first Next. The loop calls Next once before testing GetEol,
    // so an empty line yields an empty string.
    syn.DoSetLine(line, lineNumber);
    // The kind indexes the letters N, A, D, M, so kind 0 prints as N and kind 3 as M.
    for (syn.Next(); !syn.GetEol(); syn.Next())
        parts << QStringLiteral("%1:%2-%3")
                         .arg(QChar(u"NADM"[syn.GetTokenKind()]))
                         .arg(syn.GetTokenPos())
                         .arg(syn.GetTokenLength());
    return parts.join(u' ');
}

// Only Kind is set; every other field keeps its default.
TCompareRec Rec(TChangeKind kind)
{
    TCompareRec rec;
    rec.Kind = kind;
    return rec;
}

// The two texts are kept as members beside the diff they were compared into, and their sizes are
// narrowed to int for Execute.
struct CharDiff
{
    explicit CharDiff(const QString &a, const QString &b)
        : first(a)
        , second(b)
    {
        diff.Execute(reinterpret_cast<const char16_t *>(first.utf16()),
                     reinterpret_cast<const char16_t *>(second.utf16()),
                     int(first.size()),
                     int(second.size()));
    }
    QString first, second;
    TDiff diff;
};

} // namespace

TEST(TSynDiffSyn, Attributes)
{
    QTextDocument document;
    TSynDiffSyn syn(&document);
    const QList<const TSynHighlighterAttributes *> attrs = syn.Attributes();
    ASSERT_EQ(attrs.size(), 3);
    const struct
    {
        const char *name;
        QColor background;
    } expected[] = {{"diff.add", QColor(204, 255, 204)},
                    {"diff.delete", QColor(204, 204, 255)},
                    {"diff.modify", QColor(255, 199, 199)}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(attrs[i]->Name, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(attrs[i]->StorageName, attrs[i]->Name);
        EXPECT_EQ(attrs[i]->Format.background().color(), expected[i].background);
        EXPECT_FALSE(attrs[i]->Format.hasProperty(QTextFormat::ForegroundBrush));
        EXPECT_FALSE(attrs[i]->Format.hasProperty(QTextFormat::FontWeight));
    }
    // Roles 0 through 5 all give a null default attribute.
    for (int role = 0; role < 6; ++role)
        EXPECT_EQ(syn.GetDefaultAttribute(role), nullptr);
}

TEST(TSynDiffSyn, Tokens)
{
    // "ab" -> "aXYc": match, modify b/X, then Y and c only in the second text.
    CharDiff tail(QStringLiteral("ab"), QStringLiteral("aXYc"));
    // "ac" -> "abc": the added b sits between two matches.
    CharDiff inner(QStringLiteral("ac"), QStringLiteral("abc"));
    // "abcd" -> "ad": b and c only in the first text.
    CharDiff gone(QStringLiteral("abcd"), QStringLiteral("ad"));

    // The whole-line records carry a null character diff, so every token of those lines takes the
    // record's kind.
    TDiffLineInfo deleted{Rec(ckDelete), nullptr};
    TDiffLineInfo added{Rec(ckAdd), nullptr};
    TDiffLineInfo same{Rec(ckNone), nullptr};
    TDiffLineInfo tailInfo{Rec(ckModify), &tail.diff};
    TDiffLineInfo innerInfo{Rec(ckModify), &inner.diff};
    TDiffLineInfo goneInfo{Rec(ckModify), &gone.diff};
    const QList<PDiffLineInfo> list{&deleted, &added, &same, &tailInfo, &innerInfo, &goneInfo};

    const struct
    {
        int line;
        bool second;
        const char *text;
        const char *tokens;
    } rows[] = {
            // Whole lines: one character per token, the line's kind.
            {0, false, "abc", "D:0-1 D:1-1 D:2-1"},
            {1, true, "xy", "A:0-1 A:1-1"},
            {2, false, "xy", "N:0-1 N:1-1"},
            {0, false, "", ""},
            {3, false, "ab", "N:0-1 M:1-1"},
            {3, true, "aXYc", "N:0-1 M:1-1 A:2-2"},
            // In the first text the added b takes no room: the c after it is unchanged.
            {4, false, "ac", "N:0-1 N:1-1"},
            {4, true, "abc", "N:0-1 A:1-1 N:2-1"},
            {5, false, "abcd", "N:0-1 D:1-2 N:3-1"},
            {5, true, "ad", "N:0-1 N:1-1"},
    };
    QTextDocument document;
    TSynDiffSyn syn(&document);
    syn.SetDiffList(list);
    // One highlighter serves every row; only the side flag and the line change between rows.
    for (const auto &row : rows) {
        syn.SetDiff_2(row.second);
        EXPECT_EQ(Tokens(syn, QString::fromLatin1(row.text), row.line),
                  QString::fromLatin1(row.tokens))
                << row.line << (row.second ? " second" : " first");
    }

    syn.SetDiff_2(false);
    syn.DoSetLine(QStringLiteral("abc"), 0);
    syn.Next();
    EXPECT_EQ(syn.GetTokenAttribute(), &syn.DeleteAttri());
    syn.DoSetLine(QStringLiteral("ab"), 3);
    syn.Next();
    EXPECT_EQ(syn.GetTokenAttribute(), nullptr);
    syn.Next();
    EXPECT_EQ(syn.GetTokenAttribute(), &syn.ModifyAttri());

    // Without a list nothing is coloured.
    syn.SetDiffList({});
    EXPECT_EQ(Tokens(syn, QStringLiteral("abc"), 0), QStringLiteral("N:0-1 N:1-1 N:2-1"));
}
