#pragma once

#include "basalt/basalt_export.h"

#include <QString>

class TStringList;

// The process's command-line arguments (without the program path) as one process-wide list of
// switches of the form "name" or "name:value", names compared ignoring case. Built when the
// library starts; read by any thread; RemoveParam is meant for start-up code on the main thread.

// True when an argument is "Name:value" or equals Name as a whole (ignoring case).
BASALT_EXPORT bool IsParamSpecified(const QString &Name);
// The text after the first ":" of the first "Name:..." argument, empty for a bare Name, else
// Default.
BASALT_EXPORT QString GetParamValue(const QString &Name, const QString &Default);
// Deletes the argument that equals Name as a whole; raises EStringListError when there is none.
BASALT_EXPORT void RemoveParam(const QString &Name);
// The remaining arguments joined by blanks, quoted where they contain blanks, controls or quotes.
BASALT_EXPORT QString GetParamStr();
// The list itself, for start-up code that replaces the arguments (and for tests).
BASALT_EXPORT TStringList &ParamList();
