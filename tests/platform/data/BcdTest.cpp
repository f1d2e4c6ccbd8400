/*
 * Tests the decimal type TBcd. Text parses and prints back with every digit, arithmetic is exact,
 * and rounding works in decimal. Conversions from double and Currency are covered, as are
 * formatting with thousand and decimal separators and a BCD field of precision 40 surviving a
 * memory data set's XML save and load. MessageOf renders a raised exception as its class and
 * message, as the expectations show.
 */
#include "tests/platform/data/DataSetFixture.h"
#include "tests/support/TestSupport.h"

#include "platform/data/Bcd.h"

#include <gtest/gtest.h>

namespace {

TEST(Bcd, TextRoundTripsKeepEveryDigit)
{
    // The longest text has 64 digits, 32 on each side of the point, which is accepted; the
    // 65-nines text below is rejected.
    const char *texts[] = {
            "0",
            "-1",
            "0.1",
            "-0.000000000000000000000000000001",
            "1234567890123456789012345678901234567890",
            "99999999999999999999999999999999.99999999999999999999999999999999",
            "-12345678901234567890.123456789012345678901234567890123456789",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const TBcd value = StrToBcd(QString::fromUtf8(text), TFormatSettings::Invariant());
        EXPECT_EQ(value.ToString(), QString::fromUtf8(text));
    }
    // A sign, an exponent and surrounding spaces are accepted, and the result is normalised:
    // 1.500e2 prints as 150.
    EXPECT_EQ(StrToBcd(QStringLiteral(" +1.500e2 "), TFormatSettings::Invariant()).ToString(),
              QStringLiteral("150"));
    // Trailing zeros are dropped, so 1.2300 keeps a scale of 2.
    EXPECT_EQ(StrToBcd(QStringLiteral("1.2300"), TFormatSettings::Invariant()).Scale(), 2);
    EXPECT_EQ(MessageOf([] { StrToBcd(QStringLiteral("1,2,3"), TFormatSettings::Invariant()); }),
              "EBcdException: '1,2,3' is not a valid BCD value");
    EXPECT_EQ(MessageOf([] { StrToBcd(QString(65, QLatin1Char('9'))); }),
              "EBcdException: '" + std::string(65, '9') + "' is not a valid BCD value");
}

TEST(Bcd, ArithmeticIsExact)
{
    const auto bcd = [](const char *t) {
        return StrToBcd(QString::fromUtf8(t), TFormatSettings::Invariant());
    };
    EXPECT_EQ((bcd("0.1") + bcd("0.2")).ToString(), QStringLiteral("0.3"));
    EXPECT_EQ((bcd("12345678901234567890.5") * bcd("2")).ToString(),
              QStringLiteral("24691357802469135781"));
    EXPECT_EQ((bcd("1") - bcd("1.000000000000000000001")).ToString(),
              QStringLiteral("-0.000000000000000000001"));
    EXPECT_LT(bcd("-2"), bcd("-1.99999999999999999999"));
    EXPECT_EQ(bcd("2.50"), bcd("2.5"));
    // Rounding is half away from zero, in decimal.
    EXPECT_EQ(bcd("2.675").RoundTo(2).ToString(), QStringLiteral("2.68"));
    EXPECT_EQ(bcd("-2.675").RoundTo(2).ToString(), QStringLiteral("-2.68"));
    EXPECT_EQ(bcd("2.674999999999999999").RoundTo(2).ToString(), QStringLiteral("2.67"));
    // FromDouble yields the short decimal 0.1, not the binary expansion of the double.
    EXPECT_EQ(TBcd::FromDouble(0.1).ToString(), QStringLiteral("0.1"));
    EXPECT_EQ(TBcd::FromCurrency(Currency::FromRaw(-12345)).ToString(), QStringLiteral("-1.2345"));
    // Converting to Currency rounds to four decimals: 1.23455 becomes raw 12346.
    EXPECT_EQ(bcd("1.23455").ToCurrency().Value, 12346);
    // 1e30 lies beyond the range of Currency, so the conversion raises an overflow error.
    EXPECT_EQ(MessageOf([&] { (void)bcd("1e30").ToCurrency(); }),
              "EBcdOverflowException: BCD overflow");
}

TEST(Bcd, FormattingKeepsIntegralDigits)
{
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.ThousandSeparator = QLatin1Char(' ');
    fs.DecimalSeparator = QLatin1Char(',');
    const TBcd big = StrToBcd(QStringLiteral("1234567890123456789012.345"),
                              TFormatSettings::Invariant());
    // All 22 integral digits survive grouping, more than a double could hold, and .345 rounds to
    // ,35.
    EXPECT_EQ(BcdToStrF(big, ffNumber, 40, 2, fs),
              QStringLiteral("1 234 567 890 123 456 789 012,35"));
    // ffFixed pads to the five requested decimals without grouping.
    EXPECT_EQ(BcdToStrF(big, ffFixed, 40, 5, fs), QStringLiteral("1234567890123456789012,34500"));
    EXPECT_EQ(BcdToStr(big, fs), QStringLiteral("1234567890123456789012,345"));
}

TEST(Bcd, FieldRoundTripAtFullPrecision)
{
    TMemDataSet ds;
    // The value below has 20 digits on each side of the point, 40 in all, matching the Precision
    // set next.
    TFieldDef &def = ds.FieldDefs().Add(QStringLiteral("AMOUNT"), ftFMTBcd, 20);
    def.Precision = 40;
    ds.CreateDataSet();
    const QString text = QStringLiteral("12345678901234567890.12345678901234567891");
    ds.Append();
    ds.FieldByName(QStringLiteral("AMOUNT"))
            ->SetAsBCD(StrToBcd(text, TFormatSettings::Invariant()));
    ds.Post();
    const QString saved = ds.SaveToXML();
    TMemDataSet copy;
    copy.LoadFromXML(saved);
    TField *amount = copy.FieldByName(QStringLiteral("AMOUNT"));
    EXPECT_EQ(amount->AsBCD().ToString(), text);
    // Precision is stored in the XML and restored on load, along with the digits.
    EXPECT_EQ(static_cast<TBCDField *>(amount)->Precision, 40);
    // With no settings given, BcdToStr uses the global settings, the same as the variant's own
    // text conversion.
    EXPECT_EQ(amount->AsVariant().AsString(),
              BcdToStr(StrToBcd(text, TFormatSettings::Invariant())));
}
} // namespace
