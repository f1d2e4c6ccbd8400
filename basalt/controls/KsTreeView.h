#pragma once

#include "basalt/basalt_export.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/TreeView.h"

#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class Tfrm_FloatSearch;

// The node's state image: no box, and the four check-box states. A node counts as checked in
// cbCheckedSimple and cbCheckedParent; the "Parent" states say that a descendant is checked.
enum TKsCheckBoxState {
    Dummy = 0,
    cbUncheckedSimple = 1,
    cbCheckedSimple = 2,
    cbUncheckedParent = 3,
    cbCheckedParent = 4,
};

// How far a check spreads to the descendants of the node checked.
enum TKsDeepLevel { clSingle, clTopLevel, clRecurse };

enum TKsDragType { drNone, drMove, drSort, drCopyInTo, drMenu };

enum TKsDragMenuItem { dmMove = 0x1, dmSort = 0x2, dmCopyInTo = 0x4 };
Q_DECLARE_FLAGS(TKsDragMenuItemsAllowed, TKsDragMenuItem)
Q_DECLARE_OPERATORS_FOR_FLAGS(TKsDragMenuItemsAllowed)

enum TKsTreeViewSearchOption { soMatchCase = 0x1 };
Q_DECLARE_FLAGS(TKsTreeViewSearchOptions, TKsTreeViewSearchOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TKsTreeViewSearchOptions)

// The library's tree view: three-state check boxes that keep every ancestor informed about checked
// descendants, a context menu for checking many nodes at once, drag and drop of nodes inside the
// tree and between two such trees (move, move to a position, copy into) with an optional drop
// menu, scrolling and expanding while dragging, a search window that pops up when the user types,
// keys for adding, deleting and renaming nodes, and a hint per node. Main thread only.
class BASALT_EXPORT TKsTreeView : public TTreeView
{
public:
    using TTVCheckChangingEvent = std::function<
            void(TKsTreeView *Sender, TTreeNode *Node, TKsCheckBoxState &NewState, bool &Allowed)>;
    using TTVBeforeClickCheckEvent
            = std::function<void(TKsTreeView *Sender, TTreeNode *Node, bool Checked, bool &Allow)>;
    using TTVClickCheckEvent = std::function<void(TKsTreeView *Sender, TTreeNode *Node)>;
    using TSearchCompareEvent = std::function<bool(TTreeNode *Node, const QString &SearchText)>;
    using TBeforeNodeMoveEvent
            = std::function<void(TKsDragType &DragType, TTreeNode *DragNode, TTreeNode *DropNode)>;
    using TAfterNodeMoveEvent
            = std::function<void(TKsDragType DragType, TTreeNode *DragNode, TTreeNode *DropNode)>;
    using TNodeHintEvent = std::function<void(TTreeNode *Node, QString &HintStr)>;

    explicit TKsTreeView(QWidget *parent = nullptr);
    ~TKsTreeView() override;

    // ---- Properties ----
    bool CanDragDrop() const { return FCanDragDrop; }
    void SetCanDragDrop(bool Value);
    bool CheckBoxes() const { return FCheckBoxes; }
    void SetCheckBoxes(bool Value);
    bool FlatCheckBoxes() const { return FFlatCheckBoxes; }
    void SetFlatCheckBoxes(bool Value);
    bool DisplayDragImage() const override { return FDisplayDragImage; }
    void SetDisplayDragImage(bool Value) { FDisplayDragImage = Value; }
    unsigned ExpandDelay() const { return FExpandDelay; }
    void SetExpandDelay(unsigned Value);
    TKsDragType DragLeftButton() const { return FDragLeftButton; }
    void SetDragLeftButton(TKsDragType Value) { FDragLeftButton = Value; }
    TKsDragType DragRightButton() const { return FDragRightButton; }
    void SetDragRightButton(TKsDragType Value) { FDragRightButton = Value; }
    TKsDragMenuItemsAllowed DragMenuItemsAllowed() const { return FDragMenuItemsAllowed; }
    void SetDragMenuItemsAllowed(TKsDragMenuItemsAllowed Value);
    bool SearchEnabled() const { return FSearchEnabled; }
    void SetSearchEnabled(bool Value) { FSearchEnabled = Value; }
    bool SearchWrongBeep() const { return FFloatSearchBeep; }
    void SetSearchWrongBeep(bool Value) { FFloatSearchBeep = Value; }
    bool SearchWrongClear() const { return FFloatSearchClear; }
    void SetSearchWrongClear(bool Value) { FFloatSearchClear = Value; }
    int SearchDelay() const;
    void SetSearchDelay(int Value);
    int SearchVisibleDelay() const;
    void SetSearchVisibleDelay(int Value);
    QString SearchIgnoreChars() const { return FSearchIgnoreChars; }
    void SetSearchIgnoreChars(const QString &Value) { FSearchIgnoreChars = Value; }
    TKsTreeViewSearchOptions SearchOption() const { return FSearchOption; }
    void SetSearchOption(TKsTreeViewSearchOptions Value) { FSearchOption = Value; }
    int ToolTipShowTime() const { return FToolTipShowTime; }
    void SetToolTipShowTime(int Value);

    TTVCheckChangingEvent OnChecking;
    TTVBeforeClickCheckEvent BeforeClickCheck;
    TTVClickCheckEvent OnClickCheck;
    TSearchCompareEvent OnSearchCompare;
    TBeforeNodeMoveEvent BeforeNodeMove;
    TAfterNodeMoveEvent AfterNodeMove;
    TNodeHintEvent OnNodeHint;

    // ---- Public state ----
    QMenu *DragPopupMenu() const { return FDragPopupMenu; }
    TTreeNode *NodeWasDropped() const { return FNodeWasDropped; }
    TTreeNode *NodeOnWhichWasDropped() const { return FNodeOnWhichWasDropped; }
    TTreeNode *RightClickNode() const { return FRightClickNode; }
    // Reading the selection first completes a search still waiting for its typing pause.
    TTreeNode *Selected() override;
    Tfrm_FloatSearch *FloatSearch() const { return FFloatSearch; }

    // ---- Checking ----
    void SetChecked(TTreeNode *Node, bool Value, bool UseValue, TKsDeepLevel DeepLevel);
    bool GetChecked(TTreeNode *Node) const;
    static bool IsChecked(int State);
    bool IsNodeChecked(TTreeNode *Node) const;
    bool HasChildChecked(TTreeNode *Node) const;
    // Recomputes the state of Node and of every ancestor from their children.
    void UpdateChecked(TTreeNode *Node);
    void DoUpdateCheckedChildren(TTreeNode *Node, bool Value, bool Recurse, bool UseValue);
    // Asks OnChecking, then stores the (possibly changed) state. A state outside the check-box
    // states resets the node to unchecked and raises.
    void SetNodeCheckState(TTreeNode *Node, TKsCheckBoxState State);

    // ---- Nodes ----
    // A new last child of Parent (a top node for none), selected; with Edit its text is edited
    // at once, and cancelling that edit removes the node again.
    TTreeNode *NewNode(TTreeNode *Parent, bool Edit);
    void DeleteNode(TTreeNode *Node);
    // A new node right after Node among its siblings.
    TTreeNode *AddNodeAfter(TTreeNode *Node, const QString &Text);
    void MoveNodeAfter(TTreeNode *Node, TTreeNode *Target);
    // A deep copy of Source (of this or another tree) as the last child of Parent.
    TTreeNode *CopyNode(TTreeNode *Source, TTreeNode *Parent);
    void Clear();
    QString GetSelectedNodePath();

    // ---- Search ----
    TTreeNode *Locate(const QString &Text, bool Forward, bool FromCurrent, bool Wrap, bool Select);
    void ShowSearch();
    void HideSearch();
    bool SearchDefaultCompare(const QString &NodeText, const QString &SearchText) const;

    // ---- Drag and drop ----
    void SetActionEnabled(TKsDragMenuItem Item, bool Enabled);
    // Carries out a drop of Source (a node of this or another such tree) on Target (none: the
    // top level) as DragType says.
    void DoDragDrop(TKsDragType DragType, TTreeNode *Source, TTreeNode *Target);

    // A draw handler (OnCustomDrawItem) that keeps the selected node highlighted while the tree
    // has no focus.
    static void DefaultDrawHighlightSelectedNode(TTreeView *Sender,
                                                 TTreeNode *Node,
                                                 QStyleOptionViewItem &Option);

protected:
    void Added(TTreeNode *Node) override;
    void Delete(TTreeNode *Node) override;
    void CancelEdit(TTreeNode *Node) override;
    void Edit(TTreeNode *Node, QString &S) override;
    void ShowPopupMenu(const QPoint &globalPos) override;
    void DoStartDrag(Qt::MouseButton Button) override;
    void DragOver(TTreeView *Source, const QPoint &Pos, bool &Accept) override;
    void DragDrop(TTreeView *Source, Qt::MouseButton Button, const QPoint &Pos) override;
    void DragLeave() override;
    void DoEndDrag() override;

    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateCheckBoxesImages();
    void UserCheck(TTreeNode *Node, Qt::KeyboardModifiers Modifiers);
    void CheckAll(bool Value, bool Recurse, TTreeNode *Node);
    void ClearAllChecks();
    bool AcceptsDrop(TKsTreeView *Source, TTreeNode *Target) const;
    TTreeNode *CopyToThisTree(TTreeNode *Source, TTreeNode *Parent, bool WithChildren);
    void RunDropMenuItem(TKsDragType DragType);
    void StartDragTimers();
    void StopDragTimers();
    void AutoScroll();
    void AutoExpand();
    void SearchTextChanged(const QString &NewText, bool &CanChange);
    bool SearchKey(QKeyEvent *event, bool FromWindow);
    bool CompareNode(TTreeNode *Node, const QString &Text);
    void ApplyCheck(TTreeNode *Node, bool Checked);
    TTreeNode *MoveFromOtherTree(TTreeNode *Source, TTreeNode *Target);

    TImageList FCheckBoxesImages{15, 15};
    bool FCheckBoxes = false;
    bool FFlatCheckBoxes = false;
    bool FNotify = false;
    TTreeNode *FRightClickNode = nullptr;
    bool FIsEditNewNode = false;
    Tfrm_FloatSearch *FFloatSearch = nullptr;
    bool FFloatSearchBeep = true;
    bool FFloatSearchActive = false;
    bool FFloatSearchClear = true;
    bool FSearchEnabled = true;
    QString FSearchIgnoreChars;
    TKsTreeViewSearchOptions FSearchOption;
    bool FDragged = false;
    TTreeNode *FNodeWasDropped = nullptr;
    TTreeNode *FNodeOnWhichWasDropped = nullptr;
    QPointer<TKsTreeView> FDropMenuSource;
    TKsDragType FDragLeftButton = drMove;
    TKsDragType FDragRightButton = drMenu;
    QMenu *FDragPopupMenu = nullptr;
    QAction *FUsualMoveItem = nullptr;
    QAction *FSortMoveItem = nullptr;
    QAction *FCopyIntoItem = nullptr;
    bool FStandartDrag = true;
    bool FDisplayDragImage = true;
    TTreeNode *FDragOverTreeNode = nullptr;
    bool FCanDragDrop = false;
    TKsDragMenuItemsAllowed FDragMenuItemsAllowed = dmMove | dmSort | dmCopyInTo;
    int FToolTipShowTime = 0;
    bool FPopupMenuRunning = false;
    QAction *miSelectAll = nullptr;
    QAction *miSelectChildren = nullptr;
    QAction *miSelectAllChildren = nullptr;
    QAction *miClearAllChildren = nullptr;
    QAction *miClearAll = nullptr;
    QAction *miSep1 = nullptr;
    QAction *miSep2 = nullptr;
    unsigned FExpandDelay = 500;
    QTimer FScrollTimer;
    QTimer FExpandTimer;
    QPoint FDragPos;
    bool FDragInside = false;
};
