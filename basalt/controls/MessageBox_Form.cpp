#include "basalt/controls/MessageBox_Form.h"

#include "platform/gui/MessageDialog.h"
#include "platform/gui/ModalResult.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

TMessageBoxForm::TMessageBoxForm(QWidget *AOwner)
    : QDialog(AOwner)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setBackgroundRole(QPalette::Button);
}

void TMessageBoxForm::CreateButtons(const QString &Msg, const QStringList &ButtonCaptions)
{
    const TDialogMetrics units(font());
    const QFontMetrics metrics(font());
    int buttonWidth = units.ButtonWidth;
    for (const QString &caption : ButtonCaptions)
        buttonWidth = std::max(buttonWidth,
                               metrics.horizontalAdvance(QString(caption).remove('&')) + 8);

    const QRect screen = QApplication::primaryScreen()->geometry();
    const int alignment = Qt::TextWordWrap | Qt::TextExpandTabs
                          | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    const QRect textRect = metrics.boundingRect(QRect(0, 0, screen.width() / 2, 0), alignment, Msg);
    const int iconTextWidth = textRect.width() + units.HorzSpacing + 32;
    const int iconTextHeight = std::max(textRect.height(), 32);
    const int n = int(ButtonCaptions.size());
    const int buttonRowWidth = n > 0 ? n * buttonWidth + (n - 1) * units.ButtonSpacing : 0;
    const int clientWidth = std::max(iconTextWidth, buttonRowWidth) + 2 * units.HorzMargin;
    const int clientHeight = iconTextHeight + units.ButtonHeight + units.VertSpacing
                             + 2 * units.VertMargin;
    setFixedSize(clientWidth, clientHeight);
    move(screen.width() / 2 - clientWidth / 2, screen.height() / 2 - clientHeight / 2);

    auto *image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image"));
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    image->setGeometry(units.HorzMargin, units.VertMargin, 32, 32);

    Message = new QLabel(Msg, this);
    Message->setObjectName(QStringLiteral("Message"));
    Message->setTextFormat(Qt::PlainText);
    Message->setWordWrap(true);
    int messageLeft = units.HorzMargin + 32 + units.HorzSpacing;
    if (layoutDirection() == Qt::RightToLeft) {
        Message->setAlignment(Qt::AlignRight | Qt::AlignTop);
        messageLeft = clientWidth - messageLeft - textRect.width();
    }
    Message->setGeometry(messageLeft, units.VertMargin, textRect.width(), textRect.height());

    int x = (clientWidth - buttonRowWidth) / 2;
    const int y = iconTextHeight + units.VertMargin + units.VertSpacing;
    for (int i = 0; i < n; ++i) {
        auto *button = new QPushButton(ButtonCaptions[i], this);
        button->setObjectName(QStringLiteral("Button%1").arg(i));
        button->setGeometry(x, y, buttonWidth, units.ButtonHeight);
        connect(button, &QPushButton::clicked, this, [this, i] { done(i + 1); });
        x += buttonWidth + units.ButtonSpacing;
    }
}

void TMessageBoxForm::reject()
{
    done(mrCancel);
}

void TMessageBoxForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        done(-1);
        return;
    }
    QDialog::keyPressEvent(event);
}
