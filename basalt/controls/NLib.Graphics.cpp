/*
 * Fills image lists from pictures. LoadResBitmap maps a bitmap's standard greys to palette colours
 * and cuts it into strips. LoadGraphic cuts a picture into a grid of cells sized by the list.
 */
#include "basalt/controls/NLib.Graphics.h"

#include "platform/gui/ImageList.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

namespace {

// The greys of a bitmap drawn for the standard button colours, and what they stand for.
struct MappedColour
{
    QRgb From;
    QPalette::ColorRole To;
};

const MappedColour kMappedColours[] = {
        {qRgb(0, 0, 0), QPalette::ButtonText},
        {qRgb(128, 128, 128), QPalette::Mid},
        {qRgb(192, 192, 192), QPalette::Button},
        {qRgb(255, 255, 255), QPalette::Light},
};

// Each pixel's RGB, ignoring alpha, is compared with the four greys; the first match takes the
// palette colour of its role, and other colours stay. Example: (192, 192, 192) becomes the current
// Button colour.
QImage MapSystemColours(QImage image)
{
    const QPalette palette = QApplication::palette();
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            for (const MappedColour &mapped : kMappedColours)
                if (qRgb(qRed(line[x]), qGreen(line[x]), qBlue(line[x])) == mapped.From) {
                    line[x] = palette.color(mapped.To).rgb();
                    break;
                }
    }
    return image;
}

} // namespace

bool TfxImageListPr::LoadResBitmap(TImageList &AImages,
                                   const QString &AInst,
                                   int AWidth,
                                   const QString &AResName)
{
    const QImage bitmap(AInst + QLatin1Char('/') + AResName);
    // A bitmap that fails to load, or a non-positive width, returns false before the list is
    // touched.
    if (bitmap.isNull() || AWidth <= 0)
        return false;
    const QImage mapped = MapSystemColours(bitmap);
    // The transparent colour (the bottom-left pixel's) is taken after the mapping, as it is
    // usually the button-face grey itself.
    const QColor mask = mapped.pixelColor(0, mapped.height() - 1);
    AImages.SetSize(AWidth, bitmap.height());
    // Only whole strips are added: a 50-pixel bitmap with AWidth 16 gives strips at 0, 16 and 32,
    // and the last 2 columns are dropped.
    for (int x = 0; x + AWidth <= mapped.width(); x += AWidth)
        AImages.AddMasked(mapped.copy(x, 0, AWidth, mapped.height()), mask);
    return true;
}

void TfxImageListPr::LoadGraphic(TImageList &AImages, const QImage &AGraphic)
{
    AImages.Clear();
    AImages.SetMasked(true);
    AImages.SetBkColor(QApplication::palette().color(QPalette::Light));
    const int width = AImages.Width();
    const int height = AImages.Height();
    if (width <= 0 || height <= 0)
        return;
    // Integer division drops partial cells: a 100 by 40 picture with 16 by 16 images gives 6
    // columns and 2 rows, 12 images.
    const int columns = AGraphic.width() / width;
    const int rows = AGraphic.height() / height;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            QImage cell(width, height, QImage::Format_RGB32);
            // The black fill makes transparent source pixels black, so the black mask hides them
            // too.
            cell.fill(Qt::black);
            QPainter painter(&cell);
            painter.drawImage(0, 0, AGraphic, column * width, row * height, width, height);
            painter.end();
            AImages.AddMasked(cell, Qt::black);
        }
    }
}
