/*
 * Exercises TRegistry by writing values through one object and checking them three ways: the raw
 * registry type and bytes seen through RegistryView, the type and size queries of TRegistry, and
 * reads through a second object. Further tests fix which reads raise ERegistryException and with
 * what message, how the access mask given to the constructor limits reads, writes and key
 * creation, and how OpenKey resolves absolute and relative paths and updates CurrentPath. Each
 * test constructs a TestHome before its first TRegistry.
 */
#include "platform/registry/Registry.h"
#include "platform/core/Exception.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// The leading backslash makes the path absolute, as the path test shows; KeyNames is the same path
// split into its components, the form RegistryView::ReadValue takes.
const QString KeyPath = QStringLiteral("\\Software\\Basalt\\Test");
const QStringList KeyNames{QStringLiteral("Software"),
                           QStringLiteral("Basalt"),
                           QStringLiteral("Test")};

// Each int is truncated to one char, so byte tables can mix character literals with values above
// 0x7F.
QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

// The message of the ERegistryException that `f` raises, or "(none)".
QString ErrorOf(const std::function<void()> &f)
{
    // Only ERegistryException is caught, so any other exception escapes and fails the test; a call
    // that returns normally yields "(none)", which lets rows expect no error.
    try {
        f();
    } catch (const ERegistryException &e) {
        return e.Message();
    }
    return QStringLiteral("(none)");
}

} // namespace

TEST(Registry, TypedValuesAreStoredInTheWindowsRepresentation)
{
    TestHome home;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(KeyPath, true));
    const Currency money = Currency::FromRaw(123456789); // 12,345.6789
    // Three raw bytes with no terminator, so the stored size must be exactly 3.
    const char blob[] = {1, 2, 3};
    // 'é' is outside ASCII, so the row for S checks that strings are stored as UTF-16LE with a
    // two-byte terminator.
    reg.WriteString(QStringLiteral("S"), QStringLiteral("aé"));
    reg.WriteExpandString(QStringLiteral("E"), QStringLiteral("%HOME%"));
    reg.WriteInteger(QStringLiteral("I"), -2);
    // The bool is stored as a DWORD, so its row expects rdInteger rather than a type of its own.
    reg.WriteBool(QStringLiteral("B"), true);
    // Float, date-time and currency have no registry type of their own: each goes in as 8 raw
    // bytes of REG_BINARY, which is why GetDataType reports rdBinary for them.
    reg.WriteFloat(QStringLiteral("F"), 1.5);
    reg.WriteDateTime(QStringLiteral("D"), 45000.25);
    reg.WriteCurrency(QStringLiteral("C"), money);
    reg.WriteBinaryData(QStringLiteral("Bin"), blob, 3);
    reg.WriteInt64(QStringLiteral("Q"), -5);
    reg.WriteMultiString(QStringLiteral("M"), {QStringLiteral("x"), QStringLiteral("yz")});

    struct Row
    {
        const char *name;
        uint32_t type;
        QByteArray data;
        TRegDataType kind;
    };
    // Every row is little-endian: -2 as a DWORD is FE FF FF FF, and the currency raw value
    // 123456789 is 0x075BCD15 with its low byte first. The multi-string is 12 bytes: "x" with its
    // terminator (4), "yz" with its terminator (6), then one more empty terminator (2) closing the
    // list.
    const Row rows[] = {
            {"S", REG_SZ, Bytes({'a', 0, 0xE9, 0, 0, 0}), rdString},
            {"E", REG_EXPAND_SZ, RegEncodeString(QStringLiteral("%HOME%")), rdExpandString},
            {"I", REG_DWORD, Bytes({0xFE, 0xFF, 0xFF, 0xFF}), rdInteger},
            {"B", REG_DWORD, Bytes({1, 0, 0, 0}), rdInteger},
            {"F", REG_BINARY, Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), rdBinary},
            {"D", REG_BINARY, Bytes({0, 0, 0, 0, 0x08, 0xF9, 0xE5, 0x40}), rdBinary},
            {"C", REG_BINARY, Bytes({0x15, 0xCD, 0x5B, 0x07, 0, 0, 0, 0}), rdBinary},
            {"Bin", REG_BINARY, Bytes({1, 2, 3}), rdBinary},
            {"Q", REG_QWORD, Bytes({0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), rdInt64},
            {"M", REG_MULTI_SZ, Bytes({'x', 0, 0, 0, 'y', 0, 'z', 0, 0, 0, 0, 0}), rdMultiString},
    };
    // RegistryView reads the raw type and bytes by key components, so the check covers the stored
    // form rather than what TRegistry decodes.
    const RegistryView view(HKEY_CURRENT_USER);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name);
        EXPECT_EQ(view.ReadValue(KeyNames, name), (RegistryValue{row.type, row.data}));
        EXPECT_EQ(reg.GetDataType(name), row.kind);
        // GetDataSize is the raw byte count with terminators included, e.g. 6 for the
        // one-character-pair string S.
        EXPECT_EQ(reg.GetDataSize(name), row.data.size());
    }

    // And they read back through a fresh object.
    TRegistry again(KEY_READ);
    // With canCreate false and only KEY_READ, OpenKey must find the key written above.
    ASSERT_TRUE(again.OpenKey(KeyPath, false));
    EXPECT_EQ(again.ReadString(QStringLiteral("S")), QStringLiteral("aé"));
    EXPECT_EQ(again.ReadString(QStringLiteral("E")), QStringLiteral("%HOME%"));
    EXPECT_EQ(again.ReadInteger(QStringLiteral("I")), -2);
    EXPECT_TRUE(again.ReadBool(QStringLiteral("B")));
    EXPECT_EQ(again.ReadFloat(QStringLiteral("F")), 1.5);
    EXPECT_EQ(again.ReadDateTime(QStringLiteral("D")), 45000.25);
    EXPECT_EQ(again.ReadCurrency(QStringLiteral("C")), money);
    char buffer[8] = {};
    // ReadBinaryData returns the number of bytes copied, 3, even though the buffer holds 8.
    EXPECT_EQ(again.ReadBinaryData(QStringLiteral("Bin"), buffer, sizeof buffer), 3);
    EXPECT_EQ(std::memcmp(buffer, blob, 3), 0);
    EXPECT_EQ(again.ReadInt64(QStringLiteral("Q")), -5);
    EXPECT_EQ(again.ReadMultiString(QStringLiteral("M")),
              (QStringList{QStringLiteral("x"), QStringLiteral("yz")}));
}

TEST(Registry, ReadErrorsFollowThePlatform)
{
    TestHome home;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(KeyPath, true));
    reg.WriteString(QStringLiteral("Str"), QStringLiteral("text"));
    reg.WriteInteger(QStringLiteral("Int"), 5);
    // Four bytes are too short for the 8-byte currency read and too long for the 2-byte buffer
    // below, so Short serves both mismatch rows.
    reg.WriteBinaryData(QStringLiteral("Short"), "abcd", 4);
    reg.WriteInteger(QStringLiteral("Two"), 2);
    // Only a destination; the size passed with it in each call is what the reads check against.
    char buffer[2];

    struct Row
    {
        const char *name;
        std::function<void()> read;
        const char *message;
    };
    // Type mismatches, including a wrong binary length, report "Invalid data type"; a missing
    // value raises "Failed to get data" for integer, bool and date reads, while string and binary
    // reads return an empty QString or 0 without throwing. The EXPECT_ calls inside lambdas still
    // run, because ErrorOf invokes them.
    const Row rows[] = {
            {"integer of a string",
             [&] { reg.ReadInteger(QStringLiteral("Str")); },
             "Invalid data type for 'Str'"},
            {"string of an integer",
             [&] { reg.ReadString(QStringLiteral("Int")); },
             "Invalid data type for 'Int'"},
            {"float of an integer",
             [&] { reg.ReadFloat(QStringLiteral("Int")); },
             "Invalid data type for 'Int'"},
            {"currency of 4 bytes",
             [&] { reg.ReadCurrency(QStringLiteral("Short")); },
             "Invalid data type for 'Short'"},
            {"int64 of a dword",
             [&] { reg.ReadInt64(QStringLiteral("Int")); },
             "Invalid data type for 'Int'"},
            {"binary into a small buffer",
             [&] { reg.ReadBinaryData(QStringLiteral("Short"), buffer, 2); },
             "Invalid data type for 'Short'"},
            {"missing integer",
             [&] { reg.ReadInteger(QStringLiteral("None")); },
             "Failed to get data for 'None'"},
            {"missing bool",
             [&] { reg.ReadBool(QStringLiteral("None")); },
             "Failed to get data for 'None'"},
            {"missing date",
             [&] { reg.ReadDate(QStringLiteral("None")); },
             "Failed to get data for 'None'"},
            {"missing string",
             [&] { EXPECT_EQ(reg.ReadString(QStringLiteral("None")), QString()); },
             "(none)"},
            {"missing binary",
             [&] { EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("None"), buffer, 2), 0); },
             "(none)"},
            {"any non-zero is true",
             [&] { EXPECT_TRUE(reg.ReadBool(QStringLiteral("Two"))); },
             "(none)"},
            {"empty multi-string item",
             [&] {
                 // An empty item cannot be stored in REG_MULTI_SZ, since its terminator would end
                 // the list early; the write throws and, as checked after the loop, leaves no
                 // value M behind.
                 reg.WriteMultiString(QStringLiteral("M"),
                                      {QStringLiteral("a"), QString(), QStringLiteral("b")});
             },
             "Failed to set data for 'M'"},
    };
    // Every row runs even after an earlier one fails, and the row name is streamed into the
    // failure message.
    for (const Row &row : rows)
        EXPECT_EQ(ErrorOf(row.read), QString::fromLatin1(row.message)) << row.name;
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("M")));
}

TEST(Registry, AccessMaskIsHonoured)
{
    TestHome home;
    {
        // The writer lives in its own scope, so it is destroyed before the read-only object opens
        // the same key.
        TRegistry writer;
        ASSERT_TRUE(writer.OpenKey(KeyPath, true));
        writer.WriteInteger(QStringLiteral("X"), 1);
    }
    // Only KEY_READ is requested, so reads work while writes, deletes and creating subkeys fail.
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey(KeyPath, false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("X")), 1);
    // A refused write raises ERegistryException, whereas DeleteValue reports refusal by returning
    // false.
    EXPECT_EQ(ErrorOf([&] { reg.WriteInteger(QStringLiteral("X"), 2); }),
              QStringLiteral("Failed to set data for 'X'"));
    EXPECT_FALSE(reg.DeleteValue(QStringLiteral("X")));
    // A read-only key cannot create keys below itself.
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("Child"), true));
    // The failed OpenKey leaves the current key and its path unchanged; CurrentPath carries no
    // leading backslash.
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\Basalt\\Test"));

    TRegistry full;
    // OpenKeyReadOnly restricts this key even though the object was constructed without a mask
    // argument.
    ASSERT_TRUE(full.OpenKeyReadOnly(KeyPath));
    EXPECT_EQ(ErrorOf([&] { full.WriteString(QStringLiteral("X"), QStringLiteral("y")); }),
              QStringLiteral("Failed to set data for 'X'"));

    // With KEY_WRITE alone, ValueExists is false and reads fail even though X exists, but writes
    // succeed.
    TRegistry writeOnly(KEY_WRITE);
    ASSERT_TRUE(writeOnly.OpenKey(KeyPath, false));
    EXPECT_FALSE(writeOnly.ValueExists(QStringLiteral("X")));
    EXPECT_EQ(ErrorOf([&] { writeOnly.ReadInteger(QStringLiteral("X")); }),
              QStringLiteral("Failed to get data for 'X'"));
    writeOnly.WriteInteger(QStringLiteral("X"), 3);
    // reg, opened read-only earlier, sees the value written through the other object.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("X")), 3);

    // With no key opened, a write fails with the same message as a refused one.
    TRegistry closed;
    EXPECT_EQ(ErrorOf([&] { closed.WriteInteger(QStringLiteral("X"), 1); }),
              QStringLiteral("Failed to set data for 'X'"));
}

TEST(Registry, KeyPathsAreAbsoluteOrRelativeToTheOpenKey)
{
    TestHome home;
    TRegistry reg;
    // Steps run in order and each checks whether OpenKey succeeded and the resulting CurrentPath,
    // so relative names resolve against the key the previous step left open.
    struct Step
    {
        const char *key;
        bool canCreate;
        bool opens;
        const char *pathAfter;
    };
    // Leading and trailing backslashes are trimmed and doubled ones collapsed; names match
    // case-insensitively; a failed open keeps the previous path; "\\" opens the root itself with
    // an empty path, from which the last relative step starts.
    const Step steps[] = {
            {"\\Software\\A\\", true, true, "Software\\A"},
            {"B", true, true, "Software\\A\\B"},
            {"Missing", false, false, "Software\\A\\B"},
            {"\\software\\a", false, true, "software\\a"}, // as the caller spelled it
            {"\\", false, true, ""},
            {"Software\\\\A\\B", false, true, "Software\\A\\B"},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(reg.OpenKey(QString::fromLatin1(s.key), s.canCreate), s.opens) << s.key;
        EXPECT_EQ(reg.CurrentPath(), QString::fromLatin1(s.pathAfter)) << s.key;
    }
    EXPECT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\A"), false));
    // KeyExists resolves like OpenKey: a bare name is relative to the open key, while a leading
    // backslash starts from the root, where no B exists.
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("B")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\B")));
    // CreateKey makes intermediate keys, so C appears among the subkeys with D below it.
    EXPECT_TRUE(reg.CreateKey(QStringLiteral("C\\D")));
    // GetKeyNames lists direct children only, here B then C.
    EXPECT_EQ(reg.GetKeyNames(), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_TRUE(reg.HasSubKeys());
    // DeleteKey removes C along with its child D, and a second delete of the now missing key
    // returns false.
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("C")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\A\\C\\D")));
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("C")));

    // Changing the root key closes the open key.
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.HasCurrentKey());
    // Software\A was created only under HKEY_CURRENT_USER, so it is not found under the new root.
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("Software\\A"), false));
}
