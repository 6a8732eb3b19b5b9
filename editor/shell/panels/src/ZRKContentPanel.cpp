/*
 * Keeps one creator per content slot, and one for the save dialog's content, in tables that live
 * as long as the program. Registering swaps a creator in and hands back the old one; creating a
 * panel calls the slot's creator and falls back to a placeholder, so callers get a panel in either
 * case. The save dialog has no such fallback and may get null.
 */
#include "editor/shell/panels/ZRKContentPanel.h"

#include <array>
#include <cstddef>

namespace Morvane::Kelto {

namespace {

// Indexed by ContentSlot, so the order must follow the enum.
constexpr std::array<const char*, kContentSlotCount> kSlotNames {
    "MAIN_PANEL", "MIXER_PANEL", "LIBRARY_PANEL", "STUDIO_PANEL", "PATTERN_PANEL",
    "PREFS_PANEL", "SONG_PANEL",  "MODULAR_PANEL", "ABOUT",
};

std::array<ContentPanelCreator, kContentSlotCount>& Creators()
{
    // Made on first use, so a creator can be registered even while other static objects are still
    // being constructed.
    static std::array<ContentPanelCreator, kContentSlotCount> creators;
    return creators;
}

SaveDialogContentCreator& SaveDialogCreator()
{
    static SaveDialogContentCreator creator;
    return creator;
}

// Stands in for a panel whose library has not registered it: a grey area naming the slot, so
// that a missing panel is seen rather than silently blank.
class PlaceholderPanel : public ZRKContentPanel
{
public:
    explicit PlaceholderPanel(ContentSlot slot) { setName(GetContentSlotName(slot)); }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xFF303030u));
        g.setColour(juce::Colours::lightgrey);
        g.setFont(14.0f);
        g.drawText(getName(), getLocalBounds(), juce::Justification::centred, false);
    }
};

} // namespace

const char* GetContentSlotName(ContentSlot slot)
{
    return kSlotNames[static_cast<std::size_t>(slot)];
}

ContentPanelCreator RegisterContentPanelCreator(ContentSlot slot, ContentPanelCreator creator)
{
    auto& entry = Creators()[static_cast<std::size_t>(slot)];
    // After the swap the parameter holds the previous creator, which is what the caller gets back.
    std::swap(entry, creator);
    return creator;
}

std::unique_ptr<ZRKContentPanel> CreateContentPanel(ContentSlot slot, const ContentPanelContext& context)
{
    const auto& creator = Creators()[static_cast<std::size_t>(slot)];
    // An empty std::function throws when called, hence the test before the call.
    std::unique_ptr<ZRKContentPanel> panel = creator ? creator(context) : nullptr;
    if (panel == nullptr)
        panel = std::make_unique<PlaceholderPanel>(slot);
    return panel;
}

SaveDialogContentCreator RegisterSaveDialogContentCreator(SaveDialogContentCreator creator)
{
    std::swap(SaveDialogCreator(), creator);
    return creator;
}

std::unique_ptr<SaveDialogContent> CreateSaveDialogContent(const SaveDialogContext& context)
{
    const auto& creator = SaveDialogCreator();
    return creator ? creator(context) : nullptr;
}

} // namespace Morvane::Kelto
