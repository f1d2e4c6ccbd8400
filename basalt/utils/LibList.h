#pragma once

#include "basalt/basalt_export.h"
#include "platform/com/DynamicLibrary.h"

#include <QString>

// The libraries a module loads by name for the rest of the process: each successful load is
// recorded, and all of them are released together, in the reverse order of loading, by
// qorUnloadLibraries or when the library ends. Main thread only.

// Loads the library (see LoadLibrary for where it is looked for) and records the name; returns
// nullptr, recording nothing, when it does not load (the reason is in the thread's last error).
// An empty name raises EAssertionFailed.
BASALT_EXPORT HMODULE qorLoadLibrary(const QString &libName);
// Releases every recorded library from the last loaded to the first, also past one that fails to
// release, and forgets them.
BASALT_EXPORT void qorUnloadLibraries();
