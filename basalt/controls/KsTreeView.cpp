/*
 * A tree view that adds three things to TTreeView. Check boxes whose state index records both a
 * node's own check and whether a child below it is checked. A floating search window that the
 * tree's keystrokes open and feed. Dragging nodes within one tree or between trees, to move,
 * re-sort or copy them, either directly or through a drop menu. While a drag is under way,
 * DragOver stores the pointer position and starts the timers whose ticks scroll and expand the
 * tree. A drop menu opens without blocking, so the nodes it will act on are kept in the tree's
 * fields until an entry runs; Delete in any tree clears those fields through PendingDropTarget.
 */
#include "basalt/controls/KsTreeView.h"

#include "basalt/controls/FloatSearchForm.h"
#include "platform/core/Exception.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QToolTip>

namespace {

// The tree whose drop menu is open: a node deleted meanwhile (in that tree or in the source tree)
// is forgotten, so that choosing an entry later never touches a deleted node.
QPointer<TKsTreeView> PendingDropTarget;

// The distance in pixels from a viewport edge within which a drag scrolls the tree.
const int ScrollMargin = 10;

// Shift is allowed, so capitals open the search. Space is excluded, which leaves the Space key
// free to toggle check boxes.
bool IsSearchCharacter(const QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return text.size() == 1 && text.at(0).isPrint() && !text.at(0).isSpace();
}

// Returns the last node in display order: the last top-level node, then its last child at each
// level, collapsed branches included. Backward search wraps to this node.
TTreeNode *LastNode(TTreeNodes *items)
{
    TTreeView *view = items->Owner();
    if (!view->topLevelItemCount())
        return nullptr;
    auto *node = static_cast<TTreeNode *>(view->topLevelItem(view->topLevelItemCount() - 1));
    while (node->Count())
        node = node->GetLastChild();
    return node;
}

} // namespace

// Search text typed into the floating window waits 200 ms before Locate runs, and the window stays
// visible for 10 s. The filter on its edit sends the edit's keys through SearchKey.
TKsTreeView::TKsTreeView(QWidget *parent)
    : TTreeView(parent)
    , FFloatSearch(new Tfrm_FloatSearch(this))
    , FDragPopupMenu(new QMenu(this))
{
    SetRightClickSelect(true);
    CreateCheckBoxesImages();

    FFloatSearch->TimerDelay->setInterval(200);
    FFloatSearch->TimerVisible->setInterval(10000);
    FFloatSearch->SetOnSearchTextChanged([this](QObject *, const QString &text, bool &canChange) {
        SearchTextChanged(text, canChange);
    });
    FFloatSearch->SetOnSearch(
            [this](QObject *) { Locate(FFloatSearch->SearchText(), true, true, true, true); });
    FFloatSearch->edtSearchText->installEventFilter(this);

    FUsualMoveItem = FDragPopupMenu->addAction(QStringLiteral("&Переместить в"));
    FSortMoveItem = FDragPopupMenu->addAction(QStringLiteral("&Установить на позицию"));
    FCopyIntoItem = FDragPopupMenu->addAction(QStringLiteral("&Копировать в"));
    FDragPopupMenu->addSeparator();
    // Cancel has no handler, so choosing it only closes the menu.
    FDragPopupMenu->addAction(QStringLiteral("&Отмена"));
    connect(FUsualMoveItem, &QAction::triggered, this, [this] { RunDropMenuItem(drMove); });
    connect(FSortMoveItem, &QAction::triggered, this, [this] { RunDropMenuItem(drSort); });
    connect(FCopyIntoItem, &QAction::triggered, this, [this] { RunDropMenuItem(drCopyInTo); });

    const auto action = [this](const QString &text, auto slot) {
        auto *item = new QAction(text, this);
        connect(item, &QAction::triggered, this, slot);
        return item;
    };
    // The check-menu actions are made once and owned by the tree. ShowPopupMenu adds them to the
    // user's popup menu only for the time it is open. A null node in SetChecked stands for every
    // top-level node.
    miSelectAll = action(QStringLiteral("Выделить все элементы"),
                         [this] { SetChecked(nullptr, true, true, clRecurse); });
    miSelectAllChildren = action(QStringLiteral("Выделить ветку"), [this] {
        SetChecked(TTreeView::Selected(), true, true, clRecurse);
    });
    miSelectChildren = action(QStringLiteral("Выделить элементы прямого подчинения"), [this] {
        SetChecked(TTreeView::Selected(), true, true, clTopLevel);
    });
    miClearAllChildren = action(QStringLiteral("Отменить выделение в ветке"), [this] {
        SetChecked(TTreeView::Selected(), false, true, clRecurse);
    });
    miClearAll = action(QStringLiteral("Отменить все выделения"), [this] { ClearAllChecks(); });
    miSep1 = new QAction(this);
    miSep1->setSeparator(true);
    miSep2 = new QAction(this);
    miSep2->setSeparator(true);

    // The scroll timer repeats every 200 ms for as long as a drag lasts. The expand timer fires
    // once, after ExpandDelay.
    FScrollTimer.setInterval(200);
    connect(&FScrollTimer, &QTimer::timeout, this, [this] { AutoScroll(); });
    FExpandTimer.setSingleShot(true);
    FExpandTimer.setInterval(int(FExpandDelay));
    connect(&FExpandTimer, &QTimer::timeout, this, [this] { AutoExpand(); });
}

// The search form is a child widget and is destroyed after this body has run. Removing the filter
// first stops its edit's events from reaching this object's eventFilter.
TKsTreeView::~TKsTreeView()
{
    FFloatSearch->edtSearchText->removeEventFilter(this);
}

// ---- Properties ----

void TKsTreeView::SetCanDragDrop(bool Value)
{
    FCanDragDrop = Value;
    // Automatic drag mode lets a mouse drag start a drag on its own.
    SetDragMode(Value ? dmAutomatic : dmManual);
}

// Turning boxes on gives each node with a state index outside the check range the unchecked state.
// Turning them off keeps the indices and only drops the images.
void TKsTreeView::SetCheckBoxes(bool Value)
{
    if (FCheckBoxes == Value)
        return;
    FCheckBoxes = Value;
    if (Value)
        for (TTreeNode *node = Items()->GetFirstNode(); node; node = node->GetNext())
            if (node->StateIndex() < cbUncheckedSimple || node->StateIndex() > cbCheckedParent)
                node->SetStateIndex(cbUncheckedSimple);
    SetStateImages(Value ? &FCheckBoxesImages : nullptr);
}

void TKsTreeView::SetFlatCheckBoxes(bool Value)
{
    if (FFlatCheckBoxes == Value)
        return;
    FFlatCheckBoxes = Value;
    CreateCheckBoxesImages();
    viewport()->update();
}

void TKsTreeView::SetExpandDelay(unsigned Value)
{
    FExpandDelay = Value;
    FExpandTimer.setInterval(int(Value));
    if (FExpandTimer.isActive())
        FExpandTimer.start();
}

void TKsTreeView::SetDragMenuItemsAllowed(TKsDragMenuItemsAllowed Value)
{
    FDragMenuItemsAllowed = Value;
    FUsualMoveItem->setVisible(Value.testFlag(dmMove));
    FSortMoveItem->setVisible(Value.testFlag(dmSort));
    FCopyIntoItem->setVisible(Value.testFlag(dmCopyInTo));
}

int TKsTreeView::SearchDelay() const
{
    return FFloatSearch->TimerDelay->interval();
}

void TKsTreeView::SetSearchDelay(int Value)
{
    FFloatSearch->TimerDelay->setInterval(Value);
}

int TKsTreeView::SearchVisibleDelay() const
{
    return FFloatSearch->TimerVisible->interval();
}

void TKsTreeView::SetSearchVisibleDelay(int Value)
{
    FFloatSearch->TimerVisible->setInterval(Value);
}

void TKsTreeView::SetToolTipShowTime(int Value)
{
    // The value is kept between 0 and 32767. In viewportEvent, 0 gives the tooltip Qt's default
    // duration.
    FToolTipShowTime = std::clamp(Value, 0, 32767);
}

// If typed search text is still waiting on the delay timer, the search runs now, so the node
// returned reflects what the user typed.
TTreeNode *TKsTreeView::Selected()
{
    if (FFloatSearch->TimerDelay->isActive()) {
        FFloatSearch->TimerDelay->stop();
        Locate(FFloatSearch->SearchText(), true, true, true, true);
    }
    return TTreeView::Selected();
}

// ---- Check boxes ----

void TKsTreeView::CreateCheckBoxesImages()
{
    // The list gets one image for each state value from Dummy to cbCheckedParent, in order.
    // Dummy's image is left in the mask colour, so it shows nothing.
    FCheckBoxesImages.Clear();
    const QColor mask(255, 0, 255);
    const int size = FCheckBoxesImages.Width();
    const bool enabled = isEnabled();
    for (int state = Dummy; state <= cbCheckedParent; ++state) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(mask);
        if (state != Dummy) {
            QPainter painter(&image);
            const bool checked = IsChecked(state);
            if (FFlatCheckBoxes) {
                const QPalette &pal = palette();
                painter.fillRect(1, 1, size - 2, size - 2, pal.color(QPalette::Base));
                painter.setPen(pal.color(QPalette::WindowText));
                painter.drawRect(0, 0, size - 1, size - 1);
                painter.setPen(pal.color(QPalette::Dark));
                painter.drawRect(1, 1, size - 3, size - 3);
                const QColor mark = enabled ? pal.color(QPalette::WindowText)
                                            : pal.color(QPalette::Disabled, QPalette::WindowText);
                // Unchecked with a checked child: a smaller inner square in the Mid colour marks
                // the partial state.
                if (state == cbUncheckedParent)
                    painter.fillRect(5, 5, size - 10, size - 10, pal.color(QPalette::Mid));
                if (checked) {
                    if (state == cbCheckedParent)
                        painter.fillRect(2, 2, size - 4, size - 4, pal.color(QPalette::Midlight));
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.setPen(QPen(mark, 2));
                    painter.drawPolyline(
                            QPolygonF({QPointF(3.5, 7.5), QPointF(6.0, 10.5), QPointF(11.5, 4.0)}));
                }
            } else {
                QStyleOptionButton option;
                option.initFrom(this);
                const int indicator = std::min(size,
                                               style()->pixelMetric(QStyle::PM_IndicatorWidth,
                                                                    &option,
                                                                    this));
                // The style's indicator is centred in the image cell. For example, a 16-pixel cell
                // with a 13-pixel indicator gives an offset of 1.
                const int offset = (size - indicator) / 2;
                option.rect = QRect(offset, offset, indicator, indicator);
                option.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
                // Checked states draw as on, and cbUncheckedParent as the style's partial state.
                // cbCheckedParent adds the sunken look so it differs from a simple check.
                option.state |= checked                      ? QStyle::State_On
                                : state == cbUncheckedParent ? QStyle::State_NoChange
                                                             : QStyle::State_Off;
                if (state == cbCheckedParent)
                    option.state |= QStyle::State_Sunken;
                style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
            }
        }
        FCheckBoxesImages.AddMasked(image, mask);
    }
}

bool TKsTreeView::IsChecked(int State)
{
    return State == cbCheckedSimple || State == cbCheckedParent;
}

// False when boxes are off, when there is no node, or when the node belongs to another tree.
bool TKsTreeView::GetChecked(TTreeNode *Node) const
{
    return FCheckBoxes && Node && Node->TreeView() == this && IsChecked(Node->StateIndex());
}

bool TKsTreeView::IsNodeChecked(TTreeNode *Node) const
{
    return Node && IsChecked(Node->StateIndex());
}

// Only direct children are read. A deeper check still counts, because a child with a checked child
// of its own holds cbUncheckedParent or cbCheckedParent. This works only while the states are kept
// up to date from the bottom up.
bool TKsTreeView::HasChildChecked(TTreeNode *Node) const
{
    for (int i = 0; i < Node->Count(); ++i) {
        const int state = Node->Item(i)->StateIndex();
        if (IsChecked(state) || state == cbUncheckedParent)
            return true;
    }
    return false;
}

// OnChecking may veto only a valid state. An out-of-range state skips it, resets the node to
// unchecked and throws.
void TKsTreeView::SetNodeCheckState(TTreeNode *Node, TKsCheckBoxState State)
{
    bool allowed = true;
    if (State >= cbUncheckedSimple && State <= cbCheckedParent && OnChecking)
        OnChecking(this, Node, State, allowed);
    if (!allowed)
        return;
    if (State < cbUncheckedSimple || State > cbCheckedParent) {
        Node->SetStateIndex(cbUncheckedSimple);
        throw Exception(QStringLiteral("Некорректное значение свойства StateIndex."));
    }
    Node->SetStateIndex(State);
}

// The state that says both the node's own check and whether a descendant is checked.
void TKsTreeView::ApplyCheck(TTreeNode *Node, bool Checked)
{
    // For example, a checked node with one checked child gets cbCheckedParent; an unchecked one
    // with none gets cbUncheckedSimple.
    const bool child = HasChildChecked(Node);
    SetNodeCheckState(Node,
                      Checked ? (child ? cbCheckedParent : cbCheckedSimple)
                              : (child ? cbUncheckedParent : cbUncheckedSimple));
}

// Walks from Node up to the root, keeping each node's own check and recomputing its child flag. A
// node has to be updated before its parent, because the parent reads the child's state. A null
// Node does nothing.
void TKsTreeView::UpdateChecked(TTreeNode *Node)
{
    for (; Node; Node = Node->Parent())
        ApplyCheck(Node, IsNodeChecked(Node));
}

// With UseValue every child takes Value. Without it each child keeps its own check and only its
// child flag is recomputed. Without Recurse, grandchildren are left untouched.
void TKsTreeView::DoUpdateCheckedChildren(TTreeNode *Node, bool Value, bool Recurse, bool UseValue)
{
    if (!Node->Expanded() && Node->HasChildren() && !Node->Count()) {
        // Children fetched on the first expansion are created by expanding once.
        TTreeNode *top = TopItem();
        // Expanding and collapsing once creates the child nodes; restoring the top item keeps the
        // view from jumping.
        Node->SetExpanded(true);
        Node->SetExpanded(false);
        SetTopItem(top);
    }
    for (int i = 0; i < Node->Count(); ++i) {
        TTreeNode *child = Node->Item(i);
        const bool checked = UseValue ? Value : IsNodeChecked(child);
        // The grandchildren are set before the child, so the child's own state sees their new
        // checks.
        if (Recurse && child->HasChildren())
            DoUpdateCheckedChildren(child, Value, true, UseValue);
        ApplyCheck(child, checked);
    }
}

// Without UseValue each node's check is toggled. DeepLevel decides whether direct children, the
// whole branch or no children take the same check.
void TKsTreeView::SetChecked(TTreeNode *Node, bool Value, bool UseValue, TKsDeepLevel DeepLevel)
{
    if (Node && Node->TreeView() != this)
        return;
    QList<TTreeNode *> nodes;
    if (Node)
        nodes.append(Node);
    else
        for (int i = 0; i < topLevelItemCount(); ++i)
            nodes.append(NodeFromItem(topLevelItem(i)));
    // Branch-wide changes are batched into one update. The scope guard ends the batch even when
    // SetNodeCheckState throws.
    if (DeepLevel != clSingle)
        Items()->BeginUpdate();
    const auto endUpdate = qScopeGuard([&] {
        if (DeepLevel != clSingle)
            Items()->EndUpdate();
    });
    for (TTreeNode *node : std::as_const(nodes)) {
        const bool checked = UseValue ? Value : !IsNodeChecked(node);
        // BeforeClickCheck is asked only when a single node was named, not when every top-level
        // node is set.
        if (Node && BeforeClickCheck) {
            bool allow = true;
            BeforeClickCheck(this, node, checked, allow);
            if (!allow)
                continue;
        }
        if (DeepLevel != clSingle && node->HasChildren())
            DoUpdateCheckedChildren(node, checked, DeepLevel == clRecurse, true);
        ApplyCheck(node, checked);
        // Ancestors are recomputed after the node, since their child flags depend on its new
        // state.
        UpdateChecked(node->Parent());
        if (DeepLevel == clSingle)
            Change(TTreeView::Selected());
        if (OnClickCheck)
            OnClickCheck(this, node);
    }
}

void TKsTreeView::UserCheck(TTreeNode *Node, Qt::KeyboardModifiers Modifiers)
{
    // Toggles the node; with Ctrl held, its whole branch follows.
    SetChecked(Node, false, false, Modifiers.testFlag(Qt::ControlModifier) ? clRecurse : clSingle);
}

void TKsTreeView::ClearAllChecks()
{
    Items()->BeginUpdate();
    const auto endUpdate = qScopeGuard([this] { Items()->EndUpdate(); });
    // Each state change still passes OnChecking, so a vetoed node keeps its check. OnClickCheck is
    // not raised.
    for (TTreeNode *node = Items()->GetFirstNode(); node; node = node->GetNext())
        SetNodeCheckState(node, cbUncheckedSimple);
}

void TKsTreeView::ShowPopupMenu(const QPoint &globalPos)
{
    QMenu *menu = PopupMenu();
    if (!menu)
        return;
    // The flag stops the entries from being added twice if the menu is shown again before it
    // closes. The separator is added only when the menu already has entries of its own.
    if (FCheckBoxes && !FPopupMenuRunning) {
        FPopupMenuRunning = true;
        if (!menu->actions().isEmpty())
            menu->addAction(miSep1);
        menu->addActions({miSelectAll, miSelectAllChildren, miSelectChildren});
        menu->addAction(miSep2);
        menu->addActions({miClearAllChildren, miClearAll});
        // The entries leave the menu once it closes; an entry chosen still runs, as its
        // action lives with the tree.
        connect(
                menu,
                &QMenu::aboutToHide,
                this,
                [this, menu] {
                    for (QAction *item : {miSep1,
                                          miSelectAll,
                                          miSelectAllChildren,
                                          miSelectChildren,
                                          miSep2,
                                          miClearAllChildren,
                                          miClearAll})
                        menu->removeAction(item);
                    FPopupMenuRunning = false;
                },
                Qt::SingleShotConnection);
    }
    TTreeView::ShowPopupMenu(globalPos);
}

// ---- Nodes ----

void TKsTreeView::Added(TTreeNode *Node)
{
    // New nodes start unchecked while boxes are shown.
    if (FCheckBoxes)
        Node->SetStateIndex(cbUncheckedSimple);
    TTreeView::Added(Node);
}

void TKsTreeView::Delete(TTreeNode *Node)
{
    if (Node == FRightClickNode)
        FRightClickNode = nullptr;
    if (Node == FDragOverTreeNode)
        FDragOverTreeNode = nullptr;
    // The drop menu may belong to another tree, so the pending nodes of whichever tree has its
    // menu open are cleared as well. The QPointer becomes null if that tree is destroyed.
    if (TKsTreeView *target = PendingDropTarget) {
        if (target->FNodeWasDropped == Node)
            target->FNodeWasDropped = nullptr;
        if (target->FNodeOnWhichWasDropped == Node)
            target->FNodeOnWhichWasDropped = nullptr;
    }
    TTreeView::Delete(Node);
}

TTreeNode *TKsTreeView::NewNode(TTreeNode *Parent, bool Edit)
{
    // The new node is added under Parent and selected at once.
    TTreeNode *node = Items()->AddChild(Parent, QString());
    SetSelected(node);
    if (Edit) {
        node->MakeVisible();
        // The flag is set before editing starts, and cleared again when no edit could be opened. A
        // cancelled edit then removes the empty node (CancelEdit), while a finished one keeps it
        // (Edit).
        FIsEditNewNode = true;
        if (!node->EditText())
            FIsEditNewNode = false;
    }
    return node;
}

void TKsTreeView::Edit(TTreeNode *Node, QString &S)
{
    FIsEditNewNode = false;
    TTreeView::Edit(Node, S);
}

void TKsTreeView::CancelEdit(TTreeNode *Node)
{
    TTreeView::CancelEdit(Node);
    if (FIsEditNewNode) {
        FIsEditNewNode = false;
        DeleteNode(Node);
    }
}

void TKsTreeView::DeleteNode(TTreeNode *Node)
{
    if (!Node)
        return;
    // The parent is captured before deletion so its check flag can be recomputed without the
    // removed child.
    TTreeNode *parent = Node->Parent();
    Items()->Delete(Node);
    if (FCheckBoxes)
        UpdateChecked(parent);
}

TTreeNode *TKsTreeView::AddNodeAfter(TTreeNode *Node, const QString &Text)
{
    if (!Node)
        return Items()->Add(nullptr, Text);
    // Inserting before the next sibling places the new node right after Node. When Node is the
    // last child, AddChild on its parent appends it, which is the same position.
    if (TTreeNode *next = Node->GetNextSibling())
        return Items()->Insert(next, Text);
    return Items()->AddChild(Node->Parent(), Text);
}

void TKsTreeView::MoveNodeAfter(TTreeNode *Node, TTreeNode *Target)
{
    if (!Node || !Target || Node == Target)
        return;
    if (TTreeNode *next = Target->GetNextSibling()) {
        // When Node already sits right after Target, it is not moved.
        if (next != Node)
            Node->MoveTo(next, naInsert);
    } else {
        Node->MoveTo(Target, naAdd);
    }
}

TTreeNode *TKsTreeView::CopyToThisTree(TTreeNode *Source, TTreeNode *Parent, bool WithChildren)
{
    // The copy is added as the last child of Parent, then Assign copies the source node's
    // attributes onto it.
    TTreeNode *node = Items()->AddChild(Parent, Source->Text());
    node->Assign(*Source);
    if (FCheckBoxes
        && (node->StateIndex() < cbUncheckedSimple || node->StateIndex() > cbCheckedParent))
        node->SetStateIndex(cbUncheckedSimple);
    // With children, the copied states are kept as they were. A lone copy has no children, so its
    // state is recomputed and any child flag from the source drops away.
    if (WithChildren) {
        for (int i = 0; i < Source->Count(); ++i)
            CopyToThisTree(Source->Item(i), node, true);
    } else {
        node->SetHasChildren(false);
        if (FCheckBoxes)
            ApplyCheck(node, IsNodeChecked(node));
    }
    return node;
}

namespace {
// Children are handled before their parent. Each UpdateChecked call also walks up through the
// copy's ancestors, so those are recomputed too.
void RecomputeStates(TKsTreeView &tree, TTreeNode *node)
{
    for (int i = 0; i < node->Count(); ++i)
        RecomputeStates(tree, node->Item(i));
    tree.UpdateChecked(node);
}
} // namespace

TTreeNode *TKsTreeView::CopyNode(TTreeNode *Source, TTreeNode *Parent)
{
    if (!Source)
        return nullptr;
    TTreeNode *node = CopyToThisTree(Source, Parent, true);
    // Only with Ctrl held at that moment are the copied branch's states recomputed in place;
    // otherwise they stay as copied.
    if (FCheckBoxes && QApplication::keyboardModifiers().testFlag(Qt::ControlModifier))
        RecomputeStates(*this, node);
    return node;
}

void TKsTreeView::Clear()
{
    Items()->Clear();
}

QString TKsTreeView::GetSelectedNodePath()
{
    QString path;
    // Goes through the search-flushing Selected. For example, child "B" of root "A" gives "A | B".
    for (TTreeNode *node = Selected(); node; node = node->Parent())
        path = path.isEmpty() ? node->Text() : node->Text() + QStringLiteral(" | ") + path;
    return path;
}

// ---- Search ----

bool TKsTreeView::SearchDefaultCompare(const QString &NodeText, const QString &SearchText) const
{
    QString node = NodeText;
    QString search = SearchText;
    // Ignored characters are removed from both texts before comparing. For example, with "-"
    // ignored, a node "A-1" matches the search "A1".
    for (const QChar ch : FSearchIgnoreChars) {
        node.remove(ch);
        search.remove(ch);
    }
    const Qt::CaseSensitivity sensitivity = FSearchOption.testFlag(soMatchCase)
                                                    ? Qt::CaseSensitive
                                                    : Qt::CaseInsensitive;
    return node.contains(search, sensitivity);
}

bool TKsTreeView::CompareNode(TTreeNode *Node, const QString &Text)
{
    return OnSearchCompare ? OnSearchCompare(Node, Text) : SearchDefaultCompare(Node->Text(), Text);
}

TTreeNode *TKsTreeView::Locate(
        const QString &Text, bool Forward, bool FromCurrent, bool Wrap, bool Select)
{
    // The search starts at the selected node, or at the first node when nothing is selected. An
    // empty search text returns that node without searching.
    TTreeNode *start = TTreeView::Selected();
    if (!start)
        start = Items()->GetFirstNode();
    if (!start || Text.isEmpty())
        return start;
    const auto step = [&](TTreeNode *node) {
        TTreeNode *next = Forward ? node->GetNext() : node->GetPrev();
        if (!next && Wrap)
            next = Forward ? Items()->GetFirstNode() : LastNode(Items());
        return next;
    };
    // FromCurrent lets the starting node itself match. Otherwise the search begins at its
    // neighbour.
    TTreeNode *node = FromCurrent ? start : step(start);
    while (node) {
        if (CompareNode(node, Text)) {
            if (Select) {
                for (TTreeNode *parent = node->Parent(); parent; parent = parent->Parent())
                    parent->SetExpanded(true);
                SetSelected(node);
                scrollToItem(node);
            }
            return node;
        }
        node = step(node);
        // Coming back to the start ends a wrapped search, so each node is compared at most once.
        // Without Wrap the search stops at the end of the tree.
        if (node == start)
            break;
    }
    if (FFloatSearchBeep)
        QApplication::beep();
    return nullptr;
}

void TKsTreeView::SearchTextChanged(const QString &NewText, bool &CanChange)
{
    // The text is checked live without changing the selection. With FFloatSearchClear, text that
    // matches nothing is refused.
    if (!Locate(NewText, true, true, true, false) && FFloatSearchClear)
        CanChange = false;
}

void TKsTreeView::ShowSearch()
{
    if (FFloatSearch->isVisible())
        return;
    FFloatSearch->SetSearchText(QString());
    // The window is placed 8 pixels in from the tree's left edge, straddling its top edge by half
    // its own height. It opens with empty text.
    FFloatSearch->move(mapToGlobal(QPoint(8, -FFloatSearch->height() / 2)));
    FFloatSearch->show();
    FFloatSearchActive = true;
}

void TKsTreeView::HideSearch()
{
    FFloatSearch->hide();
    FFloatSearchActive = false;
}

// FromWindow means the key reached the search edit itself. Keys from the tree are forwarded to the
// edit only when they change the text: Backspace, Delete or a search character.
bool TKsTreeView::SearchKey(QKeyEvent *event, bool FromWindow)
{
    const int key = event->key();
    const bool plain = (event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier))
                       == Qt::NoModifier;
    // Plain Up and Down (keypad allowed) jump to the previous or next match, not the current one,
    // without wrapping, and keep the window on screen.
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && plain) {
        Locate(FFloatSearch->SearchText(), key == Qt::Key_Down, false, false, true);
        FFloatSearch->ProlongVisibility();
        return true;
    }
    if (key == Qt::Key_Escape) {
        HideSearch();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        HideSearch();
        // Enter typed in the edit is sent on to the tree, so it also toggles the selected node's
        // expansion there.
        if (FromWindow) {
            QKeyEvent replay(QEvent::KeyPress, key, event->modifiers(), event->text());
            QApplication::sendEvent(this, &replay);
        }
        return true;
    }
    if (FromWindow)
        return false;
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete || IsSearchCharacter(event)) {
        QKeyEvent copy(QEvent::KeyPress, key, event->modifiers(), event->text());
        QApplication::sendEvent(FFloatSearch->edtSearchText, &copy);
        return true;
    }
    return false;
}

bool TKsTreeView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FFloatSearch->edtSearchText && event->type() == QEvent::KeyPress
        && SearchKey(static_cast<QKeyEvent *>(event), true))
        return true;
    return TTreeView::eventFilter(watched, event);
}

void TKsTreeView::keyPressEvent(QKeyEvent *event)
{
    // While a label is being edited, every key goes to the base view.
    if (IsEditing()) {
        TTreeView::keyPressEvent(event);
        return;
    }
    if (FFloatSearch->isVisible()) {
        if (SearchKey(event, false))
            return;
    } else if (FSearchEnabled && IsSearchCharacter(event)) {
        ShowSearch();
        QKeyEvent copy(QEvent::KeyPress, event->key(), event->modifiers(), event->text());
        QApplication::sendEvent(FFloatSearch->edtSearchText, &copy);
        return;
    }
    TTreeNode *node = TTreeView::Selected();
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (node)
            node->SetExpanded(!node->Expanded());
        event->accept();
        return;
    case Qt::Key_Insert:
        // Adds a sibling of the selected node, as a child of its parent, and opens it for editing.
        if (!ReadOnly())
            NewNode(node ? node->Parent() : nullptr, true);
        return;
    case Qt::Key_Delete:
        // Only Ctrl+Delete deletes a node; a plain Delete goes on to the base view.
        if (control && !ReadOnly() && node) {
            DeleteNode(node);
            return;
        }
        break;
    case Qt::Key_F2:
        if (node)
            node->EditText();
        return;
    case Qt::Key_Space:
        if (FCheckBoxes && node) {
            UserCheck(node, event->modifiers());
            return;
        }
        break;
    default:
        break;
    }
    TTreeView::keyPressEvent(event);
}

void TKsTreeView::focusOutEvent(QFocusEvent *event)
{
    TTreeView::focusOutEvent(event);
    QWidget *focus = QApplication::focusWidget();
    // Focus moving into the search window keeps it open.
    if (!focus || !FFloatSearch->isAncestorOf(focus))
        HideSearch();
}

void TKsTreeView::hideEvent(QHideEvent *event)
{
    HideSearch();
    TTreeView::hideEvent(event);
}

void TKsTreeView::changeEvent(QEvent *event)
{
    TTreeView::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        QPalette pal = palette();
        // The base colour is white while enabled and the button colour while disabled. The glyphs
        // are redrawn because their mark colour and style state depend on isEnabled.
        pal.setColor(QPalette::Base, isEnabled() ? QColor(Qt::white) : pal.color(QPalette::Button));
        setPalette(pal);
        CreateCheckBoxesImages();
        viewport()->update();
    }
}

// ---- Mouse ----

void TKsTreeView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // The node under a right click is remembered for the popup menu's actions.
    if (event->button() == Qt::RightButton)
        FRightClickNode = GetNodeAt(pos.x(), pos.y());
    // A left click on a state icon checks the node instead of selecting it, and the base view
    // never sees that click.
    if (FCheckBoxes && event->button() == Qt::LeftButton
        && GetHitTestInfoAt(pos.x(), pos.y()).testFlag(htOnStateIcon)) {
        UserCheck(GetNodeAt(pos.x(), pos.y()), event->modifiers());
        event->accept();
        return;
    }
    TTreeView::mousePressEvent(event);
}

void TKsTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a double click on a box has checked it already (as a press).
    const QPoint pos = event->position().toPoint();
    if (FCheckBoxes && GetHitTestInfoAt(pos.x(), pos.y()).testFlag(htOnStateIcon)) {
        event->accept();
        return;
    }
    TTreeView::mouseDoubleClickEvent(event);
}

bool TKsTreeView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return TTreeView::viewportEvent(event);
    auto *help = static_cast<QHelpEvent *>(event);
    TTreeNode *node = GetNodeAt(help->pos().x(), help->pos().y());
    const int time = FToolTipShowTime > 0 ? FToolTipShowTime : -1;
    QString hint;
    // OnNodeHint may edit the tree's own tooltip as a starting text. Without it, the full text is
    // shown only when the node's text runs past the right edge of the viewport.
    if (node && OnNodeHint) {
        hint = toolTip();
        OnNodeHint(node, hint);
    } else if (node && !node->Text().isEmpty()
               && node->DisplayRect(true).right() > viewport()->width()) {
        hint = node->Text();
    }
    if (hint.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        // The tooltip closes when the pointer leaves the node's rectangle.
        QToolTip::showText(help->globalPos(), hint, viewport(), node->DisplayRect(false), time);
    }
    return true;
}

void TKsTreeView::DefaultDrawHighlightSelectedNode(TTreeView *Sender,
                                                   TTreeNode *,
                                                   QStyleOptionViewItem &Option)
{
    // Without focus, the selected node is still painted in its active selection colours.
    if (!(Option.state & QStyle::State_Selected) || Sender->hasFocus())
        return;
    // Painted as if the tree had the focus.
    Option.state |= QStyle::State_Active;
}

// ---- Drag and drop ----

void TKsTreeView::SetActionEnabled(TKsDragMenuItem Item, bool Enabled)
{
    switch (Item) {
    case dmMove:
        FUsualMoveItem->setEnabled(Enabled);
        break;
    case dmSort:
        FSortMoveItem->setEnabled(Enabled);
        break;
    case dmCopyInTo:
        FCopyIntoItem->setEnabled(Enabled);
        break;
    }
}

void TKsTreeView::DoStartDrag(Qt::MouseButton Button)
{
    // A left-button drag is the standard drag; any other button is not.
    FStandartDrag = Button == Qt::LeftButton;
    FDragged = true;
    StartDragTimers();
}

void TKsTreeView::DoEndDrag()
{
    FDragged = false;
    StopDragTimers();
}

void TKsTreeView::StartDragTimers()
{
    // The scroll timer is not restarted, so its 200 ms ticks keep a steady pace while DragOver
    // calls arrive. The expand timer restarts on every call, so a node opens only once the pointer
    // rests on it for ExpandDelay.
    if (!FScrollTimer.isActive())
        FScrollTimer.start();
    FExpandTimer.start();
}

void TKsTreeView::StopDragTimers()
{
    FScrollTimer.stop();
    FExpandTimer.stop();
    // Clearing the flag makes a timer tick that is already queued do nothing.
    FDragInside = false;
    FDragOverTreeNode = nullptr;
}

void TKsTreeView::AutoScroll()
{
    // The drag position is in viewport coordinates, as stored by DragOver.
    if (!FDragInside)
        return;
    const QRect client = viewport()->rect();
    const struct
    {
        bool reached;
        QScrollBar *bar;
        QAbstractSlider::SliderAction action;
    } edges[] = {
            {FDragPos.y() <= client.top() + ScrollMargin,
             verticalScrollBar(),
             QAbstractSlider::SliderSingleStepSub},
            {FDragPos.y() >= client.bottom() - ScrollMargin,
             verticalScrollBar(),
             QAbstractSlider::SliderSingleStepAdd},
            {FDragPos.x() <= client.left() + ScrollMargin,
             horizontalScrollBar(),
             QAbstractSlider::SliderSingleStepSub},
            {FDragPos.x() >= client.right() - ScrollMargin,
             horizontalScrollBar(),
             QAbstractSlider::SliderSingleStepAdd},
    };
    // Checked in this order; the last edge reached wins.
    QScrollBar *bar = nullptr;
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    // For example, near the top-left corner both the top and left edges are reached; left comes
    // later, so the view scrolls left. Each tick moves one single step.
    for (const auto &edge : edges)
        if (edge.reached) {
            bar = edge.bar;
            action = edge.action;
        }
    if (bar)
        bar->triggerAction(action);
}

void TKsTreeView::AutoExpand()
{
    if (!FDragInside)
        return;
    if (TTreeNode *node = GetNodeAt(FDragPos.x(), FDragPos.y()))
        node->SetExpanded(true);
}

// Refused when dragging is off, when the source is not a TKsTreeView, when nothing is selected
// there, or when the target is the dragged node itself. Within one tree, a drop onto a descendant
// is refused unless copying is allowed. A drop on empty space (no target) is accepted.
bool TKsTreeView::AcceptsDrop(TKsTreeView *Source, TTreeNode *Target) const
{
    if (!FCanDragDrop || !Source)
        return false;
    TTreeNode *node = Source->TTreeView::Selected();
    if (!node || Target == node)
        return false;
    if (Source == this && !FDragMenuItemsAllowed.testFlag(dmCopyInTo) && Target
        && Target->HasAsParent(node))
        return false;
    return true;
}

void TKsTreeView::DragOver(TTreeView *Source, const QPoint &Pos, bool &Accept)
{
    FDragPos = Pos;
    FDragInside = true;
    StartDragTimers();
    // A new node under the pointer starts the expansion delay again.
    TTreeNode *target = GetNodeAt(Pos.x(), Pos.y());
    if (target != FDragOverTreeNode) {
        FDragOverTreeNode = target;
        FExpandTimer.start();
    }
    Accept = AcceptsDrop(dynamic_cast<TKsTreeView *>(Source), target);
    TTreeView::DragOver(Source, Pos, Accept);
}

void TKsTreeView::DragLeave()
{
    StopDragTimers();
}

void TKsTreeView::DragDrop(TTreeView *Source, Qt::MouseButton Button, const QPoint &Pos)
{
    TTreeView::DragDrop(Source, Button, Pos);
    auto *source = dynamic_cast<TKsTreeView *>(Source);
    TTreeNode *target = GetNodeAt(Pos.x(), Pos.y());
    if (!AcceptsDrop(source, target))
        return;
    TTreeNode *node = source->TTreeView::Selected();
    // Each mouse button has its own drop action.
    const TKsDragType type = Button == Qt::LeftButton ? FDragLeftButton : FDragRightButton;
    if (type == drMenu) {
        // The menu opens without blocking, so the drop is kept here until an entry runs
        // RunDropMenuItem. Setting PendingDropTarget lets Delete in any tree clear these nodes
        // meanwhile.
        FNodeWasDropped = node;
        FNodeOnWhichWasDropped = target;
        FDropMenuSource = source;
        PendingDropTarget = this;
        FDragPopupMenu->popup(viewport()->mapToGlobal(Pos));
    } else if (type != drNone) {
        DoDragDrop(type, node, target);
    }
}

void TKsTreeView::RunDropMenuItem(TKsDragType DragType)
{
    // Goes on only if the dropped node was not deleted while the menu was open.
    PendingDropTarget = nullptr;
    if (FNodeWasDropped && FDropMenuSource)
        DoDragDrop(DragType, FNodeWasDropped, FNodeOnWhichWasDropped);
}

// A node dragged over from another tree becomes a copy here, with its children and their data,
// and leaves its own tree. The data now belongs to the copy: the node left behind is emptied
// before it goes, so that whoever releases data on deletion there does not release it.
TTreeNode *TKsTreeView::MoveFromOtherTree(TTreeNode *Source, TTreeNode *Target)
{
    TTreeNode *copy = CopyToThisTree(Source, Target, true);
    // Walks Source and then each following node while it still lies below Source, which covers its
    // whole branch.
    for (TTreeNode *node = Source; node && (node == Source || node->HasAsParent(Source));
         node = node->GetNext())
        node->SetData(nullptr);
    TTreeView *other = Source->TreeView();
    auto *otherTree = dynamic_cast<TKsTreeView *>(other);
    // Deleting through the other TKsTreeView also recomputes its check states.
    if (otherTree)
        otherTree->DeleteNode(Source);
    else
        other->Items()->Delete(Source);
    SetSelected(copy);
    if (otherTree)
        otherTree->Change(otherTree->TTreeView::Selected());
    return copy;
}

void TKsTreeView::DoDragDrop(TKsDragType DragType, TTreeNode *Source, TTreeNode *Target)
{
    // A target from another tree is ignored.
    if (!Source || (Target && Target->TreeView() != this))
        return;
    // BeforeNodeMove is told of every drop, including drNone and drMenu, which then do nothing.
    if (BeforeNodeMove)
        BeforeNodeMove(DragType, Source, Target);
    if (DragType == drNone || DragType == drMenu)
        return;
    const bool sameTree = Source->TreeView() == this;
    // A node never goes into itself or below itself: that would cut it off the tree.
    if (sameTree && DragType != drCopyInTo && Target
        && (Target == Source || Target->HasAsParent(Source)))
        return;
    // Only a same-tree move has an old parent whose check flag may change; UpdateChecked ignores
    // null.
    TTreeNode *oldParent = sameTree ? Source->Parent() : nullptr;
    TTreeNode *dragNode = Source;
    switch (DragType) {
    case drMove:
        if (!sameTree)
            dragNode = MoveFromOtherTree(Source, Target);
        else if (Source->Parent() != Target)
            Source->MoveTo(Target, Target ? naAddChild : naAdd);
        break;
    case drSort:
        if (!sameTree)
            dragNode = MoveFromOtherTree(Source, Target);
        if (!Target) {
            dragNode->MoveTo(nullptr, naAdd);
        } else if (dragNode->AbsoluteIndex() < Target->AbsoluteIndex()) {
            if (TTreeNode *next = Target->GetNextSibling())
                dragNode->MoveTo(next, naInsert);
            else
                dragNode->MoveTo(Target, naAdd);
        } else {
            dragNode->MoveTo(Target, naInsert);
        }
        SetSelected(Target);
        break;
    case drCopyInTo:
        // A copy without children, added as the last child of Target; the original stays where it
        // was.
        dragNode = CopyToThisTree(Source, Target, false);
        SetSelected(dragNode);
        Change(dragNode);
        break;
    default:
        break;
    }
    if (FCheckBoxes) {
        UpdateChecked(oldParent);
        UpdateChecked(dragNode->Parent());
    }
    if (Target) {
        Target->SetExpanded(true);
        SetSelected(Target);
    }
    // AfterNodeMove receives the node actually placed, which is the copy when it came from another
    // tree or was copied.
    Change(TTreeView::Selected());
    if (AfterNodeMove)
        AfterNodeMove(DragType, dragNode, Target);
}
