/*
 * Checks the environment helpers and the special-folder paths derived from environment variables.
 * ScopedEnv sets or clears a variable for the enclosing scope, so each check sees a known
 * environment.
 */
#include "platform/os/Environment.h"
#include "platform/os/SpecialFolders.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// %NAME% references expand ignoring case. An unknown reference is left as written, and its closing
// percent can open the next reference. So "%QOR_NOPE%QOR_T1%" keeps "%QOR_NOPE" and expands
// "%QOR_T1%".
TEST(Environment, ExpandEnvironmentStrings)
{
    ScopedEnv one("QOR_T1", "one");
    ScopedEnv empty("QOR_EMPTY", "");
    qunsetenv("QOR_NOPE");
    const struct
    {
        const char *name;
        const char *text;
        const char *expected;
    } rows[] = {
            {"one variable", "a%QOR_T1%b", "aoneb"},
            {"two variables", "%QOR_T1%%QOR_T1%", "oneone"},
            {"name ignoring case", "%qor_t1%", "one"},
            {"empty value", "[%QOR_EMPTY%]", "[]"},
            {"unknown kept", "%QOR_NOPE%\\x", "%QOR_NOPE%\\x"},
            {"unknown then known", "%QOR_NOPE%QOR_T1%", "%QOR_NOPEone"},
            {"lone percent", "100%", "100%"},
            {"double percent", "%%", "%%"},
            {"no references", "plain", "plain"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ExpandEnvironmentStrings(QString::fromUtf8(row.text)),
                  QString::fromUtf8(row.expected))
                << row.name;
}

// An empty value still counts as set and reads as a non-null empty string, while an unset variable
// reads as null. A name containing '=' is refused.
TEST(Environment, SetGetUnset)
{
    ASSERT_TRUE(SetEnvironmentVariable("QOR_T2", "значение"));
    EXPECT_EQ(GetEnvironmentVariable("QOR_T2"), "значение");
    ASSERT_TRUE(SetEnvironmentVariable("QOR_T2", ""));
    EXPECT_TRUE(EnvironmentVariableIsSet("QOR_T2"));
    EXPECT_FALSE(GetEnvironmentVariable("QOR_T2").isNull());
    ASSERT_TRUE(UnsetEnvironmentVariable("QOR_T2"));
    EXPECT_TRUE(GetEnvironmentVariable("QOR_T2").isNull());
    EXPECT_FALSE(SetEnvironmentVariable("A=B", "x"));
}

// XDG_DATA_HOME is used only when it is absolute, with its trailing separator dropped; otherwise
// HOME's .local/share is used. An empty TMPDIR falls back to /tmp. RuntimePath falls back to the
// temp path when XDG_RUNTIME_DIR is empty.
TEST(SpecialFolders, FollowTheEnvironment)
{
    ScopedEnv home("HOME", "/home/u/");
    {
        ScopedEnv data("XDG_DATA_HOME", "/data/");
        EXPECT_EQ(RoamingAppDataPath(), "/data");
    }
    {
        ScopedEnv data("XDG_DATA_HOME", "relative");
        EXPECT_EQ(RoamingAppDataPath(), "/home/u/.local/share");
    }
    ScopedEnv tmp("TMPDIR", "");
    EXPECT_EQ(TempPath(), "/tmp");
    ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(RuntimePath(), "/tmp");
    ScopedEnv tmp2("TMPDIR", "/var/tmp");
    EXPECT_EQ(RuntimePath(), "/var/tmp");
}
