#pragma once

#include "platform/gui/ModalResult.h"

#include <QJsonObject>
#include <QList>
#include <QString>

class QDialog;

// The icon a dialog shows; its name is what the dialog log records.
enum class TDialogIcon { None, Error, Warning, Information, Question };

QString DialogIconName(TDialogIcon icon);

// One button of a dialog: its caption (or name) and the modal result it gives.
struct TDialogButton
{
    QString Caption;
    TModalResult Result = mrNone;
};

// What the dialog driver records of a dialog and how it answers it when nobody is there to click.
struct TDialogDescription
{
    QString Caption;
    QString Text;
    TDialogIcon Icon = TDialogIcon::None;
    QList<TDialogButton> Buttons;
    // The result of the default button: the answer when the answer list has run out.
    TModalResult DefaultResult = mrNone;
    // Further fields for the log line (for example "details"); they never replace the ones above.
    QJsonObject Extra;
};

// The single entry point of every message box and modal dialog, so that unattended runs can be
// driven and checked. When BASALT_DIALOG_LOG names a file, no dialog is shown: each one is
// appended to that file as one JSON line (caption, text, icon, buttons, result, ...) and answered
// with the next number of BASALT_DIALOG_ANSWERS (comma-separated modal results, consumed in order
// by all the dialogs of the process: each answer is taken off the variable) or, when the list has
// run out or is not a list of numbers, with its default result. Otherwise dialogs run for real.
// The list is read again at each dialog, so a list set anew starts from its first number.
//
// Main thread only, as the dialogs themselves. Every process appends its lines with one write to a
// file opened for appending, so several processes can share one log. A log that cannot be written
// is reported with qWarning and the dialog is still answered: an unattended run must not stop.
class DialogDriver
{
public:
    DialogDriver() = delete;

    // Whether dialogs are answered from the environment instead of being shown.
    static bool Active();

    // Runs `dialog` modally and returns its modal result. When the driver is active the dialog is
    // not shown: it is logged from `description`, answered, and its result set to the answer.
    static TModalResult ExecModal(QDialog &dialog, const TDialogDescription &description);

    // Logs and answers a dialog that exists only as a description; the driver must be active.
    // Message boxes go this way, so that no widget is built for an unattended run.
    static TModalResult Answer(const TDialogDescription &description);
};
