/*
 * Runs the base field data link's layout and editing handling, then calls the matching callback
 * when one is set.
 */
#include "basalt/utils/KsFieldDataLink.h"

void TKsFieldDataLink::LayoutChanged()
{
    TFieldDataLink::LayoutChanged();
    if (OnLayoutChanged)
        OnLayoutChanged(this);
}

void TKsFieldDataLink::EditingChanged()
{
    TFieldDataLink::EditingChanged();
    if (OnEditingChange)
        OnEditingChange(this);
}
