#pragma once

#include "updater/server/NServerResult.h"

#include <functional>

// The standard handling of server errors, installed in TNServerErrorHandlers at start-up before
// any handler of a module:
// - the default handler asks about ignorable errors with the server error dialog: "Да" repeats the
//   call with the error's ignore marks, "Да для всех" with their codes only, "Нет" ends the call
//   with the silent abort;
// - code 8 (the session has ended on the server): the reconnect hook (ServerServices::Reconnect)
// decides whether to repeat;
//   without one, or when it declines, the application's main window is closed;
// - E_ABORT (the connection is lost): asks whether to reconnect and repeat.
// The code handlers take the session's interactive lock; while another handler holds it they
// leave the error to the default handler. Main thread.

// Registers the standard handlers in TNServerErrorHandlers, replacing what is registered for their
// codes and the default handler. The application calls it once at start-up, where it installs its
// log sinks; calling it again changes nothing.
void InstallStandardServerErrorHandlers();
