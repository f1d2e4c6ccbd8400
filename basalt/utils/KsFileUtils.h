#pragma once

#include "basalt/basalt_export.h"
#include "platform/core/Variant.h"

#include <QString>

#include <cstdint>

class QIODevice;

// A read from an open file or stream that fails raises the platform's EReadError with "Stream read
// error. %s" and the system's reason.

// File names in the product's notation and the file checks of the updater.
//
// Names: "\" separates levels in the names the product exchanges (server replies, masks, shares);
// CheckPath and NormalizeFileName work on such texts and do not touch the file system. The
// functions that open files accept "\" or "/" and turn "\" into "/" first (Files.h).
// Any thread may call these functions.

// The path with a trailing "\" unless it is empty or already ends with one.
BASALT_EXPORT QString CheckPath(const QString &path);

// Every "/" becomes "\"; after the first character every pair of backslashes becomes one (so a
// "\\server" prefix keeps both); trailing backslashes are removed while two or more characters
// remain.
BASALT_EXPORT QString NormalizeFileName(const QString &name);

// The content of a file as a byte-array variant with bounds 0 to size - 1 (an empty array for an
// empty file); size receives the byte count. Raises EFOpenError when the file cannot be opened and
// EReadError when reading fails.
BASALT_EXPORT Variant GetByteArrayOfFileContent(const QString &name, int64_t &size);

// The zlib CRC-32 of everything a random-access stream holds, read from its start; the stream's
// position is put back. 0 for a missing (nullptr) or empty stream. Raises EReadError when reading
// fails.
BASALT_EXPORT uint32_t CRC32_Stream(QIODevice *stream);

// The CRC-32 of a file's content. The file is opened for reading only (other processes may read,
// write or delete it meanwhile). Raises EFOpenError / EReadError.
BASALT_EXPORT uint32_t CRC32_File(const QString &name);
