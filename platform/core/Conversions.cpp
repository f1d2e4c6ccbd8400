/*
 * Converts text to numbers and numbers to text for integers, doubles, Currency and booleans, and
 * runs Format strings. Integers are parsed directly by ParseInteger. Every other numeric path goes
 * through TDecimal, a sign, a digit string and a decimal exponent. ParseDecimal builds a TDecimal
 * that DecimalToDouble or DecimalToCurrency then converts. DecimalOf builds one from a double or a
 * Currency, and DecimalText (fixed styles) or FormatDecimal (pictures) renders it, both reading
 * separators and currency layout from a TFormatSettings. TFormatter walks a Format string and
 * consumes its Variant arguments in order. Overloads without settings use the global
 * FormatSettings, and the throwing variants raise EConvertError with the offending text.
 */
#include "platform/core/Conversions.h"

#include "platform/core/DateTime.h"
#include "platform/core/Exception.h"
#include "platform/core/Variant.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Puts the text into the pattern's %1 and throws. It never returns, so callers need no value after
// calling it.
[[noreturn]] void ConvertError(const char *pattern, const QString &text)
{
    throw EConvertError(QString::fromLatin1(pattern).arg(text));
}

// Only space and tab count here, so ParseInteger skips fewer characters than ParseDecimal, which
// uses QChar::isSpace.
bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Returns the value 0–15 of a hex digit in either case, or -1. ParseInteger treats -1 as a failure
// of the whole text.
int HexDigit(QChar c)
{
    if (IsDigit(c))
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Integer text as the platform reads it. `bits` is 32 or 64.
bool ParseInteger(const QString &text, int bits, int64_t &out)
{
    // Leading blanks are skipped but trailing ones are not: any character that is not a digit
    // makes the parse fail. After the optional sign comes an optional "$", "x", "X" or "0x" prefix
    // selecting base 16.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it, or an empty text, fails: "", "-" and "$" all
    // return false.
    if (i >= n)
        return false;
    // For 32-bit decimal, "-2147483648" reaches limit 2147483648 and is accepted, while
    // "2147483648" fails. Hex "$FFFFFFFF" is accepted as magnitude 4294967295 and comes out as -1.
    const uint64_t signedLimit = bits == 32 ? uint64_t(INT32_MAX) : uint64_t(INT64_MAX);
    // Hexadecimal may fill the unsigned range; decimal may reach the magnitude of the minimum.
    const uint64_t limit = hex ? (bits == 32 ? uint64_t(UINT32_MAX) : UINT64_MAX)
                               : signedLimit + (negative ? 1 : 0);
    const uint64_t base = hex ? 16 : 10;
    uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const int digit = hex ? HexDigit(text[i])
                              : (IsDigit(text[i]) ? text[i].unicode() - u'0' : -1);
        if (digit < 0)
            return false;
        // Checks before multiplying that magnitude*base+digit stays within limit. For 32-bit
        // positive decimal, magnitude 214748364 with digit 8 gives (2147483647-8)/10 = 214748363,
        // which is smaller, so the text fails.
        if (magnitude > (limit - static_cast<uint64_t>(digit)) / base)
            return false;
        magnitude = magnitude * base + static_cast<uint64_t>(digit);
    }
    // Negates in unsigned arithmetic so that the minimum's magnitude does not overflow a signed
    // type. For 32 bits only the low 32 bits are kept and sign-extended, so "$80000000" gives
    // -2147483648.
    uint64_t bitsValue = negative ? (~magnitude + 1) : magnitude;
    if (bits == 32)
        out = static_cast<int32_t>(static_cast<uint32_t>(bitsValue));
    else
        out = static_cast<int64_t>(bitsValue);
    return true;
}

// A decimal number in parts: sign, significant digits and the place of the decimal point, so
// that value = 0.Digits × 10^Exponent. Zero has no digits.
struct TDecimal
{
    bool Negative = false;
    // ASCII digits. Trim removes trailing zeros, and the producers in this file never leave a
    // leading zero, so Digits[0] is the first significant digit.
    QByteArray Digits;
    // For example, 123.45 is Digits "12345" with Exponent 3, and 0.0012 is "12" with Exponent -2.
    int Exponent = 0;

    bool IsZero() const { return Digits.isEmpty(); }
    // Trailing zeros of 0.Digits carry no value. When all digits go, Exponent is reset to 0 so
    // every zero looks the same.
    void Trim()
    {
        while (!Digits.isEmpty() && Digits.endsWith('0'))
            Digits.chop(1);
        if (Digits.isEmpty())
            Exponent = 0;
    }
    // Rounds half away from zero to `count` significant digits.
    void RoundToDigits(int count)
    {
        if (count < 0) {
            Digits.clear();
        } else if (count < Digits.size()) {
            const bool up = Digits[count] >= '5';
            Digits.truncate(count);
            if (up) {
                int i = count - 1;
                while (i >= 0 && Digits[i] == '9')
                    Digits[i--] = '0';
                if (i >= 0) {
                    Digits[i] = static_cast<char>(Digits[i] + 1);
                } else {
                    Digits.prepend('1');
                    ++Exponent;
                }
            } else if (count == 0) {
                Digits.clear();
            }
        }
        Trim();
    }
    // Rounds half away from zero to `decimals` places after the point.
    void RoundToDecimals(int decimals) { RoundToDigits(Exponent + decimals); }
};

// The decimal digits of a double to `precision` significant digits. The binary value is first
// written with at least 15 digits and then rounded half away from zero, so that 0.125 and 1.005
// round up the way their decimal text suggests.
TDecimal DecimalOf(double value, int precision)
{
    // Requests outside 1–17 are clamped. At least 15 digits are generated before the final
    // rounding.
    precision = std::clamp(precision, 1, 17);
    const int generated = std::max(precision, 15);
    TDecimal d;
    d.Negative = std::signbit(value);
    if (value == 0)
        return d;
    char buffer[64];
    // Scientific output with generated-1 digits after the point yields generated significant
    // digits, such as "1.25000000000000e-01" for 0.125. The loop below keeps only the digits
    // before the 'e' and drops the point.
    const auto r = std::to_chars(buffer,
                                 buffer + sizeof buffer,
                                 std::fabs(value),
                                 std::chars_format::scientific,
                                 generated - 1);
    const char *p = buffer;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d.Digits += *p;
    int exponent = 0;
    // Skips a '+' that from_chars would not accept. Adding 1 converts d.ddd×10^e to the
    // 0.dddd×10^(e+1) form, so 0.125 (e-01) gets Exponent 0.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exponent);
    d.Exponent = exponent + 1;
    d.RoundToDigits(precision);
    if (d.IsZero())
        d.Negative = false;
    return d;
}

// Currency's Value counts ten-thousandths, so the decimal point sits four digits from the right.
// Value 12345 becomes "12345" with Exponent 1 (1.2345), and Value 5 becomes "5" with Exponent -3
// (0.0005). The unsigned negation also handles the minimum value.
TDecimal DecimalOf(Currency value)
{
    TDecimal d;
    d.Negative = value.Value < 0;
    const uint64_t magnitude = d.Negative ? ~static_cast<uint64_t>(value.Value) + 1
                                          : static_cast<uint64_t>(value.Value);
    d.Digits = QByteArray::number(static_cast<qulonglong>(magnitude));
    d.Exponent = static_cast<int>(d.Digits.size()) - 4;
    // QByteArray::number writes "0" for zero, which is cleared because zero has no digits.
    if (magnitude == 0)
        d.Digits.clear();
    d.Trim();
    return d;
}

// Takes count digits starting at index from, writing '0' for positions before or after the stored
// digits. For 0.012 ("12", Exponent -1), Digits(d, -1, 3) gives "012".
QString Digits(const TDecimal &d, int from, int count)
{
    QString out;
    for (int i = from; i < from + count; ++i)
        out += i >= 0 && i < d.Digits.size() ? QChar(d.Digits[i]) : QChar(u'0');
    return out;
}

// A null separator leaves the digits ungrouped. Otherwise a separator goes before each digit that
// has a multiple of three digits after it: "1234567" becomes "1,234,567".
QString WithThousands(const QString &integral, QChar separator)
{
    if (separator.isNull())
        return integral;
    QString out;
    const qsizetype n = integral.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += separator;
        out += integral[i];
    }
    return out;
}

// Digits of d before the point (at least "0") and exactly `decimals` after it, rounded.
void FixedParts(TDecimal d, int decimals, QString &integral, QString &fraction)
{
    // Rounding first lets a carry move into the integral part, so 9.996 at 2 decimals gives "10"
    // and "00".
    d.RoundToDecimals(decimals);
    integral = d.Exponent > 0 ? Digits(d, 0, d.Exponent) : QStringLiteral("0");
    fraction = Digits(d, d.Exponent, decimals);
}

// A minus is always written for negative exponents, a plus only when forceSign is set, and the
// digits are zero-padded to minDigits: (5, true, 3) gives "+005".
QString ExponentText(int exponent, bool forceSign, int minDigits)
{
    QString out = exponent < 0 ? QStringLiteral("-")
                               : (forceSign ? QStringLiteral("+") : QString());
    out += QString::number(std::abs(exponent)).rightJustified(minDigits, u'0');
    return out;
}

// Switches to scientific form when there are more integral digits than precision, or when the
// value is below 0.0001 (Exponent < -3). With precision 15, 1e20 (Exponent 21) becomes "1E20",
// since the mantissa's exponent is Exponent-1.
QString GeneralText(TDecimal d, int precision, int expDigits, const TFormatSettings &s)
{
    d.RoundToDigits(precision);
    if (d.IsZero())
        return QStringLiteral("0");
    QString out = d.Negative ? QStringLiteral("-") : QString();
    if (d.Exponent > precision || d.Exponent < -3) {
        out += QChar(d.Digits[0]);
        if (d.Digits.size() > 1)
            out += s.DecimalSeparator + Digits(d, 1, static_cast<int>(d.Digits.size()) - 1);
        out += u'E' + ExponentText(d.Exponent - 1, false, expDigits);
        return out;
    }
    out += d.Exponent > 0 ? Digits(d, 0, d.Exponent) : QStringLiteral("0");
    // Digits were trimmed, so no trailing zeros follow the separator, and a whole number gets no
    // separator.
    const int decimals = static_cast<int>(d.Digits.size()) - d.Exponent;
    if (decimals > 0)
        out += s.DecimalSeparator + Digits(d, d.Exponent, decimals);
    return out;
}

// CurrencyFormat 1–3 and NegCurrFormat 1–15 select placements, and any other value falls to the
// default branch. Example: amount "1.50", symbol "$" and NegCurrFormat 8 give "-1.50 $", while
// NegCurrFormat 0 gives "($1.50)".
QString CurrencyText(const QString &amount, bool negative, const TFormatSettings &s)
{
    const QString &c = s.CurrencyString;
    if (!negative) {
        switch (s.CurrencyFormat) {
        case 1:
            return amount + c;
        case 2:
            return c + u' ' + amount;
        case 3:
            return amount + u' ' + c;
        default:
            return c + amount;
        }
    }
    const QString &a = amount;
    switch (s.NegCurrFormat) {
    case 1:
        return u'-' + c + a;
    case 2:
        return c + u'-' + a;
    case 3:
        return c + a + u'-';
    case 4:
        return u'(' + a + c + u')';
    case 5:
        return u'-' + a + c;
    case 6:
        return a + u'-' + c;
    case 7:
        return a + c + u'-';
    case 8:
        return u'-' + a + u' ' + c;
    case 9:
        return u'-' + c + u' ' + a;
    case 10:
        return a + u' ' + c + u'-';
    case 11:
        return c + u' ' + a + u'-';
    case 12:
        return c + u' ' + u'-' + a;
    case 13:
        return a + u'-' + u' ' + c;
    case 14:
        return u'(' + c + u' ' + a + u')';
    case 15:
        return u'(' + a + u' ' + c + u')';
    default:
        return u'(' + c + a + u')';
    }
}

// The text of a decimal in one of the float formats. `threshold`: more integral digits than
// this turn the fixed formats into ffGeneral.
QString DecimalText(const TDecimal &d,
                    TFloatFormat format,
                    int precision,
                    int threshold,
                    int digits,
                    const TFormatSettings &s)
{
    switch (format) {
    case ffGeneral:
        return GeneralText(d, precision, digits, s);
    // Shows exactly precision significant digits, padded with zeros, and an always-signed exponent
    // with at least `digits` places. 1234.5 with precision 4 and digits 2 rounds "12345" to "1235"
    // and gives "1.235E+03". Zero gives "0.000E+00".
    case ffExponent: {
        TDecimal r = d;
        r.RoundToDigits(precision);
        QString out = r.Negative && !r.IsZero() ? QStringLiteral("-") : QString();
        out += Digits(r, 0, 1);
        if (precision > 1)
            out += s.DecimalSeparator + Digits(r, 1, precision - 1);
        out += u'E' + ExponentText(r.IsZero() ? 0 : r.Exponent - 1, true, digits);
        return out;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
        // With more integral digits than threshold, the general text is written with an unpadded
        // exponent.
        if (d.Exponent > threshold)
            return GeneralText(d, precision, 0, s);
        QString integral, fraction;
        // The value is cut to precision significant digits before the decimals are applied. It is
        // then rounded again only to settle the sign, so -0.004 at 2 decimals prints "0.00" with
        // no minus.
        TDecimal r = d;
        r.RoundToDigits(precision);
        FixedParts(r, digits, integral, fraction);
        r.RoundToDecimals(digits);
        const bool negative = r.Negative && !r.IsZero();
        // ffNumber and ffCurrency group the integral digits; ffFixed does not.
        if (format != ffFixed)
            integral = WithThousands(integral, s.ThousandSeparator);
        QString amount = integral;
        if (digits > 0)
            amount += s.DecimalSeparator + fraction;
        if (format == ffCurrency)
            return CurrencyText(amount, negative, s);
        return negative ? u'-' + amount : amount;
    }
    }
    // A format value outside the enumeration yields empty text.
    return {};
}

// Non-finite values get fixed texts: "NAN", "-INF" or "INF".
QString SpecialText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// --- Parsing decimal text ---

// Sign, digits and exponent of floating-point text in the platform's syntax (blanks around, no
// thousands separators): value = 0.Digits × 10^Exponent as TDecimal holds it.
bool ParseDecimal(const QString &text, QChar decimalSeparator, TDecimal &d)
{
    // Whitespace here is anything QChar::isSpace accepts, trimmed at both ends. Zeros before the
    // first significant digit are not stored; each one after the point lowers the exponent.
    // "0.005" stores "5", lowers integralDigits to -2, and ends with Exponent -2.
    qsizetype i = 0;
    qsizetype n = text.size();
    while (i < n && text[i].isSpace())
        ++i;
    while (n > i && text[n - 1].isSpace())
        --n;
    d = TDecimal();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        d.Negative = text[i++] == u'-';
    int integralDigits = 0;
    bool anyDigit = false;
    bool seenPoint = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (IsDigit(c)) {
            anyDigit = true;
            if (d.Digits.isEmpty() && c == u'0') {
                if (seenPoint)
                    --integralDigits; // leading zeros after the point move the point
                continue;
            }
            d.Digits += static_cast<char>(c.unicode());
            if (!seenPoint)
                ++integralDigits;
        } else if (c == decimalSeparator && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    // Text with no digits at all, such as "." or "e5", fails. "5." and ".5" are accepted.
    if (!anyDigit)
        return false;
    int64_t exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            negativeExponent = text[i++] == u'-';
        // An 'e' with nothing after it fails. An 'e' followed by a non-digit ends with i short of
        // n and fails below.
        if (i >= n)
            return false;
        for (; i < n && IsDigit(text[i]); ++i)
            exponent = std::min<int64_t>(exponent * 10 + (text[i].unicode() - u'0'), 100000);
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != n)
        return false;
    // Joins the point's position and the written exponent: "12.5e2" has integralDigits 2, plus 2,
    // giving Exponent 4 (1250).
    d.Exponent = static_cast<int>(integralDigits + exponent);
    d.Trim();
    return true;
}

// Exponent above 310 means a value of at least 10^309, beyond any double, so it fails. Below -330
// the value becomes a signed zero. Anything between is rebuilt as text "0.DIGITSeEXP" for
// from_chars.
bool DecimalToDouble(const TDecimal &d, double &value)
{
    if (d.IsZero()) {
        value = d.Negative ? -0.0 : 0.0;
        return true;
    }
    if (d.Exponent > 310)
        return false;
    if (d.Exponent < -330) {
        value = d.Negative ? -0.0 : 0.0;
        return true;
    }
    const QByteArray text = "0." + d.Digits + 'e' + QByteArray::number(d.Exponent);
    double parsed = 0;
    const auto r = std::from_chars(text.constData(), text.constData() + text.size(), parsed);
    // An out-of-range result with a positive exponent is too large and fails. Otherwise it is too
    // small and becomes zero, keeping the sign through the negation below.
    if (r.ec == std::errc::result_out_of_range) {
        if (d.Exponent > 0)
            return false;
        parsed = 0; // below the smallest double: zero
    } else if (r.ec != std::errc() || !std::isfinite(parsed)) {
        return false;
    }
    value = d.Negative ? -parsed : parsed;
    return true;
}

bool DecimalToCurrency(TDecimal d, Currency &value)
{
    // Rounds half away from zero to four places. A non-zero result then has Exponent+4 of at least
    // 1. For "1.23456", "123456" with Exponent 1 rounds to "12346", read as 12346 ten-thousandths
    // (1.2346).
    d.RoundToDecimals(4);
    if (d.IsZero()) {
        value = Currency{0};
        return true;
    }
    // More than 19 scaled digits cannot fit. A shorter digit string is padded with zeros by the
    // loop, so "12" reads 6 digits, 120000.
    if (d.Exponent + 4 > 19)
        return false;
    uint64_t magnitude = 0;
    for (int i = 0; i < d.Exponent + 4; ++i) {
        const uint64_t digit = i < d.Digits.size() ? static_cast<uint64_t>(d.Digits[i] - '0') : 0;
        if (magnitude > (UINT64_MAX - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    // The negative range reaches one further, down to the minimum Currency.
    const uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (d.Negative ? 1 : 0);
    if (magnitude > limit)
        return false;
    value = Currency{static_cast<int64_t>(d.Negative ? ~magnitude + 1 : magnitude)};
    return true;
}

// --- FormatFloat ---

QStringList SplitSections(const QString &format)
{
    // Splits on ';' outside quotes, keeping the quote characters in each section for the later
    // passes. "0.00;(0.00);'zero'" gives three sections, and an unclosed quote runs to the end.
    QStringList sections;
    QString current;
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            sections += current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections += current;
    return sections;
}

// What one section of a picture asks for.
struct TPicture
{
    int IntegralPlaces = 0; // "0" and "#" before the point
    int LeadingZeros = 0;   // integral places from the first "0" on
    int MinDecimals = 0;    // up to the last "0" after the point
    int MaxDecimals = 0;    // all places after the point
    bool Thousands = false;
    bool Scientific = false;
    int ExponentDigits = 0;

    // Scans the section as ApplyPicture will, skipping quoted text, and counts places. "#,##0.0#"
    // gives IntegralPlaces 4, LeadingZeros 1, MinDecimals 1, MaxDecimals 2 and Thousands on.
    explicit TPicture(const QString &section)
    {
        bool afterPoint = false;
        bool zeroSeen = false;
        for (qsizetype i = 0; i < section.size(); ++i) {
            const QChar c = section[i];
            if (c == u'\'' || c == u'"') {
                // An unclosed quote skips the rest of the section.
                const qsizetype end = section.indexOf(c, i + 1);
                i = end < 0 ? section.size() : end;
            } else if ((c == u'E' || c == u'e') && i + 1 < section.size()
                       && (section[i + 1] == u'+' || section[i + 1] == u'-')) {
                Scientific = true;
                for (i += 2; i < section.size() && section[i] == u'0'; ++i)
                    ++ExponentDigits;
                --i;
            } else if (c == u'.') {
                afterPoint = true;
            } else if (c == u',') {
                // A comma before the point turns grouping on. One after the point changes nothing.
                Thousands = !afterPoint || Thousands;
            } else if (c == u'0' || c == u'#') {
                if (afterPoint) {
                    ++MaxDecimals;
                    if (c == u'0')
                        MinDecimals = MaxDecimals;
                } else {
                    ++IntegralPlaces;
                    zeroSeen = zeroSeen || c == u'0';
                    if (zeroSeen)
                        ++LeadingZeros;
                }
            }
        }
    }

    // Rounds the number to what the picture shows: the decimals, or for scientific notation the
    // significant digits of the mantissa.
    TDecimal Rounded(TDecimal d) const
    {
        // A scientific picture keeps its integral places (at least one) plus all decimals as
        // significant digits, so "0.00E+00" rounds to 3.
        if (Scientific)
            d.RoundToDigits(std::max(IntegralPlaces, 1) + MaxDecimals);
        else
            d.RoundToDecimals(MaxDecimals);
        return d;
    }
};

QString ApplyPicture(const QString &section,
                     const TPicture &pic,
                     TDecimal d,
                     bool writeSign,
                     const TFormatSettings &s)
{
    d = pic.Rounded(d);
    int exponent = 0;
    QString integral, fraction;
    // The exponent is chosen so that intDigits digits stand before the point. 12345 with "00.0E+0"
    // rounds to "123" with Exponent 5, giving exponent 3, integral "12", fraction "3" and the text
    // "12.3E+3". Only a zero value yields leading zeros here, and they are cut down to
    // LeadingZeros, keeping one.
    if (pic.Scientific) {
        const int intDigits = std::max(pic.IntegralPlaces, 1);
        exponent = d.IsZero() ? 0 : d.Exponent - intDigits;
        integral = Digits(d, 0, intDigits);
        fraction = Digits(d, intDigits, pic.MaxDecimals);
        while (integral.size() > 1 && integral.startsWith(u'0')
               && integral.size() > pic.LeadingZeros)
            integral.remove(0, 1);
    } else {
        // A value below 1 has no integral digits until padded to LeadingZeros. 0.5 prints ".5"
        // with "#.##" and "0.50" with "0.00".
        integral = d.Exponent > 0 ? Digits(d, 0, d.Exponent) : QString();
        fraction = Digits(d, d.Exponent, pic.MaxDecimals);
        if (integral.size() < pic.LeadingZeros)
            integral = integral.rightJustified(pic.LeadingZeros, u'0');
    }
    // Trailing zeros beyond the "0" places after the point are dropped: 1.50 with "0.0#" prints
    // "1.5".
    while (fraction.size() > pic.MinDecimals && fraction.endsWith(u'0'))
        fraction.chop(1);

    // Integral digits as units (a digit with the thousands separator that follows it), placed
    // right-aligned into the integral places; extra digits go to the first place.
    QStringList units;
    // Each unit is a digit with any separator that follows it. "1234567" gives "1,", "2", "3",
    // "4,", "5", "6", "7".
    for (qsizetype i = 0; i < integral.size(); ++i) {
        QString unit(integral[i]);
        const qsizetype rest = integral.size() - 1 - i;
        if (pic.Thousands && !pic.Scientific && rest > 0 && rest % 3 == 0
            && !s.ThousandSeparator.isNull())
            unit += s.ThousandSeparator;
        units += unit;
    }
    // Tells how many more digits there are than places; it is negative when there are fewer.
    const qsizetype extra = units.size() - pic.IntegralPlaces;

    // Only the first section writes a minus. The negative and zero sections supply their own sign
    // text, and a zero never gets a minus.
    QString out = writeSign && !d.IsZero() && d.Negative ? QStringLiteral("-") : QString();
    int place = 0;
    int decimalPlace = 0;
    bool afterPoint = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (c == u'\'' || c == u'"') {
            qsizetype end = section.indexOf(c, i + 1);
            if (end < 0)
                end = section.size();
            out += QStringView(section).mid(i + 1, end - i - 1);
            i = end;
        } else if ((c == u'E' || c == u'e') && i + 1 < section.size()
                   && (section[i + 1] == u'+' || section[i + 1] == u'-')) {
            out += c;
            out += ExponentText(exponent, section[i + 1] == u'+', pic.ExponentDigits);
            for (i += 2; i < section.size() && section[i] == u'0'; ++i) {
            }
            --i;
        } else if (c == u'.' && !afterPoint) {
            afterPoint = true;
            // A picture with no integral places still writes the integral digits where the point
            // stands, so ".00" keeps them.
            if (pic.IntegralPlaces == 0)
                out += units.join(QString());
            // The separator appears only when fraction digits remain after the trimming.
            if (!fraction.isEmpty())
                out += s.DecimalSeparator;
        } else if (c == u',') {
            // Only switches the thousands separators on.
        } else if (c == u'0' || c == u'#') {
            if (afterPoint) {
                if (decimalPlace < fraction.size())
                    out += fraction[decimalPlace];
                ++decimalPlace;
            } else {
                // The first place takes every extra unit so no digit is lost. 12345 with "#,##0"
                // has 5 units and extra 1, so the first place writes "12," and the others write
                // "3", "4" and "5", giving "12,345".
                if (place == 0 && extra > 0) {
                    for (qsizetype k = 0; k <= extra; ++k)
                        out += units[k];
                } else {
                    // Places left of the digits map to negative indexes and write nothing. Zero
                    // padding already sits in integral through LeadingZeros.
                    const qsizetype index = extra + place;
                    if (index >= 0 && index < units.size())
                        out += units[index];
                }
                ++place;
            }
        } else {
            // Every other character is copied as it stands, such as symbols, spaces and
            // parentheses.
            out += c;
        }
    }
    return out;
}

// The third section is used when the first picture rounds the value to zero, and the second when
// the value is negative. Empty sections fall back to the first. With "#,##0.00;(#,##0.00);Zero",
// -3 gives "(3.00)" and 0.001 gives "Zero".
QString FormatDecimal(const QString &format, const TDecimal &d, const TFormatSettings &s)
{
    const QStringList sections = SplitSections(format);
    const TPicture first(sections[0]);
    if (first.Rounded(d).IsZero() && sections.size() > 2 && !sections[2].isEmpty())
        return ApplyPicture(sections[2], TPicture(sections[2]), d, false, s);
    if (d.Negative && sections.size() > 1 && !sections[1].isEmpty())
        return ApplyPicture(sections[1], TPicture(sections[1]), d, false, s);
    return ApplyPicture(sections[0], first, d, true, s);
}

// --- Format ---

enum class TArgKind { Integer, Float, Other };

// Dates and Currency count as floats. Strings, booleans and everything else are Other, which the
// numeric conversions reject.
TArgKind KindOf(const Variant &v)
{
    switch (v.VarType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
        return TArgKind::Integer;
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
        return TArgKind::Float;
    default:
        return TArgKind::Other;
    }
}

// The 64-bit types, which %u and %x show at full width while narrower ones show only their low 32
// bits.
bool IsWide(const Variant &v)
{
    return v.VarType() == varInt64 || v.VarType() == varUInt64;
}

// A one-shot object for a single Format call. FNext indexes the next argument: NextArg advances it
// and an index specifier resets it. The format and settings are held by reference, so the
// formatter must not outlive the call's arguments.
class TFormatter
{
public:
    TFormatter(const QString &format,
               const Variant *args,
               size_t count,
               const TFormatSettings &settings)
        : FFormat(format)
        , FArgs(args)
        , FCount(count)
        , FSettings(settings)
    {}

    // Copies literal text up to each '%'. "%%" writes one '%'; anything else is parsed by Spec,
    // which throws if the text ends right after the '%'.
    QString Run()
    {
        QString out;
        qsizetype i = 0;
        const qsizetype n = FFormat.size();
        while (i < n) {
            const qsizetype percent = FFormat.indexOf(u'%', i);
            if (percent < 0) {
                out += QStringView(FFormat).mid(i);
                break;
            }
            out += QStringView(FFormat).mid(i, percent - i);
            i = percent + 1;
            if (i < n && FFormat[i] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            out += Spec(i);
        }
        return out;
    }

private:
    [[noreturn]] void Invalid() const
    {
        ConvertError("Format '%1' invalid or incompatible with argument", FFormat);
    }

    // Throws when the arguments run out, including after an index specifier has moved past the
    // last one.
    const Variant &NextArg()
    {
        if (FNext >= FCount)
            ConvertError("No argument for format '%1'", FFormat);
        return FArgs[FNext++];
    }

    // A number or "*" at i; -1 when there is none.
    int64_t Number(qsizetype &i)
    {
        if (i < FFormat.size() && FFormat[i] == u'*') {
            ++i;
            const Variant &arg = NextArg();
            if (KindOf(arg) != TArgKind::Integer)
                Invalid();
            return arg.AsInteger();
        }
        if (i >= FFormat.size() || !IsDigit(FFormat[i]))
            return -1;
        int64_t value = 0;
        while (i < FFormat.size() && IsDigit(FFormat[i])) {
            value = std::min<int64_t>(value * 10 + (FFormat[i].unicode() - u'0'), INT32_MAX);
            ++i;
        }
        return value;
    }

    QString Spec(qsizetype &i)
    {
        bool left = false;
        int64_t width = -1;
        int64_t precision = -1;
        // The syntax is %[index:][-][width][.precision]type. "%1:-8.2f" sets FNext to 1, pads
        // left-aligned to width 8, and uses 2 decimals. The index also governs the arguments of
        // the specifiers that follow.
        int64_t first = Number(i);
        if (first >= 0 && i < FFormat.size() && FFormat[i] == u':') {
            FNext = static_cast<size_t>(first);
            ++i;
            first = -1;
        }
        // A number not followed by ':' is the width, so "%8d" pads to 8. A '-' is only recognised
        // when no such number came first.
        if (first >= 0) {
            width = first;
        } else {
            if (i < FFormat.size() && FFormat[i] == u'-') {
                left = true;
                ++i;
            }
            width = Number(i);
        }
        if (i < FFormat.size() && FFormat[i] == u'.') {
            ++i;
            precision = Number(i);
            // A '.' with no number after it means precision 0.
            if (precision < 0)
                precision = 0;
        }
        if (i >= FFormat.size())
            Invalid();
        // The type letter is read case-insensitively.
        const QChar type = FFormat[i++].toLower();
        QString text = Argument(type, precision);
        // Pads with spaces up to the width. Longer text is never cut.
        if (width > text.size())
            text = left ? text.leftJustified(width, u' ') : text.rightJustified(width, u' ');
        return text;
    }

    QString Argument(QChar type, int64_t precision)
    {
        switch (type.unicode()) {
        case u'd':
        case u'u':
        case u'x': {
            const Variant &arg = NextArg();
            if (KindOf(arg) != TArgKind::Integer)
                Invalid();
            QString digits;
            bool negative = false;
            // %d prints the signed value, using unsigned negation for the magnitude, and prints a
            // UInt64 directly.
            if (type == u'd') {
                if (arg.VarType() == varUInt64) {
                    digits = QString::number(arg.AsUInt64());
                } else {
                    const int64_t v = arg.AsInt64();
                    negative = v < 0;
                    digits = QString::number(negative ? ~static_cast<uint64_t>(v) + 1
                                                      : static_cast<uint64_t>(v));
                }
            } else {
                // %u and %x read the bits as unsigned. A varInteger -1 gives "4294967295" or
                // "FFFFFFFF", while a varInt64 -1 shows all 64 bits.
                const uint64_t bits = arg.VarType() == varUInt64
                                              ? arg.AsUInt64()
                                              : static_cast<uint64_t>(arg.AsInt64());
                const uint64_t value = IsWide(arg) ? bits : static_cast<uint32_t>(bits);
                digits = type == u'u' ? QString::number(value)
                                      : QString::number(value, 16).toUpper();
            }
            // For integers, precision is the minimum digit count, zero-padded after the sign:
            // "%.4d" with -12 gives "-0012".
            if (precision > digits.size())
                digits = digits.rightJustified(precision, u'0');
            return negative ? u'-' + digits : digits;
        }
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm': {
            const Variant &arg = NextArg();
            if (KindOf(arg) != TArgKind::Float)
                Invalid();
            // Currency is rendered from its exact decimal digits, not through a double.
            const bool exact = arg.VarType() == varCurrency;
            const double value = exact ? 0 : arg.AsDouble();
            if (!exact && !std::isfinite(value))
                return SpecialText(value);
            // The precision is capped before narrowing to int, so huge values cannot wrap.
            const int digitsShown = static_cast<int>(std::min<int64_t>(precision, 999));
            auto text = [&](TFloatFormat format, int genPrecision, int threshold, int digits) {
                const TDecimal d = exact ? DecimalOf(arg.AsCurrency())
                                         : DecimalOf(value, genPrecision);
                return DecimalText(d, format, genPrecision, threshold, digits, FSettings);
            };
            switch (type.unicode()) {
            case u'e': {
                // Precision counts significant digits, defaulting to 15, and the exponent has at
                // least 3 digits. 1234.5 gives "1.23450000000000E+003".
                const int p = precision < 0 ? 15 : std::clamp(digitsShown, 1, 18);
                return text(ffExponent, p, p, 3);
            }
            case u'g': {
                const int p = precision < 0 ? 15 : std::clamp(digitsShown, 1, 18);
                return text(ffGeneral, p, p, 0);
            }
            case u'f':
                // 15 significant digits, with the general form beyond 18 integral digits. Decimals
                // default to 2, or to CurrencyDecimals for %m.
                return text(ffFixed, 15, 18, precision < 0 ? 2 : std::min(digitsShown, 18));
            case u'n':
                return text(ffNumber, 15, 18, precision < 0 ? 2 : std::min(digitsShown, 18));
            default:
                return text(ffCurrency,
                            15,
                            18,
                            precision < 0 ? FSettings.CurrencyDecimals : std::min(digitsShown, 18));
            }
        }
        case u's': {
            const Variant &arg = NextArg();
            // Arrays, interfaces and error values are rejected. A precision truncates the text to
            // that many characters.
            if (arg.IsArray() || arg.VarType() == varUnknown || arg.VarType() == varDispatch
                || arg.VarType() == varError)
                Invalid();
            QString text = ArgText(arg);
            if (precision >= 0 && precision < text.size())
                text.truncate(precision);
            return text;
        }
        case u'p': {
            const Variant &arg = NextArg();
            uint64_t address;
            if (arg.VarType() == varUnknown || arg.VarType() == varDispatch)
                address = reinterpret_cast<uintptr_t>(arg.AsUnknown());
            else if (KindOf(arg) == TArgKind::Integer)
                address = arg.VarType() == varUInt64 ? arg.AsUInt64()
                                                     : static_cast<uint64_t>(arg.AsInt64());
            else
                Invalid();
            // Interfaces show their address and integers their bits, in uppercase hex padded to
            // twice the pointer size.
            return QString::number(address, 16).toUpper().rightJustified(2 * sizeof(void *), u'0');
        }
        default:
            Invalid();
        }
    }

    // The text of an argument, numbers and dates written with this call's settings.
    QString ArgText(const Variant &arg) const
    {
        switch (arg.VarType()) {
        case varDouble:
            return FloatToStr(arg.AsDouble(), FSettings);
        case varSingle:
            return FloatToStrF(arg.AsDouble(), ffGeneral, 7, 0, FSettings);
        case varCurrency:
            return CurrToStr(arg.AsCurrency(), FSettings);
        case varDate:
            return DateTimeToStr(arg.AsDate(), FSettings);
        default:
            return VarToStr(arg);
        }
    }

    const QString &FFormat;
    const Variant *FArgs;
    size_t FCount;
    const TFormatSettings &FSettings;
    size_t FNext = 0;
};

} // namespace

// Uppercase hex, zero-padded on the left to `digits`. A longer value is not truncated.
QString IntToHexBits(uint64_t bits, int digits)
{
    return QString::number(bits, 16).toUpper().rightJustified(digits, u'0');
}

bool TryStrToInt(const QString &text, int32_t &value)
{
    int64_t parsed;
    if (!ParseInteger(text, 32, parsed))
        return false;
    // A 32-bit parse yields only values that fit in int32_t.
    value = static_cast<int32_t>(parsed);
    return true;
}

bool TryStrToInt64(const QString &text, int64_t &value)
{
    return ParseInteger(text, 64, value);
}

int32_t StrToInt(const QString &text)
{
    int32_t value;
    if (!TryStrToInt(text, value))
        ConvertError("'%1' is not a valid integer value", text);
    return value;
}

int64_t StrToInt64(const QString &text)
{
    int64_t value;
    if (!TryStrToInt64(text, value))
        ConvertError("'%1' is not a valid integer value", text);
    return value;
}

int32_t StrToIntDef(const QString &text, int32_t defaultValue)
{
    int32_t value;
    return TryStrToInt(text, value) ? value : defaultValue;
}

int64_t StrToInt64Def(const QString &text, int64_t defaultValue)
{
    int64_t value;
    return TryStrToInt64(text, value) ? value : defaultValue;
}

bool TryStrToFloat(const QString &text, double &value)
{
    return TryStrToFloat(text, value, FormatSettings);
}

// The decimal separator comes from settings. Thousands separators are not accepted.
bool TryStrToFloat(const QString &text, double &value, const TFormatSettings &settings)
{
    TDecimal d;
    return ParseDecimal(text, settings.DecimalSeparator, d) && DecimalToDouble(d, value);
}

double StrToFloat(const QString &text)
{
    return StrToFloat(text, FormatSettings);
}

double StrToFloat(const QString &text, const TFormatSettings &settings)
{
    double value;
    if (!TryStrToFloat(text, value, settings))
        ConvertError("'%1' is not a valid floating point value", text);
    return value;
}

double StrToFloatDef(const QString &text, double defaultValue)
{
    return StrToFloatDef(text, defaultValue, FormatSettings);
}

double StrToFloatDef(const QString &text, double defaultValue, const TFormatSettings &settings)
{
    double value;
    return TryStrToFloat(text, value, settings) ? value : defaultValue;
}

bool TryStrToCurr(const QString &text, Currency &value)
{
    return TryStrToCurr(text, value, FormatSettings);
}

// Goes straight from decimal text to ten-thousandths, with no double in between, so "0.1" becomes
// Value 1000 exactly.
bool TryStrToCurr(const QString &text, Currency &value, const TFormatSettings &settings)
{
    TDecimal d;
    return ParseDecimal(text, settings.DecimalSeparator, d) && DecimalToCurrency(d, value);
}

Currency StrToCurr(const QString &text)
{
    return StrToCurr(text, FormatSettings);
}

Currency StrToCurr(const QString &text, const TFormatSettings &settings)
{
    Currency value;
    if (!TryStrToCurr(text, value, settings))
        ConvertError("'%1' is not a valid floating point value", text);
    return value;
}

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits)
{
    return FloatToStrF(value, format, precision, digits, FormatSettings);
}

// Precision is clamped to 1–18 and digits to 0–18. The threshold equals precision, so ffFixed of
// 1e20 at precision 15 falls back to "1E20".
QString FloatToStrF(double value,
                    TFloatFormat format,
                    int precision,
                    int digits,
                    const TFormatSettings &settings)
{
    if (!std::isfinite(value))
        return SpecialText(value);
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);
    return DecimalText(DecimalOf(value, precision), format, precision, precision, digits, settings);
}

QString FloatToStr(double value)
{
    return FloatToStr(value, FormatSettings);
}

QString FloatToStr(double value, const TFormatSettings &settings)
{
    // 15 significant digits in general form, so 0.1+0.2 prints "0.3".
    return FloatToStrF(value, ffGeneral, 15, 0, settings);
}

QString CurrToStr(Currency value)
{
    return CurrToStr(value, FormatSettings);
}

QString CurrToStr(Currency value, const TFormatSettings &settings)
{
    // 19 digits hold every Currency value, so the general format never turns scientific here.
    return DecimalText(DecimalOf(value), ffGeneral, 19, 19, 0, settings);
}

QString CurrToStrF(Currency value, TFloatFormat format, int digits)
{
    return CurrToStrF(value, format, digits, FormatSettings);
}

QString CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings &settings)
{
    // Precision 19 keeps every digit of a Currency before the decimals are rounded.
    return DecimalText(DecimalOf(value), format, 19, 19, std::clamp(digits, 0, 18), settings);
}

QString FormatFloat(const QString &format, double value)
{
    return FormatFloat(format, value, FormatSettings);
}

QString FormatFloat(const QString &format, double value, const TFormatSettings &settings)
{
    // Non-finite values never reach a picture. An empty format behaves like FloatToStr, and
    // otherwise the value is reduced to 15 significant digits first.
    if (!std::isfinite(value))
        return SpecialText(value);
    if (format.isEmpty())
        return FloatToStr(value, settings);
    return FormatDecimal(format, DecimalOf(value, 15), settings);
}

QString FormatCurr(const QString &format, Currency value)
{
    return FormatCurr(format, value, FormatSettings);
}

QString FormatCurr(const QString &format, Currency value, const TFormatSettings &settings)
{
    if (format.isEmpty())
        return CurrToStr(value, settings);
    return FormatDecimal(format, DecimalOf(value), settings);
}

QString BoolToStr(bool value, bool useBoolStrs)
{
    if (useBoolStrs)
        return value ? QStringLiteral("True") : QStringLiteral("False");
    // The numeric form writes true as "-1".
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

bool TryStrToBool(const QString &text, bool &value)
{
    return TryStrToBool(text, value, FormatSettings);
}

bool TryStrToBool(const QString &text, bool &value, const TFormatSettings &settings)
{
    // "True" and "False" match in any case. Any other text must parse as a number with these
    // settings, and non-zero means true: "0.0" is false and "2" is true.
    if (text.compare(QLatin1StringView("True"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (text.compare(QLatin1StringView("False"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    double number;
    if (!TryStrToFloat(text, number, settings))
        return false;
    value = number != 0;
    return true;
}

bool StrToBool(const QString &text)
{
    return StrToBool(text, FormatSettings);
}

bool StrToBool(const QString &text, const TFormatSettings &settings)
{
    bool value;
    if (!TryStrToBool(text, value, settings))
        ConvertError("'%1' is not a valid boolean value", text);
    return value;
}

bool StrToBoolDef(const QString &text, bool defaultValue)
{
    bool value;
    // This overload uses the global FormatSettings.
    return TryStrToBool(text, value) ? value : defaultValue;
}

QString Format(const QString &format, std::initializer_list<Variant> args)
{
    return Format(format, args, FormatSettings);
}

QString Format(const QString &format,
               std::initializer_list<Variant> args,
               const TFormatSettings &settings)
{
    // The list's storage lives until the end of the full expression, which outlasts Run.
    return TFormatter(format, args.begin(), args.size(), settings).Run();
}

QString Format(const QString &format, const std::vector<Variant> &args)
{
    return Format(format, args, FormatSettings);
}

QString Format(const QString &format,
               const std::vector<Variant> &args,
               const TFormatSettings &settings)
{
    return TFormatter(format, args.data(), args.size(), settings).Run();
}
