#pragma once

#include <QString>

#include <functional>

// The start-up the updater shares with the client modules: the client ini file, the control
// libraries, the name variables and the versioned registry root, the instance handling, the
// updater's parameters and the format settings. Main thread only.

// Runs the shared start-up for the client launcher AClientExeFile (a full path). AShutdownProc is
// called when the user's session ends; the updater passes none. Raises what loading the
// parameters raises and the COM registration errors of the control libraries.
void InitClientEnvironment(const QString &AClientExeFile, std::function<void()> AShutdownProc);

// Registers the COM classes of the control libraries in the updater's folder AUpdaterDir: the
// ";"-separated masks of the client ini's "LibPath" (a quoted mask may hold blanks), or every
// "*.ocx" when it is empty. Raises the registration's errors.
void LoadOcxLibraries(const QString &AUpdaterDir);

// The versioned registry root for a launcher of version AMajor.AMinor: (ABaseKey + "3.2") joined
// with ARegName, + "\". When that key does not exist the key of the previous minor version (or
// the one before it) is copied to it first, so the settings carry over to a new version.
QString MigrateVersionedRegRootKey(const QString &ABaseKey,
                                   const QString &ARegName,
                                   int AMajor,
                                   int AMinor);

// Sets InstanceName, listens on the instance channel (another start brings this one to the
// front) and handles the end of the user's session: both log lines, AShutdownProc, and the end
// of the message loop. Stays in force until UninstallInstanceHandling.
void InstallInstanceHandling(std::function<void()> AShutdownProc);
void UninstallInstanceHandling();

// False with /INSTANCE; true while some process holds the mutex InstanceName; otherwise, with
// ACreate, true when that mutex cannot be taken.
bool IsClientInstanceRunning(bool ACreate);

// AppTitle from the program's version resource, and the fixed date, time and number formats:
// "dd.mm.yyyy", "hh:mm:ss", "." decimals and " " thousands.
void ApplyFormatSettings();
