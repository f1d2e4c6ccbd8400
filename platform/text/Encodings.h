#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

// The text encodings the product reads and writes, and the conversions between them and QString.
//
// Ansi stands for "the product's ANSI code page", the single-byte code page of the Windows clients
// the server also serves: Windows-1251 unless BASALT_ANSI_CODEPAGE names another one (1251, 1252 or
// 65001 for UTF-8; an unknown value falls back to 1251). It is resolved at each conversion.
// Locale is the encoding of the user's locale (UTF-8 in practice) and is used for local text files.
//
// Characters that the single-byte code pages cannot represent become '?' (one per code point).
// Malformed UTF-8 and an odd trailing byte of UTF-16 decode to U+FFFD. Every function is
// reentrant and may be called from any thread; none raises.
enum class TEncoding : uint8_t {
    UTF8,
    UTF16LE,
    UTF16BE,
    Windows1251,
    Windows1252,
    Locale,
    Ansi,
};

// The code page BASALT_ANSI_CODEPAGE selects: 1251, 1252 or 65001.
int AnsiCodePage();
// The concrete encoding behind TEncoding::Ansi.
TEncoding AnsiEncoding();
// The encoding of a Windows code page number, if it is one of ours.
std::optional<TEncoding> EncodingForCodePage(int codePage);
// Ansi resolved to its concrete encoding; every other value unchanged.
TEncoding ResolveEncoding(TEncoding encoding);

QByteArray EncodeText(QStringView text, TEncoding encoding);
QString DecodeText(QByteArrayView bytes, TEncoding encoding);

// The byte-order mark an encoding writes in front of a file; empty for those without one.
QByteArrayView EncodingPreamble(TEncoding encoding);

// A byte-order mark found at the start of a buffer.
struct TBomInfo
{
    TEncoding Encoding;
    int Length; // bytes of the mark
};
// Recognises the UTF-8 (EF BB BF), UTF-16LE (FF FE) and UTF-16BE (FE FF) marks.
std::optional<TBomInfo> DetectBom(QByteArrayView bytes);

struct TDecodedText
{
    QString Text;
    TEncoding Encoding; // the encoding used: the mark's, else the fallback
    bool HadBom;
};
// Decodes by the byte-order mark when there is one (the mark is not part of the text), else
// with the fallback.
TDecodedText DecodeDetectingBom(QByteArrayView bytes, TEncoding fallback);
