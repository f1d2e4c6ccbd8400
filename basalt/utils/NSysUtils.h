#pragma once

#include "basalt/basalt_export.h"
#include "platform/core/Conversions.h"
#include "platform/core/ResourceString.h"
#include "platform/core/Unknown.h"
#include "platform/core/Variant.h"
#include "platform/version/VersionResource.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

// General run-time helpers of the library: raising, replacing resource texts, the developer switch,
// and the stateless operation holders for string arrays, texts and variants, plus the reader of
// file versions. Nothing here keeps state; any thread may call it.

// A dynamic, zero-based array of texts.
using TStringArray = QStringList;

// Raise Exception with the text, or with Format(format, args).
[[noreturn]] BASALT_EXPORT void DIE(const QString &text);
[[noreturn]] BASALT_EXPORT void DIE(const QString &format, std::initializer_list<Variant> args);

// Puts `text` in place of a resource string: every later Load() of `resource` returns it (the
// Russian captions of the platform's dialogs are put in this way). Resource strings live in
// writable memory here, so this cannot fail; it returns true. Meant for start-up code.
BASALT_EXPORT bool HookResourceString(TResourceString &resource, const QString &text);

// True exactly when the environment variable "developer" is "1".
BASALT_EXPORT bool IsDeveloperMode();

class BASALT_EXPORT TStringArrayPr
{
public:
    TStringArrayPr() = delete;

    static TStringArray Create(std::initializer_list<QString> values);
    static void Clear(TStringArray &arr);
    static void Append(TStringArray &arr, const QString &Value);
    // Exact search from the start; index is the first hit (-1 when none).
    static bool Find(const TStringArray &arr, const QString &Value, int &index);
    // Removes the first exact hit; false when there is none.
    static bool Remove(TStringArray &arr, const QString &Value);
};

// Text operations. Character sets are passed as the characters of a text (u",;").
class BASALT_EXPORT TfxStrPr
{
public:
    TfxStrPr() = delete;

    // Answers a parameter name with true and its value, or false for a name it does not know.
    using TParseParamsValueProc = std::function<bool(const QString &name, QString &value)>;

    static bool CharInArray(QChar ch, QStringView InArray);
    static QString RemoveChars(const QString &text, QStringView AChars);
    static QString ReplaceChars(const QString &text, QChar ANewCh, QStringView AChars);
    // The part before the first ADivider, trimmed; Value gets the part after it, trimmed. Without
    // the divider the whole text trimmed, and Value is empty. Trimming removes characters up to
    // the blank.
    static QString ExtractVal(const QString &text, QString &Value, QChar ADivider);
    static void Append(QString &text, const QString &Value);
    // Nothing for an empty Value; Value alone when text is empty; else text + Delim + Value.
    static void Join(QString &text, const QString &Value, const QString &Delim);
    // The text cut to its first ALen characters.
    static QString IntroStr(const QString &text, int ALen = 100);
    static bool GetByIndex(int AIndex, const TStringArray &AValues, QString &text);
    static QString GetByIndexDef(int AIndex, const TStringArray &AValues, const QString &ADefault);

    // Copies the text replacing parameter references by the values AValueProc gives:
    // - A reference starts with AParamPrefix. With AParamSuffix the name is everything up to the
    //   suffix. Without a suffix the name is either in double quotes right after the prefix or a
    //   run of "$", digits, Latin letters and "_".
    // - A one-character prefix without a suffix starts a reference only before a name character or
    //   a double quote; a doubled prefix stands for one prefix character, and a prefix before any
    //   other character is copied as it is.
    // - Without a suffix, text in single or double quotes is copied unchanged.
    // - A name the callback has no value for raises Exception "Parameter "%s" not found" when
    //   ACheckParam, else the reference is copied as it stood; the callback is asked once per
    //   missing name (names compare ignoring case).
    // An empty prefix leaves the text unchanged.
    static QString ParseParams(const QString &text,
                               const QString &AParamPrefix,
                               const QString &AParamSuffix,
                               bool ACheckParam,
                               const TParseParamsValueProc &AValueProc);
};

// Variant operations; conversions raise the platform's variant errors.
class BASALT_EXPORT TfxVarPr
{
public:
    TfxVarPr() = delete;

    // A text variant in upper case; any other variant unchanged.
    static Variant ToUpper(const Variant &v);
    // Null gives the default; anything else the integer conversion.
    static int32_t ToIntDef(const Variant &v, int32_t ADefault = 0);
    static int32_t ToInt(const Variant &v) { return ToIntDef(v, 0); }
    static int64_t ToInt64Def(const Variant &v, int64_t ADefault = 0);
    static int64_t ToInt64(const Variant &v) { return ToInt64Def(v, 0); }
    // The elements of a one-dimensional variant array, from its low to its high bound; any other
    // variant gives an array of that one value.
    static std::vector<Variant> ToArrayOfVariant(const Variant &v);
    // Arrays compare element by element over the bounds of `a` (the first non-equal relation
    // wins; EVariantBadIndexError when `b` is shorter; vrNotEqual when `b` is no array); two texts
    // compare ignoring case when ACaseIgnore; everything else by VarCompareValue.
    static TVariantRelationship CompareEx(const Variant &a, const Variant &b, bool ACaseIgnore);
    // CompareEx as -1, 0, 1. Values that cannot be compared sort an Empty or Null `a` after `b`
    // (1) and any other `a` before it (-1).
    static int CompareValueEx(const Variant &a, const Variant &b, bool ACaseIgnore);
    // For a variant holding an interface (varUnknown or varDispatch): whether the object supports
    // `iid`; *Intf receives a new reference (to be released by the caller) or nullptr.
    static bool GetIntf(const Variant &v, const GUID &iid, void **Intf);
    template<class T>
    static bool GetIntf(const Variant &v, ComPtr<T> &Intf)
    {
        return GetIntf(v, IidOf<T>(), Intf.put_void());
    }
};

// The version resource of a program or library (the block our build embeds in its binaries).
// A value; reading never raises: a file without a version block gives an empty object.
class BASALT_EXPORT TFileVersionInfo
{
public:
    // Reads the file's version resource; the running program's when AFileName is empty.
    explicit TFileVersionInfo(const QString &AFileName = QString());

    bool IsEmpty() const { return !FInfo.has_value(); }
    // Size of the version block in bytes; 0 when there is none.
    int32_t Size() const { return FSize; }
    // The string `name` ("ProductName", "FileDescription"...) of the first translation, trimmed;
    // empty when missing.
    QString Values(const QString &name) const;
    bool GetFixedInfo(TVersionFixedInfo &FileInfo) const;
    // "major.minor" of the file version, with AMinorInfo "major.minor.release.build"; empty
    // without a resource.
    QString GetVerStr(bool AMinorInfo) const;

    // "%d.%d" of the high and low 16 bits of a version word.
    static QString ToStr(uint32_t AVersion);
    static QString GetFileVerStr(const QString &AFileName, bool AMinorInfo);
    static QString GetExeVerStr(bool AMinorInfo);

private:
    int32_t FSize = 0;
    std::optional<TVersionResource> FInfo;
};
