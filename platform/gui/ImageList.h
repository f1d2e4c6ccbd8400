#pragma once

#include "platform/platform_export.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>

// A list of images of one size that controls draw by index (tool buttons, edit buttons, tree
// nodes). Masked lists draw each image through its mask. Main thread only, as pixmaps are.
class PLATFORM_EXPORT TImageList
{
public:
    TImageList(int width = 16, int height = 16);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // A new size empties the list.
    void SetSize(int width, int height);

    bool Masked() const { return FMasked; }
    void SetMasked(bool value) { FMasked = value; }
    // The colour behind the images where they are transparent.
    QColor BkColor() const { return FBkColor; }
    void SetBkColor(const QColor &value) { FBkColor = value; }

    int Count() const { return int(FImages.size()); }
    void Clear() { FImages.clear(); }

    // Adds `image` (of the list's size), transparent where it has `maskColor` when the list is
    // masked; returns its index.
    int AddMasked(const QImage &image, const QColor &maskColor);

    QPixmap Pixmap(int index) const { return FImages.value(index); }
    QIcon Icon(int index) const { return QIcon(Pixmap(index)); }

private:
    int FWidth;
    int FHeight;
    bool FMasked = true;
    QColor FBkColor = Qt::transparent;
    QList<QPixmap> FImages;
};
