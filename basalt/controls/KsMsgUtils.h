#pragma once

#include "basalt/basalt_export.h"

#include <QStringList>

// Asks Msg with one button per text of Values and returns the number of the answer: i + 1 for
// Values[i], -1 for Esc, 2 when the window is closed by its close box. Captioned Caption, or the
// application title when Caption is empty. Through the dialog driver (unanswered: -1); main
// thread only.
BASALT_EXPORT int ChooseDialog(const QString &Msg,
                               const QStringList &Values,
                               const QString &Caption);

// Asks for one line of text (at most 255 characters) with OK and Cancel. On OK the text goes to
// Value and the result is true; otherwise Value is left alone. Through the dialog driver
// (unanswered: OK with Value as it is); main thread only.
BASALT_EXPORT bool InputQuery(const QString &ACaption, const QString &APrompt, QString &Value);
