#pragma once

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>
#include <QTest>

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

// Types a script as a person at the keyboard does: each key goes down in the widget that has the
// focus and comes up in the one that has it then. Plain characters are typed as they are, {NAME}
// is a key (BS, DEL, LEFT, RIGHT, UP, DOWN, HOME, END, ESC, TAB, F3, ALL for Ctrl+A, PASTE for
// Ctrl+V).
inline void TypeKeys(const QString &script)
{
    static const QHash<QString, QPair<Qt::Key, Qt::KeyboardModifiers>> keys = {
            {"BS", {Qt::Key_Backspace, Qt::NoModifier}},
            {"DEL", {Qt::Key_Delete, Qt::NoModifier}},
            {"LEFT", {Qt::Key_Left, Qt::NoModifier}},
            {"RIGHT", {Qt::Key_Right, Qt::NoModifier}},
            {"UP", {Qt::Key_Up, Qt::NoModifier}},
            {"DOWN", {Qt::Key_Down, Qt::NoModifier}},
            {"HOME", {Qt::Key_Home, Qt::NoModifier}},
            {"END", {Qt::Key_End, Qt::NoModifier}},
            {"ESC", {Qt::Key_Escape, Qt::NoModifier}},
            {"TAB", {Qt::Key_Tab, Qt::NoModifier}},
            {"F3", {Qt::Key_F3, Qt::NoModifier}},
            {"ALL", {Qt::Key_A, Qt::ControlModifier}},
            {"PASTE", {Qt::Key_V, Qt::ControlModifier}},
    };
    for (int i = 0; i < script.size(); ++i) {
        QWidget *target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        if (script[i] == u'{') {
            const int close = int(script.indexOf(u'}', i));
            const QString name = script.mid(i + 1, close - i - 1);
            ASSERT_TRUE(keys.contains(name)) << name.toStdString();
            QTest::keyPress(target, keys[name].first, keys[name].second);
            QTest::keyRelease(QApplication::focusWidget(), keys[name].first, keys[name].second);
            i = close;
        } else {
            QTest::keyPress(target, script[i].toLatin1());
            QTest::keyRelease(QApplication::focusWidget(), script[i].toLatin1());
        }
    }
}
