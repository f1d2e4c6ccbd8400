/*
 * Implements the exception classes: each keeps its message as a QString plus a UTF-8 copy that
 * what() returns, and Abort and Assert raise EAbort and EAssertionFailed.
 */
#include "platform/core/Exception.h"

#include <utility>

Exception::Exception(QString message)
    : FMessage(std::move(message))
    , FWhat(FMessage.toUtf8())
{}

Exception::~Exception() = default;

void Exception::SetMessage(const QString &message)
{
    FMessage = message;
    // The UTF-8 copy is rebuilt together with the message so that what() keeps matching Message();
    // a pointer from an earlier what() call does not hold after this.
    FWhat = message.toUtf8();
}

const char *Exception::what() const noexcept
{
    return FWhat.constData();
}

EAbort::EAbort()
    : Exception(QStringLiteral("Operation aborted"))
{}

EAbort::EAbort(QString message)
    : Exception(std::move(message))
{}

EOSError::EOSError(QString message, uint32_t errorCode)
    : Exception(std::move(message))
    , FErrorCode(errorCode)
{}

EOleSysError::EOleSysError(QString message, int32_t errorCode)
    : EOleError(std::move(message))
    , FErrorCode(errorCode)
{}

void Abort()
{
    throw EAbort();
}

void Assert(bool condition)
{
    if (!condition)
        throw EAssertionFailed(QStringLiteral("Assertion failure"));
}
