/*
 * Keeps a tree of nodes read level by level from a data adapter, one level per entry of an ordered
 * category list. A change of TKsCategories reaches the tree through Changed or IconChanged, which
 * refresh it or only reassign icons, and BeginUpdate and EndUpdate merge such changes into one.
 * Nodes are fetched lazily: CanExpand calls InternalFetchNode, which checks the adapter's delivery
 * in LoadRaw and places it with BuildChildren and PlaceNode, reusing existing nodes by key so that
 * Refresh keeps expansion and selection. Within a level a record may hang under another record of
 * the same level through ParentKey, and the next level's records hang below; with IgnoreCategories
 * the level is -1 and the delivery forms one plain hierarchy. Node data comes from the adapter and
 * goes back to it through FreeNodeData.
 */
#include "basalt/controls/KsCategoryTree.h"

#include "basalt/utils/StrUtil.h"
#include "platform/core/Exception.h"

#include <QCollator>
#include <QHash>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>

namespace {

// The system's locale-aware, case-sensitive comparison of captions.
const QCollator &CaptionCollator()
{
    // Built once on first use and shared by every sort.
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    return collator;
}

// Suspends the tree's painting and layout while it lives.
class TreeUpdate
{
public:
    explicit TreeUpdate(TTreeView &tree)
        : FItems(*tree.Items())
    {
        FItems.BeginUpdate();
    }
    ~TreeUpdate() { FItems.EndUpdate(); }
    TreeUpdate(const TreeUpdate &) = delete;
    TreeUpdate &operator=(const TreeUpdate &) = delete;

private:
    TTreeNodes &FItems;
};

} // namespace

// ---- TKsCategory ----

TKsCategory::TKsCategory(TKsCategories *ACollection)
    : FCollection(ACollection)
{}

// Linear search of the owning collection; -1 when this item is not in it.
int TKsCategory::Index() const
{
    for (int i = 0; i < FCollection->Count(); ++i)
        if (FCollection->Items(i) == this)
            return i;
    return -1;
}

void TKsCategory::SetKeyName(const QString &Value)
{
    // Setting the current key is a no-op, so the duplicate check below never finds the item
    // itself; another item with the key throws before anything changes, which keeps key names
    // unique.
    if (Value == FKeyName)
        return;
    if (FCollection->IndexOf(Value) >= 0)
        throw Exception(FCollection->MessagePrefix()
                        + QStringLiteral(": Dublicated category key name \"%1\"").arg(Value));
    FKeyName = Value;
    FCollection->Changed();
}

void TKsCategory::SetCaption(const QString &Value)
{
    if (Value == FCaption)
        return;
    FCaption = Value;
    FCollection->Changed();
}

// Icons don't change the tree's structure, so only IconChanged is raised.
void TKsCategory::SetImageIndex(int Value)
{
    if (Value == FImageIndex)
        return;
    FImageIndex = Value;
    FCollection->IconChanged();
}

void TKsCategory::SetGroupImageIndex(int Value)
{
    if (Value == FGroupImageIndex)
        return;
    FGroupImageIndex = Value;
    FCollection->IconChanged();
}

QString TKsCategory::DisplayName() const
{
    return QStringLiteral("%1 (%2)").arg(FCaption, FKeyName);
}

void TKsCategory::Assign(const TKsCategory &Source)
{
    FCollection->BeginUpdate();
    // One update around the four setters: the tree refreshes at most once at the end, and the
    // guard ends the update even when SetKeyName throws on a duplicate key, in which case the
    // remaining setters don't run.
    const auto end = qScopeGuard([this] { FCollection->EndUpdate(); });
    SetKeyName(Source.FKeyName);
    SetCaption(Source.FCaption);
    SetImageIndex(Source.FImageIndex);
    SetGroupImageIndex(Source.FGroupImageIndex);
}

// ---- TKsCategories ----

TKsCategories::TKsCategories(TKsCategoryTree *ATree)
    : FTree(ATree)
{}

TKsCategories::~TKsCategories() = default;

TKsCategory *TKsCategories::Add()
{
    FItems.push_back(std::make_unique<TKsCategory>(this));
    Changed();
    return FItems.back().get();
}

void TKsCategories::Delete(int Index)
{
    FItems.erase(FItems.begin() + Index);
    Changed();
}

void TKsCategories::Clear()
{
    // Clearing an empty collection raises no change.
    if (FItems.empty())
        return;
    FItems.clear();
    Changed();
}

int TKsCategories::IndexOf(const QString &KeyName) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->KeyName() == KeyName)
            return i;
    return -1;
}

TKsCategory *TKsCategories::FindCategory(const QString &KeyName) const
{
    const int index = IndexOf(KeyName);
    return index >= 0 ? Items(index) : nullptr;
}

TKsCategory *TKsCategories::GetCategory(const QString &KeyName) const
{
    if (TKsCategory *category = FindCategory(KeyName))
        return category;
    throw Exception(MessagePrefix() + QStringLiteral(": Category \"%1\" not found.").arg(KeyName));
}

void TKsCategories::BeginUpdate()
{
    ++FUpdateCount;
}

void TKsCategories::EndUpdate()
{
    // Updates nest: only the outermost EndUpdate fires, and only if something changed meanwhile;
    // an EndUpdate without a matching BeginUpdate does nothing.
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FChanged)
        Changed();
}

QString TKsCategories::MessagePrefix() const
{
    return FTree ? FTree->objectName() : QStringLiteral("<TKsCategories>");
}

void TKsCategories::Changed()
{
    // Inside an update only the flag is set; EndUpdate calls back here once.
    if (FUpdateCount > 0) {
        FChanged = true;
        return;
    }
    FChanged = false;
    // The tree refreshes before OnChange runs.
    if (FTree)
        FTree->CategoriesChanged();
    if (OnChange)
        OnChange(this);
}

void TKsCategories::IconChanged()
{
    // An icon change during an update sets the same flag as any other change, so it ends in
    // Changed and a full refresh.
    if (FUpdateCount > 0) {
        FChanged = true;
        return;
    }
    if (FTree)
        FTree->CategoryIconsChanged();
}

// ---- TKsCategoryNode ----

TKsCategoryNode::TKsCategoryNode(TKsCategoryTree *AOwner)
    : TTreeNode(AOwner)
{}

TKsCategoryTree *TKsCategoryNode::TreeView() const
{
    return static_cast<TKsCategoryTree *>(TTreeNode::TreeView());
}

void TKsCategoryNode::SetIsCutting(bool Value)
{
    if (FIsCutting == Value)
        return;
    FIsCutting = Value;
    // Repaints so that CustomDrawNode greys or restores the node.
    if (QTreeWidget *view = treeWidget())
        view->viewport()->update();
}

void TKsCategoryNode::UpdateExpandButton()
{
    // Shows an expand button while children exist or might still be fetched; a dummy node with
    // nothing fetched gets none.
    SetHasChildren(Count() > 0 || (!FChildrenFetched && !FDummy));
}

// Keeps the same-level structure and drops what was fetched below it: children of another level go
// (every child when categories are ignored), while same-level children stay and are pruned in
// turn. The node is collapsed first and forgets its expanded state. Only on the last level does it
// count as fetched, since nothing lies below; elsewhere the next expansion fetches again.
void TKsCategoryNode::DeleteChildren()
{
    TKsCategoryTree *tree = TreeView();
    TreeUpdate update(*tree);
    if (Expanded())
        tree->InternalSetExpanded(this, false);
    FWasExpanded = false;
    const bool ignore = tree->IgnoreCategories();
    for (int i = Count() - 1; i >= 0; --i) {
        TKsCategoryNode *child = Item(i);
        if (ignore || child->FCategoryIndex != FCategoryIndex)
            tree->Items()->Delete(child);
        else
            child->DeleteChildren();
    }
    FChildrenFetched = !ignore && FCategoryIndex == tree->LastLevel();
    FChildrenFetching = false;
    UpdateExpandButton();
}

TKsCategoryNode *TKsCategoryNode::GetHigherNode() const
{
    // The nearest ancestor on another level, which is the node's parent in category terms; null
    // for a node of the top level.
    for (TKsCategoryNode *node = Parent(); node; node = node->Parent())
        if (node->FCategoryIndex != FCategoryIndex)
            return node;
    return nullptr;
}

// Own limits the walk to direct same-level children; otherwise it descends through them. With
// IgnoreCategories every child counts.
void TKsCategoryNode::GetAllSameCategoryChildren(QList<TKsCategoryNode *> &List, bool Own) const
{
    const bool ignore = TreeView()->IgnoreCategories();
    for (int i = 0; i < Count(); ++i) {
        TKsCategoryNode *child = Item(i);
        if (!ignore && child->FCategoryIndex != FCategoryIndex)
            continue;
        List.append(child);
        if (!Own)
            child->GetAllSameCategoryChildren(List, false);
    }
}

bool TKsCategoryNode::IsCategoryRoot() const
{
    return !Parent() || Parent()->FCategoryIndex != FCategoryIndex;
}

bool TKsCategoryNode::IsCategoryLeaf() const
{
    // A leaf copy is always a leaf; any other node is a leaf when none of its children share its
    // level.
    if (FCreatedAsLeaf)
        return true;
    for (int i = 0; i < Count(); ++i)
        if (Item(i)->FCategoryIndex == FCategoryIndex)
            return false;
    return true;
}

void TKsCategoryNode::Clear()
{
    TKsCategoryTree *tree = TreeView();
    TreeUpdate update(*tree);
    for (int i = Count() - 1; i >= 0; --i)
        tree->Items()->Delete(Item(i));
}

void TKsCategoryNode::SaveExpanded()
{
    FWasExpanded = Expanded();
    for (int i = 0; i < Count(); ++i)
        Item(i)->SaveExpanded();
}

void TKsCategoryNode::RestoreExpanded()
{
    // Re-expands only nodes that were expanded at SaveExpanded and are collapsed now.
    if (FWasExpanded && !Expanded())
        SetExpanded(true);
    UpdateExpandButton();
    for (int i = 0; i < Count(); ++i)
        Item(i)->RestoreExpanded();
}

// ---- TKsCategoryTree ----

TKsCategoryTree::TKsCategoryTree(QWidget *parent)
    : TKsTreeView(parent)
    , FCategories(this)
{
    SetReadOnly(true);
    SetSearchEnabled(false);
    // Selection changes made by keys are reported 300 ms after they stop (see Change); the timeout
    // reports whatever is selected at that moment.
    FChangeTimer.setInterval(300);
    connect(&FChangeTimer, &QTimer::timeout, this, [this] {
        FChangeTimer.stop();
        TKsTreeView::Change(TTreeView::Selected());
    });
}

TKsCategoryTree::~TKsCategoryTree()
{
    // While the tree is still a category tree, so that every node's data goes back.
    Items()->Clear();
}

TTreeNode *TKsCategoryTree::CreateNode()
{
    return new TKsCategoryNode(this);
}

TKsCategoryNode *TKsCategoryTree::Selected()
{
    return static_cast<TKsCategoryNode *>(TKsTreeView::Selected());
}

void TKsCategoryTree::RaiseError(const QString &message) const
{
    throw EOleSysError(objectName() + message, 0);
}

void TKsCategoryTree::SetDataAdapter(ICategoryDataAdapter *Value)
{
    if (FDataAdapter.get() == Value)
        return;
    // The nodes' data belongs to the adapter that delivered it.
    Clear();
    // The items went while the old adapter was still set; reset then destroys the old adapter, and
    // the tree owns Value from here on.
    FDataAdapter.reset(Value);
    NeedRefresh();
}

void TKsCategoryTree::SetAlwaysCreateLeaf(bool Value)
{
    if (FAlwaysCreateLeaf == Value)
        return;
    FAlwaysCreateLeaf = Value;
    NeedRefresh();
}

void TKsCategoryTree::SetIgnoreCategories(bool Value)
{
    if (FIgnoreCategories == Value)
        return;
    FIgnoreCategories = Value;
    // A switch changes what every level means, so the tree is built from scratch rather than
    // refreshed.
    Rebuild();
}

void TKsCategoryTree::NeedRefresh()
{
    Refresh();
}

void TKsCategoryTree::CategoriesChanged()
{
    NeedRefresh();
}

void TKsCategoryTree::CategoryIconsChanged()
{
    TreeUpdate update(*this);
    for (auto *node = static_cast<TKsCategoryNode *>(Items()->GetFirstNode()); node;
         node = node->GetNext())
        AssignNodeImageIndex(node);
    viewport()->update();
}

void TKsCategoryTree::Clear()
{
    Items()->Clear();
    // So that the next fetch reads the top again.
    FRootFetched = false;
}

void TKsCategoryTree::Rebuild()
{
    TreeUpdate update(*this);
    // The selection goes before its node is deleted.
    SetSelected(nullptr);
    Clear();
    InternalFetchNode(nullptr);
    SortNodes(nullptr);
}

bool TKsCategoryTree::IsNodeFetched(TKsCategoryNode *Node) const
{
    // Null and FTopNode both stand for the top of the tree.
    if (!Node || Node == FTopNode)
        return FRootFetched;
    return Node->FChildrenFetched;
}

QList<TKsCategoryNode *> TKsCategoryTree::ChildrenOf(TKsCategoryNode *Parent) const
{
    QList<TKsCategoryNode *> children;
    // Null means the widget's top-level items.
    if (Parent) {
        children.reserve(Parent->Count());
        for (int i = 0; i < Parent->Count(); ++i)
            children.append(Parent->Item(i));
    } else {
        children.reserve(topLevelItemCount());
        for (int i = 0; i < topLevelItemCount(); ++i)
            children.append(static_cast<TKsCategoryNode *>(topLevelItem(i)));
    }
    return children;
}

TKsCategoryNode *TKsCategoryTree::GetFirstChild(TKsCategoryNode *Parent) const
{
    const QList<TKsCategoryNode *> children = ChildrenOf(Parent ? Parent : FTopNode);
    return children.isEmpty() ? nullptr : children.first();
}

void TKsCategoryTree::GetAllChildren(TKsCategoryNode *Parent, QList<TKsCategoryNode *> &List) const
{
    TKsCategoryNode *holder = Parent ? Parent : FTopNode;
    // Below the top the wanted level is the one after Parent's; at the top it is 0.
    const int level = Parent && Parent != FTopNode ? Parent->FCategoryIndex + 1 : 0;
    // With categories it gathers the wanted level's nodes together with their same-level
    // descendants, so under a level-0 node every level-1 node at any nesting depth; without
    // categories only direct children.
    for (TKsCategoryNode *child : ChildrenOf(holder)) {
        if (FIgnoreCategories) {
            List.append(child);
        } else if (child->FCategoryIndex == level) {
            List.append(child);
            child->GetAllSameCategoryChildren(List, false);
        }
    }
}

TKsCategoryNode *TKsCategoryTree::FindNodeByKey(TKsCategoryNode *Parent,
                                                int CategoryIndex,
                                                bool Leaf,
                                                const QString &Key) const
{
    QList<TKsCategoryNode *> nodes;
    GetAllChildren(Parent, nodes);
    TKsCategoryNode *other = nullptr;
    for (TKsCategoryNode *node : std::as_const(nodes)) {
        if (node->FCategoryIndex != CategoryIndex || node->FKey != Key)
            continue;
        // A node with the asked leaf flag wins; otherwise the first match with the other flag is
        // returned, so a group and its leaf copy that share a key are told apart.
        if (node->FCreatedAsLeaf == Leaf)
            return node;
        if (!other)
            other = node;
    }
    return other;
}

QStringList TKsCategoryTree::GetNodeFullKey(TKsCategoryNode *Node) const
{
    QStringList keys;
    if (!Node)
        return keys;
    // Without categories the key path is the chain of keys from the top.
    if (FIgnoreCategories) {
        for (TKsCategoryNode *node = Node; node && node != FTopNode; node = node->Parent())
            keys.prepend(node->FKey);
        return keys;
    }
    if (Node->FCategoryIndex < 0)
        return keys;
    // One slot per level up to the node's own, filled through GetHigherNode: a level-2 node "c"
    // below level-1 "b" and level-0 "a" gives "a", "b", "c"; within one level only the innermost
    // node's key is kept.
    keys.resize(Node->FCategoryIndex + 1);
    for (TKsCategoryNode *node = Node; node && node->FCategoryIndex >= 0;
         node = node->GetHigherNode())
        keys[node->FCategoryIndex] = node->FKey;
    return keys;
}

bool TKsCategoryTree::SelectNodeByFullKey(const QStringList &Keys, bool Leaf)
{
    TKsCategoryNode *node = nullptr;
    // An empty key list selects nothing and returns false.
    bool all = !Keys.isEmpty();
    for (int i = 0; i < Keys.size(); ++i) {
        const bool last = i == Keys.size() - 1;
        // Each step searches below the node found so far, null meaning the top; only the last step
        // uses the caller's Leaf.
        TKsCategoryNode *found = FindNodeByKey(node,
                                               FIgnoreCategories ? -1 : i,
                                               last ? Leaf : true,
                                               Keys[i]);
        if (!found) {
            all = false;
            break;
        }
        node = found;
        if (!last)
            node->SetExpanded(true);
    }
    // A partial match still selects the deepest node found, while the result reports false.
    if (node)
        SetSelected(node);
    return all;
}

bool TKsCategoryTree::Locate(const QString &KeyFields, const Variant &Values)
{
    const auto illegal = [&](const QString &error) {
        RaiseError(QStringLiteral(": Illegal set of key fields: \"%1\"\rError: \"%2\"")
                           .arg(KeyFields, error));
    };
    // Field names are separated by semicolons and trimmed; an empty name, a name that is no
    // category, or fewer values than names raises an error.
    QStringList names = KeyFields.split(u';');
    for (int i = 0; i < names.size(); ++i) {
        names[i] = names[i].trimmed();
        if (names[i].isEmpty())
            illegal(QStringLiteral("Field name expected at position %1.").arg(i + 1));
    }
    for (const QString &name : std::as_const(names))
        if (!FCategories.FindCategory(name))
            RaiseError(QStringLiteral(": Category \"%1\" not found.").arg(name));
    const QStringList values = VarArrayToArrayOfString(Values);
    if (values.size() < names.size())
        RaiseError(QStringLiteral(": Insufficient field values array."));
    QStringList path;
    // The path follows category order and stops at the first category not named; a named category
    // after that gap is an error. With categories country, city, street: "city;country" with
    // "Paris", "France" gives the path "France", "Paris", while "country;street" raises at
    // position 2.
    for (int i = 0; i < FCategories.Count(); ++i) {
        const QString keyName = FCategories.Items(i)->KeyName();
        const int position = names.indexOf(keyName);
        if (position < 0) {
            if (path.size() < names.size())
                illegal(QStringLiteral("Field \"%1\" required on position %2.")
                                .arg(keyName)
                                .arg(i + 1));
            break;
        }
        path.append(values[position]);
    }
    return SelectNodeByFullKey(path, true);
}

void TKsCategoryTree::ShowSelected()
{
    if (TKsCategoryNode *node = Selected())
        scrollToItem(node);
}

void TKsCategoryTree::SaveExpandedAll()
{
    for (TKsCategoryNode *node : ChildrenOf(nullptr))
        node->SaveExpanded();
}

void TKsCategoryTree::RestoreExpandedAll()
{
    for (TKsCategoryNode *node : ChildrenOf(nullptr))
        node->RestoreExpanded();
}

void TKsCategoryTree::DeleteNodeChildren(TKsCategoryNode *Parent)
{
    if (Parent) {
        Parent->DeleteChildren();
        return;
    }
    TreeUpdate update(*this);
    for (TKsCategoryNode *node : ChildrenOf(nullptr))
        node->DeleteChildren();
    // At the top the tree counts as fetched only when there are no categories to read.
    FRootFetched = FCategories.Count() == 0;
}

void TKsCategoryTree::AssignNodeImageIndex(TKsCategoryNode *Node)
{
    int image = -1;
    // Leaves show their category's image and groups its group image; nodes outside any category
    // get -1.
    if (!FIgnoreCategories && Node->FCategoryIndex >= 0
        && Node->FCategoryIndex < FCategories.Count()) {
        const TKsCategory *category = FCategories.Items(Node->FCategoryIndex);
        image = Node->IsCategoryLeaf() ? category->ImageIndex() : category->GroupImageIndex();
    }
    Node->SetImageIndex(image);
    Node->SetSelectedIndex(image);
}

// ---- Fetching ----

void TKsCategoryTree::LoadRaw(int Level, TKsCategoryNode *Node, TKsNodeChildren &Children)
{
    // Without an adapter nothing is delivered.
    if (!FDataAdapter)
        return;
    FDataAdapter->LoadChildren(this, Level, Node, Children);
    QSet<QString> keys;
    keys.reserve(qsizetype(Children.size()));
    // Every delivered key must be non-empty and unique within the delivery.
    for (const TKsNodeChild &child : Children) {
        if (child.Key.isEmpty())
            RaiseError(QStringLiteral(": Invalid key: \"%1\".").arg(QString()));
        if (keys.contains(child.Key))
            RaiseError(QStringLiteral(": Dublicate key: \"%1\".").arg(child.Key));
        keys.insert(child.Key);
    }
    if (FIgnoreCategories)
        return;
    // With categories each non-empty ParentKey must name another record of the same delivery.
    for (const TKsNodeChild &child : Children)
        if (!child.ParentKey.isEmpty() && !keys.contains(child.ParentKey))
            RaiseError(QStringLiteral(": Parent key not found: \"%1\".").arg(child.ParentKey));
}

// One fetch: the delivery, the existing children of each parent indexed by leaf flag and key
// (so that a refresh reuses them), and which records found a node.
struct TKsCategoryTree::BuildState
{
    TKsNodeChildren Children;
    // Parent key to record indices; all records share the empty key when categories are ignored.
    QMultiHash<QString, size_t> ByParent;
    QHash<QString, size_t> ByKey;
    // One flag per record, set by PlaceNode.
    std::vector<bool> Placed;
};

void TKsCategoryTree::InternalFetchNode(TKsCategoryNode *Node)
{
    const bool root = !Node || Node == FTopNode;
    // Example: fetching below a level-1 node reads level 2; with three categories a level-2 node
    // has no level below and the call returns at once.
    const int level = FIgnoreCategories ? -1 : (root ? 0 : Node->FCategoryIndex + 1);
    if (!FIgnoreCategories && level >= FCategories.Count())
        return;
    if (root) {
        FRootFetched = false;
    } else {
        Node->FChildrenFetched = false;
        // FChildrenFetching stops CanExpand from starting a second fetch of the same node while
        // this one runs.
        Node->FChildrenFetching = true;
    }
    TreeUpdate update(*this);
    BuildState state;
    // Records that found no node (a failed delivery, a parent chain that never reaches the top
    // of the delivery) still carry data of the adapter: it goes back rather than leaking.
    const auto releaseUnplaced = qScopeGuard([&] {
        for (size_t i = 0; i < state.Children.size(); ++i)
            if (state.Children[i].Data && (i >= state.Placed.size() || !state.Placed[i]))
                if (FDataAdapter)
                    FDataAdapter->FreeNodeData(state.Children[i].Data);
    });
    try {
        // The guard runs on every exit from the try block, so a node whose fetch throws is marked
        // fetched first and the catch then calls DeleteNodeChildren, which sets the flags anew.
        const auto markFetched = qScopeGuard([&] {
            if (root) {
                FRootFetched = true;
            } else {
                Node->FChildrenFetched = true;
                Node->FChildrenFetching = false;
                Node->UpdateExpandButton();
            }
        });
        // Which nodes the adapter is asked about: the top always; with FAlwaysCreateLeaf only
        // category leaves that aren't dummies; otherwise any non-dummy node, or every node when
        // categories are ignored.
        const bool ask = FAlwaysCreateLeaf ? (root || (Node->IsCategoryLeaf() && !Node->FDummy))
                                           : (root || FIgnoreCategories || !Node->FDummy);
        if (ask)
            LoadRaw(level, root ? nullptr : Node, state.Children);
        state.Placed.assign(state.Children.size(), false);
        for (size_t i = 0; i < state.Children.size(); ++i) {
            state.ByParent.insert(FIgnoreCategories ? QString() : state.Children[i].ParentKey, i);
            state.ByKey.insert(state.Children[i].Key, i);
        }
        // Placement starts with the records whose ParentKey is empty.
        BuildChildren(state, level, false, QString(), root ? FTopNode : Node);
    } catch (...) {
        // A failure leaves no half-built children: the node's fetched part is removed and the
        // exception goes on.
        DeleteNodeChildren(root ? nullptr : Node);
        throw;
    }
}

void TKsCategoryTree::BuildChildren(BuildState &State,
                                    int Level,
                                    bool Leaf,
                                    const QString &ParentKey,
                                    TKsCategoryNode *ParentNode)
{
    // The existing children of this level by key: group and leaf copies apart.
    QHash<QString, TKsCategoryNode *> existing[2];
    QList<TKsCategoryNode *> duplicates;
    // Only children of this level take part; children of other levels under the same parent are
    // untouched.
    const int count = ParentNode ? ParentNode->Count() : topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        auto *child = static_cast<TKsCategoryNode *>(ParentNode ? ParentNode->child(i)
                                                                : topLevelItem(i));
        if (child->FCategoryIndex != Level)
            continue;
        QHash<QString, TKsCategoryNode *> &index = existing[child->FCreatedAsLeaf];
        // A second node with the same flag and key is surplus and is deleted below.
        if (index.contains(child->FKey))
            duplicates.append(child);
        else
            index.insert(child->FKey, child);
    }
    QList<TTreeNode *> added;
    QList<TKsCategoryNode *> placed;
    const auto place = [&](size_t record, bool leaf) {
        // Taking the node out of the index marks it as still present; whatever remains afterwards
        // is stale.
        TKsCategoryNode *node = existing[leaf].take(State.Children[record].Key);
        placed.append(PlaceNode(State, record, Level, leaf, added, node));
    };
    if (!Leaf) {
        QList<size_t> records = State.ByParent.values(ParentKey);
        // QMultiHash gives the values of one key newest first; delivery order is kept.
        std::sort(records.begin(), records.end());
        for (size_t record : std::as_const(records))
            place(record, false);
    }
    // New nodes are attached in one batch per pass.
    Items()->AddChildNodes(ParentNode, added);
    // With FAlwaysCreateLeaf, each placed group that has same-level children and isn't a dummy
    // gets a sibling leaf copy made from the same record.
    if (!FIgnoreCategories && FAlwaysCreateLeaf && !Leaf) {
        added.clear();
        for (TKsCategoryNode *node : std::as_const(placed))
            if (!node->FCreatedAsLeaf && !node->IsCategoryLeaf() && !node->FDummy)
                place(State.ByKey.value(node->FKey), true);
        Items()->AddChildNodes(ParentNode, added);
    }
    // What is left no longer exists in the data.
    duplicates.append(existing[0].values());
    duplicates.append(existing[1].values());
    for (TKsCategoryNode *gone : std::as_const(duplicates)) {
        // Before its last child goes, the parent is collapsed and forgets its expanded state.
        if (ParentNode && ParentNode->Count() == 1) {
            InternalSetExpanded(ParentNode, false);
            ParentNode->FWasExpanded = false;
        }
        Items()->Delete(gone);
    }
}

TKsCategoryNode *TKsCategoryTree::PlaceNode(BuildState &State,
                                            size_t Record,
                                            int Level,
                                            bool Leaf,
                                            QList<TTreeNode *> &Added,
                                            TKsCategoryNode *Node)
{
    const TKsNodeChild &record = State.Children[Record];
    if (!Node) {
        // A new node gets its key, level and leaf flag once; a reused node keeps them and only
        // takes the new caption, dummy flag and data.
        Node = static_cast<TKsCategoryNode *>(CreateNode());
        Node->FKey = record.Key;
        Node->setText(0, record.Caption);
        if (!FIgnoreCategories)
            Node->FKeyName = FCategories.Items(Level)->KeyName();
        Node->FCategoryIndex = Level;
        Node->FCreatedAsLeaf = Leaf;
        // On the last level there is nothing below to fetch.
        Node->FChildrenFetched = !FIgnoreCategories && Level == LastLevel();
        Node->UpdateExpandButton();
        Added.append(Node);
    }
    Node->SetText(record.Caption);
    Node->FDummy = record.Dummy;
    ReplaceNodeData(Node, record.Data);
    State.Placed[Record] = true;
    if (FIgnoreCategories) {
        // Without categories the record's HasChildren decides: a record without children loses any
        // it had and counts as fetched.
        if (!record.HasChildren) {
            Node->DeleteChildren();
            Node->FChildrenFetched = true;
        }
        Node->SetHasChildren(record.HasChildren);
    } else {
        // Most nodes have no children of their own level, delivered or left from before.
        if (State.ByParent.contains(record.Key) || !Node->IsCategoryLeaf())
            BuildChildren(State, Level, Leaf, record.Key, Node);
        Node->UpdateExpandButton();
    }
    AssignNodeImageIndex(Node);
    if (Node->FWasExpanded && !Node->Expanded() && Node->treeWidget())
        Node->SetExpanded(true);
    return Node;
}

void TKsCategoryTree::ReplaceNodeData(TKsCategoryNode *Node, void *Data)
{
    // The same pointer delivered again stays; releasing it would leave the node pointing at
    // released data.
    if (Node->Data() && Node->Data() != Data)
        DeleteNodeData(Node);
    Node->SetData(Data);
}

void TKsCategoryTree::DeleteNodeData(TKsCategoryNode *Node)
{
    // The handler runs while the node still holds its data.
    if (OnDeleteNodeDataEvent)
        OnDeleteNodeDataEvent(Node);
    if (Node->Data() && FDataAdapter) {
        void *data = Node->Data();
        FDataAdapter->FreeNodeData(data);
        Node->SetData(data);
    }
}

void TKsCategoryTree::Delete(TTreeNode *Node)
{
    auto *node = static_cast<TKsCategoryNode *>(Node);
    // A deleted top node no longer stands for the top; calls then fall back to the widget's
    // top-level items.
    if (node == FTopNode)
        FTopNode = nullptr;
    DeleteNodeData(node);
    TKsTreeView::Delete(Node);
}

void TKsCategoryTree::SortNodes(TKsCategoryNode *Parent)
{
    const bool byLevel = !FIgnoreCategories;
    const QCollator &collator = CaptionCollator();
    CustomSort(
            [byLevel, &collator](TTreeNode *a, TTreeNode *b) {
                // Lower levels sort first, then captions by the locale-aware collator: under a
                // level-0 node, its level-0 sub-nodes come before its level-1 children.
                if (byLevel) {
                    const int la = static_cast<TKsCategoryNode *>(a)->CategoryIndex();
                    const int lb = static_cast<TKsCategoryNode *>(b)->CategoryIndex();
                    if (la != lb)
                        return la < lb ? -1 : 1;
                }
                return collator.compare(a->Text(), b->Text());
            },
            Parent ? Parent : FTopNode,
            true);
}

bool TKsCategoryTree::CanExpand(TTreeNode *Node)
{
    auto *node = static_cast<TKsCategoryNode *>(Node);
    // The first expansion fetches the node's children and sorts them, and a fetch already running
    // is not restarted; the node expands only once fetched.
    if (!node->FChildrenFetched && !node->FChildrenFetching) {
        TreeUpdate update(*this);
        InternalFetchNode(node);
        SortNodes(node);
    }
    return node->FChildrenFetched && TKsTreeView::CanExpand(Node);
}

// ---- Refresh ----

void TKsCategoryTree::DropBadChildren(TKsCategoryNode *Node)
{
    // Without categories no node can stay.
    if (FCategories.Count() == 0) {
        SetSelected(nullptr);
        Clear();
        return;
    }
    // A last-level node has no level below, so its fetched children go; with FAlwaysCreateLeaf
    // this holds for every last-level node.
    if (Node && Node->FCategoryIndex == LastLevel()
        && (FAlwaysCreateLeaf || Node->IsCategoryLeaf())) {
        Node->DeleteChildren();
        return;
    }
    const QList<TKsCategoryNode *> children = ChildrenOf(Node ? Node : FTopNode);
    // Checks children from the last one up: a child whose level index or key name no longer
    // matches the category list at that index makes everything fetched below Node invalid, so it
    // goes and the walk stops; matching children are checked in turn.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        TKsCategoryNode *child = *it;
        if (child->FCategoryIndex < 0 || child->FCategoryIndex >= FCategories.Count()
            || child->FKeyName != FCategories.Items(child->FCategoryIndex)->KeyName()) {
            DeleteNodeChildren(Node);
            if (!Node) {
                // Top nodes of a level that no longer matches go as well.
                for (TKsCategoryNode *top : ChildrenOf(FTopNode))
                    Items()->Delete(top);
                FRootFetched = false;
            }
            return;
        }
        DropBadChildren(child);
    }
}

void TKsCategoryTree::RefetchNode(TKsCategoryNode *Node)
{
    // Only fetched nodes with a level below are read again, then their children in turn.
    if (!FIgnoreCategories && Node->FCategoryIndex == LastLevel())
        return;
    // Without categories a node whose record said it has no children is never asked about.
    if (!Node->FChildrenFetched || (FIgnoreCategories && !Node->HasChildren()))
        return;
    InternalFetchNode(Node);
    for (TKsCategoryNode *child : ChildrenOf(Node))
        RefetchNode(child);
}

void TKsCategoryTree::Refresh()
{
    TreeUpdate update(*this);
    if (!FIgnoreCategories)
        DropBadChildren(nullptr);
    SaveExpandedAll();
    // The selection is remembered by its key path, since its node may be replaced.
    TKsCategoryNode *selected = static_cast<TKsCategoryNode *>(TTreeView::Selected());
    const QStringList keys = GetNodeFullKey(selected);
    const bool leaf = selected && selected->FCreatedAsLeaf;
    // Fetched parts that are collapsed are read again on their next expansion.
    for (auto *node = static_cast<TKsCategoryNode *>(Items()->GetFirstNode()); node;) {
        // An unfetched node has nothing below to prune, so the walk jumps past its subtree to the
        // next sibling of it or of its nearest ancestor that has one.
        if (!node->FChildrenFetched) {
            TKsCategoryNode *next = node->GetNextSibling();
            for (TKsCategoryNode *up = node->Parent(); !next && up; up = up->Parent())
                next = up->GetNextSibling();
            node = next;
            continue;
        }
        if (!node->FWasExpanded && (FIgnoreCategories || node->FCategoryIndex < LastLevel()))
            node->DeleteChildren();
        node = node->GetNext();
    }
    if (FIgnoreCategories || FCategories.Count() > 0) {
        // The top is read again, then every fetched node below it, reusing nodes by key.
        InternalFetchNode(FTopNode);
        for (TKsCategoryNode *child : ChildrenOf(FTopNode))
            RefetchNode(child);
    }
    SortNodes(nullptr);
    RestoreExpandedAll();
    // The old selection is looked up again by key path and leaf flag.
    if (!keys.isEmpty())
        SelectNodeByFullKey(keys, leaf);
    SetSelected(TTreeView::Selected());
}

// ---- Selection, keys, drawing ----

void TKsCategoryTree::Change(TTreeNode *Node)
{
    // A change caused by a key press restarts the delay, so holding an arrow key reports one
    // change after a 300 ms pause; other changes are reported at once and cancel a pending delayed
    // one. Each change consumes the flag.
    if (FDelayedChange && FChangeTimer.interval() != 0) {
        FChangeTimer.start();
    } else {
        FChangeTimer.stop();
        TKsTreeView::Change(Node);
    }
    FDelayedChange = false;
}

void TKsCategoryTree::keyPressEvent(QKeyEvent *event)
{
    FDelayedChange = true;
    TKsTreeView::keyPressEvent(event);
}

void TKsCategoryTree::keyReleaseEvent(QKeyEvent *event)
{
    // Once the key is released, changes are reported at once again.
    FDelayedChange = false;
    TKsTreeView::keyReleaseEvent(event);
}

void TKsCategoryTree::CustomDrawNode(TTreeNode *Node, QStyleOptionViewItem &Option)
{
    auto *node = static_cast<TKsCategoryNode *>(Node);
    // Dummy and cut nodes are drawn grey, in a lighter grey when selected.
    if (node->FDummy || node->FIsCutting) {
        const bool selected = Option.state & QStyle::State_Selected;
        const QColor colour = selected ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::gray);
        Option.palette.setColor(QPalette::Text, colour);
        Option.palette.setColor(QPalette::HighlightedText, colour);
    }
    TKsTreeView::CustomDrawNode(Node, Option);
}
