/*
 * Reads and writes the text form of registry scripts. Parsing decodes the bytes, splits them into
 * lines and requires the header before anything else. Each [KEY] line then opens a RegFileKey, and
 * each name=data line becomes a RegFileValue added to the last key opened. Any error throws
 * ERegFileError through Fail, with a 1-based line number. Formatting writes the keys in order and
 * lets FormatValue choose between the quoted, dword and hex forms for each value. The only state
 * carried from line to line is the current key and the ansi flag set by the header.
 */
#include "tools/basalt-reg/RegFile.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <QtEndian>

namespace {

const QString Header5 = QStringLiteral("Windows Registry Editor Version 5.00");
const QString Header4 = QStringLiteral("REGEDIT4");
// regedit wraps a hex line once it reaches this many characters.
constexpr int HexWrapColumn = 77;

QString Escape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out;
}

// A string value that text holds exactly: terminated by its only NUL, no line breaks.
bool IsPlainString(const QByteArray &data)
{
    // UTF-16 data needs an even byte count and at least one code unit for the terminating NUL. An
    // odd size cannot round-trip through a QString.
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    const QString text = RegDecodeString(data);
    // Decoding and re-encoding must give back the same bytes, so the quoted form reproduces the
    // data exactly. Line breaks are excluded because the parser splits the script on LF, so a
    // quoted value cannot span lines.
    return RegEncodeString(text) == data && !text.contains(u'\r') && !text.contains(u'\n');
}

// Each byte adds three columns to lineLength (two digits and a comma); the last byte has no comma.
// A wrap adds a backslash, CR LF and a two-space indent. For example, with the prefix "@=hex:" (6
// characters), the 24th byte brings the count to 6+72=78≥77, so the first line holds 24 bytes.
// Each continued line holds 25 bytes, because 2+75=77.
QString FormatHex(const QString &prefix, const QByteArray &data)
{
    QString line = prefix;
    qsizetype lineLength = prefix.size();
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Two lowercase hex digits with zero padding, so the byte 10 is written as 0a.
        line += QStringLiteral("%1").arg(uint8_t(data.at(i)), 2, 16, QChar(u'0'));
        if (i + 1 == data.size())
            break;
        line += u',';
        lineLength += 3;
        if (lineLength >= HexWrapColumn) {
            line += QStringLiteral("\\\r\n  ");
            lineLength = 2;
        }
    }
    return line;
}

QString FormatValue(const RegFileValue &v)
{
    // An empty name means the default value, written as @.
    const QString name = v.Name.isEmpty() ? QStringLiteral("@") : u'"' + Escape(v.Name) + u'"';
    const QByteArray &data = v.Value.Data;
    switch (v.Value.Type) {
    case REG_SZ:
        // A string that the quoted form cannot hold falls through to the hex(N) form below.
        if (IsPlainString(data))
            return name + QStringLiteral("=\"") + Escape(RegDecodeString(data)) + u'"';
        break;
    case REG_DWORD:
        // Only a value of exactly 4 bytes gets the dword form, written as 8 lowercase hex digits;
        // 255 becomes dword:000000ff.
        if (data.size() == 4)
            return name
                   + QStringLiteral("=dword:%1")
                             .arg(uint32_t(RegDecodeInteger(data)), 8, 16, QChar(u'0'));
        break;
    case REG_BINARY:
        return FormatHex(name + QStringLiteral("=hex:"), data);
    default:
        break;
    }
    // Any other type, and each fallback from above, is written with its type number in unpadded
    // lowercase hex. For example, type 11 gives hex(b):.
    return FormatHex(name + QStringLiteral("=hex(%1):").arg(v.Value.Type, 0, 16), data);
}

// Being noreturn, Fail lets the callers go on without a return or an else branch after it.
[[noreturn]] void Fail(int line, const QString &what)
{
    throw ERegFileError(QStringLiteral("Line %1: %2").arg(line).arg(what));
}

// A FF FE byte order mark selects UTF-16LE, and an EF BB BF mark selects UTF-8; each mark is
// stripped before decoding. Without a mark, the bytes are read as UTF-8, and if they are not valid
// UTF-8 they are read as Latin-1.
QString Decode(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        return decoder.decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    // Scripts from old systems are in an 8-bit code page; UTF-8 is tried first.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // Latin-1 maps each byte to the code point of the same value, so this fallback cannot fail.
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Reads a quoted text starting at `pos` (on the opening quote); leaves `pos` after the closing one.
QString ParseQuoted(const QString &line, qsizetype &pos, int lineNo)
{
    QString out;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line.at(pos);
        if (c == u'"') {
            ++pos;
            return out;
        }
        if (c == u'\\' && pos + 1 < line.size()
            && (line.at(pos + 1) == u'\\' || line.at(pos + 1) == u'"')) {
            out += line.at(++pos);
            continue;
        }
        out += c;
    }
    Fail(lineNo, QStringLiteral("missing closing quote"));
}

QByteArray ParseHexBytes(const QString &text, int lineNo)
{
    QByteArray bytes;
    // Empty parts are skipped, so a trailing comma or ",," is accepted and empty text gives an
    // empty array. Each part must be one or two hex digits: "1" gives 0x01, and "100" fails.
    const QStringList parts = text.split(u',', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString digits = part.trimmed();
        bool ok = false;
        const uint value = digits.toUInt(&ok, 16);
        if (!ok || digits.size() > 2 || value > 0xFF)
            Fail(lineNo, QStringLiteral("invalid hex data \"%1\"").arg(digits));
        bytes.append(char(value));
    }
    return bytes;
}

// Widens 8-bit text of an old script to the UTF-16 representation of the string types.
QByteArray WidenAnsi(const QByteArray &bytes)
{
    // Each byte becomes one little-endian 16-bit unit through Latin-1, so 0xE9 becomes E9 00. The
    // output is exactly twice the length of the input. A source byte 00 becomes 00 00, which keeps
    // a string's terminator.
    QByteArray wide(bytes.size() * 2, '\0');
    const QString text = QString::fromLatin1(bytes);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<char16_t>(text.at(i).unicode(), wide.data() + 2 * i);
    return wide;
}

} // namespace

std::vector<RegFileKey> ParseRegFile(const QByteArray &bytes)
{
    // Splitting on LF leaves the CR of CR LF line ends on each line; trimmed() below removes it.
    const QStringList lines = Decode(bytes).split(u'\n');
    std::vector<RegFileKey> keys;
    bool sawHeader = false;
    bool ansi = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNo = int(i + 1);
        QString line = lines.at(i).trimmed();
        // Blank lines and lines starting with ; are skipped, including those before the header.
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        // The first line that is neither blank nor a comment must be one of the two headers.
        // REGEDIT4 turns on the widening of string types in hex form.
        if (!sawHeader) {
            if (line != Header5 && line != Header4)
                Fail(lineNo, QStringLiteral("the file is not a registry script"));
            sawHeader = true;
            ansi = line == Header4;
            continue;
        }
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                Fail(lineNo, QStringLiteral("missing \"]\""));
            RegFileKey key;
            // The path is the text between the brackets. A leading '-' marks the key for deletion
            // and is removed, so [-HKEY_CURRENT_USER\X] gives the Path HKEY_CURRENT_USER\X with
            // Delete set.
            key.Path = line.mid(1, line.size() - 2);
            key.Delete = key.Path.startsWith(u'-');
            if (key.Delete)
                key.Path.remove(0, 1);
            key.Line = lineNo;
            keys.push_back(key);
            continue;
        }
        if (keys.empty())
            Fail(lineNo, QStringLiteral("a value comes before the first key"));

        RegFileValue value;
        qsizetype pos = 0;
        // For @ the name stays empty, meaning the default value. For a quoted name, ParseQuoted
        // leaves pos after the closing quote.
        if (line.at(0) == u'@')
            pos = 1;
        else if (line.at(0) == u'"')
            value.Name = ParseQuoted(line, pos, lineNo);
        else
            Fail(lineNo, QStringLiteral("unexpected text \"%1\"").arg(line));
        while (pos < line.size() && line.at(pos).isSpace())
            ++pos;
        if (pos >= line.size() || line.at(pos) != u'=')
            Fail(lineNo, QStringLiteral("missing \"=\""));
        QString data = line.mid(pos + 1).trimmed();

        // A deletion keeps the default-constructed Value.
        if (data == u'-') {
            value.Delete = true;
        } else if (data.startsWith(u'"')) {
            qsizetype p = 0;
            value.Value = {REG_SZ, RegEncodeString(ParseQuoted(data, p, lineNo))};
        } else if (data.startsWith(QStringLiteral("dword:"), Qt::CaseInsensitive)) {
            // Takes one to eight hex digits after "dword:", so "dword:ff" gives 255; nine digits
            // are rejected even if they have leading zeros.
            const QString digits = data.mid(6);
            bool ok = false;
            const uint32_t dword = digits.toUInt(&ok, 16);
            if (!ok || digits.size() > 8)
                Fail(lineNo, QStringLiteral("invalid dword \"%1\"").arg(digits));
            value.Value = {REG_DWORD, RegEncodeDword(dword)};
        } else if (data.startsWith(QStringLiteral("hex"), Qt::CaseInsensitive)) {
            // Long hex data goes on over the following lines, each one ending with "\".
            while (data.endsWith(u'\\')) {
                // The continuation lines are consumed by advancing i, so the outer loop skips
                // them. An error is reported against the line where the value began.
                data.chop(1);
                if (++i >= lines.size())
                    Fail(lineNo, QStringLiteral("the file ends inside a continued line"));
                data += lines.at(i).trimmed();
            }
            // The text before the colon, in lower case, picks the type: "hex" means REG_BINARY,
            // and "hex(2)" means type 2. Any other prefix, or "hex(...)" with no colon, fails.
            const qsizetype colon = data.indexOf(u':');
            const QString kind = data.left(colon).toLower();
            uint32_t type = REG_BINARY;
            if (kind != QStringLiteral("hex")) {
                bool ok = false;
                type = kind.startsWith(QStringLiteral("hex(")) && kind.endsWith(u')')
                               ? kind.mid(4, kind.size() - 5).toUInt(&ok, 16)
                               : 0;
                if (!ok || colon < 0)
                    Fail(lineNo, QStringLiteral("invalid value type \"%1\"").arg(kind));
            }
            QByteArray raw = ParseHexBytes(data.mid(colon + 1), lineNo);
            // REGEDIT4 scripts hold string types as 8-bit text. Widening them gives the same
            // UTF-16 layout as a version 5.00 script.
            if (ansi && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ))
                raw = WidenAnsi(raw);
            value.Value = {type, raw};
        } else {
            Fail(lineNo, QStringLiteral("invalid value data \"%1\"").arg(data));
        }
        keys.back().Values.push_back(value);
    }
    if (!sawHeader)
        Fail(1, QStringLiteral("the file is not a registry script"));
    return keys;
}

QByteArray FormatRegFile(const std::vector<RegFileKey> &keys)
{
    // Every key section is preceded by a blank line, and the text ends with a blank line. All line
    // ends are CR LF.
    QString text = Header5 + QStringLiteral("\r\n");
    for (const RegFileKey &key : keys) {
        text += QStringLiteral("\r\n[") + key.Path + QStringLiteral("]\r\n");
        for (const RegFileValue &value : key.Values)
            text += FormatValue(value) + QStringLiteral("\r\n");
    }
    text += QStringLiteral("\r\n");
    // WriteBom puts FF FE in front of the encoded text, which Decode recognises when the file is
    // read back.
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder.encode(text);
}
