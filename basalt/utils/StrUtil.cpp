/*
 * Collects string helpers. MIME Base64 encoding and decoding share one alphabet and a decode table
 * built at compile time. Around them are string-array operations, 1-based copy, pad and search
 * routines built on the private Copy, bracket sets, trimming, quoting, delimited lists parsed
 * through TStringList, delimiter-bounded key substitution, and TStringComparer. All of them are
 * stateless except TStringComparer, which caches a byte value per character under its own lock.
 */
#include "basalt/utils/StrUtil.h"

#include "platform/core/Conversions.h"
#include "platform/text/StringList.h"

#include <QScopeGuard>

#include <array>
#include <cstdint>

// Format fills the two %d fields with the offending index and the array size.
static TResourceString SArrayInsertError(
        "Error in ArrayInsert. Insertion index = %d. Array length = %d");
static TResourceString SArrayDeleteError(
        "Error in ArrayDelete. Deletion index = %d. Array length = %d");

namespace {

// The characters from the 1-based `index` on, at most `count` of them; an index before the text
// counts from its start.
QString Copy(const QString &text, int index, int count)
{
    // An index below 1 is moved to 1 and a count of zero or less gives an empty text. For example,
    // Copy("abcdef", 0, 3) gives "abc", and Copy("abc", 4, 1) gives an empty text.
    index = std::max(index, 1);
    if (count <= 0 || index > text.size())
        return QString();
    return text.mid(index - 1, count);
}

// ---- MIME Base64 -------------------------------------------------------------------------------
// Every downloaded file passes through the decoder, so both directions are table-driven and work
// on whole groups of four characters where they can.

constexpr char kBase64Alphabet[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The width of one encoded line; the encoder separates lines with CR LF.
constexpr qsizetype kBase64LineLength = 76;
// Both markers lie above 63, so the decoder can test four decoded values at once with (a | b | c |
// d) < 64.
constexpr uint8_t kBase64Pad = 0x80;
constexpr uint8_t kBase64Skip = 0xFF;

// Every byte outside the alphabet and "=" maps to kBase64Skip, so the decoder ignores line breaks,
// spaces and any other stray character.
constexpr std::array<uint8_t, 256> MakeBase64DecodeTable()
{
    std::array<uint8_t, 256> table{};
    for (auto &v : table)
        v = kBase64Skip;
    for (uint8_t i = 0; i < 64; ++i)
        table[uint8_t(kBase64Alphabet[i])] = i;
    table['='] = kBase64Pad;
    return table;
}
constexpr std::array<uint8_t, 256> kBase64DecodeTable = MakeBase64DecodeTable();

qsizetype Base64EncodedLength(qsizetype bytes)
{
    // For example, 100 bytes make 34 groups and 136 characters. That is 2 lines, so one CR LF is
    // added for 138 characters; separators go only between lines.
    const qsizetype chars = (bytes + 2) / 3 * 4;
    const qsizetype lines = (chars + kBase64LineLength - 1) / kBase64LineLength;
    return chars + (lines > 1 ? 2 * (lines - 1) : 0);
}

inline char16_t *Base64EncodeGroup(const uint8_t *in, char16_t *out)
{
    // The three bytes are packed into 24 bits, then split into four 6-bit alphabet indexes, most
    // significant first.
    const uint32_t t = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
    out[0] = char16_t(kBase64Alphabet[t >> 18]);
    out[1] = char16_t(kBase64Alphabet[(t >> 12) & 63]);
    out[2] = char16_t(kBase64Alphabet[(t >> 6) & 63]);
    out[3] = char16_t(kBase64Alphabet[t & 63]);
    return out + 4;
}

// Whole lines first (57 bytes make 76 characters), then the groups of the last line.
void Base64EncodeInto(const uint8_t *in, qsizetype n, char16_t *out)
{
    constexpr qsizetype lineBytes = kBase64LineLength / 4 * 3;
    qsizetype i = 0;
    // The test is strict, so a last line of exactly 57 bytes is written by the group loop with no
    // trailing CR LF, which matches the count in Base64EncodedLength.
    for (; n - i > lineBytes; i += lineBytes) {
        for (qsizetype k = 0; k < lineBytes; k += 3)
            out = Base64EncodeGroup(in + i + k, out);
        *out++ = u'\r';
        *out++ = u'\n';
    }
    for (; n - i >= 3; i += 3)
        out = Base64EncodeGroup(in + i, out);
    if (i < n) {
        // The missing bytes are zero so the last sextets carry only real bits, and "=" then
        // overwrites the characters past them. One remaining byte gives two data characters and
        // "==", two remaining bytes give three and "=".
        const uint8_t tail[3] = {in[i], n - i == 2 ? in[i + 1] : uint8_t(0), 0};
        Base64EncodeGroup(tail, out);
        if (n - i == 1)
            out[2] = u'=';
        out[3] = u'=';
    }
}

inline uint8_t Base64Value(char16_t c)
{
    // A UTF-16 unit above 255 cannot be in the alphabet, so it is skipped like any other
    // non-alphabet character.
    return c < 256 ? kBase64DecodeTable[c] : kBase64Skip;
}

// UTF-8 text: the alphabet is ASCII, and every byte of a multi-byte character is skipped.
inline uint8_t Base64Value(uint8_t c)
{
    return kBase64DecodeTable[c];
}

template<class TChar>
QByteArray Base64DecodeChars(const TChar *p, qsizetype n)
{
    // Room for three bytes per full group plus a partial group; the result is cut down to what was
    // actually written.
    QByteArray result(n / 4 * 3 + 3, Qt::Uninitialized);
    auto *out = reinterpret_cast<uint8_t *>(result.data());
    const TChar *end = p + n;
    uint32_t acc = 0;
    int count = 0; // characters of the current group seen so far
    while (p < end) {
        // Fast path: at a group boundary with four characters left, four alphabet characters
        // decode at once. A skip or pad among them (value 64 or more) falls through to the
        // character-by-character path.
        if (count == 0 && end - p >= 4) {
            const uint32_t a = Base64Value(p[0]), b = Base64Value(p[1]), c = Base64Value(p[2]),
                           d = Base64Value(p[3]);
            if ((a | b | c | d) < 64) {
                const uint32_t t = a << 18 | b << 12 | c << 6 | d;
                out[0] = uint8_t(t >> 16);
                out[1] = uint8_t(t >> 8);
                out[2] = uint8_t(t);
                out += 3;
                p += 4;
                continue;
            }
        }
        const uint8_t v = Base64Value(*p++);
        // The first "=" ends decoding, and anything after it is ignored.
        if (v == kBase64Pad)
            break;
        if (v == kBase64Skip)
            continue;
        acc = acc << 6 | v;
        if (++count == 4) {
            out[0] = uint8_t(acc >> 16);
            out[1] = uint8_t(acc >> 8);
            out[2] = uint8_t(acc);
            out += 3;
            count = 0;
            acc = 0;
        }
    }
    // Two leftover characters (12 bits) give one byte and three (18 bits) give two; a single
    // leftover character holds fewer than 8 bits and is dropped. For example, "QQ==" leaves count
    // 2 and acc 1040, and 1040 >> 4 = 65.
    if (count == 2) {
        *out++ = uint8_t(acc >> 4);
    } else if (count == 3) {
        *out++ = uint8_t(acc >> 10);
        *out++ = uint8_t(acc >> 2);
    }
    result.truncate(out - reinterpret_cast<uint8_t *>(result.data()));
    return result;
}

} // namespace

QString Base64EncodeArray(QByteArrayView bytes)
{
    // The length is exact, so the encoder fills the uninitialised buffer without ever growing it.
    QString text(Base64EncodedLength(bytes.size()), Qt::Uninitialized);
    Base64EncodeInto(reinterpret_cast<const uint8_t *>(bytes.data()),
                     bytes.size(),
                     reinterpret_cast<char16_t *>(text.data()));
    return text;
}

QString Base64Encode(const Variant &v)
{
    // An empty or Null variant becomes an empty text without reaching VarArrayToBytes.
    if (VarIsClear(v) || VarIsNull(v))
        return QString();
    return Base64EncodeArray(VarArrayToBytes(v));
}

QByteArray Base64DecodeArray(const QString &text)
{
    return Base64DecodeChars(reinterpret_cast<const char16_t *>(text.constData()), text.size());
}

QByteArray Base64DecodeUtf8(QByteArrayView text)
{
    return Base64DecodeChars(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

Variant Base64Decode(const QString &text)
{
    const QByteArray bytes = Base64DecodeArray(text);
    // An empty result comes back as Null, whether the input was empty or held nothing decodable,
    // which mirrors Base64Encode.
    return bytes.isEmpty() ? Null() : VarArrayFromBytes(bytes);
}

// ---- String arrays -----------------------------------------------------------------------------

TStringArray StringArray(std::initializer_list<QString> values)
{
    return TStringArray(values);
}

TStringArray emptyStringArray()
{
    return TStringArray();
}

QString ArrayToString(const TStringArray &values, const QString &delim)
{
    // The delimiter is added only once the result is non-empty, so leading empty items vanish:
    // {"", "a"} with "," gives "a", while {"a", "", "b"} gives "a,,b".
    QString result;
    for (const QString &item : values) {
        if (!result.isEmpty())
            result += delim;
        result += item;
    }
    return result;
}

void AddArrayString(TStringArray &arr, const QString &text)
{
    arr.append(text);
}

void ArrayInsert(TStringArray &arr, int index, const QString &text)
{
    // Inserting accepts index == size, which appends; ArrayDelete below rejects that index.
    if (index < 0 || index > arr.size())
        throw Exception(Format(SArrayInsertError.Load(), {index, int(arr.size())}));
    arr.insert(index, text);
}

void ArrayDelete(TStringArray &arr, int index)
{
    if (index < 0 || index >= arr.size())
        throw Exception(Format(SArrayDeleteError.Load(), {index, int(arr.size())}));
    arr.removeAt(index);
}

int ArrayFind(const TStringArray &values, const QString &text)
{
    // Returns the first index whose item matches ignoring case through AnsiCompareText, or -1 if
    // there is none.
    for (qsizetype i = 0; i < values.size(); ++i)
        if (AnsiCompareText(values[i], text) == 0)
            return int(i);
    return -1;
}

// Returns 4 when both i and j are past their arrays. It returns 2 when only a is exhausted or when
// b[j] occurs nowhere in a, and 3 when only b is exhausted or when b[j] occurs in a at some other
// place. It returns 1 when a[i] and b[j] match ignoring case.
int ArraySyncStep(const TStringArray &a, const TStringArray &b, int i, int j)
{
    const bool aDone = i >= a.size();
    const bool bDone = j >= b.size();
    if (aDone && bDone)
        return 4;
    if (aDone)
        return 2;
    if (bDone)
        return 3;
    if (AnsiCompareText(a[i], b[j]) == 0)
        return 1;
    return ArrayFind(a, b[j]) < 0 ? 2 : 3;
}

TStringArray ListToStrArray(const TStrings &list)
{
    return list.ToStringList();
}

TStringArray VarArrayToArrayOfString(const Variant &v)
{
    TStringArray result;
    for (const Variant &item : TfxVarPr::ToArrayOfVariant(v))
        result.append(VarToStr(item));
    return result;
}

// ---- Cutting and padding -----------------------------------------------------------------------

void AdjustStrBuf(const QString &text, int len, QChar ch, QChar *buffer)
{
    // A negative len counts as zero, and the buffer must hold len characters. A longer text is cut
    // and a shorter one is padded with ch.
    len = std::max(len, 0);
    const int copied = std::min(len, int(text.size()));
    std::copy_n(text.constData(), copied, buffer);
    std::fill(buffer + copied, buffer + len, ch);
}

QString AdjustStr(const QString &text, int len, QChar ch)
{
    QString result = text;
    ResizeStr(result, len, ch);
    return result;
}

void ResizeStr(QString &text, int len, QChar ch)
{
    // Shrinking cuts the text; growing pads only the new characters with ch.
    text.resize(std::max(len, 0), ch);
}

void EnlargeStr(QString &text, int len, QChar ch)
{
    // Only ever grows, so a text already longer than len stays unchanged.
    if (len > text.size())
        ResizeStr(text, len, ch);
}

QString PadCopy(const QString &text, int index, int count)
{
    // The result always has count characters (none when count is 0 or less), and a copy running
    // past the text is padded by AdjustStr with its default character.
    return AdjustStr(Copy(text, index, count), count);
}

QString RangeCopy(const QString &text, int from, int to)
{
    // to is exclusive, so RangeCopy("abcdef", 2, 4) gives "bc".
    return Copy(text, from, to - from);
}

QString GetBeginStr(const QString &text, int n)
{
    return text.left(std::max(n, 0));
}

QString GetEndStr(const QString &text, int n)
{
    return text.right(std::max(n, 0));
}

QString removeLeft(const QString &text, int n)
{
    // n is clamped: a negative n removes nothing and one past the size gives an empty text.
    return text.mid(std::clamp<qsizetype>(n, 0, text.size()));
}

void ReplaceSubstring(QString &text, int index, int count, const QString &part)
{
    // An index one past the end appends part, so ("abc", 4, 0, "d") gives "abcd"; any other
    // out-of-range index leaves the text untouched.
    if (index < 1 || index > text.size() + 1)
        return;
    text.replace(index - 1, std::max(count, 0), part);
}

QString BufStr(const QChar *buffer, int len)
{
    return len > 0 ? QString(buffer, len) : QString();
}

QString Replicate(int n, QChar ch)
{
    return QString(std::max(n, 0), ch);
}

// ---- Brackets ----------------------------------------------------------------------------------

QChar GetOppositeBracket(QChar ch)
{
    switch (ch.unicode()) {
    case u'(':
        return u')';
    case u'[':
        return u']';
    case u'{':
        return u'}';
    case u')':
        return u'(';
    case u']':
        return u'[';
    case u'}':
        return u'{';
    default:
        return QChar();
    }
}

QString CheckBracketChars(QStringView chars)
{
    QString opening;
    QString closing;
    for (QChar c : chars) {
        // Only opening brackets are kept if there are any, else only closing ones, and all other
        // characters are dropped: "([)x" gives "([".
        if (c == u'(' || c == u'[' || c == u'{')
            opening += c;
        else if (c == u')' || c == u']' || c == u'}')
            closing += c;
    }
    return opening.isEmpty() ? closing : opening;
}

QSet<QChar> CheckBracketCharsSet(const QSet<QChar> &chars)
{
    // The order in which the set is walked does not matter, because the kept characters go back
    // into a set.
    QString text;
    for (QChar c : chars)
        text += c;
    const QString kept = CheckBracketChars(text);
    return QSet<QChar>(kept.begin(), kept.end());
}

QSet<QChar> GetOppositeBracketSet(const QSet<QChar> &chars)
{
    QSet<QChar> result;
    for (QChar c : chars)
        if (const QChar opposite = GetOppositeBracket(c); !opposite.isNull())
            result.insert(opposite);
    return result;
}

// ---- Tests and trimming ------------------------------------------------------------------------

bool _sameStr(const QString &a, const QString &b, bool ignoreCase)
{
    // Case-insensitive through AnsiCompareText; otherwise an exact comparison of code units.
    return ignoreCase ? AnsiCompareText(a, b) == 0 : a == b;
}

QString TrimCharsLeft(const QString &text, QStringView chars)
{
    qsizetype first = 0;
    while (first < text.size() && chars.contains(text[first]))
        ++first;
    return text.mid(first);
}

QString TrimCharsRight(const QString &text, QStringView chars)
{
    qsizetype last = text.size();
    while (last > 0 && chars.contains(text[last - 1]))
        --last;
    return text.left(last);
}

QString TrimChars(const QString &text, QStringView chars)
{
    return TrimCharsLeft(TrimCharsRight(text, chars), chars);
}

bool StrBeginWith(const QString &text, const QString &part)
{
    return text.startsWith(part);
}

bool StrEndsWith(const QString &text, const QString &part)
{
    return text.endsWith(part);
}

QString ReplacePrefix(const QString &text, const QString &oldPrefix, const QString &newPrefix)
{
    return text.startsWith(oldPrefix) ? newPrefix + text.mid(oldPrefix.size()) : text;
}

QString ReplaceSuffix(const QString &text, const QString &oldSuffix, const QString &newSuffix)
{
    return text.endsWith(oldSuffix) ? text.chopped(oldSuffix.size()) + newSuffix : text;
}

bool Contains(const QString &text, QStringView chars)
{
    return std::any_of(text.begin(), text.end(), [&](QChar c) { return chars.contains(c); });
}

bool ContainsOnly(const QString &text, QStringView chars)
{
    return std::all_of(text.begin(), text.end(), [&](QChar c) { return chars.contains(c); });
}

int NextPos(const QString &part, const QString &text, int start)
{
    // start is 1-based, and 0 is accepted and searches from the first character. An empty part
    // returns start as it is. For example, NextPos("b", "abcb", 3) searches from index 2 and
    // returns 4; a miss returns -1.
    if (start < 0 || start > text.size())
        return -1;
    if (part.isEmpty())
        return start;
    const qsizetype at = text.indexOf(part, std::max(start, 1) - 1);
    return at < 0 ? -1 : int(at) + 1;
}

int CharCountRange(const QString &text, int from, int to, QStringView chars)
{
    int count = 0;
    // The range is inclusive, 1-based and clipped to the text.
    for (int i = std::max(from, 1); i <= std::min(to, int(text.size())); ++i)
        if (chars.contains(text[i - 1]))
            ++count;
    return count;
}

// ---- Joining and conversion --------------------------------------------------------------------

QString ConcatDelimited(const QString &a, const QString &b, const QString &delim)
{
    // An empty side is dropped together with the delimiter.
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + delim + b;
}

QString StrVarArrayToString(const Variant &v, const QString &delim)
{
    QString result;
    for (const Variant &item : TfxVarPr::ToArrayOfVariant(v))
        result = ConcatDelimited(result, VarToStr(item), delim);
    return result;
}

QString MergeParams(const QString &a, const QString &b)
{
    return ConcatDelimited(a, b, QStringLiteral(","));
}

QString StringToHex(const QString &text)
{
    QString result;
    result.reserve(text.size() * 3);
    for (QChar c : text) {
        if (!result.isEmpty())
            result += u' ';
        // Only the low byte of each UTF-16 unit is shown, so "A" and U+0141 both give "41"; the
        // bytes are upper-case hex separated by spaces.
        result += QStringLiteral("%1").arg(c.unicode() & 0xFF, 2, 16, QChar(u'0')).toUpper();
    }
    return result;
}

QString BooleanStr(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

bool StrToBoolean(const QString &text, bool defaultValue)
{
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

QString LF2CRLF(const QString &text)
{
    // A text with no LF is returned as it is.
    if (!text.contains(u'\n'))
        return text;
    QString result;
    result.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An LF already preceded by CR is left alone, so running the conversion again adds
        // nothing.
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            result += u'\r';
        result += text[i];
    }
    return result;
}

QString CRLF2LF(const QString &text)
{
    QString result = text;
    // Every CR is removed, including any that stand alone.
    result.remove(u'\r');
    return result;
}

// ---- Quoting and delimited lists ---------------------------------------------------------------

bool isQuoted(const QString &text, QChar q)
{
    // Both ends must be the quote, so a one-character text made of the quote alone does not count
    // as quoted.
    return text.size() >= 2 && text.front() == q && text.back() == q;
}

QString getUnquoted(const QString &text, QChar q)
{
    if (!isQuoted(text, q))
        return text;
    // Doubled quotes inside collapse to one: 'a''b' with q = ' gives a'b.
    return text.mid(1, text.size() - 2).replace(QString(2, q), QString(q));
}

QString getQuoted(const QString &text, QChar q)
{
    // Only a space or the quote itself triggers quoting; every quote inside is then doubled.
    if (!text.contains(u' ') && !text.contains(q))
        return text;
    return q + QString(text).replace(q, QString(2, q)) + q;
}

QString StrArrayToStr(const TStringArray &arr, QChar delim)
{
    QString result;
    for (qsizetype i = 0; i < arr.size(); ++i) {
        if (i > 0)
            result += delim;
        const QString &item = arr[i];
        // Items holding a space, a double quote or the delimiter are wrapped in double quotes,
        // with inner quotes doubled.
        if (item.contains(u' ') || item.contains(u'"') || item.contains(delim))
            result += u'"' + QString(item).replace(u'"', QStringLiteral("\"\"")) + u'"';
        else
            result += item;
    }
    return result;
}

QString EscapeDelimitedString(const QString &text, QChar quote, QChar delim)
{
    if (text.isEmpty())
        return text;
    QString result = text;
    result.replace(quote, QString(2, quote));
    // Quotes are doubled first, then each delimiter becomes quote, delimiter, quote, so the
    // wrapped text splits at every delimiter: a,b becomes "a","b". An empty text stays unwrapped.
    result.replace(delim, QString(quote) + delim + quote);
    return quote + result + quote;
}

TStringArray StrToStrArray(const QString &text, QChar delim)
{
    TStringList list;
    list.SetDelimiter(delim);
    list.SetQuoteChar(u'"');
    list.SetStrictDelimiter(true);
    // The text is escaped before parsing so that each delimiter in it reads back as a separator
    // and each quote as a literal character.
    list.SetDelimitedText(EscapeDelimitedString(text, u'"', delim));
    return list.ToStringList();
}

void AddStringToList(TStrings &list, const QString &text, QChar delim)
{
    const QChar saved = list.Delimiter();
    list.SetDelimiter(delim);
    // The guard restores the caller's delimiter on every exit, including an exception from
    // SetDelimitedText.
    const auto restore = qScopeGuard([&list, saved] { list.SetDelimiter(saved); });
    // An empty list gets no leading delimiter, which would parse back as an empty first item.
    const QString current = list.Count() > 0 ? list.DelimitedText() + delim : QString();
    list.SetDelimitedText(current + text);
}

void ClearListDublicates(TStringList &list)
{
    list.BeginUpdate();
    list.Sort();
    // Sorting puts equal items side by side, and walking down from the end deletes the later item
    // of each equal pair without shifting any index still to be visited.
    for (int i = list.Count() - 1; i > 0; --i)
        if (AnsiCompareText(list.Strings(i), list.Strings(i - 1)) == 0)
            list.Delete(i);
    list.EndUpdate();
}

QString ReplaceKeys(const QString &text, QChar delim, const TReplaceKeyProc &callback)
{
    QString result;
    result.reserve(text.size());
    qsizetype pos = 0;
    bool inKey = false;
    // Pieces between delimiters alternate between plain text and keys. With "%" as delim and a
    // callback that gives "X" for "name", "a%name%b" becomes "aXb".
    for (qsizetype at; (at = text.indexOf(delim, pos)) >= 0; pos = at + 1) {
        const QStringView piece = QStringView(text).sliced(pos, at - pos);
        if (!inKey) {
            result += piece;
            inKey = true;
            continue;
        }
        // A missing callback counts as an empty replacement.
        const QString replacement = callback ? callback(piece.toString()) : QString();
        // An empty replacement keeps the key and its opening delimiter, so "a%k%b" comes back
        // unchanged.
        if (!replacement.isEmpty()) {
            result += replacement;
            inKey = false;
        } else {
            // The key stays; its closing delimiter opens the next one.
            result += delim;
            result += piece;
        }
    }
    // An unclosed key gets back the delimiter that opened it before the rest of the text is
    // appended.
    if (inKey)
        result += delim;
    result += QStringView(text).sliced(pos);
    return result;
}

// ---- TStringComparer ---------------------------------------------------------------------------

TStringComparer::TStringComparer(TEncoding AEnc)
    : FEnc(ResolveEncoding(AEnc))
{
    FCharMap.reserve(255);
}

uint8_t TStringComparer::GetCharVal(QChar ch)
{
    // The zero character weighs 0 without taking the lock, matching its use as the terminator in
    // StrComp.
    if (ch.isNull())
        return 0;
    // The lock is needed because GetDefComp hands one shared instance to every caller.
    std::lock_guard lock(FLock);
    const auto found = FCharMap.constFind(ch.unicode());
    if (found != FCharMap.constEnd())
        return *found;
    const QByteArray bytes = EncodeText(QStringView(&ch, 1), FEnc);
    // A character that does not encode to exactly one byte weighs 0, the same as the terminator.
    const uint8_t value = bytes.size() == 1 ? uint8_t(bytes[0]) : 0;
    FCharMap.insert(ch.unicode(), value);
    return value;
}

int TStringComparer::StrComp(QStringView a, QStringView b)
{
    qsizetype i = 0;
    // The texts end at their first zero character, as the zero-terminated texts they stand for.
    while (i < a.size() && i < b.size() && a[i] == b[i] && !a[i].isNull())
        ++i;
    const QChar ca = i < a.size() ? a[i] : QChar();
    const QChar cb = i < b.size() ? b[i] : QChar();
    // The result is the difference of the first differing characters' byte values. A text that is
    // a prefix of the other compares lower: "ab" against "abc" gives 0 minus the value of "c".
    return int(GetCharVal(ca)) - int(GetCharVal(cb));
}

TStringComparer &TStringComparer::GetDefComp()
{
    // The function-local static is built on first use and shared by all callers, which is why
    // GetCharVal locks.
    static TStringComparer comparer(TEncoding::Ansi);
    return comparer;
}
