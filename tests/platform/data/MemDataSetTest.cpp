/*
 * Exercises the in-memory dataset: ordering through IndexFieldNames, saving and reloading it as an
 * XML data packet, refusing malformed packets, and many string rewrites on one record. MakePeople
 * builds a dataset from "ID|NAME|CITY|SALARY" rows, where an empty part, like Ann's salary, is
 * null. Column reads one field across all records in cursor order, so each ordering check is a
 * single string comparison.
 */
#include "tests/platform/data/DataSetFixture.h"
#include "tests/support/TestSupport.h"

#include "platform/core/DateTime.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Moves the cursor from First to past the last record, so a caller must reposition before reading
// a current record.
QString Column(TDataSet &ds, const QString &field)
{
    QStringList values;
    for (ds.First(); !ds.Eof(); ds.Next())
        values << ds.FieldByName(field)->AsString();
    return values.join(QLatin1Char(','));
}

TEST(MemDataSet, SortsByIndexFieldsAndKeepsNewRecordsInPlace)
{
    auto ds = MakePeople({QStringLiteral("3|Cid|Oslo|300"),
                          QStringLiteral("1|Ann|Rome|"),
                          QStringLiteral("2|Bob|Oslo|100")});
    // By SALARY: Ann's null sorts first, then Bob with 100, then Cid with 300.
    ds->SetIndexFieldNames(QStringLiteral("SALARY"));
    EXPECT_EQ(Column(*ds, QStringLiteral("NAME")), QStringLiteral("Ann,Bob,Cid")); // null first
    // Oslo sorts before Rome, and ID breaks the Oslo tie: Bob (2), Cid (3), then Ann in Rome.
    ds->SetIndexFieldNames(QStringLiteral("CITY;ID"));
    EXPECT_EQ(Column(*ds, QStringLiteral("NAME")), QStringLiteral("Bob,Cid,Ann"));
    ds->Append();
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(0);
    ds->FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Oslo"));
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Dan"));
    ds->Post();
    // Dan is in Oslo with ID 0, so Post places him ahead of Bob and RecNo is 1.
    EXPECT_EQ(ds->RecNo(), 1); // the cursor follows the record to its place
    EXPECT_EQ(Column(*ds, QStringLiteral("NAME")), QStringLiteral("Dan,Bob,Cid,Ann"));
    // Clearing the index keeps the last sorted order, not the insertion order, as the next check
    // shows.
    ds->SetIndexFieldNames(QString());
    EXPECT_EQ(Column(*ds, QStringLiteral("NAME")), QStringLiteral("Dan,Bob,Cid,Ann"));
    // An unknown name is refused with the not-found message.
    EXPECT_EQ(MessageOf([&] { ds->SetIndexFieldNames(QStringLiteral("NOPE")); }),
              "EDatabaseError: Field 'NOPE' not found");
}

TEST(MemDataSet, XmlKeepsEveryKindAndNulls)
{
    TMemDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("ID"), ftLargeint, 0, true);
    ds.FieldDefs().Add(QStringLiteral("NAME"), ftWideString, 30);
    ds.FieldDefs().Add(QStringLiteral("OK"), ftBoolean);
    ds.FieldDefs().Add(QStringLiteral("RATE"), ftFloat);
    ds.FieldDefs().Add(QStringLiteral("PAY"), ftCurrency);
    ds.FieldDefs().Add(QStringLiteral("BORN"), ftDateTime);
    ds.FieldDefs().Add(QStringLiteral("NOTE"), ftMemo);
    ds.FieldDefs().Add(QStringLiteral("DATA"), ftBlob);
    ds.CreateDataSet();
    // An early date with milliseconds checks that the time part survives, compared with
    // EXPECT_NEAR rather than exact equality.
    const TDateTime born = EncodeDateTime(1850, 6, 1, 12, 30, 15, 250);
    // The values test escaping and precision: quotes, <, & and > with non-ASCII letters, 0.1 + 0.2
    // with its full binary value, a raw currency, a newline, and bytes that include a zero.
    ds.AppendRecord({Variant(static_cast<long long>(-5)),
                     Variant("Ærø \"<&>\""),
                     Variant(true),
                     Variant(0.1 + 0.2),
                     Variant(Currency::FromRaw(-12345)),
                     Variant::FromDate(born),
                     Variant("line1\nline2"),
                     VarArrayFromBytes(QByteArray("\x00\xff", 2))});
    // Only ID is given, so the other seven fields stay null. The loop at the end checks that each
    // comes back null rather than empty or zero.
    ds.AppendRecord({Variant(7)});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rows.xml"));
    ds.SaveToFile(file);

    TMemDataSet copy;
    copy.LoadFromFile(file);
    ASSERT_EQ(copy.RecordCount(), 2);
    // The metadata round-trips too: the required flag and the string size come back with the rows.
    EXPECT_TRUE(copy.FieldByName(QStringLiteral("ID"))->Required());
    EXPECT_EQ(copy.FieldByName(QStringLiteral("NAME"))->Size(), 30);
    EXPECT_EQ(copy.FieldByName(QStringLiteral("ID"))->AsLargeInt(), -5);
    EXPECT_EQ(copy.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Ærø \"<&>\""));
    EXPECT_TRUE(copy.FieldByName(QStringLiteral("OK"))->AsBoolean());
    EXPECT_EQ(copy.FieldByName(QStringLiteral("RATE"))->AsFloat(), 0.1 + 0.2);
    EXPECT_EQ(copy.FieldByName(QStringLiteral("PAY"))->AsCurrency().Value, -12345);
    EXPECT_NEAR(copy.FieldByName(QStringLiteral("BORN"))->AsDateTime(), born, 1e-9);
    EXPECT_EQ(copy.FieldByName(QStringLiteral("NOTE"))->AsString(), QStringLiteral("line1\nline2"));
    EXPECT_EQ(copy.FieldByName(QStringLiteral("DATA"))->AsBytes(), QByteArray("\x00\xff", 2));
    copy.Next();
    EXPECT_EQ(copy.FieldByName(QStringLiteral("ID"))->AsLargeInt(), 7);
    for (const char *name : {"NAME", "OK", "RATE", "PAY", "BORN", "NOTE", "DATA"})
        EXPECT_TRUE(copy.FieldByName(QString::fromUtf8(name))->IsNull()) << name;
}

TEST(MemDataSet, BadPacketsAreRefused)
{
    TMemDataSet ds;
    struct Case
    {
        const char *Xml;
        const char *Error;
    } cases[] = {
            {"<OTHER/>", "EDatabaseError: Invalid data packet: the root is not DATAPACKET"},
            {"<DATAPACKET><METADATA/></DATAPACKET>",
             "EDatabaseError: Invalid data packet: no fields"},
            {"<DATAPACKET><METADATA><FIELD NAME='A' TYPE='Weird'/></METADATA></DATAPACKET>",
             "EDatabaseError: Invalid data packet: unknown field type \"Weird\""},
            {"<DATAPACKET><METADATA><FIELD NAME='A' TYPE='Integer'/></METADATA>"
             "<ROWDATA><ROW A='x1'/></ROWDATA></DATAPACKET>",
             "EDatabaseError: Invalid data packet: bad value \"x1\" of field A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Xml);
        // The same dataset is reused for every case, and each refusal must leave it closed.
        EXPECT_EQ(MessageOf([&] { ds.LoadFromXML(QString::fromUtf8(c.Xml)); }), c.Error);
        EXPECT_FALSE(ds.Active());
    }
}

TEST(MemDataSet, StringStorageSurvivesManyRewrites)
{
    auto ds = MakePeople({QStringLiteral("1|Ann|Oslo|1"), QStringLiteral("2|Bob|Rome|2")});
    // Each rewrite leaves its old text behind until the storage collects it.
    for (int i = 0; i < 3000; ++i) {
        ds->Edit();
        ds->FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("City%1").arg(i));
        ds->Post();
    }
    EXPECT_EQ(Column(*ds, QStringLiteral("CITY")), QStringLiteral("City2999,Rome"));
    EXPECT_EQ(Column(*ds, QStringLiteral("NAME")), QStringLiteral("Ann,Bob"));
}
} // namespace
