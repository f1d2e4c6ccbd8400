/*
 * Tests data links and data sources. RecordingLink logs every notification a TDataLink receives,
 * so the parameterised LinkOrder tests can compare the exact sequence each data-set operation
 * produces. Further tests cover a disabled source, TDataSource events and AutoEdit, and a
 * TFieldDataLink that follows one field and writes back only when modified. They also cover a data
 * set destroyed under a link and a lookup field that shows its value when its set opens.
 * MakePeople and FillCities build the data sets.
 */
#include "tests/platform/data/DataSetFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Writes each notification a link receives, with the field's name where there is one.
class RecordingLink : public TDataLink
{
public:
    // Entries accumulate in call order; tests clear the list after binding, so the link's own
    // activation is not counted.
    QStringList Calls;
    QString Text() const { return Calls.join(QLatin1Char(' ')); }

protected:
    void ActiveChanged() override { Calls << QStringLiteral("Active"); }
    void EditingChanged() override { Calls << QStringLiteral("Editing"); }
    void DataSetChanged() override { Calls << QStringLiteral("DataSetChanged"); }
    void DataSetScrolled(int) override { Calls << QStringLiteral("Scrolled"); }
    void LayoutChanged() override { Calls << QStringLiteral("Layout"); }
    void RecordChanged(TField *field) override
    {
        // Logs "nil" when the change concerns the whole record rather than one field.
        Calls << QStringLiteral("Record(%1)")
                         .arg(field ? field->FieldName() : QStringLiteral("nil"));
    }
    void UpdateData() override { Calls << QStringLiteral("UpdateData"); }
    void CheckBrowseMode() override { Calls << QStringLiteral("CheckBrowse"); }
    void FocusControl(TField *field) override
    {
        // Focus always receives a field in these tests, so there is no null check.
        Calls << QStringLiteral("Focus(%1)").arg(field->FieldName());
    }
};

struct OrderCase
{
    const char *Name;
    std::function<void(TDataSet &)> Operation;
    const char *Calls;
};

// Has no members; it exists only to give the table of OrderCase rows a test suite.
class LinkOrder : public testing::TestWithParam<OrderCase>
{
};

TEST_P(LinkOrder, NotificationsInThePlatformsOrder)
{
    auto ds = MakePeople({QStringLiteral("1|Ann|Oslo|100"), QStringLiteral("2|Bob|Rome|200")});
    TDataSource source;
    source.SetDataSet(ds.get());
    RecordingLink link;
    link.SetDataSource(&source);
    // Binding to an active source already sends notifications, so they are cleared to isolate the
    // operation under test.
    link.Calls.clear();
    GetParam().Operation(*ds);
    EXPECT_EQ(link.Text(), QString::fromUtf8(GetParam().Calls));
}

// In every row except Close, Open, Layout and Focus, an operation first asks links to CheckBrowse.
// Next reports a scroll while First reports a whole-set change. Edit reports Editing and then
// Record(nil), and a field change adds Record with the field's name. Insert, Cancel and Delete
// each refresh the whole set, and a new display label reports only a layout change.
INSTANTIATE_TEST_SUITE_P(
        Table,
        LinkOrder,
        testing::Values(
                OrderCase{"Close", [](TDataSet &d) { d.Close(); }, "Active"},
                OrderCase{"CloseAndOpen",
                          [](TDataSet &d) {
                              d.Close();
                              d.Open();
                          },
                          "Active Active"},
                OrderCase{"Scroll", [](TDataSet &d) { d.Next(); }, "CheckBrowse Scrolled"},
                OrderCase{"First", [](TDataSet &d) { d.First(); }, "CheckBrowse DataSetChanged"},
                OrderCase{"Edit", [](TDataSet &d) { d.Edit(); }, "CheckBrowse Editing Record(nil)"},
                OrderCase{"FieldChange",
                          [](TDataSet &d) {
                              d.Edit();
                              d.FieldByName(QStringLiteral("NAME"))
                                      ->SetAsString(QStringLiteral("X"));
                          },
                          "CheckBrowse Editing Record(nil) Record(NAME)"},
                OrderCase{"Post",
                          [](TDataSet &d) {
                              d.Edit();
                              // Post asks for UpdateData before leaving edit state, so controls
                              // can write pending input before the record is saved.
                              d.Post();
                          },
                          "CheckBrowse Editing Record(nil) UpdateData CheckBrowse Editing "
                          "DataSetChanged"},
                OrderCase{"Insert",
                          [](TDataSet &d) { d.Insert(); },
                          "CheckBrowse Editing DataSetChanged"},
                OrderCase{"Cancel",
                          [](TDataSet &d) {
                              d.Insert();
                              d.Cancel();
                          },
                          "CheckBrowse Editing DataSetChanged CheckBrowse Editing DataSetChanged"},
                OrderCase{"Delete", [](TDataSet &d) { d.Delete(); }, "CheckBrowse DataSetChanged"},
                OrderCase{"Layout",
                          [](TDataSet &d) {
                              d.FieldByName(QStringLiteral("NAME"))
                                      ->SetDisplayLabel(QStringLiteral("Name"));
                          },
                          "Layout"},
                OrderCase{"Focus",
                          [](TDataSet &d) {
                              d.FieldByName(QStringLiteral("CITY"))->FocusControl();
                          },
                          "Focus(CITY)"}),
        [](const testing::TestParamInfo<OrderCase> &info) { return std::string(info.param.Name); });

TEST(DataLink, DisabledSourceLooksInactive)
{
    auto ds = MakePeople({QStringLiteral("1|Ann|Oslo|100")});
    TDataSource source;
    source.SetDataSet(ds.get());
    RecordingLink link;
    link.SetDataSource(&source);
    EXPECT_TRUE(link.Active());
    // A disabled source reports dsInactive and passes nothing to its links, although the data set
    // is still open.
    source.SetEnabled(false);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(source.State(), dsInactive);
    link.Calls.clear();
    ds->Next();
    EXPECT_TRUE(link.Calls.isEmpty());
    source.SetEnabled(true);
    // Re-enabling sends exactly one Active notification.
    EXPECT_EQ(link.Text(), QStringLiteral("Active"));
}

TEST(DataLink, SourceEventsFollowTheLinks)
{
    auto ds = MakePeople({QStringLiteral("1|Ann|Oslo|100")});
    TDataSource source;
    QStringList heard;
    source.OnStateChange = [&](QObject *) {
        // The state is logged as the enum's integer value.
        heard << QStringLiteral("state:%1").arg(int(source.State()));
    };
    source.OnDataChange = [&](TDataSource *, TField *field) {
        heard << QStringLiteral("data:%1").arg(field ? field->FieldName() : QStringLiteral("nil"));
    };
    source.OnUpdateData = [&](QObject *) { heard << QStringLiteral("update"); };
    source.SetDataSet(ds.get()); // an inactive source that becomes active tells the data too
    ds->Edit();
    ds->FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Bergen"));
    ds->Post();
    // Activation reports state then data. Edit does the same, and the field change adds data with
    // the field's name. Post asks for the update before its state and data changes.
    EXPECT_EQ(heard.join(QLatin1Char(' ')),
              QStringLiteral(
                      "state:1 data:nil state:2 data:nil data:CITY update state:1 data:nil"));

    // AutoEdit decides whether a control may start editing by itself.
    source.AutoEdit = false;
    // With AutoEdit off, Edit through the source does nothing and the set stays in browse state.
    source.Edit();
    EXPECT_EQ(ds->State(), dsBrowse);
    source.AutoEdit = true;
    source.Edit();
    EXPECT_EQ(ds->State(), dsEdit);
}

TEST(FieldDataLink, FollowsItsFieldAndWritesOnlyWhenModified)
{
    auto ds = MakePeople({QStringLiteral("1|Ann|Oslo|100"), QStringLiteral("2|Bob|Rome|200")});
    TDataSource source;
    source.SetDataSet(ds.get());
    TFieldDataLink link;
    QString shown; // what the "control" shows
    QString typed; // what the user typed into it
    QStringList calls;
    // The handlers stand in for a control: OnDataChange refreshes what is shown, and OnUpdateData
    // writes the typed text back.
    link.OnDataChange = [&](TFieldDataLink *l) {
        calls << QStringLiteral("data");
        shown = l->Field() ? l->Field()->Text() : QString();
    };
    link.OnEditingChange = [&](TFieldDataLink *l) {
        calls << (l->Editing() ? QStringLiteral("editing") : QStringLiteral("browsing"));
    };
    link.OnUpdateData = [&](TFieldDataLink *l) {
        calls << QStringLiteral("update");
        l->Field()->SetText(typed);
    };
    link.SetDataSource(&source);
    // Binding the field name fires a data change at once, so "Ann" shows without any navigation.
    link.SetFieldName(QStringLiteral("NAME"));
    EXPECT_EQ(shown, QStringLiteral("Ann"));
    calls.clear();

    // Another field's change does not concern the link; its own does.
    ds->Edit();
    ds->FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Bergen"));
    // Edit gives "editing data"; the CITY change itself sends nothing to a link bound to NAME.
    EXPECT_EQ(calls.join(QLatin1Char(' ')), QStringLiteral("editing data"));
    ds->Post(); // not modified: no update
    EXPECT_EQ(calls.join(QLatin1Char(' ')), QStringLiteral("editing data browsing data"));

    calls.clear();
    // Puts the data set into edit state through the source and reports whether that succeeded.
    ASSERT_TRUE(link.Edit());
    typed = QStringLiteral("Anna");
    // Marking the link modified is what makes Post call OnUpdateData; without it Post skips the
    // update, as above.
    link.Modified();
    ds->Post();
    // The value the link wrote itself does not come back to it during the update.
    EXPECT_EQ(calls.join(QLatin1Char(' ')), QStringLiteral("editing data update browsing data"));
    EXPECT_EQ(shown, QStringLiteral("Anna"));

    // A read-only field cannot be edited through the link.
    ds->FieldByName(QStringLiteral("NAME"))->SetReadOnly(true);
    // With the field read-only, CanModify is false and Edit returns false without changing the
    // data set's state.
    EXPECT_FALSE(link.CanModify());
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(ds->State(), dsBrowse);

    // A field name the data set lacks raises when the link binds.
    EXPECT_EQ(MessageOf([&] { link.SetFieldName(QStringLiteral("NOPE")); }),
              "EDatabaseError: Field 'NOPE' not found");
}

TEST(FieldDataLink, DataSetGoingAwayLeavesLinkInactive)
{
    auto ds = MakePeople({QStringLiteral("1|Ann|Oslo|100")});
    TDataSource source;
    source.SetDataSet(ds.get());
    TFieldDataLink link;
    link.SetDataSource(&source);
    link.SetFieldName(QStringLiteral("NAME"));
    ASSERT_NE(link.Field(), nullptr);
    // Destroying the data set clears it from the source, and the link drops its field, so neither
    // keeps a pointer to it.
    ds.reset();
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(link.Field(), nullptr);
}
// A set that brings its one row when it opens, as sets over a store or a server do.
class TOneCitySet : public TMemDataSet
{
protected:
    // The row is added before the base InternalOpen runs, so it already exists when the set
    // reports itself open.
    void InternalOpen() override
    {
        // Column 0 is the CITY field, the only stored field defined in the test.
        PutRowString(AddRow(), 0, QStringLiteral("Oslo"));
        TMemDataSet::InternalOpen();
    }
};

TEST(FieldDataLink, ALookedUpFieldShowsWhenTheSetOpensAndFollowsItsKey)
{
    TMemDataSet cities;
    FillCities(cities);
    TOneCitySet ds;
    ds.FieldDefs().Add(QStringLiteral("CITY"), ftString, 10);
    // A lookup field: the CITY value is sought as CODE in cities, and TITLE is shown. It is
    // created before Open so it belongs to the set's fields.
    TField *title = TField::Create(&ds, QStringLiteral("CityTitle"), ftString, fkLookup, 30);
    title->KeyFields = QStringLiteral("CITY");
    title->LookupDataSet = &cities;
    title->LookupKeyFields = QStringLiteral("CODE");
    title->LookupResultField = QStringLiteral("TITLE");

    TDataSource source;
    source.SetDataSet(&ds);
    TFieldDataLink link;
    QString shown;
    link.OnDataChange = [&](TFieldDataLink *l) {
        shown = l->Field() ? l->Field()->Text() : QString();
    };
    link.SetDataSource(&source);
    link.SetFieldName(QStringLiteral("CityTitle"));
    // The link is bound while the set is closed, so the looked-up value must appear as part of
    // Open.
    ds.Open();
    EXPECT_EQ(shown, QStringLiteral("Capital of Norway")) << "read as the set opened";
    ds.Edit();
    ds.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Rome"));
    // Changing the key field alone must refresh the looked-up text the link shows.
    EXPECT_EQ(shown, QStringLiteral("Capital of Italy")) << "its key changed";
    ds.Cancel();
    source.SetDataSet(nullptr);
}

} // namespace
