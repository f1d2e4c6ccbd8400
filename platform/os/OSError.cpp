/*
 * Wraps errno as the calling thread's last error and turns a code into its text or into an
 * EOSError that keeps the code. SysErrorMessage reads the pointer that the GNU strerror_r returns
 * rather than the buffer.
 */
#include "platform/os/OSError.h"

#include "platform/core/Exception.h"

#include <cerrno>
#include <cstring>

int GetLastOSError()
{
    return errno;
}

void SetLastOSError(int code)
{
    errno = code;
}

QString SysErrorMessage(int code)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in the buffer.
    const char *text = strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

void RaiseLastOSError()
{
    RaiseLastOSError(GetLastOSError());
}

void RaiseLastOSError(int code)
{
    // A code of 0 has no system text, so a fixed message takes its place.
    if (code == 0)
        throw EOSError(QStringLiteral("A call to an OS function failed"), 0);
    throw EOSError(QStringLiteral("System Error.  Code: %1.\r\n%2")
                           .arg(code)
                           .arg(SysErrorMessage(code)),
                   static_cast<uint32_t>(code));
}

bool OSCheck(bool result)
{
    if (!result)
        RaiseLastOSError();
    return result;
}
