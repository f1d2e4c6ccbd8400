#pragma once

#include "basalt/basalt_export.h"

#include <QFrame>
#include <optional>

// A panel that keeps its position in forms inherited from other forms: when an inherited form
// changes the panel's size but not its position, the position is stored beside the size (as
// "inherited_Top" and "inherited_Left"), so that the ancestor's later moves do not drag it along.
// Main thread only.
class BASALT_EXPORT TKsPanel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(int inherited_Top READ Top WRITE SetTop STORED false)
    Q_PROPERTY(int inherited_Left READ Left WRITE SetLeft STORED false)

public:
    explicit TKsPanel(QWidget *AOwner = nullptr);

    int Top() const { return y(); }
    void SetTop(int AValue) { move(x(), AValue); }
    int Left() const { return x(); }
    void SetLeft(int AValue) { move(AValue, y()); }

    // The extra values the panel stores in a form inherited from one holding `AAncestor`: the
    // top when the height changed and the top did not, the left likewise with the width.
    struct TInheritedPosition
    {
        std::optional<int> Top;
        std::optional<int> Left;
    };
    TInheritedPosition InheritedPosition(const TKsPanel &AAncestor) const;
};
