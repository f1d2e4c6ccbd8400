// The import status processor against the development server: the requests it sends, as the
// server logged them, for scripted prepare and task replies.
#include "tests/tarvo/TarvoTestSupport.h"

#include "outside/framework/Navarch_TLB.h"
#include "tarvo/tarvo_TLB.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Documents: 101 one group of three tasks; 102 nothing to do; 103 two groups, the second task
// reporting an error; 104 a final task that fails; 105 a failing first task in the first of two
// groups; 106 a prepare the server refuses.
const char *Script = R"(<TARVO_SCRIPT>
  <DOCUMENT ID="101" ERROR_FLAG="0" WARNING_FLAG="1" MARKER_NAME="UPD" VERSION="7">
    <GROUP><TASK ID="a"/><TASK ID="b"/><TASK ID="c"/></GROUP>
  </DOCUMENT>
  <DOCUMENT ID="102" ERROR_FLAG="0" WARNING_FLAG="0" MARKER_NAME="AKT" VERSION="2"/>
  <DOCUMENT ID="103" WARNING_FLAG="true" MARKER_NAME="UKD" VERSION="3">
    <GROUP><TASK ID="a"/><TASK ID="b" RESULT="error_flag"/></GROUP>
    <GROUP><TASK ID="c"/><TASK ID="d"/></GROUP>
  </DOCUMENT>
  <DOCUMENT ID="104" MARKER_NAME="UPD" VERSION="4">
    <GROUP><TASK ID="a"/><TASK ID="b" RESULT="fail"/></GROUP>
  </DOCUMENT>
  <DOCUMENT ID="105" MARKER_NAME="UPD" VERSION="5">
    <GROUP><TASK ID="a" RESULT="fail"/><TASK ID="b"/></GROUP>
    <GROUP><TASK ID="c"/></GROUP>
  </DOCUMENT>
  <DOCUMENT ID="106" PREPARE="fail"/>
</TARVO_SCRIPT>)";

QString Prepare(const char *AID)
{
    return NormalXML(
            QStringLiteral(R"(<TARVO_IMPORT_ACTION action="prepare_task" ID="%1"/>)").arg(AID));
}

// A run request; AExtra: further attributes.
QString RunRequest(const char *ADoc,
                   const char *AMarker,
                   const char *ATask,
                   const char *AExtra = "")
{
    // The arguments fill %1 to %4 in order, so ADoc lands in TARVODOC_ID and AMarker in
    // MARKER_NAME, even though MARKER_NAME comes first in the text. AExtra is pasted in as raw
    // attribute text, and an empty AExtra leaves only a blank before the closing bracket.
    return NormalXML(QStringLiteral(R"(<TARVO_IMPORT_ACTION action="run_task" MARKER_NAME="%2" )"
                                    R"(TARVODOC_ID="%1" %4><TASK ID="%3"/></TARVO_IMPORT_ACTION>)")
                             .arg(ADoc, AMarker, ATask, AExtra));
}

struct ProcessRun
{
    // Starts as E_FAIL, so a run whose object cannot be created or queried for IProcessor still
    // reads as a failure.
    HRESULT Result = E_FAIL;
    QString Text;
    bool Flag = false;
    QString ErrorText;
};

// Creates a fresh processor object for every call. When creation or the IProcessor query fails,
// the defaults come back unchanged: E_FAIL, empty texts and a false flag.
ProcessRun RunProcess(TarvoFixture &APlugin, const Variant &AIDs)
{
    ProcessRun run;
    ComPtr<IProcessor> processor;
    const ComPtr<IClientObject> object = APlugin.Create(CLASS_TarvoImportStatusProcess);
    if (!object || FAILED(object->QueryInterface(IProcessor::IID, processor.put_void())))
        return run;
    // The text is preset to "not cleared" so the tests can see whether Process overwrites it. With
    // no identifiers Process must leave it empty, as ReportsTheLastRequestItBuilt expects.
    run.Text = QStringLiteral("not cleared");
    run.Result = processor->Process(AIDs, Variant(), Variant(), run.Text, run.Flag);
    // The error text is read after every call, so the failure messages of the assertions carry the
    // processor's own explanation.
    processor->GetLastErrorText(run.ErrorText);
    return run;
}

// Wraps each identifier as a string Variant in an array. An empty list gives an empty array, which
// the "no identifiers" case sends.
Variant IDs(std::initializer_list<const char *> AIDs)
{
    std::vector<Variant> items;
    for (const char *id : AIDs)
        items.emplace_back(QString::fromLatin1(id));
    return VarArrayOf(items);
}

struct SequenceCase
{
    const char *Name;
    Variant Documents;
    QStringList Requests;
};

TEST(TarvoImportStatusProcess, SendsTheRequestsOfTheConversation)
{
    // Worked flags: document 101 has WARNING_FLAG="1", which is sent as "-1". Document 103 has
    // "true", which is sent as "0". Flags go only on the first run of each group, while
    // FINISH_TASK and the version go only on the document's last run. In 103, task b's error_flag
    // turns into ERROR_FLAG="-1" on group two's first task and FINISH_TASK="-1" on its last. In
    // 105, c is both first and last of its group, so it carries both sets of attributes.
    const SequenceCase cases[] = {
            {"one group: flags on the first task, finish and version on the last",
             IDs({"101"}),
             {Prepare("101"),
              RunRequest("101", "UPD", "a", R"(ERROR_FLAG="0" WARNING_FLAG="-1")"),
              RunRequest("101", "UPD", "b"),
              RunRequest("101", "UPD", "c", R"(FINISH_TASK="0" TARVODOC_VERSION="7")")}},
            {"a prepare without tasks sends no run; the next document follows",
             IDs({"102", "101"}),
             {Prepare("102"),
              Prepare("101"),
              RunRequest("101", "UPD", "a", R"(ERROR_FLAG="0" WARNING_FLAG="-1")"),
              RunRequest("101", "UPD", "b"),
              RunRequest("101", "UPD", "c", R"(FINISH_TASK="0" TARVODOC_VERSION="7")")}},
            {"an error reported by a task carries to the next group; a flag other than 1 is "
             "false",
             IDs({"103"}),
             {Prepare("103"),
              RunRequest("103", "UKD", "a", R"(ERROR_FLAG="0" WARNING_FLAG="0")"),
              RunRequest("103", "UKD", "b"),
              RunRequest("103", "UKD", "c", R"(ERROR_FLAG="-1" WARNING_FLAG="0")"),
              RunRequest("103", "UKD", "d", R"(FINISH_TASK="-1" TARVODOC_VERSION="3")")}},
            {"a failing final task marks the document",
             IDs({"104"}),
             {Prepare("104"),
              RunRequest("104", "UPD", "a", R"(ERROR_FLAG="0" WARNING_FLAG="0")"),
              RunRequest("104", "UPD", "b", R"(FINISH_TASK="0" TARVODOC_VERSION="4")"),
              NormalXML(R"(<TARVO_IMPORT_ACTION action="update_document" ID="104" )"
                        R"(DISPSTATUS_ID="10"/>)")}},
            {"a failing task skips the rest of its group only, and is no reported error",
             IDs({"105"}),
             {Prepare("105"),
              RunRequest("105", "UPD", "a", R"(ERROR_FLAG="0" WARNING_FLAG="0")"),
              RunRequest(
                      "105",
                      "UPD",
                      "c",
                      R"(ERROR_FLAG="0" WARNING_FLAG="0" FINISH_TASK="0" TARVODOC_VERSION="5")")}},
            {"a single identifier instead of an array",
             Variant(QStringLiteral("102")),
             {Prepare("102")}},
            {"no identifiers: no request", IDs({}), {}},
    };
    for (const SequenceCase &c : cases) {
        // A new fixture for each case keeps the request log limited to that case's conversation.
        TarvoFixture plugin(QString::fromUtf8(Script));
        const ProcessRun run = RunProcess(plugin, c.Documents);
        EXPECT_EQ(run.Result, S_OK) << c.Name << ": " << run.ErrorText.toStdString();
        // The flag out-parameter is expected to be true in every case here, including the case
        // with no identifiers.
        EXPECT_TRUE(run.Flag) << c.Name;
        // Both sides are joined into one text, so a mismatch prints the whole expected and logged
        // sequences side by side.
        EXPECT_EQ(plugin.LoggedRequests(QStringLiteral("TARVO_IMPORT_ACTION")).join(u'\n'),
                  c.Requests.join(u'\n'))
                << c.Name;
        // No dialog may appear in any of these conversations.
        EXPECT_EQ(plugin.Dialogs(), QString()) << c.Name;
    }
}

TEST(TarvoImportStatusProcess, ReportsTheLastRequestItBuilt)
{
    // One fixture serves all four calls, so each assertion checks the text left by that call
    // alone.
    TarvoFixture plugin(QString::fromUtf8(Script));
    ProcessRun run = RunProcess(plugin, IDs({"101"}));
    EXPECT_EQ(NormalXML(run.Text),
              RunRequest("101", "UPD", "c", R"(FINISH_TASK="0" TARVODOC_VERSION="7")"));
    run = RunProcess(plugin, IDs({"104"}));
    EXPECT_EQ(NormalXML(run.Text),
              NormalXML(R"(<TARVO_IMPORT_ACTION action="update_document" ID="104" )"
                        R"(DISPSTATUS_ID="10"/>)"));
    // Without tasks the last prepare reply is reported.
    run = RunProcess(plugin, IDs({"102"}));
    // For 102 the prepare reply itself comes back, with its attributes as the script gives them.
    EXPECT_EQ(NormalXML(run.Text),
              NormalXML(R"(<TARVO_IMPORT_ACTION ERROR_FLAG="0" WARNING_FLAG="0" )"
                        R"(MARKER_NAME="AKT" VERSION="2"/>)"));
    // An empty identifier array must replace the preset "not cleared" with an empty string.
    run = RunProcess(plugin, IDs({}));
    EXPECT_EQ(run.Text, QString());
}

TEST(TarvoImportStatusProcess, FailingPrepareEndsTheCallAndReleasesTheWindow)
{
    TarvoFixture plugin(QString::fromUtf8(Script));
    // A visible window of the client, used afterwards to prove that input reaches it again once
    // the call has failed.
    QPushButton mainWindow(QStringLiteral("Главное окно"));
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));

    // 106 comes first, so 101 must never be prepared after the refused prepare.
    const ProcessRun run = RunProcess(plugin, IDs({"106", "101"}));
    EXPECT_TRUE(FAILED(run.Result));
    EXPECT_TRUE(run.ErrorText.contains(u"106")) << run.ErrorText.toStdString();
    EXPECT_EQ(plugin.LoggedRequests(QStringLiteral("TARVO_IMPORT_ACTION")),
              QStringList{Prepare("106")})
            << "documents after the failing one are not processed";

    // The client's windows take clicks again.
    QSignalSpy clicked(&mainWindow, &QPushButton::clicked);
    // The click must reach the button and emit clicked exactly once.
    QTest::mouseClick(&mainWindow, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    // No other top-level window may stay visible once the failed call returns.
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible() && window != &mainWindow)
                << window->metaObject()->className() << " still open";
}

} // namespace
