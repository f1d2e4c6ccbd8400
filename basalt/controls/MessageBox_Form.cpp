/*
 * Builds a modal message dialog by hand. CreateButtons measures the message and the button
 * captions in the dialog's font and fixes the dialog's size from them. It centres the dialog on
 * the primary screen and places a question icon, the message label and a centred row of buttons.
 * Each button ends the dialog with its 1-based position and Escape ends it with -1, so the exec
 * result tells a button from a cancel.
 */
#include "basalt/controls/MessageBox_Form.h"

#include "platform/gui/MessageDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

// The same 64-bit multiply and truncating divide as elsewhere; denominator must not be zero.
int MulDiv(int value, int numerator, int denominator)
{
    return int((qint64(value) * numerator) / denominator);
}

} // namespace

TMessageBoxForm::TMessageBoxForm(QWidget *AOwner)
    : QDialog(AOwner)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setBackgroundRole(QPalette::Button);
}

void TMessageBoxForm::CreateButtons(const QString &Msg, const QStringList &ButtonCaptions)
{
    const QSize aveChar = GetAveCharSize(font());
    const int cx = aveChar.width();
    const int cy = aveChar.height();
    // Margins and spacings are in dialog units, quarters of the average character width across and
    // eighths of its height down: with cx = 7 and cy = 16, horzMargin is 14, vertMargin 16 and
    // buttonHeight 28.
    const int horzMargin = MulDiv(8, cx, 4);
    const int vertMargin = MulDiv(8, cy, 8);
    const int horzSpacing = MulDiv(10, cx, 4);
    const int vertSpacing = MulDiv(10, cy, 8);
    const int buttonHeight = MulDiv(14, cy, 8);
    const int buttonSpacing = MulDiv(4, cx, 4);
    const QFontMetrics metrics(font());
    // All buttons share one width: at least 50 quarter-characters (87 for cx = 7), widened to the
    // longest caption without its ampersands, plus 8.
    int buttonWidth = MulDiv(50, cx, 4);
    for (const QString &caption : ButtonCaptions)
        buttonWidth = std::max(buttonWidth,
                               metrics.horizontalAdvance(QString(caption).remove('&')) + 8);

    const QRect screen = QApplication::primaryScreen()->geometry();
    const int alignment = Qt::TextWordWrap | Qt::TextExpandTabs
                          | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    // The message wraps at half the primary screen's width; the zero height only seeds the
    // rectangle.
    const QRect textRect = metrics.boundingRect(QRect(0, 0, screen.width() / 2, 0), alignment, Msg);
    const int iconTextWidth = textRect.width() + horzSpacing + 32;
    const int iconTextHeight = std::max(textRect.height(), 32);
    const int n = int(ButtonCaptions.size());
    const int buttonRowWidth = n > 0 ? n * buttonWidth + (n - 1) * buttonSpacing : 0;
    const int clientWidth = std::max(iconTextWidth, buttonRowWidth) + 2 * horzMargin;
    const int clientHeight = iconTextHeight + buttonHeight + vertSpacing + 2 * vertMargin;
    setFixedSize(clientWidth, clientHeight);
    move(screen.width() / 2 - clientWidth / 2, screen.height() / 2 - clientHeight / 2);

    auto *image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image"));
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    image->setGeometry(horzMargin, vertMargin, 32, 32);

    Message = new QLabel(Msg, this);
    Message->setObjectName(QStringLiteral("Message"));
    Message->setTextFormat(Qt::PlainText);
    Message->setWordWrap(true);
    int messageLeft = horzMargin + 32 + horzSpacing;
    if (layoutDirection() == Qt::RightToLeft) {
        Message->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // Mirrors the label against the right edge for right-to-left layouts.
        messageLeft = clientWidth - messageLeft - textRect.width();
    }
    Message->setGeometry(messageLeft, vertMargin, textRect.width(), textRect.height());

    int x = (clientWidth - buttonRowWidth) / 2;
    const int y = iconTextHeight + vertMargin + vertSpacing;
    for (int i = 0; i < n; ++i) {
        auto *button = new QPushButton(ButtonCaptions[i], this);
        button->setObjectName(QStringLiteral("Button%1").arg(i));
        button->setGeometry(x, y, buttonWidth, buttonHeight);
        // The result is i + 1, so no button returns 0, the value a plain reject gives.
        connect(button, &QPushButton::clicked, this, [this, i] { done(i + 1); });
        x += buttonWidth + buttonSpacing;
    }
}

void TMessageBoxForm::keyPressEvent(QKeyEvent *event)
{
    // Escape ends the dialog with -1 instead of QDialog's reject, which would give 0.
    if (event->key() == Qt::Key_Escape) {
        done(-1);
        return;
    }
    QDialog::keyPressEvent(event);
}
