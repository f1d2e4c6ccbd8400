/*
 * Tests TMemIniFile, an in-memory INI store filled either from text through SetStrings or from a
 * file named in the constructor, and written back to disk only by UpdateFile. The tests cover
 * case-insensitive lookup of sections and keys with blanks trimmed, merging of a repeated section,
 * the parsing rules and defaults of the typed readers, the text GetStrings produces after edits,
 * and that a file's encoding and byte order mark are written back as they were read.
 */
#include "platform/text/IniFile.h"
#include "platform/core/Exception.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The text is split into lines through TStringList because SetStrings takes a string list.
void SetIniText(TMemIniFile &ini, const QString &text)
{
    TStringList lines;
    lines.SetText(text);
    ini.SetStrings(lines);
}

// Section names in the order the ini file holds them.
QStringList Sections(const TMemIniFile &ini)
{
    TStringList names;
    ini.ReadSections(names);
    return names.ToStringList();
}

// Mixes CRLF and LF endings, a comment, a key before any section, padded brackets and names, an
// empty value, a line without '=', and a later [Server] that differs from [ SERVER ] only in case.
const char OddSample[] = "; the client's connection\r\n"
                         "orphan=before any section\r\n"
                         "  [ SERVER ]  \r\n"
                         "  Connection =  HTTP  \r\n"
                         "URL=http://127.0.0.1:8080/qor?a=b\r\n"
                         "\r\n"
                         "[common]\n"
                         "LibPath=.\n"
                         "Empty=\n"
                         "NoEquals\n"
                         "Quoted=\"a b\"\n"
                         "[Server]\n"
                         "Extra = 1\n";

} // namespace

TEST(IniFile, ReadsOddSpacingAndCase)
{
    TMemIniFile ini;
    SetIniText(ini, QString::fromLatin1(OddSample));

    // Just two sections: the padded [ SERVER ] is trimmed, and the later [Server] merges into it
    // under the first spelling.
    EXPECT_EQ(Sections(ini), (QStringList{"SERVER", "common"}));
    struct Row
    {
        const char *name;
        QString section;
        QString ident;
        QString expected;
    };
    // Values are trimmed but keep their quotes, and only the first '=' splits name from value.
    const Row rows[] = {
            {"blanks around name and value", "server", "CONNECTION", "HTTP"},
            {"value keeps its '='", "SERVER", "url", "http://127.0.0.1:8080/qor?a=b"},
            {"second half of a repeated section", "SERVER", "Extra", "1"},
            {"lower-case section", "COMMON", "LibPath", "."},
            {"empty value is a value", "common", "Empty", ""},
            {"quotes stay", "common", "Quoted", "\"a b\""},
            {"missing key", "common", "Absent", "<default>"},
            {"line without '=' is no key", "common", "NoEquals", "<default>"},
            {"missing section", "HTTP", "HttpLib", "<default>"},
            {"line before any section is dropped", "", "orphan", "<default>"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ini.ReadString(row.section, row.ident, QStringLiteral("<default>")),
                  row.expected);
    }

    TStringList idents;
    ini.ReadSection(QStringLiteral("server"), idents);
    // Key names keep their spelling and order from the file, with the merged section's Extra last.
    EXPECT_EQ(idents.ToStringList(), (QStringList{"Connection", "URL", "Extra"}));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Server"), QStringLiteral("url")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Server"), QStringLiteral("Absent")));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("COMMON")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("CORBA")));

    TStringList values;
    ini.ReadSectionValues(QStringLiteral("SERVER"), values);
    // ReadSectionValues yields name=value lines whose Values lookup is also case-insensitive.
    EXPECT_EQ(values.Values(QStringLiteral("connection")), QStringLiteral("HTTP"));
}

TEST(IniFile, TypedValues)
{
    TMemIniFile ini;
    struct Row
    {
        const char *name;
        QString text;
        int integer;  // default 77
        bool boolean; // default true
        double real;  // default -1
    };
    // Integers take decimal with a leading blank, or hex after $ or 0x read as 32 unsigned bits,
    // so $FFFFFFFF is -1; anything else, including decimals beyond int, gives the default 77.
    // ReadBool is false only for text reading as integer 0, so TRUE and empty keep the default.
    // ReadFloat accepts '.' or ',' as decimal point but no hex.
    const Row rows[] = {
            {"decimal", "42", 42, true, 42},
            {"zero is false", "0", 0, false, 0},
            {"leading blank", " 7", 7, true, 7},
            {"negative", "-5", -5, true, -5},
            {"dollar hex", "$1F", 31, true, -1},
            {"0x hex", "0x1f", 31, true, -1},
            {"hex uses all 32 bits", "$FFFFFFFF", -1, true, -1},
            {"decimal beyond int", "2147483648", 77, true, 2147483648.0},
            {"smallest int", "-2147483648", -2147483647 - 1, true, -2147483648.0},
            {"words are not booleans", "TRUE", 77, true, -1},
            {"decimal point", "1.5", 77, true, 1.5},
            {"decimal comma", "2,25", 77, true, 2.25},
            {"empty", "", 77, true, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), row.text);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 77), row.integer);
        EXPECT_EQ(ini.ReadBool(QStringLiteral("S"), QStringLiteral("K"), true), row.boolean);
        EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("S"), QStringLiteral("K"), -1), row.real);
    }
    // WriteBool stores false as "0", the same text ReadBool reads as false.
    ini.WriteInteger(QStringLiteral("S"), QStringLiteral("I"), -12);
    ini.WriteBool(QStringLiteral("S"), QStringLiteral("B"), false);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("I"), {}), QStringLiteral("-12"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("B"), {}), QStringLiteral("0"));
}

TEST(IniFile, WritingErasingAndTheTextForm)
{
    TMemIniFile ini;
    SetIniText(ini, QStringLiteral("[A]\nx=1\ny=2\n[B]\nz=3\n"));
    // The section and key match case-insensitively, but the written name X replaces the stored
    // spelling x, as GetStrings shows.
    ini.WriteString(QStringLiteral("a"), QStringLiteral("X"), QStringLiteral("10"));
    // Writing to a missing section appends it, and an empty value still creates the key.
    ini.WriteString(QStringLiteral("C"), QStringLiteral("new"), QString());
    ini.DeleteKey(QStringLiteral("A"), QStringLiteral("Y"));
    // Deleting from a missing section does nothing.
    ini.DeleteKey(QStringLiteral("Nowhere"), QStringLiteral("y"));
    ini.EraseSection(QStringLiteral("b"));

    TStringList lines;
    ini.GetStrings(lines);
    // Each section is followed by a blank line; the erased B and the deleted y leave no lines.
    EXPECT_EQ(lines.ToStringList(), (QStringList{"[A]", "X=10", "", "[C]", "new=", ""}));
}

TEST(IniFile, OverlayReplacesOnlyTheKeysItNames)
{
    TestHome home;
    const QString name = home.file(QStringLiteral("Qor2Clnt.ini"));
    const QByteArray onDisk = "[SERVER]\r\nConnection=HTTP\r\nURL=http://127.0.0.1:8080/qor\r\n"
                              "[COMMON]\r\nLibPath=.\r\n";
    WriteFile(name, onDisk);

    // The file is read at construction; later writes stay in memory until UpdateFile.
    TMemIniFile client(name);
    TMemIniFile overlay;
    SetIniText(overlay,
               QStringLiteral("[server]\nurl=http://updates:9090/qor\n[HTTP]\nHttpLib=WINHTTP\n"));

    TStringList sections;
    TStringList idents;
    overlay.ReadSections(sections);
    // WriteString matches the overlay's lower-case server and url to the existing SERVER and URL,
    // so only URL changes, Connection survives and the HTTP section is added.
    for (int s = 0; s < sections.Count(); ++s) {
        overlay.ReadSection(sections.Strings(s), idents);
        for (int i = 0; i < idents.Count(); ++i)
            client.WriteString(sections.Strings(s),
                               idents.Strings(i),
                               overlay.ReadString(sections.Strings(s), idents.Strings(i), {}));
    }

    EXPECT_EQ(client.ReadString(QStringLiteral("SERVER"), QStringLiteral("URL"), {}),
              QStringLiteral("http://updates:9090/qor"));
    EXPECT_EQ(client.ReadString(QStringLiteral("SERVER"), QStringLiteral("Connection"), {}),
              QStringLiteral("HTTP"));
    EXPECT_EQ(client.ReadString(QStringLiteral("HTTP"), QStringLiteral("HttpLib"), {}),
              QStringLiteral("WINHTTP"));
    EXPECT_EQ(client.ReadString(QStringLiteral("COMMON"), QStringLiteral("LibPath"), {}),
              QStringLiteral("."));
    EXPECT_EQ(ReadFile(name), onDisk) << "the overlay stays in memory";
}

TEST(IniFile, MissingFileIsEmptyAndCreatedOnUpdate)
{
    TestHome home;
    const QString name = home.file(QStringLiteral("new.ini"));
    // A missing file gives an empty store rather than an error.
    TMemIniFile ini(name);
    EXPECT_TRUE(Sections(ini).isEmpty());
    EXPECT_EQ(ini.ReadString(QStringLiteral("SERVER"), QStringLiteral("URL"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(ini.FileName(), name);

    ini.WriteString(QStringLiteral("COMMON"), QStringLiteral("Name"), QStringLiteral("Клиент"));
    // A new file is written as UTF-8 with CRLF endings and a blank line after each section.
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(name),
              QByteArray(
                      "[COMMON]\r\nName=\xD0\x9A\xD0\xBB\xD0\xB8\xD0\xB5\xD0\xBD\xD1\x82\r\n\r\n"));

    TMemIniFile nowhere(home.file(QStringLiteral("no/such/dir/x.ini")));
    // Only UpdateFile fails for the missing directory; constructing the object with that name did
    // not.
    EXPECT_THROW(nowhere.UpdateFile(), EFCreateError);
}

TEST(IniFile, KeepsTheEncodingOfTheFile)
{
    // An empty variable fixes the ANSI code page to its fallback, the encoding of the first row.
    ScopedEnv codePage("BASALT_ANSI_CODEPAGE", "");
    TestHome home;
    struct Row
    {
        const char *name;
        QByteArray bytes;
    };
    const Row rows[] = {
            {"ANSI code page (not valid UTF-8)", "[S]\r\nK=\xCA\xEB\xE8\xE5\xED\xF2\r\n\r\n"},
            {"UTF-8 without a mark",
             "[S]\r\nK=\xD0\x9A\xD0\xBB\xD0\xB8\xD0\xB5\xD0\xBD\xD1\x82\r\n\r\n"},
            {"UTF-8 with a mark",
             "\xEF\xBB\xBF[S]\r\nK=\xD0\x9A\xD0\xBB\xD0\xB8\xD0\xB5\xD0\xBD\xD1\x82\r\n\r\n"},
            {"UTF-16LE with a mark",
             QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\x1A\x04\r\0\n\0\r\0\n\0", 26)},
    };
    // Each row rewrites the same file, reads it, checks that the value starts with 'К', and
    // expects UpdateFile to reproduce the original bytes exactly, mark and encoding included.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = home.file(QStringLiteral("enc.ini"));
        WriteFile(name, row.bytes);
        TMemIniFile ini(name);
        EXPECT_TRUE(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), {}).startsWith(u'К'));
        ini.UpdateFile();
        EXPECT_EQ(ReadFile(name), row.bytes);
    }
}
