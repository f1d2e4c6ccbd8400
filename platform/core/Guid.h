#pragma once

#include "platform/platform_export.h"

#include <QString>

#include <compare>
#include <cstdint>
#include <type_traits>

// A globally unique identifier as COM lays it out: interface and class identifiers, type
// libraries. Its text form is the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
// A plain value: any thread may use it.
struct GUID
{
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID &, const GUID &) = default;
    friend constexpr auto operator<=>(const GUID &, const GUID &) = default;
};

using TGUID = GUID;
using CLSID = GUID;
using IID = GUID;

inline constexpr GUID GUID_NULL{};

namespace GuidDetail {
constexpr int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Parses the registry form; false on anything else (wrong length, braces, dashes or digits).
template<class Char>
constexpr bool Parse(const Char *text, int length, GUID &out)
{
    if (length != 38 || text[0] != '{' || text[37] != '}')
        return false;
    uint64_t groups[5] = {};
    constexpr int GroupLength[5] = {8, 4, 4, 4, 12};
    int pos = 1;
    for (int g = 0; g < 5; ++g) {
        if (g > 0) {
            if (text[pos] != '-')
                return false;
            ++pos;
        }
        for (int i = 0; i < GroupLength[g]; ++i, ++pos) {
            // Through unsigned so that negative chars and non-ASCII UTF-16 units fail alike.
            const auto c = static_cast<uint32_t>(
                    static_cast<std::make_unsigned_t<Char>>(text[pos]));
            const int v = c > 127 ? -1 : HexValue(static_cast<char>(c));
            if (v < 0)
                return false;
            groups[g] = groups[g] * 16 + static_cast<uint64_t>(v);
        }
    }
    out.Data1 = static_cast<uint32_t>(groups[0]);
    out.Data2 = static_cast<uint16_t>(groups[1]);
    out.Data3 = static_cast<uint16_t>(groups[2]);
    out.Data4[0] = static_cast<uint8_t>(groups[3] >> 8);
    out.Data4[1] = static_cast<uint8_t>(groups[3]);
    for (int i = 0; i < 6; ++i)
        out.Data4[2 + i] = static_cast<uint8_t>(groups[4] >> (8 * (5 - i)));
    return true;
}
} // namespace GuidDetail

// A GUID from a registry-form literal, checked at compile time:
// `static constexpr GUID IID = MakeGUID("{...}");` A malformed literal does not compile.
consteval GUID MakeGUID(const char (&text)[39])
{
    GUID result;
    if (!GuidDetail::Parse(text, 38, result))
        throw "malformed GUID literal";
    return result;
}

inline constexpr bool IsEqualGUID(const GUID &a, const GUID &b)
{
    return a == b;
}

// The registry form, upper-case hexadecimal digits.
PLATFORM_EXPORT QString GUIDToString(const GUID &guid);

// Parses the registry form (hexadecimal digits in either case). StringToGUID raises EConvertError
// "'%s' is not a valid GUID value" for any other text.
PLATFORM_EXPORT bool TryStringToGUID(const QString &text, GUID &guid);
PLATFORM_EXPORT GUID StringToGUID(const QString &text);

// A new random (version 4) identifier.
PLATFORM_EXPORT GUID CreateGUID();
