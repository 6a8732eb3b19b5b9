#pragma once

// The studio tab ("STUDIO_PANEL"): the skin "studio.xml" with the sixteen pads placed into
// "instrument1".."instrument16", the multi-preset loader's rows of the pads (the selected pad's
// name in "kelto-blue", its next and previous buttons in the selected images), and, for the
// selected instrument (ParamId::SelectedInstrument), the name and drum line
// ("instrument_edit_view"), the kind area ("Engine_panel", which also follows the selected layer
// ParamId::CurrentSampleSlot), the instrument strip ("Analog_panel") and the two insert effects
// ("Effect_panel"). It is the effect-slot model of its effect panel. Message thread only.

#include "editor/shell/builder/KeltoUIBuilderHelper.h"
#include "editor/shell/builder/ViewPlaces.h"
#include "editor/shell/panels/ZRKContentPanel.h"
#include "editor/views/effects/FXEditorListener.h"

#include "base/messages/TQMessage.h"
#include "events/TQParameterMessenger.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

class KeltoParameterControllerGenerator;
class ZRKAnalogPart;
class ZRKInstrumentEditView;
class ZRKInstrumentPart;
class ZRKMiniDrumView;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;
class ZRKStudioFxPanel;

class ZRKStudioView : public ZRKContentPanel,
                      public KeltoUIBuilderHelper::Listener,
                      public TQParameterListener,
                      public TQGuiMessageListener,
                      public FXEditorListener
{
public:
    static constexpr const char* kSkinFile = "Resources/GUI/studio.xml";
    static constexpr int kInstruments = 16;
    // Tint of the highlighted and plain next/previous buttons: black or white at alpha 0.5.
    static constexpr std::uint8_t kTintAlpha = 127;

    // chunks and filterManager may be null (no records, no library); without a generator the
    // view makes its own.
    ZRKStudioView(TQGuiInterface& gui, ZRKPresetFilterManager* filterManager, ZRKPresetChunkManager* chunks,
                  JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator);
    ~ZRKStudioView() override;

    // Forgets the highlighted buttons (they belong to the old tree) and builds the skin.
    bool BuildUI();
    void UIRebuilt() override;
    void UIAboutToRebuild() override;
    void SetPreset(MorvanePreset* preset) override;
    void OnSkinRebuilt() override;
    // The effect panel shows the two slots of the track (16 and 17: both returns).
    void ShowTrackFx(int track);
    void ParameterChanged(ParamId id, float value) override;
    void OnGuiMessage(int, TQGuiMessage*) override {}

    void SelectTrack(int track) override;
    juce::String GetFxName(int track, int slot) override;
    void SetFxBypass(float value, int track, int slot) override;
    bool IsFxActive(int track, int slot) override;
    std::uint8_t GetFxType(int track, int slot) override;
    void OnFxParameterChanged(int track, int slot, int parameter, float value) override;
    void OnFxTypeChosen(int track, int slot, int type) override;

    // The instrument ParamId::SelectedInstrument selects (0-15).
    int GetSelectedInstrument();
    ZRKMiniDrumView& GetPad(int pad) const { return *m_pads[static_cast<std::size_t>(pad)]; }
    ZRKAnalogPart& GetStrip() const { return *m_strip; }
    ZRKInstrumentPart& GetKindArea() const { return *m_part; }
    ZRKInstrumentEditView& GetEditView() const { return *m_editView; }
    ZRKStudioFxPanel& GetFxPanel() const { return *m_fxPanel; }
    KeltoUIBuilderHelper& GetHelper() { return m_helper; }
    const std::vector<JuceMorvaneLib::DeclarativeUI::SmartComponent*>& GetPresetSingles() const { return m_singles; }
    JuceMorvaneLib::Button* GetHighlightedNext() const { return m_next; }
    JuceMorvaneLib::Button* GetHighlightedPrevious() const { return m_previous; }

private:
    void HighlightButtons(int instrument);
    MorvanePreset* CurrentPreset();

    KeltoUIBuilderHelper m_helper;
    TQGuiInterface& m_gui;
    ZRKPresetFilterManager* m_filterManager;
    ZRKPresetChunkManager* m_chunks;
    MorvanePreset* m_preset = nullptr;
    std::unique_ptr<KeltoParameterControllerGenerator> m_ownGenerator;
    std::unique_ptr<ZRKInstrumentEditView> m_editView;
    std::unique_ptr<ZRKInstrumentPart> m_part;
    std::unique_ptr<ZRKAnalogPart> m_strip;
    std::unique_ptr<ZRKStudioFxPanel> m_fxPanel;
    std::array<std::unique_ptr<ZRKMiniDrumView>, kInstruments> m_pads;
    std::vector<JuceMorvaneLib::DeclarativeUI::SmartComponent*> m_singles;
    JuceMorvaneLib::Button* m_next = nullptr;
    JuceMorvaneLib::Button* m_previous = nullptr;
    // The loader arrows' pictures, plain and for the selected instrument's row.
    std::shared_ptr<const SkinPlaces> m_loaderPictures = ShippedPlaces(kStudioSkinName, "multi-loader");
    bool m_built = false;
};

} // namespace Morvane::Kelto
