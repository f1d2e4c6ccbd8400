#include "basalt/utils/XMLUtils.h"
#include "platform/codec/GZip.h"
#include "platform/text/IniFile.h"
#include "platform/xml/XMLDomUtf8.h"
#include "tests/support/TestSupport.h"
#include "updater/ClientUpdateUtils.h"
#include "updater/Updater_Params.h"
#include "updater/server/NError.h"
#include "updater/server/NServerMain.h"
#include "updater/server/ServerServices.h"

#include <httplib.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stdexcept>

// The server engine against the real appserver on 127.0.0.1, serving a reference folder. The
// session's transport here is a small form-body client of the server's HTTP entry point; it can
// alter a reply on its way, which is how broken and hostile replies are made.

namespace {

QByteArray FormEncode(const std::vector<std::pair<QString, QString>> &params)
{
    QByteArray body;
    for (const auto &[name, value] : params) {
        if (!body.isEmpty())
            body += '&';
        body += name.toUtf8() + '=' + value.toUtf8().toPercentEncoding();
    }
    return body;
}

class TLoopbackConnection : public TInterfacedObject<INServerConnection>
{
public:
    explicit TLoopbackConnection(int APort)
        : FHttp("127.0.0.1", APort)
    {
        FHttp.set_read_timeout(10, 0);
    }

    // Changes a reply (action, text) before the session sees it.
    std::function<QString(const QString &AAction, const QString &AReply)> Tamper;
    // The action, file name and offset of every CLIENTUPDATE request, in the order answered.
    QStringList Requests;
    // When set, calls for file pieces are sent ahead: each is written down in Started when it is
    // made, with what OnStart tells of that moment, and answered when it is finished.
    std::function<QString()> OnStart;
    QStringList Started;

    QString GetConnectionMode() override { return QStringLiteral("HTTP"); }
    void Connect(const QString &, bool) override {}
    void Disconnect() override {}
    void SetSessionID(int64_t AID) override { FSession = AID; }
    void BeforeLogout() override {}
    QString ProcessJob(const QString &ATask, bool) override
    {
        const IXMLDOMDocument doc = IXMLDOMDocument::Create();
        doc.loadXML(ATask);
        const QString action = doc.documentElement().getAttribute("action").AsString();
        if (doc.documentElement().tagName() == u"CLIENTUPDATE")
            Requests << Describe(ATask);
        const auto result = FHttp.Post("/",
                                       FormEncode({{"method", "job_process"},
                                                   {"sessionid", QString::number(FSession)},
                                                   {"task", ATask}})
                                               .toStdString(),
                                       "application/x-www-form-urlencoded");
        if (!result)
            throw ENError(QStringLiteral("connection failed"), -1);
        QByteArray body = QByteArray::fromStdString(result->body);
        if (body.startsWith("gzipv2"))
            body = GZipDecompress(QByteArrayView(body).sliced(6));
        const QString reply = QString::fromUtf8(body);
        return Tamper ? Tamper(action, reply) : reply;
    }
    bool ConcurrentJobs() override { return bool(OnStart); }
    std::unique_ptr<TJobCallAhead> StartJobUtf8(const QString &ATask, bool) override
    {
        if (!OnStart)
            return nullptr;
        Started << Describe(ATask) + QStringLiteral(" while ") + OnStart();
        return std::make_unique<TCall>(*this, ATask);
    }
    int StartJob(const QString &) override { throw ENError(QStringLiteral("no jobs"), -1); }
    bool CancelJob(int) override { return false; }
    Variant GetJobStatus(int) override { return Variant(); }
    QString FetchJob(int) override { return QString(); }
    Variant GetMetadata(const QString &) override { return Variant(); }

private:
    class TCall final : public TJobCallAhead
    {
    public:
        TCall(TLoopbackConnection &AConnection, QString ATask)
            : FConnection(AConnection)
            , FTask(std::move(ATask))
        {}
        void Finish(TPackedReply &AReply) override
        {
            AReply = TPackedReply(FConnection.ProcessJob(FTask, true).toUtf8());
        }

    private:
        TLoopbackConnection &FConnection;
        QString FTask;
    };

    static QString Describe(const QString &ATask)
    {
        const IXMLDOMDocument doc = IXMLDOMDocument::Create();
        doc.loadXML(ATask);
        const IXMLDOMElement root = doc.documentElement();
        const QString offset = VarToStr(root.getAttribute("offset"));
        return root.getAttribute("action").AsString() + ' '
               + VarToStr(root.getAttribute("file_name"))
               + (offset.isEmpty() ? QString() : QStringLiteral(" @") + offset);
    }

    httplib::Client FHttp;
    int64_t FSession = 0;
};

class TServerProcess
{
public:
    explicit TServerProcess(const QStringList &args)
    {
        FProcess.setStandardErrorFile(QProcess::nullDevice());
        FProcess.start(QStringLiteral(APPSERVER), QStringList{"--port", "0"} + args);
        const QDeadlineTimer deadline(10000);
        while (!FProcess.canReadLine() && !deadline.hasExpired()
               && FProcess.state() != QProcess::NotRunning)
            FProcess.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        const QRegularExpressionMatch match = QRegularExpression("listening on 127.0.0.1:(\\d+)")
                                                      .match(QString::fromUtf8(
                                                              FProcess.readLine()));
        if (!match.hasMatch())
            throw std::runtime_error("appserver did not start");
        Port = match.captured(1).toInt();
    }
    ~TServerProcess()
    {
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    int Port = 0;

private:
    QProcess FProcess;
};

// The engine on a chosen installation folder instead of the test program's own.
class TTestEngine : public TUpdateFromServer
{
public:
    explicit TTestEngine(const QString &AFolder) { FExePath = AFolder + u'/'; }
};

const QString Description = QStringLiteral(
        "<RESOURCELIST CAPTION=\"r\"><RESOURCE>"
        "<RESOURCE NAME=\"CLIENT\" CAPTION=\"c\" REQUIRED=\"1\"><ITEM><ITEM PATH=\"*.bin\"/>"
        "<ITEM PATH=\"sub\\*.dat\"/><ITEM PATH=\"TOLVEX.SO\"/></ITEM></RESOURCE>"
        "</RESOURCE></RESOURCELIST>");

class UpdateFromServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Root.setAutoRemove(true);
        ASSERT_TRUE(QDir(Root.path()).mkpath("reference/sub"));
        ASSERT_TRUE(QDir(Root.path()).mkpath("install"));
        Write("description.xml", Description.toUtf8());
        QByteArray big(250001, '\0');
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>(i * 13 % 251);
        Write("reference/a.bin", "new a");
        Write("reference/same.bin", "same");
        Write("reference/a&b \"quoted\" <x>.bin", "odd name");
        Write("reference/sub/big.dat", big);
        Write("reference/tolvex.so", "library v2");
        Write("install/a.bin", "old a");
        Write("install/same.bin", "same");
        Write("install/extra.bin", "extra");
        Write("install/notes.txt", "not a resource");
        Write("install/tolvex.so", "library v1");
        // An even second: the packed file date keeps no odd seconds.
        QFile reference(Path("reference/sub/big.dat"));
        ASSERT_TRUE(reference.open(QIODevice::ReadWrite));
        reference.setFileTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 10)),
                              QFileDevice::FileModificationTime);

        TUpdaterParams::Init(QStringLiteral("Software\\NVX\\ClientUpdater\\Test\\"),
                             QStringLiteral("Navarch"),
                             Path("install/Qor2Clnt.ini"))
                .SetResData(Description);
        Server = std::make_unique<TServerProcess>(QStringList{"--reference",
                                                              Path("reference"),
                                                              "--resource-description",
                                                              Path("description.xml")});
        Connection = MakeCom<TLoopbackConnection>(Server->Port);
        NServer().Init(ComPtr<INServerConnection>(Connection));
        NServer().OpenNoBody();
        Engine = MakeCom<TTestEngine>(Path("install"));
    }
    void TearDown() override
    {
        Engine = nullptr;
        NServer().Done();
        TUpdaterParams::FreeInstance();
    }

    QString Path(const QString &relative) const { return Root.filePath(relative); }
    void Write(const QString &relative, const QByteArray &content)
    {
        QFile file(Path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray Read(const QString &relative) const
    {
        QFile file(Path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Every file under a folder, relative, sorted.
    QStringList Listing(const QString &relative) const
    {
        QStringList names;
        const QString base = Path(relative) + u'/';
        QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << it.next().mid(base.size());
        names.sort();
        return names;
    }
    // Staged files of a failed run may stay for reuse; nothing else may differ.
    void ExpectUnchanged()
    {
        EXPECT_EQ(Listing("install").filter(QRegularExpression("^(?!.*\\.~new$)")),
                  QStringList({"a.bin", "extra.bin", "notes.txt", "same.bin", "tolvex.so"}));
        EXPECT_EQ(Read("install/a.bin"), "old a");
        EXPECT_EQ(Read("install/extra.bin"), "extra");
    }

    TestHome Home;
    QTemporaryDir Root;
    std::unique_ptr<TServerProcess> Server;
    ComPtr<TLoopbackConnection> Connection;
    ComPtr<TTestEngine> Engine;
};

TEST_F(UpdateFromServerTest, BringsTheFolderInLine)
{
    ASSERT_TRUE(Engine->HasUpdates());
    Engine->ApplyUpdate({"CLIENT"});

    EXPECT_EQ(Listing("install"),
              QStringList({"_TOLVEX.SO",
                           "a&b \"quoted\" <x>.bin",
                           "a.bin",
                           "notes.txt",
                           "same.bin",
                           "sub/big.dat",
                           "tolvex.so"}));
    for (const char *name : {"a.bin", "a&b \"quoted\" <x>.bin", "sub/big.dat", "same.bin"})
        EXPECT_TRUE(Read(QStringLiteral("install/") + name)
                    == Read(QStringLiteral("reference/") + name))
                << name;
    // The library a running client may hold stays; the new one lies beside it.
    EXPECT_EQ(Read("install/tolvex.so"), "library v1");
    EXPECT_EQ(Read("install/_TOLVEX.SO"), "library v2");
    EXPECT_EQ(QFileInfo(Path("install/sub/big.dat")).lastModified(),
              QDateTime(QDate(2024, 5, 6), QTime(7, 8, 10)));
    // Three pieces of the large file, each asked for by offset.
    EXPECT_EQ(Connection->Requests.filter("big.dat").size(), 3);
    EXPECT_EQ(Connection->Requests.filter("same.bin").size(), 0);
}

// Pieces overlap the server's work: the next piece is asked for while the one in hand is written,
// and the next file's first piece while the last of this one is. The calls are the ones a
// download one piece at a time makes, in the same order, and every one is answered.
TEST_F(UpdateFromServerTest, AsksForTheNextPieceWhileTheOneInHandIsWritten)
{
    Connection->OnStart = [this] {
        return QString::number(QFileInfo(Path("install/sub/big.dat.~new")).size());
    };
    Engine->ApplyUpdate({"CLIENT"});
    EXPECT_TRUE(Read("install/sub/big.dat") == Read("reference/sub/big.dat"));

    QStringList made;
    for (const QString &start : std::as_const(Connection->Started))
        made << start.section(QStringLiteral(" while "), 0, 0);
    EXPECT_EQ(made, Connection->Requests.filter("get_file"));
    const qsizetype first = made.indexOf("get_file \\sub\\big.dat @0");
    ASSERT_GE(first, 0) << made.join('\n').toStdString();
    ASSERT_LT(first + 3, Connection->Started.size()) << "a file follows the large one";
    EXPECT_EQ(Connection->Started.mid(first + 1, 3),
              QStringList({"get_file \\sub\\big.dat @100000 while 0",
                           "get_file \\sub\\big.dat @200000 while 100000",
                           made[first + 3] + " while 200000"}));
}

// A broken file reply fails the run with its own error and rolls the transaction back.
TEST_F(UpdateFromServerTest, BrokenPieceRollsBack)
{
    struct Row
    {
        const char *name;
        const char *pattern;
        const char *replacement;
        std::function<void()> expectThrow;
    };
    const auto apply = [this] { Engine->ApplyUpdate({"CLIENT"}); };
    const Row rows[] = {
            {"piece of the wrong size",
             "part_size=\"\\d+\"",
             "part_size=\"7\"",
             [&] { EXPECT_THROW(apply(), EAssertionFailed); }},
            {"finished not a boolean",
             "finished=\"\\d\"",
             "finished=\"yes\"",
             [&] { EXPECT_THROW(apply(), EConvertError); }},
            {"empty piece that never finishes",
             "<FILE>[^<]*</FILE>",
             "<FILE/>",
             [&] { EXPECT_THROW(apply(), ENError); }},
    };
    // Also with the next piece asked for before the broken one is read: that call is dropped.
    for (const bool ahead : {false, true})
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name + std::string(ahead ? ", asked ahead" : ""));
            Connection->OnStart = ahead ? std::function<QString()>([] { return QString(); })
                                        : nullptr;
            Connection->Tamper = [&row](const QString &action, QString reply) {
                if (action == u"get_file") {
                    reply.replace(QRegularExpression(row.pattern), row.replacement);
                    if (QString(row.pattern).startsWith("<FILE>"))
                        reply.replace(QRegularExpression("finished=\"\\d\""), "finished=\"0\"");
                }
                return reply;
            };
            row.expectThrow();
            ExpectUnchanged();
        }
}

TEST_F(UpdateFromServerTest, NameLeavingTheInstallationIsRefused)
{
    const QString outside = QDir(Path("install/../..")).absoluteFilePath("x.bin");
    ASSERT_FALSE(QFile::exists(outside));
    for (const char *hostile : {"..\\..\\x.bin", "\\..\\x.bin", "/etc/x.bin", "C:\\x.bin"}) {
        SCOPED_TRACE(hostile);
        Connection->Tamper = [hostile](const QString &action, QString reply) {
            if (action == u"compare_files")
                reply.replace("NAME=\"\\a.bin\"", QStringLiteral("NAME=\"%1\"").arg(hostile));
            return reply;
        };
        Connection->Requests.clear();
        EXPECT_THROW(Engine->ApplyUpdate({"CLIENT"}), ENError);
        EXPECT_FALSE(QFile::exists(outside));
        EXPECT_EQ(Connection->Requests.filter("get_file").size(), 0);
        ExpectUnchanged();
    }
}

TEST_F(UpdateFromServerTest, LeftoverStagedFileIsReusedWithoutARequest)
{
    Write("install/a.bin.~new", "new a");
    Engine->ApplyUpdate({"CLIENT"});
    EXPECT_EQ(Read("install/a.bin"), "new a");
    EXPECT_FALSE(QFile::exists(Path("install/a.bin.~new")));
    EXPECT_EQ(Connection->Requests.filter("get_file \\a.bin").size(), 0)
            << Connection->Requests.join('\n').toStdString();

    // A leftover with other content is fetched again.
    Write("install/a.bin", "old a");
    Write("install/a.bin.~new", "stale");
    Engine->ApplyUpdate({"CLIENT"});
    EXPECT_EQ(Read("install/a.bin"), "new a");
}

// A leftover as long as the server's file or longer cannot be its first part: one request finds
// nothing past its length, and the file is fetched from the start with its one retry after a
// checksum mismatch still unused. Here that fetch is damaged once, and the run still succeeds.
TEST_F(UpdateFromServerTest, LeftoverNotShorterThanTheFileIsFetchedFromTheStart)
{
    for (const char *leftover : {"old b", "older a, and longer"}) {
        SCOPED_TRACE(leftover);
        Write("install/a.bin", "old a");
        Write("install/a.bin.~new", leftover);
        bool damaged = false;
        Connection->Tamper = [&damaged](const QString &action, QString reply) {
            // "new a" in Base64, one character changed: the checksum shows it, the length not.
            if (action == u"get_file" && !damaged && reply.contains("bmV3IGE=")) {
                damaged = true;
                reply.replace("bmV3IGE=", "bmV3IGI=");
            }
            return reply;
        };
        Connection->Requests.clear();
        Engine->ApplyUpdate({"CLIENT"});
        EXPECT_TRUE(damaged);
        EXPECT_EQ(Read("install/a.bin"), "new a");
        EXPECT_FALSE(QFile::exists(Path("install/a.bin.~new")));
        // The look past the end, the damaged piece, the good one.
        EXPECT_EQ(Connection->Requests.filter("get_file \\a.bin").size(), 3)
                << Connection->Requests.join('\n').toStdString();
    }
}

// The file replies read without a document: every reply of the usual shape is read as the
// document reader reads it, and anything else is left to that reader.
TEST(ScanPieceReplyTest, ReadsTheUsualShapeAsADocumentWouldAndNothingElse)
{
    const struct
    {
        const char *Reply;
        bool Scanned;
    } cases[] = {
            {R"(<CLIENTUPDATE part_size="3" finished="0" time="2024-05-06T07:08:10.000"><FILE>QUJD</FILE></CLIENTUPDATE>)",
             true},
            {R"(<CLIENTUPDATE part_size="0" finished="1" time="2024-05-06"><FILE/></CLIENTUPDATE>)",
             true},
            {"<CLIENTUPDATE  time=\"t\" extra=\"x y\"  finished=\"True\" part_size=\"2\" >"
             "<FILE>QUI=</FILE></CLIENTUPDATE>\r\n",
             true},
            {R"(<CLIENTUPDATE><FILE></FILE></CLIENTUPDATE>)", true},
            // Left to the document reader.
            {R"(<?xml version="1.0"?><CLIENTUPDATE part_size="3"><FILE>QUJD</FILE></CLIENTUPDATE>)",
             false},
            {"<CLIENTUPDATE part_size=\"3\"><FILE>QU\nJD</FILE></CLIENTUPDATE>", false},
            {R"(<CLIENTUPDATE time="a&amp;b"><FILE/></CLIENTUPDATE>)", false},
            {R"(<CLIENTUPDATE finished="1" finished="0"><FILE/></CLIENTUPDATE>)", false},
            {R"(<CLIENTUPDATE finished='1'><FILE/></CLIENTUPDATE>)", false},
            {"<CLIENTUPDATE\tfinished=\"1\"><FILE/></CLIENTUPDATE>", false},
            {R"(<CLIENTUPDATE finished="1"><WARNINGS><WARNING>w</WARNING></WARNINGS><FILE/></CLIENTUPDATE>)",
             false},
            {R"(<CLIENTUPDATE finished="1"><FILE/><!-- c --></CLIENTUPDATE>)", false},
            {R"(<CLIENTUPDATE finished="1"><FILE/></CLIENTUPDATE><x/>)", false},
            {R"(<CLIENTUPDATE finished="1"><FILE/></CLIENTUPDATE)", false},
            {R"(<TASK finished="1"><FILE/></TASK>)", false},
            {R"(<CLIENTUPDATE finished="1"><FILE>QUJD</FILE>)", false},
            {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Reply);
        TPieceReply piece;
        QByteArray bytes("left from an earlier piece");
        ASSERT_EQ(ScanPieceReply(QByteArrayView(c.Reply), piece, bytes), c.Scanned);
        if (!c.Scanned)
            continue;
        const IXMLDOMElement root = LoadXMLDocumentUtf8(QByteArrayView(c.Reply)).documentElement();
        ASSERT_TRUE(root);
        const auto attribute = [&](const char *name) {
            const Variant value = root.getAttribute(QString::fromLatin1(name));
            return VarIsNull(value) ? QString() : value.AsString();
        };
        EXPECT_EQ(piece.PartSize, attribute("part_size"));
        EXPECT_EQ(piece.Finished, attribute("finished"));
        EXPECT_EQ(piece.Time, attribute("time"));
        const QByteArray text
                = root.getElementsByTagName(QStringLiteral("FILE")).item(0).textUtf8();
        EXPECT_EQ(piece.Text.toByteArray(), text);
        EXPECT_EQ(bytes, QByteArray::fromBase64(text));
    }
}

// A separate update server named by the application server: every request of the run goes to it,
// and the application server's session is current again afterwards, also after a failure.
TEST_F(UpdateFromServerTest, UpdateServerTakesTheRunAndTheMainSessionComesBack)
{
    ASSERT_TRUE(QDir(Path("reference")).rename("a.bin", "a.old"));
    Write("reference/a.bin", "from the update server");
    TServerProcess updateServer(QStringList{"--reference",
                                            Path("reference"),
                                            "--resource-description",
                                            Path("description.xml")});
    ComPtr<TLoopbackConnection> updateConnection;
    ServerServices services;
    services.ConnectionFactory = [&](const QString &AMode, TMemIniFile *AIni) {
        EXPECT_EQ(AMode, u"HTTP");
        updateConnection = MakeCom<TLoopbackConnection>(AIni->ReadInteger("SERVER", "Port", 0));
        return ComPtr<INServerConnection>(updateConnection);
    };
    ServerServices::Install(std::move(services));
    TUpdaterParams::Instance()->SetConnectionIni(
            QStringLiteral("[SERVER]\nServerMode=HTTP\nPort=%1\n").arg(updateServer.Port));
    TNServer *const main = &NServer();

    for (const bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "failing run" : "good run");
        Engine->BeginUpdate();
        ASSERT_TRUE(updateConnection);
        EXPECT_NE(&NServer(), main);
        updateConnection->Tamper = [fail](const QString &action, QString reply) {
            return fail && action == u"get_file" ? QStringLiteral("error:<ERROR code=\"3\"/>")
                                                 : reply;
        };
        if (fail)
            EXPECT_THROW(Engine->ApplyUpdate({"CLIENT"}), ENError);
        else
            Engine->ApplyUpdate({"CLIENT"});
        Engine->EndUpdate();
        EXPECT_EQ(&NServer(), main);
        EXPECT_TRUE(updateConnection->Requests.contains("compare_files "));
    }
    EXPECT_EQ(Read("install/a.bin"), "from the update server");
    EXPECT_TRUE(Connection->Requests.isEmpty()) << Connection->Requests.join('\n').toStdString();
}

} // namespace
