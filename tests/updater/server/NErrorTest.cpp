/*
 * Tests ENError, the exception that carries a server error. It covers how a text with ALTERMSG and
 * EXINFO markers splits into short message, alternative text and parameters, the plain
 * constructors and their codes, and the ignore parameters that a copy keeps. It also covers how
 * AssignIgnoreParams writes those parameters into a task element and how CreateFromServerResult
 * reads an ERROR document or a QOR-prefixed text. GetExceptionMsg is checked to prefer the short
 * message of ENError and the plain message of other exceptions.
 */
#include "updater/server/NError.h"
#include "platform/core/Unknown.h"
#include "platform/xml/XMLDom.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A marked text and the message, alternative text and parameters expected from it.
struct MarkedCase
{
    const char *name;
    const char *text;
    const char *msg;
    const char *info;
    const char *params;
};

void PrintTo(const MarkedCase &c, std::ostream *os)
{
    *os << c.name;
}

class MarkedTextTest : public testing::TestWithParam<MarkedCase>
{
};

TEST_P(MarkedTextTest, SplitsAtTheFirstMarkers)
{
    const MarkedCase &c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    // The code passes through untouched. Message keeps the whole text, while Msg, Info and Params
    // hold its parts.
    const ENError e(text, 5);
    EXPECT_EQ(e.Message(), text);
    EXPECT_EQ(e.Code(), 5);
    EXPECT_EQ(e.Msg(), QString::fromUtf8(c.msg));
    EXPECT_EQ(e.Info(), QString::fromUtf8(c.info));
    // In every case AlterMsg returns the same part as Info.
    EXPECT_EQ(e.AlterMsg(), QString::fromUtf8(c.info));
    EXPECT_EQ(e.Params(), QString::fromUtf8(c.params));
}

// The split takes the first <ALTERMSG> and then the first <EXINFO> after it. For
// A<ALTERMSG>B<ALTERMSG>C<EXINFO>D<EXINFO>E that gives A, B<ALTERMSG>C and D<EXINFO>E. The last
// argument appends each case's name to its generated test name.
INSTANTIATE_TEST_SUITE_P(
        ENError,
        MarkedTextTest,
        testing::Values(
                MarkedCase{"AllThree", "A<ALTERMSG>B<EXINFO>C", "A", "B", "C"},
                MarkedCase{"NoMarkers", "Не найден файл", "Не найден файл", "", ""},
                MarkedCase{"OnlyExInfo", "A<EXINFO>C", "A", "", "C"},
                MarkedCase{"OnlyAlterMsg", "A<ALTERMSG>B", "A", "B", ""},
                MarkedCase{"FirstOccurrenceWins",
                           "A<ALTERMSG>B<ALTERMSG>C<EXINFO>D<EXINFO>E",
                           "A",
                           "B<ALTERMSG>C",
                           "D<EXINFO>E"},
                // "<EXINFO>" is only looked for after "<ALTERMSG>".
                MarkedCase{"ExInfoBeforeAlterMsg", "A<EXINFO>B<ALTERMSG>C", "A<EXINFO>B", "C", ""},
                // An empty short message falls back to the whole text.
                MarkedCase{"EmptyShortMessage", "<ALTERMSG>B", "<ALTERMSG>B", "B", ""}),
        [](const testing::TestParamInfo<MarkedCase> &info) { return info.param.name; });

TEST(ENErrorTest, PlainConstructorsAndCodes)
{
    // The arguments are source, code, info and message: Message returns the first and Msg the
    // fourth.
    const ENError full(QStringLiteral("source"), 7, QStringLiteral("info"), QStringLiteral("msg"));
    EXPECT_EQ(full.Message(), QStringLiteral("source"));
    EXPECT_EQ(full.Msg(), QStringLiteral("msg"));
    EXPECT_EQ(full.Info(), QStringLiteral("info"));
    EXPECT_EQ(full.Code(), 7);

    // The two-string form has code -1 and no parameters.
    const ENError withInfo(QStringLiteral("msg"), QStringLiteral("info"));
    EXPECT_EQ(withInfo.Message(), QStringLiteral("msg"));
    EXPECT_EQ(withInfo.Code(), -1);
    EXPECT_TRUE(withInfo.Params().isEmpty());
    EXPECT_FALSE(withInfo.IsServerConnectionInvalid());

    // A code of E_ABORT marks a lost server connection; -1 above does not.
    const ENError lost(QStringLiteral("lost"), static_cast<int>(E_ABORT));
    EXPECT_TRUE(lost.IsServerConnectionInvalid());
    EXPECT_STREQ(lost.ClassName(), "ENError");
}

TEST(ENErrorTest, IgnoreParamsSurviveCopies)
{
    // IgnoreParams stays null until the first AddIgnoreParam.
    ENError e(QStringLiteral("x"), -1);
    EXPECT_EQ(e.IgnoreParams(), nullptr);
    e.AddIgnoreParam(QStringLiteral("12"), QStringLiteral("p"));
    e.AddIgnoreParam(QStringLiteral("13"), QString());
    try {
        // The throw copies e, and the caught copy still holds both pairs in order, including the
        // one with an empty param.
        throw e;
    } catch (const ENError &caught) {
        ASSERT_NE(caught.IgnoreParams(), nullptr);
        const TIgnoreParams expected{TIgnoreParam::Create(QStringLiteral("12"),
                                                          QStringLiteral("p")),
                                     TIgnoreParam::Create(QStringLiteral("13"), QString())};
        EXPECT_EQ(*caught.IgnoreParams(), expected);
    }
}

TEST(ENErrorTest, GetExceptionMsgPrefersTheShortMessage)
{
    // For an ENError the short message before <ALTERMSG> is returned; other exceptions give their
    // whole message.
    EXPECT_EQ(GetExceptionMsg(ENError(QStringLiteral("A<ALTERMSG>B"), -1)), QStringLiteral("A"));
    EXPECT_EQ(GetExceptionMsg(EConvertError(QStringLiteral("bad"))), QStringLiteral("bad"));
}

TEST(ENErrorTest, FromServerErrorDocument)
{
    // The two CDATA sections of ALTERMSG are joined into one Info. An empty IGNORE_PARAMS makes
    // the error ignorable, with a list that is empty but not null.
    const QString reply = QStringLiteral(
            "<ERROR code=\"12\"><MESSAGE><![CDATA[M]]></MESSAGE>"
            "<ALTERMSG><![CDATA[de]]><![CDATA[tails]]></ALTERMSG><PARAMS><![CDATA[P]]></PARAMS>"
            "<IGNORE_PARAMS/></ERROR>");
    const ENError e = ENError::CreateFromServerResult(reply);
    EXPECT_EQ(e.Code(), 12);
    EXPECT_EQ(e.Msg(), QStringLiteral("M"));
    EXPECT_EQ(e.Info(), QStringLiteral("details"));
    EXPECT_EQ(e.Params(), QStringLiteral("P"));
    // Message and ResponseData both keep the raw reply.
    EXPECT_EQ(e.Message(), reply);
    EXPECT_EQ(e.ResponseData(), reply);
    EXPECT_TRUE(e.Ignorable());
    ASSERT_NE(e.IgnoreParams(), nullptr);
    EXPECT_TRUE(e.IgnoreParams()->isEmpty());

    // No pair with a code: the error's own code is the one ignored.
    const IXMLDOMDocument task = IXMLDOMDocument::Create();
    ASSERT_TRUE(task.loadXML(QStringLiteral("<CLIENTUPDATE action=\"get_file\"/>")));
    // With no pairs, one ignore_exception element carrying the error's code 12 is appended,
    // whatever codeOnly says.
    e.AssignIgnoreParams(task.documentElement(), false);
    EXPECT_EQ(task.documentElement().xml(),
              QStringLiteral("<CLIENTUPDATE action=\"get_file\"><ignore_exception id=\"12\"/>"
                             "</CLIENTUPDATE>"));
}

TEST(ENErrorTest, IgnorePairsGoIntoTheTask)
{
    // Only children named IGNORE_PARAMS are read and OTHER is skipped. A missing CODE or PARAM
    // reads as an empty string.
    const ENError e = ENError::CreateFromServerResult(QStringLiteral(
            "<ERROR code=\"7\"><IGNORE_PARAMS><IGNORE_PARAMS CODE=\"101\" PARAM=\"x\"/>"
            "<OTHER CODE=\"skipped\"/><IGNORE_PARAMS PARAM=\"no code\"/>"
            "<IGNORE_PARAMS CODE=\"102\"/></IGNORE_PARAMS></ERROR>"));
    ASSERT_NE(e.IgnoreParams(), nullptr);
    EXPECT_EQ(*e.IgnoreParams(),
              (TIgnoreParams{TIgnoreParam::Create("101", "x"),
                             TIgnoreParam::Create("", "no code"),
                             TIgnoreParam::Create("102", "")}));
    struct Case
    {
        const char *name;
        bool codeOnly;
        const char *xml;
    };
    // With codeOnly the param attribute is left out; otherwise it is written even when empty. The
    // pair without a code produces no element in either mode.
    const Case cases[] = {
            {"WithParams",
             false,
             "<T><ignore_exception id=\"101\" param=\"x\"/>"
             "<ignore_exception id=\"102\" param=\"\"/></T>"},
            {"CodeOnly",
             true,
             "<T><ignore_exception id=\"101\"/><ignore_exception id=\"102\"/></T>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const IXMLDOMDocument task = IXMLDOMDocument::Create();
        ASSERT_TRUE(task.loadXML(QStringLiteral("<T/>")));
        e.AssignIgnoreParams(task.documentElement(), c.codeOnly);
        EXPECT_EQ(task.documentElement().xml(), QString::fromUtf8(c.xml));
    }
    // An error without a list writes nothing.
    const IXMLDOMDocument task = IXMLDOMDocument::Create();
    ASSERT_TRUE(task.loadXML(QStringLiteral("<T/>")));
    ENError(QStringLiteral("own"), -1).AssignIgnoreParams(task.documentElement(), true);
    EXPECT_EQ(task.documentElement().xml(), QStringLiteral("<T/>"));
}

TEST(ENErrorTest, ServerResultCodes)
{
    struct Case
    {
        const char *name;
        const char *reply;
        int code;
        const char *msg;
    };
    // A code of 0, a missing code and a non-numeric code all give -1. A QOR- prefix gives the
    // number after it, so 0042 is read as 42.
    const Case cases[] = {
            {"ZeroCode", "<E code=\"0\"><MESSAGE><![CDATA[m]]></MESSAGE></E>", -1, "m"},
            {"MissingCode", "<E/>", -1, ""},
            {"TextCode", "<E code=\"abc\"/>", -1, ""},
            {"QorText", "QOR-0042 Бюджет закрыт", 42, ""},
            {"NotANumber", "error: something", -1, ""},
            {"Empty", "", -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString reply = QString::fromUtf8(c.reply);
        const ENError e = ENError::CreateFromServerResult(reply);
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.ResponseData(), reply);
        // XML replies, and cases with an expected message, are checked on Msg. An XML reply
        // without MESSAGE falls back to the whole reply.
        if (*c.msg || reply.startsWith(QLatin1Char('<'))) {
            EXPECT_EQ(e.Msg(), *c.msg ? QString::fromUtf8(c.msg) : reply);
        } else {
            // Not XML: the whole text behind the server-error heading.
            EXPECT_EQ(e.Message(), QStringLiteral("Произошла серверная ошибка \r") + reply);
            // The text replies here are never ignorable.
            EXPECT_FALSE(e.Ignorable());
        }
    }
}

} // namespace
