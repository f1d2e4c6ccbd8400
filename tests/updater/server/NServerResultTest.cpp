/*
 * Tests the server error model: recognising error texts, reading an error document, turning errors
 * into exceptions, writing ignore marks back into a task, splitting batch results, the registry of
 * error handlers, and extracting warnings and hints. FakeJob stands in for a running job. It holds
 * the task DOM, the result text, an active flag and a one-holder interactive lock. Dialogs are
 * observed through DialogLog, built with a scripted answer, whose Entries give each dialog's text,
 * icon and buttons.
 */
#include "updater/server/NServerResult.h"
#include "basalt/utils/NXMLUtils.h"
#include "basalt/utils/XMLUtils.h"
#include "tests/support/TestSupport.h"
#include "tests/updater/server/DialogLog.h"
#include "updater/server/NServerHandlers.h"
#include "updater/server/ServerServices.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// A job as the error model sees it: a task document, a result text and the interactive lock.
class FakeJob : public INServerErrorJob
{
public:
    // The task text is parsed once here, and handlers edit that DOM in place.
    explicit FakeJob(const QString &taskXml = QStringLiteral("<REQUEST/>"),
                     const QString &result = {})
        : Task(LoadFromXML(taskXml))
        , Result(result)
    {}

    IXMLDOMElement GetTaskDoc() override { return Task; }
    QString GetResultData() override { return Result; }
    void SetResultData(const QString &value) override { Result = value; }
    bool ServerActive() override { return Active; }
    // A one-holder lock: it fails while Locks is above zero. Tests set Locks to 1 to act as
    // another holder.
    bool AcquireInteractive() override
    {
        if (Locks > 0)
            return false;
        ++Locks;
        return true;
    }
    void EnableInteractive() override { --Locks; }

    // Reads the ignore marks a handler added: "id", or "id/param" whenever a param attribute
    // exists, even an empty one ("502/").
    QStringList IgnoreMarks() const
    {
        QStringList marks;
        for (IXMLDOMElement mark = GetFirstElement(Task, QStringLiteral("ignore_exception")); mark;
             mark = GetNextElement(mark)) {
            QString text = VarToStr(mark.getAttribute(QStringLiteral("id")));
            if (mark.hasAttribute(QStringLiteral("param")))
                text += u'/' + VarToStr(mark.getAttribute(QStringLiteral("param")));
            marks.append(text);
        }
        return marks;
    }

    IXMLDOMElement Task;
    QString Result;
    bool Active = true;
    int Locks = 0;
};

// The message is split over two CDATA sections that must be joined. The inner IGNORE_PARAMS holds
// three IGNORE_PARAMS entries (one with an empty CODE) and an "other" element that is not counted.
const QString SampleDocument = QStringLiteral(
        "<ERROR code=\"12\"><MESSAGE><![CDATA[Нет прав]]><![CDATA[ на счёт]]></MESSAGE>"
        "<altermsg><![CDATA[подробности]]></altermsg><PARAMS><![CDATA[p=1]]></PARAMS>"
        "<IGNORE_PARAMS><IGNORE_PARAMS CODE=\"501\" PARAM=\"acc\"/><other CODE=\"9\"/>"
        "<IGNORE_PARAMS CODE=\"\" PARAM=\"x\"/><IGNORE_PARAMS CODE=\"502\"/></IGNORE_PARAMS>"
        "</ERROR>");

// The prefix selects the source type. With "exception:", the same text yields no error document.
ComPtr<INServerError> Sample(const QString &prefix = QStringLiteral("error:"))
{
    return ParseServerErrorText(prefix + SampleDocument);
}

// Builds an "error:" document. When ignorable is set, it adds an empty IGNORE_PARAMS, making the
// error ignorable without code pairs; ErrorText(12, "M", true) is such an error.
QString ErrorText(int code, const QString &message, bool ignorable)
{
    return QStringLiteral("error:<ERROR code=\"%1\"><MESSAGE><![CDATA[%2]]></MESSAGE>%3</ERROR>")
            .arg(code)
            .arg(message, ignorable ? QStringLiteral("<IGNORE_PARAMS/>") : QString());
}

struct ParseCase
{
    const char *name;
    const char *text;
    bool isError;
    const char *sourceType;
    int code;
    const char *message;
};

void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class ParseServerErrorTextTest : public testing::TestWithParam<ParseCase>
{
};

// Text that is not recognised gives a null error. A recognised one always starts unhandled.
TEST_P(ParseServerErrorTextTest, RecognisesTheErrorForms)
{
    const ParseCase &c = GetParam();
    const ComPtr<INServerError> error = ParseServerErrorText(QString::fromUtf8(c.text));
    ASSERT_EQ(bool(error), c.isError);
    if (!error)
        return;
    EXPECT_EQ(error->GetSourceType(), QString::fromUtf8(c.sourceType));
    EXPECT_EQ(error->GetCode(), c.code);
    EXPECT_EQ(error->GetMessage(), QString::fromUtf8(c.message));
    EXPECT_FALSE(error->GetHandled());
}

// A missing or non-numeric code gives -1, and a lower-case message element is also read. "QOR-"
// texts get a fixed lead-in line joined with '\r', and "0042" is read as 42. Prefixes are
// case-sensitive, and plain result documents or empty text are not errors.
INSTANTIATE_TEST_SUITE_P(
        Texts,
        ParseServerErrorTextTest,
        testing::Values(
                ParseCase{"error_document",
                          "error:<ERROR code=\"12\"><MESSAGE><![CDATA[M]]></MESSAGE></ERROR>",
                          true,
                          "error:",
                          12,
                          "M"},
                ParseCase{"exception_without_code",
                          "exception:<ERROR><message><![CDATA[E]]></message></ERROR>",
                          true,
                          "exception:",
                          -1,
                          "E"},
                ParseCase{"any_root_name", "error:<FAULT code=\"x\"/>", true, "error:", -1, ""},
                ParseCase{"qor_number",
                          "QOR-0042: нет связи",
                          true,
                          "QOR-",
                          42,
                          "Произошла серверная ошибка\rQOR-0042: нет связи"},
                ParseCase{"qor_without_digits",
                          "QOR-: x",
                          true,
                          "QOR-",
                          -1,
                          "Произошла серверная ошибка\rQOR-: x"},
                ParseCase{"prefix_is_case_sensitive", "Error:<ERROR/>", false, "", 0, ""},
                ParseCase{"qor_lower_case", "qor-0042", false, "", 0, ""},
                ParseCase{"result_document", "<RESULT><ROW/></RESULT>", false, "", 0, ""},
                ParseCase{"empty", "", false, "", 0, ""}));

// A recognised prefix followed by malformed XML throws instead of returning null.
TEST(ServerErrorTest, AnErrorDocumentThatDoesNotParseRaises)
{
    EXPECT_THROW(ParseServerErrorText(QStringLiteral("error:<ERROR>")), Exception);
}

// The source data excludes the prefix. The "other" element is skipped, so the count is three, and
// the entry with an empty CODE keeps its slot at index 1.
TEST(ServerErrorTest, ReadsEveryPartOfTheErrorDocument)
{
    const ComPtr<INServerError> error = Sample();
    EXPECT_EQ(error->GetSourceData(), SampleDocument);
    EXPECT_EQ(error->GetErrorDocument(), SampleDocument);
    EXPECT_EQ(error->GetMessage(), QStringLiteral("Нет прав на счёт"));
    EXPECT_EQ(error->GetAlterMessage(), QStringLiteral("подробности"));
    EXPECT_EQ(error->GetParams(), QStringLiteral("p=1"));
    EXPECT_EQ(error->GetCode(), 12);
    EXPECT_TRUE(error->GetIgnorable());
    EXPECT_TRUE(error->HasIgnoreParams());
    ASSERT_EQ(error->IgnoreParamCount(), 3);
    EXPECT_EQ(error->IgnoreParamCode(0), QStringLiteral("501"));
    EXPECT_EQ(error->IgnoreParamParam(0), QStringLiteral("acc"));
    EXPECT_EQ(error->IgnoreParamCode(1), QString());
    EXPECT_EQ(error->IgnoreParamCode(2), QStringLiteral("502"));
    EXPECT_EQ(error->IgnoreParamParam(2), QString());
    error->SetHandled(true);
    EXPECT_TRUE(error->GetHandled());

    EXPECT_EQ(Sample(QStringLiteral("exception:"))->GetErrorDocument(), QString());
}

// Message holds the whole document, while Msg, Info and Params hold the server's message, the
// altermsg and the PARAMS text.
TEST(ServerErrorTest, TheExceptionCarriesTheDocumentAndTheServerMessage)
{
    const ENError e = Sample()->CreateException();
    EXPECT_EQ(e.Message(), SampleDocument);
    EXPECT_EQ(e.Msg(), QStringLiteral("Нет прав на счёт"));
    EXPECT_EQ(e.Info(), QStringLiteral("подробности"));
    EXPECT_EQ(e.Params(), QStringLiteral("p=1"));
    EXPECT_EQ(e.Code(), 12);
    ASSERT_NE(e.IgnoreParams(), nullptr);
    EXPECT_EQ(e.IgnoreParams()->size(), 3);
    EXPECT_THROW(Sample()->RaiseException(), ENError);
}

// RaiseOrAbort raises ENError for an unhandled error and EAbort for a handled one.
// RaiseOrAbortWith, when handled, is silent with no exception of its own. When given one, it
// raises EAbort and empties the pointer. When unhandled, it throws the given exception.
TEST(ServerErrorTest, RaiseOrAbortIsSilentOnlyForAHandledError)
{
    const ComPtr<INServerError> error = Sample();
    EXPECT_THROW(error->RaiseOrAbort(), ENError);
    error->SetHandled(true);
    EXPECT_THROW(error->RaiseOrAbort(), EAbort);

    std::unique_ptr<ENError> none;
    EXPECT_NO_THROW(error->RaiseOrAbortWith(none));
    auto own = std::make_unique<ENError>(QStringLiteral("own"), -1);
    EXPECT_THROW(error->RaiseOrAbortWith(own), EAbort);
    EXPECT_EQ(own, nullptr);
    error->SetHandled(false);
    own = std::make_unique<ENError>(QStringLiteral("own"), -1);
    try {
        error->RaiseOrAbortWith(own);
        FAIL() << "nothing raised";
    } catch (const ENError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("own"));
    }
}

// With codeOnly false, marks are "code/param" and the entry with an empty code is skipped. With
// codeOnly true, only codes are written. An error with an empty IGNORE_PARAMS marks its own code
// instead.
TEST(ServerErrorTest, IgnoreMarksNameEachCodeOrElseTheErrorCode)
{
    FakeJob full;
    Sample()->AssignIgnoreParams(full, false);
    EXPECT_EQ(full.IgnoreMarks(), QStringList({"501/acc", "502/"}));

    FakeJob codeOnly;
    Sample()->AssignIgnoreParams(codeOnly, true);
    EXPECT_EQ(codeOnly.IgnoreMarks(), QStringList({"501", "502"}));

    FakeJob noPairs;
    ParseServerErrorText(ErrorText(12, QStringLiteral("M"), true))
            ->AssignIgnoreParams(noPairs, false);
    EXPECT_EQ(noPairs.IgnoreMarks(), QStringList({"12"}));
}

// An error text clears the job's result so it is not read as data. A plain result is left as it
// was.
TEST(GetTaskResultTest, AnErrorTextEmptiesTheResult)
{
    FakeJob job(QStringLiteral("<REQUEST/>"), QStringLiteral("QOR-0007 сбой"));
    const ComPtr<INServerError> error = GetTaskResult(job);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetCode(), 7);
    EXPECT_EQ(job.Result, QString());

    FakeJob plain(QStringLiteral("<REQUEST/>"), QStringLiteral("<RESULT/>"));
    EXPECT_FALSE(GetTaskResult(plain));
    EXPECT_EQ(plain.Result, QStringLiteral("<RESULT/>"));
}

// Completed parts before the first failure are removed from the task. The ignore_exception
// element, whitespace and the comment are not matched as parts. The failing part's errStr is
// parsed as an "error:" document, and the embedded "]]>" is split across two CDATA sections. The
// completed C after the failure is left in the task.
TEST(GetTaskResultTest, ABatchKeepsWhatIsLeftAndReportsTheFailedPart)
{
    FakeJob job(QStringLiteral("<TASK><ignore_exception id=\"1\"/><A/> <B/><!-- c --><C/></TASK>"),
                QStringLiteral("<TASK><A completed=\"true\"/><ignore_exception/>"
                               "<B completed=\"false\"><errStr><![CDATA[<ERROR code=\"5\"><MESSAGE>"
                               "<![CDATA[X]]]]><![CDATA[></MESSAGE></ERROR>]]></errStr></B>"
                               "<C completed=\"true\"/></TASK>"));
    const ComPtr<INServerError> error = GetTaskResult(job);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetSourceType(), QStringLiteral("error:"));
    EXPECT_EQ(error->GetCode(), 5);
    EXPECT_EQ(error->GetMessage(), QStringLiteral("X"));
    QStringList left;
    for (IXMLDOMElement child = GetFirstElement(job.Task); child;
         child = GetNextSiblingElement(child))
        left.append(child.tagName());
    EXPECT_EQ(left, QStringList({"ignore_exception", "B", "C"}));
    EXPECT_TRUE(job.Result.contains(QStringLiteral("<B completed=\"false\">")));
}

// A part with no completed attribute stays in the task but is not an error.
TEST(GetTaskResultTest, ACompletedBatchIsNoError)
{
    FakeJob job(QStringLiteral("<TASK><A/><B/></TASK>"),
                QStringLiteral("<TASK><A completed=\"true\"/><B/></TASK>"));
    EXPECT_FALSE(GetTaskResult(job));
    EXPECT_EQ(job.Task.xml(), QStringLiteral("<TASK><B/></TASK>"));
}

// Registers a handler for the life of a test.
class ScopedHandler
{
public:
    ScopedHandler(int64_t code, TNServerResultHandlerProc handler)
        : FCode(code)
    {
        TNServerErrorHandlers::RegisterHandler(std::move(handler), code);
    }
    ~ScopedHandler() { TNServerErrorHandlers::UnregisterHandler(FCode); }

private:
    int64_t FCode;
};

// The handler for the error's code runs first, and the default runs only if the error is still
// unhandled. redo starts true and comes out false when nothing handles the error. Registering the
// same code twice throws EListError, and the previous default handler is put back at the end.
TEST(ErrorHandlersTest, TheCodeHandlerRunsFirstAndTheDefaultOnlyForUnhandledErrors)
{
    QStringList calls;
    bool handle = false;
    const ScopedHandler code(77, [&](INServerErrorJob &, INServerError &error, bool &redo) {
        calls.append(QStringLiteral("code"));
        error.SetHandled(handle);
        redo = handle;
    });
    TNServerResultHandlerProc previous = TNServerErrorHandlers::SetDefaultHandler(
            [&](INServerErrorJob &, INServerError &, bool &) { calls.append("default"); });

    FakeJob job;
    bool redo = true;
    TNServerErrorHandlers::Handle(job, *ParseServerErrorText(ErrorText(77, "M", false)), redo);
    EXPECT_EQ(calls, QStringList({"code", "default"}));
    EXPECT_FALSE(redo);

    calls.clear();
    handle = true;
    TNServerErrorHandlers::Handle(job, *ParseServerErrorText(ErrorText(77, "M", false)), redo);
    EXPECT_EQ(calls, QStringList({"code"}));
    EXPECT_TRUE(redo);

    EXPECT_THROW(TNServerErrorHandlers::RegisterHandler([](INServerErrorJob &,
                                                           INServerError &,
                                                           bool &) {},
                                                        77),
                 EListError);
    TNServerErrorHandlers::SetDefaultHandler(std::move(previous));
}

struct DefaultHandlerCase
{
    const char *name;
    const char *answer;
    bool redo;
    const char *marks;
};

void PrintTo(const DefaultHandlerCase &c, std::ostream *os)
{
    *os << c.name;
}

class DefaultHandlerTest : public testing::TestWithParam<DefaultHandlerCase>
{
};

// Row "yes" repeats the job with code/param marks, "yes_to_all" repeats it with code-only marks,
// and "no" raises EAbort without marks. In every row the error ends handled and exactly one dialog
// with three buttons is shown.
TEST_P(DefaultHandlerTest, TheDialogAnswerDecidesTheRepeat)
{
    const DefaultHandlerCase &c = GetParam();
    const DialogLog log(c.answer);
    FakeJob job;
    const ComPtr<INServerError> error = Sample();
    bool redo = false;
    if (c.redo) {
        error->Handle(job, redo, true);
    } else {
        EXPECT_THROW(error->Handle(job, redo, true), EAbort);
    }
    EXPECT_EQ(redo, c.redo);
    EXPECT_TRUE(error->GetHandled());
    EXPECT_EQ(job.IgnoreMarks().join(u','), QString::fromUtf8(c.marks));
    ASSERT_EQ(log.Entries().size(), 1);
    EXPECT_EQ(log.Entries()[0]["buttons"].toArray(), QJsonArray({"Да", "Да для всех", "Нет"}));
}

INSTANTIATE_TEST_SUITE_P(Answers,
                         DefaultHandlerTest,
                         testing::Values(DefaultHandlerCase{"yes", "6", true, "501/acc,502/"},
                                         DefaultHandlerCase{"yes_to_all", "14", true, "501,502"},
                                         DefaultHandlerCase{"no", "2", false, ""}));

// A non-ignorable error is raised at once, and no dialog is logged.
TEST(DefaultHandlerRulesTest, ANonIgnorableErrorIsRaisedWithoutAsking)
{
    const DialogLog log("6");
    FakeJob job;
    bool redo = false;
    EXPECT_THROW(ParseServerErrorText(ErrorText(12, "M", false))->Handle(job, redo, true), ENError);
    EXPECT_TRUE(log.Entries().isEmpty());
}

// Installs the reconnect hook for the rest of the test; the fixture resets the services after it.
void InstallReconnect(TConnectionHook AHook)
{
    ServerServices services;
    services.Reconnect = std::move(AHook);
    ServerServices::Install(std::move(services));
}

// For code 8 errors, redo follows the hook's return value. The error is marked handled either way,
// and the interactive lock ends free.
TEST(SessionEndedHandlerTest, TheReconnectHookDecidesTheRepeat)
{
    const DialogLog log;
    for (const bool reconnects : {true, false}) {
        InstallReconnect([=] { return reconnects; });
        FakeJob job;
        const ComPtr<INServerError> error = ParseServerErrorText(ErrorText(8, "M", false));
        bool redo = false;
        TNServerErrorHandlers::Handle(job, *error, redo);
        EXPECT_EQ(redo, reconnects);
        EXPECT_TRUE(error->GetHandled());
        EXPECT_EQ(job.Locks, 0);
    }
}

// With the lock already held, the handler for code 8 cannot ask, so the default handler takes the
// error. Because the error is ignorable with no pairs, the mark is the error's own code, 8.
TEST(SessionEndedHandlerTest, WhileAnotherHandlerAsksTheErrorIsLeftToTheDefault)
{
    const DialogLog log("6");
    InstallReconnect([] { return true; });
    FakeJob job;
    job.Locks = 1;
    const ComPtr<INServerError> error = ParseServerErrorText(ErrorText(8, "M", true));
    bool redo = false;
    TNServerErrorHandlers::Handle(job, *error, redo);
    // The default handler asked and the user chose to ignore.
    EXPECT_EQ(log.Entries().size(), 1);
    EXPECT_TRUE(redo);
    EXPECT_EQ(job.IgnoreMarks(), QStringList({"8"}));
}

// An exception-type error with code E_ABORT is used. When the job is active, one dialog asks about
// reconnecting, and the answer decides redo while the error ends handled. When the job is
// inactive, nothing is shown and the error stays unhandled. The lock ends free in every row.
TEST(ConnectionLostHandlerTest, AsksWhetherToReconnect)
{
    struct Row
    {
        const char *answer;
        bool active;
        bool redo;
        bool handled;
    };
    for (const Row &row :
         {Row{"6", true, true, true}, Row{"7", true, false, true}, Row{"6", false, false, false}}) {
        const DialogLog log(row.answer);
        FakeJob job;
        job.Active = row.active;
        const ComPtr<INServerError> error = TNServerErrorIntf::Create(QStringLiteral("exception:"),
                                                                      E_ABORT,
                                                                      "lost",
                                                                      {});
        bool redo = false;
        TNServerErrorHandlers::Handle(job, *error, redo);
        EXPECT_EQ(redo, row.redo) << row.answer << row.active;
        EXPECT_EQ(error->GetHandled(), row.handled);
        EXPECT_EQ(job.Locks, 0);
        if (row.active) {
            ASSERT_EQ(log.Entries().size(), 1);
            EXPECT_EQ(log.Entries()[0]["text"].toString(),
                      QStringLiteral("Нет соединения с сервером приложений.\r\r"
                                     "Попробовать восстановить?"));
        }
    }
}

struct NotesCase
{
    const char *name;
    const char *xml;
    const char *warnings;
    const char *hints;
};

void PrintTo(const NotesCase &c, std::ostream *os)
{
    *os << c.name;
}

class WarningsAndHintsTest : public testing::TestWithParam<NotesCase>
{
};

// Returns the extracted text and a document with both note sections removed. The removal check is
// skipped when the text gave no document.
TEST_P(WarningsAndHintsTest, NumbersOnlySeveralNotes)
{
    const NotesCase &c = GetParam();
    QString warnings;
    QString hints;
    const IXMLDOMDocument document = ExtractWarningsAndHints(QString::fromUtf8(c.xml),
                                                             warnings,
                                                             hints);
    EXPECT_EQ(warnings, QString::fromUtf8(c.warnings));
    EXPECT_EQ(hints, QString::fromUtf8(c.hints));
    if (document.documentElement()) {
        EXPECT_EQ(document.getElementsByTagName(QStringLiteral("WARNINGS")).length(), 0);
        EXPECT_EQ(document.getElementsByTagName(QStringLiteral("hints")).length(), 0);
    }
}

// A section with one item gives bare text, while two or more are numbered "1. ", "2. ", and every
// line ends with CRLF. Section names match in any case. Numbering continues across the parts of a
// batch, and hints are numbered on their own.
INSTANTIATE_TEST_SUITE_P(
        Results,
        WarningsAndHintsTest,
        testing::Values(NotesCase{"empty_text", "", "", ""},
                        NotesCase{"none", "<RESULT><ROW/></RESULT>", "", ""},
                        NotesCase{"two_warnings",
                                  "<RESULT><WARNINGS><W>a</W><W>b</W></WARNINGS></RESULT>",
                                  "1. a\r\n2. b\r\n",
                                  ""},
                        NotesCase{"one_warning",
                                  "<RESULT><warnings><W>a</W></warnings></RESULT>",
                                  "a\r\n",
                                  ""},
                        NotesCase{"hints_count_apart",
                                  "<RESULT><WARNINGS><W>a</W></WARNINGS>"
                                  "<hints><H>x</H><H>y</H></hints></RESULT>",
                                  "a\r\n",
                                  "1. x\r\n2. y\r\n"},
                        NotesCase{"batch_runs_the_numbers_on",
                                  "<TASK><R1><WARNINGS><W>a</W><W>b</W></WARNINGS></R1>"
                                  "<R2><WARNINGS><W>c</W><W>d</W></WARNINGS></R2></TASK>",
                                  "1. a\r\n2. b\r\n3. c\r\n4. d\r\n",
                                  ""}));

// Warnings are shown before hints, even when HINTS comes first in the text. The warning text gains
// a final period, and hints get an information icon and a single button. The returned XML has both
// sections removed, and a result without notes shows no dialog.
TEST(ShowWarningsAndHintsTest, ShowsWarningsFirstWithAnOkButton)
{
    const DialogLog log;
    const QString xml = ShowWarningsAndHintsXML(QStringLiteral(
            "<RESULT><HINTS><H>h</H></HINTS><WARNINGS><W>w</W></WARNINGS><ROW/></RESULT>"));
    EXPECT_TRUE(xml.contains(QStringLiteral("<RESULT><ROW/></RESULT>")));
    const QList<QJsonObject> entries = log.Entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]["icon"].toString(), QStringLiteral("warning"));
    EXPECT_EQ(entries[0]["text"].toString(), QStringLiteral("w."));
    EXPECT_EQ(entries[1]["icon"].toString(), QStringLiteral("information"));
    EXPECT_EQ(entries[1]["buttons"].toArray(), QJsonArray({QStringLiteral("\u041EK")}));

    const DialogLog none;
    ShowWarningsAndHints(QStringLiteral("<RESULT/>"));
    EXPECT_TRUE(none.Entries().isEmpty());
}

} // namespace
