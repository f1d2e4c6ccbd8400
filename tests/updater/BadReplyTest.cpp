#include "tests/support/FakeConnection.h"
#include "tests/support/TestSupport.h"
#include "updater/ClientUpdateUtils.h"
#include "updater/Updater_Params.h"
#include "updater/server/NError.h"
#include "updater/server/NServerMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

// Hostile comparison and file replies of a server: each is refused with an error before anything
// is written outside the installation, and the installation keeps its files (staged ".~new"
// files may stay for a later run). The replies come from a transport stub, so every case runs
// without a server.

namespace {

const QString Description = QStringLiteral(
        "<RESOURCELIST><RESOURCE><RESOURCE NAME=\"CLIENT\" CAPTION=\"c\" REQUIRED=\"1\"><ITEM>"
        "<ITEM PATH=\"*.bin\"/><ITEM PATH=\"sub\\*.dat\"/></ITEM></RESOURCE></RESOURCE>"
        "</RESOURCELIST>");

// A piece of the given size (bytes 'x'), announced truthfully, as the only and last piece.
QString Piece(int ASize)
{
    return QStringLiteral("<CLIENTUPDATE part_size=\"%1\" finished=\"1\" "
                          "time=\"2024-05-06T07:08:10.000\"><FILE>%2</FILE></CLIENTUPDATE>")
            .arg(ASize)
            .arg(QString::fromLatin1(QByteArray(ASize, 'x').toBase64()));
}

class TEngine : public TUpdateFromServer
{
public:
    explicit TEngine(const QString &AFolder) { SetExePath(AFolder); }
};

class BadReplyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(Root.path()).mkpath("install/sub"));
        Write("a.bin", "old a");
        Write("sub/b.dat", "old b");
        TUpdaterParams::Init(QStringLiteral("Software\\NVX\\ClientUpdater\\BadReply\\"),
                             QStringLiteral("Navarch"),
                             Home.file("Qor2Clnt.ini"))
                .SetResData(Description);
        Server.Init(ComPtr<INServerConnection>(Fake));
        ServerScope.emplace(Server);
        Engine = MakeCom<TEngine>(Root.filePath("install"));
    }
    void TearDown() override
    {
        Engine = nullptr;
        ServerScope.reset();
        TUpdaterParams::FreeInstance();
    }

    void Write(const QString &ARelative, const QByteArray &AContent)
    {
        QFile file(Root.filePath("install/" + ARelative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AContent);
    }
    // The comparison reply, then AFileReply (or a small piece) for every file request.
    void Serve(const QString &ACompare, const QString &AFileReply = QString())
    {
        Fake->OnProcess = [=, this](const IXMLNode &ATask) {
            const QString action = VarToStr(XMLPr::GetAttrDef(ATask, "action", QString()));
            if (action != u"get_file")
                return ACompare;
            FileRequests.append(VarToStr(XMLPr::GetAttrDef(ATask, "file_name", QString())));
            return AFileReply.isEmpty() ? Piece(3) : AFileReply;
        };
    }
    // The root holds the installation and nothing else; the installation holds its own files
    // unchanged, and at most staged files besides.
    void ExpectUntouched()
    {
        EXPECT_EQ(QDir(Root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"install"});
        QStringList names;
        const QString base = Root.filePath("install/");
        QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next().mid(base.size());
            if (!name.endsWith(".~new"))
                names.append(name);
        }
        names.sort();
        EXPECT_EQ(names, QStringList({"a.bin", "sub/b.dat"}));
        for (const auto &[name, content] : {std::pair{"a.bin", "old a"}, {"sub/b.dat", "old b"}}) {
            QFile file(base + name);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), content) << name;
        }
    }

    TestHome Home;
    QTemporaryDir Root;
    TNServer Server;
    std::optional<NServerScope> ServerScope;
    ComPtr<TFakeConnection> Fake = MakeCom<TFakeConnection>();
    ComPtr<TEngine> Engine;
    QStringList FileRequests;
};

// Names that are no file of the installation. Each follows a good change, which must not be
// made either: the whole reply is refused before the first file request.
TEST_F(BadReplyTest, HostileNamesAreRefusedBeforeAnyChange)
{
    const QString longLevel(256, u'n');
    // 130 Cyrillic letters: fewer characters than a level may have, but 260 bytes on disk.
    const QString wideLevel(130, QChar(0x0436));
    QString deep;
    for (int i = 0; i < 715; ++i)
        deep += QStringLiteral("\\level%1").arg(i % 10);
    const struct
    {
        const char *Case;
        QString Name; // as written in the reply's attribute
    } rows[] = {
            {"parent level", "\\sub\\..\\..\\x.bin"},
            {"absolute slash", "/x.bin"},
            {"absolute backslash", "\\\\x.bin"},
            {"network share", "\\\\host\\share\\x.bin"},
            {"drive", "C:\\x.bin"},
            {"drive relative", "C:x.bin"},
            {"empty level", "\\sub\\\\b.dat"},
            {"5000 characters in one level", "\\" + QString(5000, u'n')},
            {"level of 256 bytes", "\\" + longLevel},
            {"level of 260 bytes in 130 characters", "\\sub\\" + wideLevel + ".dat"},
            {"5000 characters in short levels", deep + "\\x.dat"},
            // A backup or staged name of the update itself: once the first change moved a.bin
            // aside, fetching "a.bin.~del" would move that backup away and break the rollback.
            {"backup name", "\\a.bin.~del"},
            {"staged name", "\\sub\\b.dat.~NEW"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Case);
        FileRequests.clear();
        Serve("<CLIENTUPDATE><FILE action=\"delete\" NAME=\"\\sub\\b.dat\"/>"
              "<FILE action=\"delete\" NAME=\"\\a.bin\"/>"
              "<FILE action=\"copy\" NAME=\""
              + row.Name + "\"/></CLIENTUPDATE>");
        EXPECT_THROW(Engine->ApplyUpdate({"CLIENT"}), ENError);
        EXPECT_EQ(FileRequests, QStringList());
        ExpectUntouched();
    }
}

// A NUL character cannot be carried by XML, neither as itself nor as a character reference: the
// reply is refused as it is read.
TEST_F(BadReplyTest, NulInANameIsRefusedWithTheReply)
{
    for (const QString &nul : {QString(QChar(0)), QStringLiteral("&#0;")}) {
        Serve("<CLIENTUPDATE><FILE action=\"copy\" NAME=\"\\a.bin\"/>"
              "<FILE action=\"copy\" NAME=\"\\a"
              + nul + "b.bin\"/></CLIENTUPDATE>");
        EXPECT_THROW(Engine->ApplyUpdate({"CLIENT"}), Exception);
        EXPECT_EQ(FileRequests, QStringList());
        ExpectUntouched();
    }
}

// The engine asks for at most MaxPieceSize bytes per reply; a server that sends more breaks the
// exchange and the run fails, rolling back the file already staged and the one moved aside.
TEST_F(BadReplyTest, PieceLargerThanAskedForIsRefused)
{
    int replies = 0;
    Fake->OnProcess = [&](const IXMLNode &ATask) {
        if (VarToStr(XMLPr::GetAttrDef(ATask, "action", QString())) != u"get_file")
            return QStringLiteral("<CLIENTUPDATE><FILE action=\"copy\" NAME=\"\\a.bin\"/>"
                                  "<FILE action=\"copy\" NAME=\"\\sub\\b.dat\"/></CLIENTUPDATE>");
        return ++replies == 1 ? Piece(3) : Piece(TUpdateFromServer::MaxPieceSize + 1);
    };
    try {
        Engine->ApplyUpdate({"CLIENT"});
        ADD_FAILURE() << "no error";
    } catch (const ENError &e) {
        EXPECT_TRUE(e.Message().contains("b.dat")) << e.Message().toStdString();
    }
    EXPECT_EQ(replies, 2);
    ExpectUntouched();

    // A piece of exactly the size asked for is fine.
    replies = 0;
    Fake->OnProcess = [&](const IXMLNode &ATask) {
        if (VarToStr(XMLPr::GetAttrDef(ATask, "action", QString())) != u"get_file")
            return QStringLiteral("<CLIENTUPDATE><FILE action=\"copy\" NAME=\"\\a.bin\"/>"
                                  "</CLIENTUPDATE>");
        ++replies;
        return Piece(TUpdateFromServer::MaxPieceSize);
    };
    Engine->ApplyUpdate({"CLIENT"});
    EXPECT_EQ(QFile(Root.filePath("install/a.bin")).size(), TUpdateFromServer::MaxPieceSize);
}

} // namespace
