#include "NError.h"
#include "TestSupport.h"
#include "Unknown.h"

#include <gtest/gtest.h>

namespace {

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
    const ENError e(text, 5);
    EXPECT_EQ(e.Message(), text);
    EXPECT_EQ(e.Code(), 5);
    EXPECT_EQ(e.Msg(), QString::fromUtf8(c.msg));
    EXPECT_EQ(e.Info(), QString::fromUtf8(c.info));
    EXPECT_EQ(e.AlterMsg(), QString::fromUtf8(c.info));
    EXPECT_EQ(e.Params(), QString::fromUtf8(c.params));
}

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
    const ENError full(QStringLiteral("source"), 7, QStringLiteral("info"), QStringLiteral("msg"));
    EXPECT_EQ(full.Message(), QStringLiteral("source"));
    EXPECT_EQ(full.Msg(), QStringLiteral("msg"));
    EXPECT_EQ(full.Info(), QStringLiteral("info"));
    EXPECT_EQ(full.Code(), 7);

    const ENError withInfo(QStringLiteral("msg"), QStringLiteral("info"));
    EXPECT_EQ(withInfo.Message(), QStringLiteral("msg"));
    EXPECT_EQ(withInfo.Code(), -1);
    EXPECT_TRUE(withInfo.Params().isEmpty());
    EXPECT_FALSE(withInfo.IsServerConnectionInvalid());

    const ENError lost(QStringLiteral("lost"), static_cast<int>(E_ABORT));
    EXPECT_TRUE(lost.IsServerConnectionInvalid());
    EXPECT_STREQ(lost.ClassName(), "ENError");
}

TEST(ENErrorTest, IgnoreParamsSurviveCopies)
{
    ENError e(QStringLiteral("x"), -1);
    EXPECT_EQ(e.IgnoreParams(), nullptr);
    e.AddIgnoreParam(QStringLiteral("12"), QStringLiteral("p"));
    e.AddIgnoreParam(QStringLiteral("13"), QString());
    try {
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
    EXPECT_EQ(GetExceptionMsg(ENError(QStringLiteral("A<ALTERMSG>B"), -1)), QStringLiteral("A"));
    EXPECT_EQ(GetExceptionMsg(EConvertError(QStringLiteral("bad"))), QStringLiteral("bad"));
}

} // namespace
