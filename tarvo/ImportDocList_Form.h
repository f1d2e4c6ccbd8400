#pragma once

#include "tarvo/TarvoDocList_Form.h"

// The list of incoming exchange documents (document class 26001).
class TImportDocListForm : public TTarvoDocList
{
public:
    explicit TImportDocListForm(QWidget *AParent = nullptr);
};
