/*
 * The constructor builds the physical part, the REX part and the six layer editors once, and
 * switching instruments just hands them new data and changes what is visible. SetInstrument hides
 * them, then the kind picks what to fill and show; a sample instrument goes through ShowLayer,
 * which a click on a layer button uses too. Sample paths and the stored layer mode are read from
 * the chunk manager for the current instrument, so m_instrument has to be set before a layer is
 * shown. A newly chosen layer mode leaves as a message instead of being written here.
 */
#include "editor/instrument/kinds/ZRKInstrumentPart.h"

#include "editor/instrument/layers/ZRKLayerPart.h"
#include "editor/instrument/physical/ZRKPhysicalPart.h"
#include "editor/instrument/rex/ZRKRexInstrumentPart.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/look/Alerts.h"
#include "editor/shell/services/EditorServices.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "interface/ParameterIds.h"
#include "interface/RecordSlots.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "ui/widgets/Button.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::Button;
using JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

// Byte offset of the layer mode in the instrument's first sample zone record. The byte is the
// combo box id minus one, because JUCE keeps id 0 for "nothing selected".
constexpr int kLayerModeByte = 12;

constexpr const char* kInstrumentPartPlaces = "instrument-part";

// Layers count from 0 here and from 1 in the skin's keys: layer 0 with "-on" looks up "layer1-on".
JuceMorvaneLib::ImageSlot LayerImage(const SkinPlaces& places, int layer, const char* state)
{
    const std::string key = "layer" + std::to_string(layer + 1) + state;
    return { places.ImagePath(key), places.Image(key) };
}

} // namespace

ZRKInstrumentPart::ZRKInstrumentPart(TQGuiInterface* gui, MorvanePreset* preset, ZRKPresetChunkManager* chunks,
                                     ZRKPresetFilterManager* filterManager, IParameterControllerGenerator* builder)
    : SmartComponent("ZRKInstrumentPart"), m_gui(gui), m_preset(preset), m_chunks(chunks),
      m_filterManager(filterManager), m_places(ShippedPlaces(kStudioSkinName, kInstrumentPartPlaces))
{
    m_physical = std::make_unique<ZRKPhysicalPart>(*gui, filterManager);
    m_rex = std::make_unique<ZRKRexInstrumentPart>(*gui);

    for (int layer = 0; layer < kLayers; ++layer)
    {
        auto& editor = m_layerEditors[static_cast<std::size_t>(layer)];
        editor = std::make_unique<ZRKLayerPart>(gui, 0, layer, this, filterManager, ServicesOf(*gui).GetSampleEditorListener(),
                                                chunks, builder);
        // Added hidden, like the physical part, the REX part and the combo box below:
        // SetInstrument decides what shows.
        addChildComponent(*editor);
    }
    for (int j = 0; j < kLayers; ++j)
    {
        auto& button = m_layerButtons[static_cast<std::size_t>(j)];
        button = std::make_unique<Button>("layer_select_button_" + std::to_string(j), LayerImage(*m_places, j, "-on"),
                                          JuceMorvaneLib::ImageSlot {}, LayerImage(*m_places, j, "-off"),
                                          JuceMorvaneLib::ImageSlot {}, true);
        addAndMakeVisible(*button);
        button->AddListener(this);
    }

    addChildComponent(*m_physical);
    addChildComponent(*m_rex);
    addChildComponent(m_layerMode);
    m_layerMode.addListener(this);
    // The order of these calls is the order in the list, while the ids follow the stored byte:
    // Velocity comes first but has id 4, stored as 3. Changing an id would change the meaning of
    // stored presets.
    m_layerMode.addItem("Velocity", kVelocityId);
    m_layerMode.addItem("Stacked", kStackedId);
    m_layerMode.addItem("Random", kRandomId);
    m_layerMode.addItem("Circular", kCircularId);
    m_layerMode.addItem("Threshold", kThresholdId);
    // Comes last because SetPreset dereferences the layer editors and the physical part created
    // above.
    SetPreset(preset);
}

ZRKInstrumentPart::~ZRKInstrumentPart()
{
    m_layerMode.removeListener(this);
    for (auto& button : m_layerButtons)
        button->RemoveListener(this);
}

void ZRKInstrumentPart::SetPreset(MorvanePreset* preset)
{
    // The REX part gets no preset; SetInstrument feeds it an instrument and two paths.
    m_preset = preset;
    for (auto& editor : m_layerEditors)
        editor->SetPreset(preset);
    m_physical->SetPreset(preset);
}

// Gives an empty File when there is no chunk manager or the stored path is empty or relative.
// juce::File expects an absolute path and would resolve a relative one against the working
// directory.
juce::File ZRKInstrumentPart::LayerFile(int layer) const
{
    // A stored path that is not a full one names no file here.
    const juce::String path = m_chunks != nullptr ? m_chunks->GetLayerSamplePath(m_instrument, layer) : juce::String();
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

void ZRKInstrumentPart::SetInstrument(int instrument, int kind, const juce::String&)
{
    // A refused index returns before any state changes, so the previous instrument and its editor
    // stay on screen.
    const auto index = EditorIndex(EditorIndexKind::kPad, instrument);
    if (!index)
        return;
    m_kind = kind;
    m_instrument = static_cast<std::uint8_t>(*index);
    m_layerEditors[m_selectedLayer]->setVisible(false);
    const bool layered = kind == kSample;
    m_layerMode.setVisible(layered);
    for (auto& button : m_layerButtons)
        button->setVisible(layered);
    for (auto& editor : m_layerEditors)
        editor->setVisible(false);
    m_physical->setVisible(false);
    m_rex->setVisible(false);

    switch (kind)
    {
        case kSample:
        {
            // Runs before the loop, which compares each layer with m_selectedLayer. The stored
            // value may be out of range; ShowLayer clamps it.
            ShowLayer(EditorIntFromValue(m_gui->GetParameterValue(ParamId::CurrentSampleSlot)));
            const bool alerts = m_gui->GetParameterValue(ParamId::AlertsEnabled) != 0.0f;
            for (int layer = 0; layer < kLayers; ++layer)
            {
                // The raw path is kept beside the File because LayerFile turns a relative path
                // into an empty File. Such a layer still has a nonempty path and no existing file,
                // so it is reported; a layer without a path is not.
                const juce::String path =
                    m_chunks != nullptr ? m_chunks->GetLayerSamplePath(m_instrument, layer) : juce::String();
                const juce::File file = LayerFile(layer);
                if (path.isNotEmpty() && !file.existsAsFile())
                    ShowAlertMessage(juce::MessageBoxIconType::NoIcon, "Error",
                                     path + "\nReason: file does not exists", alerts);
                m_layerEditors[static_cast<std::size_t>(layer)]->SetSample(file, m_instrument, layer,
                                                                           layer == m_selectedLayer);
            }
            int words = 0;
            // Instruments count from 0 and the chunk manager's programs from 1, hence the + 1.
            const std::int16_t* record =
                m_chunks != nullptr ? m_chunks->GetModuleData(m_instrument + 1, kFirstSampleZoneSlot, &words) : nullptr;
            // The record's length is in 16-bit words, so byte 12 exists only from 7 words on: with
            // 6 words, 12 > 12 fails and the mode is -1. A stored 4 selects id 5, Threshold, while
            // -1 or a byte above 4 clears the box. The selection is made without notification, or
            // showing a preset would send its mode back as an edit.
            const int mode = record != nullptr && 2 * words > kLayerModeByte
                                 ? reinterpret_cast<const std::uint8_t*>(record)[kLayerModeByte]
                                 : -1;
            // A byte no mode has selects nothing.
            m_layerMode.setSelectedId(mode >= 0 && mode <= kThresholdId - 1 ? mode + 1 : 0, juce::dontSendNotification);
            m_layerEditors[m_selectedLayer]->setVisible(true);
            break;
        }
        case kPhysical:
            // The panel is given the instrument and refreshed even when the mode below keeps it
            // hidden.
            m_physical->SetInstrument(m_instrument);
            m_physical->Refresh();
            m_physical->setVisible(m_gui->GetParameterValue(ParamId::AllSamples) != 0.0f);
            break;
        case kRex:
        {
            // A REX instrument keeps its slices as the sample of layer 0. Its loop path is handed
            // on as stored, without the full-path check LayerFile makes.
            const juce::File slices = LayerFile(0);
            const juce::String rexPath = m_chunks != nullptr ? m_chunks->GetRexPath(m_instrument) : juce::String();
            m_rex->SetInstrument(m_instrument, slices.getFullPathName().toStdString(), rexPath.toStdString());
            m_rex->setVisible(true);
            break;
        }
        default:
            break;
    }
}

void ZRKInstrumentPart::ShowLayer(int layer)
{
    // The old editor has to be hidden while m_selectedLayer still names it. The selected-layer
    // parameter is not written here; a caller that changes the selection does that itself.
    m_layerEditors[m_selectedLayer]->setVisible(false);
    // A project may hold any selected layer: the nearest one is shown.
    m_selectedLayer = static_cast<std::uint8_t>(std::clamp(layer, 0, kLayers - 1));
    for (int j = 0; j < kLayers; ++j)
        m_layerButtons[static_cast<std::size_t>(j)]->SetButtonState(j == m_selectedLayer ? 1 : 0);
    ZRKLayerPart& editor = *m_layerEditors[m_selectedLayer];
    editor.SetSample(LayerFile(m_selectedLayer), m_instrument, m_selectedLayer, true);
    editor.setVisible(true);
}

void ZRKInstrumentPart::RebuildViews()
{
    m_rex->GetViewBuilder().BuildUI();
    for (auto& editor : m_layerEditors)
        editor->RebuildView();
}

void ZRKInstrumentPart::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    for (int j = 0; j < kLayers; ++j)
    {
        if (widget != m_layerButtons[static_cast<std::size_t>(j)].get())
            continue;
        // Stored before the layer is shown, because SetInstrument reads this parameter: without
        // the write the next switch would return to the old layer.
        m_gui->SetParameterValue(ParamId::CurrentSampleSlot, static_cast<float>(j), TQGuiInterface::kUserEdit);
        ShowLayer(j);
        return;
    }
}

void ZRKInstrumentPart::comboBoxChanged(juce::ComboBox* box)
{
    // Id 0 means no mode is selected and would go out as -1. Otherwise the id is turned back into
    // the stored form: Velocity, id 4, is sent as 3.
    if (box != &m_layerMode || m_layerMode.getSelectedId() == 0)
        return;
    SendEditorMessage(*m_gui, PadRoutingMessage { m_instrument, m_layerMode.getSelectedId() - 1 }, true);
}

void ZRKInstrumentPart::SetPlaces(std::shared_ptr<const SkinPlaces> places)
{
    // A null section keeps the current places, since ResizeChildren dereferences m_places
    // unchecked.
    if (places == nullptr)
        return;
    m_places = std::move(places);
    for (int j = 0; j < kLayers; ++j)
        m_layerButtons[static_cast<std::size_t>(j)]->SetOnOffImages(LayerImage(*m_places, j, "-on"),
                                                                    LayerImage(*m_places, j, "-off"));
    // New places need a new layout even though the part's own size has not changed.
    ResizeChildren();
}

void ZRKInstrumentPart::ResizeChildren()
{
    m_places->Place(*m_physical, "physical", *this);
    // Hidden editors are laid out too, so a switch only has to make one visible.
    for (auto& editor : m_layerEditors)
        editor->setBounds(getLocalBounds());
    m_rex->setBounds(getLocalBounds());
    // Only the position comes from the skin and the button keeps its size; a layer the section has
    // no place for stays where it was.
    for (int j = 0; j < kLayers; ++j)
        if (const auto place = m_places->Bounds("layer" + std::to_string(j + 1), getWidth(), getHeight()))
            m_layerButtons[static_cast<std::size_t>(j)]->setTopLeftPosition(place->getPosition());
    m_places->Place(m_layerMode, "layer-mode", *this);
}

} // namespace Morvane::Kelto
