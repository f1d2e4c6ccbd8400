#pragma once

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

#include <memory>

// Routes the process's dialogs to a log file for the life of the object and answers them with
// the given list (empty: each dialog's default).
class DialogLog
{
public:
    explicit DialogLog(const QByteArray &answers = {})
        : FLog(FDir.filePath(QStringLiteral("dialogs.jsonl")).toLocal8Bit())
        , FLogEnv("BASALT_DIALOG_LOG", FLog)
        , FAnswersEnv("BASALT_DIALOG_ANSWERS", answers)
    {}

    QList<QJsonObject> Entries() const
    {
        QList<QJsonObject> entries;
        QFile file(QString::fromLocal8Bit(FLog));
        if (!file.open(QIODevice::ReadOnly))
            return entries;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                entries.append(QJsonDocument::fromJson(line).object());
        }
        return entries;
    }

private:
    QTemporaryDir FDir;
    QByteArray FLog;
    ScopedEnv FLogEnv;
    ScopedEnv FAnswersEnv;
};
