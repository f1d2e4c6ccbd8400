/*
 * Tests the TDataSetPr helpers and the TKsFieldDataLink events against an in-memory dataset of
 * three goods. The covered behaviour is field lookup by name regardless of case, the record as
 * text, AssignRec copying by field name and posting only an edit it opened, and ForEach visiting
 * every record with the controls locked. ForEach must also restore the current record even when
 * the procedure throws. The last test checks the LockCtrls/UnlockCtrls pair and the order in which
 * the link's editing and layout handlers fire.
 */
#include "basalt/utils/KsFieldDataLink.h"
#include "basalt/utils/NLib.DSUtils.h"
#include "platform/data/MemDataSet.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// IDs run 1 to 3. Milk's price is null, and the other prices are raw currency values that
// AsCurrency().Value gives back unchanged.
std::unique_ptr<TMemDataSet> MakeGoods()
{
    auto ds = std::make_unique<TMemDataSet>();
    ds->FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("TITLE"), ftString, 20);
    ds->FieldDefs().Add(QStringLiteral("PRICE"), ftCurrency);
    ds->CreateDataSet();
    ds->AppendRecord({Variant(1), Variant("Tea"), Variant(Currency::FromRaw(15000))});
    ds->AppendRecord({Variant(2), Variant("Milk"), Null()});
    ds->AppendRecord({Variant(3), Variant("Bread"), Variant(Currency::FromRaw(20000))});
    return ds;
}

TEST(TDataSetPr, FieldsByNameAndRecordText)
{
    auto ds = MakeGoods();
    // The pointer starts non-null so that the failed lookup below is seen to reset it to nullptr.
    // It is never dereferenced before FieldByName overwrites it.
    TField *field = reinterpret_cast<TField *>(1);
    // The lower-case "title" finds TITLE, so the lookup ignores case.
    EXPECT_TRUE(TDataSetPr::FieldByName(ds.get(), QStringLiteral("title"), field));
    EXPECT_EQ(field->FieldName(), QStringLiteral("TITLE"));
    EXPECT_FALSE(TDataSetPr::FieldByName(ds.get(), QStringLiteral("NOPE"), field));
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(TDataSetPr::GetFieldNames(ds.get()),
              (QStringList{QStringLiteral("ID"),
                           QStringLiteral("TITLE"),
                           QStringLiteral("PRICE")}));
    // Record 2 is chosen so the record text shows a null field as "<null>". Each "NAME: value"
    // line ends in CRLF.
    ds->Locate(QStringLiteral("ID"), 2);
    EXPECT_EQ(TDataSetPr::GetRecInfoStr(ds.get()),
              QStringLiteral("ID: 2\r\nTITLE: Milk\r\nPRICE: <null>\r\n"));
}

TEST(TDataSetPr, DoEditAndAssignRec)
{
    auto src = MakeGoods();
    auto dest = std::make_unique<TMemDataSet>();
    // The target lacks ID and has EXTRA, which the source lacks, so the copy goes by matching
    // field names only.
    dest->FieldDefs().Add(QStringLiteral("TITLE"), ftString, 20);
    dest->FieldDefs().Add(QStringLiteral("PRICE"), ftCurrency);
    dest->FieldDefs().Add(QStringLiteral("EXTRA"), ftInteger);
    dest->CreateDataSet();
    dest->AppendRecord({Variant("old"), Null(), Variant(9)});

    src->Last();
    // dest is in browse state, so AssignRec opens the edit itself and posts it. EXTRA keeps its 9,
    // since nothing in the source matches it.
    TDataSetPr::AssignRec(dest.get(), src.get()); // started the edit: posts
    EXPECT_EQ(dest->State(), dsBrowse);
    EXPECT_EQ(dest->FieldByName(QStringLiteral("TITLE"))->AsString(), QStringLiteral("Bread"));
    EXPECT_EQ(dest->FieldByName(QStringLiteral("PRICE"))->AsCurrency().Value, 20000);
    EXPECT_EQ(dest->FieldByName(QStringLiteral("EXTRA"))->AsInteger(), 9);

    dest->Append(); // already inserting: the copy leaves posting to the caller
    // False means DoEdit found the dataset already inserting and started no edit of its own.
    EXPECT_FALSE(TDataSetPr::DoEdit(dest.get()));
    TDataSetPr::AssignRec(dest.get(), src.get());
    EXPECT_EQ(dest->State(), dsInsert);
    dest->Cancel();
    EXPECT_TRUE(TDataSetPr::DoEdit(dest.get()));
    EXPECT_EQ(dest->State(), dsEdit);
}

TEST(TDataSetPr, ForEachVisitsAllQuietlyAndReturns)
{
    auto ds = MakeGoods();
    TDataSource source;
    source.SetDataSet(ds.get());
    int heard = 0;
    // The counter is reset after Locate, so only the events caused by ForEach are counted.
    source.OnDataChange = [&](TDataSource *, TField *) { ++heard; };
    ds->Locate(QStringLiteral("ID"), 2);
    heard = 0;
    QStringList titles;
    TDataSetPr::ForEach(ds.get(), [&](TDataSet *d) {
        titles << d->FieldByName(QStringLiteral("TITLE"))->AsString();
    });
    EXPECT_EQ(titles.join(QLatin1Char(',')), QStringLiteral("Tea,Milk,Bread"));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("ID"))->AsInteger(), 2);
    // Bread, the last record, was visited last, yet the dataset ends back on ID 2.
    EXPECT_EQ(heard, 1); // one data change when the controls come back
    EXPECT_FALSE(ds->ControlsDisabled());

    // A failing procedure still brings back the record and the controls.
    EXPECT_EQ(MessageOf([&] {
                  TDataSetPr::ForEach(ds.get(), [](TDataSet *d) {
                      // The throw comes while on the second of the three records.
                      if (d->RecNo() == 2)
                          throw EDatabaseError(QStringLiteral("stop"));
                  });
              }),
              "EDatabaseError: stop");
    EXPECT_EQ(ds->FieldByName(QStringLiteral("ID"))->AsInteger(), 2);
    EXPECT_FALSE(ds->ControlsDisabled());

    // A bookmark that is gone fails the return but not the controls.
    TBookmark bookmark;
    // LockCtrls saves the current record (ID 2) in the bookmark. The Delete removes that record,
    // so UnlockCtrls cannot return to it.
    TDataSetPr::LockCtrls(ds.get(), bookmark);
    ds->Delete();
    EXPECT_EQ(MessageOf([&] { TDataSetPr::UnlockCtrls(ds.get(), bookmark); }),
              "EDatabaseError: Record not found");
    EXPECT_FALSE(ds->ControlsDisabled());
}

TEST(TKsFieldDataLink, LayoutAndEditingEventsAfterTheLinksOwn)
{
    auto ds = MakeGoods();
    TDataSource source;
    source.SetDataSet(ds.get());
    TKsFieldDataLink link;
    QStringList calls;
    // Both the base TFieldDataLink handler and the link's own handler are set, so the log shows
    // their order.
    link.TFieldDataLink::OnEditingChange = [&](TFieldDataLink *) {
        calls << QStringLiteral("inherited");
    };
    link.OnEditingChange = [&](TKsFieldDataLink *l) {
        calls << (l->Editing() ? QStringLiteral("editing") : QStringLiteral("browsing"));
    };
    link.OnLayoutChanged = [&](TKsFieldDataLink *l) {
        calls << QStringLiteral("layout:") + l->Field()->DisplayName();
    };
    link.SetDataSource(&source);
    link.SetFieldName(QStringLiteral("TITLE"));
    // Events raised while attaching the link and choosing its field are dropped.
    calls.clear();
    ds->Edit();
    ds->Cancel();
    ds->FieldByName(QStringLiteral("TITLE"))->SetDisplayLabel(QStringLiteral("Наименование"));
    // Edit and Cancel each fire the base handler before the link's own. The layout handler reads
    // the display label as it is after the change.
    EXPECT_EQ(calls.join(QLatin1Char(' ')),
              QStringLiteral("inherited editing inherited browsing layout:Наименование"));
}
} // namespace
