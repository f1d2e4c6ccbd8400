/*
 * Keeps an INI file in memory as an ordered list of sections, each holding its own string list of
 * lines, and writes it back only when UpdateFile is called. The constructor decodes the file once
 * and feeds its lines through SetStrings, which normalises them; GetStrings rebuilds the text the
 * other way. Key access finds the section through IndexOfSection and the key through the section
 * list's name lookup; numbers and booleans are stored as strings.
 */
#include "platform/text/IniFile.h"

#include "platform/core/Exception.h"
#include "platform/text/TextUtils.h"

#include <QFile>

namespace {

int DigitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

std::optional<int> ParseInteger(const QString &text)
{
    // Only leading spaces are skipped; a trailing space is not a digit and makes the whole value
    // fail, e.g. "12 " gives no value.
    qsizetype p = 0;
    const qsizetype size = text.size();
    while (p < size && text[p] == u' ')
        ++p;
    bool negative = false;
    if (p < size && (text[p] == u'-' || text[p] == u'+'))
        negative = text[p++] == u'-';
    int base = 10;
    // Both "$" and "0x" select hexadecimal and may follow a sign, so "-$1" is -1.
    if (p < size && text[p] == u'$') {
        base = 16;
        ++p;
    } else if (p + 1 < size && text[p] == u'0' && (text[p + 1] == u'x' || text[p + 1] == u'X')) {
        base = 16;
        p += 2;
    }
    if (p == size)
        return std::nullopt;
    // Hexadecimal covers all 32 bits ("$FFFFFFFF" is -1); decimal stays within the int range.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    uint64_t magnitude = 0;
    for (; p < size; ++p) {
        const int digit = DigitValue(text[p], base);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        // Checked after each digit, so the 64-bit accumulator never overflows and the first digit
        // past the limit ends parsing.
        if (magnitude > limit)
            return std::nullopt;
    }
    // Unsigned negation lets the most negative int through: "-2147483648" has magnitude
    // 0x80000000, and 0 minus it is still 0x80000000, read back as INT_MIN.
    const auto bits = uint32_t(negative ? 0u - uint32_t(magnitude) : uint32_t(magnitude));
    return int32_t(bits);
}

QString DecodeIniBytes(const QByteArray &bytes, TEncoding &encoding, bool &hadBom)
{
    if (const std::optional<TBomInfo> bom = DetectBom(bytes)) {
        encoding = bom->Encoding;
        hadBom = true;
        return DecodeText(QByteArrayView(bytes).sliced(bom->Length), encoding);
    }
    hadBom = false;
    // Without a mark, valid UTF-8 (pure ASCII included) is taken as UTF-8, otherwise the ANSI code
    // page; the choice is reported back so UpdateFile writes the same encoding.
    encoding = QByteArrayView(bytes).isValidUtf8() ? TEncoding::UTF8 : TEncoding::Ansi;
    return DecodeText(bytes, encoding);
}

} // namespace

TMemIniFile::TMemIniFile(const QString &fileName, std::optional<TEncoding> encoding)
    : FFileName(fileName)
{
    if (encoding)
        FEncoding = *encoding;
    // A missing file or empty name gives an empty ini and no error; only an existing file that
    // cannot be opened raises.
    if (fileName.isEmpty() || !QFile::exists(fileName))
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(
                QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    QString text;
    if (encoding) {
        const QByteArrayView preamble = EncodingPreamble(*encoding);
        // With an explicit encoding only that encoding's own mark is recognised and stripped; its
        // presence decides whether UpdateFile writes a mark again.
        FWriteBOM = !preamble.isEmpty() && bytes.startsWith(preamble);
        text = DecodeText(QByteArrayView(bytes).sliced(FWriteBOM ? preamble.size() : 0), *encoding);
    } else {
        text = DecodeIniBytes(bytes, FEncoding, FWriteBOM);
    }
    TStringList lines;
    lines.SetText(text);
    SetStrings(lines);
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::Clear()
{
    FSections.clear();
}

int TMemIniFile::IndexOfSection(const QString &section) const
{
    for (size_t i = 0; i < FSections.size(); ++i)
        if (AnsiCompareText(FSections[i].Name, section) == 0)
            return int(i);
    return -1;
}

TStringList &TMemIniFile::SectionLines(const QString &section)
{
    const int index = IndexOfSection(section);
    if (index >= 0)
        return *FSections[index].Lines;
    // An unknown section is created at the end, so writing to it adds it.
    FSections.push_back({section, std::make_unique<TStringList>()});
    return *FSections.back().Lines;
}

void TMemIniFile::GetStrings(TStrings &list) const
{
    TStringsUpdate update(list);
    list.Clear();
    // Each section is followed by one empty line; comments and lines outside sections were dropped
    // on load and do not come back.
    for (const TSection &section : FSections) {
        list.Add(u'[' + section.Name + u']');
        list.AddStrings(*section.Lines);
        list.Add(QString());
    }
}

void TMemIniFile::SetStrings(const TStrings &list)
{
    Clear();
    TStringList *lines = nullptr;
    const int count = list.Count();
    for (int i = 0; i < count; ++i) {
        const QString line = Trim(list.Strings(i));
        // Lines are trimmed, and blank lines and ";" comments are discarded, so they are lost when
        // the file is written back.
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // A section named twice is one section: its second half must not be unreachable.
            lines = &SectionLines(Trim(line.mid(1, line.size() - 2)));
        } else if (lines) {
            // Lines before the first header have no section and are dropped; spaces around the
            // first "=" are removed, e.g. " a = b " is stored as "a=b".
            const qsizetype equals = line.indexOf(u'=');
            if (equals >= 0)
                lines->Add(Trim(line.left(equals)) + u'=' + Trim(line.mid(equals + 1)));
            else
                lines->Add(line);
        }
    }
}

bool TMemIniFile::SectionExists(const QString &section) const
{
    return IndexOfSection(section) >= 0;
}

bool TMemIniFile::ValueExists(const QString &section, const QString &ident) const
{
    TStringList idents;
    ReadSection(section, idents);
    return idents.IndexOf(ident) >= 0;
}

void TMemIniFile::ReadSections(TStrings &sections) const
{
    TStringsUpdate update(sections);
    sections.Clear();
    for (const TSection &section : FSections)
        sections.Add(section.Name);
}

void TMemIniFile::ReadSection(const QString &section, TStrings &idents) const
{
    TStringsUpdate update(idents);
    idents.Clear();
    const int index = IndexOfSection(section);
    if (index < 0)
        return;
    const TStringList &lines = *FSections[index].Lines;
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = lines.Strings(i);
        idents.Add(line.contains(u'=') ? lines.Names(i) : line);
    }
}

void TMemIniFile::ReadSectionValues(const QString &section, TStrings &values) const
{
    TStringsUpdate update(values);
    values.Clear();
    const int index = IndexOfSection(section);
    if (index >= 0)
        values.AddStrings(*FSections[index].Lines);
}

QString TMemIniFile::ReadString(const QString &section,
                                const QString &ident,
                                const QString &def) const
{
    const int index = IndexOfSection(section);
    if (index < 0)
        return def;
    const TStringList &lines = *FSections[index].Lines;
    // IndexOfName finds the first matching line, so a key repeated in a section reads its first
    // value.
    const int line = lines.IndexOfName(ident);
    return line >= 0 ? lines.ValueFromIndex(line) : def;
}

void TMemIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    TStringList &lines = SectionLines(section);
    const QString line = ident + u'=' + value;
    const int index = lines.IndexOfName(ident);
    if (index >= 0)
        lines.SetStrings(index, line);
    else
        lines.Add(line);
}

int TMemIniFile::ReadInteger(const QString &section, const QString &ident, int def) const
{
    return ParseInteger(ReadString(section, ident, QString())).value_or(def);
}

void TMemIniFile::WriteInteger(const QString &section, const QString &ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

bool TMemIniFile::ReadBool(const QString &section, const QString &ident, bool def) const
{
    // The default goes through as 1 or 0, and any nonzero integer is true; text that is not an
    // integer, such as "true", yields the default.
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TMemIniFile::ReadFloat(const QString &section, const QString &ident, double def) const
{
    QString text = Trim(ReadString(section, ident, QString()));
    // Files written under a Russian locale use the decimal comma.
    if (!text.contains(u'.'))
        text.replace(u',', u'.');
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : def;
}

void TMemIniFile::EraseSection(const QString &section)
{
    const int index = IndexOfSection(section);
    if (index >= 0)
        FSections.erase(FSections.begin() + index);
}

void TMemIniFile::DeleteKey(const QString &section, const QString &ident)
{
    const int index = IndexOfSection(section);
    if (index < 0)
        return;
    TStringList &lines = *FSections[index].Lines;
    const int line = lines.IndexOfName(ident);
    if (line >= 0)
        lines.Delete(line);
}

void TMemIniFile::UpdateFile() const
{
    TStringList lines;
    GetStrings(lines);
    // The encoding and mark decided at load time are reused, so the file is written back in the
    // form it was read unless the caller passed another encoding.
    lines.SetWriteBOM(FWriteBOM);
    lines.SaveToFile(FFileName, FEncoding);
}
