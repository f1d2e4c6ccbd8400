#pragma once

#include <QString>

// Loading shared libraries at run time, as the COM runtime and its hosts need it. Failures leave
// the reason in the calling thread's last error (OSError.h): ENOENT for a file that does not
// exist, ELIBBAD for one that exists but does not load, ENOSYS for a missing export.
// Any thread may call these.

// An opaque handle of a loaded library; nullptr is no library.
using HMODULE = void *;

// Loads a library, or takes one more reference to it when it is loaded already (a path whose file
// is gone fails with ENOENT, loaded or not). "\" in the name
// separates levels like "/"; a name without a separator is looked for the way the product's
// platform looks for libraries: in the program's folder, then in the current folder, then where
// the system keeps its libraries. Symbols are resolved at once and stay local to the library.
HMODULE LoadLibrary(const QString &fileName);
// Drops one reference; the library is unloaded with the last one.
bool FreeLibrary(HMODULE module);
// The address of an export, or nullptr.
void *GetProcAddress(HMODULE module, const char *name);
// The file of the loaded library that contains the address (a function or variable of it).
QString GetModuleFileNameOf(const void *address);
// The loader's text of the last failure of the functions above on this thread (the missing
// dependency, the wrong architecture, the missing symbol), else the system's text for the error.
QString DynamicLibraryErrorText();
