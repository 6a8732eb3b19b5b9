#pragma once

// The mixer tab ("MIXER_PANEL"): the skin "mixer.xml" with its own faders, knobs and switches,
// the 19 strips placed into "slice1".."slice16", "returnSlice1", "returnSlice2" and
// "masterSlice" (drum icons into "icon1".."icon16"), the effect edit window of the selected
// track in "FXWindow" and the routing chooser in "RoutingComp" (hidden in the stand-alone
// application). It is the effect-slot model of its strips and edit window. Meters are not
// driven. Message thread only.

#include "editor/shell/builder/KeltoUIBuilderHelper.h"
#include "editor/shell/panels/ZRKContentPanel.h"
#include "editor/views/effects/FXEditorListener.h"
#include "editor/views/effects/ZRKFxEditWindow.h"
#include "editor/views/mixer/MixerStrips.h"
#include "editor/views/mixer/ZRKRoutingPresetPanel.h"

#include "events/TQParameterMessenger.h"

#include <array>
#include <memory>
#include <vector>

namespace Morvane::Kelto {

class KeltoParameterControllerGenerator;

class ZRKMixerView : public ZRKContentPanel,
                     public KeltoUIBuilderHelper::Listener,
                     public FXEditorListener,
                     public TQParameterListener
{
public:
    static constexpr const char* kSkinFile = "Resources/GUI/mixer.xml";
    static constexpr int kStripCount = 19;

    // chunks may be null (no records: every slot empty); without a generator the view makes
    // its own.
    ZRKMixerView(TQGuiInterface& gui, ZRKPresetChunkManager* chunks,
                 JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator);
    ~ZRKMixerView() override;

    bool BuildUI();
    void UIRebuilt() override;
    void UIAboutToRebuild() override;
    void SetPreset(MorvanePreset* preset) override;
    void OnSkinRebuilt() override;
    void ShowTrackFx(int track);
    void ParameterChanged(ParamId id, float value) override;

    void SelectTrack(int track) override;
    juce::String GetFxName(int track, int slot) override;
    void SetFxBypass(float value, int track, int slot) override;
    bool IsFxActive(int track, int slot) override;
    std::uint8_t GetFxType(int track, int slot) override;
    void OnFxParameterChanged(int track, int slot, int parameter, float value) override;
    void OnFxTypeChosen(int track, int slot, int type) override;

    ZRKSlice& GetStrip(int track) { return *m_strips[static_cast<std::size_t>(track)]; }
    ZRKMixerFxEditWindow& GetEditWindow() { return *m_window; }
    ZRKRoutingPresetPanel& GetRoutingPanel() { return m_routing; }
    KeltoUIBuilderHelper& GetHelper() { return m_helper; }

private:
    const std::int16_t* RecordOf(int track, int slot);

    KeltoUIBuilderHelper m_helper;
    std::unique_ptr<KeltoParameterControllerGenerator> m_ownGenerator;
    std::unique_ptr<ZRKMixerFxEditWindow> m_window;
    TQGuiInterface& m_gui;
    ZRKPresetChunkManager* m_chunks;
    ZRKRoutingPresetPanel m_routing;
    std::array<std::unique_ptr<ZRKSlice>, kStripCount> m_strips;
    std::vector<ZRKSlice*> m_selected;
};

} // namespace Morvane::Kelto
