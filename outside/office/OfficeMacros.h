#pragma once

#include "platform/com/ComString.h"
#include "platform/com/Dispatch.h"

// Macros of the office stand-ins. The applications run their own stand-in macros by name; a test
// adds further ones through the export "OfficeRegisterMacro" of the application's library:
//
//   HRESULT OfficeRegisterMacro(const char16_t *name, TOfficeMacroProc proc, void *context)
//
// A macro registered under a name that exists replaces it; a null proc removes the name. Names
// compare ignoring case. The macro runs on the thread that called the application's Run, with
// the application's lock held, so it may drive the application through `application`.

// `document` is the name of the workbook or document the macro was found in ("REPORT.XLAM" for
// "REPORT.XLAM!CreateReport"; the active document for the word processor). A macro answers S_OK
// with its value in *result, or a failure with its message in *error (SysAllocQString), which
// the application reports as the macro's error.
using TOfficeMacroProc = HRESULT (*)(void *context,
                                     IDispatch *application,
                                     const char16_t *document,
                                     const Variant *args,
                                     uint32_t count,
                                     Variant *result,
                                     BSTR *error);
using OfficeRegisterMacroFunc = HRESULT (*)(const char16_t *name,
                                            TOfficeMacroProc proc,
                                            void *context);
