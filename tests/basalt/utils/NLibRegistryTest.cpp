/*
 * Checks the registry interface from GetRegIntf under a temporary home. Reads of missing values
 * return the caller's default, and OpenKey with create false fails on a missing key while with
 * true it creates the key. Typed values round-trip, and value and subkey names are listed before
 * the test key is deleted.
 */
#include "basalt/utils/NLib.Registry.h"
#include "platform/registry/Registry.h"
#include "platform/text/StringList.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(NLibRegistry, ReadsFallBackToTheDefault)
{
    TestHome home;
    ComPtr<IfxRegistry> reg = GetRegIntf(HKEY_CURRENT_USER);
    EXPECT_EQ(reg->GetString(QStringLiteral("X"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    // Opening fails without create, and later reads still give their defaults.
    EXPECT_FALSE(reg->OpenKey(QStringLiteral("\\Software\\QorTest\\Absent"), false));
    EXPECT_EQ(reg->GetInteger(QStringLiteral("X"), 9), 9);

    ASSERT_TRUE(reg->OpenKey(QStringLiteral("\\Software\\QorTest\\Intf"), true));
    reg->SetString(QStringLiteral("S"), QStringLiteral("text"));
    reg->SetInteger(QStringLiteral("I"), 12);
    reg->SetBool(QStringLiteral("B"), true);
    reg->SetDate(QStringLiteral("D"), 45000.0);
    EXPECT_EQ(reg->GetString(QStringLiteral("S"), QString()), QStringLiteral("text"));
    EXPECT_EQ(reg->GetInteger(QStringLiteral("I"), 0), 12);
    EXPECT_TRUE(reg->GetBool(QStringLiteral("B"), false));
    EXPECT_EQ(reg->GetDate(QStringLiteral("D"), 0), 45000.0);
    EXPECT_EQ(reg->GetInteger(QStringLiteral("Missing"), -1), -1);

    TStringList names;
    reg->GetValueNames(names);
    // The names are sorted so the comparison does not depend on storage order.
    names.Sort();
    EXPECT_EQ(names.CommaText(), QStringLiteral("B,D,I,S"));

    // Reopening the parent lists Intf as its only subkey.
    ASSERT_TRUE(reg->OpenKey(QStringLiteral("\\Software\\QorTest"), false));
    reg->GetKeyNames(names);
    EXPECT_EQ(names.CommaText(), QStringLiteral("Intf"));
    EXPECT_TRUE(reg->DeleteKey(QStringLiteral("\\Software\\QorTest\\Intf")));
}

} // namespace
