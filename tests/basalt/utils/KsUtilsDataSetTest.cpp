/*
 * Tests the data-set helpers of KsUtils on an in-memory set of two records: the required-field
 * check, saving and restoring Required flags, default values, the emptiness check and decimal text
 * conversion. The fixture gives each field a data link through one data source, and each link
 * writes the name of its field into focused when a helper asks that field's control for focus. The
 * tests read focused after each call to see which field was asked for.
 */
#include "basalt/utils/KsUtils.h"
#include "platform/core/FormatSettings.h"
#include "platform/data/DataSource.h"
#include "platform/data/Fields.h"
#include "platform/data/MemDataSet.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// An open set of two records with the fields ID (required), NAME (required) and NOTE, and a link
// per field that records which field asked for its control's focus.
class RequiredFields : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fourth argument marks ID and NAME required and leaves NOTE optional, which yields
        // the flags {true, true, false} expected later.
        ds.FieldDefs().Add("ID", ftInteger, 0, true);
        ds.FieldDefs().Add("NAME", ftString, 20, true);
        ds.FieldDefs().Add("NOTE", ftString, 20);
        ds.CreateDataSet();
        ds.AppendRecord({Variant(1), Variant(QStringLiteral("first")), Variant()});
        ds.AppendRecord({Variant(2), Variant(QStringLiteral("second")), Variant()});
        ds.First();
        source.SetDataSet(&ds);
        for (const char *name : {"ID", "NAME", "NOTE"}) {
            auto link = std::make_unique<TFieldDataLink>();
            link->SetDataSource(&source);
            link->SetFieldName(name);
            // name points at a string literal, so the lambda can keep it after the loop ends.
            link->OnFocusControl = [this, name](TFieldDataLink *) { focused = name; };
            links.push_back(std::move(link));
        }
    }

    TMemDataSet ds;
    TDataSource source;
    std::vector<std::unique_ptr<TFieldDataLink>> links;
    QString focused;
};

} // namespace

TEST_F(RequiredFields, CheckRequiredFieldsStopsAtTheFirstEmptyOne)
{
    // The current record fills both required fields, so nothing is thrown and no focus is asked.
    CheckRequiredFields(&ds);
    EXPECT_EQ(focused, "");

    ds.Append();
    // An appended record has ID and NAME null; the check stops at ID, the first in field order, so
    // NAME is not reported.
    EXPECT_EQ(MessageOf([&] { CheckRequiredFields(&ds); }), "Exception: Заполните поле \"ID\"");
    EXPECT_EQ(focused, "ID");

    ds.FieldByName("ID")->SetAsString("3");
    ds.FieldByName("NAME")->SetDisplayLabel(QString::fromUtf8("Имя"));
    EXPECT_EQ(MessageOf([&] {
                  // The custom function builds the message from the empty field, which is NAME
                  // once ID holds a value.
                  CheckRequiredFields(&ds, [](TField *f) { return "no " + f->FieldName(); });
              }),
              "Exception: no NAME");
    EXPECT_EQ(focused, "NAME");
    // Without a custom function the default message uses the display label rather than the field
    // name.
    EXPECT_EQ(MessageOf([&] { CheckRequiredFields(&ds); }), "Exception: Заполните поле \"Имя\"");

    // A field the user cannot fill is not asked for.
    ds.FieldByName("NAME")->SetReadOnly(true);
    // focused is cleared so the next check can show that no focus request was made.
    focused.clear();
    CheckRequiredFields(&ds);
    EXPECT_EQ(focused, "");
}

TEST_F(RequiredFields, RequiredFlagsAreSavedClearedAndRestored)
{
    std::vector<bool> flags;
    ClearAndGetRequiredFieldInfo(&ds, flags);
    EXPECT_EQ(flags, (std::vector<bool>{true, true, false}));
    for (int i = 0; i < ds.Fields().Count(); ++i)
        EXPECT_FALSE(ds.Fields()[i]->Required());

    // Two flags do not match the three fields, so ID is left not required.
    RestoreRequiredField(&ds, {true, true});
    EXPECT_FALSE(ds.FieldByName("ID")->Required()) << "flags of another field set are ignored";
    RestoreRequiredField(&ds, flags);
    EXPECT_TRUE(ds.FieldByName("ID")->Required());
    EXPECT_TRUE(ds.FieldByName("NAME")->Required());
    EXPECT_FALSE(ds.FieldByName("NOTE")->Required());
}

TEST_F(RequiredFields, ApplyDefaultValuesFillsOnlyNullFields)
{
    ds.FieldByName("NAME")->SetDefaultExpression("unnamed");
    ds.FieldByName("NOTE")->SetDefaultExpression("n/a");
    // On a browsed record the set enters edit, and only NOTE is filled because NAME already holds
    // a value.
    ApplyDefaultValues(&ds);
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "first");
    EXPECT_EQ(ds.FieldByName("NOTE")->AsString(), "n/a");
    ds.Post();

    ds.Append();
    // ID has no default expression, so it stays null in the new record.
    ApplyDefaultValues(&ds);
    EXPECT_EQ(ds.State(), dsInsert) << "an insert stays an insert";
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "unnamed");
    EXPECT_TRUE(ds.FieldByName("ID")->IsNull());
}

TEST_F(RequiredFields, isDsEmpty)
{
    EXPECT_FALSE(isDsEmpty(&ds));
    ds.EmptyDataSet();
    EXPECT_TRUE(isDsEmpty(&ds));
    // A record being appended makes the set count as not empty even after all stored records were
    // removed.
    ds.Append();
    EXPECT_FALSE(isDsEmpty(&ds)) << "a record being inserted";
}

TEST(KsUtils, DecimalTexts)
{
    const QChar point = FormatSettings.DecimalSeparator;
    EXPECT_EQ(KsUtils::StrToBcd("12."), TBcd(12)) << "a trailing point is dropped";
    // The 19 integer digits and 10 fraction digits all survive the round trip.
    const QString full = QStringLiteral("-1234567890123456789") + point + "0123456789";
    EXPECT_EQ(KsUtils::BcdToStr(KsUtils::StrToBcd(full)), full) << "every digit kept";
    // rfind from position 0 checks that the message starts with the exception class name.
    EXPECT_EQ(MessageOf([] { KsUtils::StrToBcd("1x."); }).rfind("EBcdException", 0), 0u);
}
