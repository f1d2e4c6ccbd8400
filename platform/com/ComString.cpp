/*
 * Allocates, measures, converts and frees length-prefixed UTF-16 strings from the task allocator.
 * Each block holds a 32-bit byte count, then the characters, then a NUL, and the BSTR handed out
 * points just past the count. SysAllocString, SysAllocQString, SysReAllocStringLen and the
 * WideString constructor all allocate through SysAllocStringLen, while freeing and length reads
 * step back to the block start with BlockOf.
 */
#include "platform/com/ComString.h"

#include "platform/com/ComBase.h"

#include <cstring>
#include <limits>

namespace {

constexpr std::size_t PrefixSize = sizeof(uint32_t);

char *BlockOf(BSTR text)
{
    return reinterpret_cast<char *>(text) - PrefixSize;
}

} // namespace

BSTR SysAllocString(const char16_t *text)
{
    if (!text)
        return nullptr;
    uint32_t length = 0;
    while (text[length])
        ++length;
    return SysAllocStringLen(text, length);
}

BSTR SysAllocStringLen(const char16_t *text, uint32_t length)
{
    // The byte length must fit its 32-bit prefix.
    if (length > (std::numeric_limits<uint32_t>::max() - PrefixSize - 2) / 2)
        return nullptr;
    // The check above caps length near 2^31, so doubling cannot wrap; e.g. 3 characters give 6
    // bytes and a 12-byte block.
    const uint32_t bytes = length * 2;
    auto *block = static_cast<char *>(CoTaskMemAlloc(PrefixSize + bytes + 2));
    if (!block)
        return nullptr;
    std::memcpy(block, &bytes, PrefixSize);
    auto *chars = reinterpret_cast<char16_t *>(block + PrefixSize);
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    // The terminator is written in both branches, so text need not end with a NUL.
    chars[length] = u'\0';
    return chars;
}

BSTR SysAllocQString(const QString &text)
{
    return SysAllocStringLen(reinterpret_cast<const char16_t *>(text.utf16()),
                             static_cast<uint32_t>(text.size()));
}

void SysFreeString(BSTR text)
{
    if (text)
        CoTaskMemFree(BlockOf(text));
}

bool SysReAllocStringLen(BSTR *target, const char16_t *text, uint32_t length)
{
    // Copy first: text may point into the string being replaced.
    BSTR copy = SysAllocStringLen(text, length);
    if (!copy)
        return false;
    SysFreeString(*target);
    *target = copy;
    return true;
}

uint32_t SysStringByteLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t bytes;
    // memcpy reads the prefix without reinterpreting the char block as a uint32_t.
    std::memcpy(&bytes, BlockOf(text), PrefixSize);
    return bytes;
}

uint32_t SysStringLen(BSTR text)
{
    // nullptr gives 0 through SysStringByteLen; an odd byte count rounds down.
    return SysStringByteLen(text) / 2;
}

QString BStrToQString(BSTR text)
{
    return QString::fromUtf16(text, SysStringLen(text));
}

WideString::WideString(const QString &text)
    : FStr(SysAllocQString(text))
{
    if (!FStr && !text.isNull())
        RaiseOleSysError(E_OUTOFMEMORY);
}
