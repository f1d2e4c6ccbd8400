/*
 * Holds pixmaps of a single size for drawing by index. AddMasked crops each image to the list's
 * size from its top-left corner and, in masked lists, makes the mask colour transparent. SetSize
 * empties the list, so every stored pixmap has the current size.
 */
#include "platform/gui/ImageList.h"

#include <QBitmap>

TImageList::TImageList(int width, int height)
    : FWidth(width)
    , FHeight(height)
{}

void TImageList::SetSize(int width, int height)
{
    FWidth = width;
    FHeight = height;
    FImages.clear();
}

int TImageList::AddMasked(const QImage &image, const QColor &maskColor)
{
    QPixmap pixmap = QPixmap::fromImage(image.copy(0, 0, FWidth, FHeight));
    if (FMasked)
        pixmap.setMask(
                QBitmap::fromImage(image.copy(0, 0, FWidth, FHeight)
                                           .createMaskFromColor(maskColor.rgb(), Qt::MaskInColor)));
    FImages.append(pixmap);
    // The new image goes last, so its index is the count before the add.
    return int(FImages.size()) - 1;
}
