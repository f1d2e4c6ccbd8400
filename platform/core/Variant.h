#pragma once

#include "platform/core/Currency.h"
#include "platform/core/Exception.h"
#include "platform/core/Unknown.h"
#include "platform/platform_export.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

// The platform's Variant: a value of one of the automation types, with the platform's conversion
// and comparison rules (not QVariant's). Unassigned (empty) and Null are distinct values. Texts
// are QString; arrays have value semantics (copied on write) and any number of dimensions with
// their own bounds; interfaces are held with a reference (AddRef/Release).
// A Variant is a value: copies may live on different threads; one object is not to be used by
// two threads at once. Conversions raise the variant errors below.

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varUString = 0x0102;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
// Declared for completeness: this Variant never holds references to other variants' storage.
inline constexpr TVarType varByRef = 0x4000;

// The relation VarCompareValue reports.
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

// Base of every variant failure; EVariantTypeCastError: "Could not convert variant of type (%s)
// into type (%s)"; EVariantOverflowError: "Overflow while converting variant of type (%s) into
// type (%s)"; EVariantBadIndexError: "Variant or safe array index out of bounds";
// EVariantInvalidOpError: "Invalid variant operation"; EVariantInvalidArgError: "Invalid
// argument"; EVariantArrayCreateError: "Error creating variant or safe array";
// EVariantBadVarTypeError: "Invalid variant type"; EVariantNotAnArrayError: "Variant is not an
// array".
QOR_DECLARE_EXCEPTION(EVariantError, Exception);
QOR_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
QOR_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError);
QOR_DECLARE_EXCEPTION(EVariantInvalidArgError, EVariantError);
QOR_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError);
QOR_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError);
QOR_DECLARE_EXCEPTION(EVariantArrayCreateError, EVariantError);
QOR_DECLARE_EXCEPTION(EVariantBadVarTypeError, EVariantError);
QOR_DECLARE_EXCEPTION(EVariantNotAnArrayError, EVariantError);

// Whether converting Null to a text, number, date or boolean raises (true, the default) or gives
// the empty text, zero or false. Process-wide; the XML layer switches it off around its work.
bool NullStrictConvert();
void SetNullStrictConvert(bool strict);

struct TVarArrayData;

class PLATFORM_EXPORT Variant
{
public:
    Variant() noexcept;
    Variant(const Variant &other);
    Variant(Variant &&other) noexcept;
    Variant &operator=(const Variant &other);
    Variant &operator=(Variant &&other) noexcept;
    ~Variant();

    Variant(bool value);
    Variant(signed char value);
    Variant(unsigned char value);
    Variant(short value);
    Variant(unsigned short value);
    Variant(int value);
    Variant(unsigned int value);
    Variant(long value);
    Variant(unsigned long value);
    Variant(long long value);
    Variant(unsigned long long value);
    Variant(float value);
    Variant(double value);
    Variant(Currency value);
    Variant(const QString &value);
    Variant(const char *value);
    Variant(QChar value);
    // A plain char is ambiguous between a character and a small number.
    Variant(char) = delete;
    // Holds a reference to the interface (varUnknown); nullptr gives an empty interface.
    Variant(IUnknown *value);
    template<class T>
    requires std::is_convertible_v<T *, IUnknown *> Variant(const ComPtr<T> &value)
        : Variant(static_cast<IUnknown *>(value.get()))
    {}

    static Variant FromDate(double value);
    static Variant FromError(int32_t code);
    // A text with an explicit string type (varOleStr, varString or varUString).
    static Variant FromString(const QString &value, TVarType type);
    // An interface as varUnknown or varDispatch.
    static Variant FromInterface(IUnknown *value, TVarType type);

    TVarType VarType() const { return FType; }
    bool IsArray() const { return (FType & varArray) != 0; }

    // Conversions by the platform's rules (EVariantTypeCastError, EVariantOverflowError).
    QString AsString() const;
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    uint64_t AsUInt64() const;
    double AsDouble() const;
    Currency AsCurrency() const;
    double AsDate() const;
    bool AsBoolean() const;
    // The interface held (no new reference); nullptr for Empty and empty interfaces.
    IUnknown *AsUnknown() const;

    // One-dimensional array access (EVariantNotAnArrayError, EVariantBadIndexError). Setting an
    // element of a typed array converts the value to the element type.
    Variant GetElement(int index) const;
    void PutElement(int index, const Variant &value);
    // Any number of dimensions.
    Variant GetElement(const std::vector<int> &indices) const;
    void PutElement(const std::vector<int> &indices, const Variant &value);

    // Equality with conversion: Null equals only Null; Unassigned compares as 0, "" or False
    // against other values; a text against a number converts to the number. Arrays, interfaces
    // and error codes raise EVariantInvalidOpError.
    PLATFORM_EXPORT friend bool operator==(const Variant &a, const Variant &b);
    // Ordering with the same conversions; any comparison with Null is false.
    PLATFORM_EXPORT friend bool operator<(const Variant &a, const Variant &b);
    friend bool operator>(const Variant &a, const Variant &b) { return b < a; }
    PLATFORM_EXPORT friend bool operator<=(const Variant &a, const Variant &b);
    friend bool operator>=(const Variant &a, const Variant &b) { return b <= a; }

private:
    friend class TVariantAccess;

    void Clear() noexcept;
    void CopyFrom(const Variant &other);

    TVarType FType = varEmpty;
    union
    {
        int64_t FInt;
        uint64_t FUInt;
        double FDouble;
        float FSingle;
        bool FBool;
        IUnknown *FIntf;
    };
    QString FStr;
    std::shared_ptr<TVarArrayData> FArray;
};

// Unassigned (varEmpty) and Null (varNull).
PLATFORM_EXPORT Variant Unassigned();
PLATFORM_EXPORT Variant Null();

inline TVarType VarType(const Variant &v)
{
    return v.VarType();
}
PLATFORM_EXPORT bool VarIsEmpty(const Variant &v);
PLATFORM_EXPORT bool VarIsNull(const Variant &v);
// Empty, or an interface variant without an interface.
PLATFORM_EXPORT bool VarIsClear(const Variant &v);
PLATFORM_EXPORT bool VarIsArray(const Variant &v);
PLATFORM_EXPORT bool VarIsStr(const Variant &v);
// Integers and booleans.
PLATFORM_EXPORT bool VarIsOrdinal(const Variant &v);
// Single, double and currency.
PLATFORM_EXPORT bool VarIsFloat(const Variant &v);
PLATFORM_EXPORT bool VarIsNumeric(const Variant &v);
// The name of a type as messages write it: "Integer", "OleStr", "Array Variant"...
PLATFORM_EXPORT QString VarTypeAsText(TVarType type);

// The text of a variant; Null gives "" whatever NullStrictConvert says.
PLATFORM_EXPORT QString VarToStr(const Variant &v);
// The text, or `defaultValue` for Null.
PLATFORM_EXPORT QString VarToStrDef(const Variant &v, const QString &defaultValue);
// The value converted to another type (EVariantBadVarTypeError for a type it cannot become).
PLATFORM_EXPORT Variant VarAsType(const Variant &v, TVarType type);

// Empty equals Empty and Null equals Null; either against anything else is vrNotEqual; otherwise
// the conversions of the comparison operators, vrNotEqual for values without an order (NaN).
PLATFORM_EXPORT TVariantRelationship VarCompareValue(const Variant &a, const Variant &b);
// The same-value test: Empty only with Empty, Null only with Null, else equality with conversion
// (which raises when a text does not convert to the other's number type).
PLATFORM_EXPORT bool VarSameValue(const Variant &a, const Variant &b);

// Arrays. Bounds are pairs (low, high) per dimension; high = low - 1 makes an empty dimension.
// Element types: the number, currency, date, boolean, text, interface and error types, and
// varVariant. Errors: EVariantArrayCreateError for bad bounds, EVariantBadVarTypeError for a bad
// element type, EVariantNotAnArrayError, EVariantBadIndexError for a bad dimension or index.
PLATFORM_EXPORT Variant VarArrayCreate(const std::vector<int> &bounds, TVarType elementType);
// A zero-based array of variants holding the values.
PLATFORM_EXPORT Variant VarArrayOf(const std::vector<Variant> &values);
// The dimension count (0 for a non-array); dimensions count from 1.
PLATFORM_EXPORT int VarArrayDimCount(const Variant &v);
PLATFORM_EXPORT int VarArrayLowBound(const Variant &v, int dim);
PLATFORM_EXPORT int VarArrayHighBound(const Variant &v, int dim);
// Changes the high bound of the last dimension, keeping the elements that stay.
PLATFORM_EXPORT void VarArrayRedim(Variant &v, int highBound);
PLATFORM_EXPORT Variant VarArrayGet(const Variant &v, const std::vector<int> &indices);
PLATFORM_EXPORT void VarArrayPut(Variant &v, const Variant &value, const std::vector<int> &indices);
// Byte arrays (varArray | varByte, one dimension, low bound 0) and their bytes.
PLATFORM_EXPORT Variant VarArrayFromBytes(const QByteArray &bytes);
// The bytes of a one-dimensional byte array (EVariantInvalidArgError for other variants).
PLATFORM_EXPORT QByteArray VarArrayToBytes(const Variant &v);
