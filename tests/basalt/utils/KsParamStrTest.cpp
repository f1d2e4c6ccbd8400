/*
 * Tests the command-line helpers against a parameter list that each test fills itself: switch
 * lookup and values, rebuilding the quoted parameter string, and removing a switch. SetUp saves
 * and clears the list, and TearDown puts the saved text back, so the process's own arguments are
 * the same after each test.
 */
#include "basalt/utils/KsParamStr.h"
#include "platform/core/Exception.h"
#include "platform/text/StringList.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

class KsParamStrTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FSaved = ParamList().Text();
        ParamList().Clear();
    }
    void TearDown() override { ParamList().SetText(FSaved); }
    static void Use(std::initializer_list<const char *> args)
    {
        for (const char *arg : args)
            ParamList().Add(QString::fromUtf8(arg));
    }

private:
    QString FSaved;
};

TEST_F(KsParamStrTest, SwitchesCompareIgnoringCase)
{
    // A switch matches by its whole name before any colon, ignoring case, so "/mod" does not match
    // "/mode:fast".
    Use({"/mode:fast", "/Log", "/ROOTPROCESS:42:x"});
    EXPECT_TRUE(IsParamSpecified(QStringLiteral("/MODE")));
    EXPECT_TRUE(IsParamSpecified(QStringLiteral("/log")));
    EXPECT_FALSE(IsParamSpecified(QStringLiteral("/none")));
    EXPECT_FALSE(IsParamSpecified(QStringLiteral("/mod")));

    struct Row
    {
        const char *name;
        const char *expected;
    };
    // The value is everything after the first colon; a switch without one gives empty text, and a
    // missing switch gives the default "x".
    const Row rows[] = {
            {"/mode", "fast"},
            {"/log", ""},
            {"/none", "x"},
            {"/rootprocess", "42:x"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(GetParamValue(QString::fromUtf8(row.name), QStringLiteral("x")),
                  QString::fromUtf8(row.expected))
                << row.name;
}

TEST_F(KsParamStrTest, ParamStrQuotesWhatNeedsQuotingAndRemoveDropsWholeSwitches)
{
    // Arguments with a space, quote or tab are wrapped in quotes, with inner quotes doubled;
    // "plain" stays bare.
    Use({"/INI:/home/u/My Client/Qor2Clnt.ini", "/UPDATEMODE", "say\"hi\"", "tab\there", "plain"});
    RemoveParam(QStringLiteral("/updatemode"));
    EXPECT_EQ(GetParamStr(),
              QStringLiteral("\"/INI:/home/u/My Client/Qor2Clnt.ini\" \"say\"\"hi\"\"\" "
                             "\"tab\there\" plain"));
    // Only a switch that equals the name as a whole goes; a missing one is the list's index error.
    EXPECT_THROW(RemoveParam(QStringLiteral("/INI")), EStringListError);
}

} // namespace
