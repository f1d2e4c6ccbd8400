/*
 * Tests the tree view through real input on two trees side by side in one active window. Covered
 * are check-box states spreading to ancestors and descendants, bulk checking from the context
 * menu, and drag and drop within and between the trees. Also covered are the floating incremental
 * search, editing keys, node hints and how the check boxes are drawn. Drop sends the drag events a
 * target receives during a drag, with a payload built by the source from its selected node. The
 * Search fixture extends TwoTrees with a fixed set of nodes and instant searching.
 */
#include "basalt/controls/KsTreeView.h"
#include "basalt/controls/FloatSearchForm.h"
#include "platform/core/Exception.h"
#include "tests/support/TreeTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

namespace {

// "R:3 A:3 A1:2 …": every node's state image in display order.
QString States(TTreeView &tree)
{
    // In the rows below, 1 is unchecked, 2 checked with no checked descendant, 3 unchecked above a
    // checked descendant and 4 checked above one.
    QStringList states;
    for (TTreeNode *node = tree.Items()->GetFirstNode(); node; node = node->GetNext())
        states << node->Text() + u':' + QString::number(node->StateIndex());
    return states.join(u' ');
}

class TwoTrees : public ::testing::Test
{
public:
    // Both trees share one active window so drags can pass between them and key presses reach the
    // focused tree.
    void SetUp() override
    {
        auto *layout = new QHBoxLayout(&window);
        left = new TKsTreeView(&window);
        right = new TKsTreeView(&window);
        left->setObjectName("left");
        right->setObjectName("right");
        layout->addWidget(left);
        layout->addWidget(right);
        window.resize(640, 400);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // A drop of the source tree's selected node onto `target` of `tree` (none: empty space),
    // through the drag events a tree receives while a user drags from `source` with `button`.
    bool Drop(TKsTreeView *source, TKsTreeView *tree, TTreeNode *target, Qt::MouseButton button)
    {
        // Without a target the point is five pixels above the viewport's bottom, empty space in
        // these small trees.
        const QPoint pos = target ? LabelPoint(*tree, target)
                                  : QPoint(20, tree->viewport()->height() - 5);
        // The payload comes from the source, so what is dropped is the source's selected node,
        // with the button in use.
        std::unique_ptr<QMimeData> data(source->CreateDragData(button));
        QDragEnterEvent enter(pos, Qt::MoveAction | Qt::CopyAction, data.get(), button, {});
        QApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(pos, Qt::MoveAction | Qt::CopyAction, data.get(), button, {});
        QApplication::sendEvent(tree->viewport(), &move);
        // A refused move is ended with a leave event, as in a real drag, and no drop is sent.
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(tree->viewport(), &leave);
            return false;
        }
        QDropEvent drop(pos, Qt::MoveAction | Qt::CopyAction, data.get(), button, {});
        QApplication::sendEvent(tree->viewport(), &drop);
        return true;
    }

    QWidget window;
    TKsTreeView *left = nullptr;
    TKsTreeView *right = nullptr;
};

// ---- Check boxes ----

TEST_F(TwoTrees, ClicksOnBoxesKeepEveryAncestorInformed)
{
    // A click on a node's state icon, with Ctrl held or not.
    struct Click
    {
        const char *node;
        bool control;
    };
    struct Row
    {
        const char *name;
        std::vector<Click> clicks;
        const char *states;
    };
    // Each row starts again from R(A(A1,A2),B). Checking A1 gives it 2 and makes A and R 3; a
    // second click returns all to 1. Ctrl applies the click to the node and all its descendants.
    const Row rows[] = {
            {"a leaf", {{"R/A/A1", false}}, "R:3 A:3 A1:2 A2:1 B:1"},
            {"the leaf again", {{"R/A/A1", false}, {"R/A/A1", false}}, "R:1 A:1 A1:1 A2:1 B:1"},
            {"a parent alone", {{"R/A", false}}, "R:3 A:2 A1:1 A2:1 B:1"},
            {"a parent with its children (Ctrl)", {{"R/A", true}}, "R:3 A:4 A1:2 A2:2 B:1"},
            {"the root with all (Ctrl)", {{"R", true}}, "R:4 A:4 A1:2 A2:2 B:2"},
            {"a checked parent unchecked by the last child",
             {{"R/A", false}, {"R/A/A2", false}, {"R/A/A2", false}},
             "R:3 A:2 A1:1 A2:1 B:1"},
            {"all checked, then a branch unchecked (Ctrl)",
             {{"R", true}, {"R/A", true}},
             "R:4 A:1 A1:1 A2:1 B:2"},
    };
    left->SetCheckBoxes(true);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        left->Clear();
        AddNodes(*left, nullptr, "R(A(A1,A2),B)");
        left->FullExpand();
        // Lets the view lay out the expanded rows before click points are taken.
        QApplication::processEvents();
        for (const Click &click : row.clicks) {
            TTreeNode *node = NodeAt(*left, click.node);
            QTest::mouseClick(left->viewport(),
                              Qt::LeftButton,
                              click.control ? Qt::ControlModifier : Qt::NoModifier,
                              StateIconPoint(*left, node));
        }
        EXPECT_EQ(States(*left), QString::fromUtf8(row.states));
    }
}

TEST_F(TwoTrees, CtrlSpaceOnACollapsedParentChecksDescendantsItCreatesFirst)
{
    left->SetCheckBoxes(true);
    AddNodes(*left, nullptr, "R");
    TTreeNode *root = NodeAt(*left, "R");
    // The root claims children it does not have yet; OnExpanding creates them only on the first
    // expansion.
    root->SetHasChildren(true);
    int fetches = 0;
    left->OnExpanding = [&](TTreeView *, TTreeNode *node, bool &) {
        if (node == root && !root->Count()) {
            ++fetches;
            AddNodes(*left, root, "X(X1),Y");
        }
    };
    left->setFocus();
    left->SetSelected(root);
    // Ctrl+Space must first create the descendants by expanding, then check the whole branch and
    // collapse the root again, so fetches is 1 and the root ends collapsed.
    QTest::keyClick(left, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(fetches, 1);
    EXPECT_FALSE(root->Expanded()) << "expanded and collapsed again";
    EXPECT_EQ(States(*left), "R:4 X:4 X1:2 Y:2");
    // Space alone unchecks only the root, which becomes 3 because its descendants stay checked.
    QTest::keyClick(left, Qt::Key_Space);
    EXPECT_EQ(States(*left), "R:3 X:4 X1:2 Y:2");
}

TEST_F(TwoTrees, CheckingEventsMayChangeOrRefuse)
{
    left->SetCheckBoxes(true);
    AddNodes(*left, nullptr, "A(A1),B");
    left->FullExpand();
    QApplication::processEvents();
    QStringList events;
    // checked is the state asked for (1 when checking). Refusing B stops its click before
    // OnClickCheck.
    left->BeforeClickCheck = [&](TKsTreeView *, TTreeNode *node, bool checked, bool &allow) {
        events << QStringLiteral("before %1 %2").arg(node->Text()).arg(checked);
        allow = node->Text() != "B";
    };
    left->OnChecking = [&](TKsTreeView *, TTreeNode *node, TKsCheckBoxState &state, bool &) {
        // A would become 3 when A1 is checked; the handler changes that to 4 through the
        // reference.
        if (node->Text() == "A" && state == cbUncheckedParent)
            state = cbCheckedParent;
    };
    left->OnClickCheck = [&](TKsTreeView *, TTreeNode *node) {
        events << "clicked " + node->Text();
    };
    QTest::mouseClick(left->viewport(),
                      Qt::LeftButton,
                      {},
                      StateIconPoint(*left, NodeAt(*left, "B")));
    QTest::mouseClick(left->viewport(),
                      Qt::LeftButton,
                      {},
                      StateIconPoint(*left, NodeAt(*left, "A/A1")));
    EXPECT_EQ(States(*left), "A:4 A1:2 B:1");
    // OnClickCheck fires only for the allowed click, after BeforeClickCheck.
    EXPECT_EQ(events, QStringList({"before B 1", "before A1 1", "clicked A1"}));
    // A state outside the known values throws and leaves the node's state unchanged.
    EXPECT_THROW(left->SetNodeCheckState(NodeAt(*left, "B"), TKsCheckBoxState(7)), Exception);
    EXPECT_EQ(NodeAt(*left, "B")->StateIndex(), 1);
}

TEST_F(TwoTrees, TheContextMenuChecksManyAtOnce)
{
    left->SetCheckBoxes(true);
    QMenu menu;
    menu.addAction("Своё");
    // The tree adds its entries to this menu while it is open, after the menu's own entry.
    left->SetPopupMenu(&menu);
    AddNodes(*left, nullptr, "R(A(A1(A11),A2),B)");
    left->FullExpand();
    QApplication::processEvents();
    struct Row
    {
        const char *entry;
        const char *node;
        const char *states;
    };
    // Rows run in sequence on the same nodes, so each starts from the states left by the row
    // before.
    const Row rows[] = {
            {"Выделить элементы прямого подчинения", "R/A", "R:3 A:4 A1:2 A11:1 A2:2 B:1"},
            {"Выделить ветку", "R/A", "R:3 A:4 A1:4 A11:2 A2:2 B:1"},
            {"Выделить все элементы", "R/B", "R:4 A:4 A1:4 A11:2 A2:2 B:2"},
            {"Отменить выделение в ветке", "R/A", "R:4 A:1 A1:1 A11:1 A2:1 B:2"},
            {"Отменить все выделения", "R/B", "R:1 A:1 A1:1 A11:1 A2:1 B:1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.entry);
        TTreeNode *node = NodeAt(*left, row.node);
        const QPoint pos = LabelPoint(*left, node);
        // A right click selects the node and records it as RightClickNode, the node the menu
        // entries act on.
        QTest::mouseClick(left->viewport(), Qt::RightButton, {}, pos);
        EXPECT_EQ(left->RightClickNode(), node);
        EXPECT_EQ(left->TTreeView::Selected(), node);
        QContextMenuEvent context(QContextMenuEvent::Mouse,
                                  pos,
                                  left->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(left->viewport(), &context);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 2000));
        QStringList texts;
        for (QAction *action : menu.actions())
            texts << (action->isSeparator() ? QString("-") : action->text());
        EXPECT_EQ(texts,
                  QStringList({"Своё",
                               "-",
                               "Выделить все элементы",
                               "Выделить ветку",
                               "Выделить элементы прямого подчинения",
                               "-",
                               "Отменить выделение в ветке",
                               "Отменить все выделения"}));
        const int index = texts.indexOf(QString::fromUtf8(row.entry));
        QAction *action = menu.actions().at(index);
        // The entry is made active and Return pressed, so the menu runs it as a user would.
        menu.setActiveAction(action);
        QTest::keyClick(&menu, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }, 2000));
        QApplication::processEvents();
        EXPECT_EQ(States(*left), QString::fromUtf8(row.states));
        EXPECT_EQ(menu.actions().size(), 1) << "the entries leave the menu when it closes";
    }
}

// ---- Drag and drop ----

TEST_F(TwoTrees, DropsMoveSortOrCopyNodesWithTheirData)
{
    // A drop kind and the expected text of both trees after it.
    struct Row
    {
        const char *name;
        bool otherTree;
        const char *source;
        const char *target; // empty: empty space
        TKsDragType type;
        const char *left;
        const char *right;
    };
    // A sort onto C puts A after C, a sort of C onto A puts C before A, and a copy leaves the
    // source in place.
    const Row rows[] = {
            {"move into a node", false, "A/A1", "B", drMove, "A(A2),B(B1,A1),C", "X(X1),Y"},
            {"move to the top", false, "A/A1", "", drMove, "A(A2),B(B1),C,A1", "X(X1),Y"},
            {"move onto its parent", false, "A/A1", "A", drMove, "A(A1,A2),B(B1),C", "X(X1),Y"},
            {"sort down after the target", false, "A", "C", drSort, "B(B1),C,A(A1,A2)", "X(X1),Y"},
            {"sort up before the target", false, "C", "A", drSort, "C,A(A1,A2),B(B1)", "X(X1),Y"},
            {"copy into a node", false, "A", "B/B1", drCopyInTo, "A(A1,A2),B(B1(A)),C", "X(X1),Y"},
            {"copy onto its own child",
             false,
             "A",
             "A/A2",
             drCopyInTo,
             "A(A1,A2(A)),B(B1),C",
             "X(X1),Y"},
            {"move to the other tree", true, "A", "X", drMove, "B(B1),C", "X(X1,A(A1,A2)),Y"},
            {"move to the other's top", true, "B", "", drMove, "A(A1,A2),C", "X(X1),Y,B(B1)"},
            {"sort into the other tree", true, "C", "Y", drSort, "A(A1,A2),B(B1)", "X(X1),C,Y"},
            {"copy into the other tree",
             true,
             "A",
             "X/X1",
             drCopyInTo,
             "A(A1,A2),B(B1),C",
             "X(X1(A)),Y"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Both trees are cleared and refilled so every row starts from the same nodes.
        for (TKsTreeView *tree : {left, right}) {
            tree->Clear();
            tree->SetCanDragDrop(true);
        }
        AddNodes(*left, nullptr, "A(A1,A2),B(B1),C");
        AddNodes(*right, nullptr, "X(X1),Y");
        left->FullExpand();
        right->FullExpand();
        QApplication::processEvents();
        int payload = 0;
        TTreeNode *source = NodeAt(*left, row.source);
        // A pointer to a local int lets the test check that data travels with the node.
        source->SetData(&payload);
        QList<void *> released;
        // A deleted node that has data shows up in released; moves must not go through deletion.
        left->OnDeletion = [&](TTreeView *, TTreeNode *node) {
            if (node->Data())
                released << node->Data();
        };
        // Drop drags the selected node, so the source is clicked first.
        QTest::mouseClick(left->viewport(), Qt::LeftButton, {}, LabelPoint(*left, source));
        ASSERT_EQ(left->TTreeView::Selected(), source);
        TKsTreeView *target = row.otherTree ? right : left;
        // The drop kind comes from the target tree's left-button setting, not the source's.
        target->SetDragLeftButton(row.type);
        QList<TKsDragType> after;
        target->AfterNodeMove = [&](TKsDragType type, TTreeNode *dragNode, TTreeNode *) {
            after << type;
            EXPECT_EQ(dragNode->Data(), &payload) << "the moved node carries its data";
        };
        TTreeNode *drop = *row.target ? NodeAt(*target, row.target) : nullptr;
        EXPECT_TRUE(Drop(left, target, drop, Qt::LeftButton));
        EXPECT_EQ(TreeText(*left), QString::fromUtf8(row.left));
        EXPECT_EQ(TreeText(*right), QString::fromUtf8(row.right));
        // AfterNodeMove fires once, with the kind set on the target.
        EXPECT_EQ(after, QList<TKsDragType>({row.type}));
        EXPECT_TRUE(released.isEmpty()) << "a node that moved on keeps its data";
        if (drop) {
            EXPECT_EQ(target->TTreeView::Selected(), drop);
            // The drop node ends selected, and expanded unless it has no children.
            EXPECT_TRUE(drop->Expanded() || !drop->Count());
        }
        left->OnDeletion = nullptr;
    }
}

TEST_F(TwoTrees, ADropOntoItsOwnDescendantIsRefused)
{
    left->SetCanDragDrop(true);
    AddNodes(*left, nullptr, "A(A1(A11)),B");
    left->FullExpand();
    QApplication::processEvents();
    left->SetSelected(NodeAt(*left, "A"));
    // Without copying, a drop onto the dragged node or its descendant is refused at the move
    // event.
    left->SetDragMenuItemsAllowed(dmMove | dmSort);
    EXPECT_FALSE(Drop(left, left, NodeAt(*left, "A/A1/A11"), Qt::LeftButton));
    EXPECT_FALSE(Drop(left, left, NodeAt(*left, "A"), Qt::LeftButton)) << "onto itself";
    EXPECT_EQ(TreeText(*left), "A(A1(A11)),B");
    // With copying allowed the drop is taken, but a move still never cuts the node off.
    left->SetDragMenuItemsAllowed(dmMove | dmSort | dmCopyInTo);
    // With copying allowed the move event is accepted, yet the tree keeps its shape.
    EXPECT_TRUE(Drop(left, left, NodeAt(*left, "A/A1/A11"), Qt::LeftButton));
    EXPECT_EQ(TreeText(*left), "A(A1(A11)),B");
    right->SetCanDragDrop(false);
    EXPECT_FALSE(Drop(left, right, nullptr, Qt::LeftButton)) << "the target does not take drops";
}

TEST_F(TwoTrees, ARightButtonDropAsksInTheDropMenu)
{
    for (TKsTreeView *tree : {left, right})
        tree->SetCanDragDrop(true);
    AddNodes(*left, nullptr, "A(A1),B");
    AddNodes(*right, nullptr, "X");
    left->SetSelected(NodeAt(*left, "B"));
    // Only these kinds appear in the drop menu; sort stays hidden.
    right->SetDragMenuItemsAllowed(dmMove | dmCopyInTo);
    std::vector<TKsDragType> before;
    right->BeforeNodeMove = [&](TKsDragType &type, TTreeNode *dragNode, TTreeNode *dropNode) {
        before.push_back(type);
        EXPECT_EQ(dragNode->Text(), "B");
        EXPECT_EQ(dropNode->Text(), "X");
    };
    // A right-button drop opens a menu instead of acting; the dragged and target nodes are kept
    // until an entry is chosen.
    ASSERT_TRUE(Drop(left, right, NodeAt(*right, "X"), Qt::RightButton));
    QMenu *menu = right->DragPopupMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    EXPECT_EQ(right->NodeWasDropped(), NodeAt(*left, "B"));
    EXPECT_EQ(right->NodeOnWhichWasDropped(), NodeAt(*right, "X"));
    QStringList visible;
    for (QAction *action : menu->actions())
        if (action->isVisible())
            visible << (action->isSeparator() ? QString("-") : action->text());
    EXPECT_EQ(visible, QStringList({"&Переместить в", "&Копировать в", "-", "&Отмена"}));
    // The second visible entry: copy into.
    QTest::keyClick(menu, Qt::Key_Down);
    // The first Down highlights the first entry, the second reaches the copy entry.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 2000));
    QApplication::processEvents();
    EXPECT_EQ(TreeText(*right), "X(B)");
    // A copy leaves B in the left tree.
    EXPECT_EQ(TreeText(*left), "A(A1),B");
    // BeforeNodeMove receives, by reference, the kind chosen in the menu.
    EXPECT_EQ(before, std::vector<TKsDragType>({drCopyInTo}));
}

TEST_F(TwoTrees, ANodeDeletedWhileTheDropMenuIsOpenIsNotTouched)
{
    for (TKsTreeView *tree : {left, right})
        tree->SetCanDragDrop(true);
    AddNodes(*left, nullptr, "A,B");
    AddNodes(*right, nullptr, "X");
    left->SetSelected(NodeAt(*left, "B"));
    ASSERT_TRUE(Drop(left, right, NodeAt(*right, "X"), Qt::RightButton));
    QMenu *menu = right->DragPopupMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    // Deleting the dragged node while the menu waits clears NodeWasDropped.
    NodeAt(*left, "B")->Delete();
    EXPECT_EQ(right->NodeWasDropped(), nullptr);
    // One Down picks the first visible entry; with the dragged node gone it changes nothing.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 2000));
    EXPECT_EQ(TreeText(*right), "X");
}

TEST_F(TwoTrees, DraggingOverATreeExpandsAndScrolls)
{
    left->SetCanDragDrop(true);
    right->SetCanDragDrop(true);
    AddNodes(*left, nullptr, "S");
    for (int i = 0; i < 60; ++i)
        AddNodes(*right, nullptr, QStringLiteral("N%1(C)").arg(i));
    left->SetSelected(NodeAt(*left, "S"));
    // A drag resting over a node expands it after 50 ms.
    right->SetExpandDelay(50);
    TTreeNode *n0 = NodeAt(*right, "N0");
    std::unique_ptr<QMimeData> data(left->CreateDragData(Qt::LeftButton));
    QDragEnterEvent enter(LabelPoint(*right, n0), Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(right->viewport(), &enter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return n0->Expanded(); }, 2000));

    // Sixty nodes overflow the viewport, so a drag held three pixels above its bottom edge scrolls
    // down over time.
    const QPoint bottom(30, right->viewport()->height() - 3);
    QDragMoveEvent move(bottom, Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(right->viewport(), &move);
    const int before = right->verticalScrollBar()->value();
    EXPECT_TRUE(
            QTest::qWaitFor([&] { return right->verticalScrollBar()->value() > before; }, 2000));
    QDragLeaveEvent leave;
    QApplication::sendEvent(right->viewport(), &leave);
    const int stopped = right->verticalScrollBar()->value();
    // The wait is long enough to catch scrolling that carries on after the drag has left.
    QTest::qWait(450);
    EXPECT_EQ(right->verticalScrollBar()->value(), stopped) << "no scrolling after the drag left";
}

// ---- Search ----

class Search : public TwoTrees
{
public:
    void SetUp() override
    {
        TwoTrees::SetUp();
        // Case, wrapping and ignored characters each matter for some match in these nodes. A zero
        // delay searches on every key and misses do not beep.
        AddNodes(*left, nullptr, "Alpha(beta,Gamma),Delta(1-2,Beta),Epsilon");
        left->FullExpand();
        left->SetSearchDelay(0);
        left->SetSearchWrongBeep(false);
        left->setFocus();
    }

    QString SelectedText() { return left->TTreeView::Selected()->Text(); }
};

TEST_F(Search, TypingFindsTheNextMatchAndWraps)
{
    struct Row
    {
        const char *name;
        const char *start;
        const char *typed;
        TKsTreeViewSearchOptions options;
        const char *ignore;
        const char *found;
    };
    // From Alpha, "Beta" with matching case skips "beta" and reaches Delta's child; from Epsilon,
    // the last node, the only matches lie above, so the search wraps; with '-' ignored, "12"
    // matches "1-2".
    const Row rows[] = {
            {"the next match from the selection", "Alpha", "bet", {}, "", "beta"},
            {"ignoring case", "Delta", "BETA", {}, "", "Beta"},
            {"with case, past a case-different match", "Alpha", "Beta", soMatchCase, "", "Beta"},
            {"with case, wrapping to the top", "Epsilon", "beta", soMatchCase, "", "beta"},
            {"found only above the selection", "Epsilon", "gam", {}, "", "Gamma"},
            {"ignoring characters", "Alpha", "12", {}, "-", "1-2"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        left->SetSearchOption(row.options);
        left->SetSearchIgnoreChars(QString::fromUtf8(row.ignore));
        left->SetSelected(NodeAt(*left, row.start));
        // Typing opens the floating search window holding the typed text; Escape closes it.
        QTest::keyClicks(left, QString::fromUtf8(row.typed));
        EXPECT_TRUE(left->FloatSearch()->isVisible());
        EXPECT_EQ(left->FloatSearch()->SearchText(), QString::fromUtf8(row.typed));
        EXPECT_EQ(SelectedText(), QString::fromUtf8(row.found));
        QTest::keyClick(left, Qt::Key_Escape);
        EXPECT_FALSE(left->FloatSearch()->isVisible());
    }
}

TEST_F(Search, TextThatFindsNothingIsTakenBackOrKept)
{
    left->SetSelected(NodeAt(*left, "Alpha"));
    // "betx" matches nothing, so the "x" is taken back and the selection stays on beta.
    QTest::keyClicks(left, "betx");
    EXPECT_EQ(left->FloatSearch()->SearchText(), "bet");
    EXPECT_EQ(SelectedText(), "beta");
    QTest::keyClick(left, Qt::Key_Escape);
    left->SetSearchWrongClear(false);
    // With SearchWrongClear off the failing text stays and the selection does not move.
    QTest::keyClicks(left, "zz");
    EXPECT_EQ(left->FloatSearch()->SearchText(), "zz");
    EXPECT_EQ(SelectedText(), "beta");
}

TEST_F(Search, DownAndUpStepWithoutWrapping)
{
    left->SetSelected(NodeAt(*left, "Alpha"));
    // "ta" matches beta, Delta and Beta in display order.
    QTest::keyClicks(left, "ta");
    EXPECT_EQ(SelectedText(), "beta");
    QTest::keyClick(left, Qt::Key_Down);
    EXPECT_EQ(SelectedText(), "Delta");
    QTest::keyClick(left, Qt::Key_Down);
    EXPECT_EQ(SelectedText(), "Beta");
    // Down at the last match does not wrap.
    QTest::keyClick(left, Qt::Key_Down);
    EXPECT_EQ(SelectedText(), "Beta") << "the last match stays";
    QTest::keyClick(left, Qt::Key_Up);
    EXPECT_EQ(SelectedText(), "Delta");
    EXPECT_TRUE(left->FloatSearch()->isVisible());
    // Backspace shortens the text while the window stays open.
    QTest::keyClick(left, Qt::Key_Backspace);
    EXPECT_EQ(left->FloatSearch()->SearchText(), "t");
    // Enter in the window closes it and reaches the tree: the node expands or collapses.
    TTreeNode *delta = NodeAt(*left, "Delta");
    ASSERT_TRUE(delta->Expanded());
    QTest::keyClick(left->FloatSearch()->edtSearchText, Qt::Key_Return);
    EXPECT_FALSE(left->FloatSearch()->isVisible());
    EXPECT_FALSE(delta->Expanded());
}

TEST_F(Search, AWaitingSearchCompletesWhenTheSelectionIsRead)
{
    // With a long delay the typed text waits, and the base class still reports Alpha.
    left->SetSearchDelay(10000);
    left->SetSelected(NodeAt(*left, "Alpha"));
    QTest::keyClicks(left, "eps");
    EXPECT_EQ(left->TTreeView::Selected()->Text(), "Alpha");
    // Reading Selected through the tree view runs the waiting search first.
    EXPECT_EQ(left->Selected()->Text(), "Epsilon");
}

// ---- Keys and hints ----

TEST_F(TwoTrees, KeysAddDeleteRenameAndToggleNodes)
{
    AddNodes(*left, nullptr, "A(A1),B");
    left->setFocus();
    left->SetSelected(NodeAt(*left, "A/A1"));
    // Insert adds a sibling after the selected node and opens its editor; Return commits the text.
    QTest::keyClick(left, Qt::Key_Insert);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, "A2");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !left->IsEditing(); }, 2000));
    EXPECT_EQ(TreeText(*left), "A(A1,A2),B");

    QTest::keyClick(left, Qt::Key_Insert);
    editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    // Escape on the new node's editor removes the node.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !left->IsEditing(); }, 2000));
    EXPECT_EQ(TreeText(*left), "A(A1,A2),B") << "a new node whose edit is cancelled goes";

    left->SetSelected(NodeAt(*left, "B"));
    QTest::keyClick(left, Qt::Key_Delete);
    EXPECT_EQ(TreeText(*left), "A(A1,A2),B") << "Delete alone deletes nothing";
    // Only Ctrl+Delete deletes.
    QTest::keyClick(left, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(TreeText(*left), "A(A1,A2)");

    left->SetSelected(NodeAt(*left, "A"));
    NodeAt(*left, "A")->SetExpanded(false);
    // Return toggles the selected node's expansion.
    QTest::keyClick(left, Qt::Key_Return);
    EXPECT_TRUE(NodeAt(*left, "A")->Expanded());
    QTest::keyClick(left, Qt::Key_Return);
    EXPECT_FALSE(NodeAt(*left, "A")->Expanded());
    EXPECT_EQ(left->GetSelectedNodePath(), "A");
    left->SetSelected(NodeAt(*left, "A/A2"));
    // The path joins captions from the top with " | ".
    EXPECT_EQ(left->GetSelectedNodePath(), "A | A2");

    // Read-only: Insert and Ctrl+Delete change nothing.
    left->SetReadOnly(true);
    QTest::keyClick(left, Qt::Key_Insert);
    QTest::keyClick(left, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(TreeText(*left), "A(A1,A2)");
}

TEST_F(TwoTrees, TheHintOfTheNodeUnderTheCursor)
{
    AddNodes(*left, nullptr, "A,B");
    QStringList asked;
    // The handler runs only for the node under the tooltip point, and its text is what the tooltip
    // shows.
    left->OnNodeHint = [&](TTreeNode *node, QString &hint) {
        asked << node->Text();
        hint = "Узел " + node->Text();
    };
    const QPoint pos = LabelPoint(*left, NodeAt(*left, "B"));
    QHelpEvent help(QEvent::ToolTip, pos, left->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(left->viewport(), &help);
    EXPECT_EQ(asked, QStringList({"B"}));
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
    EXPECT_EQ(QToolTip::text(), "Узел B");
    QToolTip::hideText();
}

TEST_F(TwoTrees, CheckBoxesRenderInEveryState)
{
    // Runs once with ordinary and once with flat boxes.
    for (bool flat : {false, true}) {
        left->Clear();
        left->SetCheckBoxes(true);
        left->SetFlatCheckBoxes(flat);
        AddNodes(*left, nullptr, "Без отметки,Отмечен,Отмечен потомок(x),Отмечен с потомком(y)");
        left->SetNodeCheckState(NodeAt(*left, "Отмечен"), cbCheckedSimple);
        left->SetNodeCheckState(NodeAt(*left, "Отмечен потомок"), cbUncheckedParent);
        left->SetNodeCheckState(NodeAt(*left, "Отмечен с потомком"), cbCheckedParent);
        QApplication::processEvents();
        const QImage image = left->grab().toImage();
        const QString name = flat ? "ks-tree-checks-flat" : "ks-tree-checks";
        // Saved to the temporary folder to look at by hand; the test compares only hashes.
        image.save(QDir::temp().filePath(name + ".png"));
        QSet<QRgb> looks;
        for (const char *name :
             {"Без отметки", "Отмечен", "Отмечен потомок", "Отмечен с потомком"}) {
            TTreeNode *node = NodeAt(*left, QString::fromUtf8(name));
            // StateRect is in viewport coordinates but the image covers the whole widget, so the
            // rectangle is shifted by the viewport's position.
            const QRect box = left->NodeLayout(node, left->visualItemRect(node)).StateRect;
            const QImage boxImage = image.copy(box.translated(left->viewport()->pos()));
            looks.insert(qHash(QByteArray(reinterpret_cast<const char *>(boxImage.constBits()),
                                          boxImage.sizeInBytes())));
        }
        // Four boxes go into the set, so four entries means every state is drawn differently.
        EXPECT_GE(looks.size(), 4) << "four different boxes";
    }
}

} // namespace
