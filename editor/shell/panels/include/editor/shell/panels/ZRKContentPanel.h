#pragma once

// The top-level panels of the editor (main panel, mixer, library, studio, pattern editor,
// preferences, song, modular editor, about) as the root content view sees them, and the
// table of creators that makes them. The panels live in libraries above this one, so each
// library registers its creators (the plug-in does it once, before the first editor opens);
// a slot without a creator gets a placeholder that paints the slot's name. Message thread
// only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
namespace JuceMorvaneLib {
class MorvaneDialog;
}
} // namespace Morvane

namespace Morvane::Kelto {

class KeltoUIBuilder;
class MidiClockSelectorListener;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;
class ZRKPresetManager;
class ZRKTimer;
class ZRKUIEventManager;

class ZRKContentPanel : public juce::Component
{
public:
    // The kit preset the panel shows (null: none).
    virtual void SetPreset(MorvanePreset* /*preset*/) {}
    // The skin was built again and the panel placed in its new slot, sized to it.
    virtual void OnSkinRebuilt() {}
    // The library: its tab became visible or hidden.
    virtual void SetShown(bool /*shown*/) {}
    // The library: the browser mode to show.
    virtual void SelectTab(int /*mode*/) {}
    // The library: the preview lists read again.
    virtual void RebuildPreviews() {}
    // The modular editor: the instrument (0-15) to show.
    virtual void SetInstrument(int /*instrument*/) {}
    // The song view: its pattern groups read again from the project.
    virtual void RebuildPatternGroups() {}
    // The main panel: the hidden action of the key-in words.
    virtual void ToggleWhiteLook() {}
};

enum class ContentSlot
{
    Main,
    Mixer,
    Library,
    Studio,
    Pattern,
    Preferences,
    Song,
    Modular,
    About,
};

inline constexpr int kContentSlotCount = 9;

// The name of the skin component a slot's panel goes into ("MAIN_PANEL", ...); "ABOUT" for
// the about panel, which no skin component holds.
const char* GetContentSlotName(ContentSlot slot);

// What a creator may use. Every pointer may be null (tests give what they look at); the GUI
// interface is always there.
struct ContentPanelContext
{
    TQGuiInterface& gui;
    ZRKUIEventManager* uiEvents = nullptr;
    ZRKPresetChunkManager* chunks = nullptr;
    ZRKPresetManager* presets = nullptr;
    ZRKPresetFilterManager* filterManager = nullptr;
    // The library's own filter manager.
    ZRKPresetFilterManager* libraryFilterManager = nullptr;
    ZRKTimer* timer = nullptr;
    KeltoUIBuilder* uiBuilder = nullptr;
    // The processor's MIDI clock follower, for the preferences' clock input row.
    MidiClockSelectorListener* clockSelector = nullptr;
};

using ContentPanelCreator = std::function<std::unique_ptr<ZRKContentPanel>(const ContentPanelContext&)>;

// Registers the creator of a slot; returns the one it replaces (empty when none), so that a
// test can put it back.
ContentPanelCreator RegisterContentPanelCreator(ContentSlot slot, ContentPanelCreator creator);
// The slot's panel: its creator's, or a placeholder painting the slot's name when the slot
// has no creator or the creator made nothing.
std::unique_ptr<ZRKContentPanel> CreateContentPanel(ContentSlot slot, const ContentPanelContext& context);

// The save dialog's content: the panel below the dialog's fields, which picks the author
// image.
class SaveDialogContent : public juce::Component
{
public:
    virtual juce::String GetAuthorImagePath() const = 0;
};

struct SaveDialogContext
{
    TQGuiInterface& gui;
    JuceMorvaneLib::MorvaneDialog& dialog;
    ZRKPresetManager* presets = nullptr;
    bool isNewPreset = false;
    juce::String authorImagePath;
};

using SaveDialogContentCreator = std::function<std::unique_ptr<SaveDialogContent>(const SaveDialogContext&)>;

// As for the panels; without a creator the dialog has no content and stores an empty image
// path.
SaveDialogContentCreator RegisterSaveDialogContentCreator(SaveDialogContentCreator creator);
std::unique_ptr<SaveDialogContent> CreateSaveDialogContent(const SaveDialogContext& context);

// Puts a slot's previous creator back when a test ends.
class ScopedContentPanelCreator
{
public:
    ScopedContentPanelCreator(ContentSlot slot, ContentPanelCreator creator)
        : m_slot(slot), m_previous(RegisterContentPanelCreator(slot, std::move(creator)))
    {
    }
    ~ScopedContentPanelCreator() { RegisterContentPanelCreator(m_slot, std::move(m_previous)); }
    ScopedContentPanelCreator(const ScopedContentPanelCreator&) = delete;
    ScopedContentPanelCreator& operator=(const ScopedContentPanelCreator&) = delete;

private:
    ContentSlot m_slot;
    ContentPanelCreator m_previous;
};

} // namespace Morvane::Kelto
