/*
 * Implements the Variant value type: a tagged value holding an integer, float, currency, date,
 * boolean, text, interface or shared array, with conversions between the kinds, ordering and
 * equality, and multi-dimensional variant arrays. Most As... accessors and VarAsType route through
 * the To... helpers below, which read the representation through TVariantAccess and throw
 * EVariant... errors on bad casts or out-of-range values. Comparison funnels into Compare, which
 * settles Empty and text first and then compares numbers exactly where it can. Arrays live in a
 * TVarArrayData shared between copies and copied on the first write through MutableArray. Whether
 * Null converts to a zero value is a process-wide switch, SetNullStrictConvert.
 */
#include "platform/core/Variant.h"

#include "platform/core/Conversions.h"
#include "platform/core/DateTime.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>

// The storage of a variant array. Elements are laid out with the first index varying fastest.
// Byte arrays keep their bytes in one QByteArray (they carry whole files); every other element
// type is a Variant of that type.
struct TVarArrayData
{
    // One dimension: its lowest index and how many indices it has; the highest is Low + Count - 1.
    struct TBound
    {
        int Low;
        int Count;
    };

    // The type every slot holds; PutElement converts incoming values to it, except for varVariant,
    // which stores values as they come.
    TVarType ElemType = varVariant;
    std::vector<TBound> Bounds;
    std::vector<Variant> Items;
    // Used instead of Items only when ElemType is varByte; the other of the two stays empty.
    QByteArray Bytes;

    // The product of the counts, e.g. dimensions of 3 and 2 give 6.
    size_t Total() const
    {
        size_t total = 1;
        for (const TBound &b : Bounds)
            total *= static_cast<size_t>(b.Count);
        return total;
    }

    // New slots are filled with zero (a zero byte for byte arrays); existing elements keep their
    // places in the prefix.
    void Resize(size_t total, const Variant &zero)
    {
        if (ElemType == varByte)
            Bytes.resize(static_cast<qsizetype>(total), '\0');
        else
            Items.resize(total, zero);
    }

    // Validates every index and flattens the set, first index fastest; indices are widened to
    // int64 so a Low near the int limits cannot overflow. With bounds (Low 1, Count 3) and (Low 0,
    // Count 2), indices {2, 1} give (2-1)*1 + (1-0)*3 = 4.
    size_t Offset(const std::vector<int> &indices) const
    {
        // A different number of indices than dimensions is also an index error, so a one-index
        // access fails on a two-dimensional array.
        if (indices.size() != Bounds.size())
            throw EVariantBadIndexError(
                    QStringLiteral("Variant or safe array index out of bounds"));
        size_t offset = 0;
        size_t stride = 1;
        for (size_t d = 0; d < Bounds.size(); ++d) {
            const int64_t i = int64_t(indices[d]) - Bounds[d].Low;
            if (i < 0 || i >= Bounds[d].Count)
                throw EVariantBadIndexError(
                        QStringLiteral("Variant or safe array index out of bounds"));
            offset += static_cast<size_t>(i) * stride;
            stride *= static_cast<size_t>(Bounds[d].Count);
        }
        return offset;
    }
};

// Access to the representation for the conversion helpers of this file.
class TVariantAccess
{
public:
    // The integer kinds up to LongWord, Int64, Currency and Error keep their value in FInt, as
    // their constructors store it there; UInt64 uses FUInt.
    static int64_t Int(const Variant &v) { return v.FInt; }
    static uint64_t UInt(const Variant &v) { return v.FUInt; }
    static double Double(const Variant &v) { return v.FDouble; }
    static float Single(const Variant &v) { return v.FSingle; }
    static bool Bool(const Variant &v) { return v.FBool; }
    static const QString &Str(const Variant &v) { return v.FStr; }
    static TVarArrayData *Array(const Variant &v) { return v.FArray.get(); }
    // The array for writing: copied first when other variants share it.
    static TVarArrayData &MutableArray(Variant &v)
    {
        // Copy on write: while other variants share the storage, this one gets its own copy first,
        // so they keep the old contents.
        if (v.FArray.use_count() > 1)
            v.FArray = std::make_shared<TVarArrayData>(*v.FArray);
        return *v.FArray;
    }
    // Clear runs first so that any interface v held is released before the array replaces it; the
    // type combines the array flag with the element type.
    static void SetArray(Variant &v, TVarType elemType, std::shared_ptr<TVarArrayData> data)
    {
        v.Clear();
        v.FType = varArray | elemType;
        v.FArray = std::move(data);
    }
    // Builds a variant of a type with no constructor of its own (Null, Error) straight from its
    // raw integer bits.
    static Variant Make(TVarType type, int64_t bits)
    {
        Variant v;
        v.FType = type;
        v.FInt = bits;
        return v;
    }
};

namespace {

using A = TVariantAccess;

// Defaults to true: converting Null to a value throws EVariantTypeCastError until
// SetNullStrictConvert(false) lets it convert like Empty.
std::atomic<bool> GNullStrictConvert{true};

// Both error helpers name the types through VarTypeAsText, so an array type reads as "Array ..."
// in the message.
[[noreturn]] void CastError(TVarType from, TVarType to)
{
    throw EVariantTypeCastError(
            QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                    .arg(VarTypeAsText(from), VarTypeAsText(to)));
}

[[noreturn]] void OverflowError(TVarType from, TVarType to)
{
    throw EVariantOverflowError(
            QStringLiteral("Overflow while converting variant of type (%1) into type (%2)")
                    .arg(VarTypeAsText(from), VarTypeAsText(to)));
}

[[noreturn]] void NotAnArray()
{
    throw EVariantNotAnArrayError(QStringLiteral("Variant is not an array"));
}

[[noreturn]] void BadIndex()
{
    throw EVariantBadIndexError(QStringLiteral("Variant or safe array index out of bounds"));
}

[[noreturn]] void BadVarType()
{
    throw EVariantBadVarTypeError(QStringLiteral("Invalid variant type"));
}

[[noreturn]] void InvalidOp()
{
    throw EVariantInvalidOpError(QStringLiteral("Invalid variant operation"));
}

// These all read as an int64 from FInt, the unsigned Byte, Word and LongWord included; only UInt64
// is kept apart.
bool IsSignedIntType(TVarType t)
{
    switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return true;
    default:
        return false;
    }
}

bool IsIntType(TVarType t)
{
    return IsSignedIntType(t) || t == varUInt64;
}

bool IsStrType(TVarType t)
{
    return t == varOleStr || t == varString || t == varUString;
}

// Date counts as a float because it is stored as a double in FDouble, as FromDate shows.
bool IsFloatType(TVarType t)
{
    return t == varSingle || t == varDouble || t == varDate;
}

// Null converts only when the strict rule is off; `converted` tells whether v was Empty or Null
// (and the caller's zero value applies).
bool EmptyOrNull(const Variant &v, TVarType target)
{
    if (v.VarType() == varEmpty)
        return true;
    if (v.VarType() == varNull) {
        if (NullStrictConvert())
            CastError(varNull, target);
        return true;
    }
    return false;
}

// Single lives in FSingle and is widened; Double and Date share FDouble.
double FloatValue(const Variant &v)
{
    return v.VarType() == varSingle ? double(A::Single(v)) : A::Double(v);
}

// Currency rounded to an integer, half to even as the floating-point unit rounds.
int64_t RoundCurrency(int64_t raw)
{
    // Integer division truncates toward zero, so r carries the sign of raw. With raw = 2.5*Scale,
    // q = 2 and r = half; q is even and stays 2. With raw = -3.5*Scale, q = -3 and r = -half; q is
    // odd, so it moves to -4.
    int64_t q = raw / Currency::Scale;
    const int64_t r = raw % Currency::Scale;
    const int64_t half = Currency::Scale / 2;
    if (r > half || (r == half && (q & 1)))
        ++q;
    else if (r < -half || (r == -half && (q & 1)))
        --q;
    return q;
}

// A floating-point value rounded half to even into [min, max], or an overflow error.
int64_t RoundFloat(double d, TVarType from, TVarType to, int64_t min, int64_t max)
{
    // nearbyint rounds in the current rounding mode, half to even by default: 2.5 gives 2 and 3.5
    // gives 4.
    const double r = std::nearbyint(d);
    // 2^63 is exactly representable; anything at or beyond it does not fit an int64.
    if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0)
        OverflowError(from, to);
    const auto i = static_cast<int64_t>(r);
    if (i < min || i > max)
        OverflowError(from, to);
    return i;
}

// Converts to an integer within [min, max], naming `to` in errors; VarAsType passes each integer
// type's own limits. Boolean True becomes -1. Text is tried as an integer first, and text that
// reads only as a float is rounded half to even; "300" with ShortInt limits raises an overflow
// error.
int64_t ToInt(const Variant &v, TVarType to, int64_t min, int64_t max)
{
    if (EmptyOrNull(v, to))
        return 0;
    const TVarType t = v.VarType();
    int64_t result;
    if (t == varBoolean) {
        result = A::Bool(v) ? -1 : 0;
    } else if (IsSignedIntType(t)) {
        result = A::Int(v);
    } else if (t == varUInt64) {
        // UInt64 values above INT64_MAX do not fit the signed result; ToUInt64 deals with them
        // before calling in.
        if (A::UInt(v) > uint64_t(INT64_MAX))
            OverflowError(t, to);
        result = static_cast<int64_t>(A::UInt(v));
    } else if (IsFloatType(t)) {
        // Floats return at once because RoundFloat has already checked the range.
        return RoundFloat(FloatValue(v), t, to, min, max);
    } else if (t == varCurrency) {
        result = RoundCurrency(A::Int(v));
    } else if (IsStrType(t)) {
        double d;
        if (TryStrToInt64(A::Str(v), result)) {
        } else if (TryStrToFloat(A::Str(v), d)) {
            return RoundFloat(d, t, to, min, max);
        } else {
            CastError(t, to);
        }
    } else {
        CastError(t, to);
    }
    // Covers every path that set result, e.g. Integer 70000 converted to Smallint overflows here.
    if (result < min || result > max)
        OverflowError(t, to);
    return result;
}

// Unsigned text without a sign is parsed directly, so "18446744073709551615" converts; signed text
// falls through to ToInt, where "+5" gives 5 and "-1" fails the check below.
uint64_t ToUInt64(const Variant &v)
{
    if (v.VarType() == varUInt64)
        return A::UInt(v);
    if (IsStrType(v.VarType())) {
        // Texts beyond the int64 range still fit here.
        const QString text = A::Str(v).trimmed();
        bool ok = false;
        const qulonglong value = text.toULongLong(&ok);
        if (ok && !text.startsWith(u'-') && !text.startsWith(u'+'))
            return value;
    }
    // Every other kind goes through the signed conversion over the full int64 range, and a
    // negative result is an overflow.
    const int64_t i = ToInt(v, varUInt64, INT64_MIN, INT64_MAX);
    if (i < 0)
        OverflowError(v.VarType(), varUInt64);
    return static_cast<uint64_t>(i);
}

// Currency is divided by Scale, so a raw value of 15*Scale/10 reads as 1.5; Boolean True becomes
// -1; text must parse as a float.
double ToDouble(const Variant &v, TVarType to)
{
    if (EmptyOrNull(v, to))
        return 0;
    const TVarType t = v.VarType();
    if (t == varBoolean)
        return A::Bool(v) ? -1 : 0;
    if (IsSignedIntType(t))
        return static_cast<double>(A::Int(v));
    if (t == varUInt64)
        return static_cast<double>(A::UInt(v));
    if (IsFloatType(t))
        return FloatValue(v);
    if (t == varCurrency)
        return static_cast<double>(A::Int(v)) / Currency::Scale;
    if (IsStrType(t)) {
        double d;
        if (TryStrToFloat(A::Str(v), d))
            return d;
    }
    CastError(t, to);
}

// Integers are checked against Limit before scaling, so the multiplication cannot overflow; floats
// are scaled and then rounded half to even; text goes through the currency parser.
Currency ToCurrency(const Variant &v)
{
    if (EmptyOrNull(v, varCurrency))
        return Currency{0};
    const TVarType t = v.VarType();
    constexpr int64_t Limit = INT64_MAX / Currency::Scale;
    if (t == varBoolean || IsSignedIntType(t)) {
        const int64_t i = t == varBoolean ? (A::Bool(v) ? -1 : 0) : A::Int(v);
        if (i > Limit || i < -Limit)
            OverflowError(t, varCurrency);
        return Currency{i * Currency::Scale};
    }
    if (t == varUInt64) {
        if (A::UInt(v) > uint64_t(Limit))
            OverflowError(t, varCurrency);
        return Currency{static_cast<int64_t>(A::UInt(v)) * Currency::Scale};
    }
    if (t == varCurrency)
        return Currency{A::Int(v)};
    if (IsFloatType(t)) {
        return Currency{
                RoundFloat(FloatValue(v) * Currency::Scale, t, varCurrency, INT64_MIN, INT64_MAX)};
    }
    if (IsStrType(t)) {
        Currency c;
        if (TryStrToCurr(A::Str(v), c))
            return c;
    }
    CastError(t, varCurrency);
}

double ToDate(const Variant &v)
{
    if (IsStrType(v.VarType())) {
        TDateTime d;
        if (!TryStrToDateTime(A::Str(v), d))
            CastError(v.VarType(), varDate);
        return d;
    }
    return ToDouble(v, varDate);
}

// Any non-zero number is True, Currency by its raw value; text must be accepted by TryStrToBool.
bool ToBool(const Variant &v)
{
    if (EmptyOrNull(v, varBoolean))
        return false;
    const TVarType t = v.VarType();
    if (t == varBoolean)
        return A::Bool(v);
    if (IsSignedIntType(t) || t == varCurrency)
        return A::Int(v) != 0;
    if (t == varUInt64)
        return A::UInt(v) != 0;
    if (IsFloatType(t))
        return FloatValue(v) != 0;
    if (IsStrType(t)) {
        bool b;
        if (TryStrToBool(A::Str(v), b))
            return b;
    }
    CastError(t, varBoolean);
}

// Empty, and Null when allowed, give an empty string; Single is formatted with 7 significant
// digits and dates through DateTimeToStr.
QString ToStr(const Variant &v, TVarType to)
{
    if (EmptyOrNull(v, to))
        return QString();
    const TVarType t = v.VarType();
    if (t == varBoolean)
        return A::Bool(v) ? QStringLiteral("True") : QStringLiteral("False");
    if (IsSignedIntType(t))
        return IntToStr(A::Int(v));
    if (t == varUInt64)
        return IntToStr(A::UInt(v));
    if (t == varSingle)
        return FloatToStrF(A::Single(v), ffGeneral, 7, 0);
    if (t == varDouble)
        return FloatToStr(A::Double(v));
    if (t == varCurrency)
        return CurrToStr(Currency{A::Int(v)});
    if (t == varDate)
        return DateTimeToStr(A::Double(v));
    if (IsStrType(t))
        return A::Str(v);
    CastError(t, to);
}

// The value given to fresh array slots by VarArrayCreate and VarArrayRedim: numeric kinds convert
// integer 0 into the type, varVariant gives Empty, and types that cannot be elements (Empty, Null
// and the rest) raise BadVarType.
Variant ZeroOf(TVarType type)
{
    switch (type) {
    case varVariant:
        return Variant();
    case varOleStr:
    case varString:
    case varUString:
        return Variant::FromString(QString(), type);
    case varUnknown:
    case varDispatch:
        return Variant::FromInterface(nullptr, type);
    case varError:
        return Variant::FromError(0);
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
        return VarAsType(Variant(0), type);
    default:
        BadVarType();
    }
}

// --- Comparison ---

enum class TOrder { Less, Equal, Greater, Unordered };

// Unordered comes out only when none of <, > and == holds, as with a NaN among doubles.
template<class T>
TOrder OrderOf(const T &a, const T &b)
{
    if (a < b)
        return TOrder::Less;
    if (b < a)
        return TOrder::Greater;
    if (a == b)
        return TOrder::Equal;
    return TOrder::Unordered;
}

// Interfaces, Error, Null and arrays are not in the list, so Compare raises EVariantInvalidOpError
// for them.
bool Comparable(TVarType t)
{
    return t == varEmpty || t == varBoolean || IsIntType(t) || IsFloatType(t) || t == varCurrency
           || IsStrType(t);
}

// Widening to 128 bits lets Int64 and UInt64 compare without wrapping: UInt64 2^63 stays greater
// than Int64 -1.
__int128 WideInt(const Variant &v)
{
    if (v.VarType() == varBoolean)
        return A::Bool(v) ? -1 : 0;
    if (v.VarType() == varUInt64)
        return static_cast<__int128>(A::UInt(v));
    return A::Int(v);
}

// Integer kinds and Booleans compare exactly in 128 bits, Currency against an integer by scaling
// the integer, so Currency 1 equals Integer 1; a float on either side sends both through AsDouble.
TOrder CompareNumbers(const Variant &a, const Variant &b)
{
    const TVarType ta = a.VarType(), tb = b.VarType();
    const bool intA = IsIntType(ta) || ta == varBoolean;
    const bool intB = IsIntType(tb) || tb == varBoolean;
    if (intA && intB)
        return OrderOf(WideInt(a), WideInt(b));
    if (ta == varCurrency && tb == varCurrency)
        return OrderOf(A::Int(a), A::Int(b));
    if (ta == varCurrency && intB)
        return OrderOf(static_cast<__int128>(A::Int(a)), WideInt(b) * Currency::Scale);
    if (intA && tb == varCurrency)
        return OrderOf(WideInt(a) * Currency::Scale, static_cast<__int128>(A::Int(b)));
    return OrderOf(a.AsDouble(), b.AsDouble());
}

// Neither value is Null.
TOrder Compare(const Variant &a, const Variant &b)
{
    const TVarType ta = a.VarType(), tb = b.VarType();
    if (!Comparable(ta) || !Comparable(tb))
        InvalidOp();
    // Empty against Empty is equal; otherwise Empty stands for the other side's zero, so Empty
    // equals Integer 0, False and the empty string.
    if (ta == varEmpty || tb == varEmpty) {
        if (ta == tb)
            return TOrder::Equal;
        // Unassigned takes the other side's zero.
        const TVarType other = ta == varEmpty ? tb : ta;
        const Variant zero = IsStrType(other)      ? Variant(QString())
                             : other == varBoolean ? Variant(false)
                                                   : Variant(0);
        return ta == varEmpty ? Compare(zero, b) : Compare(a, zero);
    }
    // Two texts compare by numeric character values, case-sensitively and without locale, so "B"
    // sorts before "a".
    const bool strA = IsStrType(ta), strB = IsStrType(tb);
    if (strA && strB) {
        const int c = QString::compare(A::Str(a), A::Str(b), Qt::CaseSensitive);
        return c < 0 ? TOrder::Less : (c > 0 ? TOrder::Greater : TOrder::Equal);
    }
    // Booleans order False before True as C++ bools do, although True converts to -1 elsewhere.
    if (ta == varBoolean && tb == varBoolean)
        return OrderOf(A::Bool(a), A::Bool(b));
    if (strA || strB) {
        // The text converts to the kind of the other value.
        const Variant &text = strA ? a : b;
        const TVarType other = strA ? tb : ta;
        Variant converted;
        int64_t i;
        // Integer kinds try an exact integer parse first, so "10" against Integer 9 is Greater;
        // text that is not an integer falls back to a double. Float and Currency kinds parse the
        // text as a double and name the other type in errors.
        if (other == varBoolean)
            converted = Variant(text.AsBoolean());
        else if (other == varDate)
            converted = Variant::FromDate(ToDate(text));
        else if (IsIntType(other) && TryStrToInt64(A::Str(text), i))
            converted = Variant(i);
        else
            converted = Variant(ToDouble(text, IsIntType(other) ? varDouble : other));
        // The recursion ends because the converted value is never text.
        return strA ? Compare(converted, b) : Compare(a, converted);
    }
    return CompareNumbers(a, b);
}

} // namespace

bool NullStrictConvert()
{
    return GNullStrictConvert.load(std::memory_order_relaxed);
}

// Process-wide: it changes every later conversion of Null on all threads.
void SetNullStrictConvert(bool strict)
{
    GNullStrictConvert.store(strict, std::memory_order_relaxed);
}

// --- Variant ---

Variant::Variant() noexcept
    : FInt(0)
{}

Variant::Variant(const Variant &other)
    : FInt(0)
{
    CopyFrom(other);
}

// Leaves other Empty with zero bits so that its destructor does not Release the interface whose
// reference now belongs to this variant.
Variant::Variant(Variant &&other) noexcept
    : FType(other.FType)
    , FInt(other.FInt)
    , FStr(std::move(other.FStr))
    , FArray(std::move(other.FArray))
{
    other.FType = varEmpty;
    other.FInt = 0;
}

// Copies first and then moves in, so a copied interface is AddRef'ed before Clear releases the old
// one, even when both are the same object.
Variant &Variant::operator=(const Variant &other)
{
    if (this != &other) {
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant &Variant::operator=(Variant &&other) noexcept
{
    if (this != &other) {
        Clear();
        FType = std::exchange(other.FType, varEmpty);
        FInt = std::exchange(other.FInt, 0);
        FStr = std::move(other.FStr);
        FArray = std::move(other.FArray);
    }
    return *this;
}

Variant::~Variant()
{
    Clear();
}

// Releases the reference an Unknown or Dispatch variant holds and drops this variant's share of an
// array, leaving it Empty.
void Variant::Clear() noexcept
{
    if ((FType == varUnknown || FType == varDispatch) && FIntf)
        FIntf->Release();
    FType = varEmpty;
    FInt = 0;
    FStr.clear();
    FArray.reset();
}

// Array storage is shared rather than duplicated; the first write through PutElement or
// VarArrayRedim detaches it. Interface variants take their own reference.
void Variant::CopyFrom(const Variant &other)
{
    FType = other.FType;
    FInt = other.FInt;
    FStr = other.FStr;
    FArray = other.FArray;
    if ((FType == varUnknown || FType == varDispatch) && FIntf)
        FIntf->AddRef();
}

Variant::Variant(bool value)
    : FType(varBoolean)
    , FInt(0)
{
    FBool = value;
}

Variant::Variant(signed char value)
    : FType(varShortInt)
    , FInt(value)
{}

Variant::Variant(unsigned char value)
    : FType(varByte)
    , FInt(value)
{}

Variant::Variant(short value)
    : FType(varSmallint)
    , FInt(value)
{}

Variant::Variant(unsigned short value)
    : FType(varWord)
    , FInt(value)
{}

Variant::Variant(int value)
    : FType(varInteger)
    , FInt(value)
{}

Variant::Variant(unsigned int value)
    : FType(varLongWord)
    , FInt(value)
{}

// long maps to Int64 and unsigned long to UInt64, the same as long long and unsigned long long.
Variant::Variant(long value)
    : FType(varInt64)
    , FInt(value)
{}

Variant::Variant(unsigned long value)
    : FType(varUInt64)
    , FUInt(value)
{}

Variant::Variant(long long value)
    : FType(varInt64)
    , FInt(value)
{}

Variant::Variant(unsigned long long value)
    : FType(varUInt64)
    , FUInt(value)
{}

Variant::Variant(float value)
    : FType(varSingle)
    , FInt(0)
{
    FSingle = value;
}

Variant::Variant(double value)
    : FType(varDouble)
    , FDouble(value)
{}

Variant::Variant(Currency value)
    : FType(varCurrency)
    , FInt(value.Value)
{}

// Plain text becomes UnicodeString; FromString retags it as OleStr or String.
Variant::Variant(const QString &value)
    : FType(varUString)
    , FInt(0)
    , FStr(value)
{}

Variant::Variant(const char *value)
    : Variant(QString::fromUtf8(value))
{}

Variant::Variant(QChar value)
    : Variant(QString(value))
{}

// The variant takes its own reference to the interface, which Clear releases.
Variant::Variant(IUnknown *value)
    : FType(varUnknown)
    , FIntf(value)
{
    if (FIntf)
        FIntf->AddRef();
}

// Built as a Double and retagged, so the date's value sits in FDouble, where FloatValue and
// DateTimeToStr read it.
Variant Variant::FromDate(double value)
{
    Variant v(value);
    v.FType = varDate;
    return v;
}

Variant Variant::FromError(int32_t code)
{
    return TVariantAccess::Make(varError, code);
}

// Types other than the three text kinds raise EVariantBadVarTypeError before anything is built.
Variant Variant::FromString(const QString &value, TVarType type)
{
    if (!IsStrType(type))
        BadVarType();
    Variant v(value);
    v.FType = type;
    return v;
}

// Built through the IUnknown constructor, so the interface is AddRef'ed once whichever of the two
// tags is set.
Variant Variant::FromInterface(IUnknown *value, TVarType type)
{
    if (type != varUnknown && type != varDispatch)
        BadVarType();
    Variant v(value);
    v.FType = type;
    return v;
}

// Names OleStr in errors; Null raises an error unless strict conversion is off, whereas VarToStr
// maps it to an empty string.
QString Variant::AsString() const
{
    return ToStr(*this, varOleStr);
}

// Range-checked to 32 bits: Int64 3000000000 raises an overflow error rather than wrapping.
int32_t Variant::AsInteger() const
{
    return static_cast<int32_t>(ToInt(*this, varInteger, INT32_MIN, INT32_MAX));
}

int64_t Variant::AsInt64() const
{
    return ToInt(*this, varInt64, INT64_MIN, INT64_MAX);
}

uint64_t Variant::AsUInt64() const
{
    return ToUInt64(*this);
}

double Variant::AsDouble() const
{
    return ToDouble(*this, varDouble);
}

Currency Variant::AsCurrency() const
{
    return ToCurrency(*this);
}

double Variant::AsDate() const
{
    return ToDate(*this);
}

bool Variant::AsBoolean() const
{
    return ToBool(*this);
}

// Returns the stored pointer without AddRef, so the caller holds no reference of its own; Empty
// reads as nullptr and any other kind is a cast error.
IUnknown *Variant::AsUnknown() const
{
    if (FType == varUnknown || FType == varDispatch)
        return FIntf;
    if (FType == varEmpty)
        return nullptr;
    CastError(FType, varUnknown);
}

// On an array of more than one dimension this raises the index error, since the index count must
// match the dimension count.
Variant Variant::GetElement(int index) const
{
    return GetElement(std::vector<int>{index});
}

void Variant::PutElement(int index, const Variant &value)
{
    PutElement(std::vector<int>{index}, value);
}

// Byte arrays build a Byte variant from the stored byte; other arrays return a copy of the
// element, which AddRefs any interface it holds.
Variant Variant::GetElement(const std::vector<int> &indices) const
{
    if (!IsArray())
        NotAnArray();
    const TVarArrayData &data = *FArray;
    const size_t offset = data.Offset(indices);
    if (data.ElemType == varByte)
        return Variant(static_cast<unsigned char>(data.Bytes[static_cast<qsizetype>(offset)]));
    return data.Items[offset];
}

void Variant::PutElement(const std::vector<int> &indices, const Variant &value)
{
    if (!IsArray())
        NotAnArray();
    // Convert before detaching, so that a failed conversion leaves the array as it was.
    FArray->Offset(indices);
    // E.g. putting "7" into an Integer array stores Integer 7, while putting 300 into a Byte array
    // throws an overflow error before anything changes.
    const Variant converted = FArray->ElemType == varVariant ? value
                                                             : VarAsType(value, FArray->ElemType);
    TVarArrayData &data = TVariantAccess::MutableArray(*this);
    // Taken again from the detached copy, whose bounds equal the ones just checked.
    const size_t offset = data.Offset(indices);
    // converted is a Byte here, so its value fits one byte.
    if (data.ElemType == varByte)
        data.Bytes[static_cast<qsizetype>(offset)] = static_cast<char>(converted.FInt);
    else
        data.Items[offset] = converted;
}

// Null equals only Null; otherwise Compare decides, so Empty == 0 and "10" == 10 hold, and a NaN
// equals nothing.
bool operator==(const Variant &a, const Variant &b)
{
    if (a.VarType() == varNull || b.VarType() == varNull)
        return a.VarType() == b.VarType();
    return Compare(a, b) == TOrder::Equal;
}

// A Null operand makes both < and <= false, so Null is neither below nor above anything.
bool operator<(const Variant &a, const Variant &b)
{
    if (a.VarType() == varNull || b.VarType() == varNull)
        return false;
    return Compare(a, b) == TOrder::Less;
}

bool operator<=(const Variant &a, const Variant &b)
{
    if (a.VarType() == varNull || b.VarType() == varNull)
        return false;
    const TOrder order = Compare(a, b);
    return order == TOrder::Less || order == TOrder::Equal;
}

// --- Free functions ---

Variant Unassigned()
{
    return Variant();
}

// Null has no constructor of its own; Make tags a zero payload.
Variant Null()
{
    return TVariantAccess::Make(varNull, 0);
}

bool VarIsEmpty(const Variant &v)
{
    return v.VarType() == varEmpty;
}

bool VarIsNull(const Variant &v)
{
    return v.VarType() == varNull;
}

// An interface variant holding nullptr also counts as clear.
bool VarIsClear(const Variant &v)
{
    return v.VarType() == varEmpty
           || ((v.VarType() == varUnknown || v.VarType() == varDispatch) && !v.AsUnknown());
}

bool VarIsArray(const Variant &v)
{
    return v.IsArray();
}

bool VarIsStr(const Variant &v)
{
    return IsStrType(v.VarType());
}

bool VarIsOrdinal(const Variant &v)
{
    return IsIntType(v.VarType()) || v.VarType() == varBoolean;
}

// Currency counts as float here, while Date does not.
bool VarIsFloat(const Variant &v)
{
    const TVarType t = v.VarType();
    return t == varSingle || t == varDouble || t == varCurrency;
}

bool VarIsNumeric(const Variant &v)
{
    return VarIsOrdinal(v) || VarIsFloat(v);
}

// The array flag is masked off to find the element name and then spelled as a prefix: varArray |
// varByte reads "Array Byte"; codes outside the table read "Unknown".
QString VarTypeAsText(TVarType type)
{
    QString name;
    switch (type & varTypeMask) {
    case varEmpty:
        name = QStringLiteral("Empty");
        break;
    case varNull:
        name = QStringLiteral("Null");
        break;
    case varSmallint:
        name = QStringLiteral("Smallint");
        break;
    case varInteger:
        name = QStringLiteral("Integer");
        break;
    case varSingle:
        name = QStringLiteral("Single");
        break;
    case varDouble:
        name = QStringLiteral("Double");
        break;
    case varCurrency:
        name = QStringLiteral("Currency");
        break;
    case varDate:
        name = QStringLiteral("Date");
        break;
    case varOleStr:
        name = QStringLiteral("OleStr");
        break;
    case varDispatch:
        name = QStringLiteral("Dispatch");
        break;
    case varError:
        name = QStringLiteral("Error");
        break;
    case varBoolean:
        name = QStringLiteral("Boolean");
        break;
    case varVariant:
        name = QStringLiteral("Variant");
        break;
    case varUnknown:
        name = QStringLiteral("Unknown");
        break;
    case varShortInt:
        name = QStringLiteral("ShortInt");
        break;
    case varByte:
        name = QStringLiteral("Byte");
        break;
    case varWord:
        name = QStringLiteral("Word");
        break;
    case varLongWord:
        name = QStringLiteral("LongWord");
        break;
    case varInt64:
        name = QStringLiteral("Int64");
        break;
    case varUInt64:
        name = QStringLiteral("UInt64");
        break;
    case varString:
        name = QStringLiteral("String");
        break;
    case varUString:
        name = QStringLiteral("UnicodeString");
        break;
    default:
        name = QStringLiteral("Unknown");
        break;
    }
    if (type & varArray)
        name.prepend(QStringLiteral("Array "));
    return name;
}

// Null gives an empty string whatever the strict setting; other kinds convert through AsString and
// may still throw.
QString VarToStr(const Variant &v)
{
    return v.VarType() == varNull ? QString() : v.AsString();
}

QString VarToStrDef(const Variant &v, const QString &defaultValue)
{
    return v.VarType() == varNull ? defaultValue : v.AsString();
}

// A matching type returns v unchanged, arrays included.
Variant VarAsType(const Variant &v, TVarType type)
{
    if (type == v.VarType())
        return v;
    // Arrays are never converted element by element: a scalar to an array type is a cast error and
    // an array of another type is a bad variant type.
    if (type & varArray) {
        if (!v.IsArray())
            CastError(v.VarType(), type);
        BadVarType();
    }
    if (v.IsArray())
        CastError(v.VarType(), type);
    switch (type) {
    case varEmpty:
        return Variant();
    case varNull:
        return Null();
    case varShortInt:
        return Variant(static_cast<signed char>(ToInt(v, type, INT8_MIN, INT8_MAX)));
    case varByte:
        return Variant(static_cast<unsigned char>(ToInt(v, type, 0, UINT8_MAX)));
    case varSmallint:
        return Variant(static_cast<short>(ToInt(v, type, INT16_MIN, INT16_MAX)));
    case varWord:
        return Variant(static_cast<unsigned short>(ToInt(v, type, 0, UINT16_MAX)));
    case varInteger:
        return Variant(static_cast<int>(ToInt(v, type, INT32_MIN, INT32_MAX)));
    case varLongWord:
        return Variant(static_cast<unsigned int>(ToInt(v, type, 0, UINT32_MAX)));
    case varInt64:
        return Variant(static_cast<long long>(ToInt(v, type, INT64_MIN, INT64_MAX)));
    case varUInt64:
        return Variant(static_cast<unsigned long long>(ToUInt64(v)));
    case varSingle: {
        const double d = ToDouble(v, type);
        // Finite doubles beyond FLT_MAX overflow; infinities and NaN pass through into the float.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
            OverflowError(v.VarType(), type);
        return Variant(static_cast<float>(d));
    }
    case varDouble:
        return Variant(ToDouble(v, type));
    case varCurrency:
        return Variant(ToCurrency(v));
    case varDate:
        return Variant::FromDate(ToDate(v));
    case varBoolean:
        return Variant(ToBool(v));
    case varOleStr:
    case varString:
    case varUString:
        return Variant::FromString(ToStr(v, type), type);
    case varUnknown:
    case varDispatch:
        // Only interfaces and Empty convert; Empty yields an interface variant holding nullptr.
        if (v.VarType() == varUnknown || v.VarType() == varDispatch || v.VarType() == varEmpty)
            return Variant::FromInterface(v.AsUnknown(), type);
        CastError(v.VarType(), type);
    // There is no conversion into Error or into a bare Variant tag.
    case varError:
    case varVariant:
        CastError(v.VarType(), type);
    default:
        BadVarType();
    }
}

// Unlike operator==, Empty and Null match only their own type here, so Empty against Integer 0 is
// vrNotEqual; an unordered result (NaN) is vrNotEqual too.
TVariantRelationship VarCompareValue(const Variant &a, const Variant &b)
{
    const TVarType ta = a.VarType(), tb = b.VarType();
    if (ta == varEmpty || ta == varNull)
        return ta == tb ? vrEqual : vrNotEqual;
    if (tb == varEmpty || tb == varNull)
        return vrNotEqual;
    switch (Compare(a, b)) {
    case TOrder::Less:
        return vrLessThan;
    case TOrder::Equal:
        return vrEqual;
    case TOrder::Greater:
        return vrGreaterThan;
    case TOrder::Unordered:
        break;
    }
    return vrNotEqual;
}

// Follows VarCompareValue's rule for Empty and Null, reduced to equality.
bool VarSameValue(const Variant &a, const Variant &b)
{
    const TVarType ta = a.VarType(), tb = b.VarType();
    if (ta == varEmpty || ta == varNull)
        return ta == tb;
    if (tb == varEmpty || tb == varNull)
        return false;
    return Compare(a, b) == TOrder::Equal;
}

// bounds holds a low, high pair per dimension: {1, 3, 0, 1} makes two dimensions with counts 3 and
// 2, six elements. A high of low - 1 makes an empty dimension; an empty or odd list, or a high
// below low - 1, raises EVariantArrayCreateError.
Variant VarArrayCreate(const std::vector<int> &bounds, TVarType elementType)
{
    if (bounds.empty() || bounds.size() % 2 != 0)
        throw EVariantArrayCreateError(QStringLiteral("Error creating variant or safe array"));
    // Made first, so an element type with no zero raises BadVarType before anything is allocated.
    const Variant zero = ZeroOf(elementType);
    auto data = std::make_shared<TVarArrayData>();
    data->ElemType = elementType;
    for (size_t i = 0; i < bounds.size(); i += 2) {
        // Computed in int64 so bounds near the int limits cannot overflow.
        const int64_t count = int64_t(bounds[i + 1]) - bounds[i] + 1;
        if (count < 0 || count > INT32_MAX)
            throw EVariantArrayCreateError(QStringLiteral("Error creating variant or safe array"));
        data->Bounds.push_back({bounds[i], static_cast<int>(count)});
    }
    data->Resize(data->Total(), zero);
    Variant v;
    TVariantAccess::SetArray(v, elementType, std::move(data));
    return v;
}

// A 0-based, one-dimensional varVariant array holding copies of the values.
Variant VarArrayOf(const std::vector<Variant> &values)
{
    auto data = std::make_shared<TVarArrayData>();
    data->ElemType = varVariant;
    data->Bounds.push_back({0, static_cast<int>(values.size())});
    data->Items = values;
    Variant v;
    TVariantAccess::SetArray(v, varVariant, std::move(data));
    return v;
}

// Non-arrays report 0 dimensions rather than throwing.
int VarArrayDimCount(const Variant &v)
{
    return v.IsArray() ? static_cast<int>(A::Array(v)->Bounds.size()) : 0;
}

namespace {
// Dimensions are numbered from 1, as the public bound functions take them.
const TVarArrayData::TBound &BoundOf(const Variant &v, int dim)
{
    if (!v.IsArray())
        NotAnArray();
    const auto &bounds = A::Array(v)->Bounds;
    if (dim < 1 || dim > static_cast<int>(bounds.size()))
        BadIndex();
    return bounds[static_cast<size_t>(dim - 1)];
}
} // namespace

int VarArrayLowBound(const Variant &v, int dim)
{
    return BoundOf(v, dim).Low;
}

// An empty dimension reports a high bound one below its low bound.
int VarArrayHighBound(const Variant &v, int dim)
{
    const auto &b = BoundOf(v, dim);
    return b.Low + b.Count - 1;
}

// Only the last dimension's high bound changes; its low bound stays. A 0-based array of 3 grown to
// high bound 5 gets three zero elements appended, and other variants sharing the old storage keep
// their size.
void VarArrayRedim(Variant &v, int highBound)
{
    if (!v.IsArray())
        NotAnArray();
    // The count and the zero value are worked out before detaching, so a bad high bound or element
    // type leaves v untouched.
    const TVarArrayData::TBound last = A::Array(v)->Bounds.back();
    const int64_t count = int64_t(highBound) - last.Low + 1;
    if (count < 0 || count > INT32_MAX)
        throw EVariantArrayCreateError(QStringLiteral("Error creating variant or safe array"));
    const Variant zero = ZeroOf(A::Array(v)->ElemType);
    TVarArrayData &data = TVariantAccess::MutableArray(v);
    data.Bounds.back().Count = static_cast<int>(count);
    // The last dimension varies slowest, so its elements are a tail of the storage.
    data.Resize(data.Total(), zero);
}

Variant VarArrayGet(const Variant &v, const std::vector<int> &indices)
{
    return v.GetElement(indices);
}

// The value comes before the indices here, the reverse of PutElement.
void VarArrayPut(Variant &v, const Variant &value, const std::vector<int> &indices)
{
    v.PutElement(indices, value);
}

// One dimension, 0-based, holding the bytes as given; QByteArray shares the buffer until either
// side writes.
Variant VarArrayFromBytes(const QByteArray &bytes)
{
    auto data = std::make_shared<TVarArrayData>();
    data->ElemType = varByte;
    data->Bounds.push_back({0, static_cast<int>(bytes.size())});
    data->Bytes = bytes;
    Variant v;
    TVariantAccess::SetArray(v, varByte, std::move(data));
    return v;
}

// Only a one-dimensional Byte array qualifies; its whole storage is returned, whatever its low
// bound.
QByteArray VarArrayToBytes(const Variant &v)
{
    if (v.VarType() != (varArray | varByte) || A::Array(v)->Bounds.size() != 1)
        throw EVariantInvalidArgError(QStringLiteral("Invalid argument"));
    return A::Array(v)->Bytes;
}
