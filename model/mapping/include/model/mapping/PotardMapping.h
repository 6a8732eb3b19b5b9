#pragma once

// Knob curves: a control moves over a position from 0 to 1, a curve turns the position into
// a normalised value (also 0 to 1) and back. Curves are named by tags: a type name, alone
// or followed by "(" and an order, such as "linear", "X(2)" or "BipolarExp(3)". One
// process-wide cache builds each tag's curve once and hands out that same object to every
// user; curves never change once built and live until the cache goes at unload.

#include <string>
#include <utility>

namespace Morvane::MappingTools {

class IPotardMapping
{
public:
    IPotardMapping(std::string tag, float order) : m_tag(std::move(tag)), m_order(order) {}
    virtual ~IPotardMapping() = default;

    IPotardMapping(const IPotardMapping&) = delete;
    IPotardMapping& operator=(const IPotardMapping&) = delete;

    // No range checks: callers (Mapping) clamp.
    virtual float ToValue(float position) const = 0;
    virtual float ToPosition(float value) const = 0;

    // The whole tag the curve was built from, and its order.
    const std::string& GetTag() const { return m_tag; }
    float GetOrder() const { return m_order; }

private:
    std::string m_tag;
    float m_order;
};

// "linear" (order 1) and "X": p^k.
class PolynomialPotardMapping : public IPotardMapping
{
public:
    using IPotardMapping::IPotardMapping;
    float ToValue(float position) const override;
    float ToPosition(float value) const override;
};

// "InvX": 1 - (1 - p)^k.
class InvPolynomialPotardMapping : public IPotardMapping
{
public:
    using IPotardMapping::IPotardMapping;
    float ToValue(float position) const override;
    float ToPosition(float value) const override;
};

// "BipolarX": 0.5 + 0.5 sign(2p - 1) |2p - 1|^k.
class BipolarPolynomialPotardMapping : public IPotardMapping
{
public:
    using IPotardMapping::IPotardMapping;
    float ToValue(float position) const override;
    float ToPosition(float value) const override;
};

// "Exp": (e^(k p) - 1) s with the scale s = 1 / (e^k - 1).
class ExponentialPotardMapping : public IPotardMapping
{
public:
    ExponentialPotardMapping(std::string tag, float order);
    float ToValue(float position) const override;
    float ToPosition(float value) const override;

    float GetScale() const { return m_scale; }

private:
    float m_scale;
};

// "BipolarExp": the exponential curve mirrored about the centre; exactly 0.5 takes the
// lower half.
class BipolarExpPotardMapping : public ExponentialPotardMapping
{
public:
    using ExponentialPotardMapping::ExponentialPotardMapping;
    float ToValue(float position) const override;
    float ToPosition(float value) const override;
};

// Splits a tag into its type and order: without "(" the whole tag is the type and the order
// 1; otherwise the type is the text before the last "(" and the order is the number at the
// start of the text after it (leading blanks skipped, anything after the number ignored).
// Throws CException "Not well formed mapping tag <tag> - Expected: ..." when no number is
// there or the number is 0, out of range or not finite.
void ParseMappingTag(const std::string& tag, std::string& type, float& order);

// The shared curve of the tag, built on the first request. Throws CException for a tag that
// does not parse and "Potard Mapping not found <tag>" for a type that names no curve; nothing
// enters the cache then. Safe to call from several threads.
const IPotardMapping& GetPotardMapping(const std::string& tag);

} // namespace Morvane::MappingTools
