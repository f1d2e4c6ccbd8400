/*
 * Implements the shortening label. Every setter, and each resize while the label is not
 * auto-sized, calls AdjustBounds. AdjustBounds takes DisplayCaption, which subclasses may
 * override. Auto-sized, it shows the caption whole and resizes the label to fit. Otherwise it cuts
 * the caption to the contents width, ends it with "...", and puts the full caption in the tool
 * tip.
 */
#include "basalt/controls/KsLabel.h"

#include <QFontMetrics>

namespace {

// The longest prefix of `text` whose characters, measured one by one, fit into `width`.
QString FittingPrefix(const QString &text, const QFontMetrics &metrics, int width)
{
    int used = 0;
    qsizetype length = 0;
    for (; length < text.size(); ++length) {
        used += metrics.horizontalAdvance(text.at(length));
        // The character that pushes the sum past width is excluded; an empty text or a zero width
        // gives an empty prefix.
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

void TKsCustomLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Auto-sized labels take their size from the caption, so recomputing on resize is only needed
    // when the width is imposed from outside.
    if (!FAutoSize)
        AdjustBounds();
}

void TKsCustomLabel::AdjustBounds()
{
    const QString caption = DisplayCaption();
    // Auto-sized, the label asks its layout for the whole caption; otherwise its width is given.
    setSizePolicy(FAutoSize ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                  QSizePolicy::Preferred);
    if (FAutoSize) {
        setText(caption);
        adjustSize();
        setToolTip(FHint);
        return;
    }
    FLabelText = caption;
    if (!caption.isEmpty()) {
        const QFontMetrics metrics(font());
        const int width = contentsRect().width();
        const QString prefix = FittingPrefix(caption, metrics, width);
        // Equal means the whole caption fits. Otherwise the prefix is measured against the width
        // minus three dots, so the text and "..." fit together. Example: width 100 with dots 3
        // wide measures the prefix against 91.
        if (prefix.compare(caption, Qt::CaseInsensitive) != 0)
            FLabelText = FittingPrefix(caption,
                                       metrics,
                                       width - 3 * metrics.horizontalAdvance(QLatin1Char('.')))
                         + QStringLiteral("...");
    }
    setText(FLabelText);
    // The tool tip always carries the full caption, with the label's own hint on a second line
    // when there is one.
    setToolTip(FHint.isEmpty() ? caption : caption + QLatin1Char('\n') + FHint);
}
