// The client's completion of server jobs, against the development server.
#include "outside/framework/SysDM.h"
#include "outside/framework/LocalKernel.h"
#include "outside/framework/Tolvex.h"

#include "platform/codec/GZip.h"
#include "platform/os/SpecialFolders.h"
#include "tests/support/TestSupport.h"
#include "tests/updater/server/HttpTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Records each notification as "event:data" in arrival order, so the test can compare the whole
// sequence at once.
class TSink final : public TInterfacedObject<INotifySink>
{
public:
    HRESULT Notify(int AEvent, const Variant &AData) override
    {
        Events << QStringLiteral("%1:%2").arg(AEvent).arg(VarToStr(AData));
        return S_OK;
    }
    QStringList Events;
};

// A request that fails to parse stops the test before any job runs; the job's completion callback
// hands its result to JobFinEvent, the code under test.
void RunJob(const QString &ARequest)
{
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    ASSERT_TRUE(doc.loadXML(ARequest));
    ExecJobXMLEx(nullptr, doc.documentElement(), true, false, [](IExecXMLResult *AResult) {
        JobFinEvent(AResult);
    });
}

TEST(JobFinEvent, ReportsAFailureAndOpensAFileKeptInTheRuntimeFolder)
{
    TestHome home;
    ScopedEnv dialogs("BASALT_DIALOG_LOG", QFile::encodeName(home.file("dialogs.log")));
    QTemporaryDir bin;
    // The script writes its first argument to a file beside itself with a .called suffix; putting
    // its folder first on PATH makes it the xdg-open that gets run.
    WriteFile(bin.filePath("xdg-open"), "#!/bin/sh\necho \"$1\" > \"$0.called\"\n");
    QFile::setPermissions(bin.filePath("xdg-open"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ScopedEnv path("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
    TAppServerProcess server;
    ConnectToServer(server.Url(), QStringLiteral("admin"), QStringLiteral("admin"));
    const ComPtr<TSink> sink = MakeCom<TSink>();
    LocalKernel()->Advise(sink.get());

    // An unknown job tag fails, and JobFinEvent shows an error dialog that names the tag.
    RunJob(QStringLiteral(R"(<NOSUCH action="run"/>)"));
    EXPECT_TRUE(ReadFile(home.file("dialogs.log")).contains("NOSUCH"));
    EXPECT_TRUE(ReadFile(home.file("dialogs.log")).contains("\"icon\":\"error\""));

    // The echo provider answers the task itself: a reply carrying a file. Its name may not lead
    // out of the runtime folder.
    const IXMLDOMDocument task = IXMLDOMDocument::Create();
    const IXMLDOMElement root = task.createElement(QStringLiteral("ECHO"));
    task.appendChild(root);
    root.setAttribute(QStringLiteral("action"), QStringLiteral("echo"));
    root.setAttribute(QStringLiteral("FILE_NAME"), QStringLiteral("../../отчёт.txt"));
    const IXMLDOMElement data = task.createElement(QStringLiteral("FILE_DATA"));
    root.appendChild(data);
    // The file data is gzip-compressed, then base64-encoded, inside a CDATA section.
    data.appendChild(task.createCDATASection(
            QString::fromLatin1(GZipCompress(QByteArray("строка 1\r\nстрока 2")).toBase64())));
    RunJob(root.xml());
    // Only the bare file name is kept: the leading ../../ is dropped, the file lands in the
    // runtime folder, and its contents come back decompressed byte for byte.
    const QString kept = QDir(RuntimePath()).filePath(QStringLiteral("отчёт.txt"));
    EXPECT_EQ(ReadFile(kept), QByteArray("строка 1\r\nстрока 2"));
    QElapsedTimer wait;
    wait.start();
    // The file is opened asynchronously, so the loop polls every 20 ms for up to 10 seconds for
    // the script's output.
    while (!QFile::exists(bin.filePath("xdg-open.called")) && wait.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_EQ(ReadFile(bin.filePath("xdg-open.called")).trimmed(), QFile::encodeName(kept));

    // One event per finished job, in order: the failed NOSUCH job, then the echo job.
    EXPECT_EQ(sink->Events, (QStringList{QStringLiteral("2:False"), QStringLiteral("2:True")}));
    LocalKernel()->Unadvise(sink.get());
    DisconnectFromServer();
}

} // namespace
