#pragma once

#include "basalt/basalt_export.h"

#include <QString>

#include <atomic>

// The exception trace of the process. From the moment the library is in the process, every
// exception of the general exception class (Exception and its descendants) that is thrown is
// traced: its class, message, the place it was raised and the frames that led there. The last
// trace is kept in LastStackTrace; until the program declares its start-up complete
// (ApplicationInited), the trace also replaces the exception's message, so that a failure during
// start-up shows where it happened. The silent abort ("Operation aborted") is never traced and
// never changed.
//
// The trace text, lines separated by CR LF and no line break at the end:
//   Exception <class>: <message>
//     at <unit>.<function> (<file>:<line>) $<address>      the raise location
//     at <unit>.<function> (<file>:<line>) $<address>      one line per calling frame, innermost
//     first
// The unit is the source file's name without its extension (the module's file name where there
// is no line information); unknown parts are "?" and line 0.
//
// Any thread may throw and read; the trace is one process-wide text, so with several threads it
// is the trace of the most recent exception of any thread. The exception whose message is
// replaced always gets its own trace.

// False at start; the program sets it once its start-up is complete.
BASALT_EXPORT extern std::atomic<bool> ApplicationInited;

// The trace of the most recent traced exception; empty before the first one. Once start-up is
// complete the frames are only recorded when an exception is thrown and resolved to names here,
// on first read, so that throwing stays cheap.
BASALT_EXPORT QString LastStackTrace();
