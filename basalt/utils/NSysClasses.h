#pragma once

#include "basalt/basalt_export.h"
#include "platform/text/Encodings.h"

#include <QByteArray>
#include <QString>

#include <optional>

class TStream;

// Stream and design-time helpers.

// Whether the code runs inside a form designer. The library is never hosted by one on this
// system, so the answer is always false.
BASALT_EXPORT bool IsDesignTime();

// Whole-stream reads and writes. The stream and file errors of the platform propagate.
struct BASALT_EXPORT TfxStreamPr
{
    // The whole stream from position 0.
    static QByteArray LoadBytes(TStream &stream);
    // Writes the bytes at the stream's position, or at its end when append is set.
    static void SaveBytes(TStream &stream, const QByteArray &bytes, bool append);
    // Appends to an existing file when append is set; otherwise (or when the file does not exist)
    // creates the file with the bytes.
    static void SaveBytes(const QString &fileName, const QByteArray &bytes, bool append);
    // The whole stream decoded: a byte-order mark decides the encoding (and is not part of the
    // text); without one the given encoding is used, or the ANSI code page when none is given.
    static QString LoadText(TStream &stream, std::optional<TEncoding> encoding = std::nullopt);
    // Creates the file and copies the whole stream (from position 0) into it.
    static void SaveToFile(TStream &stream, const QString &fileName);
    // Writes the text's UTF-16LE code units (two bytes per character, no byte-order mark) at the
    // stream's position, as the text is held in memory.
    static void WriteStr(TStream &stream, const QString &text);
};
