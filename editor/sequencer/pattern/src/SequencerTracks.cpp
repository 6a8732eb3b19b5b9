/*
 * Builds the row of one instrument, with its icon, name, knobs, switches and steps, and the
 * automation track that shows one instrument's lanes. Neither holds the pattern itself: both read
 * it from the recall store and act by writing parameters or sending editor messages through
 * TQGuiInterface. A press on a row writes SelectedInstrument, while the automation track listens
 * for parameter changes and reset messages and brings its tools, list and graph into line.
 * SetPreset has to follow construction, since it fills the row's name and the lane list. Drags
 * between rows end in a message that carries the source row's operation and both instruments.
 */
#include "editor/sequencer/pattern/SequencerTracks.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/presets/PatternMidiFileHelper.h"
#include "editor/shell/widgets/ButtonMIDIAssignable.h"
#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"
#include "interface/ParameterIds.h"
#include "model/FxSlotCatalogue.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetManager.h"
#include "ui/skin/Colour.h"
#include "ui/skin/ImageManager.h"
#include "ui/skin/ModalRunner.h"
#include "ui/skin/Tooltip.h"
#include "ui/widgets/Button.h"

#include <cmath>

namespace Morvane::Kelto {

namespace {

// Pixels between a track's number and its name.
constexpr int kNameGap = 5;

using JuceMorvaneLib::Button;
using JuceMorvaneLib::ImageSlot;
using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;

// Goes out as the second field of MoveCopySwapMessage when a row is dropped on another, so the
// number has to agree with what the receiver expects.
constexpr int kTrackObjects = 5;
// Stride of the MotionOn parameters: lane l of instrument i sits at 39 * i + l, so lane 5 of
// instrument 2 is MotionOn1 + 83.
constexpr int kLanesPerInstrument = 39;
// The last of an instrument's 39 lanes, which count from 0.
constexpr int kVelocityLane = 38;
constexpr int kKnobFrames = 65;

ImageSlot SlotOf(const SkinPlaces& places, const std::string& key)
{
    return { places.ImagePath(key), places.Image(key) };
}

juce::Colour TrackColour(const char* name)
{
    return JuceMorvaneLib::AColour::GetInstance()->GetColour(name);
}

// Empty when the stored value gives no valid index, and callers then treat no instrument as
// selected. The parameter is normalised, not an index: instrument 3 is stored as 3 / 15 = 0.2.
std::optional<int> SelectedInstrument(TQGuiInterface& gui)
{
    return EditorIndexFromNormalised(EditorIndexKind::kPad, gui.GetParameterValue(ParamId::SelectedInstrument));
}

// The skin has to hold two pictures per switch, named after the key: "solo" needs "solo-on" and
// "solo-off".
std::unique_ptr<ButtonMIDIAssignable> MakeSwitch(const std::string& name, const SkinPlaces& places, const std::string& key,
                                                 KeltoUIBuilder& builder, ParamId id, TQGuiInterface& gui)
{
    Button::ToggleAttributes attributes;
    attributes.images[Button::kOn] = SlotOf(places, key + "-on");
    attributes.images[Button::kOff] = SlotOf(places, key + "-off");
    attributes.isToggle = true;
    return std::make_unique<ButtonMIDIAssignable>(name, attributes, &builder, id, &gui);
}

// All knobs share the picture under "knob"; they differ in the pair of parameters they are bound
// to. The builder is kept by address, so it has to outlive the knob.
std::unique_ptr<SliderAutomatableAndMIDIAssinable> MakeKnob(const std::string& name, const SkinPlaces& places,
                                                            KeltoUIBuilder& builder, ParamId id, ParamId motionId,
                                                            TQGuiInterface& gui)
{
    SliderStyle style;
    style.imagePath = places.ImagePath("knob");
    style.frameCount = kKnobFrames;
    return std::make_unique<SliderAutomatableAndMIDIAssinable>(name, style, &builder, id, motionId, &gui);
}

} // namespace

// --- the instrument's row ---

void ZRKBasicSequencerTrack::TrackIcon::mouseDown(const juce::MouseEvent& event)
{
    // Stored before the base call because the icon triggers on mouse down: buttonClicked runs
    // inside that call and reads this height through GetPressY. Set afterwards, each hit would use
    // the previous press.
    m_pressY = event.y;
    DrumSetIcon::mouseDown(event);
}

// The labels cover part of the row and would swallow the press. Passing it on, in the row's own
// coordinates, lets a press on the name select the row too.
void ZRKBasicSequencerTrack::TrackLabel::mouseDown(const juce::MouseEvent& event)
{
    if (auto* parent = getParentComponent())
        parent->mouseDown(event.getEventRelativeTo(parent));
}

void ZRKBasicSequencerTrack::TrackLabel::mouseDrag(const juce::MouseEvent& event)
{
    if (auto* parent = getParentComponent())
        parent->mouseDrag(event.getEventRelativeTo(parent));
}

// A null places falls back to the shipped ones, so m_places can be used unchecked from here on.
// The builder's address goes to the knobs and switches, so the builder must be destroyed after the
// row.
ZRKBasicSequencerTrack::ZRKBasicSequencerTrack(TQGuiInterface& gui, int instrument, ZRKTimer* timer,
                                               ZRKPatternRecallInfoReader* store,
                                               ZRKPresetFilterManager* /*filterManager*/, KeltoUIBuilder& builder,
                                               std::shared_ptr<const SkinPlaces> places)
    : SmartComponent("ZRKBasicSequencerTrack" + std::to_string(instrument)), m_gui(gui), m_instrument(instrument),
      m_store(store), m_places(places != nullptr ? std::move(places) : ShippedPlaces(kPatternSkinName, "sequencer-track"))
{
    const juce::String number(instrument + 1);
    m_background = m_places->Image("track" + std::to_string(instrument + 1));
    // The first and last rows' selected pictures close the column of rows.
    m_selectedBackground = m_places->Image(instrument == 0    ? "selected-track1"
                                           : instrument == 15 ? "selected-track16"
                                                              : "selected-track");
    m_selectedSteps = m_places->Image("selected-steps");

    m_icon = std::make_unique<TrackIcon>(gui, 0, "Synth", 1, 17, nullptr, false);
    m_icon->SetPadIndex(instrument);
    m_name = std::make_unique<TrackLabel>(number + ": ");
    m_number = std::make_unique<juce::Label>(number + ":", number + ":");
    m_steps = std::make_unique<ZRKTrackStepComp>(gui, instrument, timer, store);
    const std::string suffix = std::to_string(instrument);
    // The parameters of the 16 instruments follow one another, so adding the index reaches this
    // row's own: instrument 2 takes its volume from MixerInstTrack1Volume1 + 2.
    m_volume = MakeKnob("seq_volume_" + suffix, *m_places, builder, ParamId::MixerInstTrack1Volume1 + instrument,
                        ParamId::MixerInstTrack1Volume2 + instrument, gui);
    m_pan = MakeKnob("seq_pan_" + suffix, *m_places, builder, ParamId::MixerInstTrack1Pan1 + instrument,
                     ParamId::MixerInstTrack1Pan2 + instrument, gui);
    m_solo = MakeSwitch("seq_solo_" + suffix, *m_places, "solo", builder,
                        ParamId::MixerInstTrack1Solo + instrument, gui);
    m_mute = MakeSwitch("seq_mute_" + suffix, *m_places, "mute", builder,
                        ParamId::MixerInstTrack1Mute + instrument, gui);
    if (auto* tooltips = builder.GetParamTooltipManager())
    {
        tooltips->AddComponent(m_volume.get(), m_volume.get());
        tooltips->AddComponent(m_pan.get(), m_pan.get());
    }
    setRepaintsOnMouseActivity(true);
    addAndMakeVisible(*m_solo);
    addAndMakeVisible(*m_mute);
    addAndMakeVisible(*m_volume);
    addAndMakeVisible(*m_pan);
    addAndMakeVisible(*m_steps);

    // Gives both labels the common look first. The alignment of the number and the border of the
    // name are set after the loop because the loop would overwrite them.
    for (juce::Label* label : { static_cast<juce::Label*>(m_name.get()), m_number.get() })
    {
        label->setFont(ZRKFonts::GetInstance()->GetFirstFont());
        label->setColour(juce::Label::textColourId, TrackColour("kelto-blue"));
        label->setJustificationType(juce::Justification::centredLeft);
        label->setBorderSize({});
        addAndMakeVisible(*label);
    }
    // Numbered names read alike on every row: the number ends at the name's edge ("1:" as
    // "16:") and the name keeps the same gap after it.
    m_number->setJustificationType(juce::Justification::centredRight);
    m_name->setBorderSize(juce::BorderSize<int>(0, kNameGap, 0, 0));
    addAndMakeVisible(*m_icon);
    m_icon->addListener(this);
    // Makes the pad sound on the press, not on the release; TrackIcon::mouseDown counts on this
    // order.
    m_icon->setTriggeredOnMouseDown(true);
    UpdateIconKind();
    const auto selected = SelectedInstrument(gui);
    // Starts from the opposite state so that SetSelected sees a change and asks for a repaint. The
    // labels have to exist by now, as SetSelected recolours them.
    m_selected = !(selected && *selected == instrument);
    SetSelected(selected && *selected == instrument);
}

ZRKBasicSequencerTrack::~ZRKBasicSequencerTrack()
{
    m_icon->removeListener(this);
}

void ZRKBasicSequencerTrack::UpdateIconKind()
{
    const float kind = m_gui.GetParameterValue(ParamId::PadColour1 + m_instrument);
    // Converting NaN or infinity to int is undefined, so such a value shows kind 0. Others are cut
    // to their whole part.
    m_kind = std::isfinite(kind) ? static_cast<int>(kind) : 0;
    m_icon->UpdateIcon(m_kind, 1, 1.0f);
}

// With no preset, or one that is not a ZRKPreset, the category stays empty and the name is
// blanked, so no text of the preset before it lingers. The icon is refreshed as well, since its
// kind comes from a parameter and not from the preset pointer.
void ZRKBasicSequencerTrack::SetPreset(MorvanePreset* preset)
{
    m_preset = preset;
    juce::String category;
    if (const auto* kit = dynamic_cast<const ZRKPreset*>(preset))
        category = ZRKPresetManager::GetDrumCategory(*kit, m_instrument);
    m_name->setText(category, juce::dontSendNotification);
    m_icon->SetPadIndex(m_instrument);
    UpdateIconKind();
}

// Repaints on a change only, but sets the label colours on every call, which is how the
// constructor's blue becomes grey on unselected rows.
void ZRKBasicSequencerTrack::SetSelected(bool selected)
{
    if (selected != m_selected)
    {
        m_selected = selected;
        repaint();
    }
    const juce::Colour colour = TrackColour(selected ? "kelto-blue" : "kelto-darkgrey");
    m_number->setColour(juce::Label::textColourId, colour);
    m_name->setColour(juce::Label::textColourId, colour);
}

void ZRKBasicSequencerTrack::mouseDown(const juce::MouseEvent& /*event*/)
{
    // Each press starts a drag afresh, also on a row already selected, hence before the early
    // return. The row under the drop later reads this value from the source row.
    m_dragOperation = 0;
    if (m_selected)
        return;
    // Dividing by 15 spreads rows 0 to 15 over 0 to 1: row 6 writes 0.4. A change in the number of
    // rows would have to change this divisor too.
    m_gui.SetParameterValue(ParamId::SelectedInstrument, static_cast<float>(m_instrument) / 15.0f,
                            TQGuiInterface::kUserEdit);
    // Highlights at once instead of waiting for the parameter to come back. Taking the highlight
    // off the other rows is left to ZRKTracksView, which listens to this parameter.
    SetSelected(true);
    repaint();
}

void ZRKBasicSequencerTrack::buttonClicked(juce::Button* button)
{
    if (button != m_icon.get())
        return;
    // At least 1, so that an icon not laid out yet cannot cause a division by zero.
    const int h = std::max(1, m_icon->getHeight());
    const int y = std::clamp(m_icon->GetPressY(), 0, h);
    // The higher the press, the louder: the top edge gives 127 and the bottom edge 0. On an icon
    // 40 pixels high, a press at 10 gives 30 / 40 * 127 = 95.25, cut to 95.
    const int velocity = static_cast<int>(static_cast<float>(h - y) / static_cast<float>(h) * 127.0f);
    SendEditorMessage(m_gui, PlayPadMessage { m_instrument, velocity }, true);
}

// Draws at the positions ResizeChildren stored, without scaling. A picture the skin lacks is
// skipped.
void ZRKBasicSequencerTrack::PaintComponent(juce::Graphics& g)
{
    const juce::Image& background = m_selected ? m_selectedBackground : m_background;
    if (background.isValid())
        g.drawImageAt(background, m_backgroundAt.x, m_backgroundAt.y);
    if (m_selected && m_selectedSteps.isValid())
        g.drawImageAt(m_selectedSteps, m_selectedStepsAt.x, m_selectedStepsAt.y);
}

void ZRKBasicSequencerTrack::ResizeChildren()
{
    const SkinPlaces& places = *m_places;
    // A place missing from the skin becomes an empty rectangle, which puts the picture at the
    // row's top left corner.
    m_backgroundAt = places.Bounds("background", getWidth(), getHeight()).value_or(juce::Rectangle<int>()).getPosition();
    m_selectedStepsAt =
        places.Bounds("selected-steps", getWidth(), getHeight()).value_or(juce::Rectangle<int>()).getPosition();
    places.Place(*m_icon, "icon", *this);
    places.Place(*m_number, "number", *this);
    places.Place(*m_name, "name", *this);
    places.Place(*m_volume, "volume", *this);
    places.Place(*m_pan, "pan", *this);
    places.Place(*m_mute, "mute", *this);
    places.Place(*m_solo, "solo", *this);
    places.Place(*m_steps, "steps", *this);
}

bool ZRKBasicSequencerTrack::isInterestedInDragSource(const SourceDetails& details)
{
    // Accepts only another row dragged under the kTrackDrag description. A row refuses itself, so
    // source and target always differ in itemDropped.
    auto* source = dynamic_cast<ZRKBasicSequencerTrack*>(details.sourceComponent.get());
    return details.description.toString() == kTrackDrag && source != nullptr && source != this;
}

void ZRKBasicSequencerTrack::itemDragEnter(const SourceDetails& /*details*/)
{
    repaint();
}

void ZRKBasicSequencerTrack::itemDragExit(const SourceDetails& /*details*/)
{
    repaint();
}

void ZRKBasicSequencerTrack::itemDropped(const SourceDetails& details)
{
    // The operation comes from the source row, where the drag began, not from this one. Source
    // goes before target in the message: dropping row 2 on row 5 sends 2, then 5.
    if (auto* source = dynamic_cast<ZRKBasicSequencerTrack*>(details.sourceComponent.get()))
        SendEditorMessage(m_gui, MoveCopySwapMessage { source->m_dragOperation, kTrackObjects, source->m_instrument, m_instrument }, false);
    repaint();
}

void ZRKBasicSequencerTrack::OnMidiFileDropped(const juce::String& path)
{
    // The helper lives for this one call and gets no instrument, so the import does not depend on
    // which row took the file.
    PatternMidiFileHelper(&m_gui, m_store).ImportMidiFile(path);
}

void ZRKBasicSequencerTrack::OnRexFileDropped(const juce::String& path)
{
    PatternMidiFileHelper(&m_gui, m_store).ImportRexFile(path);
}

// --- the automation track ---

ZRKAutomationSequencerTrack::ZRKAutomationSequencerTrack(TQGuiInterface& gui, int instrument, ZRKTimer* timer,
                                                         ZRKPatternRecallInfoReader* store,
                                                         ZRKPresetFilterManager* /*filterManager*/,
                                                         std::shared_ptr<const SkinPlaces> places)
    : ISmartComponentListener("ZRKAutomationSequencerTrack"), m_gui(gui), m_instrument(instrument), m_store(store),
      m_places(places != nullptr ? std::move(places) : ShippedPlaces(kPatternSkinName, "automation-track"))
{
    m_graph = std::make_unique<ZRKSequencerGraphComponent>(gui, instrument, timer, store);
    // The list asks for the lane menu through this callback and hands over the component to open
    // it at. The callback holds this, so the list must not outlive the track; the track owns it.
    m_list = std::make_unique<AutomationList>(gui, [this](SmartComponent* anchor) { OpenLaneMenu(anchor); }, m_places);
    addAndMakeVisible(*m_graph);
    addAndMakeVisible(*m_list);
    // Skin keys count from 1 but tools from 0: "tool1" is the button for AutomationTool value 0.
    for (int k = 0; k < kToolCount; ++k)
    {
        const std::string key = "tool" + std::to_string(k + 1);
        auto tool = std::make_unique<Button>("automation_tool_" + std::to_string(k), m_places->Image(key + "-on"),
                                             juce::Image(), m_places->Image(key + "-off"), juce::Image(), false);
        tool->AddListener(this);
        addAndMakeVisible(*tool);
        m_tools[static_cast<std::size_t>(k)] = std::move(tool);
    }
    ShowTool(gui.GetParameterValue(ParamId::AutomationTool));
    // Listens to the edit parameter of all tracks, though ParameterChanged follows only the one of
    // the selected instrument.
    for (int i = 0; i < kPatternTracks; ++i)
        m_gui.AddParameterListener(ParamId::MotionEdit1 + i, this);
    m_gui.AddParameterListener(ParamId::AutomationTool, this);
    m_gui.AddGuiMessageListener(ToInt(GuiMessageKind::Reset), this);
}

ZRKAutomationSequencerTrack::~ZRKAutomationSequencerTrack()
{
    // Undoes each registration of the constructor. ZRKTracksView replaces this object whenever the
    // selection changes, so a listener left behind would soon be called on a dead object.
    m_gui.RemoveGuiMessageListener(ToInt(GuiMessageKind::Reset), this);
    for (int i = 0; i < kPatternTracks; ++i)
        m_gui.RemoveParameterListener(ParamId::MotionEdit1 + i, this);
    m_gui.RemoveParameterListener(ParamId::AutomationTool, this);
    for (auto& tool : m_tools)
        tool->RemoveListener(this);
}

void ZRKAutomationSequencerTrack::ShowTool(float value)
{
    // A value that is not finite becomes -1, which matches no button, so all tools go dark.
    // Otherwise exactly the matching one is lit, if there is one.
    const int tool = std::isfinite(value) ? static_cast<int>(value) : -1;
    for (int k = 0; k < kToolCount; ++k)
        m_tools[static_cast<std::size_t>(k)]->SetButtonState(k == tool ? 1 : 0);
}

void ZRKAutomationSequencerTrack::SetPreset(MorvanePreset* preset)
{
    m_preset = preset;
    RebuildLaneList();
}

void ZRKAutomationSequencerTrack::RebuildLaneList()
{
    m_list->ClearLanes();
    // Done before the checks below, so the velocity lane is selected even with no current pattern
    // or store.
    m_list->SelectLane(kVelocityLane);
    const auto current = CurrentPatternOf(m_gui);
    if (!current || m_store == nullptr || !EditorIndex(EditorIndexKind::kTrack, m_instrument))
        return;
    // Goes through the lanes in rising order, so the highest lane with data is the last one
    // selected.
    for (int lane = 0; lane < AutomationLanes::kCount; ++lane)
        if (m_store->TrackLaneHasData(current->bank, current->pattern, m_instrument, lane))
            m_list->SelectLane(lane);
}

// Offers the lanes not yet in the list and shows the chosen one in both list and graph. The menu
// runs modally, so the code after it sees the user's answer.
void ZRKAutomationSequencerTrack::OpenLaneMenu(SmartComponent* anchor)
{
    const auto current = CurrentPatternOf(m_gui);
    const auto* kit = dynamic_cast<const ZRKPreset*>(m_preset);
    TQGuiInterface& gui = m_gui;
    const auto addLane = [&](juce::PopupMenu& menu, int lane) {
        if (m_list->HasLane(lane))
            return;
        juce::String text = ZRKPresetManager::GetAutomationLaneName(lane, m_instrument, kit,
                                                                    [&gui](ParamId id) { return gui.GetParameterName(id); });
        if (m_gui.GetParameterValue(ParamId::MotionOn1 + kLanesPerInstrument * m_instrument + lane) == 0.0f)
            text << " (Disabled)";
        // The tick marks lanes that already hold data in the current pattern; without a pattern or
        // store nothing is ticked.
        const bool ticked = current && m_store != nullptr &&
                            m_store->TrackLaneHasData(current->bank, current->pattern, m_instrument, lane);
        // Item ids are lane + 1 because the menu answers 0 when it is dismissed, which would
        // otherwise read as lane 0.
        menu.addItem(lane + 1, text, true, ticked);
    };
    juce::PopupMenu menu;
    // Sets the menu's order, not the lanes' numbering: these three come first, then 0 to 11, then
    // one submenu per effect.
    for (const int lane : { kVelocityLane, 36, 37 })
        addLane(menu, lane);
    for (int lane = 0; lane < 12; ++lane)
        addLane(menu, lane);
    const auto addEffect = [&](const char* title, ParamId typeId, int firstLane) {
        const float stored = m_gui.GetParameterValue(typeId + m_instrument);
        if (!std::isfinite(stored))
            return;
        // The stored type is shifted by 22 before it is used as an index: a stored -20 asks for
        // type 2. Types without parameters get no submenu.
        const int type = static_cast<int>(stored + 22.0f);
        const int count = GetFxParameterCount(type, true);
        if (count <= 0)
            return;
        juce::PopupMenu lanes;
        // Dry/wet leads the submenu. The parameters after it stop short of kFxEnableIndex, so the
        // enable switch is never offered by this loop.
        addLane(lanes, firstLane + kFxDryWetIndex);
        for (int k = 0; k < std::min(count, kFxEnableIndex); ++k)
            if (IsFxParameterAutomatable(type, k))
                addLane(lanes, firstLane + k);
        menu.addSubMenu(title, lanes);
    };
    addEffect("FX1", ParamId::FirstEffectType1, 12);
    addEffect("FX2", ParamId::SecondEffectType1, 24);

    juce::PopupMenu::Options options;
    options = anchor != nullptr ? options.withTargetComponent(anchor) : options.withMousePosition();
    const int chosen = JuceMorvaneLib::ModalRunner::Get().ShowMenu(menu, options);
    // Covers both a dismissed menu and an id beyond the lanes.
    if (chosen <= 0 || chosen > AutomationLanes::kCount)
        return;
    m_list->SelectLane(chosen - 1);
    m_graph->SetLaneType(chosen - 1);
}

void ZRKAutomationSequencerTrack::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& /*event*/)
{
    // Only writes the parameter; the buttons change when the value comes back through
    // ParameterChanged to ShowTool, so clicks and outside changes take the same path.
    for (int k = 0; k < kToolCount; ++k)
        if (widget == m_tools[static_cast<std::size_t>(k)].get())
            m_gui.SetParameterValue(ParamId::AutomationTool, static_cast<float>(k), TQGuiInterface::kEchoToViews);
}

void ZRKAutomationSequencerTrack::ParameterChanged(ParamId id, float value)
{
    if (id == ParamId::AutomationTool)
    {
        ShowTool(value);
        return;
    }
    const auto selected = SelectedInstrument(m_gui);
    if (!selected || id != ParamId::MotionEdit1 + *selected)
        return;
    // The value is a plain lane number here, not a normalised one. Anything that is no valid lane
    // is ignored, which keeps list and graph on the lane they had.
    if (const auto lane = EditorIndexFromValue(EditorIndexKind::kLane, value))
    {
        m_list->SelectLane(*lane);
        m_graph->SetLaneType(*lane);
    }
}

void ZRKAutomationSequencerTrack::OnGuiMessage(int kind, TQGuiMessage* message)
{
    if (kind != ToInt(GuiMessageKind::Reset))
        return;
    // A request naming no track of ours (0-15, or 16 for all) is not ours to follow.
    if (message != nullptr && message->m_ints.size() > 1 && (message->m_ints[1] < 0 || message->m_ints[1] > 16))
        return;
    // Reached also by a message that is null or has fewer than two numbers, which counts as meant
    // for this track. The preset is fetched again so that the lane names do not rest on an old
    // pointer.
    m_preset = m_gui.GetCurrentPreset();
    RebuildLaneList();
}

void ZRKAutomationSequencerTrack::mouseDown(const juce::MouseEvent& event)
{
    if (!event.mods.isRightButtonDown())
        return;
    juce::PopupMenu menu;
    // These ids travel unchanged as the first field of ResetMessage, so they cannot be renumbered
    // for this menu alone.
    menu.addItem(2, "Empty track");
    menu.addItem(3, "Empty all automations");
    menu.addItem(4, "Empty current automation");
    const int chosen =
        JuceMorvaneLib::ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options().withTargetComponent(this));
    // Read after the menu has closed, so the reset goes to the pattern current at the time of the
    // choice.
    const auto current = CurrentPatternOf(m_gui);
    if (chosen < 2 || chosen > 4 || !current)
        return;
    SendEditorMessage(m_gui, ResetMessage { chosen, m_instrument, current->bank, current->pattern, m_graph->GetLane() }, true);
}

void ZRKAutomationSequencerTrack::resized()
{
    const SkinPlaces& places = *m_places;
    for (int k = 0; k < kToolCount; ++k)
        places.Place(*m_tools[static_cast<std::size_t>(k)], "tool" + std::to_string(k + 1), *this);
    // The list is as high as its lanes, at most its place; the graph as high as the list.
    const auto list = places.Bounds("list", getWidth(), getHeight());
    // Without a place for the list the graph is not placed either, as its height follows the
    // list's.
    if (!list)
        return;
    // With lanes 120 pixels high and a place of 200, both list and graph get 120; with lanes of
    // 300, the list stops at 200.
    const int h = std::min(m_list->getHeight(), list->getHeight());
    m_list->setBounds(list->withHeight(h));
    if (const auto graph = places.Bounds("graph", getWidth(), getHeight()))
        m_graph->setBounds(graph->withHeight(std::min(h, graph->getHeight())));
}

} // namespace Morvane::Kelto
