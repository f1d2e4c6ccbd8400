/*
 * Keeps forms on the desktop and commits pending edits. MakeVisibleByDeskTop takes the union of
 * all screen rectangles, may shrink the form to that size, and then places each axis on its own
 * through MoveInto. PostEdit sends a focus-out and then a focus-in to the focused widget inside a
 * control.
 */
#include "basalt/controls/NLib.Vcl.Helpers.h"

#include <QApplication>
#include <QFocusEvent>
#include <QScreen>
#include <QWidget>

namespace {

// Starting from a null QRect, the first union gives the first screen's rectangle. Screens of
// different sizes or offsets leave areas in the result that no screen covers.
QRect Desktop()
{
    QRect desktop;
    for (const QScreen *screen : QGuiApplication::screens())
        desktop = desktop.united(screen->geometry());
    return desktop;
}

// The new start of a span [start, start + size) on the desktop span [low, high).
int MoveInto(int start, int size, int low, int high, bool partial)
{
    // With partial, a span counts as before low only when it ends at or before low. Without
    // partial, any part before low is enough.
    const bool beforeLow = partial ? start + size <= low : start < low;
    const bool afterHigh = partial ? start >= high : start + size > high;
    if (beforeLow)
        return low;
    // For example, start 1900 and size 300 on [0, 1920) without partial gives 2200 > 1920, so the
    // start becomes 1620. A span wider than the desktop gets low.
    if (afterHigh)
        return std::max(low, high - size);
    return start;
}

} // namespace

void TFormPr::PostEdit(QWidget *Control)
{
    if (!Control)
        return;
    // Only a focused widget within Control gets the events; focus elsewhere in the window is left
    // alone.
    QWidget *active = Control->window()->focusWidget();
    if (!active || !(active == Control || Control->isAncestorOf(active)))
        return;
    // Both events are sent directly, not posted, so the widget handles them before PostEdit
    // returns and the real focus never moves.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(active, &focusOut);
    QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(active, &focusIn);
}

void TFormPr::MakeVisibleByDeskTop(QWidget *Form, bool APartial, bool AFitSize)
{
    const QRect desktop = Desktop();
    QRect bounds = Form->geometry();
    if (AFitSize) {
        bounds.setWidth(std::min(bounds.width(), desktop.width()));
        bounds.setHeight(std::min(bounds.height(), desktop.height()));
    }
    // QRect::right() is left() + width() - 1, so adding 1 gives the exclusive end that MoveInto
    // expects.
    bounds.moveLeft(
            MoveInto(bounds.left(), bounds.width(), desktop.left(), desktop.right() + 1, APartial));
    bounds.moveTop(
            MoveInto(bounds.top(), bounds.height(), desktop.top(), desktop.bottom() + 1, APartial));
    Form->setGeometry(bounds);
}

void TFormPr::MakeVisibleByDeskTop(QWidget *Form, bool APartial)
{
    // A fixed-size form has equal minimum and maximum sizes, so it is moved but never cut down.
    const bool sizeable = Form->minimumSize() != Form->maximumSize();
    MakeVisibleByDeskTop(Form, APartial, sizeable);
}
