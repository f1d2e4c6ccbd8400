/*
 * Appends one line per call to the file an environment variable names, under one process-wide
 * mutex; LogCall is LogCallTo with TOLVEX_CALL_LOG.
 */
#include "outside/tolvex/CallLog.h"

#include <QFile>

#include <cstdlib>
#include <mutex>

void LogCall(const QString &AObject, const QString &AOperation, const QString &AArguments)
{
    LogCallTo("TOLVEX_CALL_LOG", AObject, AOperation, AArguments);
}

void LogCallTo(const char *AVariable,
               const QString &AObject,
               const QString &AOperation,
               const QString &AArguments)
{
    const char *const fileName = std::getenv(AVariable);
    // An unset or empty variable turns logging off; the variable is read on every call, and a file
    // that cannot be opened drops the line.
    if (!fileName || !*fileName)
        return;
    static std::mutex lock;
    const std::lock_guard guard(lock);
    QFile file(QString::fromLocal8Bit(fileName));
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    QString line = AObject + u'.' + AOperation;
    if (!AArguments.isEmpty())
        line += u' ' + AArguments;
    file.write((line + u'\n').toUtf8());
}
