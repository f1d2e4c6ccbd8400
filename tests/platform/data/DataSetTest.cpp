/*
 * Tests TDataSet behaviour on TMemDataSet tables built by MakePeople. A parameterised table
 * checks, for each starting state and operation, the state that follows, the events EventLog
 * records in order, and the exception text from MessageOf. Other tests cover cursor edges,
 * insert/append/cancel/delete, bookmarks, post-error handling, nested DisableControls, Locate and
 * Lookup options, filters by expression and by handler, and calculated and lookup fields. Names
 * gives the visible NAME order as one comma-joined string, so many expectations read as a row
 * list.
 */
#include "tests/platform/data/DataSetFixture.h"
#include "tests/support/TestSupport.h"

#include "platform/data/DBConsts.h"

#include <gtest/gtest.h>

namespace {

// Walks from First to Eof collecting NAME values, then returns to the saved bookmark. An empty
// bookmark leaves the cursor at Eof. It moves with Next, and Next posts a pending edit (see
// NextWhileEditingPosts), so callers use it in browse state.
QString Names(TDataSet &ds)
{
    QStringList names;
    const TBookmark saved = ds.GetBookmark();
    for (ds.First(); !ds.Eof(); ds.Next())
        names << ds.FieldByName(QStringLiteral("NAME"))->AsString();
    if (!saved.isEmpty())
        ds.GotoBookmark(saved);
    return names.join(QLatin1Char(','));
}

// Three complete rows with IDs 1 to 3 and every salary set; Oslo appears twice, which filter and
// locate checks depend on.
const QStringList ThreePeople = {QStringLiteral("1|Ann|Oslo|100"),
                                 QStringLiteral("2|Bob|Rome|200"),
                                 QStringLiteral("3|Cid|Oslo|300")};

// ---- The state machine: which operation is allowed in which state, and what it fires ----

enum class Start { Inactive, Browse, Empty, Edit, Insert };

// One row of the state table, named through PrintTo and the instantiation's name generator.
struct StateCase
{
    const char *Name;
    Start From;
    std::function<void(TDataSet &)> Operation;
    // Checked even when the operation throws, so error cases also show that the state did not
    // change.
    TDataSetState State; // after the operation
    const char *Events;  // the events it fired, in order
    const char *Error;   // MessageOf the operation, "no exception" when it succeeds
};

class StateMachine : public testing::TestWithParam<StateCase>
{
};

TEST_P(StateMachine, OperationInState)
{
    const StateCase &c = GetParam();
    // Empty starts with no records; every other start has three records and is open in browse
    // state.
    auto ds = MakePeople(c.From == Start::Empty ? QStringList() : ThreePeople);
    if (c.From == Start::Inactive)
        ds->Close();
    if (c.From == Start::Edit)
        ds->Edit();
    if (c.From == Start::Insert)
        ds->Insert();
    // ID is required by MakePeople, so both fields are filled first. Otherwise the Post cases and
    // AppendWhileEditingPostsFirst would fail with "Field 'ID' must have a value".
    if (c.From == Start::Edit || c.From == Start::Insert) {
        ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(9);
        ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("New"));
    }
    // The log is attached after setup, so the events of Close, Edit or Insert during setup are not
    // in the expected text.
    EventLog log(*ds);
    EXPECT_EQ(MessageOf([&] { c.Operation(*ds); }), c.Error);
    EXPECT_EQ(ds->State(), c.State);
    EXPECT_EQ(log.Text(), QString::fromUtf8(c.Events));
}

// Turns each lambda into the std::function type that StateCase::Operation holds.
const auto Op = [](auto f) { return std::function<void(TDataSet &)>(f); };

// Cases worth noting: Edit on an empty set inserts, Append and Next while editing post first,
// Delete during insert acts as Cancel, and Cancel in browse state fires nothing.
INSTANTIATE_TEST_SUITE_P(
        Table,
        StateMachine,
        testing::Values(
                StateCase{"OpenInactive",
                          Start::Inactive,
                          Op([](TDataSet &d) { d.Open(); }),
                          dsBrowse,
                          "BeforeOpen AfterOpen",
                          "no exception"},
                StateCase{"CloseBrowse",
                          Start::Browse,
                          Op([](TDataSet &d) { d.Close(); }),
                          dsInactive,
                          "BeforeClose AfterClose",
                          "no exception"},
                StateCase{"CloseEditDiscards",
                          Start::Edit,
                          Op([](TDataSet &d) { d.Close(); }),
                          dsInactive,
                          "BeforeClose AfterClose",
                          "no exception"},
                StateCase{"EditInactive",
                          Start::Inactive,
                          Op([](TDataSet &d) { d.Edit(); }),
                          dsInactive,
                          "",
                          "EDatabaseError: Cannot perform this operation on a closed dataset"},
                StateCase{"EditBrowse",
                          Start::Browse,
                          Op([](TDataSet &d) { d.Edit(); }),
                          dsEdit,
                          "BeforeEdit AfterEdit",
                          "no exception"},
                StateCase{"EditEmptyInserts",
                          Start::Empty,
                          Op([](TDataSet &d) { d.Edit(); }),
                          dsInsert,
                          "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll",
                          "no exception"},
                StateCase{"EditWhileEditingIsNoOp",
                          Start::Edit,
                          Op([](TDataSet &d) { d.Edit(); }),
                          dsEdit,
                          "",
                          "no exception"},
                StateCase{"InsertBrowse",
                          Start::Browse,
                          Op([](TDataSet &d) { d.Insert(); }),
                          dsInsert,
                          "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll",
                          "no exception"},
                StateCase{"AppendWhileEditingPostsFirst",
                          Start::Edit,
                          Op([](TDataSet &d) { d.Append(); }),
                          dsInsert,
                          "BeforePost AfterPost BeforeInsert BeforeScroll OnNewRecord AfterInsert "
                          "AfterScroll",
                          "no exception"},
                StateCase{"PostEdit",
                          Start::Edit,
                          Op([](TDataSet &d) { d.Post(); }),
                          dsBrowse,
                          "BeforePost AfterPost",
                          "no exception"},
                StateCase{"PostInsert",
                          Start::Insert,
                          Op([](TDataSet &d) { d.Post(); }),
                          dsBrowse,
                          "BeforePost AfterPost",
                          "no exception"},
                StateCase{"PostBrowse",
                          Start::Browse,
                          Op([](TDataSet &d) { d.Post(); }),
                          dsBrowse,
                          "",
                          "EDatabaseError: Dataset not in edit or insert mode"},
                StateCase{"CancelEdit",
                          Start::Edit,
                          Op([](TDataSet &d) { d.Cancel(); }),
                          dsBrowse,
                          "BeforeCancel AfterCancel",
                          "no exception"},
                StateCase{"CancelBrowseIsNoOp",
                          Start::Browse,
                          Op([](TDataSet &d) { d.Cancel(); }),
                          dsBrowse,
                          "",
                          "no exception"},
                StateCase{"DeleteBrowse",
                          Start::Browse,
                          Op([](TDataSet &d) { d.Delete(); }),
                          dsBrowse,
                          "BeforeDelete BeforeScroll AfterDelete AfterScroll",
                          "no exception"},
                StateCase{"DeleteInsertCancels",
                          Start::Insert,
                          Op([](TDataSet &d) { d.Delete(); }),
                          dsBrowse,
                          "BeforeCancel AfterCancel",
                          "no exception"},
                StateCase{"DeleteEmpty",
                          Start::Empty,
                          Op([](TDataSet &d) { d.Delete(); }),
                          dsBrowse,
                          "",
                          "EDatabaseError: Cannot perform this operation on an empty dataset"},
                StateCase{"NextBrowse",
                          Start::Browse,
                          Op([](TDataSet &d) { d.Next(); }),
                          dsBrowse,
                          "BeforeScroll AfterScroll",
                          "no exception"},
                StateCase{"NextWhileEditingPosts",
                          Start::Edit,
                          Op([](TDataSet &d) { d.Next(); }),
                          dsBrowse,
                          "BeforePost AfterPost BeforeScroll AfterScroll",
                          "no exception"},
                StateCase{"FirstInactive",
                          Start::Inactive,
                          Op([](TDataSet &d) { d.First(); }),
                          dsInactive,
                          "",
                          "EDatabaseError: Cannot perform this operation on a closed dataset"}),
        [](const testing::TestParamInfo<StateCase> &info) { return std::string(info.param.Name); });

// Read-only refusal applies to Edit, Append and Delete alike, with one message, checked through
// pointers to members.
TEST(DataSet, ReadOnlySetRefusesChanges)
{
    auto ds = MakePeople(ThreePeople);
    ds->SetReadOnly(true);
    for (auto op : {&TDataSet::Edit, &TDataSet::Append, &TDataSet::Delete})
        EXPECT_EQ(MessageOf([&] { ((*ds).*op)(); }),
                  "EDatabaseError: Cannot modify a read-only dataset");
}

// MoveBy returns how far it really moved. From record 1, MoveBy(5) stops at record 3 and returns
// 2. From there MoveBy(-10) returns -2. Overshooting sets Eof or Bof.
TEST(DataSet, CursorEdgesAndRecNo)
{
    auto ds = MakePeople(ThreePeople);
    EXPECT_TRUE(ds->Bof());
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(ds->MoveBy(5), 2);
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(ds->MoveBy(1), 0); // already at the end: nothing moves, nothing fires
    EXPECT_EQ(ds->MoveBy(-10), -2);
    EXPECT_TRUE(ds->Bof());
    ds->SetRecNo(2);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Bob"));
    ds->Last();
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecordCount(), 3);

    // With no records, Bof and Eof are both true and RecNo is 0; otherwise RecNo is 1-based.
    auto empty = MakePeople({});
    EXPECT_TRUE(empty->Bof() && empty->Eof());
    EXPECT_TRUE(empty->IsEmpty());
    EXPECT_EQ(empty->RecNo(), 0);
}

// After Next the cursor is on Bob, so Insert puts Dan before Bob, and the cursor stays on Dan
// after Post.
TEST(DataSet, InsertGoesBeforeCurrentAppendToEndCancelLeavesNothing)
{
    auto ds = MakePeople(ThreePeople);
    ds->Next();
    ds->Insert();
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(4);
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Dan"));
    ds->Post();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Dan"));
    EXPECT_EQ(Names(*ds), QStringLiteral("Ann,Dan,Bob,Cid"));
    ds->Append();
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(5);
    // Cancelling an append that has not been posted adds nothing, so the count stays 4.
    ds->Cancel();
    EXPECT_EQ(Names(*ds), QStringLiteral("Ann,Dan,Bob,Cid"));
    EXPECT_EQ(ds->RecordCount(), 4);
}

// Cancel gives back the value from before the edit. A posted value is still there after moving
// away and back.
TEST(DataSet, EditCancelRestoresAndPostKeeps)
{
    auto ds = MakePeople(ThreePeople);
    TField *name = ds->FieldByName(QStringLiteral("NAME"));
    ds->Edit();
    name->SetAsString(QStringLiteral("Zed"));
    EXPECT_TRUE(ds->Modified());
    ds->Cancel();
    EXPECT_EQ(name->AsString(), QStringLiteral("Ann"));
    ds->Edit();
    name->SetAsString(QStringLiteral("Zed"));
    ds->Post();
    ds->Last();
    ds->First();
    EXPECT_EQ(name->AsString(), QStringLiteral("Zed"));
}

// Deleting Bob moves to the next record, Cid. Deleting Cid, the last record, moves back to Ann.
// Deleting Ann leaves an empty set that is at both Bof and Eof.
TEST(DataSet, DeleteKeepsPositionAndEmptiesCleanly)
{
    auto ds = MakePeople(ThreePeople);
    ds->Next();
    ds->Delete();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Cid"));
    ds->Delete();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Ann"));
    ds->Delete();
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_TRUE(ds->Eof() && ds->Bof());
}

TEST(DataSet, BookmarksNameRecordsNotPositions)
{
    auto ds = MakePeople(ThreePeople);
    ds->Last();
    const TBookmark cid = ds->GetBookmark();
    ds->First();
    const TBookmark ann = ds->GetBookmark();
    // This insert adds a record with ID 0 and a null name, and the required ID is enough for Post
    // to succeed.
    ds->Insert(); // a record before Ann moves every position
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(0);
    ds->Post();
    ds->GotoBookmark(cid);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Cid"));
    // The bookmark made first (Ann) compares lower than Cid's, even after the insert changed both
    // positions.
    EXPECT_LT(ds->CompareBookmarks(ann, cid), 0);
    ds->Delete();
    EXPECT_FALSE(ds->BookmarkValid(cid));
    EXPECT_TRUE(ds->BookmarkValid(ann));
    // A bookmark to a deleted record is invalid, and going to it raises an error instead of
    // moving.
    EXPECT_EQ(MessageOf([&] { ds->GotoBookmark(cid); }), "EDatabaseError: Record not found");
    // FreeBookmark works on a copy, and the copy becomes invalid.
    TBookmark b = ann;
    ds->FreeBookmark(b);
    EXPECT_FALSE(ds->BookmarkValid(b));
}

TEST(DataSet, PostErrorHandlerCanRetryAbortOrFail)
{
    auto ds = MakePeople(ThreePeople);
    TField *id = ds->FieldByName(QStringLiteral("ID"));
    int calls = 0;
    // Append with no ID fails the required check. The handler sets ID to 7 and asks for a retry,
    // so Post succeeds on the second attempt and the handler runs exactly once.
    ds->OnPostError = [&](TDataSet *, EDatabaseError &error, TDataAction &action) {
        ++calls;
        EXPECT_EQ(error.Message(), QStringLiteral("Field 'ID' must have a value"));
        id->SetAsInteger(7); // mend and retry
        action = daRetry;
    };
    ds->Append();
    ds->Post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(id->AsInteger(), 7);

    // daAbort turns the error into EAbort and keeps the record in insert state, so it is still
    // pending.
    ds->OnPostError = [](TDataSet *, EDatabaseError &, TDataAction &action) { action = daAbort; };
    ds->Append();
    EXPECT_EQ(MessageOf([&] { ds->Post(); }), "EAbort: Operation aborted");
    EXPECT_EQ(ds->State(), dsInsert);
}

TEST(DataSet, FailingNewRecordHandlerLeavesNoRecord)
{
    auto ds = MakePeople(ThreePeople);
    // A throwing OnNewRecord handler undoes the whole Append: the exception reaches the caller,
    // the state is browse again and the count stays 3.
    ds->OnNewRecord = [](TDataSet *) { throw EDatabaseError(QStringLiteral("no")); };
    EXPECT_EQ(MessageOf([&] { ds->Append(); }), "EDatabaseError: no");
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RecordCount(), 3);
}

// ---- DisableControls ----

TEST(DataSet, DisableControlsNestsAndSendsOneChangeAtTheEnd)
{
    // Notifications come through a TDataSource, the same path the model uses.
    auto ds = MakePeople(ThreePeople);
    TDataSource source;
    source.SetDataSet(ds.get());
    QStringList heard;
    source.OnDataChange = [&](TDataSource *, TField *) { heard << QStringLiteral("data"); };
    source.OnStateChange = [&](QObject *) { heard << QStringLiteral("state"); };

    // Disables are counted, so two calls need two EnableControls before anything is sent. While
    // disabled, the Next, Edit and Post send nothing.
    ds->DisableControls();
    ds->DisableControls();
    ds->Next();
    ds->Edit();
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("X"));
    ds->Post();
    ds->EnableControls();
    EXPECT_TRUE(ds->ControlsDisabled());
    EXPECT_TRUE(heard.isEmpty());
    ds->EnableControls();
    EXPECT_FALSE(ds->ControlsDisabled());
    // The state is browse again as before: only the data change is told.
    EXPECT_EQ(heard, QStringList{QStringLiteral("data")});

    heard.clear();
    // Here the state went from browse to edit while disabled, so the final enable sends a state
    // change first and then a data change.
    ds->DisableControls();
    ds->Edit();
    ds->EnableControls();
    EXPECT_EQ(heard, (QStringList{QStringLiteral("state"), QStringLiteral("data")}));
    ds->EnableControls(); // one too many does nothing
    EXPECT_EQ(heard.size(), 2);
}

// ---- Locate and Lookup ----

struct LocateCase
{
    const char *Name;
    const char *Fields;
    Variant Values;
    TLocateOptions Options;
    const char *Found; // NAME of the record found, "" when not found
};

class Locate : public testing::TestWithParam<LocateCase>
{
};

// Each case starts at the last record, Annette, so a miss shows that the cursor did not move.
TEST_P(Locate, Options)
{
    const LocateCase &c = GetParam();
    auto ds = MakePeople({QStringLiteral("1|Ann|Oslo|100"),
                          QStringLiteral("2|anna|Rome|200"),
                          QStringLiteral("3|Bob|Oslo|"),
                          QStringLiteral("4|Annette|Rome|50")});
    // PartialCaseInsensitive finds Ann although the cursor is on Annette, so Locate searches from
    // the first record, not from the cursor.
    ds->Last();
    const bool found = ds->Locate(QString::fromUtf8(c.Fields), c.Values, c.Options);
    // An empty Found string means no match is expected.
    EXPECT_EQ(found, *c.Found != 0);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(),
              found ? QString::fromUtf8(c.Found) : QStringLiteral("Annette"));
}

// Partial keys match prefixes only, and case matters unless loCaseInsensitive is set. Integer
// fields accept text that converts, and text that does not convert gives no match instead of an
// error. Several fields are separated by ';' and take a VarArrayOf in the same order.
// FromRaw(500000) is 50.
INSTANTIATE_TEST_SUITE_P(
        Table,
        Locate,
        testing::Values(
                LocateCase{"Exact", "NAME", Variant("anna"), 0, "anna"},
                LocateCase{"ExactIsCaseSensitive", "NAME", Variant("ANN"), 0, ""},
                LocateCase{"CaseInsensitive", "NAME", Variant("ANNA"), loCaseInsensitive, "anna"},
                LocateCase{"PartialIsCaseSensitive", "NAME", Variant("an"), loPartialKey, "anna"},
                LocateCase{"PartialCaseInsensitive",
                           "NAME",
                           Variant("AN"),
                           loPartialKey | loCaseInsensitive,
                           "Ann"},
                LocateCase{"PartialNeedsWholePrefix", "NAME", Variant("Annx"), loPartialKey, ""},
                LocateCase{"IntegerByNumber", "ID", Variant(3), 0, "Bob"},
                LocateCase{"IntegerByText", "ID", Variant("4"), 0, "Annette"},
                LocateCase{"IntegerByBadText", "ID", Variant("four"), 0, ""},
                LocateCase{"NullFindsNull", "SALARY", Null(), 0, "Bob"},
                LocateCase{"TwoFields",
                           "CITY;SALARY",
                           VarArrayOf({Variant("Rome"), Variant(Currency::FromRaw(500000))}),
                           0,
                           "Annette"},
                LocateCase{"TwoFieldsAsTexts",
                           "ID;CITY",
                           VarArrayOf({Variant("2"), Variant("Rome")}),
                           0,
                           "anna"}),
        [](const testing::TestParamInfo<LocateCase> &info) {
            return std::string(info.param.Name);
        });

// Lookup reads values from the matching record without moving the cursor.
TEST(DataSet, LookupDoesNotMove)
{
    auto ds = MakePeople(ThreePeople);
    ds->Last();
    EXPECT_EQ(ds->Lookup(QStringLiteral("ID"), 2, QStringLiteral("NAME")).AsString(),
              QStringLiteral("Bob"));
    // With two result fields the result is an array in the same order, so element 1 is CITY.
    const Variant both = ds->Lookup(QStringLiteral("ID"), 1, QStringLiteral("NAME;CITY"));
    EXPECT_EQ(both.GetElement(1).AsString(), QStringLiteral("Oslo"));
    // A key that matches nothing gives null instead of an error.
    EXPECT_TRUE(VarIsNull(ds->Lookup(QStringLiteral("ID"), 42, QStringLiteral("NAME"))));
    EXPECT_EQ(ds->RecNo(), 3);
    // An unknown key field raises an error instead of returning false.
    EXPECT_EQ(MessageOf([&] { ds->Locate(QStringLiteral("NOPE"), 1); }),
              "EDatabaseError: Field 'NOPE' not found");
}

// ---- Filters ----

TEST(DataSet, FilterExpressionAndHandler)
{
    // Cid has a null salary, which tests how null compares and how "is null" behaves in the filter
    // expressions.
    auto ds = MakePeople({QStringLiteral("1|Ann|Oslo|100"),
                          QStringLiteral("2|Bob|Rome|200"),
                          QStringLiteral("3|Cid|Oslo|"),
                          QStringLiteral("4|Abe|Rome|50")});
    // 'A*' is a prefix pattern by default. foNoPartialCompare makes the asterisk literal, so no
    // name matches. Null salaries fail SALARY >= 100, which leaves Cid out.
    struct Case
    {
        const char *Filter;
        TFilterOptions Options;
        const char *Names;
    } cases[] = {
            {"CITY = 'Oslo'", 0, "Ann,Cid"},
            {"CITY = 'oslo'", foCaseInsensitive, "Ann,Cid"},
            {"NAME = 'A*'", 0, "Ann,Abe"},
            {"NAME = 'A*'", foNoPartialCompare, ""},
            {"SALARY >= 100 and not (CITY = 'Rome')", 0, "Ann"},
            {"SALARY is null or ID > 3", 0, "Cid,Abe"},
            {"[NAME] <> 'Bob'", 0, "Ann,Cid,Abe"},
    };
    ds->SetFiltered(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Filter);
        ds->SetFilterOptions(c.Options);
        ds->SetFilter(QString::fromUtf8(c.Filter));
        EXPECT_EQ(Names(*ds), QString::fromUtf8(c.Names));
        // RecordCount follows the filter: a list of n names with n-1 commas means n records.
        EXPECT_EQ(ds->RecordCount(),
                  Names(*ds).isEmpty() ? 0 : Names(*ds).count(QLatin1Char(',')) + 1);
    }
    // Clearing the expression leaves the handler as the only test, so only even IDs pass: Bob (2)
    // and Abe (4).
    ds->SetFilter(QString());
    ds->SetOnFilterRecord([](TDataSet *d, bool &accept) {
        accept = d->FieldByName(QStringLiteral("ID"))->AsInteger() % 2 == 0;
    });
    EXPECT_EQ(Names(*ds), QStringLiteral("Bob,Abe"));
    // A record edited out of the filter leaves the view when posted.
    ds->First();
    // First is now Bob. Changing his ID to 5 makes the handler reject him once the record is
    // posted.
    ds->Edit();
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(5);
    ds->Post();
    EXPECT_EQ(Names(*ds), QStringLiteral("Abe"));
    // Turning filtering off shows every record again, including Bob with his new ID.
    ds->SetFiltered(false);
    EXPECT_EQ(Names(*ds), QStringLiteral("Ann,Bob,Cid,Abe"));
    // The expression is checked when it is set, so a bad one fails at once.
    EXPECT_EQ(MessageOf([&] { ds->SetFilter(QStringLiteral("NAME = ")); }),
              "EDatabaseError: Invalid filter expression: NAME = ");
}

// ---- Calculated and lookup fields ----

TEST(DataSet, CalculatedAndLookupFieldsFollowTheRecord)
{
    TMemDataSet cities;
    FillCities(cities);

    TMemDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("CITY"), ftString, 10);
    ds.FieldDefs().Add(QStringLiteral("SALARY"), ftCurrency);
    // A lookup field: its CITY value is matched against cities.CODE and gives back TITLE. It is
    // created before CreateDataSet and stays in place afterwards.
    TField *title = TField::Create(&ds, QStringLiteral("CityTitle"), ftString, fkLookup, 30);
    title->KeyFields = QStringLiteral("CITY");
    title->LookupDataSet = &cities;
    title->LookupKeyFields = QStringLiteral("CODE");
    title->LookupResultField = QStringLiteral("TITLE");
    // The value comes only from OnCalcFields. When SALARY is null the handler writes nothing, so
    // Doubled stays null.
    TField *doubled = TField::Create(&ds, QStringLiteral("Doubled"), ftCurrency, fkCalculated);
    int calcRuns = 0;
    ds.OnCalcFields = [&](TDataSet *d) {
        ++calcRuns;
        EXPECT_EQ(d->State(), dsCalcFields);
        const Currency salary = d->FieldByName(QStringLiteral("SALARY"))->AsCurrency();
        if (!d->FieldByName(QStringLiteral("SALARY"))->IsNull())
            d->FieldByName(QStringLiteral("Doubled"))
                    ->SetAsCurrency(Currency::FromRaw(salary.Value * 2));
    };
    ds.CreateDataSet();
    // Three fields come from the definitions and two are created by hand. The definition fields
    // come first, so title is at index 3.
    EXPECT_EQ(ds.Fields().Count(), 5);
    EXPECT_EQ(ds.Fields()[3], title);
    // FromRaw(10000) is 1 and FromRaw(30000) is 3, so Doubled shows 2 and then 6.
    ds.AppendRecord({Variant(1), Variant("Oslo"), Variant(Currency::FromRaw(10000))});
    ds.AppendRecord({Variant(2), Variant("Rome"), Variant(Currency::FromRaw(30000))});
    ds.First();
    EXPECT_EQ(title->AsString(), QStringLiteral("Capital of Norway"));
    EXPECT_EQ(doubled->AsString(), QStringLiteral("2"));
    ds.Next();
    EXPECT_EQ(title->AsString(), QStringLiteral("Capital of Italy"));
    EXPECT_EQ(doubled->AsString(), QStringLiteral("6"));
    // Editing a key field refreshes both at once.
    ds.Edit();
    // Changing CITY and SALARY during the edit recomputes both fields at once: SALARY 5 gives
    // Doubled 10.
    ds.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Oslo"));
    ds.FieldByName(QStringLiteral("SALARY"))->SetAsString(QStringLiteral("5"));
    EXPECT_EQ(title->AsString(), QStringLiteral("Capital of Norway"));
    EXPECT_EQ(doubled->AsString(), QStringLiteral("10"));
    // Cancel gives back Rome and 3, and both derived fields follow: Capital of Italy and 6.
    ds.Cancel();
    EXPECT_EQ(title->AsString(), QStringLiteral("Capital of Italy"));
    EXPECT_EQ(doubled->AsString(), QStringLiteral("6"));
    // An unknown key gives a null lookup value; lookup fields cannot be written.
    ds.Edit();
    // Lima is not among the city codes, so the lookup gives null.
    ds.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Lima"));
    EXPECT_TRUE(title->IsNull());
    EXPECT_EQ(MessageOf([&] { title->SetAsString(QStringLiteral("x")); }),
              "EDatabaseError: Field 'CityTitle' cannot be modified");
    ds.Cancel();
    EXPECT_GT(calcRuns, 0);
    ds.Close();
    // Persistent fields survive closing; the ones made from definitions do not.
    EXPECT_EQ(ds.Fields().Count(), 2);
}
} // namespace
