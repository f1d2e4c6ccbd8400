#pragma once

#include "platform/platform_export.h"

#include <QFlags>
#include <QPointer>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <functional>

class QMenu;
class QMimeData;
class TImageList;
class TTreeView;

// Where MoveTo and the Items' add operations place a node relative to another one.
enum TNodeAttachMode {
    naAdd,           // last sibling of the destination (top level for none)
    naAddFirst,      // first sibling of the destination
    naAddChild,      // last child of the destination
    naAddChildFirst, // first child of the destination
    naInsert,        // right before the destination
};

// What lies at a point of the tree's client area.
enum THitTest {
    htAbove = 0x1,
    htBelow = 0x2,
    htNowhere = 0x4,
    htOnItem = 0x8,
    htOnButton = 0x10,
    htOnIcon = 0x20,
    htOnIndent = 0x40,
    htOnLabel = 0x80,
    htOnRight = 0x100,
    htOnStateIcon = 0x200,
    htToLeft = 0x400,
    htToRight = 0x800,
};
Q_DECLARE_FLAGS(THitTests, THitTest)
Q_DECLARE_OPERATORS_FOR_FLAGS(THitTests)

enum TDragMode { dmManual, dmAutomatic };

// One node of a TTreeView: a text, an image for the normal and the selected look, a state image
// (check boxes and the like), an opaque data pointer the program owns, and children. Nodes are
// created by their tree (TTreeView::CreateNode, TTreeNodes) and owned by it; Delete removes a node
// with its children, telling the tree about each one first. Main thread only.
class PLATFORM_EXPORT TTreeNode : public QTreeWidgetItem
{
public:
    explicit TTreeNode(TTreeView *AOwner);
    ~TTreeNode() override;
    TTreeNode(const TTreeNode &) = delete;
    TTreeNode &operator=(const TTreeNode &) = delete;

    TTreeView *TreeView() const { return FOwner; }

    QString Text() const { return text(0); }
    void SetText(const QString &Value);
    void *Data() const { return FData; }
    void SetData(void *Value) { FData = Value; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);
    int SelectedIndex() const { return FSelectedIndex; }
    void SetSelectedIndex(int Value);
    // The index into the tree's StateImages; -1 for none.
    int StateIndex() const { return FStateIndex; }
    void SetStateIndex(int Value);

    // Whether the node shows an expand button: it has children, or is said to have some that are
    // not created yet.
    bool HasChildren() const;
    void SetHasChildren(bool Value);

    bool Expanded() const;
    // Expanding asks the tree first (CanExpand, OnExpanding); so does collapsing.
    void SetExpanded(bool Value);
    void Expand(bool Recurse);
    void Collapse(bool Recurse);
    bool Selected() const;
    void SetSelected(bool Value);
    bool IsVisible() const;
    void MakeVisible();

    TTreeNode *Parent() const { return static_cast<TTreeNode *>(parent()); }
    int Count() const { return childCount(); }
    TTreeNode *Item(int Index) const { return static_cast<TTreeNode *>(child(Index)); }
    int Index() const;
    int Level() const;
    // The position in the whole tree, counting every node above in display order.
    int AbsoluteIndex() const;
    bool HasAsParent(const TTreeNode *Value) const;

    TTreeNode *GetFirstChild() const;
    TTreeNode *GetLastChild() const;
    TTreeNode *GetNextSibling() const;
    TTreeNode *GetPrevSibling() const;
    TTreeNode *GetNextChild(const TTreeNode *Value) const;
    TTreeNode *GetPrevChild(const TTreeNode *Value) const;
    // The next and the previous node in display order, expanded or not.
    TTreeNode *GetNext() const;
    TTreeNode *GetPrev() const;
    // The same among the nodes a user can reach (every ancestor expanded).
    TTreeNode *GetNextVisible() const;
    TTreeNode *GetPrevVisible() const;

    // Moves the node with its children; its expansion and that of its descendants is kept.
    // Raises when the destination is the node itself or one of its descendants.
    void MoveTo(TTreeNode *Destination, TNodeAttachMode Mode);
    // Copies text, data, images, state and the expand button of Source.
    void Assign(const TTreeNode &Source);
    void Delete();
    void DeleteChildren();

    // Starts editing the text; false when the tree refuses (read-only, OnEditing).
    bool EditText();
    void EndEdit(bool Cancel);
    bool IsEditing() const;
    // The node's rectangle in the client area: the whole row, or only its label.
    QRect DisplayRect(bool TextOnly) const;

    // Sorting goes through the tree's comparison (TTreeView::CustomSort, AlphaSort).
    bool operator<(const QTreeWidgetItem &other) const override;

private:
    TTreeView *FOwner;
    void *FData = nullptr;
    int FImageIndex = -1;
    int FSelectedIndex = -1;
    int FStateIndex = -1;
};

// The nodes of a tree: adding, inserting, deleting, counting. Belongs to its TTreeView.
class PLATFORM_EXPORT TTreeNodes
{
public:
    explicit TTreeNodes(TTreeView &AOwner);

    TTreeView *Owner() const { return &FOwner; }

    // A new last sibling of Sibling (a top node for none).
    TTreeNode *Add(TTreeNode *Sibling, const QString &S);
    TTreeNode *AddObject(TTreeNode *Sibling, const QString &S, void *Ptr);
    TTreeNode *AddFirst(TTreeNode *Sibling, const QString &S);
    // A new last child of Parent (a top node for none).
    TTreeNode *AddChild(TTreeNode *Parent, const QString &S);
    TTreeNode *AddChildObject(TTreeNode *Parent, const QString &S, void *Ptr);
    TTreeNode *AddChildFirst(TTreeNode *Parent, const QString &S);
    // A new node right before Sibling (last top node for none).
    TTreeNode *Insert(TTreeNode *Sibling, const QString &S);
    // Attaches nodes made by the tree's CreateNode and not yet placed as Parent's last children
    // in one step (a top node for none): the cheap way to add many children at once.
    void AddChildNodes(TTreeNode *Parent, const QList<TTreeNode *> &Nodes);

    void Delete(TTreeNode *Node);
    void Clear();
    // Every node of the tree (walks the whole tree).
    int Count() const;
    TTreeNode *GetFirstNode() const;
    // The node at an absolute index; none beyond the end.
    TTreeNode *Item(int Index) const;
    // Suspends painting and the layout of the view while many nodes change.
    void BeginUpdate();
    void EndUpdate();

private:
    TTreeNode *InternalAdd(TTreeNode *Relative,
                           const QString &S,
                           TNodeAttachMode Mode,
                           void *Data = nullptr);

    TTreeView &FOwner;
};

// The platform tree view: a one-column QTreeWidget whose items are TTreeNode, drawn as the
// platform's tree draws its nodes (state image, image, label), with the events a program hooks
// (expanding and collapsing with their "allow" questions, editing, deletion, selection change,
// drag and drop between trees). Derived trees change behaviour through the virtual hooks below.
// Main thread only.
class PLATFORM_EXPORT TTreeView : public QTreeWidget
{
public:
    using TTVChangedEvent = std::function<void(TTreeView *Sender, TTreeNode *Node)>;
    using TTVExpandingEvent
            = std::function<void(TTreeView *Sender, TTreeNode *Node, bool &AllowExpansion)>;
    using TTVCollapsingEvent
            = std::function<void(TTreeView *Sender, TTreeNode *Node, bool &AllowCollapse)>;
    using TTVExpandedEvent = std::function<void(TTreeView *Sender, TTreeNode *Node)>;
    using TTVEditingEvent
            = std::function<void(TTreeView *Sender, TTreeNode *Node, bool &AllowEdit)>;
    using TTVEditedEvent = std::function<void(TTreeView *Sender, TTreeNode *Node, QString &S)>;
    using TTVCustomDrawItemEvent
            = std::function<void(TTreeView *Sender, TTreeNode *Node, QStyleOptionViewItem &Option)>;
    using TDragOverEvent
            = std::function<void(TTreeView *Sender, QObject *Source, int X, int Y, bool &Accept)>;
    using TDragDropEvent = std::function<void(TTreeView *Sender, QObject *Source, int X, int Y)>;
    using TTVCompareEvent = std::function<int(TTreeNode *Node1, TTreeNode *Node2)>;

    explicit TTreeView(QWidget *parent = nullptr);
    ~TTreeView() override;
    using QTreeWidget::edit;

    TTreeNodes *Items() { return &FItems; }
    TTreeNode *NodeFromItem(QTreeWidgetItem *item) const { return static_cast<TTreeNode *>(item); }

    virtual TTreeNode *Selected();
    virtual void SetSelected(TTreeNode *Value);
    TTreeNode *TopItem() const;
    void SetTopItem(TTreeNode *Value);

    TImageList *Images() const { return FImages; }
    void SetImages(TImageList *Value);
    TImageList *StateImages() const { return FStateImages; }
    void SetStateImages(TImageList *Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    bool RightClickSelect() const { return FRightClickSelect; }
    void SetRightClickSelect(bool Value) { FRightClickSelect = Value; }
    TDragMode DragMode() const { return FDragMode; }
    void SetDragMode(TDragMode Value) { FDragMode = Value; }
    // The menu shown on a right click (not owned).
    QMenu *PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu *Value) { FPopupMenu = Value; }

    TTreeNode *GetNodeAt(int X, int Y) const;
    THitTests GetHitTestInfoAt(int X, int Y) const;
    bool IsEditing() const;

    void FullExpand();
    void FullCollapse();
    // Sorts the children of Parent (the top nodes for none), and below them too with Recurse.
    void CustomSort(const TTVCompareEvent &Compare,
                    TTreeNode *Parent = nullptr,
                    bool Recurse = true);
    void AlphaSort(bool Recurse = true);

    bool IsUpdating() const { return FUpdateCount > 0; }

    // The parts of a node's row inside its cell: state image, image and label.
    struct TNodeLayout
    {
        QRect StateRect;
        QRect IconRect;
        QRect TextRect;
    };
    TNodeLayout NodeLayout(const TTreeNode *Node, const QRect &Cell) const;

    TTVChangedEvent OnChange;
    TTVExpandingEvent OnExpanding;
    TTVExpandedEvent OnExpanded;
    TTVCollapsingEvent OnCollapsing;
    TTVExpandedEvent OnCollapsed;
    TTVEditingEvent OnEditing;
    TTVEditedEvent OnEdited;
    TTVChangedEvent OnCancelEdit;
    TTVChangedEvent OnDeletion;
    TTVChangedEvent OnAddition;
    TTVCustomDrawItemEvent OnCustomDrawItem;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;

protected:
    friend class TTreeNode;
    friend class TTreeNodes;
    friend class TTreeViewDelegate;

    // The class of every node; a derived tree returns its own.
    virtual TTreeNode *CreateNode();
    // Before a node expands or collapses: false refuses. The defaults ask the events.
    virtual bool CanExpand(TTreeNode *Node);
    virtual bool CanCollapse(TTreeNode *Node);
    virtual void Expand(TTreeNode *Node);
    virtual void Collapse(TTreeNode *Node);
    // A node is being removed (its children were told before): OnDeletion.
    virtual void Delete(TTreeNode *Node);
    virtual void Added(TTreeNode *Node);
    // The selection moved: OnChange.
    virtual void Change(TTreeNode *Node);
    virtual bool CanEdit(TTreeNode *Node);
    virtual void Edit(TTreeNode *Node, QString &S);
    virtual void CancelEdit(TTreeNode *Node);
    // The look of one node before it is drawn: OnCustomDrawItem.
    virtual void CustomDrawNode(TTreeNode *Node, QStyleOptionViewItem &Option);
    virtual void ShowPopupMenu(const QPoint &globalPos);

    // Drag and drop between trees. A drag starts (DragMode automatic) when a pressed button moves
    // far enough; Button says which. The target tree is asked DragOver on every move and DragDrop
    // on the drop; Source is the tree the drag started in, Button the button that started it.
    virtual void DoStartDrag(Qt::MouseButton Button);
    virtual void DragOver(TTreeView *Source, const QPoint &Pos, bool &Accept);
    virtual void DragDrop(TTreeView *Source, Qt::MouseButton Button, const QPoint &Pos);
    virtual void DragLeave();
    virtual void DoEndDrag();
    // Whether a drag shows the dragged node's picture under the cursor.
    virtual bool DisplayDragImage() const { return true; }
    // Starts a drag of the selected node now; returns when it has ended.
    void BeginDrag(Qt::MouseButton Button);

public:
    // What a drag started in this tree carries (this tree as the source, the button that
    // started it); the data of the drag events a target tree receives.
    QMimeData *CreateDragData(Qt::MouseButton Button);
    // The source tree and button of a drag's data; none when the data did not come from a tree.
    static TTreeView *DragSource(const QMimeData *Data, Qt::MouseButton *Button = nullptr);

protected:
    bool Dragging() const { return FDragging; }

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

    // Expands or collapses without asking and without the events.
    void InternalSetExpanded(TTreeNode *Node, bool Value);

private:
    void ItemExpanded(QTreeWidgetItem *item);
    void ItemCollapsed(QTreeWidgetItem *item);
    void DeleteNode(TTreeNode *Node);
    void NotifyDeletion(TTreeNode *Node);
    void SortChildren(QTreeWidgetItem *Parent, bool Recurse);

    TTreeNodes FItems;
    TImageList *FImages = nullptr;
    TImageList *FStateImages = nullptr;
    QMenu *FPopupMenu = nullptr;
    bool FReadOnly = false;
    bool FRightClickSelect = false;
    TDragMode FDragMode = dmManual;
    int FUpdateCount = 0;
    int FInternalExpand = 0;
    TTVCompareEvent FSortCompare;
    TTreeNode *FEditingNode = nullptr;
    bool FEditCommitted = false;
    Qt::MouseButton FPressedButton = Qt::NoButton;
    QPoint FPressedPos;
    bool FDragging = false;
};
