/*
 * Tests of TKsFieldLabel, a label whose text comes from a field of a data set reached through a
 * data source. The text is the field's display label, or its name when it has none, then a colon
 * if IsColon is set, then the trail. Without a resolved field the label shows its own caption with
 * a colon, and for a missing field it shows the lookup error. The tests also check that text and
 * width follow later changes to the field, to the data set's open state and to the data source's
 * lifetime.
 */
#include "basalt/controls/KsFieldLabel.h"
#include "platform/core/Exception.h"
#include "platform/data/DataSource.h"
#include "platform/data/MemDataSet.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A data set of payments with a required number and a sum labelled for display.
struct Payments
{
    // The fourth argument of the NUM definition is what makes the field report Required() later.
    // Only SUM gets a display label, so NUM shows its own name.
    Payments()
    {
        set.FieldDefs().Add(QStringLiteral("NUM"), ftString, 20, true);
        set.FieldDefs().Add(QStringLiteral("SUM"), ftCurrency);
        set.CreateDataSet();
        set.FieldByName(QStringLiteral("SUM"))->SetDisplayLabel(QStringLiteral("Сумма"));
        source.SetDataSet(&set);
    }

    TMemDataSet set;
    TDataSource source;
};

TEST(TKsFieldLabelTest, ShowsTheFieldsDisplayNameColonAndTrail)
{
    struct Case
    {
        const char *name;
        QString field;
        bool colon;
        QString trail;
        QString text;
    };
    // Each expected text is the name, then ":" if colon is set, then the trail: "NUM" + ":" + " *"
    // gives "NUM: *". The caption never appears once the field resolves.
    const Case cases[] = {
            {"display label and colon", "SUM", true, "", "Сумма:"},
            {"no label: the field name", "NUM", true, "", "NUM:"},
            {"no colon, a trail", "SUM", false, " *", "Сумма *"},
            {"colon and trail", "NUM", true, " *", "NUM: *"},
    };
    Payments payments;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TKsFieldLabel label;
        label.SetCaption(QStringLiteral("Подпись"));
        label.SetDataSource(&payments.source);
        label.SetDataField(c.field);
        label.SetIsColon(c.colon);
        label.SetTrail(c.trail);
        EXPECT_EQ(label.LabelText(), c.text);
        // The label resizes itself so that its whole text fits.
        EXPECT_GE(label.width(), label.fontMetrics().horizontalAdvance(c.text));
    }
}

TEST(TKsFieldLabelTest, ShowsItsCaptionUnboundAndTheLookupErrorForAMissingField)
{
    Payments payments;
    TKsFieldLabel label;
    label.SetCaption(QStringLiteral("Подпись"));
    EXPECT_EQ(label.LabelText(), "Подпись:");
    label.SetDataField(QStringLiteral("SUM"));
    // A data field without a data source cannot be resolved, so the caption stays.
    EXPECT_EQ(label.LabelText(), "Подпись:");
    label.SetDataSource(&payments.source);
    EXPECT_EQ(label.LabelText(), "Сумма:");

    label.SetDataField(QStringLiteral("NO_SUCH"));
    QString expected;
    // The expected text is taken from the exception the data set itself raises for the unknown
    // name, so the check does not depend on that message's wording.
    try {
        payments.set.FieldByName(QStringLiteral("NO_SUCH"));
    } catch (const Exception &e) {
        expected = e.Message();
    }
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(label.LabelText(), expected + ":");
}

TEST(TKsFieldLabelTest, FollowsTheFieldsDisplayLabelAndItsDataSource)
{
    Payments payments;
    TKsFieldLabel label;
    label.SetCaption(QStringLiteral("Подпись"));
    label.SetDataSource(&payments.source);
    label.SetDataField(QStringLiteral("SUM"));
    const int before = label.width();

    payments.set.FieldByName(QStringLiteral("SUM"))
            ->SetDisplayLabel(QStringLiteral("Сумма к перечислению"));
    // Changing the field's display label updates the label's text and widens it, with no call made
    // on the label.
    EXPECT_EQ(label.LabelText(), "Сумма к перечислению:");
    EXPECT_GT(label.width(), before);

    // A required field is marked by its trail.
    label.SetDataField(QStringLiteral("NUM"));
    ASSERT_TRUE(payments.set.FieldByName(QStringLiteral("NUM"))->Required());
    label.SetTrail(QStringLiteral(" *"));
    EXPECT_EQ(label.LabelText(), "NUM: *");

    // Closing the data set drops the field objects the label named.
    payments.set.Close();
    // While the data set is closed, only the colon and trail are checked; the text before them is
    // left unchecked.
    EXPECT_TRUE(label.LabelText().endsWith(": *"));
    payments.set.Open();
    EXPECT_EQ(label.LabelText(), "NUM: *");
}

TEST(TKsFieldLabelTest, ADestroyedDataSourceLeavesTheCaption)
{
    auto payments = std::make_unique<Payments>();
    TKsFieldLabel label;
    label.SetCaption(QStringLiteral("Подпись"));
    label.SetDataSource(&payments->source);
    label.SetDataField(QStringLiteral("SUM"));
    // Destroying the holder frees the data source while the label still refers to it, and the
    // label must then drop that reference.
    payments.reset();
    EXPECT_EQ(label.DataSource(), nullptr);
    EXPECT_EQ(label.LabelText(), "Подпись:");
}

} // namespace
