/*
 * Collects the pages that static GalleryPageRegistration objects append, and hands out a copy
 * sorted by name.
 */
#include "tools/basalt-gallery/GalleryPage.h"

#include <algorithm>

namespace {

QList<GalleryPage> &Registry()
{
    // A function-local static, so it is built on first use even when registrations run during
    // other files' static initialization.
    static QList<GalleryPage> pages;
    return pages;
}

} // namespace

QList<GalleryPage> GalleryPages()
{
    QList<GalleryPage> pages = Registry();
    std::sort(pages.begin(), pages.end(), [](const GalleryPage &a, const GalleryPage &b) {
        return a.Name < b.Name;
    });
    return pages;
}

GalleryPageRegistration::GalleryPageRegistration(GalleryPage page)
{
    Registry().append(std::move(page));
}
