#pragma once

#include "basalt/basalt_export.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

// A developer aid that copies the name of the active window's form to the clipboard, so that a
// developer finds its source from the running program. (The developer-mode switch itself is
// IsDeveloperMode in NSysUtils.)

// While the chord Alt + Ctrl + "\" + U (or + C) is held, copies the form name of the active window
// ("unit <name>" for U, "<class> =" for C), writes both lines to the debug output and says so in
// an information box. The form name is the window's object name (its class name when it has
// none) and its class name, "name.class".
//
// One instance per process, made by Activate and owned by the application object (it goes with
// it). Main thread only. It watches the application's key events to know which keys are held and
// checks the chord whenever the main thread's event loop is about to wait, at most every 500 ms.
class BASALT_EXPORT TActiveFormNameHelper : public QObject
{
    Q_OBJECT

public:
    // Makes the instance when there is none; needs the QApplication.
    static void Activate();
    // The instance, or null before Activate.
    static TActiveFormNameHelper *Instance() { return FInstance; }

    // True when Alt, Ctrl, the "\" key and the given key (a Qt::Key) are all held down now.
    bool IsKeysPressed(int key) const;
    // "name.class" of the active window, else of the active modal window, else of the focused
    // widget; empty when there is none.
    static QString GetActiveFormInfo();
    // Splits the info at its last "." and copies the unit line (for Qt::Key_U) or the class line
    // (Qt::Key_C) to the clipboard, then tells the user. Nothing for an empty info.
    void ProcessActiveFormInfo(const QString &info, int key);
    // The idle check: skipped when re-entered or within 500 ms of the last one.
    void OnAppIdle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TActiveFormNameHelper(QObject *parent);

    static QPointer<TActiveFormNameHelper> FInstance;

    qint64 FLastCheckTick = 0;
    bool FInProcess = false;
    QSet<int> FHeldKeys;
};
