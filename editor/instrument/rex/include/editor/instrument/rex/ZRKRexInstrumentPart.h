#pragma once

// The editor of a REX loop instrument, built from "rex_viewer.xml": a file navigator
// ("FileNavigator") that chooses the loop, a waveform viewer ("waveform") that shows its
// slices and picks one, and an "unload" button. A loop chosen in the navigator is imported
// into the selected instrument through the UI event manager before the viewer sees its slice
// folder (the navigator proxy sits between the two). The selected slice is
// ParamId::Instrument1Param4 + i (slice index / (slice count - 1)); the selected slice's value and
// direction are echoed to ParamId::RexSlicePitch and ParamId::RexSliceReverse. Every skin component
// is optional. Message thread only.

#include "editor/shell/builder/KeltoUIBuilderHelper.h"
#include "events/TQParameterMessenger.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>

namespace Morvane {
class TQGuiInterface;
namespace JuceMorvaneLib {
class FileNavigator;
class WaveformViewer;
namespace DeclarativeUI {
class SignalConnector;
}
} // namespace JuceMorvaneLib
} // namespace Morvane

namespace Morvane::Kelto {

class RexNavigatorProxy;
class ZRKUIEventManager;

class ZRKRexInstrumentPart : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                             public KeltoUIBuilderHelper::Listener,
                             public TQParameterListener,
                             public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener
{
public:
    static constexpr const char* kComponentName = "ZRKRexInstrumentPart";
    static constexpr const char* kSkinFile = "Resources/GUI/rex_viewer.xml";
    static constexpr const char* kWaveformName = "waveform";
    static constexpr const char* kNavigatorName = "FileNavigator";
    static constexpr const char* kUnloadName = "unload";
    static constexpr const char* kSelectSlot = "SelectWaveformSlot";
    // The fourth assignable knob of instrument i (ParamId::Instrument1Param4 + i) is its
    // selected slice. The echoes are ParamId::RexSlicePitch and ParamId::RexSliceReverse.

    explicit ZRKRexInstrumentPart(TQGuiInterface& gui);
    ~ZRKRexInstrumentPart() override;

    // Shows instrument i: listens to its selected slice, hands the slice folder (or file) to
    // the viewer and the loop's path to the navigator, and refreshes the slice view.
    void SetInstrument(int instrument, const std::string& slicePath, const std::string& rexPath);
    // Selects the slice of ParamId::Instrument1Param4 + i in the viewer and echoes its value and
    // direction; nothing without a viewer or without slices.
    void RefreshSliceView();
    // The slice index the viewer would select for ParamId::Instrument1Param4 + i: 0 .. n - 1, -1
    // without slices.
    int GetSelectedSlice() const;

    int GetInstrument() const { return m_instrument; }
    KeltoUIBuilderHelper& GetViewBuilder() { return m_viewBuilder; }
    JuceMorvaneLib::WaveformViewer* GetWaveformViewer() const;
    JuceMorvaneLib::FileNavigator* GetNavigator() const;
    SmartComponent* GetUnloadButton() const;
    bool HasNavigatorProxy() const { return m_proxy != nullptr; }

    // KeltoUIBuilderHelper::Listener
    void UIRebuilt() override;
    void UIAboutToRebuild() override;

    void ParameterChanged(ParamId id, float value) override;
    // "unload": disables itself and passes an empty path through the navigator proxy.
    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;
    void ResizeChildren() override;

private:
    // The "SelectWaveformSlot" slot: a slice clicked in the viewer.
    void SelectWaveformSlot(int slice);
    void CreateNavigatorProxy();

    TQGuiInterface& m_gui;
    ZRKUIEventManager* m_eventManager;
    int m_instrument = -1;
    std::unique_ptr<RexNavigatorProxy> m_proxy;
    KeltoUIBuilderHelper m_viewBuilder;
    std::unique_ptr<JuceMorvaneLib::DeclarativeUI::SignalConnector> m_connector;
    SmartComponent* m_unload = nullptr;
};

} // namespace Morvane::Kelto
