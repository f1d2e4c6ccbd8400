#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The version resource of a program or library: the block that qor_embed_version (cmake/
// QorVersion.cmake) puts into the ELF section ".qor_version" of our executables and shared
// libraries. Files without that block have no version resource.

// The fixed part: the numeric versions, each as two 32-bit words (major << 16 | minor,
// release << 16 | build).
struct TVersionFixedInfo
{
    uint32_t Signature = 0; // 0xFEEF04BD
    uint32_t StrucVersion = 0;
    uint32_t FileVersionMS = 0;
    uint32_t FileVersionLS = 0;
    uint32_t ProductVersionMS = 0;
    uint32_t ProductVersionLS = 0;
    uint32_t FileFlagsMask = 0;
    uint32_t FileFlags = 0;
    uint32_t FileOS = 0;
    uint32_t FileType = 0; // 1 executable, 2 library
    uint32_t FileSubtype = 0;
    uint32_t FileDateMS = 0;
    uint32_t FileDateLS = 0;
};

// A language and code page under which a string table is listed.
struct TVersionTranslation
{
    uint16_t Language = 0;
    uint16_t CodePage = 0;

    // Eight hexadecimal digits, language first: "041904E3".
    QString Key() const;
    bool operator==(const TVersionTranslation &) const = default;
};

struct TVersionString
{
    QString Name;
    QString Value;
};

struct TVersionStringTable
{
    TVersionTranslation Translation;
    QList<TVersionString> Strings; // in the order of the block
};

struct TVersionResource
{
    qsizetype Size = 0; // bytes of the block in the file
    TVersionFixedInfo FixedInfo;
    QList<TVersionStringTable> Tables;

    // The translations in the order of their tables; the first is the one to read by default.
    QList<TVersionTranslation> Translations() const;
    // The value `name` in the table of the translation `key` (eight hex digits, either case);
    // names compare ignoring case. A null QString when there is no such table or value.
    QString Value(const QString &key, const QString &name) const;
};

// Reads the version resource of a file, of the running program when `fileName` is empty. Nothing
// when the file is missing or unreadable, is not an ELF file, has no ".qor_version" section, or its
// block is truncated or malformed. Never raises. Any thread.
std::optional<TVersionResource> ReadVersionResource(const QString &fileName);
