/*
 * Tests system and string helpers: DIE formatting and throwing, developer mode from the
 * environment, resource string hooks, exact string-array search, the TfxStrPr text operations with
 * ParseParams placeholder substitution, TfxVarPr conversions and comparisons, interfaces taken
 * from variants, and file version info. TKnownParams gives ParseParams a lookup callback over a
 * fixed map and records every name it is asked for. Tests can then check both the substituted text
 * and which lookups were made.
 */
#include "basalt/utils/NSysUtils.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// A callback that knows the names of a map (ignoring nothing) and counts its calls.
struct TKnownParams
{
    // Names the callback can resolve, each with its value.
    QHash<QString, QString> Values;
    // Every name passed to the callback, in call order.
    QStringList Asked;

    TfxStrPr::TParseParamsValueProc Proc()
    {
        // false for an unknown name makes ParseParams keep or reject that placeholder; the lambda
        // holds this, so the object has to outlive the returned procedure.
        return [this](const QString &name, QString &value) {
            Asked.append(name);
            const auto found = Values.constFind(name);
            if (found == Values.constEnd())
                return false;
            value = *found;
            return true;
        };
    }
};

} // namespace

TEST(NSysUtils, DieAndDeveloperMode)
{
    try {
        // The list fills %d and %s in order, and DIE throws a plain Exception with the formatted
        // text.
        DIE("Value %d of %s", {5, "x"});
        FAIL();
    } catch (const Exception &e) {
        EXPECT_STREQ(e.ClassName(), "Exception");
        EXPECT_EQ(e.Message(), "Value 5 of x");
    }
    EXPECT_THROW(DIE("plain"), Exception);

    // Only the value 1 turns developer mode on; yes, 0, true and empty do not.
    for (const char *value : {"yes", "0", "true", ""}) {
        ScopedEnv developer("developer", value);
        EXPECT_FALSE(IsDeveloperMode()) << value;
    }
    ScopedEnv developer("developer", "1");
    EXPECT_TRUE(IsDeveloperMode());
}

TEST(NSysUtils, HookResourceStringReplacesLaterLoads)
{
    static TResourceString SCaption("Cancel");
    // Once hooked, every later Load returns the replacement text.
    EXPECT_TRUE(HookResourceString(SCaption, "Отмена"));
    EXPECT_EQ(SCaption.Load(), "Отмена");
}

TEST(TStringArrayPr, FindAndRemoveAreExact)
{
    TStringArray arr = TStringArrayPr::Create({"a", "B", "a"});
    int index = -2;
    // Find compares with case, so b does not match B.
    EXPECT_FALSE(TStringArrayPr::Find(arr, "b", index));
    // With two matches the first index is given.
    EXPECT_TRUE(TStringArrayPr::Find(arr, "a", index));
    EXPECT_EQ(index, 0);
    // Remove takes away only the first a.
    EXPECT_TRUE(TStringArrayPr::Remove(arr, "a"));
    EXPECT_EQ(arr, QStringList({"B", "a"}));
    EXPECT_FALSE(TStringArrayPr::Remove(arr, "c"));
}

TEST(TfxStrPr, SmallOperations)
{
    QString value;
    // The text splits at the first separator, both parts are trimmed, the name is returned and the
    // rest goes into value.
    EXPECT_EQ(TfxStrPr::ExtractVal(" key = value ", value, u'='), "key");
    EXPECT_EQ(value, "value");
    EXPECT_EQ(TfxStrPr::ExtractVal(" a=b=c", value, u'='), "a");
    EXPECT_EQ(value, "b=c");
    // Without a separator the whole trimmed text is the name and value is empty.
    EXPECT_EQ(TfxStrPr::ExtractVal(" alone ", value, u'='), "alone");
    EXPECT_EQ(value, "");

    QString joined;
    // Empty parts are skipped, so the separator only ever stands between two non-empty parts.
    TfxStrPr::Join(joined, "", ", ");
    TfxStrPr::Join(joined, "a", ", ");
    TfxStrPr::Join(joined, "", ", ");
    TfxStrPr::Join(joined, "b", ", ");
    EXPECT_EQ(joined, "a, b");

    // Text longer than 100 characters is cut to its first 100; shorter text comes back unchanged.
    EXPECT_EQ(TfxStrPr::IntroStr(QString(150, u'x') + "y").size(), 100);
    EXPECT_EQ(TfxStrPr::IntroStr("short"), "short");
    // Each character of the set is removed, or in ReplaceChars replaced by the given one.
    EXPECT_EQ(TfxStrPr::RemoveChars("a-b_c", u"-_"), "abc");
    EXPECT_EQ(TfxStrPr::ReplaceChars("a-b_c", u' ', u"-_"), "a b c");
    // Indexes above or below the range give the default.
    EXPECT_EQ(TfxStrPr::GetByIndexDef(2, {"a", "b"}, "none"), "none");
    EXPECT_EQ(TfxStrPr::GetByIndexDef(-1, {"a", "b"}, "none"), "none");
    EXPECT_EQ(TfxStrPr::GetByIndexDef(1, {"a", "b"}, "none"), "b");
}

TEST(TfxStrPr, ParseParams)
{
    // A placeholder starts with prefix and, when suffix is set, ends with it; the map knows x,
    // $x_1 and A B. Unknown names, a prefix before a blank and, without a suffix, quoted passages
    // stay as written. A doubled prefix gives one literal prefix, and with a suffix quotes do not
    // protect their text. An empty prefix leaves the text unchanged.
    const struct
    {
        const char *name;
        const char *text;
        const char *prefix;
        const char *suffix;
        const char *expected;
    } rows[] = {
            {"known and unknown", "a=:x, b=:y", ":", "", "a=1, b=:y"},
            {"quoted passage literal", "'it:x' \":x\"", ":", "", "'it:x' \":x\""},
            {"doubled prefix", "a::b", ":", "", "a:b"},
            {"prefix before a blank kept", "a: b :", ":", "", "a: b :"},
            {"name ends at other character", ":x+:x.", ":", "", "1+1."},
            {"name characters", ":$x_1 :X", ":", "", "v :X"},
            {"quoted name", ":\"A B\"!", ":", "", "q!"},
            {"end of text ends a quoted name", ":\"A B", ":", "", "q"},
            {"suffix", "%A B%-%x%", "%", "%", "q-1"},
            {"suffix keeps unknown", "[%nope%]", "%", "%", "[%nope%]"},
            {"end of text ends a name", "x%A B", "%", "%", "xq"},
            {"unterminated unknown kept", "x%A", "%", "%", "x%A"},
            {"suffix quotes not literal", "'%x%'", "%", "%", "'1'"},
            {"long prefix", "::x ::y", "::", "", "1 ::y"},
            {"empty prefix", ":x", "", "", ":x"},
    };
    for (const auto &row : rows) {
        // A fresh callback per row keeps one row's lookups from carrying into the next.
        TKnownParams params{{{"x", "1"}, {"$x_1", "v"}, {"A B", "q"}}, {}};
        EXPECT_EQ(TfxStrPr::ParseParams(QString::fromUtf8(row.text),
                                        row.prefix,
                                        row.suffix,
                                        false,
                                        params.Proc()),
                  QString::fromUtf8(row.expected))
                << row.name;
    }
}

TEST(TfxStrPr, ParseParamsAsksOncePerMissingNameAndChecks)
{
    TKnownParams params{{{"x", "1"}}, {}};
    // y is asked once though it occurs twice, and :Y is not asked either, so missing names are
    // remembered without case; :Y still stays as written.
    EXPECT_EQ(TfxStrPr::ParseParams(":y :Y :x :y", ":", "", false, params.Proc()), ":y :Y 1 :y");
    EXPECT_EQ(params.Asked, QStringList({"y", "x"}));

    try {
        // With the check flag true an unknown name throws, naming it, instead of being kept.
        TfxStrPr::ParseParams("a=:x, b=:y", ":", "", true, params.Proc());
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Parameter \"y\" not found");
    }
    // A null callback leaves the text as it is.
    EXPECT_EQ(TfxStrPr::ParseParams("a=:x", ":", "", false, nullptr), "a=:x");
}

TEST(TfxVarPr, Conversions)
{
    // Null gives the default in ToIntDef and 0 in ToInt, while text that is not a number throws a
    // cast error.
    EXPECT_EQ(TfxVarPr::ToIntDef(Null(), 7), 7);
    EXPECT_EQ(TfxVarPr::ToInt(Null()), 0);
    EXPECT_EQ(TfxVarPr::ToInt("42"), 42);
    EXPECT_EQ(TfxVarPr::ToInt64(Variant("9000000000")), 9000000000LL);
    EXPECT_THROW(TfxVarPr::ToInt("abc"), EVariantTypeCastError);
    // Cyrillic letters are upper-cased too, and a non-string variant keeps its integer type.
    EXPECT_EQ(TfxVarPr::ToUpper("abcя").AsString(), "ABCЯ");
    EXPECT_EQ(TfxVarPr::ToUpper(5).VarType(), varInteger);

    // An array gives one element per item, nulls included; a scalar gives a one-element vector.
    EXPECT_EQ(TfxVarPr::ToArrayOfVariant(VarArrayOf({1, "b", Null()})).size(), 3u);
    const std::vector<Variant> one = TfxVarPr::ToArrayOfVariant(5);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].AsInteger(), 5);
}

TEST(TfxVarPr, CompareEx)
{
    // relation is what CompareEx returns and value what CompareValueEx returns. Case-sensitive a
    // is greater than B, but ignoring case it is less. Arrays compare item by item over the length
    // of a, so extra items in b are ignored, and an array against a scalar is not equal.
    const struct
    {
        const char *name;
        Variant a, b;
        bool caseIgnore;
        TVariantRelationship relation;
        int value;
    } rows[] = {
            {"numbers", 1, 2, false, vrLessThan, -1},
            {"texts with case", "a", "B", false, vrGreaterThan, 1},
            {"texts ignoring case", "a", "B", true, vrLessThan, -1},
            {"equal ignoring case", "abc", "ABC", true, vrEqual, 0},
            {"null and number", Null(), 5, false, vrNotEqual, 1},
            {"number and null", 5, Null(), false, vrNotEqual, -1},
            {"empty and null", Unassigned(), Null(), false, vrNotEqual, 1},
            {"arrays equal", VarArrayOf({1, "x"}), VarArrayOf({1, "X"}), true, vrEqual, 0},
            {"arrays first difference",
             VarArrayOf({1, 5, 0}),
             VarArrayOf({1, 3, 9}),
             false,
             vrGreaterThan,
             1},
            {"array and scalar", VarArrayOf({1}), 1, false, vrNotEqual, -1},
            {"longer b ignored", VarArrayOf({1}), VarArrayOf({1, 2}), false, vrEqual, 0},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(TfxVarPr::CompareEx(row.a, row.b, row.caseIgnore), row.relation) << row.name;
        EXPECT_EQ(TfxVarPr::CompareValueEx(row.a, row.b, row.caseIgnore), row.value) << row.name;
    }
    // When a is longer than b the walk reads past b's end and throws a bad-index error.
    EXPECT_THROW(TfxVarPr::CompareEx(VarArrayOf({1, 2}), VarArrayOf({1}), false),
                 EVariantBadIndexError);
}

namespace {

// A minimal COM object whose IUnknown can be stored in a variant.
class TProbe : public TInterfacedObject<IUnknown>
{
};

} // namespace

TEST(TfxVarPr, GetIntf)
{
    ComPtr<IUnknown> out;
    EXPECT_FALSE(TfxVarPr::GetIntf(Variant(5), out));
    // A variant holding a null interface gives false.
    EXPECT_FALSE(TfxVarPr::GetIntf(Variant(static_cast<IUnknown *>(nullptr)), out));
    ComPtr<IUnknown> probe = MakeCom<TProbe>();
    EXPECT_TRUE(TfxVarPr::GetIntf(Variant(probe), out));
    EXPECT_EQ(out.get(), probe.get());
    // raw starts non-null so the test can see GetIntf clear it when the interface id is not
    // supported.
    void *raw = reinterpret_cast<void *>(1);
    EXPECT_FALSE(TfxVarPr::GetIntf(Variant(probe),
                                   MakeGUID("{6B0E9C6A-1D2B-4C3E-9F40-112233445566}"),
                                   &raw));
    EXPECT_EQ(raw, nullptr);
}

TEST(TFileVersionInfo, RunningProgramAndLibrary)
{
    // Default construction reads the version data of the running test program.
    const TFileVersionInfo exe;
    ASSERT_FALSE(exe.IsEmpty());
    EXPECT_GT(exe.Size(), 0);
    // false gives the first two parts of the version, true all four.
    EXPECT_EQ(exe.GetVerStr(false), "1.2");
    EXPECT_EQ(exe.GetVerStr(true), "1.2.3.4");
    EXPECT_EQ(TFileVersionInfo::GetExeVerStr(true), "1.2.3.4");
    EXPECT_EQ(exe.Values("ProductName"), "QOR2 utility tests");
    EXPECT_EQ(exe.Values("FileDescription"), "Utility tests"); // trimmed
    EXPECT_EQ(exe.Values("NoSuchValue"), "");
    TVersionFixedInfo fixed;
    ASSERT_TRUE(exe.GetFixedInfo(fixed));
    // The high 32 bits hold the first two parts, 1 and 2, one in each 16-bit half.
    EXPECT_EQ(fixed.FileVersionMS, 0x00010002u);

    EXPECT_EQ(TFileVersionInfo::GetFileVerStr(LIBBASALT_FILE, true), PROJECT_VERSION_TEXT);
    EXPECT_EQ(TFileVersionInfo(LIBBASALT_FILE).Values("OriginalFilename"), "libbasalt.so");
    // The high 16 bits give one part and the low 16 the other: 0x0007 and 0x000D give 7.13.
    EXPECT_EQ(TFileVersionInfo::ToStr(0x0007000D), "7.13");
}

TEST(TFileVersionInfo, FileWithoutVersion)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("not a program");
    plain.close();
    // A file without version data and a missing file both give empty info with zero size and no
    // fixed info.
    for (const QString &name : {plain.fileName(), dir.filePath("missing")}) {
        const TFileVersionInfo info(name);
        EXPECT_TRUE(info.IsEmpty());
        EXPECT_EQ(info.Size(), 0);
        EXPECT_EQ(info.GetVerStr(true), "");
        EXPECT_EQ(info.Values("ProductName"), "");
        TVersionFixedInfo fixed;
        EXPECT_FALSE(info.GetFixedInfo(fixed));
    }
}
