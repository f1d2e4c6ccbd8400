/*
 * Checks a provider-backed dataset against the development application server's "Sample" provider.
 * The fixture installs a no-op poll wait and starts a session whose HTTP connection answers only
 * the "URL" setting, pointing it at the app server. It then binds the dataset to that session and
 * provider. Each test opens the dataset and compares its rows, which Rows() renders in the same
 * pipe-separated form as SampleRows, or checks the state a failed open leaves behind.
 */
#include "updater/server/NServerDataSet.h"

#include "platform/core/DateTime.h"
#include "tests/support/TestSupport.h"
#include "tests/updater/server/HttpTestServer.h"
#include "updater/server/NServerConn.Http.h"
#include "updater/server/NServerJobs.h"
#include "updater/server/ServerServices.h"

#include <gtest/gtest.h>

namespace {

// The rows of the development server's "Sample" provider, as its source lists them.
const QStringList SampleRows = {
        QStringLiteral("1|Аренда помещений|125000|2023-01-15"),
        QStringLiteral("2|Связь; интернет|8400.5|2023-03-01"),
        QStringLiteral("3|Канцелярия \\ хозтовары|1520.25|2024-02-10"),
        QStringLiteral("4|Командировки\nпо области|43000|2024-05-20"),
        QStringLiteral("5|Обучение персонала|19999.99|2024-09-30"),
};

class NServerDataSetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The fetch jobs are polled without waiting; the test listener resets the services.
        ServerServices services;
        services.PollWait = [](int) {};
        ServerServices::Install(std::move(services));
        // The connection asks for settings by identifier; only "URL" gets an answer, so every
        // other setting reads as empty.
        Server.Init(MakeCom<TfxHTTPConnection>([this](const QString &, const QString &AIdent) {
            return AIdent == u"URL" ? AppServer.Url() : QString();
        }));
        Server.Open(QStringLiteral("nobody"), QString(), 0, 45000);
        Ds.Server = &Server;
        Ds.ProviderName = QStringLiteral("Sample");
    }
    void TearDown() override
    {
        Server.Close(true);
    }

    // Walks the dataset from First to Eof, so the cursor ends past the last record. Amounts go
    // through invariant format settings so the text matches SampleRows, e.g. "8400.5".
    QStringList Rows()
    {
        QStringList rows;
        for (Ds.First(); !Ds.Eof(); Ds.Next())
            rows << QStringLiteral("%1|%2|%3|%4")
                            .arg(Ds.FieldByName(QStringLiteral("ID"))->AsString(),
                                 Ds.FieldByName(QStringLiteral("NAME"))->AsString(),
                                 CurrToStr(Ds.FieldByName(QStringLiteral("AMOUNT"))->AsCurrency(),
                                           TFormatSettings::Invariant()),
                                 FormatDateTime(QStringLiteral("yyyy-mm-dd"),
                                                Ds.FieldByName(QStringLiteral("CREATED"))
                                                        ->AsDateTime()));
        return rows;
    }

    TAppServerProcess AppServer;
    TNServer Server;
    TNServerDataSet Ds;
};

TEST_F(NServerDataSetTest, HoldsTheProvidersRows)
{
    // Asking for the ROWS head field fills Header with the provider's row count, which must agree
    // with ServerRecordCount.
    Ds.HeadFields = {QStringLiteral("ROWS")};
    Ds.Open();
    EXPECT_EQ(Ds.FieldByName(QStringLiteral("ID"))->DataType(), ftLargeint);
    EXPECT_EQ(Ds.FieldByName(QStringLiteral("NAME"))->Size(), 100);
    EXPECT_EQ(Ds.FieldByName(QStringLiteral("AMOUNT"))->DataType(), ftCurrency);
    EXPECT_EQ(Ds.FieldByName(QStringLiteral("CREATED"))->DataType(), ftDateTime);
    EXPECT_EQ(Rows(), SampleRows);
    EXPECT_EQ(Ds.Header, QStringList{QStringLiteral("5")});
    EXPECT_EQ(Ds.ServerRecordCount, 5);
}

TEST_F(NServerDataSetTest, PacketsContinueAfterTheLastKeyAndParamsFilter)
{
    // With two records per packet the five rows arrive as 2 + 2 + 1, so at least three fetch
    // requests reach the server.
    Ds.PacketRecords = 2;
    Ds.Open();
    EXPECT_EQ(Rows(), SampleRows);
    int fetches = 0;
    for (const TRecord &request : AppServer.Requests())
        fetches += request.Body.contains("DATASETFETCH");
    EXPECT_GE(fetches, 3);

    Ds.Close();
    // The dataset is closed first so the parameters take effect on the next open; YEAR=2024 leaves
    // rows 3 to 5, the last three of SampleRows.
    Ds.ParamNames = {QStringLiteral("YEAR")};
    Ds.ParamValues = {QStringLiteral("2024")};
    Ds.Open();
    EXPECT_EQ(Rows(), SampleRows.mid(2));
}

TEST_F(NServerDataSetTest, UnknownProviderFailsTheOpen)
{
    Ds.ProviderName = QStringLiteral("Nope");
    // The open must throw and leave the dataset inactive with no field definitions left from the
    // failed attempt.
    EXPECT_NE(MessageOf([&] { Ds.Open(); }), "no exception");
    EXPECT_FALSE(Ds.Active());
    EXPECT_EQ(Ds.Fields().Count(), 0);
}
} // namespace
