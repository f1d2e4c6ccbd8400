#pragma once

#include "platform/platform_export.h"

#include <QString>

#include <cstdint>
#include <utility>

// COM strings: UTF-16 texts that cross interfaces. A BSTR points at the first character; the
// 32-bit length in bytes sits just before it and a NUL character just after the last one, so a
// BSTR may also hold NULs. A null BSTR is the empty text. The memory comes from the task
// allocator, so whichever module receives a string frees it with SysFreeString.
using BSTR = char16_t *;

// A new string with the text (nullptr for a null text pointer); nullptr when out of memory.
PLATFORM_EXPORT BSTR SysAllocString(const char16_t *text);
// A new string of length characters copied from text, or left zeroed when text is null.
PLATFORM_EXPORT BSTR SysAllocStringLen(const char16_t *text, uint32_t length);
// The QString's characters as a new string.
PLATFORM_EXPORT BSTR SysAllocQString(const QString &text);
PLATFORM_EXPORT void SysFreeString(BSTR text);
// Replaces *target by a copy of text (length characters); false when out of memory.
PLATFORM_EXPORT bool SysReAllocStringLen(BSTR *target, const char16_t *text, uint32_t length);
// Characters, from the length prefix; 0 for nullptr.
PLATFORM_EXPORT uint32_t SysStringLen(BSTR text);
PLATFORM_EXPORT uint32_t SysStringByteLen(BSTR text);
// The text of a string (embedded NULs kept); empty for nullptr.
PLATFORM_EXPORT QString BStrToQString(BSTR text);

// Owns one BSTR: the RAII holder for out-parameters and arguments of interface methods.
// Not copyable; one object is used by one thread at a time.
class PLATFORM_EXPORT WideString
{
public:
    WideString() noexcept = default;
    explicit WideString(const QString &text);
    WideString(const WideString &) = delete;
    WideString &operator=(const WideString &) = delete;
    WideString(WideString &&other) noexcept
        : FStr(std::exchange(other.FStr, nullptr))
    {}
    WideString &operator=(WideString &&other) noexcept
    {
        std::swap(FStr, other.FStr);
        return *this;
    }
    ~WideString() { SysFreeString(FStr); }

    // The string, still owned by this holder.
    BSTR get() const noexcept { return FStr; }
    uint32_t Length() const { return SysStringLen(FStr); }
    QString ToQString() const { return BStrToQString(FStr); }
    // Frees the current string and gives the address an out-parameter fills.
    BSTR *put() noexcept
    {
        Reset();
        return &FStr;
    }
    // Takes ownership of a string.
    void Attach(BSTR text) noexcept
    {
        Reset();
        FStr = text;
    }
    // Hands the string to the caller, who frees it.
    [[nodiscard]] BSTR Detach() noexcept { return std::exchange(FStr, nullptr); }
    void Reset() noexcept { SysFreeString(std::exchange(FStr, nullptr)); }

private:
    BSTR FStr = nullptr;
};
