#pragma once

// Where the children a composite widget makes in C++ go, and which pictures it draws, named by
// key in a "places" section of a skin file (a child of "rootnode", beside "constants"):
//
//   <places title="mixer-strip">
//     <place key="label" x="4" y="10" w="PW-8" h="20"/>
//     <image key="fx-on" path="Resources/GUI/Images/mixer/FXOnBackground.png"/>
//     <array>
//       <replace src="SLOT" from="1" to="2"/>
//       <place key="fxSLOT" x="8" y="35+21*(SLOT-1)" w="39" h="19"/>
//     </array>
//   </places>
//
// x, y, w and h are bound expressions over the skin's double constants and PW / PH, the
// composite's width and height at the time it places the child (edges: "PW-8", "PH-21").
// Texts take the skin's string constants; an array is expanded as a component array is (its
// aliases declared as string constants, numeric ones also read by the expressions), its
// "place" and "image" children read once per copy. A later entry of a key replaces an earlier.
//
// A key the section lacks is taken from its fallback (the section the product ships), logged
// once on "gui"; a key neither has is logged as an error and the child keeps its bounds (an
// image: empty). Message thread only.

#include "ui/skin/BuildContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

class SkinPlaces
{
public:
    // Entries one section may read, array copies included; beyond, a CException.
    static constexpr std::size_t kMaxEntries = 100000;

    SkinPlaces() = default;
    // source: the file the section comes from, for the log.
    SkinPlaces(std::string title, std::string source);

    // Reads the section's entries with the constants of the context (which it leaves as it
    // was). A place without x, y, w or h, an image without path, an entry without key or an
    // expression that does not evaluate is a skin error (CException).
    void Read(const XmlNode& section, const UIBuildContext& context);

    const std::string& GetTitle() const { return m_title; }
    const std::string& GetSource() const { return m_source; }
    void SetFallback(std::shared_ptr<const SkinPlaces> fallback) { m_fallback = std::move(fallback); }
    const SkinPlaces* GetFallback() const { return m_fallback.get(); }

    // The section's own keys (not the fallback's), in name order.
    std::vector<std::string> GetPlaceKeys() const;
    std::vector<std::string> GetImageKeys() const;

    // The key's rectangle within a composite of that size; nullopt when neither this section
    // nor its fallback has it.
    std::optional<juce::Rectangle<int>> Bounds(const std::string& key, int width, int height) const;
    // Puts the child at the key's place within `within` (its composite); false, the child left
    // where it was, when the key is found nowhere.
    bool Place(juce::Component& child, const std::string& key, const juce::Component& within) const;
    // The key's picture path; empty when found nowhere.
    std::string ImagePath(const std::string& key) const;
    // The picture itself, from the image manager; invalid when found nowhere.
    juce::Image Image(const std::string& key) const;

private:
    // The expressions with every constant already replaced: only PW and PH are left.
    struct Rect
    {
        std::string x, y, w, h;
    };

    // The "place" and "image" children of the node, and, when arrays is set, its arrays'.
    void ReadEntries(const XmlNode& parent, std::map<std::string, std::string>& strings,
                     std::map<std::string, double>& macros, std::size_t& entries, bool arrays);
    void ReadEntry(const XmlNode& node, const std::map<std::string, std::string>& strings,
                   const std::map<std::string, double>& macros);
    // Nullopt, logged, when the expressions refuse this size.
    std::optional<juce::Rectangle<int>> Evaluate(const Rect& rect, int width, int height) const;
    // Logs once per key and kind: taken from the fallback, or found nowhere.
    void ReportMissing(const std::string& what, const std::string& key, bool fromFallback) const;

    std::string m_title;
    std::string m_source;
    std::map<std::string, Rect> m_places;
    std::map<std::string, std::string> m_images;
    std::shared_ptr<const SkinPlaces> m_fallback;
    mutable std::set<std::string> m_reported;
};

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
