/*
 * Checks how the typed fields of an in-memory dataset convert text, variants and native values,
 * and which exception text they raise when a value is refused. Each test builds a fresh one-record
 * dataset through MakeAllKinds, so fields can be written without calling Edit or Append first. The
 * FieldWrite table feeds SetText one string per case and compares the message captured by
 * MessageOf, then checks either the stored AsString or that the field stayed null. The other tests
 * cover required and read-only checks, the order of the validate and change events, display and
 * edit texts, and variant conversion.
 */
#include "tests/platform/data/DataSetFixture.h"
#include "tests/support/TestSupport.h"

#include "platform/core/DateTime.h"
#include "platform/data/DBConsts.h"

#include <gtest/gtest.h>

namespace {

// One record in edit with a field of every kind.
std::unique_ptr<TMemDataSet> MakeAllKinds()
{
    auto ds = std::make_unique<TMemDataSet>();
    // Size 5 is the limit that the StringCutToSize case relies on: "abcdefgh" is stored as
    // "abcde".
    ds->FieldDefs().Add(QStringLiteral("S"), ftString, 5);
    ds->FieldDefs().Add(QStringLiteral("I"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("W"), ftSmallint);
    ds->FieldDefs().Add(QStringLiteral("L"), ftLargeint);
    ds->FieldDefs().Add(QStringLiteral("B"), ftBoolean);
    ds->FieldDefs().Add(QStringLiteral("F"), ftFloat);
    ds->FieldDefs().Add(QStringLiteral("C"), ftCurrency);
    ds->FieldDefs().Add(QStringLiteral("D"), ftDate);
    ds->FieldDefs().Add(QStringLiteral("T"), ftDateTime);
    // Size 10 acts as the scale and Precision 30 as the total digits, which leaves twenty integral
    // digits. BcdTooManyIntegralDigits exceeds that with 21 digits, and BcdRoundsToScale rounds
    // the eleventh decimal, so 1.23456789015 becomes 1.2345678902.
    TFieldDef &bcd = ds->FieldDefs().Add(QStringLiteral("N"), ftFMTBcd, 10);
    bcd.Precision = 30;
    ds->FieldDefs().Add(QStringLiteral("M"), ftMemo);
    // The fourth argument marks R as required, so Post refuses the record while R is null.
    ds->FieldDefs().Add(QStringLiteral("R"), ftInteger, 0, true);
    // Builds the fields from the definitions above, so every definition must be added before this
    // call for FieldByName to find it.
    ds->CreateDataSet();
    // Leaves the record in insert state (the required-field test checks for dsInsert), so callers
    // can set field values at once.
    ds->Append();
    return ds;
}

// Name becomes the suffix of the test name. Error is the exact text MessageOf yields, or "no
// exception". Stored is compared only when no exception is expected.
struct WriteCase
{
    const char *Name;
    const char *Field;
    const char *Text;
    const char *Error;  // MessageOf SetText
    const char *Stored; // AsString afterwards when it succeeds
};

class FieldWrite : public testing::TestWithParam<WriteCase>
{
};

TEST_P(FieldWrite, ConvertsOrRefusesWithThePlatformsText)
{
    const WriteCase &c = GetParam();
    auto ds = MakeAllKinds();
    TField *field = ds->FieldByName(QString::fromUtf8(c.Field));
    // MessageOf gives "Class: message" for a thrown exception and "no exception" otherwise, which
    // is why the table's Error texts carry the class name.
    EXPECT_EQ(MessageOf([&] { field->SetText(QString::fromUtf8(c.Text)); }), c.Error);
    // The expected text chooses the branch. A write that succeeds is checked through AsString. A
    // refused write is checked against the field's starting null.
    if (std::string(c.Error) == "no exception")
        EXPECT_EQ(field->AsString(), QString::fromUtf8(c.Stored));
    else
        EXPECT_TRUE(field->IsNull()); // a refused value leaves nothing behind
}

// Text that does not parse gets EConvertError. Text that parses but falls outside the type gets
// EDatabaseError naming the range: 3000000000 passes 2147483647 and 40000 passes 32767.
// BooleanPrefix shows a prefix of the false word is accepted. EmptyTextIsNull shows empty text
// sets null, so AsString is empty. The lambda makes each Name the reported name of its row.
INSTANTIATE_TEST_SUITE_P(
        Table,
        FieldWrite,
        testing::Values(
                WriteCase{"IntegerGood", "I", "-42", "no exception", "-42"},
                WriteCase{"IntegerBad",
                          "I",
                          "4x2",
                          "EConvertError: '4x2' is not a valid integer value",
                          ""},
                WriteCase{"IntegerTooBig",
                          "I",
                          "3000000000",
                          "EDatabaseError: 3000000000 is not a valid value for field 'I'. The "
                          "allowed range "
                          "is -2147483648 to 2147483647",
                          ""},
                WriteCase{"SmallintRange",
                          "W",
                          "40000",
                          "EDatabaseError: 40000 is not a valid value for field 'W'. The allowed "
                          "range is "
                          "-32768 to 32767",
                          ""},
                WriteCase{"LargeintGood",
                          "L",
                          "9223372036854775807",
                          "no exception",
                          "9223372036854775807"},
                WriteCase{"FloatBad",
                          "F",
                          "1.2.3",
                          "EConvertError: '1.2.3' is not a valid floating point value",
                          ""},
                WriteCase{"BooleanPrefix", "B", "fa", "no exception", "False"},
                WriteCase{"BooleanBad",
                          "B",
                          "maybe",
                          "EConvertError: 'maybe' is not a valid boolean value",
                          ""},
                WriteCase{"DateBad",
                          "D",
                          "31/31/2020",
                          "EConvertError: '31/31/2020' is not a valid date",
                          ""},
                WriteCase{"DateTimeBad",
                          "T",
                          "soon",
                          "EConvertError: 'soon' is not a valid date and time",
                          ""},
                WriteCase{"CurrencyKeepsFourDecimals", "C", "1.2345", "no exception", "1.2345"},
                WriteCase{"BcdBad",
                          "N",
                          "12a",
                          "EConvertError: '12a' is not a valid floating point value",
                          ""},
                WriteCase{"BcdRoundsToScale", "N", "1.23456789015", "no exception", "1.2345678902"},
                WriteCase{"BcdTooManyIntegralDigits",
                          "N",
                          "123456789012345678901",
                          "EDatabaseError: 123456789012345678901 is not a valid value for field "
                          "'N'. The "
                          "allowed range is -99999999999999999999 to 99999999999999999999",
                          ""},
                WriteCase{"StringCutToSize", "S", "abcdefgh", "no exception", "abcde"},
                WriteCase{"EmptyTextIsNull", "I", "", "no exception", ""}),
        [](const testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.Name); });

// R is required and is given a display label, so every message here names it as 'Number' rather
// than 'R'.
TEST(Fields, RequiredReadOnlyAndStateErrors)
{
    auto ds = MakeAllKinds();
    TField *required = ds->FieldByName(QStringLiteral("R"));
    required->SetDisplayLabel(QStringLiteral("Number"));
    // Post fails on the null required field and the dataset stays in insert state, so the record
    // can still be fixed and posted.
    EXPECT_EQ(MessageOf([&] { ds->Post(); }), "EDatabaseError: Field 'Number' must have a value");
    EXPECT_EQ(ds->State(), dsInsert);
    required->SetAsInteger(1);
    ds->Post();
    // After Post the dataset is browsing, so even a valid write is refused until Edit is called.
    EXPECT_EQ(MessageOf([&] { required->SetAsInteger(2); }),
              "EDatabaseError: Dataset not in edit or insert mode");
    // The read-only check applies once the state allows writing: after Edit, the same write fails
    // for the read-only reason instead.
    required->SetReadOnly(true);
    ds->Edit();
    EXPECT_EQ(MessageOf([&] { required->SetAsInteger(2); }),
              "EDatabaseError: Field 'Number' cannot be modified");
    // A date field has no Boolean conversion. Without a label set, the message uses the field name
    // 'D'.
    EXPECT_EQ(MessageOf([&] { (void)ds->FieldByName(QStringLiteral("D"))->AsBoolean(); }),
              "EDatabaseError: Cannot access field 'D' as type Boolean");
    // The texts are resource strings: the localisation replaces them.
    DBConsts::SFieldReadOnly.Hook(QStringLiteral("Поле '%1' нельзя изменить"));
    // Hook replaces the shared message text. The guard puts the default text back on scope exit,
    // even if an expectation fails, so later tests see the usual wording.
    auto unhook = qScopeGuard(
            [] { DBConsts::SFieldReadOnly.Hook(QStringLiteral("Field '%1' cannot be modified")); });
    // Clear counts as a modification, so it also meets the read-only check and uses the hooked
    // pattern with %1 filled by the label.
    EXPECT_EQ(MessageOf([&] { required->Clear(); }),
              "EDatabaseError: Поле 'Number' нельзя изменить");
}

TEST(Fields, ValidateSeesNewValueAndRefusalRestoresOld)
{
    auto ds = MakeAllKinds();
    TField *i = ds->FieldByName(QStringLiteral("I"));
    // This value is set before the handlers are attached, so 5 never appears in seen.
    i->SetAsInteger(5);
    QStringList seen;
    // OnValidate already reads the new value. A throw from it leaves the setter, skips OnChange
    // and puts back the previous value.
    i->OnValidate = [&](TField *f) {
        seen << f->AsString();
        if (f->AsInteger() < 0)
            throw EDatabaseError(QStringLiteral("negative"));
    };
    i->OnChange = [&](TField *f) { seen << QStringLiteral("changed:") + f->AsString(); };
    // Trace: writing 7 logs "7" from validate, then "changed:7". Writing -1 logs "-1" and throws,
    // so no change event follows and AsInteger is 7 again.
    i->SetAsInteger(7);
    EXPECT_EQ(MessageOf([&] { i->SetAsInteger(-1); }), "EDatabaseError: negative");
    EXPECT_EQ(i->AsInteger(), 7);
    EXPECT_EQ(seen.join(QLatin1Char(' ')), QStringLiteral("7 changed:7 -1"));
}

TEST(Fields, TextsFormatsAndEvents)
{
    auto ds = MakeAllKinds();
    auto *f = static_cast<TFloatField *>(ds->FieldByName(QStringLiteral("F")));
    f->SetAsFloat(1234.5);
    f->DisplayFormat = QStringLiteral("#,##0.00");
    // The expected text is built with FormatFloat itself, so the test does not fix separators or
    // grouping by hand.
    EXPECT_EQ(f->DisplayText(), FormatFloat(QStringLiteral("#,##0.00"), 1234.5));
    EXPECT_EQ(f->Text(),
              FormatFloat(QStringLiteral("#,##0.00"), 1234.5)); // no EditFormat: display's
    // Once set, EditFormat takes over Text from DisplayFormat, while DisplayText keeps using
    // DisplayFormat.
    f->EditFormat = QStringLiteral("0.000");
    EXPECT_EQ(f->Text(), FormatFloat(QStringLiteral("0.000"), 1234.5));

    auto *d = static_cast<TDateTimeField *>(ds->FieldByName(QStringLiteral("D")));
    // The 13:05 time part is dropped on storage, so only the date compares equal.
    d->SetAsDateTime(EncodeDateTime(2024, 2, 29, 13, 5, 0, 0));
    EXPECT_EQ(d->AsDateTime(), EncodeDate(2024, 2, 29)); // a date field keeps the date
    d->DisplayFormat = QStringLiteral("dd.mm.yyyy");
    // 2024 is a leap year, so the 29th of February is stored and formatted as given.
    EXPECT_EQ(d->DisplayText(), QStringLiteral("29.02.2024"));

    auto *b = static_cast<TBooleanField *>(ds->FieldByName(QStringLiteral("B")));
    // The two display values are separated by ';', true first. A lower-case prefix of the false
    // text is accepted, as in BooleanPrefix, and DisplayText shows the full false text.
    b->SetDisplayValues(QStringLiteral("Да;Нет"));
    b->SetAsString(QStringLiteral("н"));
    EXPECT_EQ(b->DisplayText(), QStringLiteral("Нет"));

    TField *m = ds->FieldByName(QStringLiteral("M"));
    // A memo's DisplayText is a placeholder, not its content: lower case while null, upper case
    // once it holds a value. Text still returns the content.
    EXPECT_EQ(m->DisplayText(), QStringLiteral("(Memo)"));
    m->SetAsString(QStringLiteral("long text"));
    EXPECT_EQ(m->DisplayText(), QStringLiteral("(MEMO)"));
    EXPECT_EQ(m->Text(), QStringLiteral("long text"));

    TField *s = ds->FieldByName(QStringLiteral("S"));
    // OnGetText supplies both texts, with the flag telling display from edit. OnSetText takes over
    // SetText, here storing the upper-cased input through SetAsString.
    s->OnGetText = [](TField *, QString &text, bool display) {
        text = display ? QStringLiteral("shown") : QStringLiteral("edited");
    };
    s->OnSetText = [](TField *sender, const QString &text) { sender->SetAsString(text.toUpper()); };
    s->SetText(QStringLiteral("abc"));
    EXPECT_EQ(s->AsString(), QStringLiteral("ABC"));
    EXPECT_EQ(s->DisplayText(), QStringLiteral("shown"));
    EXPECT_EQ(s->Text(), QStringLiteral("edited"));

    // An integer field accepts digits and refuses letters, a string field accepts any character,
    // and integers are right-justified.
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("I"))->IsValidChar(QLatin1Char('7')));
    EXPECT_FALSE(ds->FieldByName(QStringLiteral("I"))->IsValidChar(QLatin1Char('x')));
    EXPECT_TRUE(s->IsValidChar(QLatin1Char('x')));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("I"))->Alignment(), taRightJustify);
}

TEST(Fields, VariantsGoThroughTheFieldsConversion)
{
    auto ds = MakeAllKinds();
    TField *c = ds->FieldByName(QStringLiteral("C"));
    c->SetAsVariant(Variant(2.5));
    // Currency is kept scaled by 10000, so 2.5 gives a raw Value of 25000. AsVariant returns a
    // varCurrency, not the double that was assigned.
    EXPECT_EQ(c->AsCurrency().Value, 25000);
    EXPECT_EQ(VarType(c->AsVariant()), varCurrency);
    c->SetAsVariant(Null());
    EXPECT_TRUE(c->IsNull());
    EXPECT_TRUE(VarIsNull(c->AsVariant()));
    // A string variant goes through the integer field's text conversion and fails with the same
    // EConvertError that SetText gives.
    EXPECT_EQ(MessageOf([&] { ds->FieldByName(QStringLiteral("I"))->SetAsVariant(Variant("x")); }),
              "EConvertError: 'x' is not a valid integer value");
    TField *l = ds->FieldByName(QStringLiteral("L"));
    // 1 << 40 is 1099511627776. It fits a Largeint, but AsInteger refuses it with the 32-bit range
    // check.
    l->SetAsVariant(Variant(static_cast<long long>(1) << 40));
    EXPECT_EQ(l->AsLargeInt(), int64_t(1) << 40);
    EXPECT_EQ(MessageOf([&] { (void)l->AsInteger(); }),
              "EDatabaseError: 1099511627776 is not a valid value for field 'L'. The allowed "
              "range is -2147483648 to 2147483647");
}
} // namespace
