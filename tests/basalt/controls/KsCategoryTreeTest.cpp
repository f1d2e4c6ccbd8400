/*
 * Tests the category tree control against a recording adapter, whose canned deliveries are keyed
 * by "level:key of the node asked about". The fixture builds a three-level tree (ORG, DEPT, ACC)
 * and shows it; each test then hands it the adapter and drives expansion, refresh, locating,
 * category edits or key navigation. The checks cover which asks reached the adapter and in what
 * order, the resulting tree text, and how data pointers come back. TearDown destroys the tree and
 * expects no handed-out pointer to be left unreleased. Tamper lets a test spoil a delivery after
 * it is built.
 */
#include "basalt/controls/KsCategoryTree.h"
#include "platform/core/Exception.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TreeTestSupport.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// An adapter over a small fixed organisation that records what the tree asks and releases: every
// data pointer it hands out is a fresh number, so a pointer released twice or never shows.
class RecordingAdapter : public TInterfacedObject<ICategoryDataAdapter>
{
public:
    // One canned child. An empty ParentKey puts it directly under the node asked about; a
    // non-empty one names another child of the same delivery, as D21 names D2. Dummy marks a
    // placeholder and HasChildren is passed on as given.
    struct Item
    {
        // The defaults let brace lists give only a key and a caption for an ordinary child.
        Item(QString key,
             QString caption,
             QString parentKey = {},
             bool dummy = false,
             bool hasChildren = false)
            : Key(std::move(key))
            , Caption(std::move(caption))
            , ParentKey(std::move(parentKey))
            , Dummy(dummy)
            , HasChildren(hasChildren)
        {}

        QString Key;
        QString Caption;
        QString ParentKey;
        bool Dummy;
        bool HasChildren;
    };

    // Deliveries by "level:key of the node asked about".
    std::map<QString, std::vector<Item>> Data;
    // Every ask string in the order the tree made it, so tests can compare whole fetch sequences
    // and count repeats.
    QStringList Loads;
    // Every pointer ever handed out; FreeNodeData checks releases against it and Leaked counts
    // what is in it but was never released.
    std::set<void *> Given;
    // Release count per pointer. Two is allowed because a group and its leaf copy share one
    // pointer; more than two makes FreedTwice report a failure.
    std::map<void *, int> Freed;
    std::map<QString, void *> LastGiven;
    // Runs on the finished delivery just before LoadChildren returns; it may edit the children to
    // make the delivery invalid, or throw to act as a failing adapter.
    std::function<void(TKsNodeChildren &)> Tamper;

    void LoadChildren(TKsCategoryTree *,
                      int CategoryIndex,
                      TKsCategoryNode *Node,
                      TKsNodeChildren &Children) override
    {
        // A null node is the top of the tree, so the first ask is "0:"; with categories ignored
        // the index arrives as -1, giving "-1:" and "-1:B".
        const QString ask = QString::number(CategoryIndex) + u':' + (Node ? Node->Key() : "");
        Loads << ask;
        // operator[] makes an empty entry for an ask with no data, so such a node simply gets no
        // children.
        for (const Item &item : Data[ask]) {
            TKsNodeChild child;
            child.Key = item.Key;
            child.Caption = item.Caption;
            child.ParentKey = item.ParentKey;
            child.Dummy = item.Dummy;
            child.HasChildren = item.HasChildren;
            // The counter times 16 gives distinct, non-null, aligned values (16, 32, 48, …) that
            // are only compared, never dereferenced.
            child.Data = reinterpret_cast<void *>(uintptr_t(++FNext) * 16);
            Given.insert(child.Data);
            LastGiven[item.Key] = child.Data;
            Children.push_back(child);
        }
        // Tamper runs after every child is recorded in Given, so the pointers of a delivery the
        // tree refuses still count as handed out and must come back.
        if (Tamper)
            Tamper(Children);
    }

    void FreeNodeData(void *&Data) override
    {
        // The release is counted even when this check reports a failure, so a bad pointer also
        // shows in Freed.
        EXPECT_TRUE(Given.count(Data)) << "released a pointer never handed out";
        ++Freed[Data];
        Data = nullptr;
    }

    // Pointers handed out and released more than once, and those never released.
    int FreedTwice() const
    {
        // Reports a failure for any pointer released three or more times, and counts those
        // released exactly twice.
        int count = 0;
        for (const auto &[data, times] : Freed) {
            EXPECT_LE(times, 2);
            count += times == 2;
        }
        return count;
    }
    int Leaked() const
    {
        // A pointer counts as returned once it has any entry in Freed, whether released once or
        // twice.
        int count = 0;
        for (void *data : Given)
            count += !Freed.count(data);
        return count;
    }

private:
    // Starts at zero, so the first pointer is 16.
    uintptr_t FNext = 0;
};

// Organisations, their departments (a store with a sub-store of the same level, a placeholder
// without data) and their accounts.
void FillOrganisation(RecordingAdapter &adapter)
{
    // The organisations are listed O2 first, yet the tests expect O1 first in the tree. D21 names
    // D2 as parent, so it sits inside D2 at the same level; DX is a placeholder.
    adapter.Data["0:"] = {{"O2", "Организация 2"}, {"O1", "Организация 1"}};
    adapter.Data["1:O1"] = {{"D2", "Склад"},
                            {"D21", "Склад № 2", "D2"},
                            {"D1", "Бухгалтерия"},
                            {"DX", "Нет данных", "", true}};
    adapter.Data["1:O2"] = {{"D3", "Касса"}};
    // Level-2 asks are keyed by department, so D2 and its sub-store D21 each get their own
    // accounts.
    adapter.Data["2:D1"] = {{"A2", "Счёт 2"}, {"A1", "Счёт 1"}};
    adapter.Data["2:D2"] = {{"A3", "Счёт 3"}};
    adapter.Data["2:D21"] = {{"A4", "Счёт 4"}};
    adapter.Data["2:D3"] = {{"A5", "Счёт 5"}};
}

class CategoryTree : public ::testing::Test
{
public:
    // The three categories are added in order, so ORG, DEPT and ACC become levels 0, 1 and 2 and
    // the key names Locate accepts. No adapter is set here, so a test can change data or options
    // first.
    void SetUp() override
    {
        adapter = MakeCom<RecordingAdapter>();
        FillOrganisation(*adapter);
        tree = std::make_unique<TKsCategoryTree>();
        tree->setObjectName("tree");
        for (const char *name : {"ORG", "DEPT", "ACC"})
            tree->Categories()->Add()->SetKeyName(name);
        tree->resize(400, 500);
        // Shown and exposed because tests click at computed points and need real geometry.
        tree->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    }

    void TearDown() override
    {
        // A test that resets the tree itself skips this and does its own leak check; destroying
        // the tree is what must hand back every remaining pointer.
        if (tree) {
            tree.reset();
            EXPECT_EQ(adapter->Leaked(), 0) << "every pointer goes back to the adapter";
        }
    }

    TKsCategoryNode *Node(const QString &path)
    {
        // The path is node captions joined by '/', resolved by the shared NodeAt helper.
        return static_cast<TKsCategoryNode *>(NodeAt(*tree, path));
    }

    ComPtr<RecordingAdapter> adapter;
    std::unique_ptr<TKsCategoryTree> tree;
};

TEST_F(CategoryTree, EachLevelIsFetchedOnceWhenItsParentFirstExpands)
{
    // Setting the adapter fetches only the top level; nothing below is read until a parent
    // expands.
    tree->SetDataAdapter(adapter.get());
    EXPECT_EQ(adapter->Loads, QStringList({"0:"}));
    EXPECT_EQ(TreeText(*tree), "Организация 1,Организация 2");
    TKsCategoryNode *o1 = Node("Организация 1");
    // An unfetched node still reports children, which gives it an expand button.
    EXPECT_TRUE(o1->HasChildren());

    // The click on O1's expand button fetches level 1 for O1; D21 appears inside D2 because of its
    // ParentKey.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, ButtonPoint(*tree, o1));
    EXPECT_TRUE(o1->Expanded());
    EXPECT_EQ(adapter->Loads, QStringList({"0:", "1:O1"}));
    EXPECT_EQ(TreeText(*tree),
              "Организация 1(Бухгалтерия,Нет данных,Склад(Склад № 2)),Организация 2");
    // Collapsing and expanding again must reuse the fetched children.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, ButtonPoint(*tree, o1));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, ButtonPoint(*tree, o1));
    EXPECT_TRUE(o1->Expanded());
    EXPECT_EQ(adapter->Loads.size(), 2) << "a fetched level is not asked again";

    TKsCategoryNode *dummy = Node("Организация 1/Нет данных");
    EXPECT_TRUE(dummy->Dummy());
    EXPECT_FALSE(dummy->HasChildren());
    // Expanding a placeholder asks nothing of the adapter.
    dummy->SetExpanded(true);
    EXPECT_EQ(adapter->Loads.size(), 2) << "nothing is fetched below a placeholder";

    TKsCategoryNode *store = Node("Организация 1/Склад");
    // D2 asks only for its accounts (2:D2); its sub-store D21 came with level 1 and is listed
    // before them.
    store->SetExpanded(true);
    EXPECT_EQ(adapter->Loads.last(), "2:D2");
    EXPECT_EQ(NodeText(store), "Склад(Склад № 2,Счёт 3)") << "its own level first";
    TKsCategoryNode *account = Node("Организация 1/Склад/Счёт 3");
    EXPECT_FALSE(account->HasChildren()) << "the last level has no expand button";
    // A node of the last category counts as fetched without an ask, so expanding it adds nothing
    // to Loads.
    EXPECT_TRUE(account->ChildrenFetched());
    account->SetExpanded(true);
    Node("Организация 1/Склад/Склад № 2")->SetExpanded(true);
    EXPECT_EQ(adapter->Loads, QStringList({"0:", "1:O1", "2:D2", "2:D21"}));
    // One key per level, from O1 through D21 to A4.
    EXPECT_EQ(tree->GetNodeFullKey(Node("Организация 1/Склад/Склад № 2/Счёт 4")),
              QStringList({"O1", "D21", "A4"}));
}

TEST_F(CategoryTree, ABadDeliveryLeavesTheNodeUnfetchedAndAsksAgain)
{
    // One way to spoil O1's level-1 delivery, and the message the tree is expected to raise for
    // it.
    struct Row
    {
        const char *name;
        std::function<void(TKsNodeChildren &)> tamper;
        const char *message;
    };
    // Each tamper touches children 0 and 1, which O1's four-child delivery has; the adapter's own
    // exception comes through with its own message.
    const Row rows[] = {
            {"an empty key",
             [](TKsNodeChildren &c) { c[1].Key.clear(); },
             "EOleSysError: tree: Invalid key: \"\"."},
            {"a key twice",
             [](TKsNodeChildren &c) { c[1].Key = c[0].Key; },
             "EOleSysError: tree: Dublicate key: \"D2\"."},
            {"an unknown parent",
             [](TKsNodeChildren &c) { c[1].ParentKey = "D9"; },
             "EOleSysError: tree: Parent key not found: \"D9\"."},
            {"an adapter that raises",
             [](TKsNodeChildren &) { throw Exception("Сервер недоступен"); },
             "Exception: Сервер недоступен"},
    };
    tree->SetDataAdapter(adapter.get());
    TKsCategoryNode *o1 = Node("Организация 1");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        adapter->Tamper = row.tamper;
        // Each row must make exactly one new ask: a refused delivery is neither kept nor retried
        // within the same expansion.
        const int loads = int(adapter->Loads.size());
        EXPECT_EQ(MessageOf([&] { o1->SetExpanded(true); }), row.message);
        EXPECT_EQ(adapter->Loads.size(), loads + 1);
        // After a refusal the node stays collapsed, unfetched and empty, yet keeps its expand
        // button so the user can try again.
        EXPECT_FALSE(o1->Expanded());
        EXPECT_FALSE(o1->ChildrenFetched());
        EXPECT_EQ(o1->Count(), 0);
        EXPECT_TRUE(o1->HasChildren());
        // O1 and O2 hold one pointer each; all four pointers of the refused delivery must be back.
        EXPECT_EQ(adapter->Leaked(), 2)
                << "only the two organisations hold data: a refused delivery's went back";
    }
    adapter->Tamper = nullptr;
    // With Tamper cleared the same node fetches normally: three children, since D21 sits inside
    // D2.
    o1->SetExpanded(true);
    EXPECT_TRUE(o1->Expanded());
    EXPECT_EQ(o1->Count(), 3);
}

TEST_F(CategoryTree, RefreshKeepsNodesExpansionAndSelection)
{
    tree->SetDataAdapter(adapter.get());
    Node("Организация 1")->SetExpanded(true);
    Node("Организация 1/Бухгалтерия")->SetExpanded(true);
    Node("Организация 1/Склад")->SetExpanded(true);
    // D2 ends fetched but collapsed, which decides whether a refresh reads it.
    Node("Организация 1/Склад")->SetExpanded(false);
    TKsCategoryNode *account = Node("Организация 1/Бухгалтерия/Счёт 1");
    tree->SetSelected(account);
    void *oldData = account->Data();
    // Cleared so the refresh's asks can be compared alone.
    adapter->Loads.clear();

    tree->Refresh();
    EXPECT_EQ(adapter->Loads, QStringList({"0:", "1:O1", "2:D1"}))
            << "only the fetched, expanded parts are read again";
    // Refresh matches children by key and keeps the existing node objects, so node pointers held
    // elsewhere stay valid.
    EXPECT_EQ(Node("Организация 1/Бухгалтерия/Счёт 1"), account) << "the same node";
    EXPECT_EQ(tree->Selected(), account);
    EXPECT_TRUE(Node("Организация 1/Бухгалтерия")->Expanded());
    EXPECT_NE(account->Data(), oldData) << "the node carries the new delivery's data";
    // The old account pointer is released exactly once when the new delivery's pointer replaces
    // it.
    EXPECT_EQ(adapter->Freed[oldData], 1);
    TKsCategoryNode *store = Node("Организация 1/Склад");
    EXPECT_FALSE(store->ChildrenFetched()) << "collapsed: read again on its next expansion";
    // D2 is asked again only on this expansion.
    store->SetExpanded(true);
    EXPECT_EQ(adapter->Loads.last(), "2:D2");

    // The selected account disappears: the selection falls back to its department.
    adapter->Data["2:D1"] = {{"A2", "Счёт 2"}};
    tree->Refresh();
    EXPECT_EQ(TreeText(*tree),
              "Организация 1(Бухгалтерия(Счёт 2),Нет данных,Склад(Склад № 2,Счёт 3)),"
              "Организация 2");
    EXPECT_EQ(tree->Selected(), Node("Организация 1/Бухгалтерия"));
    EXPECT_TRUE(Node("Организация 1/Бухгалтерия")->Expanded());

    // A whole expanded department disappears with its accounts.
    adapter->Data["1:O1"].erase(adapter->Data["1:O1"].begin() + 2);
    tree->Refresh();
    EXPECT_EQ(TreeText(*tree), "Организация 1(Нет данных,Склад(Склад № 2,Счёт 3)),Организация 2");
    EXPECT_EQ(tree->Selected(), Node("Организация 1"));
    EXPECT_TRUE(Node("Организация 1")->Expanded());
}

TEST_F(CategoryTree, LeafCopiesShareTheirGroupsDataAndCarryTheNextLevel)
{
    // With leaf copies, a node with same-level children (D2 with D21) appears twice: a group
    // holding those children, then a leaf copy that carries the next level.
    tree->SetAlwaysCreateLeaf(true);
    tree->SetDataAdapter(adapter.get());
    Node("Организация 1")->SetExpanded(true);
    EXPECT_EQ(NodeText(Node("Организация 1")),
              "Организация 1(Бухгалтерия,Нет данных,Склад(Склад № 2),Склад)");
    TKsCategoryNode *group = Node("Организация 1")->Item(2);
    TKsCategoryNode *leaf = Node("Организация 1")->Item(3);
    EXPECT_FALSE(group->IsCategoryLeaf());
    EXPECT_TRUE(leaf->IsCategoryLeaf());
    // The pair shares one pointer, which both nodes release; that is what FreedTwice counts.
    EXPECT_EQ(group->Data(), leaf->Data());
    const int loads = int(adapter->Loads.size());
    // The group holds only same-level children, which came with level 1, so nothing is asked.
    group->SetExpanded(true);
    EXPECT_EQ(adapter->Loads.size(), loads) << "a group is not asked for the next level";
    leaf->SetExpanded(true);
    EXPECT_EQ(adapter->Loads.last(), "2:D2");
    EXPECT_EQ(NodeText(leaf), "Склад(Счёт 3)");

    // A3 hangs under the leaf copy, so Locate selects it there.
    EXPECT_TRUE(tree->Locate(QStringList({"O1", "D2", "A3"})));
    EXPECT_EQ(tree->Selected()->Parent(), leaf);
    tree->Refresh();
    EXPECT_EQ(tree->Selected()->Parent(), leaf) << "the leaf copy is selected again";
    // The refresh released the pair's old shared pointer once from each node.
    EXPECT_EQ(adapter->FreedTwice(), 1) << "the refresh replaced the pair's shared data";
    tree.reset();
    EXPECT_EQ(adapter->Leaked(), 0);
    // The pair's pointer from before the refresh and the one from after are each released twice;
    // no other pointer is.
    EXPECT_EQ(adapter->FreedTwice(), 2) << "only group/leaf pairs come back twice";
}

TEST_F(CategoryTree, LocateByKeyFields)
{
    tree->SetDataAdapter(adapter.get());
    // Fields may be named in any order; values pair with fields by position, so D21 goes with DEPT
    // and O1 with ORG.
    EXPECT_TRUE(tree->Locate("DEPT;ORG", VarArrayOf({Variant(QString("D21")), Variant("O1")})));
    EXPECT_EQ(tree->Selected()->Text(), "Склад № 2");
    // D9 is unknown, so Locate returns false but leaves the selection on the deepest node reached.
    EXPECT_FALSE(tree->Locate("ORG;DEPT", VarArrayOf({Variant("O1"), Variant("D9")})));
    EXPECT_EQ(tree->Selected()->Text(), "Организация 1") << "the deepest node reached";
    struct Row
    {
        const char *fields;
        Variant values;
        const char *message;
    };
    // Fields must run from the first level without gaps, name existing categories, come with a
    // values array long enough, and not be empty.
    const Row rows[] = {
            {"ORG;ACC",
             VarArrayOf({Variant("O1"), Variant("A1")}),
             "EOleSysError: tree: Illegal set of key fields: \"ORG;ACC\"\rError: \"Field \"DEPT\" "
             "required on position 2.\""},
            {"ORG;XX",
             VarArrayOf({Variant("O1"), Variant("A1")}),
             "EOleSysError: tree: Category \"XX\" not found."},
            {"ORG;DEPT", Variant("O1"), "EOleSysError: tree: Insufficient field values array."},
            {"ORG;;DEPT",
             VarArrayOf({Variant("O1"), Variant("D1"), Variant("x")}),
             "EOleSysError: tree: Illegal set of key fields: \"ORG;;DEPT\"\rError: \"Field name "
             "expected at position 2.\""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fields);
        EXPECT_EQ(MessageOf([&] { tree->Locate(row.fields, row.values); }), row.message);
    }
}

TEST_F(CategoryTree, WithoutCategoriesNodesSayWhetherTheyExpand)
{
    // Clears the fixture's data. With categories ignored every ask uses level -1, and HasChildren
    // comes straight from the adapter.
    adapter->Data = {};
    adapter->Data["-1:"] = {{"B", "Бюджет", "", false, true}, {"N", "Заметки", "", false, false}};
    adapter->Data["-1:B"] = {{"B1", "Статья", "", false, false}};
    tree->SetIgnoreCategories(true);
    tree->SetDataAdapter(adapter.get());
    EXPECT_TRUE(Node("Бюджет")->HasChildren());
    EXPECT_FALSE(Node("Заметки")->HasChildren());
    // N is not asked because the adapter said it has no children; B is asked once.
    Node("Заметки")->SetExpanded(true);
    Node("Бюджет")->SetExpanded(true);
    EXPECT_EQ(adapter->Loads, QStringList({"-1:", "-1:B"}));
    EXPECT_EQ(TreeText(*tree), "Бюджет(Статья),Заметки");
    // The full key still gives one key per depth.
    EXPECT_EQ(tree->GetNodeFullKey(Node("Бюджет/Статья")), QStringList({"B", "B1"}));
    tree->SetSelected(nullptr);
    // The selection is cleared first, so Locate must start from the top.
    EXPECT_TRUE(tree->Locate(QStringList({"B", "B1"})));
    EXPECT_EQ(tree->Selected()->Text(), "Статья");
}

TEST_F(CategoryTree, RemovingACategoryDropsItsNodes)
{
    tree->SetDataAdapter(adapter.get());
    Node("Организация 1")->SetExpanded(true);
    Node("Организация 1/Бухгалтерия")->SetExpanded(true);
    // Deleting category 2 (ACC) drops the fetched accounts and makes departments the last level,
    // so they lose their expand buttons.
    tree->Categories()->Delete(2);
    EXPECT_EQ(TreeText(*tree),
              "Организация 1(Бухгалтерия,Нет данных,Склад(Склад № 2)),Организация 2");
    EXPECT_FALSE(Node("Организация 1/Бухгалтерия")->HasChildren());
    // A renamed level is dropped and read again, under its new name, on the next expansion.
    tree->Categories()->Items(1)->SetKeyName("UNIT");
    // Renaming level 1 drops its nodes; O1's next expansion asks again.
    EXPECT_EQ(TreeText(*tree), "Организация 1,Организация 2");
    const int loads = int(adapter->Loads.size());
    Node("Организация 1")->SetExpanded(true);
    EXPECT_EQ(adapter->Loads.size(), loads + 1);
    EXPECT_EQ(TreeText(*tree),
              "Организация 1(Бухгалтерия,Нет данных,Склад(Склад № 2)),Организация 2");
    // Key names must stay unique across categories, so this rename is refused.
    EXPECT_EQ(MessageOf([&] { tree->Categories()->Items(1)->SetKeyName("ORG"); }),
              "Exception: tree: Dublicated category key name \"ORG\"");
}

TEST_F(CategoryTree, HoldingAnArrowKeySignalsOnceTheSelectionRests)
{
    tree->SetDataAdapter(adapter.get());
    Node("Организация 1")->SetExpanded(true);
    // Changes are signalled only after the selection rests for 100 ms.
    tree->SetChangeDelay(100);
    QStringList changes;
    tree->OnChange = [&](TTreeView *, TTreeNode *node) { changes << (node ? node->Text() : ""); };
    tree->setFocus();
    tree->SetSelected(Node("Организация 1"));
    changes.clear();
    // From O1, three Down presses pass its first three children in display order and end on D2;
    // nothing is signalled while the key is held.
    for (int i = 0; i < 3; ++i)
        QTest::keyPress(tree.get(), Qt::Key_Down);
    EXPECT_TRUE(changes.isEmpty());
    QTest::keyRelease(tree.get(), Qt::Key_Down);
    // Only the node the selection rested on is reported, once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !changes.isEmpty(); }, 2000));
    EXPECT_EQ(changes, QStringList({"Склад"}));
    changes.clear();
    QTest::mouseClick(tree->viewport(),
                      Qt::LeftButton,
                      {},
                      LabelPoint(*tree, Node("Организация 2")));
    EXPECT_EQ(changes, QStringList({"Организация 2"})) << "a click signals at once";
    tree->OnChange = nullptr;
}

} // namespace
