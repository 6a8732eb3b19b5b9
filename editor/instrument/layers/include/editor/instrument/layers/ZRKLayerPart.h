#pragma once

// The editor of one layer of a sample instrument: the skin "sample_viewer.xml" (a file navigator
// "FileNavigator" and a range selector over the waveform viewer "rangeselector_Child") with a
// reverse toggle, a delete button and the layer's gain knob built in code. The kind area owns
// six, one per layer, and tells the shown one its sample (SetSample). A file picked in the
// navigator goes through SampleNavigatorProxy, which asks for it to be loaded into the selected
// layer (LoadSample, queued) and passes the path on to the waveform viewer. Message thread
// only. The reverse toggle follows the layer's direction parameter as it changes (a host's
// automation, a controller), not only when the layer is shown again.

#include "editor/shell/builder/KeltoUIBuilderHelper.h"
#include "events/TQParameterMessenger.h"
#include "interface/RecordSlots.h"
#include "interface/SampleInstrumentItems.h"
#include "ui/skin/SignalProxy.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
namespace JuceMorvaneLib {
class Button;
class Slider;
class WaveformViewer;
namespace DeclarativeUI {
class IParameterControllerGenerator;
}
} // namespace JuceMorvaneLib
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKInstrumentPart;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;

// Takes the navigator's "FileChanged" over: loads the path into the selected layer of the
// selected instrument, then lets the waveform viewer show it.
class SampleNavigatorProxy : public JuceMorvaneLib::DeclarativeUI::SignalProxy<JuceMorvaneLib::DeclarativeUI::kSignalString>
{
public:
    SampleNavigatorProxy(JuceMorvaneLib::DeclarativeUI::Signals* navigator, JuceMorvaneLib::DeclarativeUI::Slots* viewer,
                         TQGuiInterface* gui);

private:
    void FileChanged(const std::string& path);

    TQGuiInterface* m_gui;
};

class ZRKLayerPart : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                     public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener,
                     public KeltoUIBuilderHelper::Listener,
                     public TQParameterListener
{
public:
    static constexpr const char* kSkinFile = "Resources/GUI/sample_viewer.xml";
    static constexpr const char* kNavigatorName = "FileNavigator";
    static constexpr const char* kViewerName = "rangeselector_Child";
    static constexpr int kLayers = 6;
    static constexpr int kDirectionField = kSampleFieldDirection;
    static constexpr int kReversed = 2;
    static constexpr int kForward = 1;

    ZRKLayerPart(TQGuiInterface* gui, int instrument, int layer, ZRKInstrumentPart* owner,
                 ZRKPresetFilterManager* filterManager, SampleItemEdits* sampleEditor,
                 ZRKPresetChunkManager* chunks, JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* builder,
                 KeltoUIBuilderHelper::BuilderFactory factory = {});
    ~ZRKLayerPart() override;

    // The layer's sample (an empty file for an empty layer) of instrument 0-15, layer 0-5; the
    // selected layer also sets the sample start and end parameters. Indices out of range are
    // refused.
    void SetSample(const juce::File& file, int instrument, int layer, bool selected);
    void SetReverseDisplay(bool reversed);
    void SetPreset(MorvanePreset* preset) { m_preset = preset; }
    // Builds the skin again (after a skin change).
    bool RebuildView();

    void UIRebuilt() override;
    void UIAboutToRebuild() override;
    void onSmartComponentClicked(JuceMorvaneLib::DeclarativeUI::SmartComponent* widget,
                                 const juce::MouseEvent& event) override;
    void ResizeChildren() override;
    void ParameterChanged(ParamId id, float value) override;

    const juce::File& GetFile() const { return m_file; }
    int GetInstrument() const { return m_instrument; }
    int GetLayer() const { return m_layer; }
    JuceMorvaneLib::Button& GetReverseButton() const { return *m_reverse; }
    JuceMorvaneLib::Button& GetDeleteButton() const { return *m_delete; }
    JuceMorvaneLib::Slider& GetGainKnob() const { return *m_gain; }
    SampleNavigatorProxy* GetProxy() const { return m_proxy.get(); }
    KeltoUIBuilderHelper& GetViewBuilder() { return m_viewBuilder; }
    // The built skin's waveform viewer, or null.
    JuceMorvaneLib::WaveformViewer* GetViewer() const;

private:
    JuceMorvaneLib::DeclarativeUI::SmartComponent* FindInSkin(const char* name) const;
    // The direction parameter of the instrument and layer shown, listened to while shown.
    ParamId DirectionId() const;
    void ListenToDirection(bool listen);

    TQGuiInterface* m_gui;
    std::uint8_t m_instrument;
    std::uint8_t m_layer;
    // Kept for the owner's and the preset's sake; the editor reads neither yet.
    [[maybe_unused]] ZRKInstrumentPart* m_owner;
    [[maybe_unused]] ZRKPresetFilterManager* m_filterManager;
    SampleItemEdits* m_sampleEditor;
    ZRKPresetChunkManager* m_chunks;
    MorvanePreset* m_preset = nullptr;
    juce::File m_file;
    std::unique_ptr<JuceMorvaneLib::Button> m_reverse;
    std::unique_ptr<JuceMorvaneLib::Button> m_delete;
    std::unique_ptr<JuceMorvaneLib::Slider> m_gain;
    std::unique_ptr<SampleNavigatorProxy> m_proxy;
    // Last: the skin goes before the widgets above and the proxy, which it does not hold.
    KeltoUIBuilderHelper m_viewBuilder;
};

} // namespace Morvane::Kelto
