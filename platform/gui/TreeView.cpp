/*
 * Builds a tree of nodes on a one-column QTreeWidget. Each TTreeNode is an item that carries its
 * own image indexes and data. TTreeNodes adds, deletes, counts and batches nodes for its view, and
 * TTreeView turns the widget's signals and its mouse, drag and edit events into ask-and-tell event
 * handlers. An expansion passes CanExpand or CanCollapse before Expand or Collapse reports it, and
 * FInternalExpand marks expansions the tree makes itself so the itemExpanded and itemCollapsed
 * handlers skip them. The delegate draws and measures each row through the view's NodeLayout,
 * which hit testing and edit geometry also use, and FUpdateCount nests BeginUpdate/EndUpdate so
 * only the outermost pair turns painting off and on.
 */
#include "platform/gui/TreeView.h"

#include "platform/core/Exception.h"
#include "platform/gui/Application.h"
#include "platform/gui/ImageList.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// The MIME format that marks a drag as one between trees; its content stays empty because the
// TreeDragData object itself carries the source tree and the button.
const char *const DragFormat = "application/x-qor-tree-node";

// The data of a drag between trees: the tree it started in and the button that started it.
class TreeDragData : public QMimeData
{
public:
    TreeDragData(TTreeView *source, Qt::MouseButton button)
        : Source(source)
        , Button(button)
    {
        // Registers the format with empty content so the drag's data reports it to drop targets;
        // DragSource recognises the data by its C++ type, not by this content.
        setData(QString::fromLatin1(DragFormat), QByteArray());
    }

    // A guarded pointer, so it becomes null if the source tree is destroyed during the drag, and
    // DragSource then returns null.
    QPointer<TTreeView> Source;
    Qt::MouseButton Button;
};

// Gap in pixels around the state image, the image and the label; it is used both to place the
// parts of a row and to size the row.
const int Margin = 2;

// The selection highlights the label alone, never the indentation in front of it.
class TreeStyle : public QProxyStyle
{
public:
    // With this hint off, the selected look is kept out of the branch and indentation area left of
    // the item; every other hint comes from the base style.
    int styleHint(StyleHint hint,
                  const QStyleOption *option,
                  const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_ItemView_ShowDecorationSelected)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// Draws a node as the platform's tree does: state image, image, then the label, highlighted
// alone when the node is selected; edits the label in place.
class TTreeViewDelegate : public QStyledItemDelegate
{
public:
    // Parented to the view, which deletes it; FView refers back to the view for the node lookup,
    // the layout, the image lists and the custom-draw hook.
    explicit TTreeViewDelegate(TTreeView &view)
        : QStyledItemDelegate(&view)
        , FView(view)
    {}

    // Draws the whole cell itself, in this order: state image, image, label panel, text, focus
    // frame; the base delegate's painting is never called.
    void paint(QPainter *painter,
               const QStyleOptionViewItem &opt,
               const QModelIndex &index) const override
    {
        TTreeNode *node = FView.NodeFromItem(FView.itemFromIndex(index));
        if (!node)
            return;
        QStyleOptionViewItem option(opt);
        initStyleOption(&option, index);
        // The hook runs before the layout is computed and before anything is painted, so a handler
        // can change the palette, font or state that the rest of the drawing reads from option.
        FView.CustomDrawNode(node, option);
        const TTreeView::TNodeLayout layout = FView.NodeLayout(node, option.rect);
        const bool selected = option.state & QStyle::State_Selected;
        // A negative state index means no state image, and NodeLayout reserves no space for it
        // either.
        if (TImageList *states = FView.StateImages(); states && node->StateIndex() >= 0)
            painter->drawPixmap(layout.StateRect.topLeft(), states->Pixmap(node->StateIndex()));
        if (TImageList *images = FView.Images()) {
            // A selected node shows its SelectedIndex image. An index outside 0..Count-1 leaves
            // the icon area blank, but NodeLayout still reserves that area, so labels stay
            // aligned.
            const int image = selected ? node->SelectedIndex() : node->ImageIndex();
            if (image >= 0 && image < images->Count())
                painter->drawPixmap(layout.IconRect.topLeft(), images->Pixmap(image));
        }
        // The panel is drawn over the text rectangle only, with the decoration flag and the text
        // cleared, so the style paints just the background, which is the highlight when the node
        // is selected.
        QStyleOptionViewItem label(option);
        label.rect = layout.TextRect;
        label.features &= ~QStyleOptionViewItem::HasDecoration;
        label.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &label, painter, widget);
        // Disabled takes precedence; otherwise the group depends on whether the window is active,
        // so a selected label in an inactive window gets the inactive highlighted-text colour.
        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled)
                                                   ? QPalette::Disabled
                                           : (option.state & QStyle::State_Active)
                                                   ? QPalette::Active
                                                   : QPalette::Inactive;
        painter->setFont(option.font);
        painter->setPen(
                option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        // The text is inset by Margin on each side; NodeLayout made TextRect the text advance plus
        // 2 * Margin wide, so the text fits exactly on one line.
        painter->drawText(layout.TextRect.adjusted(Margin, 0, -Margin, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          node->Text());
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            // Copies the base option fields (rect, state and palette) from the label option, so
            // the focus frame surrounds only the label rectangle.
            focus.QStyleOption::operator=(label);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }

    // Row height is the font height plus 2 * Margin, raised to fit either image list plus Margin;
    // for example, a 13-pixel font and 16-pixel images give max(17, 18) = 18. The width is the
    // right edge of the text rectangle for a cell starting at x 0, which covers the state image,
    // the image and the label.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        int height = option.fontMetrics.height() + 2 * Margin;
        if (TImageList *states = FView.StateImages())
            height = std::max(height, states->Height() + Margin);
        if (TImageList *images = FView.Images())
            height = std::max(height, images->Height() + Margin);
        const TTreeNode *node = FView.NodeFromItem(FView.itemFromIndex(index));
        const int width = node ? FView.NodeLayout(node, QRect(0, 0, 0, height)).TextRect.right() + 1
                               : 0;
        return {width, height};
    }

    void updateEditorGeometry(QWidget *editor,
                              const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        const TTreeNode *node = FView.NodeFromItem(FView.itemFromIndex(index));
        // NodeLayout accepts a null node and gives it an empty label. The editor starts at the
        // label's left edge and reaches at least the cell's right edge, so a short label still
        // gets the rest of the row to edit in.
        QRect rect = FView.NodeLayout(node, option.rect).TextRect;
        rect.setRight(std::max(rect.right(), option.rect.right()));
        editor->setGeometry(rect);
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // Fills a line editor with the node's current text; an editor that is not a QLineEdit is
        // left untouched.
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setText(FView.NodeFromItem(FView.itemFromIndex(index))->Text());
    }

    // Commits an edit without going through the model. The OnEdited handler receives the text by
    // reference and may rewrite what the node gets, and SetText then writes column 0 only if the
    // text actually changed.
    void setModelData(QWidget *editor,
                      QAbstractItemModel *,
                      const QModelIndex &index) const override
    {
        auto *line = qobject_cast<QLineEdit *>(editor);
        TTreeNode *node = FView.NodeFromItem(FView.itemFromIndex(index));
        if (!line || !node)
            return;
        // Set before the hook runs; closeEditor reads this flag and resets it to decide whether to
        // call CancelEdit.
        FView.FEditCommitted = true;
        QString text = line->text();
        FView.Edit(node, text);
        node->SetText(text);
    }

private:
    TTreeView &FView;
};

// ---- TTreeNode ----

TTreeNode::TTreeNode(TTreeView *AOwner)
    : QTreeWidgetItem(QTreeWidgetItem::UserType)
    , FOwner(AOwner)
{
    // Nodes are selectable, enabled and editable by default; whether an edit actually starts is
    // decided by TTreeView::edit, through the edit triggers and CanEdit.
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
}

TTreeNode::~TTreeNode() = default;

void TTreeNode::SetText(const QString &Value)
{
    // Skipping an unchanged text avoids the item-changed notification and the repaint that
    // setText(0, ...) causes.
    if (Value != text(0))
        setText(0, Value);
}

namespace {
// The image indexes live outside the item's data, so the view learns of a change only here. Only
// the node's row is repainted, and only while the node is in a view and the tree reports no update
// in progress; otherwise the whole view repaints when updates resume.
void RepaintNode(TTreeNode *node)
{
    if (QTreeWidget *view = node->treeWidget(); view && !node->TreeView()->IsUpdating())
        view->viewport()->update(view->visualItemRect(node));
}
} // namespace

// Each index setter stores the value and repaints the row only when the value changes; the
// delegate treats any negative index as "no image".
void TTreeNode::SetImageIndex(int Value)
{
    if (FImageIndex != Value) {
        FImageIndex = Value;
        RepaintNode(this);
    }
}

void TTreeNode::SetSelectedIndex(int Value)
{
    if (FSelectedIndex != Value) {
        FSelectedIndex = Value;
        RepaintNode(this);
    }
}

void TTreeNode::SetStateIndex(int Value)
{
    if (FStateIndex != Value) {
        FStateIndex = Value;
        RepaintNode(this);
    }
}

bool TTreeNode::HasChildren() const
{
    // A node counts as having children if it has items or is marked to show the expand button
    // anyway, which allows a button for children that are added on the first expansion.
    return childCount() > 0 || childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void TTreeNode::SetHasChildren(bool Value)
{
    // False does not hide the button of a node that has children, because
    // DontShowIndicatorWhenChildless shows the button exactly when children exist.
    const auto policy = Value ? QTreeWidgetItem::ShowIndicator
                              : QTreeWidgetItem::DontShowIndicatorWhenChildless;
    if (childIndicatorPolicy() != policy)
        setChildIndicatorPolicy(policy);
}

bool TTreeNode::Expanded() const
{
    return isExpanded();
}

void TTreeNode::SetExpanded(bool Value)
{
    // Does nothing if the node is already in the requested state or is not in a view. Otherwise
    // the owner is asked first, and a refusal leaves the node unchanged and sends no Expand or
    // Collapse report.
    if (Value == isExpanded() || !treeWidget())
        return;
    if (Value) {
        if (FOwner->CanExpand(this)) {
            // InternalSetExpanded raises FInternalExpand, so ItemExpanded does not handle the
            // view's signal a second time.
            FOwner->InternalSetExpanded(this, true);
            FOwner->Expand(this);
        }
    } else if (FOwner->CanCollapse(this)) {
        FOwner->InternalSetExpanded(this, false);
        FOwner->Collapse(this);
    }
}

// Expands this node before its children, so an OnExpanding handler sees the parent open; the
// children are still visited if the parent's expansion was refused.
void TTreeNode::Expand(bool Recurse)
{
    SetExpanded(true);
    if (Recurse)
        for (int i = 0; i < childCount(); ++i)
            Item(i)->Expand(true);
}

// Collapses the children first, deepest first, and this node last, so each collapse report is for
// a node whose subtree is already closed.
void TTreeNode::Collapse(bool Recurse)
{
    if (Recurse)
        for (int i = 0; i < childCount(); ++i)
            Item(i)->Collapse(true);
    SetExpanded(false);
}

bool TTreeNode::Selected() const
{
    // Selection means being the view's current item; a node outside a view is never selected.
    return treeWidget() && treeWidget()->currentItem() == this;
}

void TTreeNode::SetSelected(bool Value)
{
    // Deselecting clears the current item only when this node is that item, so another node's
    // selection is left alone.
    if (Value)
        FOwner->SetSelected(this);
    else if (Selected())
        FOwner->SetSelected(nullptr);
}

bool TTreeNode::IsVisible() const
{
    // Visible means in a view with every ancestor expanded; the scroll position is not considered.
    for (const TTreeNode *node = Parent(); node; node = node->Parent())
        if (!node->isExpanded())
            return false;
    return treeWidget() != nullptr;
}

void TTreeNode::MakeVisible()
{
    // Each ancestor is expanded through SetExpanded, so OnExpanding may refuse and the node then
    // stays hidden; the view scrolls to it either way.
    for (TTreeNode *node = Parent(); node; node = node->Parent())
        node->SetExpanded(true);
    if (treeWidget())
        treeWidget()->scrollToItem(this);
}

int TTreeNode::Index() const
{
    // The position among siblings: under the parent item if there is one, otherwise in the view's
    // top level; -1 for a node in neither.
    if (QTreeWidgetItem *p = parent())
        return p->indexOfChild(const_cast<TTreeNode *>(this));
    if (QTreeWidget *view = treeWidget())
        return view->indexOfTopLevelItem(const_cast<TTreeNode *>(this));
    return -1;
}

int TTreeNode::Level() const
{
    int level = 0;
    for (const TTreeNode *node = Parent(); node; node = node->Parent())
        ++level;
    return level;
}

// Counts steps back to the first node in depth-first order. For example, with top nodes A
// (children A1, A2) and B, B walks B, A2, A1, A and gets 3. The cost grows with the node's
// position.
int TTreeNode::AbsoluteIndex() const
{
    int index = -1;
    for (const TTreeNode *node = this; node; node = node->GetPrev())
        ++index;
    return index;
}

bool TTreeNode::HasAsParent(const TTreeNode *Value) const
{
    // A null value is nobody's ancestor, and a node is not its own ancestor, which is why MoveTo
    // checks for equality separately.
    if (!Value)
        return false;
    for (const TTreeNode *node = Parent(); node; node = node->Parent())
        if (node == Value)
            return true;
    return false;
}

TTreeNode *TTreeNode::GetFirstChild() const
{
    return childCount() ? Item(0) : nullptr;
}

TTreeNode *TTreeNode::GetLastChild() const
{
    return childCount() ? Item(childCount() - 1) : nullptr;
}

namespace {
// The sibling `step` places away, top nodes included.
TTreeNode *Sibling(const TTreeNode *node, int step)
{
    // A detached node has Index -1 but has neither a parent nor a view, so the code below still
    // returns null for it.
    const int index = node->Index() + step;
    if (index < 0)
        return nullptr;
    if (QTreeWidgetItem *p = node->parent())
        return index < p->childCount() ? static_cast<TTreeNode *>(p->child(index)) : nullptr;
    QTreeWidget *view = node->treeWidget();
    if (!view || index >= view->topLevelItemCount())
        return nullptr;
    return static_cast<TTreeNode *>(view->topLevelItem(index));
}
} // namespace

TTreeNode *TTreeNode::GetNextSibling() const
{
    return Sibling(this, 1);
}

TTreeNode *TTreeNode::GetPrevSibling() const
{
    return Sibling(this, -1);
}

TTreeNode *TTreeNode::GetNextChild(const TTreeNode *Value) const
{
    // Takes Value's own next sibling; this method does not check that Value is a child of this
    // node.
    return Value ? Value->GetNextSibling() : nullptr;
}

TTreeNode *TTreeNode::GetPrevChild(const TTreeNode *Value) const
{
    return Value ? Value->GetPrevSibling() : nullptr;
}

TTreeNode *TTreeNode::GetNext() const
{
    // Depth-first preorder: the first child, else the next sibling of the nearest node up the
    // chain that has one; null after the last node.
    if (childCount())
        return Item(0);
    for (const TTreeNode *node = this; node; node = node->Parent())
        if (TTreeNode *next = node->GetNextSibling())
            return next;
    return nullptr;
}

TTreeNode *TTreeNode::GetPrev() const
{
    // The inverse of GetNext: the deepest last descendant of the previous sibling, or the parent
    // for a first child, which makes it null for the first top node.
    TTreeNode *node = GetPrevSibling();
    if (!node)
        return Parent();
    while (node->childCount())
        node = node->GetLastChild();
    return node;
}

TTreeNode *TTreeNode::GetNextVisible() const
{
    // The same walk as GetNext, but it does not descend into collapsed nodes; whether this node
    // itself is visible is not checked.
    if (childCount() && isExpanded())
        return Item(0);
    for (const TTreeNode *node = this; node; node = node->Parent())
        if (TTreeNode *next = node->GetNextSibling())
            return next;
    return nullptr;
}

TTreeNode *TTreeNode::GetPrevVisible() const
{
    TTreeNode *node = GetPrevSibling();
    if (!node)
        return Parent();
    // Descends only through expanded nodes, so a collapsed previous sibling is itself the answer.
    while (node->childCount() && node->isExpanded())
        node = node->GetLastChild();
    return node;
}

namespace {
// Records every expanded node of the subtree, this node included; MoveTo expands them again after
// taking the subtree out of the view and putting it back in.
void SaveExpansion(TTreeNode *node, QList<TTreeNode *> &expanded)
{
    if (node->isExpanded())
        expanded.append(node);
    for (int i = 0; i < node->childCount(); ++i)
        SaveExpansion(node->Item(i), expanded);
}

// Takes a node out of its parent (or the top level) without deleting it.
void Detach(TTreeNode *node)
{
    // A top item has no parent item, so it is taken from the view's top level instead; a node in
    // neither place is left as it is.
    if (QTreeWidgetItem *p = node->parent())
        p->removeChild(node);
    else if (QTreeWidget *view = node->treeWidget())
        view->takeTopLevelItem(view->indexOfTopLevelItem(node));
}

// Places a detached node relative to `relative` (the top level for none).
void Attach(TTreeView &view, TTreeNode *node, TTreeNode *relative, TNodeAttachMode mode)
{
    // naAddChild appends under relative and naAddChildFirst puts the node first there. naAdd
    // appends after relative's last sibling, naAddFirst puts it before the first sibling, and
    // naInsert puts it directly before relative. A null relative means the top level, so naInsert
    // with no relative appends a top node.
    QTreeWidgetItem *parent = nullptr;
    int index = 0;
    switch (mode) {
    case naAddChild:
    case naAddChildFirst:
        parent = relative;
        if (mode == naAddChild)
            index = relative ? relative->childCount() : view.topLevelItemCount();
        break;
    case naAdd:
    case naAddFirst:
    case naInsert:
        parent = relative ? relative->parent() : nullptr;
        if (mode == naAdd)
            index = parent ? parent->childCount() : view.topLevelItemCount();
        else if (mode == naInsert)
            index = relative ? relative->Index()
                             : (parent ? parent->childCount() : view.topLevelItemCount());
        break;
    }
    if (parent)
        parent->insertChild(index, node);
    else
        view.insertTopLevelItem(index, node);
}
} // namespace

void TTreeNode::MoveTo(TTreeNode *Destination, TNodeAttachMode Mode)
{
    // A node cannot move under itself or any of its descendants; the check runs before anything
    // changes, so a throw leaves the tree as it was.
    if (Destination == this || (Destination && Destination->HasAsParent(this)))
        throw EArgumentException(QStringLiteral("Cannot move a node into itself"));
    QList<TTreeNode *> expanded;
    SaveExpansion(this, expanded);
    const bool wasSelected = Selected();
    // The whole move runs inside one update, so the detach, the attach and the re-expansion are
    // laid out and painted once.
    FOwner->Items()->BeginUpdate();
    Detach(this);
    Attach(*FOwner, this, Destination, Mode);
    // Marked as internal so ItemExpanded ignores it: nodes that were already open get no
    // OnExpanding question and no OnExpanded report.
    FOwner->FInternalExpand++;
    for (TTreeNode *node : std::as_const(expanded))
        node->setExpanded(true);
    FOwner->FInternalExpand--;
    FOwner->Items()->EndUpdate();
    // A node that was current before the move is made current again afterwards; the
    // currentItemChanged connection reports any change through OnChange.
    if (wasSelected)
        FOwner->SetSelected(this);
}

// Copies the text, the data, the three image indexes and the forced-button flag; children,
// expansion and selection are not copied.
void TTreeNode::Assign(const TTreeNode &Source)
{
    SetText(Source.Text());
    FData = Source.FData;
    SetImageIndex(Source.FImageIndex);
    SetSelectedIndex(Source.FSelectedIndex);
    SetStateIndex(Source.FStateIndex);
    // Only an explicit ShowIndicator policy is copied; a button the source shows only because it
    // has children is not passed on.
    SetHasChildren(Source.childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator);
}

void TTreeNode::Delete()
{
    // Goes through the owner, which reports the whole subtree to OnDeletion before freeing it; the
    // node must not be used after this call.
    FOwner->DeleteNode(this);
}

void TTreeNode::DeleteChildren()
{
    if (!childCount())
        return;
    // Every child subtree is reported, last child first, before any item is freed, so handlers can
    // still walk the subtree.
    for (int i = childCount() - 1; i >= 0; --i)
        FOwner->NotifyDeletion(Item(i));
    const QList<QTreeWidgetItem *> children = takeChildren();
    qDeleteAll(children);
}

bool TTreeNode::EditText()
{
    QTreeWidget *view = treeWidget();
    if (!view)
        return false;
    view->setCurrentItem(this);
    // editItem requests the edit with AllEditTriggers, which TTreeView::edit lets past the trigger
    // check, so only read-only mode or OnEditing can refuse; the return value says whether editing
    // began.
    view->editItem(this);
    return IsEditing();
}

void TTreeNode::EndEdit(bool Cancel)
{
    if (!IsEditing())
        return;
    QTreeWidget *view = treeWidget();
    // Looks for the open editor first as the item's cell widget and then at the current index; if
    // neither gives one, nothing is closed.
    QWidget *editor = view->itemWidget(this, 0);
    if (!editor)
        editor = view->indexWidget(view->currentIndex());
    if (!editor)
        return;
    // Cleared so that only setModelData, reached through commitData, can set it; a cancelled edit
    // then reaches closeEditor with the flag false, which fires CancelEdit.
    FOwner->FEditCommitted = false;
    if (!Cancel)
        FOwner->commitData(editor);
    // A cancel closes with RevertModelCache and a commit with no hint; closeEditor makes the
    // cancel report after the base class has closed the editor.
    FOwner->closeEditor(editor,
                        Cancel ? QAbstractItemDelegate::RevertModelCache
                               : QAbstractItemDelegate::NoHint);
}

bool TTreeNode::IsEditing() const
{
    // True only for the node that TTreeView::edit recorded, and only while the view is still in
    // its editing state.
    return FOwner->IsEditing() && FOwner->FEditingNode == this;
}

QRect TTreeNode::DisplayRect(bool TextOnly) const
{
    QTreeWidget *view = treeWidget();
    if (!view)
        return {};
    const QRect cell = view->visualItemRect(this);
    // The whole row spans the viewport width from x 0, whatever the indentation; TextOnly gives
    // just the label rectangle, which BeginDrag grabs as the drag image.
    if (!TextOnly)
        return QRect(0, cell.top(), view->viewport()->width(), cell.height());
    return FOwner->NodeLayout(this, cell).TextRect;
}

// Called when children are sorted. While CustomSort has a compare installed, that compare decides
// (a negative result puts this node first); otherwise the texts are compared locale-aware.
bool TTreeNode::operator<(const QTreeWidgetItem &other) const
{
    const auto &node = static_cast<const TTreeNode &>(other);
    if (FOwner->FSortCompare)
        return FOwner->FSortCompare(const_cast<TTreeNode *>(this), const_cast<TTreeNode *>(&node))
               < 0;
    return Text().localeAwareCompare(node.Text()) < 0;
}

// ---- TTreeNodes ----

TTreeNodes::TTreeNodes(TTreeView &AOwner)
    : FOwner(AOwner)
{}

TTreeNode *TTreeNodes::InternalAdd(TTreeNode *Relative,
                                   const QString &S,
                                   TNodeAttachMode Mode,
                                   void *Data)
{
    // The node comes from the view's CreateNode, and its text and data are set before it is
    // attached, so OnAddition sees it complete and already in place.
    TTreeNode *node = FOwner.CreateNode();
    node->setText(0, S);
    node->SetData(Data);
    Attach(FOwner, node, Relative, Mode);
    FOwner.Added(node);
    return node;
}

TTreeNode *TTreeNodes::Add(TTreeNode *Sibling, const QString &S)
{
    return InternalAdd(Sibling, S, naAdd);
}

TTreeNode *TTreeNodes::AddObject(TTreeNode *Sibling, const QString &S, void *Ptr)
{
    return InternalAdd(Sibling, S, naAdd, Ptr);
}

TTreeNode *TTreeNodes::AddFirst(TTreeNode *Sibling, const QString &S)
{
    return InternalAdd(Sibling, S, naAddFirst);
}

TTreeNode *TTreeNodes::AddChild(TTreeNode *Parent, const QString &S)
{
    return InternalAdd(Parent, S, naAddChild);
}

TTreeNode *TTreeNodes::AddChildObject(TTreeNode *Parent, const QString &S, void *Ptr)
{
    return InternalAdd(Parent, S, naAddChild, Ptr);
}

TTreeNode *TTreeNodes::AddChildFirst(TTreeNode *Parent, const QString &S)
{
    return InternalAdd(Parent, S, naAddChildFirst);
}

TTreeNode *TTreeNodes::Insert(TTreeNode *Sibling, const QString &S)
{
    return InternalAdd(Sibling, S, naInsert);
}

void TTreeNodes::AddChildNodes(TTreeNode *Parent, const QList<TTreeNode *> &Nodes)
{
    if (Nodes.isEmpty())
        return;
    // Adds all nodes in one call, then reports each one to OnAddition in list order; an empty list
    // does nothing.
    const QList<QTreeWidgetItem *> items(Nodes.begin(), Nodes.end());
    if (Parent)
        Parent->addChildren(items);
    else
        FOwner.addTopLevelItems(items);
    for (TTreeNode *node : Nodes)
        FOwner.Added(node);
}

void TTreeNodes::Delete(TTreeNode *Node)
{
    // A null node is ignored.
    if (Node)
        FOwner.DeleteNode(Node);
}

void TTreeNodes::Clear()
{
    // Each top node's subtree is reported to OnDeletion, last first, before clear() frees
    // everything; it all runs inside one update so the view repaints once.
    BeginUpdate();
    for (int i = FOwner.topLevelItemCount() - 1; i >= 0; --i)
        FOwner.NotifyDeletion(FOwner.NodeFromItem(FOwner.topLevelItem(i)));
    FOwner.clear();
    EndUpdate();
}

// Counts by walking every node in depth-first order, so the cost grows with the size of the tree.
int TTreeNodes::Count() const
{
    int count = 0;
    for (TTreeNode *node = GetFirstNode(); node; node = node->GetNext())
        ++count;
    return count;
}

TTreeNode *TTreeNodes::GetFirstNode() const
{
    return FOwner.topLevelItemCount() ? FOwner.NodeFromItem(FOwner.topLevelItem(0)) : nullptr;
}

// Index counts nodes in depth-first order from 0 at the first top node, as AbsoluteIndex does,
// walking Index steps; a negative or too large index gives null.
TTreeNode *TTreeNodes::Item(int Index) const
{
    if (Index < 0)
        return nullptr;
    TTreeNode *node = GetFirstNode();
    for (; node && Index > 0; --Index)
        node = node->GetNext();
    return node;
}

void TTreeNodes::BeginUpdate()
{
    // Only the outermost BeginUpdate turns painting off; nested calls just increase the count.
    if (FOwner.FUpdateCount++ == 0) {
        FOwner.setUpdatesEnabled(false);
        // With a layout pending, the view takes insertions, removals and expansions without
        // laying out its rows each time; it lays them out once when the update ends.
        FOwner.scheduleDelayedItemsLayout();
    }
}

void TTreeNodes::EndUpdate()
{
    // An EndUpdate with the count already at zero is ignored instead of taking the count below
    // zero; painting resumes when the count returns to zero.
    if (FOwner.FUpdateCount > 0 && --FOwner.FUpdateCount == 0)
        FOwner.setUpdatesEnabled(true);
}

// ---- TTreeView ----

TTreeView::TTreeView(QWidget *parent)
    : QTreeWidget(parent)
    , FItems(*this)
{
    // One column with its header hidden and single selection. Labels are edited only through the
    // edit key unless SetReadOnly turns editing off. The view's own drag and drop is off because
    // the mouse handlers start drags themselves, while drops are still accepted.
    setColumnCount(1);
    header()->hide();
    // The proxy style is parented to the view so it is deleted with it, since setStyle does not
    // take ownership.
    auto *style = new TreeStyle;
    style->setParent(this);
    setStyle(style);
    // Uniform row heights let the view size every row from a single sizeHint.
    setUniformRowHeights(true);
    setItemDelegate(new TTreeViewDelegate(*this));
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setExpandsOnDoubleClick(true);
    setAutoScroll(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The view's expand and collapse signals go to the ask-and-tell handlers, and changes of the
    // current item are reported through OnChange, with null when there is none.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        ItemExpanded(item);
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *item) {
        ItemCollapsed(item);
    });
    connect(this,
            &QTreeWidget::currentItemChanged,
            this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { Change(NodeFromItem(current)); });
}

TTreeView::~TTreeView()
{
    // Derived trees clear their nodes in their own destructors, so that their hooks still run.
    FItems.Clear();
}

// The current item, or null when there is none.
TTreeNode *TTreeView::Selected()
{
    return NodeFromItem(currentItem());
}

void TTreeView::SetSelected(TTreeNode *Value)
{
    // Null clears the current item; the currentItemChanged connection then calls Change.
    setCurrentItem(Value);
}

TTreeNode *TTreeView::TopItem() const
{
    // The node under the viewport's top-left pixel, or null when that pixel lies in no row.
    return NodeFromItem(itemAt(0, 0));
}

void TTreeView::SetTopItem(TTreeNode *Value)
{
    // Scrolls so the node is at the top as far as the view can; null is ignored.
    if (Value)
        scrollToItem(Value, QAbstractItemView::PositionAtTop);
}

void TTreeView::SetImages(TImageList *Value)
{
    FImages = Value;
    // Image sizes feed into row heights and label positions, so the rows are laid out again and
    // the viewport is repainted.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void TTreeView::SetStateImages(TImageList *Value)
{
    FStateImages = Value;
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void TTreeView::SetReadOnly(bool Value)
{
    FReadOnly = Value;
    // Read-only turns off every edit trigger, and CanEdit refuses as well, so EditText fails too.
    setEditTriggers(Value ? QAbstractItemView::NoEditTriggers : QAbstractItemView::EditKeyPressed);
}

// Lays out a row from left to right: Margin, the state image (only for a node with a state index),
// Margin, the image (whenever a list is set), Margin, then a label that is the text width plus 2 *
// Margin wide, with images centred vertically. For example, a cell at x 40 with 16-pixel images
// and a 30-pixel text gives the state image at 42, the icon at 60 and a label at 78 that is 34
// wide.
TTreeView::TNodeLayout TTreeView::NodeLayout(const TTreeNode *Node, const QRect &Cell) const
{
    TNodeLayout layout;
    int x = Cell.left() + Margin;
    if (FStateImages && Node && Node->StateIndex() >= 0) {
        const int top = Cell.top() + (Cell.height() - FStateImages->Height()) / 2;
        layout.StateRect = QRect(x, top, FStateImages->Width(), FStateImages->Height());
        x += FStateImages->Width() + Margin;
    }
    if (FImages) {
        const int top = Cell.top() + (Cell.height() - FImages->Height()) / 2;
        layout.IconRect = QRect(x, top, FImages->Width(), FImages->Height());
        x += FImages->Width() + Margin;
    }
    // Measured with the view's own font; a null node gets an empty label rectangle.
    const int width = Node ? fontMetrics().horizontalAdvance(Node->Text()) + 2 * Margin : 0;
    layout.TextRect = QRect(x, Cell.top(), width, Cell.height());
    return layout;
}

TTreeNode *TTreeView::GetNodeAt(int X, int Y) const
{
    return NodeFromItem(itemAt(X, Y));
}

// A point outside the viewport gets only direction flags, which can combine. Inside, a point in no
// row is htNowhere. Left of the cell, a point within one indentation is on the button of a node
// with children and otherwise on the indent. Then come the state icon, the icon and the label, and
// anything further right is htOnRight.
THitTests TTreeView::GetHitTestInfoAt(int X, int Y) const
{
    THitTests result;
    const QRect client = viewport()->rect();
    if (Y < client.top())
        result |= htAbove;
    if (Y > client.bottom())
        result |= htBelow;
    if (X < client.left())
        result |= htToLeft;
    if (X > client.right())
        result |= htToRight;
    if (result)
        return result;
    TTreeNode *node = GetNodeAt(X, Y);
    if (!node)
        return htNowhere;
    const QRect cell = visualItemRect(node);
    // For example, with an indentation of 20 and a cell starting at x 60, x 45 is on the button of
    // a node with children and x 30 is on the indent.
    if (X < cell.left())
        return X >= cell.left() - indentation() && node->HasChildren() ? htOnButton : htOnIndent;
    const TNodeLayout layout = NodeLayout(node, cell);
    const QPoint point(X, Y);
    if (layout.StateRect.contains(point))
        return htOnStateIcon;
    // Icon and label hits also carry htOnItem, so a single flag tests for being on the node; a hit
    // on the state icon does not carry it.
    if (layout.IconRect.contains(point))
        return THitTests(htOnIcon) | htOnItem;
    if (layout.TextRect.contains(point))
        return THitTests(htOnLabel) | htOnItem;
    return htOnRight;
}

bool TTreeView::IsEditing() const
{
    return state() == QAbstractItemView::EditingState;
}

void TTreeView::FullExpand()
{
    FItems.BeginUpdate();
    // Every node is asked (and so fetched) first, then the view expands them all at once: the
    // view then keeps no expanded rows while children are added.
    QList<TTreeNode *> allowed;
    // GetNext also descends into collapsed nodes, so children that a CanExpand handler adds to a
    // node are asked in turn during the same walk.
    for (TTreeNode *node = FItems.GetFirstNode(); node; node = node->GetNext())
        if (!node->isExpanded() && node->HasChildren() && CanExpand(node))
            allowed.append(node);
    FInternalExpand++;
    for (TTreeNode *node : std::as_const(allowed))
        node->setExpanded(true);
    FInternalExpand--;
    // The Expand reports run only after every node is open, in the same depth-first order as the
    // questions.
    for (TTreeNode *node : std::as_const(allowed))
        Expand(node);
    FItems.EndUpdate();
}

void TTreeView::FullCollapse()
{
    FItems.BeginUpdate();
    // Each top node collapses its subtree deepest first through SetExpanded, so OnCollapsing can
    // keep any node open.
    for (int i = 0; i < topLevelItemCount(); ++i)
        NodeFromItem(topLevelItem(i))->Collapse(true);
    FItems.EndUpdate();
}

void TTreeView::SortChildren(QTreeWidgetItem *Parent, bool Recurse)
{
    // Children read again in the order they already have are the common case: checking is one
    // comparison per child and leaves the view and its expanded rows alone.
    bool sorted = true;
    // For example, children B, C, A: C < B is false, A < C is true, so the loop stops and the
    // children are sorted by operator< in column 0.
    for (int i = 1; sorted && i < Parent->childCount(); ++i)
        sorted = !(*Parent->child(i) < *Parent->child(i - 1));
    if (!sorted)
        Parent->sortChildren(0, Qt::AscendingOrder);
    if (Recurse)
        for (int i = 0; i < Parent->childCount(); ++i)
            if (Parent->child(i)->childCount())
                SortChildren(Parent->child(i), true);
}

void TTreeView::CustomSort(const TTVCompareEvent &Compare, TTreeNode *Parent, bool Recurse)
{
    // The compare is installed only for this sort; the guard clears it even if a compare throws,
    // so later sorts fall back to text order.
    FSortCompare = Compare;
    const auto restore = qScopeGuard([this] { FSortCompare = nullptr; });
    FItems.BeginUpdate();
    // Null sorts the top nodes, through the invisible root item.
    SortChildren(Parent ? static_cast<QTreeWidgetItem *>(Parent) : invisibleRootItem(), Recurse);
    FItems.EndUpdate();
}

void TTreeView::AlphaSort(bool Recurse)
{
    // A null compare makes operator< use locale-aware text order.
    CustomSort(nullptr, nullptr, Recurse);
}

TTreeNode *TTreeView::CreateNode()
{
    return new TTreeNode(this);
}

namespace {
// An "allow" question to an event: yes unless a handler says no.
template<class Event>
bool Ask(const Event &event, TTreeView *view, TTreeNode *node)
{
    // The handler receives allow by reference, preset to true; with no handler assigned the answer
    // is yes.
    bool allow = true;
    if (event)
        event(view, node, allow);
    return allow;
}

template<class Event>
void Tell(const Event &event, TTreeView *view, TTreeNode *node)
{
    if (event)
        event(view, node);
}
} // namespace

bool TTreeView::CanExpand(TTreeNode *Node)
{
    return Ask(OnExpanding, this, Node);
}

bool TTreeView::CanCollapse(TTreeNode *Node)
{
    return Ask(OnCollapsing, this, Node);
}

void TTreeView::Expand(TTreeNode *Node)
{
    Tell(OnExpanded, this, Node);
}

void TTreeView::Collapse(TTreeNode *Node)
{
    Tell(OnCollapsed, this, Node);
}

void TTreeView::Delete(TTreeNode *Node)
{
    Tell(OnDeletion, this, Node);
}

void TTreeView::Added(TTreeNode *Node)
{
    Tell(OnAddition, this, Node);
}

void TTreeView::Change(TTreeNode *Node)
{
    Tell(OnChange, this, Node);
}

bool TTreeView::CanEdit(TTreeNode *Node)
{
    // In read-only mode the answer is no before OnEditing is asked, so its handler is not called.
    return !FReadOnly && Ask(OnEditing, this, Node);
}

void TTreeView::Edit(TTreeNode *Node, QString &S)
{
    // The handler receives the new text by reference and may change what the node receives.
    if (OnEdited)
        OnEdited(this, Node, S);
}

void TTreeView::CancelEdit(TTreeNode *Node)
{
    Tell(OnCancelEdit, this, Node);
}

void TTreeView::CustomDrawNode(TTreeNode *Node, QStyleOptionViewItem &Option)
{
    // Called for every row painted, before the row's layout is computed.
    if (OnCustomDrawItem)
        OnCustomDrawItem(this, Node, Option);
}

void TTreeView::ShowPopupMenu(const QPoint &globalPos)
{
    // With no popup menu set, a context-menu request does nothing.
    if (FPopupMenu)
        FPopupMenu->popup(globalPos);
}

void TTreeView::InternalSetExpanded(TTreeNode *Node, bool Value)
{
    // While the counter is non-zero, ItemExpanded and ItemCollapsed return at once; a counter
    // rather than a flag lets such calls nest.
    FInternalExpand++;
    Node->setExpanded(Value);
    FInternalExpand--;
}

// Expansion by the user (button, keys, double click) reaches the tree after the view expanded
// the node: the tree's answer may still take it back, and the children of a node fetched on its
// first expansion are added now.
void TTreeView::ItemExpanded(QTreeWidgetItem *item)
{
    if (FInternalExpand)
        return;
    TTreeNode *node = NodeFromItem(item);
    bool allowed = false;
    try {
        allowed = CanExpand(node);
    } catch (const std::exception &e) {
        // Nothing above this signal could catch it: the failure is reported as the program
        // reports what reaches its top, and the node stays collapsed.
        InternalSetExpanded(node, false);
        Application().HandleException(e);
        return;
    }
    // A refused expansion is taken back quietly, and no Expand report is sent.
    if (!allowed) {
        InternalSetExpanded(node, false);
        return;
    }
    Expand(node);
}

void TTreeView::ItemCollapsed(QTreeWidgetItem *item)
{
    if (FInternalExpand)
        return;
    TTreeNode *node = NodeFromItem(item);
    // A refusal reopens the node, and no Collapse report is sent.
    if (!CanCollapse(node)) {
        InternalSetExpanded(node, true);
        return;
    }
    Collapse(node);
}

void TTreeView::NotifyDeletion(TTreeNode *Node)
{
    // Children are reported before their parent, last child first, so each handler sees a node
    // whose parent still exists.
    for (int i = Node->childCount() - 1; i >= 0; --i)
        NotifyDeletion(Node->Item(i));
    Delete(Node);
}

void TTreeView::DeleteNode(TTreeNode *Node)
{
    // Clearing the editing node keeps closeEditor from reporting a cancel for a node that is about
    // to be freed.
    if (Node == FEditingNode)
        FEditingNode = nullptr;
    NotifyDeletion(Node);
    // Children go with their parent in one removal.
    delete Node;
}

QMimeData *TTreeView::CreateDragData(Qt::MouseButton Button)
{
    // Records this tree and the button, and other trees read them back through DragSource.
    return new TreeDragData(this, Button);
}

TTreeView *TTreeView::DragSource(const QMimeData *Data, Qt::MouseButton *Button)
{
    // Only data made by CreateDragData names a source tree, so drags from elsewhere give null, as
    // does a source tree that was destroyed.
    const auto *drag = dynamic_cast<const TreeDragData *>(Data);
    if (!drag)
        return nullptr;
    if (Button)
        *Button = drag->Button;
    return drag->Source;
}

// Drags the selected node. FDragging keeps a second drag from starting while exec runs, and the
// guard clears it and calls DoEndDrag however exec ends, including by an exception. exec blocks
// until the drop or the cancel, with move as the default action.
void TTreeView::BeginDrag(Qt::MouseButton Button)
{
    TTreeNode *node = Selected();
    if (!node || FDragging)
        return;
    FDragging = true;
    const auto ended = qScopeGuard([this] {
        FDragging = false;
        DoEndDrag();
    });
    DoStartDrag(Button);
    auto *drag = new QDrag(this);
    drag->setMimeData(CreateDragData(Button));
    // The drag image is the label area grabbed from the viewport.
    if (DisplayDragImage())
        drag->setPixmap(viewport()->grab(node->DisplayRect(true)));
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

// Does nothing here; it is called after FDragging is set and before the drag data is created.
void TTreeView::DoStartDrag(Qt::MouseButton) {}

void TTreeView::DragOver(TTreeView *Source, const QPoint &Pos, bool &Accept)
{
    // Accept arrives false from dragMoveEvent, so the drag is refused unless OnDragOver sets it to
    // true.
    if (OnDragOver)
        OnDragOver(this, Source, Pos.x(), Pos.y(), Accept);
}

void TTreeView::DragDrop(TTreeView *Source, Qt::MouseButton, const QPoint &Pos)
{
    if (OnDragDrop)
        OnDragDrop(this, Source, Pos.x(), Pos.y());
}

void TTreeView::DragLeave() {}

void TTreeView::DoEndDrag() {}

void TTreeView::mousePressEvent(QMouseEvent *event)
{
    // The button and position are kept for drag detection. A right press never reaches the base
    // view, so it changes neither the selection nor the focus unless FRightClickSelect selects the
    // node under it.
    FPressedButton = event->button();
    FPressedPos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        if (TTreeNode *node = GetNodeAt(FPressedPos.x(), FPressedPos.y());
            node && FRightClickSelect) {
            SetSelected(node);
            setFocus(Qt::MouseFocusReason);
        }
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void TTreeView::mouseMoveEvent(QMouseEvent *event)
{
    // An automatic drag starts once the pressed button is still held and the mouse has moved at
    // least the drag distance (Manhattan length) from a press on a node; for example, with a
    // distance of 10, moving 6 right and 5 down starts it.
    if (FDragMode == dmAutomatic && FPressedButton != Qt::NoButton
        && (event->buttons() & FPressedButton)
        && (event->position().toPoint() - FPressedPos).manhattanLength()
                   >= QApplication::startDragDistance()
        && GetNodeAt(FPressedPos.x(), FPressedPos.y())) {
        const Qt::MouseButton button = FPressedButton;
        // The press is forgotten first so that further moves of the same press do not start a
        // second drag.
        FPressedButton = Qt::NoButton;
        BeginDrag(button);
        return;
    }
    // Moves with the right button down are kept from the base view, matching the right press it
    // never saw.
    if (FPressedButton == Qt::RightButton)
        return;
    QTreeWidget::mouseMoveEvent(event);
}

void TTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    const Qt::MouseButton pressed = FPressedButton;
    FPressedButton = Qt::NoButton;
    // A right release is swallowed only when the right press was also kept from the base view; the
    // pressed button is cleared in every case.
    if (event->button() == Qt::RightButton && pressed == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void TTreeView::contextMenuEvent(QContextMenuEvent *event)
{
    ShowPopupMenu(event->globalPos());
    // Accepted even without a menu, so the request does not pass to the parent widget.
    event->accept();
}

void TTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering is judged the same way as moving, so OnDragOver is already asked at the first
    // position.
    dragMoveEvent(event);
}

void TTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    bool accept = false;
    // Only drags created by a tree reach DragOver; any other drag is ignored.
    if (TTreeView *source = DragSource(event->mimeData()))
        DragOver(source, event->position().toPoint(), accept);
    if (accept)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TTreeView::dragLeaveEvent(QDragLeaveEvent *event)
{
    DragLeave();
    event->accept();
}

void TTreeView::dropEvent(QDropEvent *event)
{
    // DragSource overwrites this with the recorded button whenever the data comes from a tree.
    Qt::MouseButton button = Qt::LeftButton;
    TTreeView *source = DragSource(event->mimeData(), &button);
    // Called before the drop is handled and also for a refused drop, so leave handling runs
    // whether the drag leaves this tree or drops on it.
    DragLeave();
    if (!source) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    DragDrop(source, button, event->position().toPoint());
}

bool TTreeView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // While an editor is open, requests go straight to the base view; the checks below only
    // control whether a new edit starts.
    if (state() == QAbstractItemView::EditingState)
        return QTreeWidget::edit(index, trigger, event);
    TTreeNode *node = NodeFromItem(itemFromIndex(index));
    // AllEditTriggers, which editItem uses, skips the trigger check; any other trigger must be
    // among editTriggers, and CanEdit then decides.
    if (!node || (trigger != QAbstractItemView::AllEditTriggers && !(editTriggers() & trigger))
        || !CanEdit(node))
        return false;
    // Recorded before the editor opens, so TTreeNode::IsEditing holds for this node as soon as the
    // view is editing.
    FEditingNode = node;
    FEditCommitted = false;
    return QTreeWidget::edit(index, trigger, event);
}

void TTreeView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // The state is read and cleared before the base class closes the editor, so a CancelEdit
    // handler that starts a new edit keeps that new edit's state.
    TTreeNode *node = FEditingNode;
    const bool committed = FEditCommitted;
    FEditingNode = nullptr;
    FEditCommitted = false;
    QTreeWidget::closeEditor(editor, hint);
    // Any close without a preceding setModelData, such as Esc or EndEdit(true), reports
    // CancelEdit.
    if (node && !committed)
        CancelEdit(node);
}
