/*
 * Packs a bool, integer, float or double into the value's raw bytes beside its kind, and converts
 * it back on request. The From functions all go through Make, and the GetAs functions pick the
 * stored type by kind before reading the bytes. ToParamValue builds on those getters: it takes the
 * integer, float and double forms first, then stores the one the parameter's value kind calls for.
 */
#include "base/edits/ModuleFieldValue.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Morvane::Kelto {

namespace {

template <class T>
T Load(const std::uint8_t* bytes)
{
    // Copied rather than cast, since a byte array need not be aligned for T.
    T value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

template <class T>
ModuleFieldValue Make(std::int32_t kind, T v)
{
    ModuleFieldValue field;
    field.kind = kind;
    // T must fit the 8 bytes and be the type the getters load for this kind; bytes past its size
    // stay zero.
    std::memcpy(field.value, &v, sizeof(v));
    return field;
}

// Toward zero, within the range of int64 (NaN gives 0).
std::int64_t TruncateToInt(double d)
{
    if (std::isnan(d))
        return 0;
    // As a double 2^63 is exact, while the largest int64, 2^63 - 1, is not, hence >= above and <
    // below: -2^63 itself still fits. Casting a value outside the range would be undefined.
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (d >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (d < -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

template <class T>
void Store(ModuleParamValue& out, std::uint16_t code, T v)
{
    out.valueKind = code;
    // Clears what a wider earlier value left behind a narrow one.
    std::memset(out.value.bytes, 0, sizeof(out.value.bytes));
    std::memcpy(out.value.bytes, &v, sizeof(v));
}

} // namespace

ModuleFieldValue ModuleFieldValue::FromBool(bool b) { return Make<std::uint8_t>(kBool, b ? 1 : 0); }
ModuleFieldValue ModuleFieldValue::FromInt(std::int64_t i) { return Make(kInt, i); }
ModuleFieldValue ModuleFieldValue::FromFloat(float f) { return Make(kFloat, f); }
ModuleFieldValue ModuleFieldValue::FromDouble(double d) { return Make(kDouble, d); }

int ModuleFieldValue::GetAsInt(std::int64_t& out) const
{
    switch (kind)
    {
        case kBool: out = value[0] != 0 ? 1 : 0; return 0;
        case kInt: out = Load<std::int64_t>(value); return 0;
        case kFloat: out = TruncateToInt(Load<float>(value)); return 0;
        case kDouble: out = TruncateToInt(Load<double>(value)); return 0;
        default: return -1;
    }
}

int ModuleFieldValue::GetAsFloat(float& out) const
{
    switch (kind)
    {
        case kBool: out = value[0] != 0 ? 1.0f : 0.0f; return 0;
        case kInt: out = static_cast<float>(Load<std::int64_t>(value)); return 0;
        case kFloat: out = Load<float>(value); return 0;
        case kDouble: out = static_cast<float>(Load<double>(value)); return 0;
        default: return -1;
    }
}

int ModuleFieldValue::GetAsDouble(double& out) const
{
    switch (kind)
    {
        case kBool: out = value[0] != 0 ? 1.0 : 0.0; return 0;
        case kInt: out = static_cast<double>(Load<std::int64_t>(value)); return 0;
        case kFloat: out = Load<float>(value); return 0;
        case kDouble: out = Load<double>(value); return 0;
        default: return -1;
    }
}

int ModuleFieldValue::ToParamValue(int valueKind, ModuleParamValue& out) const
{
    std::int64_t i = 0;
    float f = 0.0f;
    double d = 0.0;
    // The getters refuse the same kinds, so a failure comes before out is touched.
    if (GetAsInt(i) != 0 || GetAsFloat(f) != 0 || GetAsDouble(d) != 0)
        return -1;
    switch (valueKind)
    {
        case 0:
        // Keeps the low 8 bits: 300 is stored as 44.
        case 1: Store(out, 0, static_cast<std::uint8_t>(i)); break;
        case 2: Store(out, 2, static_cast<std::int16_t>(i)); break;
        case 3: Store(out, 3, static_cast<std::int16_t>(i)); break;
        case 4:
        case 6: Store(out, 6, i); break;
        case 5:
        case 7: Store(out, 7, i); break;
        case 8: Store(out, 8, f); break;
        case 9: Store(out, 9, d); break;
        // Still returns 0, so the result does not tell that nothing was stored.
        default: break;
    }
    return 0;
}

} // namespace Morvane::Kelto
