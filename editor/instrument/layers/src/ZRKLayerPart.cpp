/*
 * Shows one sample layer and turns what the user does there into edits and load requests.
 * SetSample carries data inwards: it moves the part to an instrument and layer, reads the stored
 * record and hands file, direction and range to the widgets. Clicks and picked files go outwards,
 * as a sample edit or a queued load message. UIRebuilt joins navigator and viewer through a proxy
 * when the skin is built, so code that looks up skin components has to cope with null. The
 * direction listener's id is computed from m_instrument and m_layer, so the three must change
 * together.
 */
#include "editor/instrument/layers/ZRKLayerPart.h"

#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/builder/ViewPlaces.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "interface/ParameterIds.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "ui/skin/UIBuilder.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/FileNavigator.h"
#include "ui/widgets/Slider.h"
#include "ui/widgets/WaveformViewer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::Button;
using JuceMorvaneLib::FileNavigator;
using JuceMorvaneLib::WaveformViewer;
using JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

constexpr const char* kFileChanged = "FileChanged";
constexpr int kInstruments = 16;

// The layer editor's pictures, from the studio skin as shipped: they are read as it is made,
// before any skin is built.
std::shared_ptr<const SkinPlaces> LayerPictures()
{
    return ShippedPlaces(kStudioSkinName, "layer-part");
}

// The stem "reverse" picks the pictures "reverse-off" and "reverse-on", in that order.
std::unique_ptr<Button> MakeToggle(const char* name, const SkinPlaces& pictures, const std::string& stem)
{
    return std::make_unique<Button>(name, pictures.Image(stem + "-off"), pictures.Image(stem + "-on"));
}

// The fields of a stored sample record the editor shows; a missing or short record reads as
// zeros, and percentages that are not finite as 0.
struct SampleView
{
    int direction = 0;
    float start = 0.0f; // percent
    float end = 0.0f;
};

// Copies the bytes because a record of 16-bit words promises no alignment for a float. The finite
// test comes first since std::clamp would hand a NaN back unchanged; 1e9 comes out as 100.
float Percent(const std::uint8_t* record, int byte)
{
    float value = 0.0f;
    std::memcpy(&value, record + byte, sizeof value);
    return std::isfinite(value) ? std::clamp(value, 0.0f, 100.0f) : 0.0f;
}

// Instrument 0 is module 1 of the chunk, hence the + 1 in the lookup.
SampleView ReadSample(ZRKPresetChunkManager* chunks, int instrument, int slot)
{
    constexpr int kDirectionByte = 17;
    constexpr int kStartByte = 40;
    constexpr int kEndByte = 44;
    SampleView view;
    int words = 0;
    const std::int16_t* record = chunks != nullptr ? chunks->GetModuleData(instrument + 1, slot, &words) : nullptr;
    // The length counts 16-bit words. The end value takes bytes 44 to 47, so 24 words (48 bytes)
    // are enough and 23 words read as an all-zero view.
    if (record == nullptr || 2 * words < kEndByte + 4)
        return view;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(record);
    view.direction = bytes[kDirectionByte];
    view.start = Percent(bytes, kStartByte);
    view.end = Percent(bytes, kEndByte);
    return view;
}

// The builder used when the constructor is given no factory of its own.
KeltoUIBuilderHelper::BuilderFactory ProductBuilder()
{
    return [](TQGuiInterface& gui, SmartComponent& root) { return std::make_unique<KeltoUIBuilder>(gui, &root); };
}

} // namespace

// --- SampleNavigatorProxy -------------------------------------------------------------------

SampleNavigatorProxy::SampleNavigatorProxy(JuceMorvaneLib::DeclarativeUI::Signals* navigator,
                                           JuceMorvaneLib::DeclarativeUI::Slots* viewer, TQGuiInterface* gui)
    : SignalProxy(navigator, kFileChanged, viewer, kFileChanged), m_gui(gui)
{
    Redirect([this](const std::string& path) { FileChanged(path); });
}

// The target is read from the selection parameters at the time of the pick, not from any part's
// own indices. The load is only queued, while the viewer hears of the path at once.
void SampleNavigatorProxy::FileChanged(const std::string& path)
{
    if (m_gui != nullptr)
    {
        // The visible editor is always that of the selected instrument and layer; values no
        // instrument or layer has load nothing.
        const auto instrument =
            EditorIndexFromNormalised(EditorIndexKind::kPad, m_gui->GetParameterValue(ParamId::SelectedInstrument));
        // The fallback -1 lies outside the layers, so a value that gives no number fails the range
        // test below, as 6 does.
        const int layer = EditorIntFromValue(m_gui->GetParameterValue(ParamId::CurrentSampleSlot), -1);
        if (instrument && layer >= 0 && layer < ZRKLayerPart::kLayers)
            SendEditorMessage(*m_gui,
                              LoadSampleMessage { *instrument, layer, false, true,
                                                  juce::File(juce::String::fromUTF8(path.c_str())) },
                              false);
    }
    // Outside the checks above, so the waveform shows the file even when the selection is invalid
    // and nothing is loaded.
    Emit()(path);
}

// --- ZRKLayerPart -----------------------------------------------------------------------------

ZRKLayerPart::ZRKLayerPart(TQGuiInterface* gui, int instrument, int layer, ZRKInstrumentPart* owner,
                           ZRKPresetFilterManager* filterManager, SampleItemEdits* sampleEditor,
                           ZRKPresetChunkManager* chunks, IParameterControllerGenerator* builder,
                           KeltoUIBuilderHelper::BuilderFactory factory)
    : SmartComponent("ZRKLayerPart"), m_gui(gui),
      m_instrument(static_cast<std::uint8_t>(std::clamp(instrument, 0, kInstruments - 1))),
      m_layer(static_cast<std::uint8_t>(std::clamp(layer, 0, kLayers - 1))), m_owner(owner),
      m_filterManager(filterManager), m_sampleEditor(sampleEditor), m_chunks(chunks),
      m_viewBuilder(*gui, kSkinFile, this, factory ? std::move(factory) : ProductBuilder())
{
    const auto pictures = LayerPictures();
    m_reverse = MakeToggle("sampler_reverse_button", *pictures, "reverse");
    m_delete = MakeToggle("sampler_delete_button", *pictures, "delete");
    SliderStyle style;
    style.imagePath = pictures->ImagePath("gain-film");
    style.frameCount = 65;
    m_gain = std::make_unique<JuceMorvaneLib::Slider>("layer_gain", style.ToAttributes(), builder,
                                                      ParamId::Pad1Layer1Gain + kLayers * m_instrument + m_layer);

    addAndMakeVisible(*m_reverse);
    addAndMakeVisible(*m_delete);
    m_reverse->AddListener(this);
    m_delete->AddListener(this);

    // The knob gets this layer's gain id for each instrument, in instrument order, so a change of
    // instrument needs only SetCurrentIndex. Ids run six to an instrument: instrument 5, layer 2
    // lies 6 * 5 + 2 = 32 above the first.
    std::vector<ParamId> gains;
    for (int i = 0; i < kInstruments; ++i)
        gains.push_back(ParamId::Pad1Layer1Gain + kLayers * i + m_layer);
    m_gain->SetParameterIds(gains);
    m_gain->SetCurrentIndex(m_instrument);
    addAndMakeVisible(*m_gain);

    // Building calls UIRebuilt, which places the buttons and the knob through ResizeChildren, so
    // they must exist by now.
    m_viewBuilder.BuildUI();
    ListenToDirection(true);
}

ZRKLayerPart::~ZRKLayerPart()
{
    // The id still follows from m_instrument and m_layer here, so this removes exactly the
    // listener that was added last.
    ListenToDirection(false);
    m_reverse->RemoveListener(this);
    m_delete->RemoveListener(this);
}

bool ZRKLayerPart::RebuildView()
{
    return m_viewBuilder.BuildUI();
}

void ZRKLayerPart::UIAboutToRebuild()
{
    if (SmartComponent* root = m_viewBuilder.GetRoot())
        removeChildComponent(root);
}

void ZRKLayerPart::UIRebuilt()
{
    SmartComponent* root = m_viewBuilder.GetRoot();
    // Index 0 puts the skin at the back; in front it would cover the buttons and the knob and take
    // their clicks.
    addAndMakeVisible(root, 0);
    ResizeChildren();
    SmartComponent* navigator = FindInSkin(kNavigatorName);
    SmartComponent* viewer = FindInSkin(kViewerName);
    if (navigator == nullptr || viewer == nullptr)
        return;
    // Replaces the proxy of an earlier build, which was tied to that build's navigator and viewer.
    m_proxy = std::make_unique<SampleNavigatorProxy>(navigator, viewer, m_gui);
}

// Null when nothing has been built, when the skin has no such name, or when the named component is
// not a SmartComponent.
SmartComponent* ZRKLayerPart::FindInSkin(const char* name) const
{
    JuceMorvaneLib::DeclarativeUI::UIBuilder* builder = m_viewBuilder.GetBuilder();
    return builder != nullptr ? dynamic_cast<SmartComponent*>(builder->GetComponent(name)) : nullptr;
}

WaveformViewer* ZRKLayerPart::GetViewer() const
{
    return dynamic_cast<WaveformViewer*>(FindInSkin(kViewerName));
}

void ZRKLayerPart::SetSample(const juce::File& file, int instrument, int layer, bool selected)
{
    const auto index = EditorIndex(EditorIndexKind::kPad, instrument);
    // Refused before anything changes, so the part goes on showing its former layer.
    if (!index || layer < 0 || layer >= kLayers)
        return;
    // Stop under the old indices, then listen under the new ones. With the indices changed first,
    // the removal would name the new id and the old listener would stay.
    ListenToDirection(false);
    m_instrument = static_cast<std::uint8_t>(*index);
    m_layer = static_cast<std::uint8_t>(layer);
    ListenToDirection(true);
    m_file = file;
    m_delete->setEnabled(file != juce::File() && file.existsAsFile());
    const std::string path = file.getFullPathName().toStdString();
    // Emit goes straight to the viewer and skips FileChanged, so showing a stored sample does not
    // ask for it to be loaded again.
    if (m_proxy != nullptr)
        m_proxy->Emit()(path);
    // The false keeps the navigator from signalling, which would run through the proxy and queue a
    // load.
    if (auto* navigator = dynamic_cast<FileNavigator*>(FindInSkin(kNavigatorName)))
        navigator->SetCurrentFile(path, false);

    const SampleView sample = ReadSample(m_chunks, m_instrument, kFirstSampleSlot + m_layer);
    ResizeChildren();
    SetReverseDisplay(sample.direction == kReversed);
    m_gain->SetCurrentIndex(m_instrument);
    if (selected && m_gui != nullptr)
    {
        // The record holds percent and the parameters fractions, so 12.5 becomes 0.125. There is
        // one start and one end parameter for all layers, so only the selected layer may write
        // them.
        m_gui->SetParameterValue(ParamId::SampleStart, sample.start * 0.01f, TQGuiInterface::kRefresh);
        m_gui->SetParameterValue(ParamId::SampleEnd, sample.end * 0.01f, TQGuiInterface::kRefresh);
    }
}

ParamId ZRKLayerPart::DirectionId() const
{
    return ParamId::Pad1Layer1Direction + kLayers * m_instrument + m_layer;
}

void ZRKLayerPart::ListenToDirection(bool listen)
{
    if (m_gui == nullptr)
        return;
    if (listen)
        m_gui->AddParameterListener(DirectionId(), this);
    else
        m_gui->RemoveParameterListener(DirectionId(), this);
}

void ZRKLayerPart::ParameterChanged(ParamId id, float value)
{
    // A direction other than forward or reversed (none stored yet) changes nothing shown.
    const int direction = EditorIntFromValue(value, -1);
    if (id == DirectionId() && (direction == kReversed || direction == kForward))
        SetReverseDisplay(direction == kReversed);
}

// Changes only what is shown and sends no edit, so ParameterChanged can call it without causing
// another change.
void ZRKLayerPart::SetReverseDisplay(bool reversed)
{
    m_reverse->SetButtonState(reversed ? 1 : 0);
    if (WaveformViewer* viewer = GetViewer())
        viewer->SetWaveformDisplayFlag(0, reversed);
}

void ZRKLayerPart::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    if (widget == nullptr || !widget->isEnabled())
        return;
    if (widget == m_reverse.get())
    {
        // The button has already flipped when the click arrives, so its state is the direction
        // being asked for.
        const bool on = m_reverse->GetButtonState() != 0;
        if (m_sampleEditor != nullptr)
        {
            SampleInstrumentItem item;
            item.instrument = m_instrument;
            item.sampleSlot = kFirstSampleSlot + m_layer;
            m_sampleEditor->SetSampleItemInteger(kSampleItemSample, item, kDirectionField, on ? kReversed : kForward);
        }
        SetReverseDisplay(on);
    }
    else if (widget == m_delete.get())
    {
        // Disabled at once, so a second click while the load is still queued is dropped by the
        // test at the top. The empty file in the message unloads the layer, and SetSample enables
        // the button again for a file that exists.
        m_delete->setEnabled(false);
        if (m_gui != nullptr)
            SendEditorMessage(*m_gui, LoadSampleMessage { m_instrument, m_layer, false, true, juce::File() }, false);
        repaint();
    }
}

void ZRKLayerPart::ResizeChildren()
{
    m_reverse->setTopLeftPosition(355, 26);
    m_gain->setTopLeftPosition(353, 85);
    m_delete->setTopLeftPosition(388, 1);
}

} // namespace Morvane::Kelto
