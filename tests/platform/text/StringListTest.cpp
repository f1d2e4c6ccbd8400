/*
 * Exercises TStringList through table-driven cases, each row traced by name with SCOPED_TRACE so a
 * failing row is easy to find. TDelimitedSettings carries the delimiter, quote and strict flag
 * that a row applies to a list before it writes or reads delimited text, so both ends of a round
 * trip share one set of rules. ExpectListError runs a callable and checks that it raises
 * EStringListError with an exact message. TTracked counts live instances so the ownership test can
 * see when a list destroys an object it holds. The cases cover delimited and comma text, sorting
 * and duplicates, binary search, index errors, name=value access, line breaks, object ownership,
 * change events, Assign, encodings and files.
 */
#include "platform/text/StringList.h"
#include "platform/core/Exception.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Rows written as {} take the defaults below: comma, double quote and non-strict parsing.
struct TDelimitedSettings
{
    QChar delimiter = u',';
    QChar quote = u'"';
    bool strict = false;

    // Sets all three rules at once; a round trip only holds when the list that reads uses the same
    // three as the list that wrote.
    void ApplyTo(TStrings &list) const
    {
        list.SetDelimiter(delimiter);
        list.SetQuoteChar(quote);
        list.SetStrictDelimiter(strict);
    }
};

// Counts its live instances, to show when a list destroys the objects it owns.
struct TTracked
{
    explicit TTracked(int &alive)
        : FAlive(alive)
    {
        ++FAlive;
    }
    ~TTracked() { --FAlive; }
    // Refers to a counter owned by the test, so that counter must outlive every TTracked; the
    // ownership test declares it outside the list's scope for this reason.
    int &FAlive;
};

// Passes only when the action throws EStringListError with exactly this message. Returning
// normally adds a failure and lets the test go on, and any other exception type is not caught
// here.
void ExpectListError(const std::function<void()> &action, const QString &message)
{
    try {
        action();
        ADD_FAILURE() << "no EStringListError";
    } catch (const EStringListError &e) {
        EXPECT_EQ(e.Message(), message);
    }
}

} // namespace

TEST(StringList, DelimitedTextWriting)
{
    struct Row
    {
        const char *name;
        QStringList items;
        TDelimitedSettings settings;
        QString expected;
    };
    // Each row gives the items, the settings and the exact text they must write; for example say
    // "hi" is wrapped in quotes with each inner quote doubled.
    const Row rows[] = {
            {"plain", {"a", "b", "c"}, {}, "a,b,c"},
            {"blank inside is quoted", {"a b", "c"}, {}, "\"a b\",c"},
            {"delimiter inside is quoted", {"a,b"}, {}, "\"a,b\""},
            {"inner quotes doubled", {"say \"hi\""}, {}, "\"say \"\"hi\"\"\""},
            {"control character is quoted", {"a\tb"}, {}, "\"a\tb\""},
            {"empty items are not quoted", {"a", "", "b"}, {}, "a,,b"},
            {"empty last item", {"a", ""}, {}, "a,"},
            {"a lone empty item is two quotes", {""}, {}, "\"\""},
            {"no items", {}, {}, ""},
            {"strict leaves blanks alone", {"a b", "c"}, {u',', u'"', true}, "a b,c"},
            {"strict still quotes the delimiter", {"a,b"}, {u',', u'"', true}, "\"a,b\""},
            {"blank as delimiter, as for command lines",
             {"/INI:/opt/my dir/a.ini", "x\"y", "plain"},
             {u' ', u'"', false},
             "\"/INI:/opt/my dir/a.ini\" \"x\"\"y\" plain"},
            {"own quote and delimiter",
             {"it's", "a;b", "c"},
             {u';', u'\'', false},
             "'it''s';'a;b';c"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TStringList list;
        row.settings.ApplyTo(list);
        list.AddStrings(row.items);
        EXPECT_EQ(list.DelimitedText(), row.expected);

        // Reading the expected text back with the same settings must restore the items, which
        // shows the quoting is enough to undo. The lone empty item, written as two quotes, reads
        // back as one empty item, while empty text reads as no items.
        TStringList back;
        row.settings.ApplyTo(back);
        back.SetDelimitedText(row.expected);
        EXPECT_EQ(back.ToStringList(), row.items) << "round trip";
    }
}

TEST(StringList, DelimitedTextReading)
{
    struct Row
    {
        const char *name;
        QString text;
        TDelimitedSettings settings;
        QStringList expected;
    };
    // Non-strict reading splits at the delimiter and also at blanks and control characters, and
    // skips blanks around items. A quote only starts a quoted item at the item's start: in the
    // name=value row the quote inside the value is literal and the blank still splits.
    const Row rows[] = {
            {"plain", "a,b,c", {}, {"a", "b", "c"}},
            {"blanks around items are skipped", "  a , b ,c ", {}, {"a", "b", "c"}},
            {"a blank separates items", "x y", {}, {"x", "y"}},
            {"control characters separate items", "a\tb\r\nc", {}, {"a", "b", "c"}},
            {"empty item in the middle", "a,,b", {}, {"a", "", "b"}},
            {"leading delimiter", ",a", {}, {"", "a"}},
            {"trailing delimiter adds an empty item", "a,", {}, {"a", ""}},
            {"blank after the trailing delimiter adds nothing", "a, ", {}, {"a"}},
            {"a lone delimiter", ",", {}, {"", ""}},
            {"empty text", "", {}, {}},
            {"only blanks", "   ", {}, {}},
            {"quoted item keeps delimiters and blanks", "\"a, b\",c", {}, {"a, b", "c"}},
            {"doubled quotes", "\"say \"\"hi\"\"\"", {}, {"say \"hi\""}},
            {"two quotes are one empty item", "\"\"", {}, {""}},
            {"text after the closing quote is the next item", "\"ab\"cd,e", {}, {"ab", "cd", "e"}},
            {"a quote inside an item is literal", "ab\"cd\",e", {}, {"ab\"cd\"", "e"}},
            {"an unclosed quote runs to the end", "\"a,b c", {}, {"a,b c"}},
            {"strict keeps blanks", "a b, c", {u',', u'"', true}, {"a b", " c"}},
            {"strict trailing delimiter", "a,", {u',', u'"', true}, {"a", ""}},
            {"strict quoted item", "\"a,b\",c", {u',', u'"', true}, {"a,b", "c"}},
            {"name=value pairs", "IS_APP=1,KIND=\"a b\"", {}, {"IS_APP=1", "KIND=\"a", "b\""}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TStringList list;
        row.settings.ApplyTo(list);
        // The stale line is absent from every expected list, so SetDelimitedText must replace the
        // contents rather than append to them.
        list.Add(QStringLiteral("stale"));
        list.SetDelimitedText(row.text);
        EXPECT_EQ(list.ToStringList(), row.expected);
    }
}

// CommaText and SetCommaText always use a comma and a double quote, whatever the list holds, while
// DelimitedText uses the list's own; so "c;d" stays bare in the comma text but is quoted in the
// delimited text.
TEST(StringList, CommaTextIgnoresTheListsDelimiterAndQuote)
{
    TStringList list;
    list.SetDelimiter(u';');
    list.SetQuoteChar(u'\'');
    list.AddStrings(QStringList{"a b", "c;d", "it's"});
    EXPECT_EQ(list.CommaText(), QStringLiteral("\"a b\",c;d,it's"));
    EXPECT_EQ(list.DelimitedText(), QStringLiteral("'a b';'c;d';'it''s'"));

    // The semicolon is ordinary text here, so "x;y" stays one item and the quoted "p,q" keeps its
    // comma.
    list.SetCommaText(QStringLiteral("x;y,\"p,q\""));
    EXPECT_EQ(list.ToStringList(), (QStringList{"x;y", "p,q"}));
}

TEST(StringList, SortingDuplicatesAndCase)
{
    struct Row
    {
        const char *name;
        bool caseSensitive;
        TDuplicates duplicates;
        QStringList adds;
        QStringList expected;
        bool raises;
    };
    // Every row sorts as it adds; raises marks the row whose Add must throw, and expected is the
    // content left afterwards.
    const Row rows[] = {
            {"ignoring case, a before B; a new equal line goes first",
             false,
             dupAccept,
             {"b", "B", "a", "C", "A"},
             {"A", "a", "B", "b", "C"},
             false},
            {"ignoring case, dupIgnore keeps the first",
             false,
             dupIgnore,
             {"b", "B", "a", "A"},
             {"a", "b"},
             false},
            {"with case, lower case first",
             true,
             dupIgnore,
             {"B", "b", "A", "a"},
             {"a", "A", "b", "B"},
             false},
            {"with case, only exact equals are duplicates",
             true,
             dupIgnore,
             {"a", "a", "A"},
             {"a", "A"},
             false},
            {"dupError refuses an equal line", false, dupError, {"x", "X"}, {"x"}, true},
            {"digits and punctuation before letters",
             false,
             dupIgnore,
             {"b", "_x", "1", "A"},
             {"1", "_x", "A", "b"},
             false},
            {"cyrillic ignoring case",
             false,
             dupIgnore,
             {"Яблоко", "апельсин", "Банан", "ЯБЛОКО"},
             {"апельсин", "Банан", "Яблоко"},
             false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TStringList list;
        list.SetCaseSensitive(row.caseSensitive);
        list.SetDuplicates(row.duplicates);
        // Case and duplicate rules are set before sorting is switched on, so each Add below
        // already places its line under those rules.
        list.SetSorted(true);
        bool raised = false;
        // A throwing Add leaves earlier lines in place: the dupError row expects "x" kept after
        // "X" is refused.
        try {
            for (const QString &item : row.adds)
                list.Add(item);
        } catch (const EStringListError &e) {
            raised = true;
            EXPECT_EQ(e.Message(), QStringLiteral("String list does not allow duplicates"));
        }
        EXPECT_EQ(raised, row.raises);
        EXPECT_EQ(list.ToStringList(), row.expected);
    }
}

// Add on a sorted list returns where the line landed: "a" goes in at 0 and pushes "m" and "z" to 1
// and 2.
TEST(StringList, AddReturnsTheSortedIndex)
{
    TStringList list;
    list.SetSorted(true);
    EXPECT_EQ(list.Add(QStringLiteral("m")), 0);
    EXPECT_EQ(list.Add(QStringLiteral("z")), 1);
    EXPECT_EQ(list.Add(QStringLiteral("a")), 0);
    // dupIgnore: the index of the line already there.
    EXPECT_EQ(list.Add(QStringLiteral("Z")), 2);
    // Still three lines, so the ignored duplicate was not inserted.
    EXPECT_EQ(list.Count(), 3);
}

// Under dupAccept with case ignored, the adds sort to a, then the three c lines, then e, at
// indices 0, 1 to 3, and 4.
TEST(StringList, FindIsABinarySearch)
{
    TStringList list;
    list.SetDuplicates(dupAccept);
    list.SetSorted(true);
    list.AddStrings(QStringList{"e", "a", "c", "c", "C"});
    struct Row
    {
        const char *name;
        QString value;
        bool found;
        int index;
    };
    const Row rows[] = {
            {"first of equal lines", "c", true, 1},
            {"ignoring case", "E", true, 4},
            {"between", "d", false, 4},
            {"before all", "0", false, 0},
            {"after all", "z", false, 5},
    };
    // Find sets index to the match when found and to the insertion point when not: "d" falls
    // between the c lines and e, giving 4, and "z" goes past the end at 5.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        int index = -1;
        EXPECT_EQ(list.Find(row.value, index), row.found);
        EXPECT_EQ(index, row.index);
    }
    // IndexOf on a sorted list also ignores case and gives the first equal line, 1; a missing line
    // gives -1.
    EXPECT_EQ(list.IndexOf(QStringLiteral("C")), 1);
    EXPECT_EQ(list.IndexOf(QStringLiteral("b")), -1);
}

TEST(StringList, SortKeepsEqualLinesInOrderAndResortsOnCaseChange)
{
    TStringList list;
    list.AddStrings(QStringList{"b", "A", "a", "B"});
    // Sort on an unsorted list ignores case and keeps equal lines in their order, so "A" stays
    // before "a" and "b" before "B".
    list.Sort();
    EXPECT_EQ(list.ToStringList(), (QStringList{"A", "a", "b", "B"}));

    list.SetSorted(true);
    // Changing case sensitivity on a sorted list sorts it again; with case, lower case comes
    // first, giving a A b B.
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.ToStringList(), (QStringList{"a", "A", "b", "B"}));

    list.SetSorted(false);
    // The comparator gets the list and two indices and returns a negative, zero or positive
    // result. Swapping the arguments sorts by descending character code, and lower-case letters
    // have higher codes than upper-case ones, hence b a B A.
    list.CustomSort([](const TStringList &l, int a, int b) {
        return l.Strings(b).compare(l.Strings(a)); // plain code order, reversed
    });
    EXPECT_EQ(list.ToStringList(), (QStringList{"b", "a", "B", "A"}));
}

TEST(StringList, SortedListRefusesPositionalChanges)
{
    TStringList list;
    list.AddStrings(QStringList{"b", "a"});
    list.SetSorted(true);
    const QString message = QStringLiteral("Operation not allowed on sorted list");
    // Each refused call must leave the list as it was, which the final check confirms; SetSorted
    // already turned b a into a b.
    ExpectListError([&] { list.Insert(0, QStringLiteral("c")); }, message);
    ExpectListError([&] { list.SetStrings(0, QStringLiteral("c")); }, message);
    ExpectListError([&] { list.Move(0, 1); }, message);
    EXPECT_EQ(list.ToStringList(), (QStringList{"a", "b"}));
}

TEST(StringList, IndexOutOfBounds)
{
    TStringList list;
    list.AddStrings(QStringList{"a", "b", "c"});
    struct Row
    {
        const char *name;
        std::function<void()> action;
        int index;
    };
    // The message carries the offending index: Exchange(0, 7) reports 7, not 0, and Move reports
    // its target 3 though 3 would be a valid Insert position.
    const Row rows[] = {
            {"Strings past the end", [&] { list.Strings(3); }, 3},
            {"Strings negative", [&] { list.Strings(-1); }, -1},
            {"Objects", [&] { list.Objects(5); }, 5},
            {"Delete", [&] { list.Delete(3); }, 3},
            {"Insert beyond Count", [&] { list.Insert(4, QString()); }, 4},
            {"Exchange", [&] { list.Exchange(0, 7); }, 7},
            {"Move target", [&] { list.Move(0, 3); }, 3},
            {"Names", [&] { list.Names(3); }, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ExpectListError(row.action, QStringLiteral("List index out of bounds (%1)").arg(row.index));
    }
    EXPECT_EQ(list.ToStringList(), (QStringList{"a", "b", "c"}));
    list.Insert(3, QStringLiteral("d")); // Count itself is a valid place to insert
    EXPECT_EQ(list.Strings(3), QStringLiteral("d"));
}

TEST(StringList, ExchangeAndMoveCarryObjects)
{
    int one = 1;
    int two = 2;
    TStringList list;
    list.AddStrings(QStringList{"a", "b", "c", "d"});
    // UnownedObject attaches the pointer without handing over ownership, so the list never
    // destroys these stack ints.
    list.SetObjects(0, UnownedObject(&one));
    list.SetObjects(3, UnownedObject(&two));
    list.Exchange(0, 3);
    EXPECT_EQ(list.ToStringList(), (QStringList{"d", "b", "c", "a"}));
    EXPECT_EQ(list.ObjectAs<int>(0), &two);
    // Move takes the line out of 0 and puts it at 2, giving b c d a; the object on "d" travels
    // with it and is found at 2.
    list.Move(0, 2);
    EXPECT_EQ(list.ToStringList(), (QStringList{"b", "c", "d", "a"}));
    EXPECT_EQ(list.IndexOfObject(&two), 2);
    list.Move(3, 0);
    EXPECT_EQ(list.ToStringList(), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(list.ObjectAs<int>(0), &one);
}

TEST(StringList, NamesAndValues)
{
    TStringList list;
    // The name is the text before the first separator and the value all after it, so "c=x=y" has
    // name c and value x=y; a line without a separator has neither.
    list.AddStrings(QStringList{"a=1", "B=2", "noseparator", "=anonymous", "c=x=y"});
    EXPECT_EQ(list.Names(1), QStringLiteral("B"));
    EXPECT_EQ(list.Names(2), QString());
    EXPECT_EQ(list.Names(3), QString());
    // Names match without case, so "b" finds "B=2"; the empty name finds "=anonymous".
    EXPECT_EQ(list.Values(QStringLiteral("b")), QStringLiteral("2"));
    EXPECT_EQ(list.Values(QStringLiteral("c")), QStringLiteral("x=y"));
    EXPECT_EQ(list.Values(QStringLiteral("noseparator")), QString());
    EXPECT_EQ(list.Values(QString()), QStringLiteral("anonymous"));
    EXPECT_EQ(list.ValueFromIndex(2), QString());
    EXPECT_EQ(list.ValueFromIndex(4), QStringLiteral("x=y"));
    EXPECT_EQ(list.IndexOfName(QStringLiteral("noseparator")), -1);

    // SetValues rewrites a matching line with name and value as passed, so "a=1" becomes "A=9". A
    // new name is appended, an empty value deletes the line ("B=2" goes), and an empty value for a
    // missing name changes nothing.
    list.SetValues(QStringLiteral("A"), QStringLiteral("9"));
    list.SetValues(QStringLiteral("new"), QStringLiteral("v"));
    list.SetValues(QStringLiteral("b"), QString());
    list.SetValues(QStringLiteral("missing"), QString());
    // After "B=2" is deleted, index 3 is "c=x=y", whose value becomes z.
    list.SetValueFromIndex(3, QStringLiteral("z"));
    EXPECT_EQ(list.ToStringList(),
              (QStringList{"A=9", "noseparator", "=anonymous", "c=z", "new=v"}));
    // An empty value deletes the line at that index even when the line holds no separator.
    list.SetValueFromIndex(1, QString());
    EXPECT_EQ(list.IndexOf(QStringLiteral("noseparator")), -1);

    // The command-line list: ':' separates switch and value; the value may hold more colons.
    TStringList args;
    args.SetNameValueSeparator(u':');
    args.AddStrings(QStringList{"/UPDATEMODE", "/INI:c:\\client\\qor2clnt.ini"});
    // The value starts after the first colon only, so the drive colon stays in the path; the name
    // lookup ignores case.
    EXPECT_EQ(args.Values(QStringLiteral("/ini")), QStringLiteral("c:\\client\\qor2clnt.ini"));
    EXPECT_EQ(args.IndexOf(QStringLiteral("/updatemode")), 0);
}

TEST(StringList, ValuesOfASortedListStaySorted)
{
    TStringList list;
    list.SetSorted(true);
    list.AddStrings(QStringList{"b=1", "c=2"});
    // On a sorted list a new name is inserted in order, so "a=0" lands first and index 2 then
    // holds "c=2".
    list.SetValues(QStringLiteral("b"), QStringLiteral("9"));
    list.SetValues(QStringLiteral("a"), QStringLiteral("0"));
    list.SetValueFromIndex(2, QStringLiteral("3"));
    EXPECT_EQ(list.ToStringList(), (QStringList{"a=0", "b=9", "c=3"}));
}

TEST(StringList, TextSplitsEveryKindOfLineBreak)
{
    struct Row
    {
        const char *name;
        QString text;
        QStringList expected;
    };
    // CR LF, LF and CR each end a line; "\n\r" is two breaks, which makes the empty line between d
    // and e.
    const Row rows[] = {
            {"mixed", "a\r\nb\nc\rd\n\re", {"a", "b", "c", "d", "", "e"}},
            {"a final break adds no line", "a\r\n", {"a"}},
            {"an empty last line", "a\r\n\r\n", {"a", ""}},
            {"only a break", "\n", {""}},
            {"empty", "", {}},
            {"no break", "abc", {"abc"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TStringList list;
        list.SetText(row.text);
        EXPECT_EQ(list.ToStringList(), row.expected);
    }

    TStringList list;
    list.AddStrings(QStringList{"a", "b"});
    // Text writes the default CR LF after every line, the last included, until
    // SetTrailingLineBreak(false) drops the final one.
    EXPECT_EQ(list.Text(), QStringLiteral("a\r\nb\r\n"));
    list.SetTrailingLineBreak(false);
    EXPECT_EQ(list.Text(), QStringLiteral("a\r\nb"));
    // Any other line break is the only separator.
    list.SetLineBreak(QStringLiteral("|"));
    list.SetText(QStringLiteral("x\r\ny|z|"));
    EXPECT_EQ(list.ToStringList(), (QStringList{"x\r\ny", "z"}));
    EXPECT_EQ(list.Text(), QStringLiteral("x\r\ny|z"));
}

TEST(StringList, OwnedObjectsDieWithTheirLines)
{
    int alive = 0;
    int unowned = 0;
    {
        TStringList list;
        // Three TTracked are owned by the list and one int is not; alive counts only the owned
        // ones.
        list.AddObject(QStringLiteral("deleted"), std::make_unique<TTracked>(alive));
        list.AddObject(QStringLiteral("replaced"), std::make_unique<TTracked>(alive));
        list.AddObject(QStringLiteral("kept"), std::make_unique<TTracked>(alive));
        list.AddObject(QStringLiteral("unowned"), UnownedObject(&unowned));
        EXPECT_EQ(alive, 3);
        // Deleting a line destroys its owned object, and replacing the object with nullptr
        // destroys the one it replaced.
        list.Delete(0);
        EXPECT_EQ(alive, 2);
        list.SetObjects(0, nullptr);
        EXPECT_EQ(alive, 1);

        {
            // A copy shares the object: it lives until the last line holding it goes.
            TStringList copy;
            copy.Assign(list);
            list.Clear();
            EXPECT_EQ(alive, 1);
            EXPECT_EQ(copy.ObjectAs<int>(2), &unowned);
        }
        // Leaving the copy's scope drops the last holder, so the "kept" object dies here though
        // list was cleared earlier.
        EXPECT_EQ(alive, 0);

        list.SetSorted(true);
        list.AddObject(QStringLiteral("x"), std::make_unique<TTracked>(alive));
        // An ignored duplicate does not keep the object handed with it.
        list.AddObject(QStringLiteral("X"), std::make_unique<TTracked>(alive));
        // Sorting ignores case and the default duplicate rule ignores equal lines, so "X" is
        // refused and its TTracked is destroyed at once; only the one for "x" remains until the
        // list goes out of scope.
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

TEST(StringList, UpdatesReportOneChange)
{
    TStringList list;
    int changing = 0;
    int changed = 0;
    // OnChanging and OnChange each fire once for a plain Add.
    list.SetOnChanging([&](TStringList &) { ++changing; });
    list.SetOnChange([&](TStringList &sender) {
        ++changed;
        EXPECT_EQ(&sender, &list);
    });
    list.Add(QStringLiteral("a"));
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);

    // Update calls nest: changes in between fire nothing until the count returns to zero, and then
    // one pair of events covers them all.
    list.BeginUpdate();
    list.BeginUpdate();
    list.Add(QStringLiteral("b"));
    list.Delete(0);
    list.EndUpdate();
    EXPECT_EQ(changed, 1);
    list.EndUpdate();
    EXPECT_EQ(changing, 2);
    EXPECT_EQ(changed, 2);

    // Replacing the whole content from comma text counts as one change, though it removes a line
    // and adds three.
    list.SetCommaText(QStringLiteral("x,y,z"));
    EXPECT_EQ(changed, 3);
}

TEST(StringList, AssignCopiesRulesAndAddStringsToItself)
{
    TStringList source;
    source.SetCaseSensitive(true);
    source.SetDuplicates(dupError);
    source.SetSorted(true);
    source.SetNameValueSeparator(u':');
    source.AddStrings(QStringList{"b", "a"});

    TStringList target;
    target.AddStrings(QStringList{"old"});
    // Assign drops target's "old" line and takes the lines together with the sort, case, duplicate
    // and separator rules.
    target.Assign(source);
    EXPECT_EQ(target.ToStringList(), (QStringList{"a", "b"}));
    EXPECT_TRUE(target.Sorted());
    EXPECT_TRUE(target.CaseSensitive());
    EXPECT_EQ(target.Duplicates(), dupError);
    EXPECT_EQ(target.NameValueSeparator(), u':');

    TStringList plain;
    plain.AddStrings(QStringList{"x", "y"});
    // Adding a list to itself appends its two lines once, not the lines it gains while adding.
    plain.AddStrings(plain);
    EXPECT_EQ(plain.ToStringList(), (QStringList{"x", "y", "x", "y"}));
}

TEST(StringList, LoadingDetectsTheByteOrderMark)
{
    ScopedEnv codePage("BASALT_ANSI_CODEPAGE", "");
    TStringList list;
    // With a byte order mark, the mark picks the encoding, Encoding() reports it, and SaveToBytes
    // writes the same mark back with CR LF after each line.
    list.LoadFromBytes("\xEF\xBB\xBF\xD0\xB4\xD0\xB0\r\nno");
    EXPECT_EQ(list.ToStringList(), (QStringList{"да", "no"}));
    EXPECT_EQ(list.Encoding(), TEncoding::UTF8);
    EXPECT_EQ(list.SaveToBytes(), QByteArray("\xEF\xBB\xBF\xD0\xB4\xD0\xB0\r\nno\r\n"));

    // Without a mark: the ANSI code page, saved back the same way.
    list.LoadFromBytes("\xE4\xE0");
    // Without a mark the bytes are read as ANSI, and saving writes them back in that code page.
    EXPECT_EQ(list.ToStringList(), (QStringList{"да"}));
    EXPECT_EQ(list.SaveToBytes(), QByteArray("\xE4\xE0\r\n"));

    // A given encoding skips only its own mark.
    list.LoadFromBytes("\xEF\xBB\xBF"
                       "a",
                       TEncoding::UTF8);
    // When an encoding is given, only that encoding's mark is skipped: the UTF-8 mark is dropped,
    // while under Windows-1252 the two leading bytes stay in the line as text.
    EXPECT_EQ(list.Strings(0), QStringLiteral("a"));
    list.LoadFromBytes("\xFF\xFE"
                       "a",
                       TEncoding::Windows1252);
    EXPECT_EQ(list.Strings(0), QStringLiteral("ÿþa"));

    // With the mark off, UTF-16BE writes the three characters left by the last load plus CR and LF
    // as two bytes each, high byte first: 5 × 2 = 10. The length is passed because the data holds
    // zero bytes, which would end a C string.
    list.SetWriteBOM(false);
    EXPECT_EQ(list.SaveToBytes(TEncoding::UTF16BE),
              QByteArray("\x00\xFF\x00\xFE\x00"
                         "a\x00\r\x00\n",
                         10));
}

TEST(StringList, Files)
{
    TestHome home;
    const QString name = home.file(QStringLiteral("list.txt"));
    TStringList list;
    list.AddStrings(QStringList{"первая", "second"});
    // The file is written as UTF-16LE and read back without naming an encoding, so LoadFromFile
    // must detect it, as Encoding() then shows.
    list.SaveToFile(name, TEncoding::UTF16LE);

    TStringList back;
    back.LoadFromFile(name);
    EXPECT_EQ(back.ToStringList(), list.ToStringList());
    EXPECT_EQ(back.Encoding(), TEncoding::UTF16LE);

    const QString missing = home.file(QStringLiteral("missing.txt"));
    // Only the start of the message is fixed: the path in double quotes followed by a period and a
    // blank.
    try {
        back.LoadFromFile(missing);
        FAIL() << "no EFOpenError";
    } catch (const EFOpenError &e) {
        EXPECT_TRUE(
                e.Message().startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(missing)))
                << e.Message().toStdString();
    }
    // Saving into a folder that does not exist raises EFCreateError, not the open error.
    EXPECT_THROW(list.SaveToFile(home.file(QStringLiteral("no/such/dir/x.txt"))), EFCreateError);
}
