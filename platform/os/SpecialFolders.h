#pragma once

#include <QString>

// The folders the product keeps its files in, read from the environment on every call so that
// tests and wrappers can redirect them. Paths are returned without a trailing separator.

// The user's home folder: $HOME, else the password database's entry.
QString HomePath();
// The roaming application data folder: $XDG_DATA_HOME when it is an absolute path, else
// <home>/.local/share.
QString RoamingAppDataPath();
// The temporary folder: $TMPDIR when set and not empty, else /tmp.
QString TempPath();
// The folder for per-user run-time files (locks, sockets): $XDG_RUNTIME_DIR, else the temporary
// folder.
QString RuntimePath();

// A file in the run-time folder named from a free text (a mutex or instance name): characters
// other than letters, digits, "-", "_" and "." become "_", and a hash of the exact text keeps
// names that differ only in replaced characters apart. The suffix is appended as given.
QString RuntimeFilePath(const QString &name, const QString &suffix);
