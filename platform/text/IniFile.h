#pragma once

#include "platform/text/Encodings.h"
#include "platform/text/StringList.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// An ini file held in memory: sections of key=value lines, such as the client's connection
// settings. Section and key names compare ignoring case and keep their case. Nothing touches the
// disk except the constructor (which reads the file when it exists) and UpdateFile.
//
// Reading a file: a missing file gives an empty ini. Its encoding is taken from a byte-order mark;
// without one the text is UTF-8 when it is valid UTF-8, else the ANSI code page (ini files copied
// from the Windows clients). UpdateFile writes it back in the same encoding, with a byte-order
// mark only when the file had one; a new file is UTF-8. An encoding given to the constructor is
// used instead of the detection.
//
// Parsing (SetStrings): lines are trimmed of blanks and control characters; empty lines and lines
// starting with ';' are dropped; "[name]" starts a section (the name trimmed; a section that
// appears twice is one section); blanks around the first '=' of a key line are dropped; lines
// before the first section are ignored. Values are kept as written (no quotes removed).
//
// Errors: UpdateFile raises EFCreateError when the file cannot be written. Reads never raise.
// Threads: one thread at a time.
class TMemIniFile
{
public:
    explicit TMemIniFile(const QString &fileName = QString(),
                         std::optional<TEncoding> encoding = std::nullopt);
    ~TMemIniFile();
    TMemIniFile(const TMemIniFile &) = delete;
    TMemIniFile &operator=(const TMemIniFile &) = delete;

    QString FileName() const { return FFileName; }

    void Clear();
    // The whole ini as lines: "[section]", its key lines, an empty line after each section.
    void GetStrings(TStrings &list) const;
    // Replaces the contents by the parsed lines.
    void SetStrings(const TStrings &list);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &ident) const;
    // Section names in file order.
    void ReadSections(TStrings &sections) const;
    // Key names of a section in file order (a line without '=' counts as a name).
    void ReadSection(const QString &section, TStrings &idents) const;
    // The key=value lines of a section.
    void ReadSectionValues(const QString &section, TStrings &values) const;

    // The value of the first line with that key; the default when the section or the key is
    // missing (an empty value is a value).
    QString ReadString(const QString &section, const QString &ident, const QString &def) const;
    // Adds the section and the key when missing; an empty value keeps the key.
    void WriteString(const QString &section, const QString &ident, const QString &value);
    // Decimal, or hexadecimal with "$" or "0x"; the default when not a 32-bit integer.
    int ReadInteger(const QString &section, const QString &ident, int def) const;
    void WriteInteger(const QString &section, const QString &ident, int value);
    // A boolean is stored as an integer: "0" is false, any other integer true; text such as
    // "TRUE" is not an integer and gives the default.
    bool ReadBool(const QString &section, const QString &ident, bool def) const;
    void WriteBool(const QString &section, const QString &ident, bool value);
    // '.' or ',' as the decimal separator, surrounding blanks allowed; else the default.
    double ReadFloat(const QString &section, const QString &ident, double def) const;

    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &ident);

    // Writes the ini to FileName.
    void UpdateFile() const;

private:
    struct TSection
    {
        QString Name;
        std::unique_ptr<TStringList> Lines; // key=value lines, compared ignoring case
    };

    int IndexOfSection(const QString &section) const;
    // The lines of a section, which is added at the end when missing.
    TStringList &SectionLines(const QString &section);

    QString FFileName;
    TEncoding FEncoding = TEncoding::UTF8;
    bool FWriteBOM = false;
    std::vector<TSection> FSections;
};
