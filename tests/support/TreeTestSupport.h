#pragma once

#include "platform/gui/TreeView.h"

#include <QStringList>
#include <QTest>

// Helpers for the tests of tree views: the tree as a text, nodes found by their path of texts,
// and the points where a user clicks a node's parts.

// "A(A1,A2),B": every node's text, its children in brackets.
inline QString NodeText(TTreeNode *node)
{
    QString text = node->Text();
    if (node->Count()) {
        QStringList children;
        for (int i = 0; i < node->Count(); ++i)
            children << NodeText(node->Item(i));
        text += u'(' + children.join(u',') + u')';
    }
    return text;
}

inline QString TreeText(TTreeView &tree)
{
    QStringList top;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        top << NodeText(tree.NodeFromItem(tree.topLevelItem(i)));
    return top.join(u',');
}

// The node reached through the texts of "A/A2/A21"; none when a step is missing.
inline TTreeNode *NodeAt(TTreeView &tree, const QString &path)
{
    TTreeNode *node = nullptr;
    for (const QString &text : path.split(u'/')) {
        const int count = node ? node->Count() : tree.topLevelItemCount();
        TTreeNode *found = nullptr;
        for (int i = 0; i < count && !found; ++i) {
            TTreeNode *child = node ? node->Item(i) : tree.NodeFromItem(tree.topLevelItem(i));
            if (child->Text() == text)
                found = child;
        }
        if (!found)
            return nullptr;
        node = found;
    }
    return node;
}

// Builds nodes from "A(A1,A2(A21)),B" below `parent` (the top for none).
inline void AddNodes(TTreeView &tree, TTreeNode *parent, const QString &outline)
{
    int depth = 0;
    int start = 0;
    for (int i = 0; i <= outline.size(); ++i) {
        const QChar ch = i < outline.size() ? outline.at(i) : QChar(u',');
        if (ch == u'(')
            ++depth;
        else if (ch == u')')
            --depth;
        if (ch != u',' || depth != 0)
            continue;
        const QString item = outline.mid(start, i - start);
        start = i + 1;
        const int open = item.indexOf(u'(');
        TTreeNode *node = tree.Items()->AddChild(parent, open < 0 ? item : item.left(open));
        if (open >= 0)
            AddNodes(tree, node, item.mid(open + 1, item.size() - open - 2));
    }
}

// Where a user clicks a node's parts, in the coordinates of the tree's viewport.
inline QPoint StateIconPoint(TTreeView &tree, TTreeNode *node)
{
    return tree.NodeLayout(node, tree.visualItemRect(node)).StateRect.center();
}

inline QPoint LabelPoint(TTreeView &tree, TTreeNode *node)
{
    return tree.NodeLayout(node, tree.visualItemRect(node)).TextRect.center();
}

inline QPoint ButtonPoint(TTreeView &tree, TTreeNode *node)
{
    const QRect cell = tree.visualItemRect(node);
    return QPoint(cell.left() - tree.indentation() / 2, cell.center().y());
}
