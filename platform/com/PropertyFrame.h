#pragma once

#include "platform/com/OleControlIntf.h"

#include <QString>

#include <vector>

// Shows property pages in a modal frame over owner, its top left corner at (x, y) of owner: one
// tab per page, each page given all the objects. "Применить" is enabled while some page reports
// changes and applies the changed pages; "ОК" applies them and closes; "Отмена" closes without
// applying. The pages are deactivated and let go of when the frame closes. S_OK once the frame
// closed, whichever button closed it; E_INVALIDARG without objects or pages; otherwise the
// failure of a page taking the objects or activating (nothing shown). The frame goes through the
// dialog driver, as every modal window does. Main thread only.
HRESULT ShowPropertyPages(HWND owner,
                          uint32_t x,
                          uint32_t y,
                          const QString &caption,
                          uint32_t objectCount,
                          IUnknown **objects,
                          const std::vector<ComPtr<IPropertyPage>> &pages,
                          LCID locale);

// The same frame with its pages created from their classes through the registry (the calling
// thread must have called CoInitialize); the failure of creating a page otherwise.
HRESULT OleCreatePropertyFrame(HWND owner,
                               uint32_t x,
                               uint32_t y,
                               const char16_t *caption,
                               uint32_t objectCount,
                               IUnknown **objects,
                               uint32_t pageCount,
                               const CLSID *pageClasses,
                               LCID locale,
                               DWORD reserved,
                               void *reservedPointer);
