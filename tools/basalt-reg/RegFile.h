#pragma once

#include "platform/core/Exception.h"
#include "platform/registry/RegistryStore.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The .reg text format of registry exports, as regedit writes and reads it.

// A .reg file that cannot be read; the message names the line.
QOR_DECLARE_EXCEPTION(ERegFileError, Exception);

struct RegFileValue
{
    QString Name;        // empty for the default value
    bool Delete = false; // "name"=-
    RegistryValue Value;
};

// One [KEY] section of a script.
struct RegFileKey
{
    QString Path;        // as written, with its root key name
    bool Delete = false; // [-KEY]
    std::vector<RegFileValue> Values;
    int Line = 0;
};

// Reads a script: UTF-16LE with a BOM or UTF-8 (with or without a BOM), the version 5.00 header
// or "REGEDIT4" (whose string types in hex form are 8-bit text), comments, continued hex lines.
// Raises ERegFileError.
std::vector<RegFileKey> ParseRegFile(const QByteArray &bytes);

// Writes a version 5.00 script: UTF-16LE with a BOM, CR LF line ends, hex data wrapped at
// regedit's width. Values that text cannot hold exactly (a string with a line break or without its
// terminating NUL, a DWORD that is not 4 bytes) are written in hex form with their type number.
// Values of a key are written in the order given; Delete flags are ignored.
QByteArray FormatRegFile(const std::vector<RegFileKey> &keys);
