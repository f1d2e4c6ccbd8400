/*
 * Implements packed-decimal values by turning them into an arbitrary-precision integer plus a
 * count of fraction digits (Decimal), doing the work there, and packing the result back.
 * TBcdAccess does the packing: two digits per byte, high nibble first, FPrecision digits of which
 * the last FScale follow the point, with the sign kept apart. FromDecimal is the single way back,
 * so every result is normalised and raises EBcdOverflowException past MaxPrecision digits. Parsing
 * builds a Decimal from digits, point and exponent, while formatting starts from ToString and
 * swaps in the separators of the settings.
 */
#include "platform/data/Bcd.h"

#include "platform/core/ResourceString.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <limits>

namespace {

using BigInt = boost::multiprecision::cpp_int;

TResourceString SInvalidBcdValue("'%1' is not a valid BCD value");
TResourceString SBcdOverflow("BCD overflow");

// A decimal as an integer and the number of its digits after the point.
struct Decimal
{
    BigInt Unscaled;
    int Scale = 0;
};

// Returns 1 for any n of zero or less.
BigInt Pow10(int n)
{
    BigInt result = 1;
    for (int i = 0; i < n; ++i)
        result *= 10;
    return result;
}

// Drops trailing zeros after the point, so that every value has one form.
void Normalise(Decimal &d)
{
    while (d.Scale > 0 && d.Unscaled % 10 == 0) {
        d.Unscaled /= 10;
        --d.Scale;
    }
}

// Callers pass a scale at least d.Scale, so the unscaled value is only multiplied, e.g. 1.5 (15,
// scale 1) aligned to 3 becomes 1500.
Decimal Aligned(const Decimal &d, int scale)
{
    return Decimal{d.Unscaled * Pow10(scale - d.Scale), scale};
}

// Division of a non-negative quotient and remainder, rounding the quotient half away from zero.
BigInt DivRound(const BigInt &value, const BigInt &divisor)
{
    // Rounds the magnitude so the sign cannot bias it, e.g. -25 / 10 gives q 2, r 5, 10 >= 10, so
    // -3.
    BigInt magnitude = abs(value);
    BigInt q = magnitude / divisor;
    BigInt r = magnitude % divisor;
    if (r * 2 >= divisor)
        ++q;
    return value < 0 ? BigInt(-q) : q;
}

} // namespace

struct TBcdAccess
{
    static Decimal ToDecimal(const TBcd &b)
    {
        Decimal d;
        // Even positions read the high nibble, e.g. bytes 0x12 0x30 with precision 3 and scale 2
        // read as 123, meaning 1.23.
        for (int i = 0; i < b.FPrecision; ++i) {
            const uint8_t byte = b.FDigits[i / 2];
            d.Unscaled = d.Unscaled * 10 + ((i % 2 == 0) ? (byte >> 4) : (byte & 0x0F));
        }
        if (b.FNegative)
            d.Unscaled = -d.Unscaled;
        d.Scale = b.FScale;
        return d;
    }

    static TBcd FromDecimal(Decimal d)
    {
        Normalise(d);
        const bool negative = d.Unscaled < 0;
        // Zero has unscaled 0, which is not negative, so a zero never comes out signed.
        std::string digits = BigInt(abs(d.Unscaled)).str();
        // Digits after the point need a leading zero before them ("0.05" has digits "005").
        if (int(digits.size()) <= d.Scale)
            digits.insert(0, size_t(d.Scale - int(digits.size()) + 1), '0');
        // Leading zeros count only where the fraction needs them.
        size_t firstSignificant = 0;
        // Strips leading zeros but keeps one digit before the point, e.g. "0012" at scale 0
        // becomes "12", while "005" at scale 2 stays as it is.
        while (firstSignificant + 1 < digits.size() - size_t(d.Scale)
               && digits[firstSignificant] == '0')
            ++firstSignificant;
        digits.erase(0, firstSignificant);
        // The limit counts all digits, fraction included.
        if (int(digits.size()) > TBcd::MaxPrecision)
            throw EBcdOverflowException(SBcdOverflow.Load());
        TBcd b;
        b.FPrecision = uint8_t(digits.size());
        b.FScale = uint8_t(d.Scale);
        b.FNegative = negative;
        for (size_t i = 0; i < digits.size(); ++i) {
            const uint8_t nibble = uint8_t(digits[i] - '0');
            // Each digit is ORed into its byte, into the high nibble for even positions.
            b.FDigits[i / 2] |= (i % 2 == 0) ? uint8_t(nibble << 4) : nibble;
        }
        return b;
    }
};

TBcd::TBcd(int64_t value)
{
    *this = TBcdAccess::FromDecimal(Decimal{BigInt(value), 0});
}

TBcd TBcd::FromCurrency(Currency value)
{
    // The raw currency value has four implied fraction digits, e.g. 12345 becomes 1.2345.
    return TBcdAccess::FromDecimal(Decimal{BigInt(value.Value), 4});
}

TBcd TBcd::FromDouble(double value)
{
    if (!std::isfinite(value))
        throw EBcdException(QString(SInvalidBcdValue.Load()).arg(FloatToStr(value)));
    TBcd result;
    // Goes through the invariant text, so the value holds the digits that text shows rather than
    // the exact binary fraction.
    TryStrToBcd(FloatToStr(value, TFormatSettings::Invariant()),
                result,
                TFormatSettings::Invariant());
    return result;
}

bool TBcd::IsZero() const
{
    // Every digit is checked, so a value with its sign set but all digits zero still counts as
    // zero.
    for (int i = 0; i < FPrecision; ++i)
        if (((i % 2 == 0) ? (FDigits[i / 2] >> 4) : (FDigits[i / 2] & 0x0F)) != 0)
            return false;
    return true;
}

double TBcd::ToDouble() const
{
    // ToString always writes '.' as the point, so the parse does not depend on FormatSettings.
    return ToString().toDouble();
}

Currency TBcd::ToCurrency() const
{
    const Decimal d = TBcdAccess::ToDecimal(*this);
    // Fewer than four fraction digits are padded, e.g. 1.5 gives 15000; more are rounded, e.g.
    // 1.234567 gives DivRound(1234567, 100) = 12346.
    const BigInt raw = d.Scale <= 4 ? BigInt(d.Unscaled * Pow10(4 - d.Scale))
                                    : DivRound(d.Unscaled, Pow10(d.Scale - 4));
    if (raw > std::numeric_limits<int64_t>::max() || raw < std::numeric_limits<int64_t>::min())
        throw EBcdOverflowException(SBcdOverflow.Load());
    return Currency::FromRaw(raw.convert_to<int64_t>());
}

int64_t TBcd::ToInt64() const
{
    const Decimal d = TBcdAccess::ToDecimal(*this);
    // Integer division truncates toward zero, so -1.7 gives -1.
    const BigInt whole = d.Unscaled / Pow10(d.Scale);
    if (whole > std::numeric_limits<int64_t>::max() || whole < std::numeric_limits<int64_t>::min())
        throw EBcdOverflowException(SBcdOverflow.Load());
    return whole.convert_to<int64_t>();
}

QString TBcd::ToString() const
{
    QString text;
    text.reserve(FPrecision + 2);
    // A negative zero prints without a sign.
    if (FNegative && !IsZero())
        text += QLatin1Char('-');
    for (int i = 0; i < FPrecision; ++i) {
        // The point goes before the first fraction digit, e.g. digits 123 at scale 2 give "1.23".
        if (i == FPrecision - FScale)
            text += QLatin1Char('.');
        const int nibble = (i % 2 == 0) ? (FDigits[i / 2] >> 4) : (FDigits[i / 2] & 0x0F);
        text += QLatin1Char(char('0' + nibble));
    }
    return text;
}

TBcd TBcd::RoundTo(int scale) const
{
    // Only removes digits; a larger scale returns the value unchanged, e.g. 1.25 rounded to scale
    // 1 gives DivRound(125, 10) = 13, meaning 1.3.
    if (scale >= FScale)
        return *this;
    const Decimal d = TBcdAccess::ToDecimal(*this);
    return TBcdAccess::FromDecimal(Decimal{DivRound(d.Unscaled, Pow10(d.Scale - scale)), scale});
}

TBcd operator+(const TBcd &a, const TBcd &b)
{
    const Decimal x = TBcdAccess::ToDecimal(a), y = TBcdAccess::ToDecimal(b);
    // Both operands are brought to the larger scale so their unscaled integers add digit for
    // digit.
    const int scale = std::max(x.Scale, y.Scale);
    return TBcdAccess::FromDecimal(
            Decimal{Aligned(x, scale).Unscaled + Aligned(y, scale).Unscaled, scale});
}

TBcd operator-(const TBcd &a, const TBcd &b)
{
    return a + (-b);
}

TBcd operator*(const TBcd &a, const TBcd &b)
{
    const Decimal x = TBcdAccess::ToDecimal(a), y = TBcdAccess::ToDecimal(b);
    Decimal product{x.Unscaled * y.Unscaled, x.Scale + y.Scale};
    Normalise(product);
    // A product may have more fraction digits than a value can hold: round the excess away.
    if (product.Scale > TBcd::MaxPrecision)
        product = Decimal{DivRound(product.Unscaled, Pow10(product.Scale - TBcd::MaxPrecision)),
                          TBcd::MaxPrecision};
    return TBcdAccess::FromDecimal(product);
}

TBcd TBcd::operator-() const
{
    TBcd result = *this;
    // Negating zero keeps it non-negative, so zero has a single sign.
    result.FNegative = !FNegative && !IsZero();
    return result;
}

std::strong_ordering operator<=>(const TBcd &a, const TBcd &b)
{
    const Decimal x = TBcdAccess::ToDecimal(a), y = TBcdAccess::ToDecimal(b);
    const int scale = std::max(x.Scale, y.Scale);
    // Comparing aligned integers makes 1.5 equal 1.50 whatever their stored precisions.
    const BigInt l = Aligned(x, scale).Unscaled, r = Aligned(y, scale).Unscaled;
    return l < r ? std::strong_ordering::less
                 : (l > r ? std::strong_ordering::greater : std::strong_ordering::equal);
}

bool TryStrToBcd(const QString &text, TBcd &value)
{
    return TryStrToBcd(text, value, FormatSettings);
}

bool TryStrToBcd(const QString &text, TBcd &value, const TFormatSettings &settings)
{
    const QString s = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        negative = s[i++] == QLatin1Char('-');
    std::string digits;
    int scale = 0;
    bool seenPoint = false;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isDigit() && c.unicode() < 128) {
            digits += char(c.unicode());
            if (seenPoint)
                ++scale;
        } else if (!seenPoint && (c == settings.DecimalSeparator || c == QLatin1Char('.'))) {
            seenPoint = true;
        } else {
            break;
        }
    }
    // A text with no digits, such as "-" or ".", is not a number.
    if (digits.empty())
        return false;
    int exponent = 0;
    if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        bool ok = false;
        // Everything after the 'e' must be one integer, so a valid exponent consumes the rest of
        // the text.
        exponent = s.mid(i + 1).toInt(&ok);
        if (!ok || std::abs(exponent) > 2 * TBcd::MaxPrecision)
            return false;
        i = int(s.size());
    }
    if (i != s.size())
        return false;
    // The exponent moves the point, e.g. "1.5e3" gives digits 15, scale 1 - 3 = -2, which is
    // aligned to 1500 at scale 0.
    Decimal d{BigInt(digits), scale - exponent};
    if (d.Scale < 0)
        d = Aligned(d, 0);
    if (negative)
        d.Unscaled = -d.Unscaled;
    Normalise(d);
    // Extra fraction digits make the parse fail rather than being rounded.
    if (d.Scale > TBcd::MaxPrecision)
        return false;
    try {
        value = TBcdAccess::FromDecimal(d);
    } catch (const EBcdOverflowException &) {
        return false;
    }
    return true;
}

TBcd StrToBcd(const QString &text)
{
    return StrToBcd(text, FormatSettings);
}

TBcd StrToBcd(const QString &text, const TFormatSettings &settings)
{
    TBcd value;
    if (!TryStrToBcd(text, value, settings))
        throw EBcdException(QString(SInvalidBcdValue.Load()).arg(text));
    return value;
}

QString BcdToStr(const TBcd &value)
{
    return BcdToStr(value, FormatSettings);
}

QString BcdToStr(const TBcd &value, const TFormatSettings &settings)
{
    QString text = value.ToString();
    if (settings.DecimalSeparator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), settings.DecimalSeparator);
    return text;
}

QString BcdToStrF(const TBcd &value, TFloatFormat format, int precision, int digits)
{
    return BcdToStrF(value, format, precision, digits, FormatSettings);
}

QString BcdToStrF(const TBcd &value,
                  TFloatFormat format,
                  int precision,
                  int digits,
                  const TFormatSettings &settings)
{
    // These formats go through double and keep only the precision a double holds.
    if (format == ffGeneral || format == ffExponent || format == ffCurrency)
        return FloatToStrF(value.ToDouble(), format, precision, digits, settings);
    digits = std::clamp(digits, 0, TBcd::MaxPrecision);
    // Rounding first means the fraction never has more than digits places and only needs padding.
    const QString text = value.RoundTo(digits).ToString();
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QString unsignedText = negative ? text.mid(1) : text;
    const qsizetype point = unsignedText.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? unsignedText : unsignedText.left(point);
    QString fraction = point < 0 ? QString() : unsignedText.mid(point + 1);
    fraction = fraction.leftJustified(digits, QLatin1Char('0'));
    if (format == ffNumber && !settings.ThousandSeparator.isNull())
        for (qsizetype pos = whole.size() - 3; pos > 0; pos -= 3)
            whole.insert(pos, settings.ThousandSeparator);
    QString result = negative ? QStringLiteral("-") + whole : whole;
    if (digits > 0)
        result += settings.DecimalSeparator + fraction;
    return result;
}
