/*
 * Runs the basalt-reg program built at BASALT_REG as a child process and checks its commands
 * against the text formats of regedit and reg. It covers export and import of .reg scripts in
 * several encodings, query output, error messages with exit code 1, and yes/no questions answered
 * from standard input. Each test first creates a TestHome, then prepares or checks values directly
 * through RegistryView around running the program. BasaltValues, BasaltExport, FillBasalt and
 * ExpectBasalt describe one key tree, which the export test writes, compares as text and reads
 * back after import.
 */
#include "platform/registry/RegistryStore.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {

// Result of one run, with both streams decoded from UTF-8. exitCode stays -1 when the program did
// not start or was killed after the timeout.
struct RegRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program, writes input and closes standard input, so a question asked with no input
// sees end of input. It then waits 30 seconds. The exit status is not inspected, only the exit
// code.
RegRun Reg(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(QStringLiteral(BASALT_REG), args);
    if (!p.waitForStarted(30000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    return {p.exitCode(),
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Builds a REG_SZ value with RegEncodeString, for any plain text a test writes or expects.
RegistryValue Sz(const QString &text)
{
    return {REG_SZ, RegEncodeString(text)};
}

// Turns text into the bytes of a .reg file in export form: line feeds become CRLF, then the text
// is encoded as UTF-16LE with a byte order mark. BasaltExport is a raw string with bare line
// feeds, so this step makes it comparable with an exported file.
QByteArray Utf16File(const QString &text)
{
    QString crlf = text;
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder.encode(crlf);
}

// Key path given as names below the root. BasaltSub is one level deeper.
const QStringList Basalt{QStringLiteral("Software"), QStringLiteral("Basalt")};
const QStringList BasaltSub = Basalt + QStringList{QStringLiteral("Sub")};

// One value of every type, including those .reg text can only hold in hex form.
const std::vector<std::pair<QString, RegistryValue>> BasaltValues = [] {
    // Forty bytes, 0 to 39, enough to make the export wrap the hex line.
    QByteArray blob;
    for (int i = 0; i < 40; ++i)
        blob.append(char(i));
    // Order matters: ExpectBasalt compares ValueNames with the names in this order, starting with
    // the unnamed default value. Lines holds CRLF and Path is REG_EXPAND_SZ, so both appear only
    // in hex form in the export.
    return std::vector<std::pair<QString, RegistryValue>>{
            {QString(), Sz(QStringLiteral("Default text"))},
            {QStringLiteral("Big"), {REG_QWORD, RegEncodeQword(0x0102030405060708)}},
            {QStringLiteral("Blob"), {REG_BINARY, blob}},
            {QStringLiteral("Count"), {REG_DWORD, RegEncodeDword(10)}},
            {QStringLiteral("Lines"), Sz(QStringLiteral("one\r\ntwo"))},
            {QStringLiteral("List"),
             {REG_MULTI_SZ, RegEncodeMultiString({QStringLiteral("a"), QStringLiteral("b")})}},
            {QStringLiteral("None"), {REG_NONE, {}}},
            {QStringLiteral("Path"),
             {REG_EXPAND_SZ, RegEncodeString(QStringLiteral("%HOME%\\bin"))}},
            {QStringLiteral("Quoted \"name\""), Sz(QStringLiteral("C:\\Temp\\\"x\""))},
    };
}();

// Exact expected export before Utf16File converts it. Count 10 becomes dword:0000000a. Big,
// 0x0102030405060708, is written as its eight bytes least significant first, 08 down to 01. String
// types are UTF-16LE with a two-byte terminator. Long hex lines break after a comma with a
// backslash and go on indented by two spaces. The subkey follows its parent, and the file ends
// with a blank line.
const char *const BasaltExport = R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Basalt]
@="Default text"
"Big"=hex(b):08,07,06,05,04,03,02,01
"Blob"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\
  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27
"Count"=dword:0000000a
"Lines"=hex(1):6f,00,6e,00,65,00,0d,00,0a,00,74,00,77,00,6f,00,00,00
"List"=hex(7):61,00,00,00,62,00,00,00,00,00
"None"=hex(0):
"Path"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,5c,00,62,00,69,00,6e,00,00,\
  00
"Quoted \"name\""="C:\\Temp\\\"x\""

[HKEY_CURRENT_USER\Software\Basalt\Sub]
"Empty"=""

)";

// Writes every BasaltValues entry and the empty Sub value. A failed ASSERT here returns from this
// helper only.
void FillBasalt()
{
    const RegistryView view(HKEY_CURRENT_USER);
    for (const auto &[name, value] : BasaltValues)
        ASSERT_TRUE(view.WriteValue(Basalt, name, value, true));
    ASSERT_TRUE(view.WriteValue(BasaltSub, QStringLiteral("Empty"), Sz(QString()), true));
}

// Checks each value byte for byte, checks that no other values exist and that names come in the
// listed order, and checks the empty string in Sub.
void ExpectBasalt()
{
    const RegistryView view(HKEY_CURRENT_USER);
    QStringList names;
    for (const auto &[name, value] : BasaltValues) {
        EXPECT_EQ(view.ReadValue(Basalt, name), value) << name.toStdString();
        names << name;
    }
    EXPECT_EQ(view.ValueNames(Basalt), names);
    EXPECT_EQ(view.ReadValue(BasaltSub, QStringLiteral("Empty")), Sz(QString()));
}

} // namespace

TEST(BasaltReg, ExportWritesRegeditTextAndImportRestoresEveryValue)
{
    // Declared outside the first TestHome's scope so the bytes survive into the second one.
    QByteArray exported;
    {
        TestHome home;
        FillBasalt();
        const QString file = home.file(QStringLiteral("out.reg"));
        // The key path is given in lower case, yet the expected file uses the stored spelling and
        // the full root name.
        const RegRun run = Reg(
                {QStringLiteral("export"), QStringLiteral("hkcu\\software\\basalt"), file});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("The operation completed successfully.\n"));
        exported = ReadFile(file);
        EXPECT_EQ(exported, Utf16File(QString::fromUtf8(BasaltExport)));
    }
    // A second TestHome for the import. The test counts on it starting without the values
    // FillBasalt wrote.
    TestHome empty;
    const QString file = empty.file(QStringLiteral("in.reg"));
    WriteFile(file, exported);
    const RegRun run = Reg({QStringLiteral("import"), file});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ExpectBasalt();

    // A second export of the imported values is the same file.
    ASSERT_EQ(Reg({QStringLiteral("export"),
                   QStringLiteral("HKCU\\Software\\Basalt"),
                   file,
                   QStringLiteral("/y")})
                      .exitCode,
              0);
    // The file already held the imported script, so /y lets the export replace it. An equal result
    // shows that import and export round-trip without loss.
    EXPECT_EQ(ReadFile(file), exported);
}

TEST(BasaltReg, ImportsWhatRegeditWrites)
{
    // A script as regedit writes it: a comment line, escaped quotes and backslashes, hex
    // continuation lines, =- to delete a value, [-...] to delete a key, and a key under
    // HKEY_CLASSES_ROOT.
    const QString script = QStringLiteral(R"(Windows Registry Editor Version 5.00

; exported on a Windows machine
[HKEY_CURRENT_USER\Software\Vendor\App]
@="Main window"
"InstallDir"="C:\\Program Files\\App\\"
"Title"="Say \"hi\""
"Flags"=dword:0000002a
"Servers"=hex(7):61,00,70,00,70,00,73,00,65,00,72,00,76,00,65,00,72,00,2e,00,\
  65,00,78,00,61,00,6d,00,70,00,6c,00,65,00,00,00,62,00,61,00,63,00,6b,00,75,\
  00,70,00,00,00,00,00
"Key"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\
  17,18,19
"Old"=-

[-HKEY_CURRENT_USER\Software\Vendor\Obsolete]

[HKEY_CLASSES_ROOT\.qor]
@="Qor.Document"

)");
    // The 26 bytes, 0 to 25, that the Key line lists.
    QByteArray key;
    for (int i = 0; i < 26; ++i)
        key.append(char(i));
    const QStringList app{QStringLiteral("Software"),
                          QStringLiteral("Vendor"),
                          QStringLiteral("App")};
    const QStringList obsolete{QStringLiteral("Software"),
                               QStringLiteral("Vendor"),
                               QStringLiteral("Obsolete")};

    struct Encoding
    {
        const char *name;
        QByteArray bytes;
    };
    // The same script as UTF-16LE with BOM, UTF-8 with BOM and plain UTF-8. Each must import the
    // same way.
    const Encoding encodings[] = {
            {"UTF-16LE with BOM", Utf16File(script)},
            {"UTF-8 with BOM", "\xEF\xBB\xBF" + script.toUtf8()},
            {"UTF-8", script.toUtf8()},
    };
    for (const Encoding &e : encodings) {
        SCOPED_TRACE(e.name);
        // A fresh TestHome for each encoding, then a value Old and a key with a deeper subkey, so
        // the script's deletions have something to remove.
        TestHome home;
        const RegistryView user(HKEY_CURRENT_USER);
        ASSERT_TRUE(user.WriteValue(app, QStringLiteral("Old"), Sz(QStringLiteral("gone")), true));
        ASSERT_TRUE(user.CreateKey(obsolete + QStringList{QStringLiteral("Deep")}));
        const QString file = home.file(QStringLiteral("in.reg"));
        WriteFile(file, e.bytes);

        const RegRun run = Reg({QStringLiteral("import"), file});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(user.ReadValue(app, QString()), Sz(QStringLiteral("Main window")));
        EXPECT_EQ(user.ReadValue(app, QStringLiteral("InstallDir")),
                  Sz(QStringLiteral("C:\\Program Files\\App\\")));
        EXPECT_EQ(user.ReadValue(app, QStringLiteral("Title")), Sz(QStringLiteral("Say \"hi\"")));
        EXPECT_EQ(user.ReadValue(app, QStringLiteral("Flags")),
                  (RegistryValue{REG_DWORD, RegEncodeDword(42)}));
        EXPECT_EQ(user.ReadValue(app, QStringLiteral("Servers")),
                  (RegistryValue{REG_MULTI_SZ,
                                 RegEncodeMultiString({QStringLiteral("appserver.example"),
                                                       QStringLiteral("backup")})}));
        EXPECT_EQ(user.ReadValue(app, QStringLiteral("Key")), (RegistryValue{REG_BINARY, key}));
        // Old was removed by its =- line, so no value is found.
        EXPECT_FALSE(user.ReadValue(app, QStringLiteral("Old")));
        // The whole Obsolete key is gone, its Deep subkey too.
        EXPECT_FALSE(user.KeyExists(obsolete));
        // The HKEY_CLASSES_ROOT key is expected under Software\Classes of the current user.
        EXPECT_EQ(user.ReadValue({QStringLiteral("Software"),
                                  QStringLiteral("Classes"),
                                  QStringLiteral(".qor")},
                                 QString()),
                  Sz(QStringLiteral("Qor.Document")));
    }
}

TEST(BasaltReg, ImportsOldScriptsWithEightBitStrings)
{
    TestHome home;
    const QString file = home.file(QStringLiteral("old.reg"));
    // In this REGEDIT4 script, hex(2) data holds one byte per character and ends with a single
    // zero byte. The import must turn it into the same UTF-16 value that RegEncodeString produces.
    WriteFile(file,
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Old]\r\n\"Path\"=hex(2):25,48,4f,4d,"
              "45,25,00\r\n");
    ASSERT_EQ(Reg({QStringLiteral("import"), file}).exitCode, 0);
    EXPECT_EQ(RegistryView(HKEY_LOCAL_MACHINE)
                      .ReadValue({QStringLiteral("Software"), QStringLiteral("Old")},
                                 QStringLiteral("Path")),
              (RegistryValue{REG_EXPAND_SZ, RegEncodeString(QStringLiteral("%HOME%"))}));
}

TEST(BasaltReg, QueryPrintsValuesAsRegDoes)
{
    TestHome home;
    const RegistryView view(HKEY_CURRENT_USER);
    const QStringList q{QStringLiteral("Software"), QStringLiteral("Q")};
    ASSERT_TRUE(view.WriteValue(q, QString(), Sz(QStringLiteral("d")), true));
    ASSERT_TRUE(view.WriteValue(q, QStringLiteral("Count"), {REG_DWORD, RegEncodeDword(3)}));
    ASSERT_TRUE(
            view.WriteValue(q,
                            QStringLiteral("Multi"),
                            {REG_MULTI_SZ,
                             RegEncodeMultiString({QStringLiteral("a"), QStringLiteral("b")})}));
    ASSERT_TRUE(
            view.WriteValue(q, QStringLiteral("Bin"), {REG_BINARY, QByteArray("\x01\x02\xFF", 3)}));
    ASSERT_TRUE(view.WriteValue(q, QStringLiteral("Q"), {REG_QWORD, RegEncodeQword(0x1F)}));
    ASSERT_TRUE(view.WriteValue(q + QStringList{QStringLiteral("Sub")},
                                QStringLiteral("x"),
                                {REG_EXPAND_SZ, RegEncodeString(QStringLiteral("%X%"))},
                                true));
    // A key with no values at all, for the (value not set) case.
    ASSERT_TRUE(view.CreateKey({QStringLiteral("Software"), QStringLiteral("Empty")}));

    // reg's layout: a blank line, the full key name, then one line per value, with name, type and
    // data separated by four spaces. Values are sorted by name, with the default first. DWORD and
    // QWORD use 0x form without padding (3 gives 0x3, 0x1F gives 0x1f). Binary is upper-case hex,
    // and multi-strings are joined with \0.
    const QString values = QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Q\n"
                                          "    (Default)    REG_SZ    d\n"
                                          "    Bin    REG_BINARY    0102FF\n"
                                          "    Count    REG_DWORD    0x3\n"
                                          "    Multi    REG_MULTI_SZ    a\\0b\n"
                                          "    Q    REG_QWORD    0x1f\n");
    struct Row
    {
        const char *name;
        QStringList args;
        QString out;
    };
    // Without /s, only the names of subkeys follow the values; with /s, their values follow too,
    // and a trailing backslash on the key is accepted. /v matches the name regardless of case. A
    // single value or /ve ends with an extra blank line. /v with /s searches the subtree and ends
    // with a match count.
    const Row rows[] = {
            {"key",
             {QStringLiteral("HKCU\\Software\\Q")},
             values + QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Q\\Sub\n")},
            {"recursive",
             {QStringLiteral("hkey_current_user\\software\\q\\"), QStringLiteral("/s")},
             values
                     + QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Q\\Sub\n    x    "
                                      "REG_EXPAND_SZ    %X%\n")},
            {"one value",
             {QStringLiteral("HKCU\\Software\\Q"), QStringLiteral("/v"), QStringLiteral("count")},
             QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Q\n    Count    REG_DWORD    0x3\n\n")},
            {"default value",
             {QStringLiteral("HKCU\\Software\\Q"), QStringLiteral("/ve")},
             QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Q\n    (Default)    REG_SZ    d\n\n")},
            {"default value not set",
             {QStringLiteral("HKCU\\Software\\Empty"), QStringLiteral("/ve")},
             QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Empty\n    (Default)    REG_SZ    "
                            "(value not set)\n\n")},
            {"value search",
             {QStringLiteral("HKCU\\Software"),
              QStringLiteral("/v"),
              QStringLiteral("X"),
              QStringLiteral("/s")},
             QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Q\\Sub\n    x    REG_EXPAND_SZ    %X%\n"
                            "\nEnd of search: 1 match(es) found.\n")},
    };
    for (const Row &row : rows) {
        // query goes before each row's arguments.
        const RegRun run = Reg(QStringList{QStringLiteral("query")} + row.args);
        EXPECT_EQ(run.exitCode, 0) << row.name << ": " << run.err.toStdString();
        EXPECT_EQ(run.out, row.out) << row.name;
    }
}

TEST(BasaltReg, ErrorsExitWithOneAndWriteNothing)
{
    TestHome home;
    const RegistryView view(HKEY_CURRENT_USER);
    ASSERT_TRUE(view.WriteValue({QStringLiteral("Software"), QStringLiteral("Q")},
                                QStringLiteral("v"),
                                Sz(QStringLiteral("x")),
                                true));
    // reg's own messages. Each row must print exactly one of them to standard error.
    const QString notFound = QStringLiteral(
            "ERROR: The system was unable to find the specified registry key or value.\n");
    const QString syntax = QStringLiteral(
            "ERROR: Invalid syntax.\nType \"REG ADD /?\" for usage.\n");
    const QString numbers = QStringLiteral("ERROR: Invalid syntax. Specify valid numeric "
                                           "values.\nType \"REG ADD /?\" for usage.\n");
    const QString newKey = QStringLiteral("HKCU\\Software\\New");

    struct Row
    {
        const char *name;
        QStringList args;
        QString err;
    };
    // Each row must fail with exit code 1 and leave Software\New missing. 4294967296 is 2^32, one
    // past the largest DWORD. 123 has an odd number of hex digits. /s is refused for a plain
    // string value.
    const Row rows[] = {
            {"missing key",
             {QStringLiteral("query"), QStringLiteral("HKCU\\Software\\Nope")},
             notFound},
            {"missing value",
             {QStringLiteral("query"),
              QStringLiteral("HKCU\\Software\\Q"),
              QStringLiteral("/v"),
              QStringLiteral("nope")},
             notFound},
            {"delete missing value",
             {QStringLiteral("delete"),
              QStringLiteral("HKCU\\Software\\Q"),
              QStringLiteral("/v"),
              QStringLiteral("nope"),
              QStringLiteral("/f")},
             notFound},
            {"unknown operation",
             {QStringLiteral("frob")},
             QStringLiteral("ERROR: Invalid syntax.\nType \"REG /?\" for usage.\n")},
            {"no key", {QStringLiteral("add")}, syntax},
            {"bad root",
             {QStringLiteral("add"), QStringLiteral("HKXX\\Software\\New"), QStringLiteral("/f")},
             QStringLiteral("ERROR: Invalid key name.\nType \"REG ADD /?\" for usage.\n")},
            {"bad dword",
             {QStringLiteral("add"),
              newKey,
              QStringLiteral("/v"),
              QStringLiteral("n"),
              QStringLiteral("/t"),
              QStringLiteral("REG_DWORD"),
              QStringLiteral("/d"),
              QStringLiteral("12x"),
              QStringLiteral("/f")},
             numbers},
            {"dword too big",
             {QStringLiteral("add"),
              newKey,
              QStringLiteral("/v"),
              QStringLiteral("n"),
              QStringLiteral("/t"),
              QStringLiteral("REG_DWORD"),
              QStringLiteral("/d"),
              QStringLiteral("4294967296"),
              QStringLiteral("/f")},
             numbers},
            {"unknown type",
             {QStringLiteral("add"),
              newKey,
              QStringLiteral("/v"),
              QStringLiteral("n"),
              QStringLiteral("/t"),
              QStringLiteral("REG_FOO"),
              QStringLiteral("/f")},
             syntax},
            {"odd binary",
             {QStringLiteral("add"),
              newKey,
              QStringLiteral("/v"),
              QStringLiteral("n"),
              QStringLiteral("/t"),
              QStringLiteral("REG_BINARY"),
              QStringLiteral("/d"),
              QStringLiteral("123"),
              QStringLiteral("/f")},
             QStringLiteral("ERROR: Invalid syntax. Specify valid hex values.\nType \"REG ADD /?\" "
                            "for usage.\n")},
            {"/v with /ve",
             {QStringLiteral("add"),
              newKey,
              QStringLiteral("/v"),
              QStringLiteral("n"),
              QStringLiteral("/ve"),
              QStringLiteral("/f")},
             syntax},
            {"separator of a string",
             {QStringLiteral("add"),
              newKey,
              QStringLiteral("/v"),
              QStringLiteral("n"),
              QStringLiteral("/s"),
              QStringLiteral(","),
              QStringLiteral("/f")},
             syntax},
            {"switch twice",
             {QStringLiteral("add"),
              newKey,
              QStringLiteral("/v"),
              QStringLiteral("a"),
              QStringLiteral("/v"),
              QStringLiteral("b"),
              QStringLiteral("/f")},
             syntax},
            {"data without a value name",
             {QStringLiteral("add"),
              newKey,
              QStringLiteral("/d"),
              QStringLiteral("x"),
              QStringLiteral("/f")},
             syntax},
            {"root not kept",
             {QStringLiteral("add"), QStringLiteral("HKU\\S-1-5-18\\New"), QStringLiteral("/f")},
             QStringLiteral(
                     "ERROR: The registry root key HKEY_USERS is not available on this system\n")},
    };
    for (const Row &row : rows) {
        const RegRun run = Reg(row.args);
        EXPECT_EQ(run.exitCode, 1) << row.name;
        EXPECT_EQ(run.err, row.err) << row.name;
        EXPECT_FALSE(view.KeyExists({QStringLiteral("Software"), QStringLiteral("New")}))
                << row.name;
    }
    // The value written at the start survived the delete aimed at a missing value.
    EXPECT_EQ(view.ReadValue({QStringLiteral("Software"), QStringLiteral("Q")},
                             QStringLiteral("v")),
              Sz(QStringLiteral("x")));

    // A script with an error anywhere changes nothing.
    const QString file = home.file(QStringLiteral("bad.reg"));
    WriteFile(file,
              "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\New]\r\n"
              "\"a\"=dword:1\r\n\"b\"=hex:zz\r\n");
    const RegRun run = Reg({QStringLiteral("import"), file});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("ERROR: %1: Line 5: invalid hex data \"zz\"\n").arg(file));
    EXPECT_FALSE(view.KeyExists({QStringLiteral("Software"), QStringLiteral("New")}));
}

TEST(BasaltReg, QuestionsAreAnsweredFromInput)
{
    TestHome home;
    const RegistryView view(HKEY_CURRENT_USER);
    const QStringList q{QStringLiteral("Software"), QStringLiteral("Q")};
    const QString key = QStringLiteral("HKCU\\Software\\Q");
    ASSERT_TRUE(view.WriteValue(q, QStringLiteral("v"), Sz(QStringLiteral("old")), true));

    // An empty valueAfter means the key must be gone. Otherwise it is the expected data of value
    // v.
    struct Row
    {
        const char *name;
        QStringList args;
        QByteArray input;
        int exitCode;
        QString question;
        QString valueAfter; // empty: the key is gone
    };
    // Without /f, add must ask before it overwrites. The name V differs from the stored v only by
    // case and still triggers the question, so the check below reads v.
    const QStringList add{QStringLiteral("add"),
                          key,
                          QStringLiteral("/v"),
                          QStringLiteral("V"),
                          QStringLiteral("/d"),
                          QStringLiteral("new")};
    const QString overwrite = QStringLiteral("Value V exists, overwrite(Yes/No)? ");
    const QString remove = QStringLiteral(
            "Permanently delete the registry key HKEY_CURRENT_USER\\Software\\Q (Yes/No)? ");
    // Rows share the key and run in order. The yes row stores new, so the later delete row expects
    // new, and the last row removes the key. End of input and n both count as no and give exit
    // code 1; y and Yes are accepted.
    const Row rows[] = {
            {"overwrite, end of input", add, {}, 1, overwrite, QStringLiteral("old")},
            {"overwrite, no", add, "n\n", 1, overwrite, QStringLiteral("old")},
            {"overwrite, yes", add, "y\n", 0, overwrite, QStringLiteral("new")},
            {"delete, end of input",
             {QStringLiteral("delete"), key},
             {},
             1,
             remove,
             QStringLiteral("new")},
            {"delete, yes", {QStringLiteral("delete"), key}, "Yes\n", 0, remove, QString()},
    };
    for (const Row &row : rows) {
        const RegRun run = Reg(row.args, row.input);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.name;
        // The question must come first in standard output.
        EXPECT_TRUE(run.out.startsWith(row.question)) << row.name << ": " << run.out.toStdString();
        if (row.valueAfter.isEmpty())
            EXPECT_FALSE(view.KeyExists(q)) << row.name;
        else
            EXPECT_EQ(view.ReadValue(q, QStringLiteral("v")), Sz(row.valueAfter)) << row.name;
    }
}

namespace {

TEST(BasaltReg, LinuxHelpSwitchesPrintTheUsage)
{
    TestHome home;
    // The output for /? is the reference. --help and -h must print the same text, exit with 0 and
    // write nothing to standard error.
    const RegRun slash = Reg({"/?"});
    for (const char *help : {"--help", "-h"}) {
        const RegRun run = Reg({help});
        EXPECT_EQ(run.exitCode, 0) << help;
        EXPECT_EQ(run.out, slash.out) << help;
        EXPECT_TRUE(run.out.startsWith("REG Operation")) << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
}

} // namespace
