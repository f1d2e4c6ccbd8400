/*
 * Tests the registry wrapper against the platform's registry store. It covers sections created on
 * demand, error texts that name the full path, root and section rules, and the raw type and size
 * each typed write stores. It also checks which key reads, deletes and failed writes act on.
 * KeyExists and StoredValue read the store through the platform classes, so these checks go past
 * TKsRegistry.
 */
#include "basalt/utils/KsRegistry.h"
#include "platform/core/Exception.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

class KsRegistryTest : public testing::Test
{
protected:
    TestHome home;

    static bool KeyExists(uint32_t root, const QString &path)
    {
        // Opens a separate read-only handle on the given root and asks whether the path exists.
        TRegistry reg(KEY_READ);
        reg.SetRootKey(root);
        return reg.KeyExists(path);
    }
    static RegistryValue StoredValue(const QString &path, const QString &name)
    {
        // The path is split on backslashes with empty parts dropped, so the leading backslash
        // gives no empty key; a missing value comes back as a default RegistryValue, which then
        // fails the type and size checks.
        return RegistryView(HKEY_CURRENT_USER)
                .ReadValue(path.split(QLatin1Char('\\'), Qt::SkipEmptyParts), name)
                .value_or(RegistryValue{});
    }
};

TEST_F(KsRegistryTest, ReadWithDefaultCreatesTheSection)
{
    // ReadInteger with a default returns it when the value is missing and leaves the section
    // created.
    auto reg = TKsRegistry::CreateSection(QStringLiteral("QorTest\\Fresh"));
    EXPECT_EQ(reg->ReadInteger(QStringLiteral("X"), 5), 5);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, QStringLiteral("\\Software\\QorTest\\Fresh")));
}

TEST_F(KsRegistryTest, MissingValueAndSectionMessagesNameTheFullPath)
{
    TKsRegistry reg;
    reg.SetSection(QStringLiteral("QorTest\\Fresh"));
    // Without a default, a missing value raises, and so does ReadBinaryData; both messages name
    // the hive and the full path under Software.
    EXPECT_EQ(MessageOf([&] { reg.ReadInteger(QStringLiteral("X")); }),
              "Exception: Parameter X not found in the registry, the path: "
              "HKEY_CURRENT_USER\\Software\\QorTest\\Fresh");
    EXPECT_EQ(MessageOf([&] { reg.ReadBinaryData(QStringLiteral("B"), nullptr, 0); }),
              "Exception: Parameter B not found in the registry, the path: "
              "HKEY_CURRENT_USER\\Software\\QorTest\\Fresh");

    // A machine hive that cannot be created: the open itself fails.
    ScopedEnv machine("BASALT_REGISTRY_MACHINE", "/dev/null/HKEY_LOCAL_MACHINE.sqlite");
    reg.SetSection(QStringLiteral("QorTest\\Missing"));
    reg.SetTypeSection(tHKEY_LOCAL_MACHINE);
    EXPECT_EQ(MessageOf([&] { reg.ReadString(QStringLiteral("X"), QString()); }),
              "Exception: Impossible to open section in the registry, the path:  "
              "HKEY_LOCAL_MACHINE\\Software\\QorTest\\Missing");
}

TEST_F(KsRegistryTest, RootSectionAndSectionRules)
{
    TKsRegistry reg;
    // The root starts as "\Software\"; a new root gets a trailing backslash, but an empty one
    // stays empty.
    EXPECT_EQ(reg.RootSection(), QStringLiteral("\\Software\\"));
    reg.SetRootSection(QStringLiteral("\\Software\\NVX"));
    EXPECT_EQ(reg.RootSection(), QStringLiteral("\\Software\\NVX\\"));
    reg.SetRootSection(QString());
    EXPECT_EQ(reg.RootSection(), QString());

    struct Row
    {
        const char *name;
        QString before;
        QString argument;
        QString after;
    };
    // Empty input keeps the section, "EMPTY" or "empty" clears it, and other text replaces it.
    const Row rows[] = {
            {"empty keeps", QStringLiteral("Params"), QString(), QStringLiteral("Params")},
            {"EMPTY clears", QStringLiteral("Params"), QStringLiteral("EMPTY"), QString()},
            {"empty clears", QStringLiteral("Params"), QStringLiteral("empty"), QString()},
            {"text replaces",
             QStringLiteral("Params"),
             QStringLiteral("Other"),
             QStringLiteral("Other")},
    };
    for (const Row &row : rows) {
        reg.SetSection(row.before);
        reg.SetSectionWithRules(row.argument);
        EXPECT_EQ(reg.Section(), row.after) << row.name;
    }
}

TEST_F(KsRegistryTest, ValuesKeepTheirStoredRepresentation)
{
    TKsRegistry reg;
    reg.SetSection(QStringLiteral("QorTest\\Types"));
    reg.WriteBool(QStringLiteral("Bool"), true);
    reg.WriteInteger(QStringLiteral("Int"), -7);
    reg.WriteFloat(QStringLiteral("Float"), 2.5);
    reg.WriteDateTime(QStringLiteral("When"), 45000.75);
    reg.WriteCurrency(QStringLiteral("Money"), Currency::FromRaw(123456));
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("Привет"));
    reg.WriteExpandString(QStringLiteral("Path"), QStringLiteral("%HOME%\\x"));
    const unsigned char bytes[] = {1, 2, 3};
    reg.WriteBinaryData(QStringLiteral("Blob"), bytes, sizeof bytes);

    const QString path = QStringLiteral("\\Software\\QorTest\\Types");
    struct Row
    {
        const char *name;
        uint32_t type;
        qsizetype size;
    };
    // Bool and Int are 4-byte DWORDs, and Float, DateTime and Currency are 8-byte binaries.
    // Strings are UTF-16 with a terminator, so "Привет" takes 6 × 2 + 2 = 14 bytes and "%HOME%\x"
    // takes 8 × 2 + 2 = 18, stored as REG_EXPAND_SZ.
    const Row rows[] = {
            {"Bool", REG_DWORD, 4},
            {"Int", REG_DWORD, 4},
            {"Float", REG_BINARY, 8},
            {"When", REG_BINARY, 8},
            {"Money", REG_BINARY, 8},
            {"Text", REG_SZ, 14},
            {"Path", REG_EXPAND_SZ, 18},
            {"Blob", REG_BINARY, 3},
    };
    for (const Row &row : rows) {
        const RegistryValue stored = StoredValue(path, QString::fromLatin1(row.name));
        EXPECT_EQ(stored.Type, row.type) << row.name;
        EXPECT_EQ(stored.Data.size(), row.size) << row.name;
    }

    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Bool")));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Int")), -7);
    EXPECT_EQ(reg.ReadFloat(QStringLiteral("Float")), 2.5);
    EXPECT_EQ(reg.ReadDateTime(QStringLiteral("When")), 45000.75);
    EXPECT_EQ(reg.ReadCurrency(QStringLiteral("Money")), Currency::FromRaw(123456));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Text")), QStringLiteral("Привет"));
    unsigned char back[8] = {};
    // The return is the stored size, 3, not the size of the 8-byte buffer.
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Blob"), back, sizeof back), 3);
    EXPECT_EQ(back[2], 3);

    // Any non-zero DWORD reads as true; a value of another type is the platform's error.
    reg.WriteInteger(QStringLiteral("Bool"), 7);
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Bool")));
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("Text")), ERegistryException);
}

TEST_F(KsRegistryTest, DeleteValueUsesTheCurrentSection)
{
    TKsRegistry reg;
    reg.SetSection(QStringLiteral("QorTest\\A"));
    reg.WriteInteger(QStringLiteral("v"), 1);
    reg.SetSection(QStringLiteral("QorTest\\B"));
    reg.WriteInteger(QStringLiteral("v"), 2);

    reg.SetSection(QStringLiteral("QorTest\\A"));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("v")), 1); // leaves A open
    reg.SetSection(QStringLiteral("QorTest\\B"));
    // DeleteValue follows the current section, B, not the key the read left open on A, so A keeps
    // its value.
    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("v")));

    EXPECT_FALSE(reg.ValueExists(QStringLiteral("v")));
    reg.SetSection(QStringLiteral("QorTest\\A"));
    EXPECT_TRUE(reg.ValueExists(QStringLiteral("v")));
}

TEST_F(KsRegistryTest, FailedWriteStillClosesAndDeleteKeyRemovesTheSection)
{
    TKsRegistry reg;
    reg.SetSection(QStringLiteral("QorTest\\ReadOnly"));
    reg.WriteInteger(QStringLiteral("v"), 1);
    // Read access makes the following string write raise ERegistryException.
    reg.SetTypeAccess(tKEY_READ);
    EXPECT_THROW(reg.WriteString(QStringLiteral("v"), QStringLiteral("x")), ERegistryException);
    // With the failed write's key closed, the section can go with full access again.
    reg.SetTypeAccess(tKEY_ALL_ACCESS);
    // DeleteKey with no arguments removes the current section, which the direct check then no
    // longer finds.
    EXPECT_TRUE(reg.DeleteKey());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, QStringLiteral("\\Software\\QorTest\\ReadOnly")));
}

} // namespace
