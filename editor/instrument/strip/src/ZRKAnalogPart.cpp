/*
 * Builds the studio strip's widgets and keeps them pointed at one shown instrument, whose index in
 * m_instrument decides where edits go. The constructor makes the widgets once; ShowInstrument then
 * swaps which column knobs are visible, moves the shared widgets to the new index and reads the
 * filter, icon and choke values back from the GUI interface. Edits travel the other way: the combo
 * box and icon callbacks turn a selection or click into a parameter write or a pad message for
 * m_instrument. Layout comes from a table of named places, which SetPlaces can replace at run
 * time.
 */
#include "editor/instrument/strip/ZRKAnalogPart.h"

#include "editor/instrument/assign/ZRKParamAssignComp.h"
#include "editor/instrument/label/ZRKLabel.h"
#include "editor/instrument/strip/PressRecordingIcon.h"
#include "editor/shell/builder/SelectedParameterKnobHighLighter.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/widgets/DrumSetIcon.h"
#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"
#include "editor/shell/widgets/ZRKAssignedParameterKnob.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "interface/ParameterIds.h"
#include "ui/skin/Colour.h"
#include "ui/skin/ImageManager.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"
#include "ui/widgets/ButtonControlled.h"

#include <cmath>

namespace Morvane::Kelto {

using JuceMorvaneLib::ButtonControlled;
using JuceMorvaneLib::ImageSlot;

namespace {

constexpr ParamId kHighlightRequestId = SelectedParameterKnobHighLighter::kLastChangedParameterId;
// ParameterChanged drops a notification that carries exactly this value.
constexpr float kIgnoredValue = -2.0f;
constexpr int kCategoryCount = 19;
constexpr int kFilterItems = 3;

// What sets one column apart. Both ids are those of instrument 0; the constructor adds the
// instrument index to reach the others.
struct ColumnInfo
{
    const char* prefix;
    ParamId firstId;
    ParamId secondId;
    const char* captionName;
    const char* caption;
    // The knobs' place; the caption's is key + "-caption".
    const char* key;
};

// Rows must stay in the order of the Column enum, because the column number is used directly as
// the row index. The parameter ids must run consecutively by instrument: pan for instrument 3 is
// MixerInstTrack1Pan1 + 3.
const ColumnInfo kColumnInfo[ZRKAnalogPart::kColumns] = {
    { "studio_volume", ParamId::MixerInstTrack1Volume1, ParamId::MixerInstTrack1Volume2, "volume_label", "Vol", "volume" },
    { "studio_pan", ParamId::MixerInstTrack1Pan1, ParamId::MixerInstTrack1Pan2, "pan_label", "Pan", "pan" },
    { "studio_cutoff", ParamId::InstrumentCutoff1, ParamId::ControlMirror1, "cutoff_label", "Cutoff", "cutoff" },
    { "studio_res", ParamId::InstrumentResonance1, ParamId::ControlMirror17, "resonance_label", "Res", "resonance" },
    { "studio_auxx1", ParamId::MixerInstTrack1Send1Amount1, ParamId::MixerInstTrack1Send1Amount2, "Aux1_label", "Aux 1",
      "aux1" },
    { "studio_aux2", ParamId::MixerInstTrack1Send2Amount1, ParamId::MixerInstTrack1Send2Amount2, "Aux2_label", "Aux 2",
      "aux2" },
};

constexpr const char* kStripPlaces = "analog-strip";

// A parameter value as an integer, or the fallback for NaN, infinities and values no int holds.
int WholeValue(float value, int fallback)
{
    // The range is tested before the cast because converting a float that int cannot hold is
    // undefined behaviour. NaN passes both comparisons, so it needs the isfinite test.
    if (!std::isfinite(value) || value < -1.0e6f || value > 1.0e6f)
        return fallback;
    // The cast truncates toward zero and does not round: 2.9 gives 2 and -0.5 gives 0.
    return static_cast<int>(value);
}

ImageSlot Image(const SkinPlaces& places, const std::string& key)
{
    return { places.ImagePath(key), places.Image(key) };
}

// The skin must hold a picture under key + "-on" and one under key + "-off"; for "mute" these are
// "mute-on" and "mute-off".
std::unique_ptr<ButtonControlled> MakeSwitch(const char* name, const SkinPlaces& places, const std::string& key,
                                             JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* builder,
                                             ParamId firstId)
{
    return std::make_unique<ButtonControlled>(name, Image(places, key + "-on"), ImageSlot {},
                                              Image(places, key + "-off"), ImageSlot {}, true, builder, firstId);
}

// The position in the list equals the instrument index, which is what lets SetCurrentIndex be
// called with that index.
std::vector<ParamId> SixteenIds(ParamId first)
{
    std::vector<ParamId> ids;
    for (int i = 0; i < ZRKAnalogPart::kInstruments; ++i)
        ids.push_back(first + i);
    return ids;
}

} // namespace

// Defined here so that the header only has to declare it. The full type must stay above the
// constructor and destructor, since the unique_ptr that owns the icon needs it there to delete it.
class ZRKAnalogPart::StripIcon : public PressRecordingIcon<DrumSetIcon>
{
public:
    using PressRecordingIcon<DrumSetIcon>::PressRecordingIcon;
};

// The instrument number counts from 0: column kPan with instrument 3 gives "studio_pan3".
std::string ZRKAnalogPart::KnobName(int column, int instrument)
{
    return kColumnInfo[column].prefix + std::to_string(instrument);
}

// An instrument index that EditorIndex refuses falls back to 0, so m_instrument is usable as an
// offset in the lines below.
ZRKAnalogPart::ZRKAnalogPart(TQGuiInterface* gui, int instrument, MorvanePreset* preset, ZRKPresetChunkManager* chunks,
                             ZRKPresetFilterManager* filterManager,
                             JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* builder)
    : SmartComponent("ZRKAnalogPart"), m_gui(gui),
      m_instrument(static_cast<std::uint8_t>(EditorIndex(EditorIndexKind::kPad, instrument).value_or(0))),
      m_preset(preset), m_places(ShippedPlaces(kStudioSkinName, kStripPlaces))
{
    m_mute = MakeSwitch("studio_mute", *m_places, "mute", builder, ParamId::MixerInstTrack1Mute + m_instrument);
    m_solo = MakeSwitch("studio_solo", *m_places, "solo", builder, ParamId::MixerInstTrack1Solo + m_instrument);
    for (int c = 0; c < kColumns; ++c)
        m_captions[static_cast<std::size_t>(c)] =
            std::make_unique<ZRKLabel>(kColumnInfo[c].captionName, kColumnInfo[c].caption);

    m_icon = std::make_unique<StripIcon>(*gui, 0, "Synth", 1, 17, nullptr, false);
    // A click plays the pad; the note ends by itself.
    m_icon->SetReleaseMessage(false);
    m_highlighter = std::make_unique<SelectedParameterKnobHighLighter>(*gui, *this);

    SliderStyle style;
    const std::string film = m_places->ImagePath("dial-film");
    style.imagePath = film;
    style.frameCount = kDialFrames;
    const JuceMorvaneLib::SliderAttributes attributes = style.ToAttributes();
    // The generator interface is not enough to reach the tooltip manager, so a builder that is not
    // a UIBuilder simply leaves the knobs without parameter tooltips.
    auto* skinBuilder = dynamic_cast<JuceMorvaneLib::DeclarativeUI::UIBuilder*>(builder);
    JuceMorvaneLib::ParamTooltipManager* tooltips =
        skinBuilder != nullptr ? skinBuilder->GetParamTooltipManager() : nullptr;
    for (int i = 0; i < kInstruments; ++i)
        for (int c = 0; c < kColumns; ++c)
        {
            auto& knob = m_knobs[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
            knob = std::make_unique<SliderAutomatableAndMIDIAssinable>(
                KnobName(c, i), attributes, builder, kColumnInfo[c].firstId + i, kColumnInfo[c].secondId + i, gui);
            if (tooltips != nullptr)
                tooltips->AddComponent(knob.get(), knob.get());
            // addChildComponent does not make the knob visible; ShowInstrument turns on the six
            // that belong to the instrument it shows.
            addChildComponent(*knob);
        }

    // Each switch gets its list of ids first, then the index that picks from it.
    m_mute->SetParameterIds(SixteenIds(ParamId::MixerInstTrack1Mute));
    m_solo->SetParameterIds(SixteenIds(ParamId::MixerInstTrack1Solo));
    m_mute->SetCurrentIndex(m_instrument);
    m_solo->SetCurrentIndex(m_instrument);

    for (auto& caption : m_captions)
    {
        caption->setJustificationType(juce::Justification::centred);
        caption->setFont(ZRKFonts::GetInstance()->GetSecondFont().withHeight(12.0f));
        caption->setColour(juce::Label::textColourId, juce::Colours::white);
        // Captions are not renamed: no double click reaches them.
        caption->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*caption);
    }

    for (int k = 0; k < kMacroKnobs; ++k)
    {
        auto& macro = m_macros[static_cast<std::size_t>(k)];
        macro = std::make_unique<ZRKParamAssignComp>(gui, chunks, filterManager, m_instrument, k, builder, film, kDialFrames);
        addAndMakeVisible(*macro);
    }

    addAndMakeVisible(*m_solo);
    addAndMakeVisible(*m_mute);
    addAndMakeVisible(m_filterType);
    m_filterType.addListener(this);
    m_chokeGroup.addListener(this);
    m_filterType.setColour(juce::ComboBox::textColourId,
                           JuceMorvaneLib::AColour::GetInstance()->GetColour("kelto-blue"));
    // Item ids start at 1 because a JUCE combo box uses 0 for no selection. Ids 1, 2 and 3 stand
    // for the parameter values 0, 0.5 and 1.
    m_filterType.addItem("LP", 1);
    m_filterType.addItem("BP", 2);
    m_filterType.addItem("HP", 3);

    if (m_gui != nullptr)
        m_gui->AddParameterListener(kHighlightRequestId, this);

    addAndMakeVisible(*m_icon);
    m_icon->addListener(this);

    addAndMakeVisible(m_chokeGroup);
    for (int group = 1; group <= 8; ++group)
        m_chokeGroup.addItem(juce::String(group), group);
    m_chokeGroup.addItem("-", kChokeNoneId);
    // The listener is already attached, so without dontSendNotification this default would be
    // written to the instrument's choke parameter.
    m_chokeGroup.setSelectedId(kChokeNoneId, juce::dontSendNotification);

    // The highlighter frames the shown instrument's assignable knobs.
    for (auto& macro : m_macros)
        for (int i = 0; i < kInstruments; ++i)
            m_highlighter->AddKnob(&macro->GetKnob().GetSlider(i));
}

// Undoes the registrations of the constructor while the widgets still exist; members are destroyed
// only after this body ends.
ZRKAnalogPart::~ZRKAnalogPart()
{
    if (m_gui != nullptr)
        m_gui->RemoveParameterListener(kHighlightRequestId, this);
    m_icon->removeListener(this);
    m_filterType.removeListener(this);
    m_chokeGroup.removeListener(this);
}

SliderAutomatableAndMIDIAssinable& ZRKAnalogPart::GetKnob(int column, int instrument) const
{
    return *m_knobs[static_cast<std::size_t>(column)][static_cast<std::size_t>(instrument)];
}

DrumSetIcon& ZRKAnalogPart::GetIcon() const
{
    return *m_icon;
}

// A refused index returns before anything changes, so the strip keeps its current instrument.
void ZRKAnalogPart::ShowInstrument(int instrument)
{
    const auto index = EditorIndex(EditorIndexKind::kPad, instrument);
    if (!index)
        return;
    // Has to run before m_instrument is overwritten, as it is the only record of which knobs are
    // showing.
    for (int c = 0; c < kColumns; ++c)
        GetKnob(c, m_instrument).setVisible(false);
    m_instrument = static_cast<std::uint8_t>(*index);
    const int i = m_instrument;
    for (int c = 0; c < kColumns; ++c)
        GetKnob(c, i).setVisible(true);

    m_mute->SetCurrentIndex(i);
    m_solo->SetCurrentIndex(i);
    for (auto& macro : m_macros)
        macro->SetInstrument(i);

    // Without a GUI interface the widgets have still been moved to the new instrument, but there
    // are no values to read.
    if (m_gui == nullptr)
        return;
    const float filter = m_gui->GetParameterValue(ParamId::InstrumentFilterMode1 + i);
    // Reverses the mapping in comboBoxChanged: 0.5 doubles to 1 and gives id 2, "BP". An
    // unreadable value gives 1 + -1 = 0, which fails the range test below and leaves the selection
    // alone.
    const int filterId = 1 + WholeValue(2.0f * filter, -1);
    if (filterId >= 1 && filterId <= kFilterItems)
        m_filterType.setSelectedId(filterId, juce::dontSendNotification);

    // A category outside the table counts as none.
    m_iconIndex = WholeValue(m_gui->GetParameterValue(ParamId::PadColour1 + i), 0);
    if (m_iconIndex < 0 || m_iconIndex >= kCategoryCount)
        m_iconIndex = 0;
    m_icon->SetPadIndex(i);
    m_icon->UpdateIcon(m_iconIndex, WholeValue(m_gui->GetParameterValue(ParamId::PadType1 + i), 0), 1.0f);

    const int choke = WholeValue(m_gui->GetParameterValue(ParamId::ChokeGroup1 + i), 0);
    // Groups 1 to 8 select their own item, while 0 or a value out of range shows "-". No
    // notification is sent, so showing an instrument does not write its parameter back.
    m_chokeGroup.setSelectedId(choke >= 1 && choke <= kChokeNoneId ? choke : kChokeNoneId, juce::dontSendNotification);

    // Replaces whatever highlight request was left from the instrument shown before.
    m_gui->SetParameterValue(kHighlightRequestId, 0.0f, TQGuiInterface::kUserEdit);
    m_highlighter->SetPadIndex(i);
}

void ZRKAnalogPart::ParameterChanged(ParamId id, float value)
{
    if (value == kIgnoredValue || id != kHighlightRequestId)
        return;
    // A value that is not a usable number reaches the highlighter as -1.
    m_highlighter->UpdateHighlightBox(WholeValue(value, -1));
}

void ZRKAnalogPart::comboBoxChanged(juce::ComboBox* box)
{
    if (m_gui == nullptr)
        return;
    const int id = box->getSelectedId();
    // JUCE reports 0 when no item is selected, which has no parameter value to write.
    if (id <= 0)
        return;
    // Filter id 3 is written as (3 - 1) * 0.5 = 1.0. For the choke group the id is the value
    // itself, except that "-" (id 9) is written as 0.
    if (box == &m_filterType)
        m_gui->SetParameterValue(ParamId::InstrumentFilterMode1 + m_instrument, static_cast<float>(id - 1) * 0.5f,
                                 TQGuiInterface::kUserEdit);
    else if (box == &m_chokeGroup)
        m_gui->SetParameterValue(ParamId::ChokeGroup1 + m_instrument,
                                 id < kChokeNoneId ? static_cast<float>(id) : 0.0f, TQGuiInterface::kUserEdit);
}

void ZRKAnalogPart::buttonClicked(juce::Button* button)
{
    if (button != m_icon.get() || m_gui == nullptr)
        return;
    // The icon stores the mouse height before passing the event on, so the velocity is current
    // when the click arrives. On an icon 40 high, y = 10 gives 30 / 40 * 127 = 95.25, sent as 95.
    SendEditorMessage(*m_gui, PlayPadMessage { m_instrument, m_icon->GetClickVelocity() }, true);
}

void ZRKAnalogPart::SetPlaces(std::shared_ptr<const SkinPlaces> places)
{
    // A null table is ignored because ResizeChildren dereferences m_places unchecked.
    if (places == nullptr)
        return;
    m_places = std::move(places);
    m_mute->SetOnOffImages(Image(*m_places, "mute-on"), Image(*m_places, "mute-off"));
    m_solo->SetOnOffImages(Image(*m_places, "solo-on"), Image(*m_places, "solo-off"));
    ResizeChildren();
}

void ZRKAnalogPart::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    const SkinPlaces& places = *m_places;
    places.Place(*m_mute, "mute", *this);
    places.Place(*m_solo, "solo", *this);
    places.Place(m_chokeGroup, "choke-group", *this);
    places.Place(m_filterType, "filter-type", *this);
    places.Place(*m_icon, "icon", *this);
    // Hidden knobs are placed too, so ShowInstrument only has to switch visibility and needs no
    // new layout.
    for (int c = 0; c < kColumns; ++c)
    {
        const std::string key = kColumnInfo[c].key;
        // One knob per instrument in the same place: only the shown instrument's is visible.
        for (int i = 0; i < kInstruments; ++i)
            places.Place(GetKnob(c, i), key, *this);
        places.Place(*m_captions[static_cast<std::size_t>(c)], key + "-caption", *this);
    }
    // Place names count from 1 while the array counts from 0: m_macros[0] goes to "macro1".
    for (int k = 0; k < kMacroKnobs; ++k)
        places.Place(*m_macros[static_cast<std::size_t>(k)], "macro" + std::to_string(k + 1), *this);
}

} // namespace Morvane::Kelto
