#pragma once

// One of the sixteen pads around the studio: its background (another one for the selected
// instrument), the instrument's icon, a release on the pad selecting it, a click on the icon
// playing it with the velocity of the height clicked, and another pad's icon dropped on it
// copying (Ctrl: swapping) that instrument here. Message thread only.

#include "editor/shell/widgets/DrumSetIcon.h"

#include "base/presets/MorvanePresetFilterManager.h"
#include "editor/shell/builder/ViewPlaces.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKPresetFilterManager;

class ZRKMiniDrumView : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                        public juce::Button::Listener,
                        public MorvanePresetFilterManagerListener,
                        public juce::DragAndDropContainer,
                        public ZRKDrumsDroppedListener
{
public:
    static constexpr int kIconSize = 41;
    static constexpr int kInstrumentsKind = 2;

    // Pads outside 0-15 count as 0.
    ZRKMiniDrumView(TQGuiInterface& gui, int pad, ZRKPresetFilterManager* filterManager);
    ~ZRKMiniDrumView() override;

    // The pad's backgrounds as the places say (null: the shipped ones).
    static std::string NormalBackground(int pad, const SkinPlaces* places = nullptr);
    static std::string SelectedBackground(int pad, const SkinPlaces* places = nullptr);

    // The studio skin's section for the pads (the shipped one until a skin gives its own):
    // the icon's place and the backgrounds.
    void SetPlaces(std::shared_ptr<const SkinPlaces> places);

    void SetPreset(MorvanePreset* preset);
    void SetSelected(bool selected);
    bool IsSelected() const { return m_selected; }
    void RefreshIcon();

    int GetPad() const { return m_pad; }
    DrumSetIconDropTarget& GetIcon() const;

    void mouseUp(const juce::MouseEvent& event) override;
    void buttonClicked(juce::Button* button) override;
    void ResizeChildren() override;
    // The selected pad's images are shared by several pads and carry no number: the number is
    // drawn where the pad's own image has it.
    void PaintComponent(juce::Graphics& g) override;
    // Where the pad's number shows: the half of the pad away from its icon.
    juce::Rectangle<float> NumberArea() const;
    void OnFilterManagerNotification(int type, int id, int value, void* data) override;
    void DrumsDropped(int targetPad, int sourcePad, int dragMode) override;

private:
    class PadIcon;

    void ShowBackground(bool selected);

    TQGuiInterface& m_gui;
    int m_pad;
    ZRKPresetFilterManager* m_filterManager;
    std::unique_ptr<PadIcon> m_icon;
    MorvanePreset* m_preset = nullptr;
    bool m_selected = false;
    bool m_selectedBackground = false;
    std::shared_ptr<const SkinPlaces> m_places;
};

} // namespace Morvane::Kelto
