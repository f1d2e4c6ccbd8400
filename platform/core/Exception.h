#pragma once

#include "platform/platform_export.h"

#include <QString>

#include <cstdint>
#include <exception>

// The exception hierarchy of the platform layer. Every failure that the product reports is an
// Exception: it has a class name (shown in traces and logs) and a user-facing message. The
// product's own exceptions (ENError) derive from it as well.
class PLATFORM_EXPORT Exception : public std::exception
{
public:
    explicit Exception(QString message);
    ~Exception() override;

    virtual const char *ClassName() const { return "Exception"; }
    const QString &Message() const { return FMessage; }
    // Handlers may replace the message of an exception in flight (the start-up trace does).
    void SetMessage(const QString &message);

    const char *what() const noexcept override;

private:
    QString FMessage;
    QByteArray FWhat;
};

// Declares an exception class that adds nothing but its class name.
#define QOR_DECLARE_EXCEPTION(Name, Base) \
    class PLATFORM_EXPORT Name : public Base \
    { \
    public: \
        using Base::Base; \
        const char *ClassName() const override { return #Name; } \
    }

// The silent abort: the top-level handlers do not report it.
class PLATFORM_EXPORT EAbort : public Exception
{
public:
    EAbort();
    explicit EAbort(QString message);
    const char *ClassName() const override { return "EAbort"; }
};

QOR_DECLARE_EXCEPTION(EConvertError, Exception);
QOR_DECLARE_EXCEPTION(EIntOverflow, Exception);
QOR_DECLARE_EXCEPTION(EAssertionFailed, Exception);
QOR_DECLARE_EXCEPTION(EArgumentException, Exception);
QOR_DECLARE_EXCEPTION(EEncodingError, Exception);
QOR_DECLARE_EXCEPTION(EListError, Exception);
QOR_DECLARE_EXCEPTION(EStringListError, Exception);
QOR_DECLARE_EXCEPTION(EInOutError, Exception);
QOR_DECLARE_EXCEPTION(EStreamError, Exception);
QOR_DECLARE_EXCEPTION(EFOpenError, EStreamError);
QOR_DECLARE_EXCEPTION(EFCreateError, EStreamError);
QOR_DECLARE_EXCEPTION(EFilerError, EStreamError);
QOR_DECLARE_EXCEPTION(EReadError, EFilerError);
QOR_DECLARE_EXCEPTION(EWriteError, EFilerError);
QOR_DECLARE_EXCEPTION(ERegistryException, Exception);
QOR_DECLARE_EXCEPTION(EOleError, Exception);

// An operating-system error: the system's error code and its text.
class PLATFORM_EXPORT EOSError : public Exception
{
public:
    EOSError(QString message, uint32_t errorCode);
    const char *ClassName() const override { return "EOSError"; }
    uint32_t ErrorCode() const { return FErrorCode; }

private:
    uint32_t FErrorCode;
};

// A failed COM call: the HRESULT it returned.
class PLATFORM_EXPORT EOleSysError : public EOleError
{
public:
    EOleSysError(QString message, int32_t errorCode);
    const char *ClassName() const override { return "EOleSysError"; }
    int32_t ErrorCode() const { return FErrorCode; }

private:
    int32_t FErrorCode;
};

// Raises the silent abort.
[[noreturn]] PLATFORM_EXPORT void Abort();

// Raises EAssertionFailed "Assertion failure" when the condition does not hold. Unlike assert(),
// this is a checked run-time condition whose failure the caller reports.
PLATFORM_EXPORT void Assert(bool condition);
