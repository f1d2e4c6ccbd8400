/*
 * Gives the panel a raised, styled frame, and works out which position values a form inherited
 * from another must store beside a changed size.
 */
#include "basalt/controls/KsPanel.h"

TKsPanel::TKsPanel(QWidget *AOwner)
    : QFrame(AOwner)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
}

TKsPanel::TInheritedPosition TKsPanel::InheritedPosition(const TKsPanel &AAncestor) const
{
    TInheritedPosition position;
    if (height() != AAncestor.height() && Top() == AAncestor.Top())
        position.Top = Top();
    if (width() != AAncestor.width() && Left() == AAncestor.Left())
        position.Left = Left();
    return position;
}
