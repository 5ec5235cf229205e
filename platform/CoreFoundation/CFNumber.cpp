/*
 * Implements CFNumber and CFBoolean. A number keeps the CFNumberType it was created with, plus
 * either an SInt64 or a double, as chosen by the floating flag. CFNumberCreate maps the type to a
 * width through kindOf and reads that many bytes. CFNumberGetValue converts the stored value to
 * any requested width and reports whether the result still equals what was stored. equals and hash
 * treat an integral real as the integer it equals, so 3 and 3.0 compare and hash alike. The two
 * booleans are static constants, not allocated objects.
 */
#include "CFInternal.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The storage width that each CFNumberType reduces to. Invalid marks a value outside the
// enumeration.
enum class Kind { Int8, Int16, Int32, Int64, Float32, Float64, Invalid };

// Aliases share a Kind, so kCFNumberIntType and kCFNumberSInt32Type convert identically. Long,
// long long and CFIndex all count as 64-bit. Any unlisted value falls out of the switch to
// Invalid.
Kind kindOf(CFNumberType type) {
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return Kind::Int8;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return Kind::Int16;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return Kind::Int32;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
        return Kind::Int64;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return Kind::Float32;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        return Kind::Float64;
    }
    return Kind::Invalid;
}

// Always writes sizeof(T) bytes, even when v does not fit. For T = int8_t and v = 300, it stores
// the narrowed value 44 and returns false.
template <typename T>
bool storeInteger(SInt64 v, void* out) {
    const bool fits = v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
    const T t = static_cast<T>(v);
    std::memcpy(out, &t, sizeof t);
    return fits;
}

// A double as an integer when it is one exactly and in range.
bool exactInteger(double d, SInt64& out) {
    // -2^63 is exactly representable and stays in range, while 2^63 is the first double past the
    // SInt64 maximum. So 3.0 gives 3, but 2.5, 1e19 and infinity give false.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return false;
    out = static_cast<SInt64>(d);
    return true;
}

SInt64 saturatingInteger(double d) {
    if (std::isnan(d))
        return 0;
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<SInt64>::min();
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<SInt64>::max();
    return static_cast<SInt64>(d);
}

// NaN counts as equal to NaN, so a number always equals itself, and hash can give all NaNs one
// value.
bool sameDouble(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

CFOpaqueNumber::CFOpaqueNumber(CFNumberType t, bool floating, SInt64 integer, double real)
    : Object(cfimpl::NumberType, false)
    , numberType(t)
    , isFloat(floating)
    , integerValue(integer)
    , realValue(real) {}

// Treats other as a number. Two integers compare exactly, and two reals compare with sameDouble.
// In the mixed case 3 equals 3.0 but not 3.5.
bool CFOpaqueNumber::equals(const Object& other) const {
    const auto& o = static_cast<const CFOpaqueNumber&>(other);
    if (!isFloat && !o.isFloat)
        return integerValue == o.integerValue;
    if (isFloat && o.isFloat)
        return sameDouble(realValue, o.realValue);
    // Mixed: equal only when the floating value is exactly that integer.
    SInt64 asInteger = 0;
    const double real = isFloat ? realValue : o.realValue;
    const SInt64 integer = isFloat ? o.integerValue : integerValue;
    return exactInteger(real, asInteger) && asInteger == integer;
}

CFHashCode CFOpaqueNumber::hash() const {
    // Integral floating values hash like the integer they equal.
    SInt64 asInteger = integerValue;
    // -0.0 passes exactInteger as 0, so it hashes like integer 0, which matches equals, where -0.0
    // == 0.0.
    if (isFloat && !exactInteger(realValue, asInteger)) {
        if (std::isnan(realValue))
            return 0x7ff8;
        return cfimpl::hashBytes(&realValue, sizeof realValue);
    }
    return cfimpl::hashBytes(&asInteger, sizeof asInteger);
}

extern "C" CFTypeID CFNumberGetTypeID(void) {
    return cfimpl::NumberType;
}

// memcpy reads valuePtr with no alignment requirement, and the allocator is ignored. The requested
// type is kept as numberType, while the value is widened to SInt64 or double. A Float32 0.1f is
// therefore stored as the double nearest that float.
extern "C" CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
    if (!valuePtr)
        return nullptr;
    switch (kindOf(theType)) {
    case Kind::Int8: {
        int8_t v;
        std::memcpy(&v, valuePtr, sizeof v);
        return new CFOpaqueNumber(theType, false, v, 0);
    }
    case Kind::Int16: {
        int16_t v;
        std::memcpy(&v, valuePtr, sizeof v);
        return new CFOpaqueNumber(theType, false, v, 0);
    }
    case Kind::Int32: {
        int32_t v;
        std::memcpy(&v, valuePtr, sizeof v);
        return new CFOpaqueNumber(theType, false, v, 0);
    }
    case Kind::Int64: {
        int64_t v;
        std::memcpy(&v, valuePtr, sizeof v);
        return new CFOpaqueNumber(theType, false, v, 0);
    }
    case Kind::Float32: {
        float v;
        std::memcpy(&v, valuePtr, sizeof v);
        return new CFOpaqueNumber(theType, true, 0, v);
    }
    case Kind::Float64: {
        double v;
        std::memcpy(&v, valuePtr, sizeof v);
        return new CFOpaqueNumber(theType, true, 0, v);
    }
    case Kind::Invalid:
        break;
    }
    return nullptr;
}

extern "C" CFNumberType CFNumberGetType(CFNumberRef number) {
    // A null number reports kCFNumberSInt32Type rather than failing.
    return number ? number->numberType : kCFNumberSInt32Type;
}

extern "C" Boolean CFNumberIsFloatType(CFNumberRef number) {
    return number && number->isFloat;
}

// Floating requests take the double form of the value. Integer requests take the exact or
// saturated SInt64 form. Either way the bytes are written, and the return value only says whether
// they equal the stored value.
extern "C" Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    if (!number || !valuePtr)
        return false;
    const Kind kind = kindOf(theType);
    if (kind == Kind::Float32 || kind == Kind::Float64) {
        const double d = number->isFloat ? number->realValue : static_cast<double>(number->integerValue);
        // An integer is exact only if it survives the round trip through double. 2^53 + 1 comes
        // back as 2^53 and gives false. 2^63 - 1 rounds up to 2^63 and is caught by the bound
        // before the cast.
        bool exact =
            number->isFloat || (d < 9223372036854775808.0 && static_cast<SInt64>(d) == number->integerValue);
        if (kind == Kind::Float32) {
            const float f = static_cast<float>(d);
            // Narrowing a real to float is exact only if it widens back unchanged. 0.5 passes, 0.1
            // fails, and NaN passes through sameDouble.
            exact = exact && (sameDouble(static_cast<double>(f), d));
            std::memcpy(valuePtr, &f, sizeof f);
        } else {
            std::memcpy(valuePtr, &d, sizeof d);
        }
        return exact;
    }
    SInt64 integer = number->integerValue;
    bool exact = true;
    // 2.5 requested as Int32 stores 2 and returns false. NaN stores 0 and returns false.
    if (number->isFloat) {
        exact = exactInteger(number->realValue, integer);
        if (!exact)
            integer = saturatingInteger(number->realValue);
    }
    switch (kind) {
    case Kind::Int8:
        return storeInteger<int8_t>(integer, valuePtr) && exact;
    case Kind::Int16:
        return storeInteger<int16_t>(integer, valuePtr) && exact;
    case Kind::Int32:
        return storeInteger<int32_t>(integer, valuePtr) && exact;
    case Kind::Int64:
        return storeInteger<int64_t>(integer, valuePtr) && exact;
    // Kind::Invalid ends here, so an unknown requested type writes nothing and returns false.
    default:
        return false;
    }
}

bool CFOpaqueBoolean::equals(const Object& other) const {
    return value == static_cast<const CFOpaqueBoolean&>(other).value;
}

namespace {
// Constant-initialised so that other files' static initialisers may already use them.
constinit const CFOpaqueBoolean trueValue{true};
constinit const CFOpaqueBoolean falseValue{false};
} // namespace

extern "C" {
// Each constant points at one static object, so every true or false value is the same pointer.
const CFBooleanRef kCFBooleanTrue = &trueValue;
const CFBooleanRef kCFBooleanFalse = &falseValue;
}

extern "C" CFTypeID CFBooleanGetTypeID(void) {
    return cfimpl::BooleanType;
}

// A null boolean reads as false.
extern "C" Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    return boolean && boolean->value;
}
