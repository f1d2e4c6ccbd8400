/*
 * Implements a reg.exe-like command line with the QUERY, ADD, DELETE, EXPORT and IMPORT operations
 * over RegistryView. RunRegCommand upper-cases the first argument and hands the rest to one
 * operation function. Each operation splits its arguments with ParseSwitches, resolves the key
 * with ParseKeyName, and reads or changes the registry through a RegistryView on the key's root.
 * Confirmation prompts read lines from the input stream, and results go to the output stream.
 * Failures are thrown as CommandError (or a platform Exception), and RunRegCommand turns them into
 * a message on the error stream and exit code 1.
 */
#include "tools/basalt-reg/RegCommand.h"

#include "platform/core/Exception.h"
#include "platform/registry/RegistryStore.h"
#include "tools/basalt-reg/RegFile.h"

#include <QFile>
#include <QSaveFile>

#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>

namespace {

// Messages that match reg.exe's own text, shared by several operations.
const char *const Success = "The operation completed successfully.";
const char *const NotFound
        = "ERROR: The system was unable to find the specified registry key or value.";
const char *const Canceled = "The operation was canceled by the user.";

// A failure with the message reg.exe prints for it; the usage hint names the operation.
struct CommandError
{
    // The complete line printed to the error stream.
    QString Message;
    // When set, RunRegCommand adds a line pointing at "REG <operation> /?".
    bool UsageHint = false;
};

[[noreturn]] void InvalidSyntax(const QString &detail = {})
{
    // detail is appended directly, so callers start it with a space, as in " Specify valid hex
    // values.".
    throw CommandError{QStringLiteral("ERROR: Invalid syntax.") + detail, true};
}

std::ostream &operator<<(std::ostream &os, const QString &text)
{
    // Lets QString messages be streamed into std::ostream; toStdString converts to UTF-8.
    return os << text.toStdString();
}

struct KeyName
{
    // 0 until ParseKeyName sets it; ParseKeyName either fills Root or throws.
    HKEY Root = 0;
    // Subkey levels below Root, with no empty entries; an empty list names the root itself.
    QStringList Path;
};

KeyName ParseKeyName(const QString &text)
{
    // Keys are upper case because the first path part is upper-cased before lookup, so "hkcu" and
    // "Hkey_Current_User" both match.
    static const std::map<QString, HKEY> roots{
            {QStringLiteral("HKCR"), HKEY_CLASSES_ROOT},
            {QStringLiteral("HKEY_CLASSES_ROOT"), HKEY_CLASSES_ROOT},
            {QStringLiteral("HKCU"), HKEY_CURRENT_USER},
            {QStringLiteral("HKEY_CURRENT_USER"), HKEY_CURRENT_USER},
            {QStringLiteral("HKLM"), HKEY_LOCAL_MACHINE},
            {QStringLiteral("HKEY_LOCAL_MACHINE"), HKEY_LOCAL_MACHINE},
            {QStringLiteral("HKU"), HKEY_USERS},
            {QStringLiteral("HKEY_USERS"), HKEY_USERS},
    };
    QStringList parts = text.split(u'\\');
    const auto root = roots.find(parts.takeFirst().toUpper());
    if (root == roots.end())
        throw CommandError{QStringLiteral("ERROR: Invalid key name."), true};
    // Example: "HKCU\Software\" splits into "HKCU", "Software", "" and ends as Software alone,
    // while plain "HKCU\" leaves an empty path.
    while (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast(); // a trailing backslash
    // Any empty part left is a doubled backslash, as in "HKCU\A\\B", and is rejected.
    if (parts.contains(QString()))
        throw CommandError{QStringLiteral("ERROR: Invalid key name."), true};
    return {root->second, parts};
}

// The name as stored among `names` (names compare ignoring case).
QString Spelled(const QStringList &names, const QString &name)
{
    // Returns the first case-insensitive match. If nothing matches, the name is returned as typed.
    for (const QString &stored : names) {
        if (stored.compare(name, Qt::CaseInsensitive) == 0)
            return stored;
    }
    return name;
}

// The key's path as stored (each level in the case it was created with).
QString DisplayName(const RegistryView &view, const QStringList &path)
{
    // Each level is looked up among the subkeys of the levels already resolved, so "hkcu\software"
    // prints as the root name followed by the stored spelling of "Software".
    QString name = RegistryRootName(view.Root());
    QStringList stored;
    for (const QString &level : path) {
        const QString spelled = Spelled(view.SubKeyNames(stored), level);
        stored << spelled;
        name += u'\\' + spelled;
    }
    return name;
}

// The switches of one operation: those that take a value, and plain flags. Anything else is a
// positional argument (so that file names beginning with "/" work).
struct Switches
{
    // Arguments that match neither list, kept in command-line order.
    QStringList Positional;
    // Switch names are stored lower-cased; Has and Value look up the literal they are given, so
    // callers pass lower-case names such as "/v".
    std::map<QString, QString> Values;
    std::set<QString> Flags;

    bool Has(const char *name) const
    {
        return Flags.count(QString::fromLatin1(name)) || Values.count(QString::fromLatin1(name));
    }
    std::optional<QString> Value(const char *name) const
    {
        const auto it = Values.find(QString::fromLatin1(name));
        return it == Values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
};

Switches ParseSwitches(const QStringList &args,
                       std::initializer_list<const char *> withValue,
                       std::initializer_list<const char *> flags)
{
    // Switches match ignoring case, so "/V" and "/v" are the same switch.
    const auto is = [](std::initializer_list<const char *> list, const QString &arg) {
        for (const char *s : list) {
            if (arg.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    Switches result;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString arg = args.at(i);
        const QString lower = arg.toLower();
        if (is(withValue, arg)) {
            // A value switch as the last argument, or any switch given twice in either form, is
            // invalid syntax.
            if (i + 1 >= args.size() || result.Values.count(lower) || result.Flags.count(lower))
                InvalidSyntax();
            // The next argument is taken as the value even if it starts with "/", so "/d /x"
            // stores "/x" as data.
            result.Values[lower] = args.at(++i);
        } else if (is(flags, arg)) {
            if (result.Flags.count(lower) || result.Values.count(lower))
                InvalidSyntax();
            result.Flags.insert(lower);
        } else {
            result.Positional << arg;
        }
    }
    return result;
}

bool AskYesNo(std::istream &in, std::ostream &out, const QString &question)
{
    // An answer counts as yes only if its first character is 'y' or 'Y'. An empty line or any
    // other answer is no.
    out << question << " (Yes/No)? " << std::flush;
    std::string answer;
    if (!std::getline(in, answer)) {
        // At end of input the newline keeps the caller's next message off the prompt line, and the
        // answer is treated as no.
        out << '\n';
        return false;
    }
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

QString TypeName(uint32_t type)
{
    // The index is the registry type number, REG_NONE 0 through REG_QWORD 11. Any larger number
    // prints REG_UNKNOWN.
    static const char *const names[] = {"REG_NONE",
                                        "REG_SZ",
                                        "REG_EXPAND_SZ",
                                        "REG_BINARY",
                                        "REG_DWORD",
                                        "REG_DWORD_BIG_ENDIAN",
                                        "REG_LINK",
                                        "REG_MULTI_SZ",
                                        "REG_RESOURCE_LIST",
                                        "REG_FULL_RESOURCE_DESCRIPTOR",
                                        "REG_RESOURCE_REQUIREMENTS_LIST",
                                        "REG_QWORD"};
    return type < std::size(names) ? QString::fromLatin1(names[type])
                                   : QStringLiteral("REG_UNKNOWN");
}

QString FormatData(const RegistryValue &value)
{
    switch (value.Type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return RegDecodeString(value.Data);
    case REG_DWORD:
    case REG_QWORD:
        // Lower-case hex with no padding, so a DWORD of 255 prints as 0xff.
        return QStringLiteral("0x") + QString::number(RegDecodeInteger(value.Data), 16);
    case REG_MULTI_SZ:
        // Items are joined with the two characters backslash and zero, the same default separator
        // ParseData splits on.
        return RegDecodeMultiString(value.Data).join(QStringLiteral("\\0"));
    default:
        // REG_BINARY, REG_NONE and every other type show their raw bytes as upper-case hex, e.g.
        // bytes 0A FF become 0AFF.
        return QString::fromLatin1(value.Data.toHex().toUpper());
    }
}

QString ValueLine(const QString &name, const RegistryValue &value)
{
    // Four spaces indent the line and separate name, type and data. The empty name is the default
    // value.
    return QStringLiteral("    %1    %2    %3")
            .arg(name.isEmpty() ? QStringLiteral("(Default)") : name,
                 TypeName(value.Type),
                 FormatData(value));
}

// The value a command names: /v NAME, /ve, or none.
std::optional<QString> ValueName(const Switches &s)
{
    // The result has three states: nullopt means the command names no value, an empty string means
    // the default value (/ve), and anything else is the /v name.
    if (s.Has("/v") && s.Has("/ve"))
        InvalidSyntax();
    if (s.Has("/ve"))
        return QString();
    return s.Value("/v");
}

int Query(const QStringList &args, std::ostream &out)
{
    const Switches s = ParseSwitches(args, {"/v"}, {"/ve", "/s"});
    if (s.Positional.size() != 1)
        InvalidSyntax();
    const KeyName key = ParseKeyName(s.Positional.at(0));
    const std::optional<QString> valueName = ValueName(s);
    const RegistryView view(key.Root);
    // The key must exist before any output, so a missing key prints only NotFound.
    if (!view.KeyExists(key.Path))
        throw CommandError{QString::fromLatin1(NotFound)};

    if (valueName) {
        int matches = 0;
        // A generic lambda cannot name itself, so it receives itself as self and recurses
        // depth-first through subkeys when /s is given.
        const auto visit = [&](const auto &self, const QStringList &path) -> void {
            if (const auto value = view.ReadValue(path, *valueName)) {
                out << '\n'
                    << DisplayName(view, path) << '\n'
                    << ValueLine(Spelled(view.ValueNames(path), *valueName), *value) << '\n';
                ++matches;
            } else if (!s.Has("/s") && valueName->isEmpty()) {
                out << '\n'
                    << DisplayName(view, path) << "\n    (Default)    REG_SZ    (value not set)\n";
                ++matches;
            }
            if (s.Has("/s")) {
                for (const QString &sub : view.SubKeyNames(path))
                    self(self, path + QStringList{sub});
            }
        };
        visit(visit, key.Path);
        // With /s the search summary is printed and 0 returned even when nothing matched. Without
        // /s, zero matches is an error.
        if (s.Has("/s"))
            out << "\nEnd of search: " << matches << " match(es) found.\n";
        else if (matches == 0)
            throw CommandError{QString::fromLatin1(NotFound)};
        else
            out << '\n';
        return 0;
    }

    // Prints the key header and then every value of one key.
    const auto printValues = [&](const QStringList &path) {
        out << '\n' << DisplayName(view, path) << '\n';
        for (const QString &name : view.ValueNames(path))
            out << ValueLine(name, *view.ReadValue(path, name)) << '\n';
    };
    if (s.Has("/s")) {
        const auto visit = [&](const auto &self, const QStringList &path) -> void {
            printValues(path);
            for (const QString &sub : view.SubKeyNames(path))
                self(self, path + QStringList{sub});
        };
        visit(visit, key.Path);
        return 0;
    }
    // Without /s, the values come first, then a blank line, then the full name of each immediate
    // subkey.
    printValues(key.Path);
    const QString base = DisplayName(view, key.Path);
    const QStringList subKeys = view.SubKeyNames(key.Path);
    out << '\n';
    for (const QString &sub : subKeys)
        out << base << '\\' << sub << '\n';
    return 0;
}

uint64_t ParseNumber(const QString &text, uint64_t max)
{
    bool ok = false;
    // A "0x" prefix (any case) selects hex, otherwise decimal. toULongLong fails on empty text,
    // signs and trailing characters. Example: "0x100000000" parses but exceeds max for a DWORD and
    // is rejected.
    const uint64_t value = text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
                                   ? text.mid(2).toULongLong(&ok, 16)
                                   : text.toULongLong(&ok, 10);
    if (!ok || value > max)
        InvalidSyntax(QStringLiteral(" Specify valid numeric values."));
    return value;
}

RegistryValue ParseData(const QString &typeName,
                        const QString &data,
                        const std::optional<QString> &separator)
{
    const QString type = typeName.toUpper();
    // A separator is allowed only for REG_MULTI_SZ and must be exactly one character.
    if (separator && (type != QStringLiteral("REG_MULTI_SZ") || separator->size() != 1))
        InvalidSyntax();
    if (type == QStringLiteral("REG_SZ"))
        return {REG_SZ, RegEncodeString(data)};
    if (type == QStringLiteral("REG_EXPAND_SZ"))
        return {REG_EXPAND_SZ, RegEncodeString(data)};
    if (type == QStringLiteral("REG_NONE"))
        return {REG_NONE, RegEncodeString(data)};
    if (type == QStringLiteral("REG_DWORD"))
        return {REG_DWORD, RegEncodeDword(uint32_t(ParseNumber(data, 0xFFFFFFFFu)))};
    if (type == QStringLiteral("REG_QWORD"))
        return {REG_QWORD, RegEncodeQword(ParseNumber(data, UINT64_MAX))};
    if (type == QStringLiteral("REG_BINARY")) {
        const QByteArray hex = data.toLatin1();
        const QByteArray bytes = QByteArray::fromHex(hex);
        // The round trip catches what fromHex would skip: only an even number of hex digits
        // passes, in either case ("0aFF" matches the lower-cased input). Empty data gives zero
        // bytes.
        if (hex.size() % 2 != 0 || bytes.size() * 2 != hex.size() || bytes.toHex() != hex.toLower())
            InvalidSyntax(QStringLiteral(" Specify valid hex values."));
        return {REG_BINARY, bytes};
    }
    if (type == QStringLiteral("REG_MULTI_SZ")) {
        // Empty data means an empty list. Otherwise "a\0b" gives two items, while "a\0\0b" or a
        // trailing separator yields an empty item and is rejected.
        const QStringList items = data.isEmpty() ? QStringList()
                                                 : data.split(separator ? *separator
                                                                        : QStringLiteral("\\0"));
        if (items.contains(QString()))
            InvalidSyntax(QStringLiteral(" An item of a REG_MULTI_SZ value cannot be empty."));
        return {REG_MULTI_SZ, RegEncodeMultiString(items)};
    }
    // Unknown type names end here; InvalidSyntax never returns, so no value is returned.
    InvalidSyntax();
}

int Add(const QStringList &args, std::istream &in, std::ostream &out)
{
    // Here /s takes a value (the multi-string separator), unlike QUERY, where /s is a flag.
    const Switches s = ParseSwitches(args, {"/v", "/t", "/s", "/d"}, {"/ve", "/f"});
    if (s.Positional.size() != 1)
        InvalidSyntax();
    const KeyName key = ParseKeyName(s.Positional.at(0));
    const std::optional<QString> valueName = ValueName(s);
    const RegistryView view(key.Root);
    if (!valueName) {
        // Without /v or /ve the command only creates the key, so data, type and separator switches
        // make no sense.
        if (s.Has("/t") || s.Has("/d") || s.Has("/s"))
            InvalidSyntax();
        if (!view.CreateKey(key.Path))
            throw CommandError{QStringLiteral("ERROR: Access is denied.")};
        out << Success << '\n';
        return 0;
    }
    // The data is parsed before any prompt, so bad input fails without asking.
    const RegistryValue value = ParseData(s.Value("/t").value_or(QStringLiteral("REG_SZ")),
                                          s.Value("/d").value_or(QString()),
                                          s.Value("/s"));
    // The overwrite prompt appears only when the value already exists and /f is absent. Declining
    // returns 1 without writing.
    if (!s.Has("/f") && view.ReadValue(key.Path, *valueName)) {
        const QString shown = valueName->isEmpty() ? QStringLiteral("(Default)") : *valueName;
        out << "Value " << shown << " exists, overwrite(Yes/No)? " << std::flush;
        std::string answer;
        if (!std::getline(in, answer) || answer.empty() || (answer[0] != 'y' && answer[0] != 'Y')) {
            out << '\n' << Canceled << '\n';
            return 1;
        }
    }
    if (!view.WriteValue(key.Path, *valueName, value, true))
        throw CommandError{QStringLiteral("ERROR: Access is denied.")};
    out << Success << '\n';
    return 0;
}

int Delete(const QStringList &args, std::istream &in, std::ostream &out)
{
    const Switches s = ParseSwitches(args, {"/v"}, {"/ve", "/va", "/f"});
    // /va deletes every value, so combining it with /v or /ve is invalid.
    if (s.Positional.size() != 1 || (s.Has("/va") && (s.Has("/v") || s.Has("/ve"))))
        InvalidSyntax();
    const KeyName key = ParseKeyName(s.Positional.at(0));
    const std::optional<QString> valueName = ValueName(s);
    const RegistryView view(key.Root);
    // Existence is checked before any prompt, so a missing key or value fails without asking.
    if (!view.KeyExists(key.Path))
        throw CommandError{QString::fromLatin1(NotFound)};
    // Computed once for the prompts, in stored spelling.
    const QString keyText = DisplayName(view, key.Path);
    const bool force = s.Has("/f");

    if (valueName) {
        if (!view.ReadValue(key.Path, *valueName))
            throw CommandError{QString::fromLatin1(NotFound)};
        const QString shown = valueName->isEmpty() ? QStringLiteral("(Default)") : *valueName;
        if (!force
            && !AskYesNo(in, out, QStringLiteral("Delete the registry value %1").arg(shown))) {
            out << Canceled << '\n';
            return 1;
        }
        if (!view.DeleteValue(key.Path, *valueName))
            throw CommandError{QStringLiteral("ERROR: Access is denied.")};
    } else if (s.Has("/va")) {
        if (!force
            && !AskYesNo(in,
                         out,
                         QStringLiteral("Delete all values under the registry key %1")
                                 .arg(keyText))) {
            out << Canceled << '\n';
            return 1;
        }
        // Individual delete results are not checked; success is printed whatever they return.
        for (const QString &name : view.ValueNames(key.Path))
            view.DeleteValue(key.Path, name);
    } else {
        // An empty path is the root itself, which is never deleted.
        if (key.Path.isEmpty())
            throw CommandError{QStringLiteral("ERROR: Access is denied.")};
        if (!force
            && !AskYesNo(in,
                         out,
                         QStringLiteral("Permanently delete the registry key %1").arg(keyText))) {
            out << Canceled << '\n';
            return 1;
        }
        if (!view.DeleteKey(key.Path))
            throw CommandError{QString::fromLatin1(NotFound)};
    }
    out << Success << '\n';
    return 0;
}

void CollectKey(const RegistryView &view,
                const QStringList &path,
                const QString &displayName,
                std::vector<RegFileKey> &keys)
{
    // Keys are appended in pre-order, each key before its subkeys, so a parent section always
    // comes before its children in the exported file.
    RegFileKey key;
    key.Path = displayName;
    for (const QString &name : view.ValueNames(path)) // the default value (empty name) sorts first
        key.Values.push_back({name, false, *view.ReadValue(path, name)});
    keys.push_back(key);
    for (const QString &sub : view.SubKeyNames(path))
        CollectKey(view, path + QStringList{sub}, displayName + u'\\' + sub, keys);
}

int Export(const QStringList &args, std::istream &in, std::ostream &out)
{
    const Switches s = ParseSwitches(args, {}, {"/y"});
    if (s.Positional.size() != 2)
        InvalidSyntax();
    const KeyName key = ParseKeyName(s.Positional.at(0));
    const QString fileName = s.Positional.at(1);
    const RegistryView view(key.Root);
    if (!view.KeyExists(key.Path))
        throw CommandError{QString::fromLatin1(NotFound)};
    // The key is checked before the prompt, so a missing key fails without touching the file.
    if (!s.Has("/y") && QFile::exists(fileName)
        && !AskYesNo(in, out, QStringLiteral("File %1 already exists. Overwrite").arg(fileName))) {
        out << Canceled << '\n';
        return 1;
    }
    std::vector<RegFileKey> keys;
    CollectKey(view, key.Path, DisplayName(view, key.Path), keys);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(FormatRegFile(keys)) < 0 || !file.commit())
        throw CommandError{
                QStringLiteral("ERROR: Cannot write \"%1\": %2").arg(fileName, file.errorString())};
    out << Success << '\n';
    return 0;
}

int Import(const QStringList &args, std::ostream &out)
{
    const Switches s = ParseSwitches(args, {}, {});
    if (s.Positional.size() != 1)
        InvalidSyntax();
    QFile file(s.Positional.at(0));
    if (!file.open(QIODevice::ReadOnly))
        throw CommandError{QStringLiteral(
                "ERROR: Error opening the file. There may be a disk or file system error.")};
    std::vector<RegFileKey> keys;
    try {
        keys = ParseRegFile(file.readAll());
    } catch (const ERegFileError &e) {
        // Parse errors are reported with the file name in front of the parser's message.
        throw CommandError{QStringLiteral("ERROR: %1: %2").arg(file.fileName(), e.Message())};
    }
    // Every key name is checked before the first change, so a bad script changes nothing.
    std::vector<std::pair<KeyName, const RegFileKey *>> targets;
    for (const RegFileKey &key : keys) {
        try {
            const KeyName name = ParseKeyName(key.Path);
            RegistryView check(name.Root);
            // targets keeps pointers into keys, which is not changed after parsing, so they stay
            // valid for the apply loop.
            targets.emplace_back(name, &key);
        } catch (const CommandError &) {
            throw CommandError{QStringLiteral("ERROR: %1: Line %2: invalid key name \"%3\"")
                                       .arg(file.fileName())
                                       .arg(key.Line)
                                       .arg(key.Path)};
        }
    }
    // Keys are applied in file order. A failure stops at that key, and keys already applied stay
    // changed.
    for (const auto &[name, key] : targets) {
        const RegistryView view(name.Root);
        if (key->Delete) {
            // A key marked for deletion is removed, and its result is not checked.
            view.DeleteKey(name.Path);
            continue;
        }
        bool ok = view.CreateKey(name.Path);
        for (const RegFileValue &value : key->Values) {
            if (value.Delete)
                view.DeleteValue(name.Path, value.Name);
            else
                ok = view.WriteValue(name.Path, value.Name, value.Value, true) && ok;
        }
        if (!ok)
            throw CommandError{QStringLiteral("ERROR: Error accessing the registry.")};
    }
    out << Success << '\n';
    return 0;
}

void Usage(const QString &operation, std::ostream &out)
{
    static const std::map<QString, const char *> usage{
            {QStringLiteral("QUERY"),
             "REG QUERY KeyName [/v ValueName | /ve] [/s]\n"
             "  /v   query the named value    /ve  query the default value\n"
             "  /s   query all sub-keys and values recursively\n"},
            {QStringLiteral("ADD"),
             "REG ADD KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f]\n"
             "  Type: REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD,\n"
             "        REG_BINARY, REG_NONE\n"
             "  /s   separator of REG_MULTI_SZ items (default \"\\0\")    /f  overwrite without "
             "asking\n"},
            {QStringLiteral("DELETE"),
             "REG DELETE KeyName [/v ValueName | /ve | /va] [/f]\n"
             "  /va  delete all values of the key    /f  delete without asking\n"},
            {QStringLiteral("EXPORT"),
             "REG EXPORT KeyName FileName [/y]\n  /y   overwrite an existing file without "
             "asking\n"},
            {QStringLiteral("IMPORT"), "REG IMPORT FileName\n"},
    };
    // Operation names arrive upper-cased from RunRegCommand. An unknown or empty name falls
    // through to the general usage.
    const auto it = usage.find(operation);
    if (it != usage.end()) {
        out << it->second;
        return;
    }
    out << "REG Operation [Parameter List]\n"
           "  Operation  == [ QUERY | ADD | DELETE | EXPORT | IMPORT ]\n"
           "  KeyName    == ROOTKEY\\SubKey, ROOTKEY one of HKCU, HKLM, HKCR\n"
           "                (or HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT)\n"
           "Type \"REG Operation /?\" for the usage of one operation.\n";
}

} // namespace

int RunRegCommand(const QStringList &args, std::istream &in, std::ostream &out, std::ostream &err)
{
    // value(0) yields an empty string when there are no arguments, which matches no operation and
    // ends in invalid syntax.
    const QString operation = args.value(0).toUpper();
    const QStringList rest = args.mid(1);
    try {
        // "REG /?" prints the general usage, and "REG ADD /?" that of ADD. An unknown operation
        // followed by "/?" also gets the general usage and returns 0.
        if (operation == QStringLiteral("/?")
            || (rest.size() == 1 && rest.at(0) == QStringLiteral("/?"))) {
            Usage(operation == QStringLiteral("/?") ? QString() : operation, out);
            return 0;
        }
        if (operation == QStringLiteral("QUERY"))
            return Query(rest, out);
        if (operation == QStringLiteral("ADD"))
            return Add(rest, in, out);
        if (operation == QStringLiteral("DELETE"))
            return Delete(rest, in, out);
        if (operation == QStringLiteral("EXPORT"))
            return Export(rest, in, out);
        if (operation == QStringLiteral("IMPORT"))
            return Import(rest, out);
        err << "ERROR: Invalid syntax.\nType \"REG /?\" for usage.\n";
        return 1;
    } catch (const CommandError &e) {
        // The usage hint names the operation as upper-cased here.
        err << e.Message << '\n';
        if (e.UsageHint)
            err << "Type \"REG " << operation << " /?\" for usage.\n";
    } catch (const Exception &e) {
        // Platform exceptions get the ERROR: prefix, and both kinds of failure return 1.
        err << "ERROR: " << e.Message() << '\n';
    }
    return 1;
}
