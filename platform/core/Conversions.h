#pragma once

#include "platform/core/Currency.h"
#include "platform/core/FormatSettings.h"

#include <QString>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <vector>

class Variant;

// The platform's conversions between numbers and text, with the platform's rules and error texts.
// All raise EConvertError on bad input (the Try forms return false instead, the Def forms the
// default). Functions without a settings argument read the process-wide FormatSettings.
// Safe on any thread.

template<class T>
concept IntegerValue = std::integral<T> && !std::same_as<T, bool>;

// Decimal text of any integer.
template<IntegerValue T>
QString IntToStr(T value)
{
    if constexpr (std::is_signed_v<T>)
        return QString::number(static_cast<qint64>(value));
    else
        return QString::number(static_cast<quint64>(value));
}

QString IntToHexBits(uint64_t bits, int digits);

// Upper-case hexadecimal of the value's bits (two's complement for negative values, 8 digits for
// types up to 32 bits, 16 for 64-bit types), left-padded with zeros to at least `digits`.
template<IntegerValue T>
QString IntToHex(T value, int digits)
{
    if constexpr (sizeof(T) <= 4)
        return IntToHexBits(static_cast<uint32_t>(value), digits);
    else
        return IntToHexBits(static_cast<uint64_t>(value), digits);
}

// Decimal integers with an optional sign after leading blanks; hexadecimal after "$", "x" or "0x"
// (which may fill the unsigned range: "$FFFFFFFF" is -1 as a 32-bit value). No trailing text.
// Error: "'%s' is not a valid integer value".
bool TryStrToInt(const QString &text, int32_t &value);
bool TryStrToInt64(const QString &text, int64_t &value);
int32_t StrToInt(const QString &text);
int64_t StrToInt64(const QString &text);
int32_t StrToIntDef(const QString &text, int32_t defaultValue);
int64_t StrToInt64Def(const QString &text, int64_t defaultValue);

// Floating-point text: blanks around, sign, digits with the settings' decimal separator, an
// optional exponent; no thousands separators. Out of the double range fails.
// Error: "'%s' is not a valid floating point value".
bool TryStrToFloat(const QString &text, double &value);
bool TryStrToFloat(const QString &text, double &value, const TFormatSettings &settings);
double StrToFloat(const QString &text);
double StrToFloat(const QString &text, const TFormatSettings &settings);
double StrToFloatDef(const QString &text, double defaultValue);
double StrToFloatDef(const QString &text, double defaultValue, const TFormatSettings &settings);

// The same syntax read exactly into Currency (rounded to 4 decimals, half away from zero).
bool TryStrToCurr(const QString &text, Currency &value);
bool TryStrToCurr(const QString &text, Currency &value, const TFormatSettings &settings);
Currency StrToCurr(const QString &text);
Currency StrToCurr(const QString &text, const TFormatSettings &settings);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// ffGeneral: the shortest of fixed and scientific with at most `precision` significant digits,
// scientific when the number has more than `precision` integral digits or is below 0.0001;
// `digits` is the least number of exponent digits ("1E20", "1.5E-7").
// ffExponent: "-d.dddE+ddd" with `precision` digits and at least `digits` exponent digits.
// ffFixed / ffNumber (thousands separators) / ffCurrency (with the currency patterns): `digits`
// decimals; a number with more than `precision` integral digits is written as ffGeneral.
// NaN and infinities are "NAN", "INF", "-INF". Digits are rounded half away from zero.
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits);
QString FloatToStrF(double value,
                    TFloatFormat format,
                    int precision,
                    int digits,
                    const TFormatSettings &settings);
// ffGeneral with 15 significant digits: "0.1", "1E15", "1E-5".
QString FloatToStr(double value);
QString FloatToStr(double value, const TFormatSettings &settings);

// Exact: the amount with up to four decimals ("12.5", "-0.0001").
QString CurrToStr(Currency value);
QString CurrToStr(Currency value, const TFormatSettings &settings);
QString CurrToStrF(Currency value, TFloatFormat format, int digits);
QString CurrToStrF(Currency value,
                   TFloatFormat format,
                   int digits,
                   const TFormatSettings &settings);

// A number by a picture: up to three sections "positive;negative;zero", "0" a digit always
// shown, "#" a digit shown when significant, "." the decimal separator, "," (anywhere in the
// integral part) thousands separators, "E+00"/"E-00" (either case) scientific notation, text in
// quotes as it is. An empty pattern is FloatToStr.
QString FormatFloat(const QString &format, double value);
QString FormatFloat(const QString &format, double value, const TFormatSettings &settings);
QString FormatCurr(const QString &format, Currency value);
QString FormatCurr(const QString &format, Currency value, const TFormatSettings &settings);

// "True"/"False" with useBoolStrs, else "-1"/"0".
QString BoolToStr(bool value, bool useBoolStrs = false);
// "True"/"False" in any case, or a number (non-zero is true).
// Error: "'%s' is not a valid boolean value".
bool TryStrToBool(const QString &text, bool &value);
bool TryStrToBool(const QString &text, bool &value, const TFormatSettings &settings);
bool StrToBool(const QString &text);
bool StrToBool(const QString &text, const TFormatSettings &settings);
bool StrToBoolDef(const QString &text, bool defaultValue);

// Fills a template: "%" [index ":"] ["-"] [width] ["." precision] type, "%%" a percent sign.
// Index, width and precision may be "*" (taken from the next argument, an integer). Types:
// d u x (integer arguments; precision = least digits; x upper-case), e f g n m (floating-point,
// currency or date arguments; defaults: e and g 15 digits, f and n 2 decimals, m the currency
// decimals), s (any text, number, date or boolean argument, written as its text; precision cuts
// it; Null is empty), p (an integer or interface as an address). Width pads with blanks, on the
// left unless "-". An index moves the argument position for what follows.
// Errors: EConvertError "Format '%s' invalid or incompatible with argument" and
// "No argument for format '%s'".
QString Format(const QString &format, std::initializer_list<Variant> args);
QString Format(const QString &format,
               std::initializer_list<Variant> args,
               const TFormatSettings &settings);
QString Format(const QString &format, const std::vector<Variant> &args);
QString Format(const QString &format,
               const std::vector<Variant> &args,
               const TFormatSettings &settings);
