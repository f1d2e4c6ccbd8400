/*
 * Checks TKsHashedStringList on several points. A list that owns its objects frees exactly those
 * whose lines leave it, while one without ownership only refers to them. A sorted list refuses
 * duplicates and bad capacities. Lookups by line and by name stay right through edits, case
 * changes, updates and a new separator. Each destruction of a counted object shows as a drop in
 * Alive.
 */
#include "basalt/utils/KsCollections.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Counts the objects alive, so that a test sees which ones the list destroyed.
struct TCounted
{
    // The counter must outlive the object, since the destructor writes through the reference.
    explicit TCounted(int &alive)
        : FAlive(alive)
    {
        ++FAlive;
    }
    ~TCounted() { --FAlive; }
    int &FAlive;
};

// A list of "a".."e", each line owning one counted object.
struct OwnedList
{
    OwnedList()
    {
        for (const char *name : {"a", "b", "c", "d", "e"})
            List.AddObject(name, new TCounted(Alive));
    }
    // Declared before List so that it is destroyed after it: the list frees its objects while the
    // counter still exists.
    int Alive = 0;
    TKsHashedStringList List;
};

} // namespace

TEST(KsHashedStringList, FreesTheObjectsOfLinesThatGo)
{
    // Each row runs on a fresh five-line fixture. SetCapacity(2) keeps "a,b" and frees the three
    // dropped objects, leaving 2 alive. Moves, exchanges and sorting keep all 5. A null object
    // frees the old one but keeps the line, and setting the object already there must not free it.
    const struct
    {
        const char *name;
        std::function<void(TKsHashedStringList &)> action;
        int aliveAfter;
        const char *linesAfter;
    } rows[] = {
            {"delete", [](auto &l) { l.Delete(1); }, 4, "a,c,d,e"},
            {"clear", [](auto &l) { l.Clear(); }, 0, ""},
            {"smaller capacity", [](auto &l) { l.SetCapacity(2); }, 2, "a,b"},
            {"larger capacity", [](auto &l) { l.SetCapacity(50); }, 5, "a,b,c,d,e"},
            {"move", [](auto &l) { l.Move(0, 4); }, 5, "b,c,d,e,a"},
            {"exchange", [](auto &l) { l.Exchange(0, 4); }, 5, "e,b,c,d,a"},
            {"sort", [](auto &l) { l.SetSorted(true); }, 5, "a,b,c,d,e"},
            {"replace by nothing",
             [](auto &l) { l.template SetObject<TCounted>(2, nullptr); },
             4,
             "a,b,c,d,e"},
            {"the same object again",
             [](auto &l) { l.SetObject(2, l.template ObjectAs<TCounted>(2)); },
             5,
             "a,b,c,d,e"},
    };
    for (const auto &row : rows) {
        OwnedList fixture;
        row.action(fixture.List);
        EXPECT_EQ(fixture.Alive, row.aliveAfter) << row.name;
        EXPECT_EQ(fixture.List.CommaText(), row.linesAfter) << row.name;
    }

    OwnedList replaced;
    // The old pointer is kept only for comparison; SetObject frees the object it points to.
    TCounted *old = replaced.List.ObjectAs<TCounted>(0);
    replaced.List.SetObject(0, new TCounted(replaced.Alive));
    EXPECT_EQ(replaced.Alive, 5) << "the replaced object is gone, the new one lives";
    EXPECT_NE(replaced.List.ObjectAs<TCounted>(0), old);

    // The count is copied while the fixture is still alive, before its destructor runs.
    int alive = 0;
    {
        OwnedList destroyed;
        alive = destroyed.Alive;
    }
    EXPECT_EQ(alive, 5);
}

TEST(KsHashedStringList, WithoutOwnershipOnlyRefers)
{
    int alive = 0;
    TCounted kept(alive);
    {
        TKsHashedStringList list;
        // Without ownership, neither Delete nor the list's destruction touches kept, so the count
        // stays 1.
        list.SetOwnsObjects(false);
        list.AddObject("a", &kept);
        list.Delete(0);
        list.AddObject("b", &kept);
    }
    EXPECT_EQ(alive, 1);
}

TEST(KsHashedStringList, DuplicatesRaiseWhileSorted)
{
    OwnedList fixture;
    // The list is not yet sorted, so "A" is added beside "a". It is deleted again so that the
    // sorted list below holds no duplicate.
    fixture.List.Add("A"); // unsorted: any line goes
    EXPECT_EQ(fixture.List.Count(), 6);
    fixture.List.Delete(5);

    fixture.List.SetSorted(true);
    // Lookups ignore case by default, so "C" matches "c". The object made for it is the sixth
    // alive and must be freed when the line is refused.
    EXPECT_EQ(MessageOf([&] { fixture.List.AddObject("C", new TCounted(fixture.Alive)); }),
              "EStringListError: String list does not allow duplicates");
    EXPECT_EQ(fixture.Alive, 5) << "the refused line's object is not kept alive";
    EXPECT_EQ(fixture.List.Count(), 5);
    // A negative capacity raises, with the value in the message.
    EXPECT_EQ(MessageOf([&] { fixture.List.SetCapacity(-1); }),
              "EListError: List capacity out of bounds (-1)");
}

TEST(KsHashedStringList, HashedLookupsFollowChanges)
{
    TKsHashedStringList list;
    list.SetText("x=1\r\nY=2\r\nx=3\r\nplain\r\n");
    EXPECT_EQ(list.IndexOf("X=3"), 2);
    EXPECT_EQ(list.IndexOfName("x"), 0) << "the first line of a name";
    EXPECT_EQ(list.Values("y"), "2");
    EXPECT_EQ(list.IndexOfName("plain"), -1);

    list.Delete(0);
    EXPECT_EQ(list.IndexOfName("x"), 1);
    // Replacing x=3 with z=9 removes the last line named x.
    list.SetStrings(1, "z=9");
    EXPECT_EQ(list.IndexOfName("x"), -1);
    EXPECT_EQ(list.Values("Z"), "9");

    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOfName("y"), -1);
    EXPECT_EQ(list.IndexOfName("Y"), 0);

    {
        TStringsUpdate update(list);
        list.Insert(0, "w=0");
        EXPECT_EQ(list.IndexOf("w=0"), 0) << "inside an update too";
    }
    // With ':' as the separator, "w=0" no longer has the name w.
    list.SetNameValueSeparator(u':');
    EXPECT_EQ(list.IndexOfName("w"), -1);
}
