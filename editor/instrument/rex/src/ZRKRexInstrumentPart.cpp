#include "editor/instrument/rex/ZRKRexInstrumentPart.h"

#include "base/messages/TQGuiInterface.h"
#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/services/EditorServices.h"
#include "events/ZRKUIEventManager.h"
#include "interface/ParameterIds.h"
#include "interface/RecordSlots.h"
#include "model/RexFileImport.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "ui/skin/SignalConnector.h"
#include "ui/skin/SignalProxy.h"
#include "ui/widgets/FileNavigator.h"
#include "ui/widgets/WaveformViewer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

using JuceMorvaneLib::FileNavigator;
using JuceMorvaneLib::WaveformViewer;
using JuceMorvaneLib::DeclarativeUI::SignalConnector;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

namespace {

constexpr int kInstruments = 16;
// Slice n of a loop is the sample record at kFirstSampleSlot + n of the instrument's program.
// In a slice's sample record: the shown value (32-bit float) and the direction byte.
constexpr int kValueByte = 12;
constexpr int kDirectionByte = 17;
constexpr std::uint8_t kReversed = 2;
constexpr float kValueScale = 48.0f;

std::unique_ptr<KeltoUIBuilderHelper::UIBuilder> MakeBuilder(TQGuiInterface& gui, SmartComponent& root)
{
    return std::make_unique<KeltoUIBuilder>(gui, &root);
}

// The slice for a stored selection v: v x (n - 1) rounded, kept within the loop.
int SliceForValue(float value, int count)
{
    if (count <= 0)
        return -1;
    if (!std::isfinite(value))
        return 0;
    const double slice = std::floor(static_cast<double>(value) * (count - 1) + 0.5);
    return static_cast<int>(std::clamp(slice, 0.0, static_cast<double>(count - 1)));
}

// Redraws the slice only when its shown direction changes (a redraw draws its whole waveform).
void ShowDirection(WaveformViewer& viewer, int slice, bool reversed)
{
    const auto& waveforms = viewer.GetWaveforms();
    if (slice >= 0 && slice < static_cast<int>(waveforms.size()) &&
        waveforms[static_cast<std::size_t>(slice)]->IsReversed() != reversed)
        viewer.SetWaveformDisplayFlag(slice, reversed);
}

} // namespace

// Between the navigator and the viewer: a chosen loop is imported into the selected
// instrument first, then the viewer gets the folder of its slices.
class RexNavigatorProxy : public JuceMorvaneLib::DeclarativeUI::SignalProxy<JuceMorvaneLib::DeclarativeUI::kSignalString>
{
public:
    static constexpr const char* kName = "FileChanged";

    RexNavigatorProxy(JuceMorvaneLib::DeclarativeUI::Signals* source, JuceMorvaneLib::DeclarativeUI::Slots* destination,
                      ZRKUIEventManager* events)
        : SignalProxy(source, kName, destination, kName), m_events(events)
    {
        Redirect([this](const std::string& path) { Handle(path); });
    }

    // The loop imported, then its slices shown; an empty path (unload) clears the viewer. A
    // loop the import refuses leaves the viewer on the slices the instrument still plays.
    void Handle(const std::string& path)
    {
        if (path.empty())
        {
            if (m_events != nullptr)
                (void)m_events->LoadRexFile({});
            Emit()({});
            return;
        }
        if (m_events == nullptr || !m_events->LoadRexFile(juce::String(path)))
            return;
        Emit()(GetRexSliceFolder(juce::File(juce::String(path))).getFullPathName().toStdString());
    }

private:
    ZRKUIEventManager* m_events;
};

ZRKRexInstrumentPart::ZRKRexInstrumentPart(TQGuiInterface& gui)
    : SmartComponent(kComponentName), m_gui(gui), m_eventManager(ServicesOf(gui).GetUIEventManager()),
      m_viewBuilder(gui, kSkinFile, this, &MakeBuilder)
{
    using namespace JuceMorvaneLib::DeclarativeUI;
    RegisterSlot<void(int)>(kSelectSlot, kSignalInt, [this](int slice) { SelectWaveformSlot(slice); });
    m_viewBuilder.BuildUI();
    m_gui.AddParameterListener(ParamId::RexSliceReverse, this);
}

ZRKRexInstrumentPart::~ZRKRexInstrumentPart()
{
    m_gui.RemoveParameterListener(ParamId::RexSliceReverse, this);
    if (m_instrument >= 0)
        m_gui.RemoveParameterListener(ParamId::Instrument1Param4 + m_instrument, this);
    if (m_unload != nullptr)
        m_unload->RemoveListener(this);
    // The proxy and the connector go while the widgets they join still live.
    m_proxy.reset();
    m_connector.reset();
}

WaveformViewer* ZRKRexInstrumentPart::GetWaveformViewer() const
{
    auto* builder = m_viewBuilder.GetBuilder();
    return builder != nullptr ? dynamic_cast<WaveformViewer*>(builder->GetComponent(kWaveformName)) : nullptr;
}

FileNavigator* ZRKRexInstrumentPart::GetNavigator() const
{
    auto* builder = m_viewBuilder.GetBuilder();
    return builder != nullptr ? dynamic_cast<FileNavigator*>(builder->GetComponent(kNavigatorName)) : nullptr;
}

SmartComponent* ZRKRexInstrumentPart::GetUnloadButton() const
{
    auto* builder = m_viewBuilder.GetBuilder();
    return builder != nullptr ? dynamic_cast<SmartComponent*>(builder->GetComponent(kUnloadName)) : nullptr;
}

void ZRKRexInstrumentPart::UIAboutToRebuild()
{
    // Everything that points into the old tree goes before it does.
    if (m_unload != nullptr)
        m_unload->RemoveListener(this);
    m_unload = nullptr;
    m_proxy.reset();
    m_connector.reset();
}

void ZRKRexInstrumentPart::UIRebuilt()
{
    if (WaveformViewer* viewer = GetWaveformViewer())
    {
        m_connector = std::make_unique<SignalConnector>(viewer, this);
        (void)m_connector->Connect("SelectWaveform", kSelectSlot);
    }
    if (SmartComponent* root = m_viewBuilder.GetRoot())
        addAndMakeVisible(root);
    ResizeChildren();
    CreateNavigatorProxy();
}

void ZRKRexInstrumentPart::CreateNavigatorProxy()
{
    FileNavigator* navigator = GetNavigator();
    WaveformViewer* viewer = GetWaveformViewer();
    if (navigator == nullptr || viewer == nullptr)
        return;
    m_proxy = std::make_unique<RexNavigatorProxy>(navigator, viewer, m_eventManager);
}

void ZRKRexInstrumentPart::ResizeChildren()
{
    if (SmartComponent* root = m_viewBuilder.GetRoot())
        root->setBounds(getLocalBounds());
}

void ZRKRexInstrumentPart::SetInstrument(int instrument, const std::string& slicePath, const std::string& rexPath)
{
    if (instrument < 0 || instrument >= kInstruments)
        return;
    if (m_instrument >= 0)
        m_gui.RemoveParameterListener(ParamId::Instrument1Param4 + m_instrument, this);
    m_instrument = instrument;
    m_gui.AddParameterListener(ParamId::Instrument1Param4 + m_instrument, this);

    if (m_proxy != nullptr)
    {
        // A loop's slices lie in a folder of their own: given one of them, the viewer shows
        // them all, so that slice indices count the whole loop.
        const juce::String given(slicePath);
        const bool oneSliceOfALoop =
            !rexPath.empty() && juce::File::isAbsolutePath(given) && juce::File(given).existsAsFile();
        m_proxy->Emit()(oneSliceOfALoop ? juce::File(given).getParentDirectory().getFullPathName().toStdString() : slicePath);
    }
    if (FileNavigator* navigator = GetNavigator())
        navigator->SetCurrentFile(rexPath, false);
    if (SmartComponent* unload = GetUnloadButton(); unload != nullptr && unload != m_unload)
    {
        if (m_unload != nullptr)
            m_unload->RemoveListener(this);
        m_unload = unload;
        m_unload->AddListener(this);
    }
    RefreshSliceView();
}

int ZRKRexInstrumentPart::GetSelectedSlice() const
{
    const WaveformViewer* viewer = GetWaveformViewer();
    if (viewer == nullptr || m_instrument < 0)
        return -1;
    const int count = static_cast<int>(viewer->GetWaveforms().size());
    return SliceForValue(m_gui.GetParameterValue(ParamId::Instrument1Param4 + m_instrument), count);
}

void ZRKRexInstrumentPart::RefreshSliceView()
{
    WaveformViewer* viewer = GetWaveformViewer();
    const int slice = GetSelectedSlice();
    if (viewer == nullptr || slice < 0)
        return;
    viewer->SelectWaveform(slice, false);

    ZRKPresetChunkManager* chunks = m_eventManager != nullptr ? m_eventManager->GetChunkManager() : nullptr;
    int words = 0;
    const std::int16_t* record =
        chunks != nullptr ? chunks->GetModuleData(m_instrument + 1, slice + kFirstSampleSlot, &words) : nullptr;
    if (record == nullptr || words * 2 <= kDirectionByte)
        return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(record);
    float value = 0.0f;
    std::memcpy(&value, bytes + kValueByte, sizeof value);
    if (!std::isfinite(value))
        value = 0.0f;
    m_gui.SetParameterValue(ParamId::RexSlicePitch, value / kValueScale + 0.5f, TQGuiInterface::kEchoToViews);
    const bool reversed = bytes[kDirectionByte] == kReversed;
    // The viewer's slices are new after every file change: the shown direction is set here
    // too, not only when the parameter changes.
    ShowDirection(*viewer, slice, reversed);
    const float shown = reversed ? 1.0f : 0.0f;
    if (m_gui.GetParameterValue(ParamId::RexSliceReverse) != shown)
        m_gui.SetParameterValue(ParamId::RexSliceReverse, shown, TQGuiInterface::kEchoToViews);
}

void ZRKRexInstrumentPart::ParameterChanged(ParamId id, float value)
{
    if (m_instrument >= 0 && id == ParamId::Instrument1Param4 + m_instrument)
    {
        RefreshSliceView();
        return;
    }
    if (id != ParamId::RexSliceReverse)
        return;
    if (WaveformViewer* viewer = GetWaveformViewer(); viewer != nullptr)
        if (const int slice = GetSelectedSlice(); slice >= 0)
            ShowDirection(*viewer, slice, value != 0.0f);
}

void ZRKRexInstrumentPart::SelectWaveformSlot(int slice)
{
    const WaveformViewer* viewer = GetWaveformViewer();
    if (viewer == nullptr || m_instrument < 0)
        return;
    const int count = static_cast<int>(viewer->GetWaveforms().size());
    if (count <= 0)
        return;
    // A loop of one slice has nothing to divide: its only slice is 0.
    const int clamped = std::clamp(slice, 0, count - 1);
    const float value = count == 1 ? 0.0f : static_cast<float>(clamped) / static_cast<float>(count - 1);
    m_gui.SetParameterValue(ParamId::Instrument1Param4 + m_instrument, value, TQGuiInterface::kUserEdit);
}

void ZRKRexInstrumentPart::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    if (widget == nullptr || widget != m_unload)
        return;
    widget->setEnabled(false);
    if (m_proxy != nullptr)
        m_proxy->Handle({});
}

} // namespace Morvane::Kelto
