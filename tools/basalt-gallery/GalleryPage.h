#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// One page of the gallery: a family of controls with sample content. Each page lives in a file of
// its own under pages/ and registers itself with a static GalleryPageRegistration, so a new
// family of controls adds one file and one line in CMakeLists.txt.
struct GalleryPage
{
    // The name for --page: lower case, no blanks.
    QString Name;
    // The title of the page's tab.
    QString Title;
    // Builds the page's widget, owned by the caller.
    std::function<QWidget *()> Create;
};

// The registered pages in the order of their names.
QList<GalleryPage> GalleryPages();

struct GalleryPageRegistration
{
    explicit GalleryPageRegistration(GalleryPage page);
};
