#pragma once

// A small widget that shows one preset id as text and, on a press, offers the bank menu of
// its own preset menu. It loads nothing: it keeps the picked id and announces the pick, and
// its owner (a multi-preset loader, a live map, a skin's "connect") reacts. Message thread
// only.

#include "ui/preset/PresetData.h"
#include "ui/preset/PresetPopupMenu.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class IPresetManager;

class PresetLoaderComponent : public DeclarativeUI::SmartComponent
{
public:
    static constexpr const char* kOpenPopupSignal = "PresetLoader_OpenPopup";

    // Lists the manager's presets of the kind (PresetData::kAnyKind: all) and shows the
    // current preset.
    PresetLoaderComponent(const std::string& name, IPresetManager* manager, int kind);
    ~PresetLoaderComponent() override;

    // The "presetloader" node: "mode" "single", "multi-linked", "multi-embedded" or "all"
    // (anything else, or none: all).
    static std::unique_ptr<PresetLoaderComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                         IPresetManager* manager);
    static int KindOfMode(const std::string& mode);

    void SetPreset(const PresetDataId& id);
    void SetPresetList(const std::vector<PresetDataId>& ids, const PresetDataId& id);
    // The id's name and its modified marker.
    void RefreshLabel();
    // The default id, selected, and no text.
    void Clear();

    // Enabled only: the open signal, the base's press, the bank menu; a pick the cache holds
    // becomes the id (one it no longer holds, the default id) and is announced as
    // "ComponentChanged".
    void mouseDown(const juce::MouseEvent& event) override;
    // Disabled, the "disable-color" is painted over the widget.
    void enablementChanged() override;

    int GetKindFilter() const { return mKindFilter; }
    PresetPopupMenu& GetPopupMenu() { return mPresetsPopupMenu; }

    // Read directly by the owners.
    PresetDataId mPresetId;
    DeclarativeUI::Signal<void(const std::string&)> m_openPopupSignal;

private:
    IPresetManager* mPresetManager;
    PresetPopupMenu mPresetsPopupMenu { false };
    int mKindFilter;
};

} // namespace Morvane::JuceMorvaneLib
