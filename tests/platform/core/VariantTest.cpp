/*
 * Tests the variant type: conversions between kinds and the exceptions and texts they raise,
 * lenient handling of null, type codes and predicates, equality and ordering, and arrays with
 * bounds, element types, copying and resizing. Text conversions read the global FormatSettings,
 * and SetNullStrictConvert is also global. The VariantTest fixture therefore pins the settings
 * before each test and restores both afterwards, so tests cannot leak into one another. Outcome
 * wraps a conversion so that one table string can state either the value or the exception class.
 */
#include "platform/core/Variant.h"
#include "platform/core/DateTime.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Conversions to and from text read the process-wide settings; pin them for these tests.
class VariantTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved so that TearDown can put back whatever the rest of the program had.
        FSaved = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
        FormatSettings.DateSeparator = u'.';
        // With '.' as separator, dates read and print as "05.03.2024", which the date rows and the
        // date-versus-text comparison rely on.
        FormatSettings.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        FormatSettings.LongTimeFormat = QStringLiteral("hh:nn:ss");
    }
    void TearDown() override
    {
        FormatSettings = FSaved;
        // Returns to strict null conversion, which NullConvertsLeniently turns off. The other
        // tests expect Null to raise when converted.
        SetNullStrictConvert(true);
    }

private:
    TFormatSettings FSaved;
};

enum class TOutcome { Value, Cast, Overflow };

// The class of the exception a conversion raised, or "value" with its text.
QString Outcome(const std::function<QString()> &f)
{
    try {
        return QStringLiteral("value ") + f();
    } catch (const EVariantError &e) {
        return QString::fromLatin1(e.ClassName());
    }
}

} // namespace

TEST_F(VariantTest, ConversionTable)
{
    const auto asInt = [](const Variant &v) { return QString::number(v.AsInteger()); };
    const auto asInt64 = [](const Variant &v) { return QString::number(v.AsInt64()); };
    const auto asDouble = [](const Variant &v) { return QString::number(v.AsDouble()); };
    // Currency.Value is the raw integer in units of 1/10000, as the rows show: 1.5 becomes 15000.
    const auto asCurr = [](const Variant &v) { return QString::number(v.AsCurrency().Value); };
    const auto asBool = [](const Variant &v) { return QString::number(v.AsBoolean()); };
    const auto asStr = [](const Variant &v) { return v.AsString(); };
    // Goes through VarAsType to varByte and back to text, so the byte range check is what is
    // exercised.
    const auto asByte = [](const Variant &v) { return VarAsType(v, varByte).AsString(); };

    // Rules the rows pin: text is read as decimal or "$" hex, and halves round to even, so "2.5"
    // gives 2 and 3.5 gives 4. Currency{25000} is 2.5 and gives 2. True converts to -1. "2,5"
    // fails because the decimal separator is '.'. "1.23456" rounds to 12346 at the fourth decimal.
    // "3000000000" overflows a 32-bit integer but fits Int64. Empty converts to 0 or an empty
    // string, while Null raises a cast error.
    struct
    {
        const char *Name;
        Variant Value;
        std::function<QString(const Variant &)> Target;
        const char *Expected;
    } cases[] = {
            {"empty to integer", Variant(), asInt, "value 0"},
            {"empty to string", Variant(), asStr, "value "},
            {"null to integer", Null(), asInt, "EVariantTypeCastError"},
            {"null to string", Null(), asStr, "EVariantTypeCastError"},
            {"text to integer", Variant("42"), asInt, "value 42"},
            {"hex text to integer", Variant("$10"), asInt, "value 16"},
            {"float text to integer rounds to even", Variant("2.5"), asInt, "value 2"},
            {"bad text to integer", Variant("abc"), asInt, "EVariantTypeCastError"},
            {"big text to integer", Variant("3000000000"), asInt, "EVariantOverflowError"},
            {"big text to int64", Variant("3000000000"), asInt64, "value 3000000000"},
            {"double to integer rounds to even", Variant(3.5), asInt, "value 4"},
            {"double to integer overflows", Variant(1e10), asInt, "EVariantOverflowError"},
            {"int64 to integer overflows",
             Variant(int64_t(1) << 40),
             asInt,
             "EVariantOverflowError"},
            {"true to integer", Variant(true), asInt, "value -1"},
            {"currency to integer", Variant(Currency{25000}), asInt, "value 2"},
            {"text to double", Variant("2.5"), asDouble, "value 2.5"},
            {"bad text to double", Variant("2,5"), asDouble, "EVariantTypeCastError"},
            {"text to currency", Variant("1.23456"), asCurr, "value 12346"},
            {"double to currency", Variant(1.5), asCurr, "value 15000"},
            {"huge double to currency", Variant(1e300), asCurr, "EVariantOverflowError"},
            {"number to boolean", Variant(2), asBool, "value 1"},
            {"text to boolean", Variant("false"), asBool, "value 0"},
            {"bad text to boolean", Variant("maybe"), asBool, "EVariantTypeCastError"},
            {"integer to string", Variant(-5), asStr, "value -5"},
            {"double to string", Variant(0.1), asStr, "value 0.1"},
            {"single to string", Variant(0.1f), asStr, "value 0.1"},
            {"currency to string", Variant(Currency{-12345}), asStr, "value -1.2345"},
            {"boolean to string", Variant(false), asStr, "value False"},
            {"date to string",
             Variant::FromDate(EncodeDateTime(2024, 3, 5, 8, 0, 0, 0)),
             asStr,
             "value 05.03.2024 08:00:00"},
            {"array to string", VarArrayOf({1}), asStr, "EVariantTypeCastError"},
            {"300 to byte", Variant(300), asByte, "EVariantOverflowError"},
            {"-1 to byte", Variant(-1), asByte, "EVariantOverflowError"},
            {"255 to byte", Variant(255), asByte, "value 255"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Captures the row by reference inside the lambda so that Outcome can catch whatever the
        // conversion raises.
        EXPECT_EQ(Outcome([&] { return c.Target(c.Value); }), QString::fromUtf8(c.Expected));
    }
}

TEST_F(VariantTest, ErrorTextsNameBothTypes)
{
    try {
        // The message names both the source type and the target type.
        Variant("abc").AsInteger();
        FAIL();
    } catch (const EVariantTypeCastError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral(
                          "Could not convert variant of type (UnicodeString) into type (Integer)"));
    }
    try {
        // Null to string names OleStr as the target type.
        Null().AsString();
        FAIL();
    } catch (const EVariantTypeCastError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Could not convert variant of type (Null) into type (OleStr)"));
    }
    try {
        // 70000 exceeds the 16-bit Smallint range of up to 32767, so it raises an overflow error
        // rather than a cast error.
        VarAsType(Variant(70000), varSmallint);
        FAIL();
    } catch (const EVariantOverflowError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Overflow while converting variant of type (Integer) into type "
                                 "(Smallint)"));
    }
}

TEST_F(VariantTest, NullConvertsLeniently)
{
    // VarToStr maps Null to an empty string even under strict conversion. VarToStrDef returns its
    // default only for Null and otherwise returns the value's text.
    EXPECT_EQ(VarToStr(Null()), QString());
    EXPECT_EQ(VarToStrDef(Null(), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(VarToStrDef(Variant(1), QStringLiteral("d")), QStringLiteral("1"));
    // With strict conversion off, Null converts like Empty: an empty text, 0 and false. TearDown
    // turns it back on.
    SetNullStrictConvert(false);
    EXPECT_EQ(Null().AsString(), QString());
    EXPECT_EQ(Null().AsInteger(), 0);
    EXPECT_FALSE(Null().AsBoolean());
}

TEST_F(VariantTest, TypesAndPredicates)
{
    EXPECT_EQ(VarType(Variant()), varEmpty);
    EXPECT_EQ(VarType(Null()), varNull);
    // The type code follows the C++ argument type: short is Smallint, unsigned is LongWord, and
    // int64_t and qint64 both give Int64.
    EXPECT_EQ(VarType(Variant(short(1))), varSmallint);
    EXPECT_EQ(VarType(Variant(1)), varInteger);
    EXPECT_EQ(VarType(Variant(1u)), varLongWord);
    EXPECT_EQ(VarType(Variant(int64_t(1))), varInt64);
    EXPECT_EQ(VarType(Variant(qint64(1))), varInt64);
    EXPECT_EQ(VarType(Variant(uint8_t(1))), varByte);
    EXPECT_EQ(VarType(Variant(int8_t(1))), varShortInt);
    EXPECT_EQ(VarType(Variant(1.0)), varDouble);
    EXPECT_EQ(VarType(Variant("x")), varUString);
    // VarAsType changes only the code of a string, which is how varOleStr and varString are
    // reached here.
    EXPECT_EQ(VarType(VarAsType(Variant("x"), varOleStr)), varOleStr);
    // An array's code is the varArray flag combined with its element type; VarArrayOf builds
    // arrays of variants.
    EXPECT_EQ(VarType(VarArrayOf({1, 2})), varArray | varVariant);

    EXPECT_TRUE(VarIsEmpty(Variant()));
    // A null interface pointer counts as clear even though its type is not Empty.
    EXPECT_TRUE(VarIsClear(Variant(static_cast<IUnknown *>(nullptr))));
    EXPECT_TRUE(VarIsNull(Null()));
    EXPECT_TRUE(VarIsStr(VarAsType(Variant(1), varString)));
    // Booleans and currencies count as numeric; strings and dates do not.
    EXPECT_TRUE(VarIsNumeric(Variant(true)));
    EXPECT_TRUE(VarIsNumeric(Variant(Currency{1})));
    EXPECT_FALSE(VarIsNumeric(Variant("1")));
    EXPECT_FALSE(VarIsNumeric(Variant::FromDate(1)));
    // A type code outside the recognised set raises EVariantBadVarTypeError instead of converting.
    EXPECT_THROW(VarAsType(Variant(1), 0x7F), EVariantBadVarTypeError);
}

TEST_F(VariantTest, SameValueTest)
{
    struct
    {
        const char *Name;
        Variant A, B;
        bool Same;
    } cases[] = {
            {"empty, empty", Variant(), Variant(), true},
            {"empty, zero", Variant(), Variant(0), false},
            {"empty, null", Variant(), Null(), false},
            {"null, null", Null(), Null(), true},
            {"null, zero", Null(), Variant(0), false},
            {"zero, null", Variant(0), Null(), false},
            {"text 5, number 5", Variant("5"), Variant(5), true},
            {"number 5, text 5", Variant(5), Variant("5"), true},
            {"5, 5.0", Variant(5), Variant(5.0), true},
            {"5, 5.5", Variant(5), Variant(5.5), false},
            {"text 5.0, 5", Variant("5.0"), Variant(5), true},
            {"texts differ in case", Variant("a"), Variant("A"), false},
            {"true, -1", Variant(true), Variant(-1), true},
            {"true, text True", Variant(true), Variant("True"), true},
            {"currency, integer", Variant(Currency{50000}), Variant(5), true},
            {"int64 max, int64 max - 1", Variant(INT64_MAX), Variant(INT64_MAX - 1), false},
            {"uint64 max, -1", Variant(UINT64_MAX), Variant(-1), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Empty and Null each equal only themselves, and never 0. A text and a number are compared
        // as numbers, while two texts compare case-sensitively. True equals -1, and
        // Currency{50000} equals 5. The INT64_MAX and UINT64_MAX rows show that large integers are
        // not compared through a double, which could not tell them apart.
        EXPECT_EQ(VarSameValue(c.A, c.B), c.Same);
    }
    // A text that is no number cannot be compared with a number: the conversion error surfaces.
    EXPECT_THROW(VarSameValue(Variant("abc"), Variant(1)), EVariantTypeCastError);
    // Arrays cannot be compared at all, so the result is an invalid-operation error rather than
    // false.
    EXPECT_THROW(VarSameValue(VarArrayOf({1}), VarArrayOf({1})), EVariantInvalidOpError);
}

TEST_F(VariantTest, CompareValue)
{
    struct
    {
        const char *Name;
        Variant A, B;
        TVariantRelationship Expected;
    } cases[] = {
            {"1 < 2", Variant(1), Variant(2), vrLessThan},
            {"text 10 vs 9 as numbers", Variant("10"), Variant(9), vrGreaterThan},
            {"text 10 vs text 9 as texts", Variant("10"), Variant("9"), vrLessThan},
            {"null vs 5", Null(), Variant(5), vrNotEqual},
            {"5 vs null", Variant(5), Null(), vrNotEqual},
            {"null vs null", Null(), Null(), vrEqual},
            {"empty vs 0", Variant(), Variant(0), vrNotEqual},
            {"empty vs empty", Variant(), Variant(), vrEqual},
            {"dates", Variant::FromDate(2), Variant::FromDate(1), vrGreaterThan},
            {"date vs text",
             Variant::FromDate(EncodeDate(2024, 1, 2)),
             Variant("01.01.2024"),
             vrGreaterThan},
            {"NaN", Variant(std::nan("")), Variant(1.0), vrNotEqual},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A text against a number compares numerically, but two texts compare as texts, so "10"
        // sorts before "9". Null, Empty and NaN against a value give vrNotEqual rather than an
        // order. The date-against-text row parses "01.01.2024" with the pinned settings.
        EXPECT_EQ(VarCompareValue(c.A, c.B), c.Expected);
    }
    EXPECT_TRUE(Variant() == Variant(0)); // the operators let Unassigned take the other's zero
    EXPECT_TRUE(Variant() == Variant(""));
    // Null is ordered neither below nor above a number: both directions give false.
    EXPECT_FALSE(Null() < Variant(1));
    EXPECT_FALSE(Variant(1) < Null());
    // "1" is converted to a number, so equal values satisfy <=.
    EXPECT_TRUE(Variant(1) <= Variant("1"));
}

TEST_F(VariantTest, ArraysBoundsAndIndexes)
{
    // The bounds are an inclusive low/high pair, so {1, 3} makes three elements with indexes 1 to
    // 3.
    Variant a = VarArrayCreate({1, 3}, varInteger);
    EXPECT_EQ(VarArrayDimCount(a), 1);
    EXPECT_EQ(VarArrayLowBound(a, 1), 1);
    EXPECT_EQ(VarArrayHighBound(a, 1), 3);
    // New elements of a varInteger array hold integer zero, not Empty.
    EXPECT_EQ(VarType(a.GetElement(1)), varInteger);
    a.PutElement(2, Variant("7")); // converted to the element type
    EXPECT_EQ(VarType(a.GetElement(2)), varInteger);
    EXPECT_EQ(a.GetElement(2).AsInteger(), 7);
    // A failed conversion leaves the element as it was, still 0.
    EXPECT_THROW(a.PutElement(3, Variant("x")), EVariantTypeCastError);
    EXPECT_EQ(a.GetElement(3).AsInteger(), 0);

    // 0 and 4 sit just outside the bounds 1..3.
    for (const int bad : {0, 4}) {
        SCOPED_TRACE(bad);
        try {
            a.GetElement(bad);
            ADD_FAILURE();
        } catch (const EVariantBadIndexError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Variant or safe array index out of bounds"));
        }
        EXPECT_THROW(a.PutElement(bad, Variant(1)), EVariantBadIndexError);
    }
    // A one-dimensional array has no dimension 2.
    EXPECT_THROW(VarArrayHighBound(a, 2), EVariantBadIndexError);
    EXPECT_THROW(VarArrayLowBound(Variant(1), 1), EVariantNotAnArrayError);
    EXPECT_THROW(Variant(1).GetElement(0), EVariantNotAnArrayError);
    // Bounds must come in low/high pairs, so a single {0} is rejected, and {3, 1} has high below
    // low - 1. Null is not an allowed element type.
    EXPECT_THROW(VarArrayCreate({0}, varInteger), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({3, 1}, varInteger), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({0, 1}, varNull), EVariantBadVarTypeError);

    // Empty array: high = low - 1.
    const Variant empty = VarArrayCreate({0, -1}, varVariant);
    EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
    EXPECT_THROW(empty.GetElement(0), EVariantBadIndexError);

    // Copies are values: writing one leaves the other alone.
    Variant copy = a;
    copy.PutElement(1, Variant(9));
    EXPECT_EQ(a.GetElement(1).AsInteger(), 0);
    EXPECT_EQ(copy.GetElement(1).AsInteger(), 9);

    // Redim changes only the high bound, keeping existing elements, so index 1 still holds 9 and
    // the new index 5 is zero.
    VarArrayRedim(copy, 5);
    EXPECT_EQ(VarArrayHighBound(copy, 1), 5);
    EXPECT_EQ(copy.GetElement(1).AsInteger(), 9);
    EXPECT_EQ(copy.GetElement(5).AsInteger(), 0);
}

TEST_F(VariantTest, ArraysOfVariantsMatricesAndBytes)
{
    const Variant nested = VarArrayOf({1, "two", VarArrayOf({3.5, Null()})});
    EXPECT_EQ(VarArrayHighBound(nested, 1), 2);
    EXPECT_EQ(nested.GetElement(1).AsString(), QStringLiteral("two"));
    EXPECT_TRUE(VarIsNull(nested.GetElement(2).GetElement(1)));

    // {0, 1, 10, 12} gives a first dimension of 0..1 and a second of 10..12: six cells.
    Variant m = VarArrayCreate({0, 1, 10, 12}, varVariant);
    EXPECT_EQ(VarArrayDimCount(m), 2);
    EXPECT_EQ(VarArrayLowBound(m, 2), 10);
    for (int i = 0; i <= 1; ++i)
        for (int j = 10; j <= 12; ++j)
            VarArrayPut(m, Variant(i * 100 + j), {i, j});
    EXPECT_EQ(VarArrayGet(m, {1, 11}).AsInteger(), 111);
    EXPECT_EQ(VarArrayGet(m, {0, 12}).AsInteger(), 12);
    // The number of indexes must match the number of dimensions, and each index must lie within
    // its dimension's bounds.
    EXPECT_THROW(VarArrayGet(m, {1}), EVariantBadIndexError);
    EXPECT_THROW(VarArrayGet(m, {2, 10}), EVariantBadIndexError);
    // Resizes the last dimension to 10..13. Old cells keep their values, and new cells of a
    // variant array are Empty.
    VarArrayRedim(m, 13);
    EXPECT_EQ(VarArrayGet(m, {1, 11}).AsInteger(), 111);
    EXPECT_TRUE(VarIsEmpty(VarArrayGet(m, {1, 13})));

    // The explicit length keeps the leading zero byte, which a C-string constructor would treat as
    // the end.
    const QByteArray bytes("\x00\xFF\x10", 3);
    Variant b = VarArrayFromBytes(bytes);
    EXPECT_EQ(VarType(b), varArray | varByte);
    EXPECT_EQ(VarArrayHighBound(b, 1), 2);
    // Byte elements are unsigned, so 0xFF reads back as 255.
    EXPECT_EQ(b.GetElement(1).AsInteger(), 255);
    EXPECT_THROW(b.PutElement(0, Variant(256)), EVariantOverflowError);
    b.PutElement(0, Variant(65));
    // 65 is the code of 'A'; the other two bytes are unchanged.
    EXPECT_EQ(VarArrayToBytes(b), QByteArray("A\xFF\x10", 3));
    EXPECT_EQ(VarArrayToBytes(VarArrayFromBytes(QByteArray())).size(), 0);
    // Only byte arrays convert to bytes; a variant array raises an invalid-argument error.
    EXPECT_THROW(VarArrayToBytes(nested), EVariantInvalidArgError);
}
