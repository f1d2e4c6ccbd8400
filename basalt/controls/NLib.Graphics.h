#pragma once

#include "basalt/basalt_export.h"

#include <QString>

class QImage;
class TImageList;

// Filling image lists from pictures.
struct BASALT_EXPORT TfxImageListPr
{
    // Loads the bitmap AResName from the resources of module AInst (its resource prefix, as
    // ":/basalt"), with its standard greys turned into the current system colours; the list takes
    // images AWidth wide and as high as the bitmap, cut from it left to right and made transparent
    // where they have the bitmap's transparent colour (that of its bottom-left pixel). Returns
    // whether the bitmap loaded; the list is left alone when it did not.
    static bool LoadResBitmap(TImageList &AImages,
                              const QString &AInst,
                              int AWidth,
                              const QString &AResName);

    // Replaces the list's images by the cells of AGraphic, row by row and left to right, each of
    // the list's image size (a partial cell at the right or bottom is dropped), transparent where
    // they are black or transparent.
    static void LoadGraphic(TImageList &AImages, const QImage &AGraphic);
};
