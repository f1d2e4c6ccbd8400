/*
 * Implements the form-name developer aid. An application-wide event filter records which keys are
 * held in FHeldKeys. A slot on the main dispatcher's aboutToBlock signal, limited by
 * FLastCheckTick and FInProcess, checks the chord against that set for U and then C. For each key
 * held, the slot passes the active widget's "name.class" to ProcessActiveFormInfo, which copies
 * one line to the clipboard and shows a box.
 */
#include "basalt/utils/DebugMode_Utils.h"

#include "platform/gui/Application.h"
#include "platform/gui/MessageBox.h"
#include "platform/os/Environment.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QWidget>

#include <chrono>

namespace {

constexpr qint64 kCheckIntervalMs = 500;

qint64 TickCount()
{
    using namespace std::chrono;
    // A steady clock is used, so changes of the wall clock do not disturb the 500 ms gap.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString FormInfo(const QWidget *widget)
{
    const QString className = QString::fromLatin1(widget->metaObject()->className());
    // For example, a widget with no object name whose class is QDialog gives "QDialog.QDialog".
    const QString name = widget->objectName().isEmpty() ? className : widget->objectName();
    return name + QLatin1Char('.') + className;
}

} // namespace

// The QPointer turns null when the application object deletes the instance, so Activate can then
// make a new one.
QPointer<TActiveFormNameHelper> TActiveFormNameHelper::FInstance;

TActiveFormNameHelper::TActiveFormNameHelper(QObject *parent)
    : QObject(parent)
{
    // A filter on the application object sees the events of every object in the application, so
    // key events are caught whatever widget has the focus.
    qApp->installEventFilter(this);
    connect(QAbstractEventDispatcher::instance(qApp->thread()),
            &QAbstractEventDispatcher::aboutToBlock,
            this,
            &TActiveFormNameHelper::OnAppIdle);
}

void TActiveFormNameHelper::Activate()
{
    if (!FInstance)
        FInstance = new TActiveFormNameHelper(qApp);
}

bool TActiveFormNameHelper::eventFilter(QObject *watched, QEvent *event)
{
    // A key event reaches the filter once per object it is delivered to; the set does not mind.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        // Auto-repeat presses and releases are skipped, so a key being held stays in the set while
        // it repeats.
        if (!keyEvent->isAutoRepeat()) {
            if (event->type() == QEvent::KeyPress)
                FHeldKeys.insert(keyEvent->key());
            else
                FHeldKeys.remove(keyEvent->key());
        }
    } else if (event->type() == QEvent::ApplicationDeactivate) {
        // Keys released in another program never come back here.
        FHeldKeys.clear();
    }
    // The event is always passed on; the filter only observes.
    return QObject::eventFilter(watched, event);
}

bool TActiveFormNameHelper::IsKeysPressed(int key) const
{
    // The modifiers are queried from the system at call time; only the backslash and the given key
    // come from the tracked set.
    const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
    return modifiers.testFlag(Qt::AltModifier) && modifiers.testFlag(Qt::ControlModifier)
           && FHeldKeys.contains(Qt::Key_Backslash) && FHeldKeys.contains(key);
}

QString TActiveFormNameHelper::GetActiveFormInfo()
{
    for (const QWidget *widget : {QApplication::activeWindow(),
                                  QApplication::activeModalWidget(),
                                  QApplication::focusWidget()}) {
        if (widget)
            return FormInfo(widget);
    }
    return QString();
}

void TActiveFormNameHelper::ProcessActiveFormInfo(const QString &info, int key)
{
    if (info.isEmpty())
        return;
    // For example, "MainForm.TMainForm" gives the lines "unit MainForm" and "TMainForm =".
    const qsizetype dot = info.lastIndexOf(QLatin1Char('.'));
    const QString unitLine = QStringLiteral("unit ") + info.left(dot);
    const QString classLine = info.mid(dot + 1) + QStringLiteral(" =");
    qDebug().noquote() << unitLine + QLatin1Char(' ') + classLine;

    // Any key other than C copies the unit line.
    const QString copied = key == Qt::Key_C ? classLine : unitLine;
    QGuiApplication::clipboard()->setText(copied);
    Application().MessageBox(
            QStringLiteral("Following Info About Screen.Active[Custom][Form|Contol] Was Copied "
                           "to Clipboard: \"%1\"")
                    .arg(copied),
            QString(),
            MB_OK | MB_ICONINFORMATION);
}

void TActiveFormNameHelper::OnAppIdle()
{
    const qint64 now = TickCount();
    // FInProcess stops a nested check when the message box's own event loop goes idle.
    if (FInProcess || now - FLastCheckTick <= kCheckIntervalMs)
        return;
    FInProcess = true;
    // The guard stamps the time after the check, so the 500 ms count starts once any message box
    // has closed. The guard also clears FInProcess when a call throws.
    const auto done = qScopeGuard([this] {
        FLastCheckTick = TickCount();
        FInProcess = false;
    });
    // U is checked before C, so with both keys held the user gets two boxes.
    for (const int key : {int(Qt::Key_U), int(Qt::Key_C)}) {
        if (IsKeysPressed(key))
            ProcessActiveFormInfo(GetActiveFormInfo(), key);
    }
}
