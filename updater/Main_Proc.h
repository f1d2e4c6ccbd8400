#pragma once

#include <QString>

// One update run of the updater and what surrounds it: waiting for the client that started the
// updater, and starting the client launcher again afterwards. Main thread only.

// A message box captioned with the application's title; AFlags: MB_ICONERROR or
// MB_ICONINFORMATION. Returns the button's result.
int ShowAppMessage(const QString &AText, unsigned AFlags);

// Runs one update: waits for the parent process, chooses the engine by the effective update
// kind (a share path selects the share, none the server) and brings the installation's required
// resources, but the updater itself, in line. AShowDone reports success in a message box. With
// /UPDATEMODE the client launcher is started afterwards, also after a failure. A failure is
// logged and shown, then raised again unless /UPDATEMODE is given.
void RunUpdate(bool AShowDone);

// Waits (about 100 seconds at most, with a progress window) until the process named by
// /ROOTPROCESS has ended. Raises Exception "Не дождались завершения родительского процесса" when
// it has not.
void WaitForParentProcess();

// Waits up to about 10 seconds for the client instance to end, then starts the client launcher
// detached with the updater's arguments minus /UPDATEMODE, plus /AFTERUPDATE.
void RestartClient();
