#pragma once

#include "tests/platform/gui/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

inline QStringList Strings(const QJsonValue &array)
{
    QStringList result;
    for (const QJsonValue &value : array.toArray())
        result.append(value.toString());
    return result;
}

// Runs `user` on the modal dialog once it is up, as a person at the keyboard would.
inline void WhenModal(std::function<void(QWidget &dialog)> user)
{
    QTimer::singleShot(0, qApp, [user = std::move(user)] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (dialog)
            user(*dialog);
    });
}

// Types the text into the widget one key at a time, Cyrillic letters included.
inline void TypeText(QWidget *widget, const QString &text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Where a test leaves the pictures of the windows it rendered, for a person to look at.
inline QString RenderPath(const QString &name)
{
    const QString folder = qEnvironmentVariable("BASALT_RENDER_DIR", QDir::tempPath());
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}
