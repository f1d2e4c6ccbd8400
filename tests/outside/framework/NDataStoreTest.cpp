/*
 * Tests the data store's XML form and its fetching over a session. Three tests run offline: one
 * round-trips every field kind and null through XML text, one pins the exact layout written, and
 * one checks how reading treats unknown names and malformed values. The fixture tests start a
 * local application server, connect as admin and define the Sample provider's fields, then fetch
 * in packets and with a parameter, and edit through a TNDataSet bound to the store.
 */
#include "outside/framework/NDataStore.h"

#include "outside/framework/LocalKernel.h"
#include "platform/core/DateTime.h"
#include "tests/support/TestSupport.h"
#include "tests/updater/server/HttpTestServer.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Every kind of field a store holds, texts that XML must escape, and null cells.
void DefineFields(TNDataStore &AStore)
{
    // Defined the same way on source and target, since the round trip matches values by these
    // field names.
    AStore.AddField(QStringLiteral("ID"), ftLargeint);
    AStore.AddField(QStringLiteral("NAME"), ftString, 100);
    AStore.AddField(QStringLiteral("AMOUNT"), ftCurrency);
    AStore.AddField(QStringLiteral("DUE"), ftDateTime);
    AStore.AddField(QStringLiteral("RATE"), ftFMTBcd, 4);
    AStore.AddField(QStringLiteral("NOTE"), ftMemo);
}

void Fill(TNDataStore &AStore)
{
    // 9007199254740993 is 2^53+1, which a double cannot hold, so the text shows whether the large
    // integer passes without floating point; NAME holds quotes, angle brackets, an ampersand and a
    // line feed, and NOTE holds "]]>", which would end a CDATA section.
    AStore.AddRow({{QStringLiteral("ID"), Variant(9007199254740993LL)},
                   {QStringLiteral("NAME"), Variant(QStringLiteral("Счёт \"№1\" <a&b>\nвторая"))},
                   {QStringLiteral("AMOUNT"), Variant(QStringLiteral("-1234.5678"))},
                   {QStringLiteral("DUE"), Variant::FromDate(EncodeDate(2024, 2, 29) + 0.5)},
                   {QStringLiteral("RATE"), Variant(QStringLiteral("12345678901234567890.1234"))},
                   {QStringLiteral("NOTE"), Variant(QStringLiteral("a]]>b\r\nc"))}});
    // Fields left out of a row's map stay null.
    AStore.AddRow({{QStringLiteral("ID"), Variant(2)}}); // the rest null
    AStore.AddRow({{QStringLiteral("ID"), Variant(3)},
                   {QStringLiteral("NAME"), Variant(QString())}, // an empty text is null
                   {QStringLiteral("NOTE"), Variant(QStringLiteral("  leading blanks"))}});
}

QStringList Dump(const TNDataStore &AStore)
{
    QStringList rows;
    for (int r = 0; r < AStore.GetRecordCount(); ++r) {
        QStringList cells;
        for (int f = 0; f < AStore.Fields().size(); ++f)
            cells << (VarIsNull(AStore.GetValue(r, f)) ? QStringLiteral("<null>")
                                                       : AStore.GetAsString(r, f));
        rows << cells.join(u'|');
    }
    return rows;
}

TEST(NDataStore, XMLRoundTripKeepsEveryValueAndNull)
{
    TNDataStore source(QStringLiteral("DOCBODY"));
    DefineFields(source);
    Fill(source);

    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    const IXMLDOMElement root = doc.createElement(QStringLiteral("DOCUMENT"));
    doc.appendChild(root);
    source.GetXMLData(root);
    // Through the text, as a document travels.
    const IXMLDOMDocument reread = IXMLDOMDocument::Create();
    // Reloading from the text checks what survives serialization, not only the DOM in memory.
    ASSERT_TRUE(reread.loadXML(doc.xml()));

    TNDataStore target(QStringLiteral("DOCBODY"));
    DefineFields(target);
    target.PutXMLData(IXMLDOMElement::Query(
            reread.documentElement().selectSingleNode(QStringLiteral("DOCBODY"))));
    EXPECT_TRUE(target.Active());
    // The literal comparison that follows catches a fault that source and target would share.
    EXPECT_EQ(Dump(target), Dump(source));
    EXPECT_EQ(Dump(source),
              (QStringList{"9007199254740993|Счёт \"№1\" <a&b>\nвторая|-1234.5678|"
                           "2024-02-29T12:00:00.000|12345678901234567890.1234|a]]>b\r\nc",
                           "2|<null>|<null>|<null>|<null>|<null>",
                           "3|<null>|<null>|<null>|<null>|  leading blanks"}));
}

TEST(NDataStore, WritesTheDocumentedForm)
{
    TNDataStore store(QStringLiteral("DOCBODY"));
    store.AddField(QStringLiteral("ID"), ftLargeint);
    store.AddField(QStringLiteral("FILE_NAME"), ftString, 100);
    store.AddField(QStringLiteral("BODY_DATA"), ftMemo);
    store.AddRow({{QStringLiteral("ID"), Variant(7001)},
                  {QStringLiteral("FILE_NAME"), Variant(QStringLiteral("act.txt"))},
                  {QStringLiteral("BODY_DATA"), Variant(QStringLiteral("H4sI"))}});
    store.AddRow({{QStringLiteral("ID"), Variant(7002)}});
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    const IXMLDOMElement root = doc.createElement(QStringLiteral("DOCUMENT"));
    doc.appendChild(root);
    // Per the expected text, plain fields become attributes of ROW, the memo a child element
    // holding CDATA, and null cells are left out, as the second row shows.
    EXPECT_EQ(store.GetXMLData(root).xml(),
              QStringLiteral("<DOCBODY><ROW ID=\"7001\" FILE_NAME=\"act.txt\"><BODY_DATA>"
                             "<![CDATA[H4sI]]></BODY_DATA></ROW><ROW ID=\"7002\"/></DOCBODY>"));
}

TEST(NDataStore, ReadingXMLIgnoresUnknownNamesAndRefusesBadValues)
{
    TNDataStore store(QStringLiteral("S"));
    store.AddField(QStringLiteral("ID"), ftLargeint);
    store.AddField(QStringLiteral("DUE"), ftDateTime);
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    ASSERT_TRUE(doc.loadXML(QStringLiteral(
            R"(<S><ROW id="1" due="2024-05-01" EXTRA="x"><MORE/></ROW><OTHER ID="9"/></S>)")));
    store.PutXMLData(doc.documentElement());
    // Lowercase id and due fill ID and DUE; EXTRA, the MORE child and the OTHER element are
    // ignored, and a date without a time reads as midnight.
    EXPECT_EQ(Dump(store), QStringList{"1|2024-05-01T00:00:00.000"});

    const struct
    {
        const char *Name;
        const char *XML;
    } bad[] = {
            {"integer", R"(<S><ROW ID="1x"/></S>)"},
            {"date", R"(<S><ROW ID="1" DUE="31.12.2024"/></S>)"},
    };
    for (const auto &c : bad) {
        ASSERT_TRUE(doc.loadXML(QString::fromUtf8(c.XML)));
        // The first 14 characters are the error class name "EDatabaseError".
        EXPECT_EQ(MessageOf([&] { store.PutXMLData(doc.documentElement()); }).substr(0, 14),
                  "EDatabaseError")
                << c.Name;
        // A refused document leaves the count at the one row read before.
        EXPECT_EQ(store.GetRecordCount(), 1) << c.Name << ": the rows before stay";
    }
    EXPECT_EQ(MessageOf([&] {
                  store.AddRow({{QStringLiteral("NOPE"), Variant(1)}});
              }),
              "EDatabaseError: Поле \"NOPE\" не найдено в хранилище \"S\"");
}

class NDataStoreServer : public testing::Test
{
protected:
    void SetUp() override
    {
        ConnectToServer(Server.Url(), QStringLiteral("admin"), QStringLiteral("admin"));
        Store.ProviderName = QStringLiteral("Sample");
        Store.AddField(QStringLiteral("ID"), ftLargeint);
        Store.AddField(QStringLiteral("NAME"), ftString, 100);
        Store.AddField(QStringLiteral("AMOUNT"), ftCurrency);
        Store.AddField(QStringLiteral("CREATED"), ftDateTime);
    }
    void TearDown() override { DisconnectFromServer(); }

    TestHome Home;
    // Members are built in declaration order, so the home and the dialog log variable exist before
    // the server process starts and outlive it.
    ScopedEnv Dialogs{"BASALT_DIALOG_LOG", QFile::encodeName(Home.file("dialogs.log"))};
    TAppServerProcess Server;
    TNDataStore Store{QStringLiteral("SAMPLE")};
};

TEST_F(NDataStoreServer, FetchesThroughTheSessionInPacketsAndWithParameters)
{
    // Two records per packet; the count of five below shows every packet was read, not only the
    // first two rows.
    Store.PacketRecords = 2;
    Store.SetActive(true);
    ASSERT_EQ(Store.GetRecordCount(), 5);
    EXPECT_EQ(Store.GetAsString(1, QStringLiteral("NAME")), QStringLiteral("Связь; интернет"));
    EXPECT_EQ(Store.GetAsString(4, QStringLiteral("AMOUNT")), QStringLiteral("19999.99"));
    EXPECT_EQ(Store.GetAsString(3, QStringLiteral("CREATED")),
              QStringLiteral("2024-05-20T00:00:00.000"));

    Store.SetParam(QStringLiteral("YEAR"), Variant(2024));
    // Refetches with the YEAR parameter, which leaves three of the provider's rows.
    Store.Refresh();
    EXPECT_EQ(Store.GetRecordCount(), 3);
    Store.SetActive(false);
    // Deactivating empties the store.
    EXPECT_EQ(Store.GetRecordCount(), 0);
}

TEST_F(NDataStoreServer, DataSetShowsTheStoreAndWritesEditsBack)
{
    TNDataSet dataSet;
    dataSet.SetDataStore(&Store);
    dataSet.Open(); // fetches
    ASSERT_EQ(dataSet.RecordCount(), 5);
    dataSet.Locate(QStringLiteral("ID"), Variant(3));
    dataSet.Edit();
    dataSet.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Хозтовары"));
    dataSet.Post();
    // Store.Locate takes the key values as text and gives the row index that GetAsString reads,
    // showing that Post wrote the edit into the store.
    EXPECT_EQ(Store.GetAsString(Store.Locate(QStringLiteral("ID"), {"3"}), QStringLiteral("NAME")),
              QStringLiteral("Хозтовары"));
    dataSet.First();
    dataSet.Delete();
    // Deleting through the set removes the store's row as well.
    EXPECT_EQ(Store.GetRecordCount(), 4);

    Store.AddRow({{QStringLiteral("ID"), Variant(6)}});
    EXPECT_EQ(dataSet.RecordCount(), 5) << "the set follows the store";
}

} // namespace
