/*
 * Draws a group box in one of two styles: bsBox paints as an ordinary QGroupBox, while bsTopLine
 * paints only an etched horizontal line with the title drawn over its start. SetEnabled sets the
 * box and its direct child widgets, and CheckedControl scans the direct child radio buttons.
 */
#include "basalt/controls/KsGroupBox.h"

#include <QPainter>
#include <QRadioButton>

TKsGroupBox::TKsGroupBox(QWidget *AOwner)
    : QGroupBox(AOwner)
{}

TKsGroupBox::TKsGroupBox(const QString &ACaption, QWidget *AOwner)
    : QGroupBox(ACaption, AOwner)
{}

void TKsGroupBox::SetBoxStyle(TBoxStyle AValue)
{
    FBoxStyle = AValue;
    // paintEvent reads FBoxStyle, so a repaint is requested for the new style to show.
    update();
}

void TKsGroupBox::SetEnabled(bool AValue)
{
    setEnabled(AValue);
    // Only direct children are set; deeper widgets follow their own parents.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setEnabled(AValue);
}

QRadioButton *TKsGroupBox::CheckedControl() const
{
    for (QRadioButton *button : findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly))
        if (button->isChecked())
            return button;
    return nullptr;
}

void TKsGroupBox::paintEvent(QPaintEvent *event)
{
    if (FBoxStyle == bsBox) {
        QGroupBox::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int h = metrics.boundingRect(QLatin1Char('0')).height();
    // The line runs at half the height of a digit's bounding box, so it passes through the
    // caption's middle; the Mid line one pixel above the Light one gives the etched look.
    const int y = h / 2;
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(17, y, width() - 8, y);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(17, y - 1, width() - 8, y - 1);

    // The caption covers the start of the line on the box's own colour.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // The space on the side facing the line keeps a gap between the text and the line.
    const QString caption = rightToLeft ? QLatin1Char(' ') + title() : title() + QLatin1Char(' ');
    QRect box(0, 0, metrics.horizontalAdvance(caption), metrics.height());
    // In right-to-left layout the caption box is moved to the right edge, covering the line's
    // other end.
    if (rightToLeft)
        box.moveRight(width() - 1);
    painter.fillRect(box, palette().color(backgroundRole()));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   QPalette::WindowText));
    painter.drawText(box,
                     Qt::TextSingleLine | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft),
                     caption);
}
