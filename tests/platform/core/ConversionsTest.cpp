/*
 * Tests the text conversion routines against tables of input and expected output: integer and
 * floating-point parsing, general, fixed and picture formatting of floats, exact currency,
 * booleans, and the printf-like Format. Dot and Comma build the two number settings used
 * throughout, and ConvertErrorOf turns an expected EConvertError into its message so failures can
 * be compared as text. Each table row runs under SCOPED_TRACE so a failing row names its input.
 */
#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Invariant settings with a space as thousands separator, so grouped output reads like 1 234
// 567.89.
TFormatSettings Dot()
{
    TFormatSettings s = TFormatSettings::Invariant();
    s.ThousandSeparator = u' ';
    return s;
}

// Swaps the separators, so 1234.5 with grouping prints as 1.234,50.
TFormatSettings Comma()
{
    TFormatSettings s = TFormatSettings::Invariant();
    s.DecimalSeparator = u',';
    s.ThousandSeparator = u'.';
    return s;
}

// Returns the message of an EConvertError thrown by f, or a marker when f returns normally; any
// other exception passes through.
template<class F>
QString ConvertErrorOf(F &&f)
{
    try {
        f();
    } catch (const EConvertError &e) {
        return e.Message();
    }
    return QStringLiteral("<no EConvertError>");
}

} // namespace

TEST(Conversions, IntegerText)
{
    EXPECT_EQ(IntToStr(-42), QStringLiteral("-42"));
    EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()),
              QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(IntToStr(std::numeric_limits<uint64_t>::max()),
              QStringLiteral("18446744073709551615"));
    EXPECT_EQ(IntToHex(255, 4), QStringLiteral("00FF"));
    // The width is a minimum: -1 as a 32-bit value still prints all eight digits, and the 64-bit
    // overload prints sixteen.
    EXPECT_EQ(IntToHex(-1, 2), QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(IntToHex(int64_t(-1), 2), QStringLiteral("FFFFFFFFFFFFFFFF"));

    // 32- and 64-bit results are given separately because the ranges differ: $FFFFFFFF is -1 as 32
    // bits but 4294967295 as 64, and 2147483648 fits only in 64. Hex may be written with $, 0x or
    // x; leading spaces are allowed but a trailing one is not.
    struct
    {
        const char *Text;
        bool Ok32;
        int32_t Value32;
        bool Ok64;
        int64_t Value64;
    } cases[] = {
            {"123", true, 123, true, 123},
            {"  -7", true, -7, true, -7},
            {"+7", true, 7, true, 7},
            {"$FF", true, 255, true, 255},
            {"0x1f", true, 31, true, 31},
            {"x10", true, 16, true, 16},
            {"-$10", true, -16, true, -16},
            {"$FFFFFFFF", true, -1, true, 0xFFFFFFFF},
            {"2147483647", true, 2147483647, true, 2147483647},
            {"-2147483648", true, INT32_MIN, true, INT32_MIN},
            {"2147483648", false, 0, true, 2147483648LL},
            {"9223372036854775807", false, 0, true, INT64_MAX},
            {"9223372036854775808", false, 0, false, 0},
            {"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
            {"7 ", false, 0, false, 0},
            {"", false, 0, false, 0},
            {"-", false, 0, false, 0},
            {"$", false, 0, false, 0},
            {"1.5", false, 0, false, 0},
            {"12a", false, 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        const QString text = QString::fromUtf8(c.Text);
        // Both outputs are preset, and the values are compared only on success, so what a failed
        // parse leaves behind is not tested.
        int32_t v32 = 99;
        int64_t v64 = 99;
        EXPECT_EQ(TryStrToInt(text, v32), c.Ok32);
        EXPECT_EQ(TryStrToInt64(text, v64), c.Ok64);
        if (c.Ok32) {
            EXPECT_EQ(v32, c.Value32);
        }
        if (c.Ok64) {
            EXPECT_EQ(v64, c.Value64);
        }
    }
    EXPECT_EQ(ConvertErrorOf([] { StrToInt(QStringLiteral("12a")); }),
              QStringLiteral("'12a' is not a valid integer value"));
    // An unparsable text returns the given default instead of raising.
    EXPECT_EQ(StrToIntDef(QStringLiteral("x"), -3), -3);
}

// Parsing uses Dot's settings: a comma decimal or the space separator is rejected, an underflow
// like 1e-400 yields 0, and an overflow like 1e400 fails.
TEST(Conversions, FloatText)
{
    struct
    {
        const char *Text;
        bool Ok;
        double Value;
    } cases[] = {
            {"1.5", true, 1.5},
            {" -2.25 ", true, -2.25},
            {".5", true, 0.5},
            {"5.", true, 5},
            {"1e3", true, 1000},
            {"1.5E-2", true, 0.015},
            {"1e-400", true, 0},
            {"1e400", false, 0},
            {"1,5", false, 0},
            {"1 000", false, 0},
            {"", false, 0},
            {"e5", false, 0},
            {"1e", false, 0},
            {"abc", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        double v = -99;
        EXPECT_EQ(TryStrToFloat(QString::fromUtf8(c.Text), v, Dot()), c.Ok);
        if (c.Ok) {
            EXPECT_DOUBLE_EQ(v, c.Value);
        }
    }
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("1,5"), Comma()), 1.5);
    EXPECT_EQ(ConvertErrorOf([] { StrToFloat(QStringLiteral("1.5x"), Dot()); }),
              QStringLiteral("'1.5x' is not a valid floating point value"));
}

// General format keeps 15 significant digits: 1/3 prints fifteen threes, a number needing sixteen
// digits such as 1e15 switches to exponent form, and so does 0.00001 while 0.0001 stays plain.
TEST(Conversions, FloatToStrGeneralFormat)
{
    struct
    {
        double Value;
        const char *Expected;
    } cases[] = {
            {0, "0"},
            {1.5, "1.5"},
            {-1.5, "-1.5"},
            {0.1, "0.1"},
            {1.0 / 3, "0.333333333333333"},
            {2.0 / 3, "0.666666666666667"},
            {123456789012345.0, "123456789012345"},
            {999999999999999.0, "999999999999999"},
            {1e15, "1E15"},
            {1234567890123456.0, "1.23456789012346E15"},
            {0.0001, "0.0001"},
            {0.00001, "1E-5"},
            {-1.5e-7, "-1.5E-7"},
            {1e100, "1E100"},
            {std::numeric_limits<double>::infinity(), "INF"},
            {-std::numeric_limits<double>::infinity(), "-INF"},
            {std::nan(""), "NAN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(FloatToStr(c.Value, Dot()), QString::fromUtf8(c.Expected));
    }
    EXPECT_EQ(FloatToStr(2.5, Comma()), QStringLiteral("2,5"));
    EXPECT_EQ(FloatToStrF(1234.5678, ffFixed, 15, 2, Dot()), QStringLiteral("1234.57"));
    EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2, Dot()), QStringLiteral("1 234 567.89"));
    // Precision 4 gives four significant digits, 1.235, and digits 2 gives at least two exponent
    // digits, E+03.
    EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 4, 2, Dot()), QStringLiteral("1.235E+03"));
    // A negative value that rounds to zero prints without a minus sign.
    EXPECT_EQ(FloatToStrF(-0.001, ffFixed, 15, 2, Dot()), QStringLiteral("0.00"));
}

TEST(Conversions, FormatFloatPictures)
{
    // In a picture, 0 forces a digit, # drops an unneeded one (so # on 0 is empty), a comma asks
    // for grouping, E+ or E- takes an exponent, quoted text is copied, and up to three ;-separated
    // sections serve positive, negative and zero values.
    struct
    {
        const char *Format;
        double Value;
        const char *Expected;
    } cases[] = {
            {"0.00", 1234.567, "1234.57"},
            {"0.00", 0.125, "0.13"}, // half away from zero on the decimal digits
            {"0.00", 1.005, "1.01"},
            {"#,##0.00", 1234567.891, "1 234 567.89"},
            {"#,##0.00", -1234.5, "-1 234.50"},
            {"#,##0", 999, "999"},
            {"#.##", 0.5, ".5"},
            {"0.##", 5, "5"},
            {"0.##", 5.1, "5.1"},
            {"000", 7, "007"},
            {"#", 0, ""},
            {"0.00E+00", 1234.5, "1.23E+03"},
            {"0.00E-00", 0.00012345, "1.23E-04"},
            {"0.0;(0.0)", -2.25, "(2.3)"},
            {"0.0;(0.0);'zero'", 0, "zero"},
            {"0.0;(0.0);'zero'", 0.01, "zero"},
            {"'Total: '0.00", 3, "Total: 3.00"},
            {"", 2.5, "2.5"},
    };
    // The zero section is chosen after rounding, so 0.01 under 0.0 prints 'zero'; an empty picture
    // falls back to general format.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Format);
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.Format), c.Value, Dot()),
                  QString::fromUtf8(c.Expected));
    }
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234.5, Comma()), QStringLiteral("1.234,50"));
}

// Currency holds the value times 10000 in an int64: 12.5 is 125000 raw, 0.00005 rounds up to 1,
// and the int64 limits are the largest and smallest amounts.
TEST(Conversions, CurrencyIsExact)
{
    struct
    {
        const char *Text;
        int64_t Raw;
        const char *Back;
    } cases[] = {
            {"12.5", 125000, "12.5"},
            {"-0.0001", -1, "-0.0001"},
            {"0.00005", 1, "0.0001"},
            {"922337203685477.5807", INT64_MAX, "922337203685477.5807"},
            {"-922337203685477.5808", INT64_MIN, "-922337203685477.5808"},
            {"1e3", 10000000, "1000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        const Currency value = StrToCurr(QString::fromUtf8(c.Text), Dot());
        EXPECT_EQ(value.Value, c.Raw);
        EXPECT_EQ(CurrToStr(value, Dot()), QString::fromUtf8(c.Back));
    }
    // One raw step past INT64_MAX no longer fits, so parsing raises, with the floating point
    // message.
    EXPECT_EQ(ConvertErrorOf([] { StrToCurr(QStringLiteral("922337203685477.5808"), Dot()); }),
              QStringLiteral("'922337203685477.5808' is not a valid floating point value"));
}

// True and False match in any case, and numbers are accepted with any nonzero value true; other
// words fail.
TEST(Conversions, BooleanText)
{
    struct
    {
        const char *Text;
        bool Ok;
        bool Value;
    } cases[] = {{"True", true, true},
                 {"false", true, false},
                 {"TRUE", true, true},
                 {"-1", true, true},
                 {"0", true, false},
                 {"2.5", true, true},
                 {"yes", false, false},
                 {"", false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        bool v = false;
        EXPECT_EQ(TryStrToBool(QString::fromUtf8(c.Text), v, Dot()), c.Ok);
        if (c.Ok) {
            EXPECT_EQ(v, c.Value);
        }
    }
    EXPECT_EQ(ConvertErrorOf([] { StrToBool(QStringLiteral("yes"), Dot()); }),
              QStringLiteral("'yes' is not a valid boolean value"));
    // Without the second argument booleans print as -1 and 0, with it as words.
    EXPECT_EQ(BoolToStr(true), QStringLiteral("-1"));
    EXPECT_EQ(BoolToStr(false), QStringLiteral("0"));
    EXPECT_EQ(BoolToStr(true, true), QStringLiteral("True"));
}

TEST(Conversions, FormatTemplates)
{
    TFormatSettings s = Dot();
    s.CurrencyString = QStringLiteral("$");
    // With NegCurrFormat 1 the minus sign goes before the currency string, as in -$2.50.
    s.NegCurrFormat = 1;
    struct
    {
        const char *Name;
        const char *Format;
        std::vector<Variant> Args;
        const char *Expected;
    } cases[] = {
            {"product message",
             "Parameter %s not found in the registry, the path: %s",
             {"Mode", "Software\\Qor"},
             "Parameter Mode not found in the registry, the path: Software\\Qor"},
            {"integers", "%d|%5d|%-5d|%.3d|%.3d", {42, 42, 42, 7, -7}, "42|   42|42   |007|-007"},
            {"unsigned and hex",
             "%u %x %.4x %x",
             {-1, 255, 255, int64_t(-1)},
             "4294967295 FF 00FF FFFFFFFFFFFFFFFF"},
            {"int64", "%d", {int64_t(-9223372036854775807LL - 1)}, "-9223372036854775808"},
            {"fixed", "%f %.1f %.0f", {1.0 / 3, 2.25, 2.5}, "0.33 2.3 3"},
            {"exponent", "%e|%.3e", {1.0, -1234.5}, "1.00000000000000E+000|-1.23E+003"},
            {"general", "%g %g", {0.5, 1e20}, "0.5 1E20"},
            {"number", "%n", {1234567.891}, "1 234 567.89"},
            {"money", "%m %m", {12.5, Currency{-25000}}, "$12.50 -$2.50"},
            {"strings",
             "[%s] [%8s] [%-8s] [%.2s]",
             {"ab", "ab", "ab", "abcdef"},
             "[ab] [      ab] [ab      ] [ab]"},
            {"string of numbers", "%s %s %s", {5, 2.5, true}, "5 2.5 True"},
            {"index", "%1:s %0:s %s", {"a", "b"}, "b a b"},
            {"stars", "[%*d] [%-*d] [%.*f]", {4, 7, 4, 7, 1, 2.25}, "[   7] [7   ] [2.3]"},
            {"percent", "100%% %s", {"x"}, "100% x"},
            {"null as empty", "[%s]", {Null()}, "[]"},
    };
    // Rows worth tracing: %u of -1 prints 4294967295; %.3d pads digits after the sign, giving
    // -007; %f defaults to two decimals and %.0f rounds 2.5 to 3; Currency{-25000} is -2.5; after
    // %1:s and %0:s a plain %s takes the argument after the last one used, here b; each * takes
    // the next argument as width or precision.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Format(QString::fromUtf8(c.Format), c.Args, s), QString::fromUtf8(c.Expected));
    }

    // Each row must raise EConvertError with this message: a type that does not fit the specifier,
    // an unknown or cut-off specifier, or too few arguments.
    struct
    {
        const char *Name;
        const char *Format;
        std::vector<Variant> Args;
        const char *Message;
    } bad[] = {
            {"number for %s?", "%d", {"x"}, "Format '%d' invalid or incompatible with argument"},
            {"integer for %f", "%f", {1}, "Format '%f' invalid or incompatible with argument"},
            {"unknown type", "%k", {1}, "Format '%k' invalid or incompatible with argument"},
            {"cut off", "abc %", {}, "Format 'abc %' invalid or incompatible with argument"},
            {"missing argument", "%s %s", {"a"}, "No argument for format '%s %s'"},
            {"index beyond", "%3:s", {"a"}, "No argument for format '%3:s'"},
            {"array for %s",
             "%s",
             {VarArrayOf({1})},
             "Format '%s' invalid or incompatible with argument"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ConvertErrorOf([&] { Format(QString::fromUtf8(c.Format), c.Args, s); }),
                  QString::fromUtf8(c.Message));
    }
    // Without a settings argument the call still formats; this result has no separator, so it does
    // not depend on which settings apply.
    EXPECT_EQ(Format(QStringLiteral("%s=%d"), {"n", 3}), QStringLiteral("n=3"));
    // Numbers written by %s follow the settings of the call.
    EXPECT_EQ(Format(QStringLiteral("%s"), {2.5}, Comma()), QStringLiteral("2,5"));
}
