#pragma once

// The studio's area below the instrument strip that shows the editor of the selected
// instrument's kind (ParamId::PadType1 + i): nothing for a modular instrument (1) or an unknown
// kind, the physical sampling panel for a physical-model instrument (2) while the
// sound-designer mode (ParamId::AllSamples) is on, the "Layer Mode" combo box, six layer buttons
// and the selected layer's editor for a sample instrument (3), the REX editor for a REX instrument
// (4). The studio view creates it, gives it the preset, the instrument (SetInstrument) and
// changes of the selected layer (ParamId::CurrentSampleSlot, ShowLayer), and rebuilds its skins
// (RebuildViews). Message thread only.

#include "editor/shell/builder/KeltoUIBuilderHelper.h"
#include "editor/shell/builder/ViewPlaces.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
namespace JuceMorvaneLib {
class Button;
namespace DeclarativeUI {
class IParameterControllerGenerator;
}
} // namespace JuceMorvaneLib
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKLayerPart;
class ZRKPhysicalPart;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;
class ZRKRexInstrumentPart;

class ZRKInstrumentPart : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                          public juce::ComboBox::Listener,
                          public juce::Button::Listener,
                          public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener
{
public:
    static constexpr int kLayers = 6;
    enum Kind
    {
        kModular = 1,
        kPhysical = 2,
        kSample = 3,
        kRex = 4,
    };
    // Stored layer-mode byte + 1, in the order of the combo box.
    static constexpr int kVelocityId = 4;
    static constexpr int kStackedId = 3;
    static constexpr int kRandomId = 1;
    static constexpr int kCircularId = 2;
    static constexpr int kThresholdId = 5;

    // builder: the parameter controllers of the layers' gain knobs (the studio's UI builder).
    ZRKInstrumentPart(TQGuiInterface* gui, MorvanePreset* preset, ZRKPresetChunkManager* chunks,
                      ZRKPresetFilterManager* filterManager,
                      JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* builder);
    ~ZRKInstrumentPart() override;

    void SetPreset(MorvanePreset* preset);
    // Shows the editor of the kind for instrument 0-15 (other indices are refused); the name is
    // not used.
    void SetInstrument(int instrument, int kind, const juce::String& name = {});
    // Makes layer 0-5 the selected one (clamped) and shows its editor.
    void ShowLayer(int layer);
    void RebuildViews();

    void onSmartComponentClicked(JuceMorvaneLib::DeclarativeUI::SmartComponent* widget,
                                 const juce::MouseEvent& event) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button*) override {}
    void ResizeChildren() override;
    // The studio skin's section for the kind area (the shipped one until a skin gives its own):
    // the layer buttons' places and pictures, the physical part's and the layer mode's places.
    void SetPlaces(std::shared_ptr<const SkinPlaces> places);

    int GetKind() const { return m_kind; }
    int GetInstrument() const { return m_instrument; }
    int GetSelectedLayer() const { return m_selectedLayer; }
    juce::ComboBox& GetLayerMode() { return m_layerMode; }
    JuceMorvaneLib::Button& GetLayerButton(int layer) const { return *m_layerButtons[static_cast<std::size_t>(layer)]; }
    ZRKLayerPart& GetLayerEditor(int layer) const { return *m_layerEditors[static_cast<std::size_t>(layer)]; }
    ZRKPhysicalPart& GetPhysicalPart() const { return *m_physical; }
    ZRKRexInstrumentPart& GetRexPart() const { return *m_rex; }

private:
    juce::File LayerFile(int layer) const;

    TQGuiInterface* m_gui;
    MorvanePreset* m_preset;
    ZRKPresetChunkManager* m_chunks;
    [[maybe_unused]] ZRKPresetFilterManager* m_filterManager;
    std::shared_ptr<const SkinPlaces> m_places;
    juce::ComboBox m_layerMode { "Layer Mode" };
    std::unique_ptr<ZRKPhysicalPart> m_physical;
    std::unique_ptr<ZRKRexInstrumentPart> m_rex;
    std::array<std::unique_ptr<ZRKLayerPart>, kLayers> m_layerEditors;
    std::array<std::unique_ptr<JuceMorvaneLib::Button>, kLayers> m_layerButtons;
    std::uint8_t m_selectedLayer = 0;
    std::uint8_t m_instrument = 0;
    int m_kind = 0;
};

} // namespace Morvane::Kelto
