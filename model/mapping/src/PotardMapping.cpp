/*
 * Turns a text tag such as "X(2)" into a curve between a control position and a value, both meant
 * to run from 0 to 1, and evaluates it in both directions. GetPotardMapping asks a cache shared by
 * the whole process, which parses a tag on its first request, picks the curve class by the type
 * text and keeps the object for later ones. A ToPosition undoes the ToValue beside it, so a change
 * to one formula needs the matching change in the other.
 */
#include "model/mapping/PotardMapping.h"

#include "base/core/Exception.h"
#include "base/files/NumberText.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace Morvane::MappingTools {

namespace {

// Where the two texts of the tag errors come from, as they read in reports.
constexpr const char* kSource = "potardmappingutils";
// These two numbers become part of the exception texts that the tests compare in full, so they
// stay as they are when lines move.
constexpr int kParseErrorLine = 51;
constexpr int kNotFoundLine = 90;

float SignOf(float x)
{
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

[[noreturn]] void ThrowNotWellFormed(const std::string& tag)
{
    throw CException("Not well formed mapping tag " + tag +
                         " - Expected: Type(Order), where order is a float and type can be "
                         "X,InvX,Exp,BipolarExp,BipolarX",
                     kSource, kParseErrorLine);
}

class CurveCache
{
public:
    const IPotardMapping& Get(const std::string& tag)
    {
        // Held over lookup, build and insert, so threads racing for a new tag cannot build it
        // twice. The returned reference outlives the lock because no entry is ever erased.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (const auto found = m_curves.find(tag); found != m_curves.end())
            return *found->second;
        // Build throws before anything is inserted, so a bad tag leaves no entry and throws again
        // next time.
        std::unique_ptr<IPotardMapping> curve = Build(tag);
        return *m_curves.emplace(tag, std::move(curve)).first->second;
    }

private:
    static std::unique_ptr<IPotardMapping> Build(const std::string& tag)
    {
        std::string type;
        float order = 1.0f;
        ParseMappingTag(tag, type, order);
        // An order given to "linear" is parsed but dropped: "linear(5)" is still the straight
        // line.
        if (type == "linear")
            return std::make_unique<PolynomialPotardMapping>(tag, 1.0f);
        if (type == "X")
            return std::make_unique<PolynomialPotardMapping>(tag, order);
        if (type == "InvX")
            return std::make_unique<InvPolynomialPotardMapping>(tag, order);
        if (type == "Exp")
            return std::make_unique<ExponentialPotardMapping>(tag, order);
        if (type == "BipolarExp")
            return std::make_unique<BipolarExpPotardMapping>(tag, order);
        if (type == "BipolarX")
            return std::make_unique<BipolarPolynomialPotardMapping>(tag, order);
        throw CException("Potard Mapping not found " + tag, kSource, kNotFoundLine);
    }

    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<IPotardMapping>> m_curves;
};

CurveCache& Cache()
{
    static CurveCache cache;
    return cache;
}

} // namespace

float PolynomialPotardMapping::ToValue(float position) const
{
    return std::pow(position, GetOrder());
}

float PolynomialPotardMapping::ToPosition(float value) const
{
    return std::pow(value, 1.0f / GetOrder());
}

float InvPolynomialPotardMapping::ToValue(float position) const
{
    return 1.0f - std::pow(1.0f - position, GetOrder());
}

float InvPolynomialPotardMapping::ToPosition(float value) const
{
    return 1.0f - std::pow(1.0f - value, 1.0f / GetOrder());
}

float BipolarPolynomialPotardMapping::ToValue(float position) const
{
    const float centred = 2.0f * position - 1.0f;
    // pow gives NaN for a negative base with a fractional order, so it gets the magnitude and the
    // sign is put back after. For BipolarX(3) at 0.25, centred is -0.5, its cube -0.125, and the
    // result 0.5 - 0.0625 = 0.4375.
    return 0.5f + 0.5f * SignOf(centred) * std::pow(std::fabs(centred), GetOrder());
}

float BipolarPolynomialPotardMapping::ToPosition(float value) const
{
    const float centred = 2.0f * value - 1.0f;
    return 0.5f + 0.5f * SignOf(centred) * std::pow(std::fabs(centred), 1.0f / GetOrder());
}

// The scale brings ToValue(1) to exactly the top of the range: for order 1 it is 1 / (e - 1),
// about 0.582. Order 0 would divide by zero; ParseMappingTag rejects it.
ExponentialPotardMapping::ExponentialPotardMapping(std::string tag, float order)
    : IPotardMapping(std::move(tag), order), m_scale(1.0f / (std::exp(order) - 1.0f))
{
}

float ExponentialPotardMapping::ToValue(float position) const
{
    return (std::exp(GetOrder() * position) - 1.0f) * m_scale;
}

float ExponentialPotardMapping::ToPosition(float value) const
{
    return std::log(value / GetScale() + 1.0f) / GetOrder();
}

float BipolarExpPotardMapping::ToValue(float position) const
{
    const float k = GetOrder();
    // Each half is an exponential running outwards from the centre. At 0.5 the lower branch
    // applies and exp(0) - 1 is 0, so the halves meet at 0.5.
    if (position > 0.5f)
        return (1.0f + (std::exp(k * (2.0f * position - 1.0f)) - 1.0f) * GetScale()) * 0.5f;
    return (1.0f - (std::exp(k * (1.0f - 2.0f * position)) - 1.0f) * GetScale()) * 0.5f;
}

float BipolarExpPotardMapping::ToPosition(float value) const
{
    const float k = GetOrder();
    if (value > 0.5f)
        return (1.0f + std::log((2.0f * value - 1.0f) / GetScale() + 1.0f) / k) * 0.5f;
    return (1.0f - std::log((1.0f - 2.0f * value) / GetScale() + 1.0f) / k) * 0.5f;
}

void ParseMappingTag(const std::string& tag, std::string& type, float& order)
{
    // The last parenthesis splits the tag, so "X((2)" has type "X(" and order 2. Text after the
    // number, even a missing closing parenthesis, is not checked.
    const std::size_t open = tag.rfind('(');
    if (open == std::string::npos)
    {
        type = tag;
        order = 1.0f;
        return;
    }
    float value = 0.0f;
    // An order of 0 would make the scale or 1/k infinite.
    if (!ReadLeadingFloat(std::string_view(tag).substr(open + 1), value) || !std::isfinite(value) || value == 0.0f)
        ThrowNotWellFormed(tag);
    // Assigned only once the order has passed, so a throw leaves both outputs untouched.
    type = tag.substr(0, open);
    order = value;
}

const IPotardMapping& GetPotardMapping(const std::string& tag)
{
    return Cache().Get(tag);
}

} // namespace Morvane::MappingTools
