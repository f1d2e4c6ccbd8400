#pragma once

#include "basalt/basalt_export.h"
#include "basalt/utils/NSysUtils.h"
#include "platform/core/Variant.h"
#include "platform/text/Encodings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <initializer_list>
#include <mutex>

class TStrings;
class TStringList;

// Text helpers shared by the library units and the client modules: string arrays, padding and
// cutting, brackets, quoting and delimited lists, key substitution, line breaks, MIME Base64 and a
// comparer in a code page's byte order. Positions are 1-based, array indexes 0-based. A character
// set is passed as the characters of a text (u"+-"). Free functions without state; any thread may
// call them.

// ---- String arrays ----
BASALT_EXPORT TStringArray StringArray(std::initializer_list<QString> values);
BASALT_EXPORT TStringArray emptyStringArray();
// The items joined; the delimiter goes before every item once the result is not empty.
BASALT_EXPORT QString ArrayToString(const TStringArray &values, const QString &delim);
BASALT_EXPORT void AddArrayString(TStringArray &arr, const QString &text);
// Index 0..length; Exception "Error in ArrayInsert. Insertion index = %d. Array length = %d".
BASALT_EXPORT void ArrayInsert(TStringArray &arr, int index, const QString &text);
// Index inside the array; Exception "Error in ArrayDelete. Deletion index = %d. Array length = %d".
BASALT_EXPORT void ArrayDelete(TStringArray &arr, int index);
// The first item equal ignoring case; -1 when none.
BASALT_EXPORT int ArrayFind(const TStringArray &values, const QString &text);
// One step of walking two lists side by side: 4 both exhausted; 2 only `a` exhausted; 3 only `b`
// exhausted; 1 a[i] equals b[j] ignoring case (advance both); else 2 when b[j] is nowhere in `a`
// (advance j), else 3 (advance i).
BASALT_EXPORT int ArraySyncStep(const TStringArray &a, const TStringArray &b, int i, int j);
BASALT_EXPORT TStringArray ListToStrArray(const TStrings &list);
// The texts of a variant array from its low to its high bound; a single variant gives one text.
BASALT_EXPORT TStringArray VarArrayToArrayOfString(const Variant &v);

// ---- Cutting and padding ----
// Writes exactly `len` characters (negative counts as 0) into the caller's buffer: the text cut
// or padded with `ch`. No terminating zero is written.
BASALT_EXPORT void AdjustStrBuf(const QString &text, int len, QChar ch, QChar *buffer);
BASALT_EXPORT QString AdjustStr(const QString &text, int len, QChar ch = u' ');
BASALT_EXPORT void ResizeStr(QString &text, int len, QChar ch = u' ');
BASALT_EXPORT void EnlargeStr(QString &text, int len, QChar ch = u' ');
// Copy(text, index, count) padded with blanks to `count` characters.
BASALT_EXPORT QString PadCopy(const QString &text, int index, int count);
// The characters from `from` up to but not including `to`.
BASALT_EXPORT QString RangeCopy(const QString &text, int from, int to);
BASALT_EXPORT QString GetBeginStr(const QString &text, int n);
BASALT_EXPORT QString GetEndStr(const QString &text, int n);
BASALT_EXPORT QString removeLeft(const QString &text, int n);
// Deletes `count` characters at `index` and inserts `part` there.
BASALT_EXPORT void ReplaceSubstring(QString &text, int index, int count, const QString &part);
// `len` characters taken from the buffer.
BASALT_EXPORT QString BufStr(const QChar *buffer, int len);
BASALT_EXPORT QString Replicate(int n, QChar ch);

// ---- Brackets ----
// The closing bracket of "(", "[", "{" and the opening one of ")", "]", "}"; 0 for others.
BASALT_EXPORT QChar GetOppositeBracket(QChar ch);
// The opening brackets of a set, or its closing brackets when it holds no opening one.
BASALT_EXPORT QString CheckBracketChars(QStringView chars);
BASALT_EXPORT QSet<QChar> CheckBracketCharsSet(const QSet<QChar> &chars);
// The opposite brackets of the brackets in the set.
BASALT_EXPORT QSet<QChar> GetOppositeBracketSet(const QSet<QChar> &chars);

// ---- Tests and trimming ----
BASALT_EXPORT bool _sameStr(const QString &a, const QString &b, bool ignoreCase = true);
BASALT_EXPORT QString TrimCharsLeft(const QString &text, QStringView chars);
BASALT_EXPORT QString TrimCharsRight(const QString &text, QStringView chars);
BASALT_EXPORT QString TrimChars(const QString &text, QStringView chars);
BASALT_EXPORT bool StrBeginWith(const QString &text, const QString &part);
BASALT_EXPORT bool StrEndsWith(const QString &text, const QString &part);
BASALT_EXPORT QString ReplacePrefix(const QString &text,
                                    const QString &oldPrefix,
                                    const QString &newPrefix);
BASALT_EXPORT QString ReplaceSuffix(const QString &text,
                                    const QString &oldSuffix,
                                    const QString &newSuffix);
// Whether any / every character of the text is in the set (an empty text contains only).
BASALT_EXPORT bool Contains(const QString &text, QStringView chars);
BASALT_EXPORT bool ContainsOnly(const QString &text, QStringView chars);
// The position of the next `part` at or after `start`; `start` for an empty part; -1 when start
// is negative or beyond the text, or nothing is found.
BASALT_EXPORT int NextPos(const QString &part, const QString &text, int start);
// How many characters from `from` to `to` (both included, clamped to the text) are in the set.
BASALT_EXPORT int CharCountRange(const QString &text, int from, int to, QStringView chars);

// ---- Joining and conversion ----
// a + delim + b, the delimiter only when both are not empty.
BASALT_EXPORT QString ConcatDelimited(const QString &a, const QString &b, const QString &delim);
BASALT_EXPORT QString StrVarArrayToString(const Variant &v, const QString &delim);
// `b` when `a` is empty; a + "," + b when `b` is not; else `a`.
BASALT_EXPORT QString MergeParams(const QString &a, const QString &b);
// Two upper-case hex digits of the low byte of each character, separated by blanks.
BASALT_EXPORT QString StringToHex(const QString &text);
BASALT_EXPORT QString BooleanStr(bool b);
// "true" / "false" ignoring case, else the default.
BASALT_EXPORT bool StrToBoolean(const QString &text, bool defaultValue);
// Every LF not preceded by CR becomes CR LF.
BASALT_EXPORT QString LF2CRLF(const QString &text);
// Every CR is removed.
BASALT_EXPORT QString CRLF2LF(const QString &text);

// ---- Quoting and delimited lists ----
// At least two characters, the first and last being q.
BASALT_EXPORT bool isQuoted(const QString &text, QChar q = u'"');
// The inner text with doubled q made single, when quoted; else the text.
BASALT_EXPORT QString getUnquoted(const QString &text, QChar q = u'"');
// q + text with q doubled + q, when the text contains a blank or q; else the text.
BASALT_EXPORT QString getQuoted(const QString &text, QChar q = u'"');
// Items joined by the delimiter; items with blanks, double quotes or the delimiter in double
// quotes with inner quotes doubled.
BASALT_EXPORT QString StrArrayToStr(const TStringArray &arr, QChar delim);
// Splits at every delimiter exactly: blanks and quotes inside items are kept as they are.
BASALT_EXPORT TStringArray StrToStrArray(const QString &text, QChar delim);
// Every quote doubled, every delimiter made quote + delim + quote, the whole in quotes; an empty
// text stays empty. A string list parsing the result splits at exactly the delimiters.
BASALT_EXPORT QString EscapeDelimitedString(const QString &text, QChar quote, QChar delim);
// Appends the items of a delimited text (the list's own quoting rules, delimiter `delim`).
BASALT_EXPORT void AddStringToList(TStrings &list, const QString &text, QChar delim);
// Sorts the list and removes lines equal ignoring case to the one before (the first is kept).
BASALT_EXPORT void ClearListDublicates(TStringList &list);

// Replaces keys written between two delimiters («%KEY%»). The callback gives the replacement of a
// key; a non-empty one replaces the key with its delimiters, an empty one keeps the key as it is
// and its closing delimiter opens the next key. An unterminated key stays as it is.
using TReplaceKeyProc = std::function<QString(const QString &key)>;
BASALT_EXPORT QString ReplaceKeys(const QString &text,
                                  QChar delim,
                                  const TReplaceKeyProc &callback);

// Compares texts in the byte order of a single-byte code page (the order the server sorts in).
// Characters that do not encode as exactly one byte weigh 0. The comparer caches the byte of each
// character; one object may be used by several threads.
class BASALT_EXPORT TStringComparer
{
public:
    explicit TStringComparer(TEncoding AEnc);
    TStringComparer(const TStringComparer &) = delete;
    TStringComparer &operator=(const TStringComparer &) = delete;

    // The byte of the character in the encoding; 0 for the zero character and for characters
    // without a one-byte form.
    uint8_t GetCharVal(QChar ch);
    // The difference of the bytes of the first differing characters (the end of a text counts as
    // the zero character): negative, 0 or positive. Two different characters with the same byte
    // make the texts compare as equal there.
    int StrComp(QStringView a, QStringView b);

    // The process-wide comparer over the product's ANSI code page, made on first use.
    static TStringComparer &GetDefComp();
    static int StrCompDef(QStringView a, QStringView b) { return GetDefComp().StrComp(a, b); }

private:
    TEncoding FEnc;
    std::mutex FLock;
    QHash<char16_t, uint8_t> FCharMap;
};

// MIME Base64 (RFC 2045): lines of 76 characters separated by CR LF, no break after the last line.
// Base64Encode takes a byte-array variant (Null and Unassigned give an empty text; other variants
// raise EVariantInvalidArgError); Base64EncodeArray takes the bytes.
BASALT_EXPORT QString Base64Encode(const Variant &v);
BASALT_EXPORT QString Base64EncodeArray(QByteArrayView bytes);
// Decoding skips every character outside the Base64 alphabet (line breaks, blanks) and stops at
// the first "="; a final group of a single character carries no byte and is dropped.
// Base64Decode gives Null for an empty result, else a byte array with bounds 0 to length - 1.
BASALT_EXPORT Variant Base64Decode(const QString &text);
BASALT_EXPORT QByteArray Base64DecodeArray(const QString &text);
// Base64DecodeArray of a text given as UTF-8 bytes (a large text read straight from a document).
BASALT_EXPORT QByteArray Base64DecodeUtf8(QByteArrayView text);
