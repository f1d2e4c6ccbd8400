#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>

// The event loop of a preview program: with a PNG file name the shown window is rendered to that
// file once it has settled and the program ends (status 1 when the file cannot be written);
// without one the window stays for a few seconds, for a screenshot of the whole screen.
inline int RunPreview(QApplication &AApp, QWidget &AWindow, const QString &APng)
{
    if (APng.isEmpty()) {
        QTimer::singleShot(4000, &AApp, &QCoreApplication::quit);
    } else {
        QTimer::singleShot(500, &AApp, [&] {
            if (AWindow.grab().save(APng))
                AApp.quit();
            else
                AApp.exit(1);
        });
    }
    return AApp.exec();
}
