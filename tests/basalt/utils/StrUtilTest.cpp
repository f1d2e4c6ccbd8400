/*
 * Tests the string helpers of StrUtil against fixed expectations. It covers Base64 encoding with
 * 76-character CR LF lines and lenient decoding, checked also against the system base64 tool, plus
 * array insert and delete and the two-list walk. It also covers 1-based cutting, padding and
 * searching, brackets, quoting and delimited lists, %-key substitution, and byte-order comparison
 * in a code page. Bytes supplies deterministic input for the Base64 cases, and each table-driven
 * test streams the row's name or text when an expectation fails.
 */
#include "basalt/utils/StrUtil.h"
#include "platform/text/StringList.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

namespace {

// Byte i is (i*37+11) mod 256, so Bytes(3) holds 11, 48, 85; since 37 is odd, any 256 consecutive
// bytes are all distinct, which makes a dropped or shifted byte show in a round trip.
QByteArray Bytes(qsizetype n)
{
    QByteArray data(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        data[i] = char(i * 37 + 11);
    return data;
}

} // namespace

// Each row is checked in both directions, and the lengths 1, 2 and 0 modulo 3 cover two, one and
// no '=' of padding.
TEST(StrUtilBase64, KnownTexts)
{
    const struct
    {
        const char *bytes;
        const char *text;
    } rows[] = {
            {"", ""},
            {"f", "Zg=="},
            {"fo", "Zm8="},
            {"foo", "Zm9v"},
            {"foob", "Zm9vYg=="},
            {"fooba", "Zm9vYmE="},
            {"foobar", "Zm9vYmFy"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(Base64EncodeArray(row.bytes), QString::fromLatin1(row.text)) << row.bytes;
        EXPECT_EQ(Base64DecodeArray(QString::fromLatin1(row.text)), QByteArray(row.bytes))
                << row.text;
    }
    // 0xFB 0xFF splits into the 6-bit groups 62 and 63, then 1111 padded to 60, so the result
    // exercises '+' and '/', the two letters outside A-Z, a-z and 0-9, followed by one '='.
    EXPECT_EQ(Base64EncodeArray(QByteArray("\xfb\xff", 2)), "+/8=");
}

TEST(StrUtilBase64, LinesOf76CharactersWithCrLf)
{
    // 57 bytes fill one line exactly; one more byte starts a second line.
    EXPECT_EQ(Base64EncodeArray(Bytes(57)).size(), 76);
    const QString two = Base64EncodeArray(Bytes(58));
    // 57 of the 58 bytes fill the first line; the 58th becomes a padded 4-character group after
    // one CR LF, hence 76 + 2 + 4.
    EXPECT_EQ(two.size(), 76 + 2 + 4);
    EXPECT_EQ(two.mid(76, 2), "\r\n");
    const QString many = Base64EncodeArray(Bytes(1000));
    const QStringList lines = many.split("\r\n");
    // Every line but the last must be full: 1000 bytes make 334 groups, 1336 characters, which is
    // 17 full lines and a 44-character rest.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 76) << i;
    // No break may follow the last line, and the regular expression finds any LF that is not
    // preceded by CR.
    EXPECT_FALSE(many.endsWith("\n"));
    EXPECT_FALSE(many.contains(QRegularExpression("[^\r]\n")));
}

TEST(StrUtilBase64, RoundTripsEveryLength)
{
    // Lengths 0 to 200 cover every remainder modulo 3 and texts from empty up to four lines.
    for (qsizetype n = 0; n <= 200; ++n) {
        const QByteArray data = Bytes(n);
        const QString text = Base64EncodeArray(data);
        EXPECT_EQ(Base64DecodeArray(text), data) << n;
        // Unix line ends, blanks and a trailing break are skipped as well.
        QString loose = text;
        // Each CR LF becomes LF plus a blank, so the decoder must skip blanks and bare LFs alike;
        // Base64DecodeUtf8 gets the same text as UTF-8 bytes.
        loose.replace("\r\n", "\n ");
        EXPECT_EQ(Base64DecodeArray(loose + "\n"), data) << n;
        EXPECT_EQ(Base64DecodeUtf8((loose + "\n").toUtf8()), data) << n;
    }
}

TEST(StrUtilBase64, DecodingEdgeCases)
{
    const struct
    {
        const char *name;
        const char *text;
        QByteArray bytes;
    } rows[] = {
            {"missing padding", "Zm8", "fo"},
            {"lone last character dropped", "Zm9vY", "foo"},
            {"stops at padding", "Zg==Zm8=", "f"},
            {"foreign characters skipped", "Zm9v\tYm*Fy", "foobar"},
            {"only breaks", "\r\n\r\n", ""},
    };
    // Both decoders must agree on every row: a lone character after the last full group carries
    // only 6 bits, too few for a byte, and decoding ends at the first '=' so the group after it is
    // ignored.
    for (const auto &row : rows) {
        EXPECT_EQ(Base64DecodeArray(QString::fromLatin1(row.text)), row.bytes) << row.name;
        EXPECT_EQ(Base64DecodeUtf8(row.text), row.bytes) << row.name;
    }
    // Characters beyond Latin-1 are not in the alphabet either, nor any byte of their UTF-8.
    EXPECT_EQ(Base64DecodeArray(u"Zm\u0141\u8A9E9v"_qs), "foo");
    // Every UTF-8 byte of the non-ASCII characters is at least 0x80, so none matches the alphabet
    // and only Zm9v remains.
    EXPECT_EQ(Base64DecodeUtf8(u"Z\u00e9m\u0141\u8A9E9v"_qs.toUtf8()), "foo");
}

TEST(StrUtilBase64, VariantForms)
{
    // Empty input and input of nothing but breaks give Null, not an empty array.
    EXPECT_TRUE(VarIsNull(Base64Decode("")));
    EXPECT_TRUE(VarIsNull(Base64Decode("\r\n")));
    const Variant v = Base64Decode("Zm9vYmFy");
    // Decoded bytes come back as a zero-based byte array, so the six bytes of foobar span the
    // bounds 0 to 5.
    ASSERT_EQ(v.VarType(), varArray | varByte);
    EXPECT_EQ(VarArrayLowBound(v, 1), 0);
    EXPECT_EQ(VarArrayHighBound(v, 1), 5);
    EXPECT_EQ(Base64Encode(v), "Zm9vYmFy");
    // Null encodes to an empty string, while a Variant holding a number is refused with
    // EVariantError.
    EXPECT_EQ(Base64Encode(Null()), "");
    EXPECT_THROW(Base64Encode(Variant(5)), EVariantError);
}

TEST(StrUtilBase64, InteroperatesWithTheBase64Tool)
{
    // 10000 bytes give 13336 characters in 176 lines, enough for both sides' line handling to
    // matter.
    const QByteArray data = Bytes(10000);
    // The tool takes CR for garbage, which -i tells it to skip.
    EXPECT_TRUE(RunTool("base64", {"-d", "-i"}, Base64EncodeArray(data).toLatin1()) == data);
    // The tool breaks lines at 76 with LF only.
    EXPECT_TRUE(Base64DecodeArray(QString::fromLatin1(RunTool("base64", {}, data))) == data);
}

TEST(StrUtil, ArraysAndIndexErrors)
{
    // The empty first item adds no delimiter while the inner one does; ArrayFind ignores case and
    // returns -1 when nothing matches.
    EXPECT_EQ(ArrayToString({"", "a", "", "b"}, ","), "a,,b");
    EXPECT_EQ(ArrayFind({"x", "Abc"}, "aBC"), 1);
    EXPECT_EQ(ArrayFind({"x"}, "y"), -1);

    TStringArray arr = StringArray({"a", "b"});
    // Inserting at index 2 of a two-item list appends, so an index equal to the length is valid,
    // whereas 4 into three items is refused with both numbers in the message.
    ArrayInsert(arr, 2, "c");
    ArrayInsert(arr, 0, "z");
    EXPECT_EQ(arr, QStringList({"z", "a", "b", "c"}));
    // Deletion accepts only 0 to length-1, so 3 and -1 are refused once three items remain.
    ArrayDelete(arr, 3);
    EXPECT_EQ(arr, QStringList({"z", "a", "b"}));
    try {
        ArrayInsert(arr, 4, "x");
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Error in ArrayInsert. Insertion index = 4. Array length = 3");
    }
    try {
        ArrayDelete(arr, 3);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Error in ArrayDelete. Deletion index = 3. Array length = 3");
    }
    EXPECT_THROW(ArrayDelete(arr, -1), Exception);
}

TEST(StrUtil, ArraySyncStepWalksTwoLists)
{
    // Walk two sorted lists to the end and record the steps.
    const TStringArray a{"a", "b", "d"};
    const TStringArray b{"A", "c", "d", "e"};
    QString steps;
    // Codes 1 and 3 advance i, codes 1 and 2 advance j, and 4 ends the walk; matching ignores
    // case, so a meets A.
    for (int i = 0, j = 0;;) {
        const int code = ArraySyncStep(a, b, i, j);
        steps += QString::number(code);
        if (code == 4)
            break;
        if (code == 1 || code == 3)
            ++i;
        if (code == 1 || code == 2)
            ++j;
    }
    // a=A (1); c is nowhere in a (2); d is, so b is a's alone (3); d=d (1); e after a is
    // exhausted (2); done (4).
    EXPECT_EQ(steps, QString("123124"));
}

TEST(StrUtil, CuttingAndPadding)
{
    // Positions are 1-based: PadCopy takes from character 2 and pads to width 4 with blanks, and a
    // start of 0 behaves like 1.
    EXPECT_EQ(PadCopy("abc", 2, 4), "bc  ");
    EXPECT_EQ(PadCopy("abc", 0, 2), "ab");
    EXPECT_EQ(Replicate(3, u'-'), "---");
    // Negative counts and widths yield empty strings rather than errors.
    EXPECT_EQ(Replicate(-1, u'-'), "");
    EXPECT_EQ(AdjustStr("abc", 5, u'.'), "abc..");
    EXPECT_EQ(AdjustStr("abc", 2, u'.'), "ab");
    EXPECT_EQ(AdjustStr("abc", -2, u'.'), "");
    // The buffer has one slot more than the width and its fifth '#' must survive, so AdjustStrBuf
    // writes exactly four characters and no terminator.
    QChar buffer[5] = {u'#', u'#', u'#', u'#', u'#'};
    AdjustStrBuf("ab", 4, u'.', buffer);
    EXPECT_EQ(QString(buffer, 5), "ab..#");
    QString text = "abc";
    // EnlargeStr only grows: a target of 2 leaves abc, while 5 pads it to abcxx.
    EnlargeStr(text, 2, u'x');
    EXPECT_EQ(text, "abc");
    EnlargeStr(text, 5, u'x');
    EXPECT_EQ(text, "abcxx");
    // RangeCopy runs from position 2 up to but not including 4; ReplaceSubstring swaps the 3
    // characters from position 2, bcd, for XY.
    EXPECT_EQ(RangeCopy("abcdef", 2, 4), "bc");
    EXPECT_EQ(GetBeginStr("abc", 5), "abc");
    EXPECT_EQ(GetEndStr("abc", 2), "bc");
    // Removing more characters than the text holds yields an empty string, not an error.
    EXPECT_EQ(removeLeft("abc", 1), "bc");
    EXPECT_EQ(removeLeft("abc", 9), "");
    text = "abcdef";
    ReplaceSubstring(text, 2, 3, "XY");
    EXPECT_EQ(text, "aXYef");
    const QChar chars[] = {u'П', u'р', u'и'};
    EXPECT_EQ(BufStr(chars, 3), "При");
}

TEST(StrUtil, BracketsAndSets)
{
    // The mapping works in both directions and gives a null QChar for anything that is not a
    // bracket; the set form drops non-brackets.
    EXPECT_EQ(GetOppositeBracket(u'('), u')');
    EXPECT_EQ(GetOppositeBracket(u'}'), u'{');
    EXPECT_TRUE(GetOppositeBracket(u'x').isNull());
    EXPECT_EQ(CheckBracketChars(u"a(]["), "([");
    EXPECT_EQ(CheckBracketChars(u"a)]"), ")]");
    EXPECT_EQ(CheckBracketCharsSet({u'(', u')', u'x'}), QSet<QChar>({u'('}));
    EXPECT_EQ(GetOppositeBracketSet({u'(', u']', u'x'}), QSet<QChar>({u')', u'['}));
}

TEST(StrUtil, TestsAndSearches)
{
    // Comparison ignores case unless the third argument is false.
    EXPECT_TRUE(_sameStr("Abc", "aBC"));
    EXPECT_FALSE(_sameStr("Abc", "aBC", false));
    EXPECT_EQ(TrimChars("--a-b--", u"-"), "a-b");
    EXPECT_EQ(TrimCharsLeft("--a-", u"-"), "a-");
    EXPECT_EQ(TrimCharsRight("--a-", u"-"), "--a");
    EXPECT_EQ(ReplaceSuffix("report.txt", ".txt", ".xml"), "report.xml");
    EXPECT_EQ(ReplaceSuffix("report.doc", ".txt", ".xml"), "report.doc");
    EXPECT_EQ(ReplacePrefix("C:\\x", "C:", "D:"), "D:\\x");
    // An empty text consists only of allowed characters, yet contains none of them.
    EXPECT_TRUE(ContainsOnly("", u"ab"));
    EXPECT_FALSE(ContainsOnly("abc", u"ab"));
    EXPECT_TRUE(Contains("xyb", u"ab"));
    EXPECT_FALSE(Contains("", u"ab"));

    // NextPos positions are 1-based: ab in xazab starts at 4 and is found from 1 or 4 but not from
    // 5; an empty part is found at the start itself; start 0 searches from the beginning, while -1
    // and 6, one past the end, give -1.
    const struct
    {
        const char *part;
        const char *text;
        int start;
        int expected;
    } rows[] = {
            {"ab", "xazab", 1, 4},
            {"ab", "xazab", 4, 4},
            {"ab", "xazab", 5, -1},
            {"", "xazab", 3, 3},
            {"a", "xazab", -1, -1},
            {"a", "xazab", 6, -1},
            {"a", "xazab", 0, 2},
    };
    for (const auto &row : rows)
        EXPECT_EQ(NextPos(row.part, row.text, row.start), row.expected)
                << row.part << " in " << row.text << " from " << row.start;
    // Two of the delimiters in a,b;c, lie in the window from 2 to 5, and bounds outside the text
    // are clamped to the whole of it, which holds three.
    EXPECT_EQ(CharCountRange("a,b;c,", 2, 5, u",;"), 2);
    EXPECT_EQ(CharCountRange("a,b;c,", -5, 50, u",;"), 3);
}

TEST(StrUtil, Conversions)
{
    // Each character is written as hex, separated by blanks; for Я, U+042F, only the low byte 2F
    // appears.
    EXPECT_EQ(StringToHex("AB"), "41 42");
    EXPECT_EQ(StringToHex("Я"), "2F");
    EXPECT_EQ(StringToHex(""), "");
    EXPECT_EQ(BooleanStr(true), "true");
    EXPECT_TRUE(StrToBoolean("TRUE", false));
    EXPECT_FALSE(StrToBoolean("False", true));
    EXPECT_TRUE(StrToBoolean("yes", true));
    // An empty part adds no delimiter.
    EXPECT_EQ(ConcatDelimited("a", "", ","), "a");
    EXPECT_EQ(ConcatDelimited("", "b", ","), "b");
    EXPECT_EQ(MergeParams("a", "b"), "a,b");
    EXPECT_EQ(MergeParams("", "b"), "b");
    // Empty strings and Null are left out, and the number is converted to text.
    EXPECT_EQ(StrVarArrayToString(VarArrayOf({"a", "", Null(), 5}), "; "), "a; 5");
    EXPECT_EQ(VarArrayToArrayOfString(VarArrayOf({"a", 2})), QStringList({"a", "2"}));
    EXPECT_EQ(VarArrayToArrayOfString("x"), QStringList({"x"}));
    // LF2CRLF leaves existing CR LF pairs and a lone CR alone, while CRLF2LF drops a lone CR.
    EXPECT_EQ(LF2CRLF("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(LF2CRLF("no breaks\r"), "no breaks\r");
    EXPECT_EQ(CRLF2LF("a\r\nb\rc"), "a\nbc");
}

TEST(StrUtil, Quoting)
{
    // Text is quoted only when it holds a blank or the quote character, and embedded quotes are
    // doubled; each row also checks that unquoting inverts this.
    const struct
    {
        const char *text;
        const char *quoted;
    } rows[] = {
            {"ab", "ab"},
            {"a b", "\"a b\""},
            {"a\"b", "\"a\"\"b\""},
            {"", ""},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(getQuoted(row.text), QString::fromUtf8(row.quoted)) << row.text;
        EXPECT_EQ(getUnquoted(getQuoted(row.text)), QString::fromUtf8(row.text)) << row.text;
    }
    EXPECT_EQ(getQuoted("it's", u'\''), "'it''s'");
    // A single quote character is not a quoted text, as it cannot be both opening and closing; two
    // of them form an empty quoted text.
    EXPECT_FALSE(isQuoted("\""));
    EXPECT_TRUE(isQuoted("\"\""));
    EXPECT_EQ(getUnquoted("\"\""), "");
    EXPECT_EQ(getUnquoted("'a''b'", u'\''), "a'b");
}

TEST(StrUtil, DelimitedLists)
{
    // StrToStrArray neither trims nor unquotes, a trailing delimiter adds an empty last item, and
    // empty input gives no items at all.
    const struct
    {
        const char *name;
        const char *text;
        QStringList items;
    } rows[] = {
            {"blanks and empty items kept", "a, b,,c", {"a", " b", "", "c"}},
            {"quotes kept", "\"a\",b\"c", {"\"a\"", "b\"c"}},
            {"trailing delimiter", "a,", {"a", ""}},
            {"only delimiter", ",", {"", ""}},
            {"empty", "", {}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(StrToStrArray(QString::fromUtf8(row.text), u','), row.items) << row.name;

    // EscapeDelimitedString quotes every item, even the plain c, and doubles inner quotes;
    // StrArrayToStr quotes only items with a blank, a quote or the delimiter, and the empty last
    // item leaves a trailing ';'.
    EXPECT_EQ(EscapeDelimitedString("a\"b,c", u'"', u','), "\"a\"\"b\",\"c\"");
    EXPECT_EQ(EscapeDelimitedString("", u'"', u','), "");
    EXPECT_EQ(StrArrayToStr({"a", "b c", "d\"e", "f;g", ""}, u';'),
              "a;\"b c\";\"d\"\"e\";\"f;g\";");

    TStringList list;
    list.SetDelimiter(u'|');
    // AddStringToList splits on the given ';', unquotes the items and appends them, leaving the
    // list's own '|' delimiter unchanged.
    AddStringToList(list, "a;\"b c\"", u';');
    EXPECT_EQ(list.ToStringList(), QStringList({"a", "b c"}));
    AddStringToList(list, "d", u';');
    EXPECT_EQ(list.ToStringList(), QStringList({"a", "b c", "d"}));
    EXPECT_EQ(list.Delimiter(), u'|');

    TStringList dupes;
    dupes.AddStrings(QStringList({"b", "A", "a", "B", "c", "a"}));
    // Duplicates are found ignoring case and the survivors come out sorted; which spelling of a
    // and b remains is not fixed, hence the toLower.
    ClearListDublicates(dupes);
    ASSERT_EQ(dupes.Count(), 3);
    EXPECT_EQ(dupes.Strings(0).toLower(), "a");
    EXPECT_EQ(dupes.Strings(1).toLower(), "b");
    EXPECT_EQ(dupes.Strings(2), "c");
}

TEST(StrUtil, ReplaceKeys)
{
    // The map knows K and L; every other key gets an empty string, which ReplaceKeys treats as
    // unknown.
    const auto map = [](const QString &key) {
        return key == "K" ? QString("1") : key == "L" ? QString("22") : QString();
    };
    const struct
    {
        const char *name;
        const char *text;
        const char *expected;
    } rows[] = {
            {"one key", "x%K%y", "x1y"},
            {"adjacent keys", "%K%%L%", "122"},
            {"unknown key kept", "x%N%y", "x%N%y"},
            {"closing delimiter reopens", "a%N%K%b", "a%N1b"},
            {"unterminated", "unterminated %K", "unterminated %K"},
            {"empty key opens the next", "%%K%", "%1"},
            {"empty", "", ""},
            {"no keys", "no keys", "no keys"},
    };
    // In a%N%K%b the unknown %N% stays, and its closing % also opens %K%; in %%K% the empty key
    // keeps the first %, and the second one opens %K%.
    for (const auto &row : rows)
        EXPECT_EQ(ReplaceKeys(row.text, u'%', map), QString::fromUtf8(row.expected)) << row.name;
    // A map that never answers leaves even a complete key untouched.
    EXPECT_EQ(ReplaceKeys("x%K%y", u'%', [](const QString &) { return QString(); }), "x%K%y");
}

TEST(StrUtil, StringComparerInCodePageOrder)
{
    TStringComparer cp1251(TEncoding::Windows1251);
    // GetCharVal gives the character's single byte in the code page, 0xDF for Я, and 0 for the
    // null character.
    EXPECT_EQ(cp1251.GetCharVal(u'Я'), 0xDF);
    EXPECT_EQ(cp1251.GetCharVal(QChar()), 0);
    EXPECT_LT(cp1251.StrComp(u"abc", u"abd"), 0);
    EXPECT_EQ(cp1251.StrComp(u"abc", u"abc"), 0);
    EXPECT_GT(cp1251.StrComp(u"abc", u"ab"), 0);
    // Byte order, not alphabet: "Ё" (0xA8) comes before "А" (0xC0), Latin before Cyrillic.
    EXPECT_LT(cp1251.StrComp(u"Ё", u"А"), 0);
    EXPECT_LT(cp1251.StrComp(u"z", u"а"), 0);
    // The texts end at a zero character.
    EXPECT_EQ(cp1251.StrComp(QStringView(u"ab\0x", 4), QStringView(u"ab\0y", 4)), 0);

    TStringComparer utf8(TEncoding::UTF8);
    EXPECT_EQ(utf8.GetCharVal(u'Я'), 0); // two bytes in UTF-8

    // With the environment variable naming code page 1251, StrCompDef sorts Ё before А just as the
    // explicit comparer did.
    ScopedEnv codePage("BASALT_ANSI_CODEPAGE", "1251");
    EXPECT_LT(TStringComparer::StrCompDef(u"Ё", u"А"), 0);
}
