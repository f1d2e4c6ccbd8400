#pragma once

#include "platform/core/Conversions.h"
#include "platform/core/Currency.h"
#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"
#include "platform/platform_export.h"

#include <QString>

#include <array>
#include <compare>
#include <cstdint>

// The platform's binary-coded decimal: up to 64 significant decimal digits with up to 64 of them
// after the decimal point, held exactly (no binary fraction ever touches the digits). It is the
// value of BCD and FMT-BCD fields; arithmetic and conversions run on an arbitrary-precision integer
// inside the .cpp. A value is a plain copyable struct of 35 bytes.
//
// Errors: EBcdException when a text is not a number ("'%s' is not a valid BCD value") or a result
// needs more than 64 digits ("BCD overflow").
QOR_DECLARE_EXCEPTION(EBcdException, Exception);
QOR_DECLARE_EXCEPTION(EBcdOverflowException, EBcdException);

class PLATFORM_EXPORT TBcd
{
public:
    static constexpr int MaxPrecision = 64;

    TBcd() = default;
    TBcd(int64_t value);
    static TBcd FromCurrency(Currency value);
    // The double as FloatToStr writes it (15 significant digits): 0.1 becomes exactly 0.1.
    static TBcd FromDouble(double value);

    // Significant digits (at least 1) and digits after the point.
    int Precision() const { return FPrecision; }
    int Scale() const { return FScale; }
    bool IsNegative() const { return FNegative; }
    bool IsZero() const;

    double ToDouble() const;
    // Rounded half away from zero to four decimals; EBcdOverflowException outside Currency's range.
    Currency ToCurrency() const;
    // Truncated toward zero; EBcdOverflowException outside int64's range.
    int64_t ToInt64() const;
    // "-123.45" with "." whatever the locale; no exponent, no trailing zeros after the point.
    QString ToString() const;

    // Rounded half away from zero to `scale` digits after the point.
    TBcd RoundTo(int scale) const;

    friend PLATFORM_EXPORT TBcd operator+(const TBcd &a, const TBcd &b);
    friend PLATFORM_EXPORT TBcd operator-(const TBcd &a, const TBcd &b);
    friend PLATFORM_EXPORT TBcd operator*(const TBcd &a, const TBcd &b);
    TBcd operator-() const;
    friend PLATFORM_EXPORT std::strong_ordering operator<=>(const TBcd &a, const TBcd &b);
    friend bool operator==(const TBcd &a, const TBcd &b) { return (a <=> b) == 0; }

private:
    friend struct TBcdAccess;
    // Nibbles of the digits, most significant first, FPrecision of them, the last FScale after the
    // point.
    std::array<uint8_t, 32> FDigits{};
    uint8_t FPrecision = 1;
    uint8_t FScale = 0;
    bool FNegative = false;
};

// "1234.5", "-0.001", "+12", "1e3" with the locale's decimal separator ("." is always accepted
// too); surrounding blanks are ignored.
PLATFORM_EXPORT bool TryStrToBcd(const QString &text, TBcd &value);
PLATFORM_EXPORT bool TryStrToBcd(const QString &text, TBcd &value, const TFormatSettings &settings);
PLATFORM_EXPORT TBcd StrToBcd(const QString &text);
PLATFORM_EXPORT TBcd StrToBcd(const QString &text, const TFormatSettings &settings);
// The value with the locale's decimal separator.
PLATFORM_EXPORT QString BcdToStr(const TBcd &value);
PLATFORM_EXPORT QString BcdToStr(const TBcd &value, const TFormatSettings &settings);
// ffFixed / ffNumber (thousands separators) with `digits` decimals, rounded half away from zero,
// every integral digit kept; ffGeneral, ffExponent and ffCurrency go through the double form.
// `precision` is accepted for the platform's signature; the value's own digits are never cut.
PLATFORM_EXPORT QString BcdToStrF(const TBcd &value,
                                  TFloatFormat format,
                                  int precision,
                                  int digits);
PLATFORM_EXPORT QString BcdToStrF(const TBcd &value,
                                  TFloatFormat format,
                                  int precision,
                                  int digits,
                                  const TFormatSettings &settings);
