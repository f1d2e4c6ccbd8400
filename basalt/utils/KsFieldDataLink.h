#pragma once

#include "basalt/basalt_export.h"
#include "platform/data/DataSource.h"

#include <functional>

// The field data link of the library's data-aware controls: the platform's field data link with
// two more notifications for its control, raised after the link's own handling:
// OnLayoutChanged when the data set's fields were re-made or changed their look (labels,
// read-only, visibility), and OnEditingChange when editing began or ended.
class BASALT_EXPORT TKsFieldDataLink : public TFieldDataLink
{
public:
    std::function<void(TKsFieldDataLink *)> OnLayoutChanged;
    std::function<void(TKsFieldDataLink *)> OnEditingChange;

protected:
    void LayoutChanged() override;
    void EditingChanged() override;
};
