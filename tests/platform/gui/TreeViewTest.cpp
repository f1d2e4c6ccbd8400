/*
 * Exercises TTreeView and its nodes on a shown widget. The tests cover moving nodes, walking them
 * in display order, the expand, collapse, edit and delete events, hit testing, and sorting. Every
 * test starts from "A(A1,A2(A21,A22)),B(B1),C", the text form that AddNodes reads and TreeText
 * writes, where parentheses hold the children. NodeAt finds a node by a slash-separated path of
 * node texts.
 */
#include "platform/gui/TreeView.h"
#include "platform/core/Exception.h"
#include "platform/gui/ImageList.h"
#include "tests/support/TreeTestSupport.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class TreeView : public ::testing::Test
{
public:
    // Shows the tree and waits until it is exposed, because mouse clicks and hit tests need real
    // row geometry.
    void SetUp() override
    {
        tree.resize(300, 400);
        tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
        AddNodes(tree, nullptr, "A(A1,A2(A21,A22)),B(B1),C");
    }

    TTreeView tree;
};

// Each row rebuilds the tree, tags the moved node with a data pointer and expands A2. After the
// move it checks the tree text, and that the node kept its data and, for A2, its expansion.
TEST_F(TreeView, MoveToPlacesTheNodeByAttachMode)
{
    struct Row
    {
        const char *name;
        const char *node;
        const char *destination; // empty: none
        TNodeAttachMode mode;
        const char *result;
    };
    // An empty destination means the top level: naAdd appends the node there and naAddChildFirst
    // puts it first. naInsert places the node before the destination, so A22 lands before A1.
    const Row rows[] = {
            {"add as last sibling", "A/A1", "B/B1", naAdd, "A(A2(A21,A22)),B(B1,A1),C"},
            {"add as first sibling", "C", "A/A2", naAddFirst, "A(C,A1,A2(A21,A22)),B(B1)"},
            {"add as last child", "A/A2", "C", naAddChild, "A(A1),B(B1),C(A2(A21,A22))"},
            {"add as first child", "C", "B", naAddChildFirst, "A(A1,A2(A21,A22)),B(C,B1)"},
            {"insert before", "A/A2/A22", "A/A1", naInsert, "A(A22,A1,A2(A21)),B(B1),C"},
            {"to the top level", "A/A2", "", naAdd, "A(A1),B(B1),C,A2(A21,A22)"},
            {"to the top, first", "B/B1", "", naAddChildFirst, "B1,A(A1,A2(A21,A22)),B,C"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        tree.Items()->Clear();
        AddNodes(tree, nullptr, "A(A1,A2(A21,A22)),B(B1),C");
        TTreeNode *node = NodeAt(tree, row.node);
        // Any distinct pointer will do, and the tree's address is only compared, never used.
        void *data = &tree;
        node->SetData(data);
        NodeAt(tree, "A/A2")->SetExpanded(true);
        const bool a2Expanded = true;
        TTreeNode *destination = *row.destination ? NodeAt(tree, row.destination) : nullptr;
        node->MoveTo(destination, row.mode);
        EXPECT_EQ(TreeText(tree), QString::fromUtf8(row.result));
        EXPECT_EQ(node->Data(), data) << "the node keeps its identity and data";
        if (node->Text() == "A2") {
            EXPECT_EQ(node->Expanded(), a2Expanded) << "a moved node keeps its expansion";
        }
    }
}

// Both moves must throw before anything changes, so the tree text stays as it was built.
TEST_F(TreeView, ANodeCannotMoveIntoItselfOrBelowItself)
{
    TTreeNode *a = NodeAt(tree, "A");
    EXPECT_THROW(a->MoveTo(NodeAt(tree, "A/A2/A21"), naAddChild), Exception);
    EXPECT_THROW(a->MoveTo(a, naAddChild), Exception);
    EXPECT_EQ(TreeText(tree), "A(A1,A2(A21,A22)),B(B1),C");
}

// GetNext and GetPrev walk every node depth first whatever is expanded, and AbsoluteIndex counts
// in the same order, so Item(7) is C. The Visible variants skip the children of collapsed nodes.
// B's previous visible node is A2, because A2 itself stays collapsed.
TEST_F(TreeView, NavigationInDisplayOrder)
{
    QStringList forward;
    for (TTreeNode *node = tree.Items()->GetFirstNode(); node; node = node->GetNext())
        forward << QString::number(node->AbsoluteIndex()) + node->Text();
    EXPECT_EQ(forward.join(u' '), "0A 1A1 2A2 3A21 4A22 5B 6B1 7C");
    QStringList backward;
    for (TTreeNode *node = tree.Items()->Item(7); node; node = node->GetPrev())
        backward << node->Text();
    EXPECT_EQ(backward.join(u' '), "C B1 B A22 A21 A2 A1 A");
    EXPECT_EQ(tree.Items()->Count(), 8);
    EXPECT_EQ(NodeAt(tree, "A/A2/A21")->Level(), 2);
    EXPECT_TRUE(NodeAt(tree, "A/A2/A21")->HasAsParent(NodeAt(tree, "A")));
    EXPECT_EQ(NodeAt(tree, "A")->GetNextVisible()->Text(), "B") << "A is collapsed";
    NodeAt(tree, "A")->SetExpanded(true);
    EXPECT_EQ(NodeAt(tree, "A")->GetNextVisible()->Text(), "A1");
    EXPECT_EQ(NodeAt(tree, "B")->GetPrevVisible()->Text(), "A2");
}

// OnExpanding and OnCollapsing can veto through their flag. A refused click logs "expanding"
// without "expanded". Left on the expanded A is refused at "collapsing". SetExpanded called from
// code asks as well before it collapses.
TEST_F(TreeView, ExpandingByTheUserAsksFirst)
{
    QStringList events;
    bool allow = false;
    tree.OnExpanding = [&](TTreeView *, TTreeNode *node, bool &allowed) {
        events << "expanding " + node->Text();
        allowed = allow;
    };
    tree.OnExpanded = [&](TTreeView *, TTreeNode *node) { events << "expanded " + node->Text(); };
    tree.OnCollapsing = [&](TTreeView *, TTreeNode *node, bool &allowed) {
        events << "collapsing " + node->Text();
        allowed = allow;
    };
    tree.OnCollapsed = [&](TTreeView *, TTreeNode *node) { events << "collapsed " + node->Text(); };
    TTreeNode *a = NodeAt(tree, "A");

    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, ButtonPoint(tree, a));
    EXPECT_FALSE(a->Expanded());
    allow = true;
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, ButtonPoint(tree, a));
    EXPECT_TRUE(a->Expanded());
    allow = false;
    tree.SetSelected(a);
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Left);
    EXPECT_TRUE(a->Expanded());
    allow = true;
    a->SetExpanded(false);
    EXPECT_FALSE(a->Expanded());
    EXPECT_EQ(events,
              QStringList({"expanding A",
                           "expanding A",
                           "expanded A",
                           "collapsing A",
                           "collapsing A",
                           "collapsed A"}));
}

// F2 on the selected node opens a QLineEdit that takes the focus. OnEdited may rewrite the text,
// so "bee" is stored as "BEE". Esc fires OnCancelEdit and keeps the old text. EditText returns
// false when OnEditing refuses, as for C, and on a read-only tree, where no event is logged at
// all.
TEST_F(TreeView, EditingTheTextWithItsEvents)
{
    QStringList events;
    tree.OnEditing = [&](TTreeView *, TTreeNode *node, bool &allow) {
        events << "editing " + node->Text();
        allow = node->Text() != "C";
    };
    tree.OnEdited = [&](TTreeView *, TTreeNode *node, QString &text) {
        events << "edited " + node->Text() + " -> " + text;
        text = text.toUpper();
    };
    tree.OnCancelEdit = [&](TTreeView *, TTreeNode *node) {
        events << "cancelled " + node->Text();
    };
    tree.setFocus();
    TTreeNode *b = NodeAt(tree, "B");
    tree.SetSelected(b);
    QTest::keyClick(&tree, Qt::Key_F2);
    ASSERT_TRUE(b->IsEditing());
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "bee");
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor hands its text over once the key has been handled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !b->IsEditing(); }, 2000));
    EXPECT_EQ(b->Text(), "BEE");

    tree.SetSelected(b);
    QTest::keyClick(&tree, Qt::Key_F2);
    editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, "zzz");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !b->IsEditing(); }, 2000));
    EXPECT_EQ(b->Text(), "BEE");

    EXPECT_FALSE(NodeAt(tree, "C")->EditText());
    tree.SetReadOnly(true);
    EXPECT_FALSE(b->EditText());
    EXPECT_EQ(events,
              QStringList({"editing B",
                           "edited B -> bee",
                           "editing BEE",
                           "cancelled BEE",
                           "editing C"}));
}

// The two image lists give the row room for a state icon and an icon, and NodeLayout says where
// each part sits. Only the icon and the label add htOnItem. Points to the right of the text, below
// the last row and above the viewport give htOnRight, htNowhere and htAbove.
TEST_F(TreeView, HitTestsNameThePartsOfARow)
{
    TImageList states(12, 12);
    TImageList images(16, 16);
    tree.SetStateImages(&states);
    tree.SetImages(&images);
    TTreeNode *a = NodeAt(tree, "A");
    a->SetStateIndex(1);
    // Lets the tree apply the new image lists before the layout is read.
    QApplication::processEvents();
    const auto hit = [&](QPoint p) { return tree.GetHitTestInfoAt(p.x(), p.y()); };
    const TTreeView::TNodeLayout layout = tree.NodeLayout(a, tree.visualItemRect(a));
    EXPECT_EQ(hit(layout.StateRect.center()), THitTests(htOnStateIcon));
    EXPECT_EQ(hit(layout.IconRect.center()), htOnIcon | htOnItem);
    EXPECT_EQ(hit(layout.TextRect.center()), htOnLabel | htOnItem);
    EXPECT_EQ(hit(ButtonPoint(tree, a)), THitTests(htOnButton));
    EXPECT_EQ(hit(QPoint(tree.viewport()->width() - 5, layout.TextRect.center().y())),
              THitTests(htOnRight));
    EXPECT_EQ(hit(QPoint(5, tree.viewport()->height() - 5)), THitTests(htNowhere));
    EXPECT_EQ(hit(QPoint(5, -3)), THitTests(htAbove));
    EXPECT_EQ(tree.GetNodeAt(layout.TextRect.center().x(), layout.TextRect.center().y()), a);
}

// OnDeletion fires for every removed node, children before their parent and, among siblings, the
// last one first. Deleting A2 reports A22, A21, A2, and Clear reports C, B, A1, A.
TEST_F(TreeView, EveryRemovedNodeIsToldChildrenFirst)
{
    QStringList deleted;
    tree.OnDeletion = [&](TTreeView *, TTreeNode *node) { deleted << node->Text(); };
    NodeAt(tree, "A/A2")->Delete();
    EXPECT_EQ(deleted, QStringList({"A22", "A21", "A2"}));
    deleted.clear();
    NodeAt(tree, "B")->DeleteChildren();
    EXPECT_EQ(deleted, QStringList({"B1"}));
    EXPECT_EQ(TreeText(tree), "A(A1),B,C");
    deleted.clear();
    tree.Items()->Clear();
    EXPECT_EQ(deleted, QStringList({"C", "B", "A1", "A"}));
    EXPECT_EQ(tree.Items()->Count(), 0);
}

// AlphaSort(true) orders every level by text. The custom comparison reverses the text order, and
// with false passed last only the top level is reordered: x1,x2 and y,z keep their order.
TEST_F(TreeView, SortingByTextOrByACustomComparison)
{
    tree.Items()->Clear();
    AddNodes(tree, nullptr, "b(z,y),a,c(x2,x1)");
    tree.AlphaSort(true);
    EXPECT_EQ(TreeText(tree), "a,b(y,z),c(x1,x2)");
    tree.CustomSort([](TTreeNode *l, TTreeNode *r) { return r->Text().compare(l->Text()); },
                    nullptr,
                    false);
    EXPECT_EQ(TreeText(tree), "c(x1,x2),b(y,z),a");
}

} // namespace
