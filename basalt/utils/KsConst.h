#pragma once

#include "basalt/basalt_export.h"

#include "platform/core/ResourceString.h"

// The user-visible messages of the Office reports, replaceable at run time like every resource
// string of the library.

// A report is started while the previous one of the same component still runs.
BASALT_EXPORT extern TResourceString SReportAppInReportingNow;
// The spreadsheet or word-processor application cannot be found, attached to or started.
BASALT_EXPORT extern TResourceString SMSExcelInitializationError;
BASALT_EXPORT extern TResourceString SMSWordInitializationError;
// The macro library cannot be opened or added (library file name, search folder).
BASALT_EXPORT extern TResourceString SExcelXLANotFound;
// A Word template cannot be opened (template file name, search folder).
BASALT_EXPORT extern TResourceString SReportAppTemplateNotFound;
// A workbook of a macro function cannot be opened (file name, search folder).
BASALT_EXPORT extern TResourceString SReportAppFileNotFound;
