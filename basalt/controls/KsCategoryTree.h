#pragma once

#include "basalt/basalt_export.h"
#include "basalt/controls/KsTreeView.h"
#include "platform/core/Unknown.h"
#include "platform/core/Variant.h"

#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class TKsCategories;
class TKsCategoryNode;
class TKsCategoryTree;

// One level of a category tree (organisation, department, account, …).
class BASALT_EXPORT TKsCategory
{
public:
    explicit TKsCategory(TKsCategories *ACollection);

    TKsCategories *Collection() const { return FCollection; }
    int Index() const;

    QString KeyName() const { return FKeyName; }
    // Raises when another category of the collection has the name already.
    void SetKeyName(const QString &Value);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &Value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);
    int GroupImageIndex() const { return FGroupImageIndex; }
    void SetGroupImageIndex(int Value);
    // "Caption (KeyName)".
    QString DisplayName() const;
    void Assign(const TKsCategory &Source);

private:
    TKsCategories *FCollection;
    QString FKeyName;
    QString FCaption;
    int FImageIndex = -1;
    int FGroupImageIndex = -1;
};

// The ordered levels of a category tree; item index = level number, 0 the top. Owned by its tree.
class BASALT_EXPORT TKsCategories
{
public:
    explicit TKsCategories(TKsCategoryTree *ATree = nullptr);
    ~TKsCategories();
    TKsCategories(const TKsCategories &) = delete;
    TKsCategories &operator=(const TKsCategories &) = delete;

    TKsCategoryTree *Tree() const { return FTree; }
    TKsCategory *Add();
    void Delete(int Index);
    void Clear();
    int Count() const { return int(FItems.size()); }
    TKsCategory *Items(int Index) const { return FItems.at(size_t(Index)).get(); }
    // -1 when absent (names compare with case).
    int IndexOf(const QString &KeyName) const;
    TKsCategory *FindCategory(const QString &KeyName) const;
    // Raises ": Category "…" not found." behind the tree's name.
    TKsCategory *GetCategory(const QString &KeyName) const;
    // Changes inside an update are announced once, at its end.
    void BeginUpdate();
    void EndUpdate();

    // The tree's name, or "<TKsCategories>" for a collection without a tree: the start of every
    // message about the categories.
    QString MessagePrefix() const;

    std::function<void(TKsCategories *Sender)> OnChange;

private:
    friend class TKsCategory;
    void Changed();
    void IconChanged();

    TKsCategoryTree *FTree;
    std::vector<std::unique_ptr<TKsCategory>> FItems;
    int FUpdateCount = 0;
    bool FChanged = false;
};

// A node as the data adapter delivers it.
struct TKsNodeChild
{
    // Unique within one delivery, never empty.
    QString Key;
    // The key of the node's parent of the same level in the same delivery; empty for the top
    // nodes of the delivery. Not used when the tree ignores categories.
    QString ParentKey;
    QString Caption;
    // A placeholder: drawn grey, never fetched below.
    bool Dummy = false;
    // Only when the tree ignores categories: the node can be expanded.
    bool HasChildren = false;
    // The adapter's own data, stored in the node and handed back to FreeNodeData.
    void *Data = nullptr;
};
using TKsNodeChildren = std::vector<TKsNodeChild>;

// Where a category tree gets its nodes from. The tree asks for the nodes of one level under one
// node the first time that node expands, and again on a refresh. Every data pointer it stored
// comes back to FreeNodeData exactly once when its node goes or its data is replaced, with one
// exception: a group node and its leaf copy share one pointer, so that pointer comes back twice.
// Methods may raise; the error reaches whoever expanded, refreshed or rebuilt the tree.
class ICategoryDataAdapter : public IUnknown
{
public:
    // The adapter is a callback object of the program, not a class to be created by identifier.
    static constexpr GUID IID{};

    // Fills Children with the nodes of level CategoryIndex (-1 when the tree ignores categories)
    // that belong under Node (none for the top of the tree).
    virtual void LoadChildren(TKsCategoryTree *Sender,
                              int CategoryIndex,
                              TKsCategoryNode *Node,
                              TKsNodeChildren &Children)
            = 0;
    // Releases the data of a node; what is left in Data is stored back into the node.
    virtual void FreeNodeData(void *&Data) = 0;

protected:
    ~ICategoryDataAdapter() = default;
};

// A node of a category tree: its key within its level, its level, and its fetch state.
class BASALT_EXPORT TKsCategoryNode : public TTreeNode
{
public:
    explicit TKsCategoryNode(TKsCategoryTree *AOwner);

    QString Key() const { return FKey; }
    int CategoryIndex() const { return FCategoryIndex; }
    bool Dummy() const { return FDummy; }
    bool ChildrenFetched() const { return FChildrenFetched; }
    bool IsCutting() const { return FIsCutting; }
    void SetIsCutting(bool Value);
    TKsCategoryNode *Parent() const { return static_cast<TKsCategoryNode *>(TTreeNode::Parent()); }
    TKsCategoryTree *TreeView() const;

    TKsCategoryNode *GetFirstChild() const { return Cast(TTreeNode::GetFirstChild()); }
    TKsCategoryNode *GetLastChild() const { return Cast(TTreeNode::GetLastChild()); }
    TKsCategoryNode *GetNext() const { return Cast(TTreeNode::GetNext()); }
    TKsCategoryNode *GetNextChild(const TTreeNode *Value) const
    {
        return Cast(TTreeNode::GetNextChild(Value));
    }
    TKsCategoryNode *GetNextSibling() const { return Cast(TTreeNode::GetNextSibling()); }
    TKsCategoryNode *GetNextVisible() const { return Cast(TTreeNode::GetNextVisible()); }
    TKsCategoryNode *GetPrev() const { return Cast(TTreeNode::GetPrev()); }
    TKsCategoryNode *GetPrevChild(const TTreeNode *Value) const
    {
        return Cast(TTreeNode::GetPrevChild(Value));
    }
    TKsCategoryNode *GetPrevSibling() const { return Cast(TTreeNode::GetPrevSibling()); }
    TKsCategoryNode *GetPrevVisible() const { return Cast(TTreeNode::GetPrevVisible()); }
    TKsCategoryNode *Item(int Index) const { return Cast(TTreeNode::Item(Index)); }

    // Removes the children of other levels (all children when categories are ignored) and, below
    // the children of its own level, theirs; the node then counts as not fetched unless it
    // belongs to the last level.
    void DeleteChildren();
    // The nearest ancestor of another level.
    TKsCategoryNode *GetHigherNode() const;
    // The children of the node's own level (all children when categories are ignored); without
    // Own also their descendants of that kind, depth first.
    void GetAllSameCategoryChildren(QList<TKsCategoryNode *> &List, bool Own) const;
    bool IsCategoryRoot() const;
    bool IsCategoryLeaf() const;
    void Clear();
    void SaveExpanded();
    void RestoreExpanded();

private:
    friend class TKsCategoryTree;
    static TKsCategoryNode *Cast(TTreeNode *node) { return static_cast<TKsCategoryNode *>(node); }
    void UpdateExpandButton();

    QString FKey;
    QString FKeyName;
    int FCategoryIndex = -1;
    bool FWasExpanded = false;
    bool FDummy = false;
    bool FIsCutting = false;
    bool FCreatedAsLeaf = false;
    bool FChildrenFetched = false;
    bool FChildrenFetching = false;
};

// A tree of data in ordered levels (categories), read lazily from a data adapter: the nodes of a
// level under a node are fetched the first time that node expands; Refresh reads every fetched
// part again and keeps the user's expansion and selection. Without categories it is a plain
// lazily fetched tree. The tree is read-only; the adapter owns the data the nodes point to.
class BASALT_EXPORT TKsCategoryTree : public TKsTreeView
{
public:
    using TDeleteNodeDataEvent = std::function<void(TKsCategoryNode *ANode)>;

    explicit TKsCategoryTree(QWidget *parent = nullptr);
    ~TKsCategoryTree() override;

    TKsCategories *Categories() { return &FCategories; }
    int ChangeDelay() const { return FChangeTimer.interval(); }
    void SetChangeDelay(int Value) { FChangeTimer.setInterval(Value); }
    ICategoryDataAdapter *DataAdapter() const { return FDataAdapter.get(); }
    // A new adapter replaces every node: the old adapter releases their data first.
    void SetDataAdapter(ICategoryDataAdapter *Value);
    bool AlwaysCreateLeaf() const { return FAlwaysCreateLeaf; }
    void SetAlwaysCreateLeaf(bool Value);
    bool IgnoreCategories() const { return FIgnoreCategories; }
    void SetIgnoreCategories(bool Value);
    TDeleteNodeDataEvent OnDeleteNodeDataEvent;

    TKsCategoryNode *Selected() override;
    TKsCategoryNode *TopNode() const { return FTopNode; }
    // The node under which the top level is fetched; none for the tree's own top.
    void SetTopNode(TKsCategoryNode *Value) { FTopNode = Value; }

    void Rebuild();
    void Refresh();
    void Clear();
    void NeedRefresh();
    bool IsNodeFetched(TKsCategoryNode *Node) const;
    TKsCategoryNode *GetFirstChild(TKsCategoryNode *Parent) const;
    void GetAllChildren(TKsCategoryNode *Parent, QList<TKsCategoryNode *> &List) const;
    TKsCategoryNode *FindNodeByKey(TKsCategoryNode *Parent,
                                   int CategoryIndex,
                                   bool Leaf,
                                   const QString &Key) const;
    QStringList GetNodeFullKey(TKsCategoryNode *Node) const;
    bool SelectNodeByFullKey(const QStringList &Keys, bool Leaf);
    QStringList SavePosition() { return GetNodeFullKey(Selected()); }
    bool RestorePosition(const QStringList &Keys, bool Leaf)
    {
        return SelectNodeByFullKey(Keys, Leaf);
    }
    bool Locate(const QStringList &Values) { return SelectNodeByFullKey(Values, true); }
    // KeyFields: category key names separated by ";"; Values: one value per name (an array or a
    // single value). Raises on a list that names no categories in order from the top.
    bool Locate(const QString &KeyFields, const Variant &Values);
    void ShowSelected();
    void SaveExpandedAll();
    void RestoreExpandedAll();
    void DeleteNodeChildren(TKsCategoryNode *Parent);
    void AssignNodeImageIndex(TKsCategoryNode *Node);

protected:
    friend class TKsCategories;
    friend class TKsCategoryNode;

    TTreeNode *CreateNode() override;
    bool CanExpand(TTreeNode *Node) override;
    void Delete(TTreeNode *Node) override;
    void Change(TTreeNode *Node) override;
    void CustomDrawNode(TTreeNode *Node, QStyleOptionViewItem &Option) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void CategoriesChanged();
    void CategoryIconsChanged();
    [[noreturn]] void RaiseError(const QString &message) const;
    void InternalFetchNode(TKsCategoryNode *Node);
    void LoadRaw(int Level, TKsCategoryNode *Node, TKsNodeChildren &Children);
    struct BuildState;
    void BuildChildren(BuildState &State,
                       int Level,
                       bool Leaf,
                       const QString &ParentKey,
                       TKsCategoryNode *ParentNode);
    TKsCategoryNode *PlaceNode(BuildState &State,
                               size_t Record,
                               int Level,
                               bool Leaf,
                               QList<TTreeNode *> &Added,
                               TKsCategoryNode *Node);
    void DeleteNodeData(TKsCategoryNode *Node);
    void ReplaceNodeData(TKsCategoryNode *Node, void *Data);
    void SortNodes(TKsCategoryNode *Parent);
    void DropBadChildren(TKsCategoryNode *Node);
    void RefetchNode(TKsCategoryNode *Node);
    QList<TKsCategoryNode *> ChildrenOf(TKsCategoryNode *Parent) const;
    int LastLevel() const { return FCategories.Count() - 1; }

    TKsCategories FCategories;
    ComPtr<ICategoryDataAdapter> FDataAdapter;
    QTimer FChangeTimer;
    bool FRootFetched = false;
    bool FAlwaysCreateLeaf = false;
    bool FDelayedChange = false;
    bool FIgnoreCategories = false;
    TKsCategoryNode *FTopNode = nullptr;
};
