#pragma once

// The "places" sections (ui/skin/SkinPlaces.h) the editor's composite widgets ask for where
// their children go and which pictures they draw. The sections the product ships are compiled
// in from resources/GUI at build time; a view's skin (as the user may have edited it) comes
// first and the shipped section stands behind it, so a skin without a section, or without
// one of its keys, keeps the shipped values (logged on "gui"). Message thread only.

#include "ui/skin/SkinPlaces.h"
#include "ui/skin/UIBuilder.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

using JuceMorvaneLib::DeclarativeUI::SkinPlaces;

// The shipped skins that have places sections, by file name below "Resources/GUI/".
inline constexpr const char* kEffectsSkinName = "effects.xml";
inline constexpr const char* kLibrarySkinName = "library.xml";
inline constexpr const char* kMainSkinName = "main.xml";
inline constexpr const char* kMixerSkinName = "mixer.xml";
inline constexpr const char* kPatternSkinName = "pattern.xml";
inline constexpr const char* kStudioSkinName = "studio.xml";

// The texts of the shipped skins with places sections, generated from resources/GUI by the
// build (editor/shell/CMakeLists.txt).
struct ShippedSkinText
{
    const char* name;
    std::string_view text;
};
std::span<const ShippedSkinText> ShippedSkinTexts();

// The section of the shipped skin (read once); an empty section when it has none (every key
// then logs as missing).
std::shared_ptr<const SkinPlaces> ShippedPlaces(const std::string& skinName, const std::string& title);

// The section as the builder read it from the view's skin, backed by the shipped one; the
// shipped one alone (logged) when the builder read none of that title, or without a builder.
std::shared_ptr<const SkinPlaces> ViewPlaces(const JuceMorvaneLib::DeclarativeUI::UIBuilder* builder,
                                             const std::string& skinName, const std::string& title);

// The section of a places-only skin (a page whose widgets are all made in C++) as found in the
// resources ("Resources/GUI/" + skinName), backed by the shipped one; the shipped one alone
// when the file is missing or in error (logged).
std::shared_ptr<const SkinPlaces> ResourceSkinPlaces(TQGuiInterface& gui, const std::string& skinName,
                                                     const std::string& title);

} // namespace Morvane::Kelto
