// The stand-ins of the macros that the client's reports run in the spreadsheet.
#include "outside/office/Excel.h"

void RegisterExcelStandInMacros(TOfficeMacros &) {}
