/*
 * Reads a skin section of places and images into two tables and answers lookups by key. Places are
 * kept as expressions: reading puts in the known constants and tries each expression once, while
 * the owner's width and height, PW and PH, are filled in when bounds are asked for. A key missing
 * here is searched for along the chain of fallbacks, and the miss is logged the first time. Layout
 * code normally goes through Place, which combines lookup, evaluation and positioning.
 */
#include "ui/skin/SkinPlaces.h"

#include "ui/skin/ArithmeticExpression.h"
#include "ui/skin/ImageManager.h"
#include "ui/skin/NodeExpansion.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

// The names a place's expressions keep until the composite asks: its own size.
constexpr const char* kPlaceWidth = "PW";
constexpr const char* kPlaceHeight = "PH";

bool IsPlacesElement(const XmlNode& node, const char* name)
{
    return node.type() == rapidxml::node_element && node.name_size() == std::strlen(name)
           && std::strncmp(node.name(), name, node.name_size()) == 0;
}

// An alias whose whole text is one finite number, as a component array reads it.
bool PlacesAliasNumber(const std::string& text, double& value)
{
    // from_chars ignores the locale and stops at the first character it cannot use, so "12px" is
    // refused because stop falls short of the end. It also accepts "inf" and "nan", hence the test
    // for a finite value.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && std::isfinite(value);
}

std::string PlacesText(const XmlNode& node, const char* attribute, const std::map<std::string, std::string>& strings,
                       const std::string& what)
{
    return SubstituteSkinConstants(AttributeValue(RequireAttribute(&node, attribute)), strings, what);
}

// With a width of 400, "PW - 20" gives 380. Exceptions pass through: Read lets them reach its
// caller, while Evaluate turns them into an empty result.
double EvaluatePlaceExpression(const std::string& text, int width, int height)
{
    const std::map<std::string, double> size { { kPlaceWidth, width }, { kPlaceHeight, height } };
    ArithmeticExpression expression(ReplaceExpressionNames(text, size, FormatDoubleFixed));
    return expression.expression();
}

} // namespace

SkinPlaces::SkinPlaces(std::string title, std::string source) : m_title(std::move(title)), m_source(std::move(source))
{
}

void SkinPlaces::Read(const XmlNode& section, const UIBuildContext& context)
{
    // Arrays add their aliases to these copies, so the shared context stays unchanged.
    std::map<std::string, std::string> strings = context.stringConstants;
    // A PW or PH inherited from an enclosing element would be written into the expressions now and
    // fix the places to that size, so both names are taken out.
    std::map<std::string, double> macros = context.macros;
    // The composite's size is known only when it asks.
    macros.erase(kPlaceWidth);
    macros.erase(kPlaceHeight);
    // Passed by reference through the recursion, so entries made by arrays count towards the same
    // limit: 5 copies of 10 places are 50 entries.
    std::size_t entries = 0;
    ReadEntries(section, strings, macros, entries, true);
}

void SkinPlaces::ReadEntries(const XmlNode& parent, std::map<std::string, std::string>& strings,
                             std::map<std::string, double>& macros, std::size_t& entries, bool arrays)
{
    for (XmlNode* node = parent.first_node(); node != nullptr; node = node->next_sibling())
    {
        if (arrays && IsPlacesElement(*node, "array"))
        {
            for (const AliasedNode& copy : ReplaceNodeGetListOfAliasMap(node, macros))
            {
                // Aliases go into the strings for keys and image paths. Those that are numbers
                // also become macros, since the expressions of a place are filled from macros
                // alone.
                ReplaceConstants(copy.aliases, strings);
                for (const auto& [alias, text] : copy.aliases)
                {
                    double value = 0;
                    if (PlacesAliasNumber(text, value))
                        macros[alias] = value;
                }
                // An array's own entries only: arrays within arrays would multiply beyond any bound.
                ReadEntries(*copy.node, strings, macros, entries, false);
            }
            continue;
        }
        // Other elements are skipped without a message, and so is an array inside an array,
        // because arrays is false there.
        if (!IsPlacesElement(*node, "place") && !IsPlacesElement(*node, "image"))
            continue;
        // Exactly kMaxEntries entries are accepted; the next one throws before it is read.
        if (++entries > kMaxEntries)
            throw CException("Places " + m_title + " read more than " + std::to_string(kMaxEntries) + " entries",
                             __FILE__, __LINE__);
        ReadEntry(*node, strings, macros);
    }
}

void SkinPlaces::ReadEntry(const XmlNode& node, const std::map<std::string, std::string>& strings,
                           const std::map<std::string, double>& macros)
{
    // Constants are substituted in the key too, which lets the copies of an array produce
    // different keys. If a key repeats, the later entry replaces the earlier one.
    const std::string key = PlacesText(node, "key", strings, "Attribute (key) of places " + m_title);
    const std::string what = "Attribute of " + key + " in places " + m_title;
    if (IsPlacesElement(node, "image"))
    {
        m_images[key] = PlacesText(node, "path", strings, what);
        return;
    }
    Rect rect;
    const std::pair<const char*, std::string*> fields[] = { { "x", &rect.x }, { "y", &rect.y }, { "w", &rect.w },
                                                            { "h", &rect.h } };
    // The four attributes are all required. The trial with a size of 0 x 0 makes a broken
    // expression fail while the skin is read rather than during layout.
    for (const auto& [name, text] : fields)
    {
        // Every constant goes in now; what is left must evaluate for any size.
        *text = ReplaceExpressionNames(AttributeValue(RequireAttribute(&node, name)), macros, FormatDoubleFixed);
        (void)EvaluatePlaceExpression(*text, 0, 0);
    }
    // Stored after the four fields have passed, so a failing entry never leaves a half-filled
    // place behind.
    m_places[key] = std::move(rect);
}

// Lists this object's own places; keys that exist just in a fallback are not included.
std::vector<std::string> SkinPlaces::GetPlaceKeys() const
{
    std::vector<std::string> keys;
    for (const auto& [key, rect] : m_places)
        keys.push_back(key);
    return keys;
}

std::vector<std::string> SkinPlaces::GetImageKeys() const
{
    std::vector<std::string> keys;
    for (const auto& [key, path] : m_images)
        keys.push_back(key);
    return keys;
}

std::optional<juce::Rectangle<int>> SkinPlaces::Evaluate(const Rect& rect, int width, int height) const
{
    const auto pixels = [&](const std::string& text) {
        return TruncateToPixels(EvaluatePlaceExpression(text, width, height));
    };
    // A failure is logged and becomes an empty result, so one bad place does not throw into the
    // layout code. Unlike a missing key, it is logged again on each call.
    try
    {
        return juce::Rectangle<int>(pixels(rect.x), pixels(rect.y), pixels(rect.w), pixels(rect.h));
    }
    catch (const std::exception& error)
    {
        // Read once for a size of 0 x 0; a size the reading did not try may still refuse.
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "[XML] Places ", m_title, " of ", m_source, ": ",
                                                 error.what());
        return std::nullopt;
    }
}

std::optional<juce::Rectangle<int>> SkinPlaces::Bounds(const std::string& key, int width, int height) const
{
    // An own place wins even if it cannot be evaluated: the result is then empty and the fallbacks
    // are not tried.
    if (const auto own = m_places.find(key); own != m_places.end())
        return Evaluate(own->second, width, height);
    // The tables of the fallbacks are searched directly instead of calling their Bounds, so the
    // miss is reported once and under this object's title. The expression found is still evaluated
    // with the size given here.
    for (const SkinPlaces* fallback = m_fallback.get(); fallback != nullptr; fallback = fallback->m_fallback.get())
        if (const auto shipped = fallback->m_places.find(key); shipped != fallback->m_places.end())
        {
            ReportMissing("place", key, true);
            return Evaluate(shipped->second, width, height);
        }
    ReportMissing("place", key, false);
    return std::nullopt;
}

bool SkinPlaces::Place(juce::Component& child, const std::string& key, const juce::Component& within) const
{
    // The size of within supplies PW and PH. JUCE takes bounds relative to the parent, so the
    // result fits a child placed directly in within. Without a place the child keeps its former
    // bounds.
    const auto bounds = Bounds(key, within.getWidth(), within.getHeight());
    if (bounds)
        child.setBounds(*bounds);
    return bounds.has_value();
}

// An empty string means that neither this object nor a fallback has the key; Image then returns a
// null image without asking the image manager.
std::string SkinPlaces::ImagePath(const std::string& key) const
{
    if (const auto own = m_images.find(key); own != m_images.end())
        return own->second;
    for (const SkinPlaces* fallback = m_fallback.get(); fallback != nullptr; fallback = fallback->m_fallback.get())
        if (const auto shipped = fallback->m_images.find(key); shipped != fallback->m_images.end())
        {
            ReportMissing("image", key, true);
            return shipped->second;
        }
    ReportMissing("image", key, false);
    return {};
}

juce::Image SkinPlaces::Image(const std::string& key) const
{
    const std::string path = ImagePath(key);
    return path.empty() ? juce::Image() : MorvaneImageManager::GetInstance()->GetImageByPath(path, {});
}

void SkinPlaces::ReportMissing(const std::string& what, const std::string& key, bool fromFallback) const
{
    // The set remembers what was reported, so repeated layouts do not flood the log. The kind is
    // part of the entry, so a place and an image with the same key are reported separately.
    if (!m_reported.insert(what + ' ' + key).second)
        return;
    auto* log = CSingleton<CLog>::GetInstance();
    if (fromFallback)
        log->LogArgs("gui", kLogWarning, "[XML] Places ", m_title, " of ", m_source, " has no ", what, ' ', key,
                     ": the shipped one is used");
    else
        log->LogArgs("gui", kLogError, "[XML] Places ", m_title, " of ", m_source, " has no ", what, ' ', key,
                     " (nor has the shipped skin)");
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
