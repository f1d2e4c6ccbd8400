#pragma once

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Turns the dialog driver on for one test: dialogs go to a fresh log file and are answered from
// `answers`.
class DialogLog
{
public:
    explicit DialogLog(const QByteArray &answers = {})
        : FLog("BASALT_DIALOG_LOG", QFile::encodeName(FDir.filePath("dialogs.jsonl")))
        , FAnswers("BASALT_DIALOG_ANSWERS", answers)
    {}

    // The lines logged so far, each parsed.
    QList<QJsonObject> Lines() const
    {
        QFile file(FDir.filePath("dialogs.jsonl"));
        QList<QJsonObject> lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonDocument document = QJsonDocument::fromJson(line);
            EXPECT_TRUE(document.isObject()) << line.toStdString();
            lines.append(document.object());
        }
        return lines;
    }

private:
    QTemporaryDir FDir;
    ScopedEnv FLog;
    ScopedEnv FAnswers;
};
