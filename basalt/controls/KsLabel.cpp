#include "basalt/controls/KsLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace {

// The longest prefix of `text` whose characters, measured one by one, fit into `width`.
QString FittingPrefix(const QString &text, const QFontMetrics &metrics, int width)
{
    int used = 0;
    qsizetype length = 0;
    for (; length < text.size(); ++length) {
        used += metrics.horizontalAdvance(text.at(length));
        if (used > width)
            break;
    }
    return text.left(length);
}

} // namespace

TKsCustomLabel::TKsCustomLabel(QWidget *AOwner)
    : QLabel(AOwner)
{
    setTextFormat(Qt::PlainText);
}

void TKsCustomLabel::SetCaption(const QString &AValue)
{
    FCaption = AValue;
    AdjustBounds();
}

void TKsCustomLabel::SetAutoSize(bool AValue)
{
    FAutoSize = AValue;
    AdjustBounds();
}

void TKsCustomLabel::SetHint(const QString &AValue)
{
    FHint = AValue;
    AdjustBounds();
}

QString TKsCustomLabel::LabelText() const
{
    const QString caption = DisplayCaption();
    if (FAutoSize || caption.isEmpty())
        return caption;
    const QFontMetrics metrics(font());
    const int width = contentsRect().width() - 2 * margin();
    if (FittingPrefix(caption, metrics, width).compare(caption, Qt::CaseInsensitive) == 0)
        return caption;
    return FittingPrefix(caption, metrics, width - 3 * metrics.horizontalAdvance(QLatin1Char('.')))
           + QStringLiteral("...");
}

void TKsCustomLabel::paintEvent(QPaintEvent *event)
{
    if (FAutoSize) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter,
                          contentsRect().adjusted(margin(), margin(), -margin(), -margin()),
                          int(alignment()) | Qt::TextSingleLine,
                          palette(),
                          isEnabled(),
                          LabelText(),
                          foregroundRole());
}

void TKsCustomLabel::AdjustBounds()
{
    const QString caption = DisplayCaption();
    // Auto-sized, the label asks its layout for the whole caption; otherwise its width is given.
    setSizePolicy(FAutoSize ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                  QSizePolicy::Preferred);
    setText(caption);
    if (FAutoSize) {
        adjustSize();
        setToolTip(FHint);
    } else {
        setToolTip(FHint.isEmpty() ? caption : caption + QLatin1Char('\n') + FHint);
    }
    update();
}
