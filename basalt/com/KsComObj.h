#pragma once

#include "basalt/basalt_export.h"

#include "platform/com/ComBase.h"
#include "platform/com/TypeLib.h"
#include "platform/core/Currency.h"

#include <QString>

#include <cstdint>

// Creating COM objects from the libraries that ship with the installation, without registering
// them in the registry. A process-wide table, filled from the type libraries of chosen files,
// maps "LIBRARY.CLASS" (upper case) to each creatable class's identifier and the identifier to
// the file that serves it; creation by identifier loads that file and asks its DllGetClassObject
// directly. Classes that are not in the table are created through the registry.
//
// Threads: the tables are not locked. Register on the main thread at start-up; lookups and
// creation from other threads must not overlap with a registration. Libraries loaded for creation
// stay loaded until the process ends.

// Registers the classes of every entry of the folder matching the mask (folders included), in the
// order the file system lists them; the first failure ends the run and propagates. An empty folder
// searches the current folder and registers the entries by their bare names.
BASALT_EXPORT void ProcessFiles(const QString &Folder, const QString &Mask);
// Registers the coclasses of the file's type library under the file name as given. A later
// registration of the same class name or identifier replaces the earlier one.
// Raises EOleSysError for a file without a type library (or missing).
BASALT_EXPORT void ProcessFile(const QString &FileName);
// The file's type library; EOleSysError with the loader's code when it cannot be loaded.
BASALT_EXPORT ComPtr<ITypeLib> LoadTypeLibrary(const QString &FileName);

// The identifier registered for "library.class" (any case); EOleError
// "Класс <name> не зарегистрирован." when there is none.
BASALT_EXPORT TGUID ResolveComObj(const QString &ClassName);
// True with the registered file of the class.
BASALT_EXPORT bool GetComObjModuleName(const TGUID &ClassID, QString &FileName);

// A new object of the class named "library.class" (ResolveComObj, then creation by identifier).
BASALT_EXPORT ComPtr<IUnknown> CreateComObj(const QString &ClassName);
// A new object of a registered class from its file, or of any other class through the registry.
// For a registered class: a file that does not load or lacks DllGetClassObject raises the system
// error (EOSError), a failing DllGetClassObject EOleError "Не найдена подходящая class factory...",
// a failing CreateInstance EOleSysError with its code; each with the message extended by the
// library and the class. Otherwise a failing registry creation raises EOleError
// "Класс {...} не зарегистрирован.". Never returns an empty pointer.
BASALT_EXPORT ComPtr<IUnknown> CreateComObj(const TGUID &ClassID);

// The currency's integer part (truncated toward zero): 12.3456 gives 12, -0.5 gives 0.
BASALT_EXPORT int64_t CurrToInt64(Currency Value);
// The currency equal to the integer.
BASALT_EXPORT Currency Int64ToCurr(int64_t Value);
