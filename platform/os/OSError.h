#pragma once

#include <QString>

// The system's error codes as the product sees them: the calling thread's last error (errno),
// its text, and the EOSError exception built from it. Functions of this layer that report
// failure as false leave the reason here, as the system calls do.

// The calling thread's last system error code (errno).
int GetLastOSError();
// Sets the calling thread's last error code; for functions that must report a reason of their own.
void SetLastOSError(int code);

// The system's text for an error code.
QString SysErrorMessage(int code);

// Raises EOSError "System Error.  Code: <code>.\r\n<text>" for the calling thread's last error, or
// for the given code; a code of 0 raises "A call to an OS function failed".
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(int code);

// Returns the result unchanged when it is true; raises the last error (RaiseLastOSError) when
// false.
bool OSCheck(bool result);
