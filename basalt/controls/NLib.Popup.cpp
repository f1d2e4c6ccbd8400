#include "basalt/controls/NLib.Popup.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

TNCustomPopup::TNCustomPopup(QWidget *AOwner)
    : QFrame(AOwner->window(), Qt::Tool | Qt::FramelessWindowHint)
    , FOwnerControl(AOwner)
{
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setFocusPolicy(Qt::StrongFocus);
}

void TNCustomPopup::ShowPopup()
{
    FPrevActiveWindow = QApplication::activeWindow();
    FModalResult = mrNone;
    show();
    raise();
    activateWindow();
    while (isVisible() && !QCoreApplication::closingDown()) {
        if (FModalResult != mrNone
            || QGuiApplication::applicationState() != Qt::ApplicationActive) {
            CloseUp();
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void TNCustomPopup::CloseUp()
{
    hide();
}

void TNCustomPopup::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // Losing the activation to any window other than the popup itself closes it.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        CloseUp();
}

void TNCustomPopup::keyPressEvent(QKeyEvent *event)
{
    // Alt alone, or with Enter or Space, is dropped: it must not reach the owner's form and open
    // its menu or press its default button while the popup is up.
    const bool alt = event->modifiers() & Qt::AltModifier;
    const int key = event->key();
    if (key == Qt::Key_Alt
        || (alt && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space))) {
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}
