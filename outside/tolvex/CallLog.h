#pragma once

#include <QString>

// The call log of the stand-in libraries: when TOLVEX_CALL_LOG names a file, every call of one
// of their objects appends a line "<object>.<operation> <arguments>" to it, so that tests see
// which calls arrived, with which arguments, in which order. Any thread; lines are whole.
void LogCall(const QString &AObject, const QString &AOperation, const QString &AArguments = {});
// The same for the log file that the environment variable AVariable names.
void LogCallTo(const char *AVariable,
               const QString &AObject,
               const QString &AOperation,
               const QString &AArguments = {});
