/*
 * Builds a modal tabbed dialog that hosts property pages. ShowPropertyPages checks its arguments,
 * then adds each page to a TPropertyFrame. The frame gives each page a TPageSite, hands it the
 * objects, activates it on its own tab and shows it. Pages report changes through their site,
 * which enables the apply button; both apply and OK run ApplyChanges. When the frame leaves scope,
 * after the dialog closes or on an early failure return, its destructor tears the pages down and
 * detaches their sites. OleCreatePropertyFrame first creates each page from its class and then
 * follows the same path.
 */
#include "platform/com/PropertyFrame.h"

#include "platform/com/ComActivation.h"
#include "platform/gui/DialogDriver.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>
#include <vector>

namespace {

// The frame's side of one page: a page reporting changes enables "Применить".
class TPageSite final : public TInterfacedObject<IPropertyPageSite>
{
public:
    TPageSite(std::function<void()> onDirty, LCID locale)
        : FOnDirty(std::move(onDirty))
        , FLocale(locale)
    {}
    // The frame is gone; a page that still holds the site talks to nobody.
    void Detach() { FOnDirty = nullptr; }

    // Only the dirty bit is acted on; other status flags are ignored. The call answers S_OK in
    // every case, also after Detach.
    HRESULT OnStatusChange(DWORD flags) override
    {
        if ((flags & PROPPAGESTATUS_DIRTY) && FOnDirty)
            FOnDirty();
        return S_OK;
    }
    HRESULT GetLocaleID(LCID *locale) override
    {
        if (!locale)
            return E_POINTER;
        *locale = FLocale;
        return S_OK;
    }
    // No container object is offered; the out-parameter is cleared so the page never reads an
    // uninitialised pointer.
    HRESULT GetPageContainer(IUnknown **container) override
    {
        if (container)
            *container = nullptr;
        return E_NOTIMPL;
    }
    // S_FALSE tells the page that the frame did not handle the key, so the page handles it itself.
    HRESULT TranslateAccelerator(MSG *) override { return S_FALSE; }

private:
    std::function<void()> FOnDirty;
    LCID FLocale;
};

// A text from the task allocator, freed.
QString TakeTaskText(char16_t *text)
{
    // The text is copied before the block is freed, so the result never refers to released memory;
    // a null text yields an empty string and CoTaskMemFree still runs.
    const QString result = text ? QString::fromUtf16(text) : QString();
    CoTaskMemFree(text);
    return result;
}

// The modal frame and its pages. Whatever way it ends, the pages are deactivated, let go of
// their objects and their site, and released.
class TPropertyFrame
{
public:
    // A non-empty caption is appended to the fixed title. OK is the only default button, so Enter
    // triggers OK. Apply starts disabled until some page reports a change.
    TPropertyFrame(HWND owner, const QString &caption, LCID locale)
        : FDialog(owner)
        , FLocale(locale)
    {
        FDialog.setWindowTitle(caption.isEmpty() ? QStringLiteral("Свойства")
                                                 : QStringLiteral("Свойства: %1").arg(caption));
        FTabs = new QTabWidget(&FDialog);
        FOk = new QPushButton(QStringLiteral("ОК"), &FDialog);
        FCancel = new QPushButton(QStringLiteral("Отмена"), &FDialog);
        FApply = new QPushButton(QStringLiteral("Применить"), &FDialog);
        FOk->setDefault(true);
        FCancel->setAutoDefault(false);
        FApply->setAutoDefault(false);
        FApply->setEnabled(false);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(FOk);
        buttons->addWidget(FCancel);
        buttons->addWidget(FApply);
        auto *layout = new QVBoxLayout(&FDialog);
        layout->addWidget(FTabs);
        layout->addLayout(buttons);
        // OK closes the dialog only when every dirty page applied; otherwise it stays open on the
        // page that refused.
        QObject::connect(FOk, &QPushButton::clicked, &FDialog, [this] {
            if (ApplyChanges())
                FDialog.done(mrOk);
        });
        QObject::connect(FCancel, &QPushButton::clicked, &FDialog, [this] {
            FDialog.done(mrCancel);
        });
        QObject::connect(FApply, &QPushButton::clicked, &FDialog, [this] { ApplyChanges(); });
    }
    // For each page, Deactivate runs only if Activate succeeded. The objects and the site are then
    // taken back from the page. Last, the site is detached so that a late OnStatusChange no longer
    // reaches this destroyed frame.
    ~TPropertyFrame()
    {
        for (Page &page : FPages) {
            if (page.Active)
                page.Object->Deactivate();
            page.Object->SetObjects(0, nullptr);
            page.Object->SetPageSite(nullptr);
            page.Site->Detach();
        }
    }
    TPropertyFrame(const TPropertyFrame &) = delete;
    TPropertyFrame &operator=(const TPropertyFrame &) = delete;

    // Gives the page the objects and puts it on a tab of its own.
    HRESULT AddPage(const ComPtr<IPropertyPage> &object, uint32_t objectCount, IUnknown **objects)
    {
        if (!object)
            return E_POINTER;
        HRESULT hr = S_OK;
        // The page is recorded before any call into it, so a failure at any later step still
        // reaches the destructor's cleanup for this page.
        Page &page = FPages.emplace_back();
        page.Object = object;
        // The callback captures this frame; the destructor's Detach stops it from being called
        // once the frame is destroyed.
        page.Site = MakeCom<TPageSite>([this] { FApply->setEnabled(true); }, FLocale);
        if (FAILED(hr = object->SetPageSite(page.Site.get())))
            return hr;
        PROPPAGEINFO info;
        if (FAILED(hr = object->GetPageInfo(&info)))
            return hr;
        // GetPageInfo hands over three task-allocated strings. All three are freed, and only the
        // title is kept.
        const QString title = TakeTaskText(info.pszTitle);
        TakeTaskText(info.pszDocString);
        TakeTaskText(info.pszHelpFile);
        if (FAILED(hr = object->SetObjects(objectCount, objects)))
            return hr;
        auto *tab = new QWidget;
        // The page's requested size, for example 300 by 200, becomes both the tab's minimum size
        // and the rectangle at 0,0 of the tab that the page is activated in.
        tab->setMinimumSize(info.size.cx, info.size.cy);
        FTabs->addTab(tab, title);
        const RECT rect{0, 0, info.size.cx, info.size.cy};
        if (FAILED(hr = object->Activate(tab, &rect, 1)))
            return hr;
        // Active is set only after Activate succeeds, so the destructor deactivates exactly the
        // pages that were activated. The title kept here is what Exec reports.
        page.Active = true;
        page.Title = title;
        return object->Show(SW_SHOW);
    }

    // The dialog driver receives the caption, the OK and Cancel buttons with their results, OK as
    // the default and the page titles under "pages", and it runs the dialog.
    TModalResult Exec()
    {
        TDialogDescription description;
        description.Caption = FDialog.windowTitle();
        description.Buttons = {{FOk->text(), mrOk}, {FCancel->text(), mrCancel}};
        description.DefaultResult = mrOk;
        QJsonArray titles;
        for (const Page &page : FPages)
            titles.append(page.Title);
        description.Extra.insert(QStringLiteral("pages"), titles);
        return DialogDriver::ExecModal(FDialog, description);
    }

    QDialog &Dialog() { return FDialog; }

private:
    struct Page
    {
        ComPtr<IPropertyPage> Object;
        ComPtr<TPageSite> Site;
        bool Active = false;
        QString Title;
    };

    // Applies the pages with changes; a page that refuses stays in front and keeps the frame
    // open, so that the user sees what was not taken.
    bool ApplyChanges()
    {
        // Pages are applied in tab order, and only a page whose IsPageDirty answers exactly S_OK
        // is applied. The first failing Apply stops the loop, so later pages stay unapplied; the
        // frame switches to that page's tab, and the apply button stays enabled.
        for (int i = 0; i < static_cast<int>(FPages.size()); ++i) {
            IPropertyPage *page = FPages[i].Object.get();
            if (page->IsPageDirty() == S_OK && FAILED(page->Apply())) {
                FTabs->setCurrentIndex(i);
                return false;
            }
        }
        FApply->setEnabled(false);
        return true;
    }

    QDialog FDialog;
    LCID FLocale;
    QTabWidget *FTabs;
    QPushButton *FOk;
    QPushButton *FCancel;
    QPushButton *FApply;
    std::vector<Page> FPages;
};

} // namespace

HRESULT ShowPropertyPages(HWND owner,
                          uint32_t x,
                          uint32_t y,
                          const QString &caption,
                          uint32_t objectCount,
                          IUnknown **objects,
                          const std::vector<ComPtr<IPropertyPage>> &pages,
                          LCID locale)
{
    // Zero objects, a null object array or an empty page list is rejected before any window
    // exists.
    if (objectCount == 0 || !objects || pages.empty())
        return E_INVALIDARG;
    // When AddPage fails, the early return destroys frame, which cleans up every page added so
    // far, including the one that failed.
    TPropertyFrame frame(owner, caption, locale);
    for (const ComPtr<IPropertyPage> &page : pages) {
        const HRESULT hr = frame.AddPage(page, objectCount, objects);
        if (FAILED(hr))
            return hr;
    }
    QDialog &dialog = frame.Dialog();
    dialog.adjustSize();
    // (x, y) is relative to owner and is mapped to screen coordinates; without an owner the dialog
    // keeps its default position.
    if (owner)
        dialog.move(owner->mapToGlobal(QPoint(static_cast<int>(x), static_cast<int>(y))));
    // The modal result is dropped, so closing with OK and closing with Cancel both answer S_OK.
    frame.Exec();
    return S_OK;
}

HRESULT OleCreatePropertyFrame(HWND owner,
                               uint32_t x,
                               uint32_t y,
                               const char16_t *caption,
                               uint32_t objectCount,
                               IUnknown **objects,
                               uint32_t pageCount,
                               const CLSID *pageClasses,
                               LCID locale,
                               DWORD,
                               void *)
{
    // A page count of 0 with null classes passes this check and is then rejected by
    // ShowPropertyPages as an empty page list.
    if (pageCount > 0 && !pageClasses)
        return E_INVALIDARG;
    // Each page is created in-process, in order; the first failure returns its error, and no frame
    // is shown.
    std::vector<ComPtr<IPropertyPage>> pages(pageCount);
    for (uint32_t i = 0; i < pageCount; ++i) {
        const HRESULT hr = CoCreateInstance(pageClasses[i],
                                            nullptr,
                                            CLSCTX_INPROC_SERVER,
                                            IPropertyPage::IID,
                                            pages[i].put_void());
        if (FAILED(hr))
            return hr;
    }
    return ShowPropertyPages(owner,
                             x,
                             y,
                             caption ? QString::fromUtf16(caption) : QString(),
                             objectCount,
                             objects,
                             pages,
                             locale);
}
