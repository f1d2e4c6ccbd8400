#pragma once

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>

// Turns the dialog driver on for one test: dialogs go to a fresh log file and are answered from
// `answers` (empty: each dialog's default).
class DialogLog
{
public:
    explicit DialogLog(const QByteArray &answers = {})
        : FLog("BASALT_DIALOG_LOG", QFile::encodeName(FDir.filePath("dialogs.jsonl")))
        , FAnswers("BASALT_DIALOG_ANSWERS", answers)
    {}

    QList<QJsonObject> Lines() const
    {
        QFile file(FDir.filePath("dialogs.jsonl"));
        QList<QJsonObject> lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        return lines;
    }

private:
    QTemporaryDir FDir;
    ScopedEnv FLog;
    ScopedEnv FAnswers;
};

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

// Where a test leaves the pictures of the windows it rendered, for a person to look at.
inline QString RenderPath(const QString &name)
{
    const QString folder = qEnvironmentVariable("BASALT_RENDER_DIR", QDir::tempPath());
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}
