/*
 * Implements the stateless helpers: raising, the developer switch, string-array and text
 * operations, variant conversions and comparisons, and reading a file's version resource. Most
 * functions are thin wrappers over Qt containers or the platform's variant routines. ParseParams
 * is the one real scanner: it walks the text once with an index, copying quoted passages and
 * unresolved references verbatim. TFileVersionInfo reads the resource once in its constructor, and
 * every getter answers from that cached copy, giving empty results when none was found.
 */
#include "basalt/utils/NSysUtils.h"

#include "platform/os/Environment.h"
#include "platform/text/StringList.h"
#include "platform/text/TextUtils.h"

static TResourceString SParamNotFound("Parameter \"%s\" not found");

namespace {

// Only ASCII letters count, so any other letter ends a name. With a one-character prefix, a prefix
// followed by such a letter is copied as plain text.
bool IsNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'$' || u == u'_' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z')
           || (u >= u'a' && u <= u'z');
}

} // namespace

void DIE(const QString &text)
{
    throw Exception(text);
}

void DIE(const QString &format, std::initializer_list<Variant> args)
{
    throw Exception(Format(format, args));
}

bool HookResourceString(TResourceString &resource, const QString &text)
{
    resource.Hook(text);
    return true;
}

bool IsDeveloperMode()
{
    // The comparison is exact: only "1" switches developer mode on. Values such as "true" or " 1"
    // give false.
    return GetEnvironmentVariable("developer") == u"1";
}

// ---- TStringArrayPr ----------------------------------------------------------------------------

TStringArray TStringArrayPr::Create(std::initializer_list<QString> values)
{
    return TStringArray(values);
}

void TStringArrayPr::Clear(TStringArray &arr)
{
    arr.clear();
}

void TStringArrayPr::Append(TStringArray &arr, const QString &Value)
{
    arr.append(Value);
}

bool TStringArrayPr::Find(const TStringArray &arr, const QString &Value, int &index)
{
    // indexOf gives -1 for a miss, so the test below doubles as the found flag.
    index = int(arr.indexOf(Value));
    return index >= 0;
}

bool TStringArrayPr::Remove(TStringArray &arr, const QString &Value)
{
    // Only the first occurrence is removed; later duplicates stay in the array.
    const qsizetype index = arr.indexOf(Value);
    if (index < 0)
        return false;
    arr.removeAt(index);
    return true;
}

// ---- TfxStrPr ----------------------------------------------------------------------------------

bool TfxStrPr::CharInArray(QChar ch, QStringView InArray)
{
    return InArray.contains(ch);
}

// The result can only shrink, so reserving the input size avoids reallocation. Example:
// RemoveChars("a,b;c", u",;") gives "abc".
QString TfxStrPr::RemoveChars(const QString &text, QStringView AChars)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (!AChars.contains(c))
            result += c;
    return result;
}

QString TfxStrPr::ReplaceChars(const QString &text, QChar ANewCh, QStringView AChars)
{
    QString result = text;
    // Characters are replaced one for one in a copy, so the length is kept. Example:
    // ReplaceChars("a,b;c", u'_', u",;") gives "a_b_c".
    for (QChar &c : result)
        if (AChars.contains(c))
            c = ANewCh;
    return result;
}

QString TfxStrPr::ExtractVal(const QString &text, QString &Value, QChar ADivider)
{
    // Only the first divider splits. Example: ExtractVal("a = b = c", v, '=') returns "a" and sets
    // v to "b = c".
    const qsizetype at = text.indexOf(ADivider);
    if (at < 0) {
        Value.clear();
        return Trim(text);
    }
    Value = Trim(QStringView(text).sliced(at + 1));
    return Trim(QStringView(text).first(at));
}

void TfxStrPr::Append(QString &text, const QString &Value)
{
    text += Value;
}

void TfxStrPr::Join(QString &text, const QString &Value, const QString &Delim)
{
    // Example: text "a", Value "b", Delim ", " gives "a, b". Skipping an empty Value means
    // repeated joins never produce doubled delimiters.
    if (Value.isEmpty())
        return;
    if (text.isEmpty())
        text = Value;
    else
        text += Delim + Value;
}

QString TfxStrPr::IntroStr(const QString &text, int ALen)
{
    // A negative ALen takes the else branch, because any size exceeds it, and is clamped to 0, so
    // the result is empty. QString::left alone would return the whole string for a negative count.
    return text.size() <= ALen ? text : text.left(std::max(ALen, 0));
}

bool TfxStrPr::GetByIndex(int AIndex, const TStringArray &AValues, QString &text)
{
    // An out-of-range index, negative ones included, clears text as well as returning false.
    if (AIndex < 0 || AIndex >= AValues.size()) {
        text.clear();
        return false;
    }
    text = AValues[AIndex];
    return true;
}

QString TfxStrPr::GetByIndexDef(int AIndex, const TStringArray &AValues, const QString &ADefault)
{
    QString text;
    return GetByIndex(AIndex, AValues, text) ? text : ADefault;
}

QString TfxStrPr::ParseParams(const QString &text,
                              const QString &AParamPrefix,
                              const QString &AParamSuffix,
                              bool ACheckParam,
                              const TParseParamsValueProc &AValueProc)
{
    // An empty prefix would match at every position, so the text is returned as it is.
    if (AParamPrefix.isEmpty())
        return text;
    const qsizetype n = text.size();
    const bool hasSuffix = !AParamSuffix.isEmpty();
    // Only a bare one-character prefix gets the doubled-prefix escape and the check for a
    // following name character.
    const bool shortPrefix = AParamPrefix.size() == 1 && !hasSuffix;
    QStringList missing;
    QString result;
    result.reserve(n);

    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        // An unclosed quote copies the rest of the text unchanged and ends the scan.
        if (!hasSuffix && (c == u'\'' || c == u'"')) {
            // A quoted passage is literal text: no references inside it.
            const qsizetype close = text.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? n : close + 1;
            result += QStringView(text).sliced(i, end - i);
            i = end;
            continue;
        }
        // Comparing the whole prefix at position i lets multi-character prefixes work, such as
        // "#{" followed by a name.
        if (!QStringView(text).sliced(i).startsWith(AParamPrefix)) {
            result += c;
            ++i;
            continue;
        }

        const qsizetype start = i;
        qsizetype p = i + AParamPrefix.size();
        if (shortPrefix) {
            const QChar next = p < n ? text[p] : QChar();
            // Example with prefix ":": "a::b" becomes "a:b", and scanning resumes after both
            // colons.
            if (p < n && next == AParamPrefix[0]) {
                // A doubled prefix stands for the prefix itself.
                result += next;
                i = p + 1;
                continue;
            }
            // Example: in ": x" the colon is copied and i steps past it alone, because a blank is
            // not a name character.
            if (p >= n || !(next == u'"' || IsNameChar(next))) {
                result += c;
                i = p;
                continue;
            }
        }

        QString name;
        // Example with prefix "${" and suffix "}": "x${a}y" gives name "a", and p lands on "y". A
        // missing suffix makes the rest of the text the name.
        if (hasSuffix) {
            const qsizetype close = text.indexOf(AParamSuffix, p);
            const qsizetype nameEnd = close < 0 ? n : close;
            name = text.mid(p, nameEnd - p);
            p = close < 0 ? n : close + AParamSuffix.size();
        } else if (p < n && text[p] == u'"') {
            const qsizetype close = text.indexOf(u'"', p + 1);
            const qsizetype nameEnd = close < 0 ? n : close;
            name = text.mid(p + 1, nameEnd - p - 1);
            p = close < 0 ? n : close + 1;
        } else {
            // With a multi-character prefix and no suffix, a following non-name character yields
            // an empty name, which is still passed to the callback.
            const qsizetype nameStart = p;
            while (p < n && IsNameChar(text[p]))
                ++p;
            name = text.mid(nameStart, p - nameStart);
        }
        i = p;

        // A name already recorded as missing skips the callback, so each unknown name is asked
        // about once per call.
        if (!missing.contains(name, Qt::CaseInsensitive)) {
            QString value;
            // A missing callback means no name ever has a value.
            if (AValueProc && AValueProc(name, value)) {
                result += value;
                continue;
            }
        }
        // The exception carries the bare name, without prefix, quotes or suffix.
        if (ACheckParam)
            throw Exception(Format(SParamNotFound.Load(), {name}));
        // The original span from start to p is copied, including prefix, quotes and suffix, so
        // unresolved references survive unchanged.
        result += QStringView(text).sliced(start, p - start);
        if (!missing.contains(name, Qt::CaseInsensitive))
            missing.append(name);
    }
    return result;
}

// ---- TfxVarPr ----------------------------------------------------------------------------------

Variant TfxVarPr::ToUpper(const Variant &v)
{
    // Passing the input's VarType keeps the kind of string variant it was.
    return VarIsStr(v) ? Variant::FromString(v.AsString().toUpper(), v.VarType()) : v;
}

int32_t TfxVarPr::ToIntDef(const Variant &v, int32_t ADefault)
{
    // Only Null gets the default. Empty and other values go to AsInteger, which decides the result
    // or raises.
    return VarIsNull(v) ? ADefault : v.AsInteger();
}

int64_t TfxVarPr::ToInt64Def(const Variant &v, int64_t ADefault)
{
    return VarIsNull(v) ? ADefault : v.AsInt64();
}

std::vector<Variant> TfxVarPr::ToArrayOfVariant(const Variant &v)
{
    // A non-array, including Null, becomes a one-element vector.
    if (!VarIsArray(v))
        return {v};
    std::vector<Variant> result;
    // Only the first dimension's bounds are read. The max keeps reserve from receiving a negative
    // count.
    const int low = VarArrayLowBound(v, 1);
    const int high = VarArrayHighBound(v, 1);
    result.reserve(size_t(std::max(high - low + 1, 0)));
    for (int i = low; i <= high; ++i)
        result.push_back(v.GetElement(i));
    return result;
}

TVariantRelationship TfxVarPr::CompareEx(const Variant &a, const Variant &b, bool ACaseIgnore)
{
    if (VarIsArray(a)) {
        if (!VarIsArray(b))
            return vrNotEqual;
        // b is indexed with a's bounds, so a longer b whose leading elements match compares equal.
        const int high = VarArrayHighBound(a, 1);
        for (int i = VarArrayLowBound(a, 1); i <= high; ++i) {
            const TVariantRelationship r = CompareEx(a.GetElement(i), b.GetElement(i), ACaseIgnore);
            if (r != vrEqual)
                return r;
        }
        return vrEqual;
    }
    if (ACaseIgnore && VarIsStr(a) && VarIsStr(b)) {
        // AnsiCompareText returns a signed number; only its sign is mapped to the relationship.
        const int r = AnsiCompareText(a.AsString(), b.AsString());
        return r < 0 ? vrLessThan : r > 0 ? vrGreaterThan : vrEqual;
    }
    return VarCompareValue(a, b);
}

int TfxVarPr::CompareValueEx(const Variant &a, const Variant &b, bool ACaseIgnore)
{
    switch (CompareEx(a, b, ACaseIgnore)) {
    case vrEqual:
        return 0;
    case vrLessThan:
        return -1;
    case vrGreaterThan:
        return 1;
    case vrNotEqual:
        break;
    }
    // This is reached for vrNotEqual. Example: Null against 5 gives 1, and 5 against Null gives
    // -1, so Empty and Null sort last in ascending order.
    return VarIsEmpty(a) || VarIsNull(a) ? 1 : -1;
}

bool TfxVarPr::GetIntf(const Variant &v, const GUID &iid, void **Intf)
{
    *Intf = nullptr;
    const TVarType type = v.VarType();
    // Non-interface variants, such as strings or Null, are rejected without any conversion
    // attempt.
    if (type != varUnknown && type != varDispatch)
        return false;
    IUnknown *object = v.AsUnknown();
    // A null interface stored in the variant gives false. On success, QueryInterface hands back an
    // added reference.
    return object && SUCCEEDED(object->QueryInterface(iid, Intf));
}

// ---- TFileVersionInfo --------------------------------------------------------------------------

TFileVersionInfo::TFileVersionInfo(const QString &AFileName)
    : FInfo(ReadVersionResource(AFileName))
{
    // Without a resource FSize stays 0, which is what Size() reports.
    if (FInfo)
        FSize = int32_t(FInfo->Size);
}

QString TFileVersionInfo::Values(const QString &name) const
{
    if (!FInfo)
        return QString();
    // Only the first translation is consulted, even when the file carries several languages.
    const QList<TVersionTranslation> translations = FInfo->Translations();
    if (translations.isEmpty())
        return QString();
    return Trim(FInfo->Value(translations.first().Key(), name));
}

bool TFileVersionInfo::GetFixedInfo(TVersionFixedInfo &FileInfo) const
{
    if (!FInfo)
        return false;
    FileInfo = FInfo->FixedInfo;
    return true;
}

QString TFileVersionInfo::GetVerStr(bool AMinorInfo) const
{
    if (!FInfo)
        return QString();
    QString result = ToStr(FInfo->FixedInfo.FileVersionMS);
    if (AMinorInfo)
        result += u'.' + ToStr(FInfo->FixedInfo.FileVersionLS);
    return result;
}

QString TFileVersionInfo::ToStr(uint32_t AVersion)
{
    // Example: 0x000A0001 gives "10.1".
    return QString::number(AVersion >> 16) + u'.' + QString::number(AVersion & 0xFFFF);
}

QString TFileVersionInfo::GetFileVerStr(const QString &AFileName, bool AMinorInfo)
{
    return TFileVersionInfo(AFileName).GetVerStr(AMinorInfo);
}

QString TFileVersionInfo::GetExeVerStr(bool AMinorInfo)
{
    // An empty name makes the constructor read the running program's own resource.
    return GetFileVerStr(QString(), AMinorInfo);
}
