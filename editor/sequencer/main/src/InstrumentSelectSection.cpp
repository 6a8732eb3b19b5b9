/*
 * Shows the drum pads with their names, mode buttons and knob block, and turns clicks into
 * parameter writes or play messages. Most of the display follows the parameters: a write comes
 * back through ParameterChanged, which brings pads, names and knobs in line, largely by way of
 * Update. MIDI notes, play messages and kernel light words arrive by their own callbacks and
 * change just the lights. The base class creates the children and keeps the selection, pad mode
 * and bank that its two subclasses read; these supply the skin places, lay the children out and
 * add their own number buttons or selection frame.
 */
#include "editor/sequencer/main/InstrumentSelectSection.h"

#include "editor/sequencer/main/EditionFactory.h"
#include "editor/sequencer/main/KnobParameters.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/core/EditorIndices.h"
#include "interface/ParameterIds.h"
#include "model/FxSlotCatalogue.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "ui/skin/Colour.h"
#include "ui/skin/ModalRunner.h"

namespace Morvane::Kelto {

using namespace MainWindow;

namespace {

// Pad 0 answers to note 60, pad 1 to 61 and so on; OnNote subtracts the same number to get back to
// the pad.
constexpr int kFirstNote = 60;

const juce::Colour kOrange(255, 153, 0);
const juce::Colour kNameLow(72, 137, 177);
const juce::Colour kNameHigh(109, 150, 197);

constexpr std::array<int, 8> kColumnImages { 79, -1, 78, -1, 78, -1, -1, -1 };
constexpr std::array<int, 8> kBankImages { 188, 187, 189, -1, 185, -1, 186, -1 };
constexpr std::array<int, 8> kMuteImages { 228, 227, 229, -1, 225, -1, 226, -1 };
constexpr std::array<int, 8> kSoloImages { 273, 272, 274, -1, 270, -1, 271, -1 };
constexpr std::array<int, 8> kSelectImages { 258, 257, 259, -1, 255, -1, 256, -1 };

// Unlike the pads, these buttons toggle themselves on a click, so buttonClicked finds the new
// state already set.
std::unique_ptr<TQSwitchButton> MakeModeButton(TQGuiInterface& gui, ParamId parameter, const std::array<int, 8>& images)
{
    auto button = std::make_unique<TQSwitchButton>(&gui, parameter, SkinImages(gui, images));
    button->setClickingTogglesState(true);
    return button;
}

bool NonZero(TQGuiInterface& gui, ParamId id)
{
    return gui.GetParameterValue(id) != 0.0f;
}

std::unique_ptr<TQGuiMessage> IntsMessage(std::vector<std::int32_t> ints)
{
    return std::make_unique<TQGuiMessage>(std::vector<float> {}, std::move(ints));
}

// Puts the child's corner at the key's place, its size kept (its pictures').
void PlaceCorner(const SkinPlaces& places, juce::Component& child, const std::string& key, const juce::Component& within)
{
    if (const auto place = places.Bounds(key, within.getWidth(), within.getHeight()))
        child.setTopLeftPosition(place->getPosition());
}

// The key's place within the pad's cell (PW x PH the pad's size), in the section.
void PlaceByPad(const SkinPlaces& places, juce::Component& child, const std::string& key, const juce::Component& pad)
{
    if (const auto place = places.Bounds(key, pad.getWidth(), pad.getHeight()))
        child.setBounds(place->translated(pad.getX(), pad.getY()));
}

// Keys count from 1 and indices from 0: stem "pad" with index 0 gives "pad1".
std::string ColumnKey(const char* stem, int index)
{
    return stem + std::to_string(index + 1);
}

} // namespace

std::shared_ptr<const SkinPlaces> MainPagePlaces(TQGuiInterface& gui, const std::string& title)
{
    return ResourceSkinPlaces(gui, kMainSkinName, title);
}

juce::Image SmallEditionDialFilm(TQGuiInterface& gui)
{
    return MainPagePlaces(gui, "le-dials")->Image("film");
}

// --- ZRKInstrumentSelectSection ---

ZRKInstrumentSelectSection::ZRKInstrumentSelectSection(TQGuiInterface* gui, ZRKTimer* timer, void* context,
                                                       ZRKPresetFilterManager* filterManager)
    : UIEventSender(gui, timer, context), ZRKSection("Instrument"), m_filterManager(filterManager)
{
    m_knobs = CreateKnobParameterComp(*gui, filterManager);
    // There may be no knob block, so uses of m_knobs elsewhere test it first.
    if (m_knobs != nullptr)
        addAndMakeVisible(*m_knobs);
    for (int i = 0; i < kPads; ++i)
    {
        m_pads[static_cast<size_t>(i)] = std::make_unique<ZRKInstrumentButton>(gui, this, i);
        addAndMakeVisible(*m_pads[static_cast<size_t>(i)]);
    }
    const juce::Font font = ZRKFonts::GetInstance()->GetFirstFont();
    for (int c = 0; c < kColumns; ++c)
    {
        // Both rows of names are made alike; UpdateNames decides what they show and whether the
        // lower row is visible.
        for (auto* labels : { &m_upperLabels, &m_lowerLabels })
        {
            auto& label = (*labels)[static_cast<size_t>(c)];
            label = std::make_unique<juce::Label>("NAME", "");
            label->setFont(font);
            label->setJustificationType(juce::Justification::centred);
            label->setColour(juce::Label::textColourId, c == 0 ? kNameHigh.darker(0.8f) : kNameHigh);
            addAndMakeVisible(*label);
        }
        auto& column = m_columnButtons[static_cast<size_t>(c)];
        column = MakeModeButton(*gui, ParamId{}, kColumnImages);
        // One radio group, so that lighting one column puts out the others; the number buttons of
        // the subclass use group 1 and don't interfere.
        column->setRadioGroupId(2);
        column->addListener(this);
        addAndMakeVisible(*column);
    }
    SetButtonToggleStateSilently(*m_columnButtons[0], true);
    // The bank button is tied to its parameter. The other three get an empty id, and buttonClicked
    // writes the pad mode for them.
    m_bankButton = MakeModeButton(*gui, kBank, kBankImages);
    m_muteButton = MakeModeButton(*gui, ParamId{}, kMuteImages);
    m_soloButton = MakeModeButton(*gui, ParamId{}, kSoloImages);
    m_selectButton = MakeModeButton(*gui, ParamId{}, kSelectImages);
    for (auto* button : { m_bankButton.get(), m_muteButton.get(), m_soloButton.get(), m_selectButton.get() })
    {
        addAndMakeVisible(*button);
        button->addListener(this);
    }

    // There may be no MIDI manager; the pads then simply don't answer to notes.
    if (auto* midi = m_gui->GetMidiManager())
        for (int pad = 0; pad < kPads; ++pad)
            midi->AddNoteListener(this, kFirstNote + pad);
    m_gui->AddGuiMessageListener(ToInt(GuiMessageKind::PlayPad), this);
    // Ids are collected here first so that the destructor can remove exactly those that were
    // added. An id to be handled in ParameterChanged belongs in this list.
    m_registered = { kSelectedInstrument, ParamId::RecordOn, kPadMode };
    for (ParamId id = ParamId::PadPress1; id <= ParamId::PadPress8; id = id + 1)
        m_registered.push_back(id);
    // The knob assignments are three runs of ids, 16 apart, which ParameterChanged takes apart
    // again as one range of 48.
    for (int i = 0; i < kPads; ++i)
        for (const ParamId id : { ParamId::KnobAssignment1 + i, ParamId::KnobAssignment17 + i, ParamId::KnobAssignment33 + i,
                              ParamId::PadColour1 + i, ParamId::MixerInstTrack1Mute + i, ParamId::MixerInstTrack1Solo + i })
            m_registered.push_back(id);
    for (const ParamId id : { kBank, kShortcuts, kSkin })
        m_registered.push_back(id);
    for (const ParamId id : m_registered)
        m_gui->AddParameterListener(id, this);
    AddKernelListener(ToInt(KernelShortEvent::ControllerValue), this);

    setInterceptsMouseClicks(false, true);
    // Has to come last: Update reaches the pads, labels and mode buttons made above without
    // testing for null.
    Update(true);
}

ZRKInstrumentSelectSection::~ZRKInstrumentSelectSection()
{
    if (auto* midi = m_gui->GetMidiManager())
        for (int pad = 0; pad < kPads; ++pad)
            midi->RemoveNoteListener(this, kFirstNote + pad);
    // Undoes the constructor's registrations one for one, so that no callback reaches a deleted
    // section.
    m_gui->RemoveGuiMessageListener(ToInt(GuiMessageKind::PlayPad), this);
    for (const ParamId id : m_registered)
        m_gui->RemoveParameterListener(id, this);
    RemoveKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
}

// Reads m_places, which the subclasses fill in their constructors, so they call this themselves
// once it is set. A key without a place leaves its button without the caption.
void ZRKInstrumentSelectSection::SetClearLabels()
{
    // The shortcut captions' x and y as ShortcutLabel::Place takes them (-1: beside the button).
    for (const auto& [button, key] : { std::pair { m_muteButton.get(), "mute-shortcut" }, std::pair { m_soloButton.get(), "solo-shortcut" } })
        if (const auto place = m_places->Bounds(key, getWidth(), getHeight()))
            button->SetShortcutLabel("Clear", this, kShortcuts, place->getX(), place->getY());
}

void ZRKInstrumentSelectSection::TakeCurrentPreset()
{
    // The filter manager's preset goes before the interface's own. The pointer is fetched anew on
    // each Update and parameter change instead of being kept for long.
    m_preset = m_filterManager != nullptr ? m_filterManager->GetCurrentPreset() : m_gui->GetCurrentPreset();
}

// The argument is not used: Update asks for the current preset itself, so that must already be the
// new one when this is called.
void ZRKInstrumentSelectSection::SetPreset(MorvanePreset*)
{
    Update(true);
}

// Reads preset, bank, selection and mode afresh and sets the whole section by them. With reload
// the pads also fade their icons in again; parameter changes pass false, so that a mute or colour
// change doesn't set the icons off.
void ZRKInstrumentSelectSection::Update(bool reload)
{
    TakeCurrentPreset();
    m_bankA = m_gui->GetParameterValue(kBank) == 0.0f;
    // A selection of no instrument selects no pad.
    m_selected = SelectedInstrument(*m_gui).value_or(-1);
    m_padMode = IntegerParameter(*m_gui, kPadMode, 0);
    SetButtonToggleStateSilently(*m_selectButton, m_padMode == kSelect);
    SetButtonToggleStateSilently(*m_muteButton, m_padMode == kMute);
    SetButtonToggleStateSilently(*m_soloButton, m_padMode == kSolo);

    // Found before the pad loop, because one soloed pad decides whether the others can be played.
    bool anySolo = false;
    for (int i = 0; i < kPads; ++i)
        anySolo = anySolo || NonZero(*m_gui, ParamId::MixerInstTrack1Solo + i);
    for (int i = 0; i < kPads; ++i)
    {
        auto& pad = GetPad(i);
        if (reload)
            pad.RefreshIcon();
        // A flash still running would overwrite the state set below at its next tick.
        pad.stopTimer(ZRKInstrumentButton::kFlashTimer);
        // Play mode may have disabled the pad earlier; without this it would stay disabled in the
        // other modes.
        pad.setEnabled(true);
        const bool muted = NonZero(*m_gui, ParamId::MixerInstTrack1Mute + i);
        const bool soloed = NonZero(*m_gui, ParamId::MixerInstTrack1Solo + i);
        switch (m_padMode)
        {
            case kMute: SetButtonToggleStateSilently(pad, muted); break;
            case kSolo: SetButtonToggleStateSilently(pad, soloed); break;
            case kSelect: SetButtonToggleStateSilently(pad, i == m_selected); break;
            // A pad that can't be heard is disabled. With pad 2 soloed, pad 2 stays enabled even
            // if muted, while an unmuted pad 3 is disabled; with no solo anywhere, just the muted
            // pads are.
            case kPlay:
                if (soloed || (!muted && !anySolo))
                    SetButtonToggleStateSilently(pad, false);
                else
                    pad.setEnabled(false);
                break;
            default: break;
        }
    }
    if (m_knobs != nullptr)
        m_knobs->PresetChanged();
    UpdateNames();
}

// Drops the kit's name and then one underscore from the front: "Dust_Kick" in kit "Dust" becomes
// "Kick". The comparison minds upper and lower case, and a name without the kit in front loses at
// most a leading underscore.
juce::String ZRKInstrumentSelectSection::ShownName(const juce::String& drumName, const juce::String& kitName)
{
    juce::String name = drumName;
    if (kitName.isNotEmpty() && name.startsWith(kitName))
        name = name.substring(kitName.length());
    if (name.startsWith("_"))
        name = name.substring(1);
    return name;
}

void ZRKInstrumentSelectSection::UpdateNames()
{
    auto* preset = dynamic_cast<ZRKPreset*>(m_preset);
    // With no preset, or one of another kind, the names stay as they are.
    if (preset == nullptr)
        return;
    const auto name = [&](int n) { return ShownName(preset->GetInstrumentAttribute(n, "Drum_name"), preset->GetName()); };
    const bool le = IsKeltoLE(m_gui);
    auto* colours = JuceMorvaneLib::AColour::GetInstance();
    for (int c = 0; c < kColumns; ++c)
    {
        auto& upper = GetUpperLabel(c);
        auto& lower = GetLowerLabel(c);
        upper.setText(name(c), juce::dontSendNotification);
        lower.setText(name(c + 8), juce::dontSendNotification);
        // With shortcuts on, both banks are named at once, the first above and the second below,
        // and the selected name is orange. The rest of the loop is skipped, as it would set other
        // colours and might hide the lower row.
        if (NonZero(*m_gui, kShortcuts))
        {
            upper.setColour(juce::Label::textColourId, c == m_selected ? kOrange : kNameHigh);
            lower.setColour(juce::Label::textColourId, c + 8 == m_selected ? kOrange : kNameLow);
            lower.setVisible(true);
            continue;
        }
        lower.setVisible(le);
        // Dark names on the small edition's light pads (its selected one is a light blue), light
        // ones on the larger edition's dark pads.
        const juce::Colour nameColour = colours->GetColour(le ? "kelto-darkgrey" : "kelto-grey");
        upper.setColour(juce::Label::textColourId, nameColour);
        lower.setColour(juce::Label::textColourId, nameColour);
        // The larger edition has one visible row here, so the upper label takes over the second
        // bank: column 2 then shows instrument 10.
        if (!le && !m_bankA)
            upper.setText(name(c + 8), juce::dontSendNotification);
    }
}

// Does what the pad mode asks for. Mouse presses pass the pad itself; PadPress parameters come in
// with forced set and no component. A forced press can select, mute or solo but doesn't play: in
// play mode it falls through the switch and nothing happens. The result is 0 on each path.
int ZRKInstrumentSelectSection::PadPressed(int pad, bool forced, juce::Component* padComponent)
{
    if (!EditorIndex(EditorIndexKind::kPad, pad))
        return 0;
    // Mode and selection are read from the parameters and not from the members, which follow a
    // change only once it has been reported.
    const int mode = IntegerParameter(*m_gui, kPadMode, 0);
    const int selected = SelectedInstrument(*m_gui).value_or(-1);
    if (forced || mode != kPlay)
    {
        switch (mode)
        {
            case kSelect:
                m_selected = pad;
                m_gui->SetParameterValue(kSelectedInstrument, static_cast<float>(pad) * kInstrumentStep,
                                         TQGuiInterface::kUserEdit);
                break;
            case kMute:
            case kSolo:
            {
                // Flips the pad's own mute or solo; the light follows when the change comes back
                // through ParameterChanged.
                const ParamId id = (mode == kMute ? ParamId::MixerInstTrack1Mute : ParamId::MixerInstTrack1Solo) + pad;
                m_gui->SetParameterValue(id, NonZero(*m_gui, id) ? 0.0f : 1.0f, TQGuiInterface::kUserEdit);
                break;
            }
            default: break;
        }
        return 0;
    }
    // Selects before playing, and writes nothing if the pad is selected already, so repeated hits
    // cause no further parameter edits.
    if (pad != selected)
        m_gui->SetParameterValue(kSelectedInstrument, static_cast<float>(pad) * kInstrumentStep,
                                 TQGuiInterface::kUserEdit);
    // Full velocity wins over the set pad velocity, and that over the height of the press. Without
    // a pad to measure, the value stays 1.0. A press half way down gives 0.5, sent as 63.
    float velocity = 1.0f;
    if (NonZero(*m_gui, ParamId::PadVelocityOn))
        velocity = juce::jlimit(0.0f, 1.0f, m_gui->GetParameterValue(ParamId::PadVelocity));
    else if (auto* padButton = dynamic_cast<ZRKInstrumentButton*>(padComponent))
        velocity = ZRKInstrumentButton::VelocityAt(padButton->GetPressY(), padButton->getHeight());
    if (NonZero(*m_gui, ParamId::FullVelocity))
        velocity = 1.0f;
    SendEditorMessage(*m_gui, PlayPadMessage { pad, static_cast<int>(velocity * 127.0f) }, true);
    return 0;
}

// An index that is no pad is ignored. The parameter holds index times kInstrumentStep, which
// InstrumentFromValue turns back into an index in ParameterChanged.
void ZRKInstrumentSelectSection::SelectInstrument(int index)
{
    if (!EditorIndex(EditorIndexKind::kPad, index))
        return;
    m_selected = index;
    m_gui->SetParameterValue(kSelectedInstrument, static_cast<float>(index) * kInstrumentStep, TQGuiInterface::kUserEdit);
}

// The pads are not in here because each of them listens for the skin parameter and reloads its own
// pictures.
void ZRKInstrumentSelectSection::ReloadSkinImages()
{
    for (auto& column : m_columnButtons)
        column->SetImages(SkinImages(*m_gui, kColumnImages));
    m_bankButton->SetImages(SkinImages(*m_gui, kBankImages));
    m_muteButton->SetImages(SkinImages(*m_gui, kMuteImages));
    m_soloButton->SetImages(SkinImages(*m_gui, kSoloImages));
    m_selectButton->SetImages(SkinImages(*m_gui, kSelectImages));
}

// Serves mute and solo alike: first is pad 0's id, so id - first is the pad. In the matching mode
// the value lights the pad directly.
void ZRKInstrumentSelectSection::MuteOrSoloChanged(int mode, ParamId first, int id, float value, TQSwitchButton& modeButton)
{
    if (m_padMode == mode)
        SetButtonToggleStateSilently(GetPad(id - first), value > 0.0f);
    else if (value <= 0.0f)
    {
        bool any = false;
        for (int i = 0; i < kPads; ++i)
            any = any || NonZero(*m_gui, first + i);
        if (!any)
            SetButtonToggleStateSilently(modeButton, false);
    }
    // Needed for the other pads too: in play mode one solo going on or off changes which of them
    // are enabled.
    Update(false);
}

void ZRKInstrumentSelectSection::ParameterChanged(ParamId id, float value)
{
    // Comes first because UpdateNames uses m_preset without fetching it.
    TakeCurrentPreset();
    if (id == kShortcuts)
        UpdateNames();
    else if (id == kSkin)
        ReloadSkinImages();
    else if (id == kBank)
        Update(false);
    else if (id == kPadMode)
    {
        if (m_knobs != nullptr)
            m_knobs->ClosePopups();
        Update(false);
    }
    else if (id >= ParamId::KnobAssignment1 && id < ParamId::KnobAssignment1 + 48)
    {
        // The offset holds knob and group: 35 gives knob 35 % 16 = 3 in group 35 / 16 = 2. A value
        // that can't be read as a whole number is dropped.
        if (m_knobs != nullptr)
            if (const auto base = IntegerValue(value))
                m_knobs->AssignKnob((id - ParamId::KnobAssignment1) % 16, (id - ParamId::KnobAssignment1) / 16, *base);
    }
    else if (id == kSelectedInstrument)
    {
        const auto selected = InstrumentFromValue(value);
        // No instrument becomes -1, which matches no pad or column and counts as the first bank
        // for the button below: 7 leaves it dark, 8 lights it.
        m_selected = selected.value_or(-1);
        SetButtonToggleStateSilently(*m_bankButton, m_selected > 7);
        if (m_knobs != nullptr && selected)
            m_knobs->SelectInstrument(*selected);
        UpdateNames();
        // In these two modes the old selection's light has to go before the new one is set; select
        // mode then lights the new pad, play mode leaves it dark.
        if (m_padMode == kPlay || m_padMode == kSelect)
            for (auto& pad : m_pads)
                SetButtonToggleStateSilently(*pad, false);
        if (selected)
            SetButtonToggleStateSilently(GetPad(*selected), m_padMode == kSelect);
        repaint();
    }
    else if (id >= ParamId::PadPress1 && id <= ParamId::PadPress8)
        PadPressed(id - ParamId::PadPress1, true, nullptr);
    else if (id >= ParamId::PadColour1 && id < ParamId::PadColour1 + kPads)
        Update(false);
    else if (id >= ParamId::MixerInstTrack1Mute && id < ParamId::MixerInstTrack1Mute + kPads)
        MuteOrSoloChanged(kMute, ParamId::MixerInstTrack1Mute, id, value, *m_muteButton);
    else if (id >= ParamId::MixerInstTrack1Solo && id < ParamId::MixerInstTrack1Solo + kPads)
        MuteOrSoloChanged(kSolo, ParamId::MixerInstTrack1Solo, id, value, *m_soloButton);
}

void ZRKInstrumentSelectSection::buttonClicked(juce::Button* button)
{
    if (button == m_bankButton.get())
    {
        // A shift-click keeps the bank: the click has already toggled the button, so its light is
        // set back to match m_bankA, lit for the second bank.
        if (juce::ModifierKeys::currentModifiers.isShiftDown())
        {
            SetButtonToggleStateSilently(*m_bankButton, !m_bankA);
            return;
        }
        m_bankA = !m_bankA;
        repaint();
        return;
    }
    for (int c = 0; c < kColumns; ++c)
        if (button == m_columnButtons[static_cast<size_t>(c)].get())
        {
            // Columns repeat per bank: column 3 is pad 3 in the first and pad 11 in the second.
            SelectInstrument(m_bankA ? c : c + 8);
            return;
        }
    // The click has toggled the button by now. Switched on, it writes its mode; switched off, it
    // writes 0, so a second click leaves the mode again.
    const auto writeMode = [&](int mode) {
        m_gui->SetParameterValue(kPadMode, button->getToggleState() ? static_cast<float>(mode) : 0.0f,
                                 TQGuiInterface::kUserEdit);
    };
    if (button == m_selectButton.get())
        writeMode(kSelect);
    else if (button == m_muteButton.get())
        writeMode(kMute);
    else if (button == m_soloButton.get())
        writeMode(kSolo);
}

// Kernel light words set the lights directly and leave the parameters alone. Words that can't be
// read are ignored.
void ZRKInstrumentSelectSection::OnKernelMessage(int subCode, const std::int32_t* words, int wordCount)
{
    if (subCode != ToInt(KernelShortEvent::ControllerValue))
        return;
    const auto led = ReadLedWord(words, wordCount);
    if (!led)
        return;
    // In solo mode the button shows the mode itself, so the word may not change it; the mute
    // button below is held in the same way. Elements 53 to 60 are pads 0 to 7, so 55 lights pad 2.
    if (led->element == 39 && m_padMode != kSolo)
        SetButtonToggleStateSilently(*m_soloButton, led->lit);
    else if (led->element == 40 && m_padMode != kMute)
        SetButtonToggleStateSilently(*m_muteButton, led->lit);
    else if (led->element >= 53 && led->element <= 60)
        SetButtonToggleStateSilently(GetPad(led->element - 53), led->lit);
}

// In select, mute and solo modes the light means something, so the flash inverts it and puts it
// back; in play mode the pad just lights and goes dark. Notes and messages for no pad end at the
// index test.
void ZRKInstrumentSelectSection::FlashPad(int pad)
{
    if (!EditorIndex(EditorIndexKind::kPad, pad))
        return;
    GetPad(pad).Flash(m_padMode == kSelect || m_padMode == kMute || m_padMode == kSolo);
}

void ZRKInstrumentSelectSection::OnGuiMessage(int kind, TQGuiMessage* message)
{
    if (kind != ToInt(PlayPadMessage::kKind))
        return;
    // A message that doesn't decode flashes nothing.
    if (const auto played = PlayPadMessage::Decode(message))
        FlashPad(played->pad);
}

void ZRKInstrumentSelectSection::OnNote(int note, bool on)
{
    // The MIDI manager tells its listeners on the message thread; a call from another thread
    // would start timers there, so it is passed on.
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        // The section may be deleted before the message thread gets to the call; the pointer is
        // null by then and the call does nothing.
        juce::Component::SafePointer<juce::Component> safe(this);
        juce::MessageManager::callAsync([safe, note, on] {
            if (auto* section = dynamic_cast<ZRKInstrumentSelectSection*>(safe.getComponent()))
                section->OnNote(note, on);
        });
        return;
    }
    // Note 62 flashes pad 2. Note-offs are ignored because the flash ends by its own timer.
    if (on)
        FlashPad(note - kFirstNote);
}

void ZRKInstrumentSelectSection::OnTimer(int id, int)
{
    if (id == 38 && m_padMode != kSelect)
        SetButtonToggleStateSilently(*m_selectButton, false);
}

// Draws just the hover mark, which ZRKKeltoInstrumentSelectSection keeps; without a hovered column
// there is nothing to draw.
void ZRKInstrumentSelectSection::paint(juce::Graphics& g)
{
    if (m_hoverColumn == -1 || m_hoverMark.isEmpty())
        return;
    // Along the right edge of the column's gap.
    const juce::Rectangle<float> mark = m_hoverMark.toFloat();
    g.setColour(kOrange.withAlpha(0.4f));
    g.drawLine(mark.getRight(), mark.getY(), mark.getRight(), mark.getBottom(), 2.0f);
}

// --- ZRKInstrumentSelectButton ---

ZRKInstrumentSelectButton::ZRKInstrumentSelectButton(TQGuiInterface* gui, int index, const juce::String& name)
    : juce::Button(name), m_gui(gui), m_index(index)
{
    setButtonText(name);
    m_gui->AddParameterListener(kBank, this);
}

ZRKInstrumentSelectButton::~ZRKInstrumentSelectButton()
{
    m_gui->RemoveParameterListener(kBank, this);
}

// Keeps the column and changes the bank: index 3 becomes 11 in the second bank and shows "12", and
// % 8 brings it back to 3. A repeated call changes nothing, so the constructor of the section can
// call it as well.
void ZRKInstrumentSelectButton::ParameterChanged(ParamId id, float value)
{
    if (id != kBank)
        return;
    if (value == 0.0f)
        m_index %= 8;
    else if (m_index < 8)
        m_index += 8;
    setButtonText(juce::String(m_index + 1));
    repaint();
}

void ZRKInstrumentSelectButton::paintButton(juce::Graphics& g, bool over, bool)
{
    g.setColour(getToggleState() ? kOrange : over ? juce::Colour(191, 223, 255) : juce::Colour(122, 172, 222));
    g.setFont(ZRKFonts::GetInstance()->GetFirstFont());
    g.drawFittedText(getButtonText(), getLocalBounds(), juce::Justification::centredRight, 1);
}

void ZRKInstrumentSelectButton::mouseDown(const juce::MouseEvent& event)
{
    // Returns before the base class sees the press, so a right click opens the menu without
    // toggling the button.
    if (event.mods.isRightButtonDown())
    {
        ShowInstrumentMenu();
        return;
    }
    juce::Button::mouseDown(event);
}

// Builds the instrument's menu, waits for the choice and acts on it. Item ids carry the meaning: 1
// is the instrument, those from 1000 belong to the first insert and those from 2000 to the second.
// A result of 0, as when the menu is dismissed, matches no branch.
void ZRKInstrumentSelectButton::ShowInstrumentMenu()
{
    // Copied once, so that a bank change while the menu is open can't move the choice to another
    // instrument.
    const int n = m_index;
    juce::PopupMenu insert1;
    juce::PopupMenu insert2;
    struct Slot
    {
        // A reference, so the loop fills insert1 and insert2 themselves and not copies.
        juce::PopupMenu& menu;
        int first;
        ParamId enable;
        ParamId type;
    };
    // Bypass ids lie 12 apart per instrument and type ids 1 apart: instrument 2 uses offsets 24
    // and 2.
    const Slot slots[] = {
        { insert1, 1000, ParamId::Instrument1Effect1Bypass + 12 * n, ParamId::FirstEffectType1 + n },
        { insert2, 2000, ParamId::Instrument1Effect2Bypass + 12 * n, ParamId::SecondEffectType1 + n },
    };
    for (const Slot& slot : slots)
    {
        slot.menu.addItem(slot.first, "Edit");
        // The stored value is shifted by 22, so 0 gives 22, which is also what an unreadable value
        // falls back to.
        const int type = IntegerValue(m_gui->GetParameterValue(slot.type) + 22.0f).value_or(22);
        BuildFxSlotMenu(n, slot.menu, slot.first, m_gui->GetParameterValue(slot.enable) == 0.0f, type);
    }
    // JUCE copies a submenu when it is added, so the insert menus have to be complete by now.
    juce::PopupMenu fx;
    fx.addSubMenu("Insert 1", insert1);
    fx.addSubMenu("Insert 2", insert2);
    juce::PopupMenu menu;
    menu.addItem(1, "Edit");
    menu.addSubMenu("FX", fx);

    const int result =
        JuceMorvaneLib::ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options().withTargetComponent(this));
    if (result == 1)
    {
        // The instrument itself: n x step (n - 0.5 steps would read as the instrument before,
        // and below 0 for the first).
        m_gui->SetParameterValue(kSelectedInstrument, static_cast<float>(n) * kInstrumentStep, TQGuiInterface::kUserEdit);
        m_gui->SendGuiMessage(ToInt(GuiMessageKind::InstrumentEdit), IntsMessage({ n }), false);
    }
    else if (result == 1000 || result == 2000)
        m_gui->SendGuiMessage(ToInt(GuiMessageKind::EffectSlotCleared), IntsMessage({ n, result == 1000 ? 0 : 1 }), false);
    else if (result == 1001 || result == 2001)
    {
        // The second entry of either insert flips its bypass between 0 and 1. Higher ids are sent
        // on as a number within the insert: 1005 is 5 in insert 0, 2005 is 5 in insert 1.
        const ParamId id =
            (result == 1001 ? ParamId::Instrument1Effect1Bypass : ParamId::Instrument1Effect2Bypass) + 12 * n;
        m_gui->SetParameterValue(id, m_gui->GetParameterValue(id) == 0.0f ? 1.0f : 0.0f, TQGuiInterface::kUserEdit);
    }
    else if (result >= 1002 && result <= 1999)
        SendEditorMessage(*m_gui, EffectSlotMessage { n, 0, result - 1000 }, true);
    else if (result > 2001)
        SendEditorMessage(*m_gui, EffectSlotMessage { n, 1, result - 2000 }, true);
}

// --- ZRKKeltoInstrumentSelectSection ---

ZRKKeltoInstrumentSelectSection::ZRKKeltoInstrumentSelectSection(TQGuiInterface* gui, ZRKTimer* timer, void* context,
                                                                 ZRKPresetFilterManager* filterManager)
    : ZRKInstrumentSelectSection(gui, timer, context, filterManager)
{
    // Set before anything else here, as SetClearLabels below and resized both read it.
    m_places = MainPagePlaces(*gui, "instrument-select");
    for (int c = 0; c < kColumns; ++c)
    {
        auto& button = m_selectButtons[static_cast<size_t>(c)];
        // Starts as the first bank's number; the ParameterChanged call below moves it on by 8 if
        // the second bank is current, since the listener hears of later changes only.
        button = std::make_unique<ZRKInstrumentSelectButton>(gui, c, juce::String(c + 1));
        button->setClickingTogglesState(true);
        button->setRadioGroupId(1);
        button->addListener(this);
        addAndMakeVisible(*button);
        // The bank shown now.
        button->ParameterChanged(ParamId{kBank}, gui->GetParameterValue(kBank));
    }
    ShowBank();
    SetClearLabels();
}

ZRKKeltoInstrumentSelectSection::~ZRKKeltoInstrumentSelectSection() = default;

// Pads c and c + 8 lie on the same spot, as resized places them, so just one of the two may be
// visible.
void ZRKKeltoInstrumentSelectSection::ShowBank()
{
    const bool secondBank = m_gui->GetParameterValue(kBank) != 0.0f;
    for (int c = 0; c < kColumns; ++c)
    {
        GetPad(c).setVisible(!secondBank);
        GetPad(c + 8).setVisible(secondBank);
    }
}

void ZRKKeltoInstrumentSelectSection::SetPreset(MorvanePreset* preset)
{
    // The base goes first because it refreshes m_selected, which the loop compares with.
    ZRKInstrumentSelectSection::SetPreset(preset);
    const int offset = m_gui->GetParameterValue(kBank) != 0.0f ? 8 : 0;
    for (int c = 0; c < kColumns; ++c)
        SetButtonToggleStateSilently(GetSelectButton(c), c + offset == m_selected);
}

void ZRKKeltoInstrumentSelectSection::buttonClicked(juce::Button* button)
{
    // The base doesn't know the number buttons and passes over them; they are looked up here.
    ZRKInstrumentSelectSection::buttonClicked(button);
    for (int c = 0; c < kColumns; ++c)
        if (button == m_selectButtons[static_cast<size_t>(c)].get())
            SelectInstrument(m_bankA ? c : c + 8);
}

// Goes by x alone; the height of the point doesn't count. The right edge is left out, so where two
// gaps meet the point belongs to the right one. Gives -1 between gaps or when the skin has no such
// key.
int ZRKKeltoInstrumentSelectSection::GapColumnAt(juce::Point<float> point) const
{
    for (int c = 0; c < kColumns; ++c)
        if (const auto gap = m_places->Bounds(ColumnKey("gap", c), getWidth(), getHeight()))
            if (point.x >= static_cast<float>(gap->getX()) && point.x < static_cast<float>(gap->getRight()))
                return c;
    return -1;
}

void ZRKKeltoInstrumentSelectSection::mouseMove(const juce::MouseEvent& event)
{
    const int column = GapColumnAt(event.position);
    // Repaints when the column changes, not on every move within the same gap.
    if (column != m_hoverColumn)
    {
        m_hoverColumn = column;
        m_hoverMark = {};
        if (column != -1)
            m_hoverMark = m_places->Bounds(ColumnKey("gap", column), getWidth(), getHeight()).value_or(juce::Rectangle<int> {});
        repaint();
    }
}

void ZRKKeltoInstrumentSelectSection::mouseDown(const juce::MouseEvent& event)
{
    if (const int column = GapColumnAt(event.position); column != -1)
        SelectInstrument(m_bankA ? column : column + 8);
}

void ZRKKeltoInstrumentSelectSection::ParameterChanged(ParamId id, float value)
{
    // The base updates m_selected first. The lights are then set on each change, whatever the id:
    // with instrument 10 selected, column 2 is lit in the second bank and none in the first.
    ZRKInstrumentSelectSection::ParameterChanged(id, value);
    const int offset = m_gui->GetParameterValue(kBank) != 0.0f ? 8 : 0;
    for (int c = 0; c < kColumns; ++c)
    {
        SetButtonToggleStateSilently(GetColumnButton(c), c + offset == m_selected);
        SetButtonToggleStateSilently(GetSelectButton(c), c + offset == m_selected);
    }
    ShowBank();
}

void ZRKKeltoInstrumentSelectSection::resized()
{
    const SkinPlaces& places = *m_places;
    PlaceCorner(places, *m_selectButton, "select", *this);
    PlaceCorner(places, *m_bankButton, "bank", *this);
    PlaceCorner(places, *m_muteButton, "mute", *this);
    PlaceCorner(places, *m_soloButton, "solo", *this);
    if (m_knobs != nullptr)
        places.Place(*m_knobs, "knobs", *this);
    for (int c = 0; c < kColumns; ++c)
    {
        // Pads come before their labels, because PlaceByPad works from the pad's position and
        // size. Both banks use the same key, and both names are placed within pad c.
        PlaceCorner(places, GetPad(c), ColumnKey("pad", c), *this);
        PlaceCorner(places, GetPad(c + 8), ColumnKey("pad", c), *this);
        places.Place(GetSelectButton(c), ColumnKey("number", c), *this);
        PlaceByPad(places, GetUpperLabel(c), "upper-label", GetPad(c));
        PlaceByPad(places, GetLowerLabel(c), "lower-label", GetPad(c));
        PlaceCorner(places, GetColumnButton(c), ColumnKey("column", c), *this);
    }
    // The mark is kept in pixels, so a new size would leave it in the old place until the mouse
    // reached another gap.
    if (m_hoverColumn != -1)
        m_hoverMark = places.Bounds(ColumnKey("gap", m_hoverColumn), getWidth(), getHeight()).value_or(juce::Rectangle<int> {});
}

// --- ZRKKeltoLEInstrumentSelectSection ---

ZRKKeltoLEInstrumentSelectSection::ZRKKeltoLEInstrumentSelectSection(TQGuiInterface* gui, ZRKTimer* timer,
                                                                     void* context, ZRKPresetFilterManager* filterManager)
    : ZRKInstrumentSelectSection(gui, timer, context, filterManager)
{
    m_places = MainPagePlaces(*gui, "le-instrument-select");
    m_surround = std::make_unique<JuceMorvaneLib::DeclarativeUI::SmartComponent>("SelectedPadSurround");
    m_surround->SetBackgroundImagePath(m_places->ImagePath("surround"));
    // Its size before any pad is selected too.
    if (const auto frame = m_places->Bounds("surround", 0, 0))
        m_surround->setSize(frame->getWidth(), frame->getHeight());
    m_surround->ReloadSkin("");
    // The frame lies over the selected pad, which must still get the clicks.
    m_surround->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(*m_surround);
    SetClearLabels();
    if (m_knobs != nullptr)
    {
        // The frame was added after the knobs and would lie above them. False leaves the keyboard
        // focus where it is.
        m_knobs->toFront(false);
        // The block starts on the instrument selected now, not on the first one.
        if (m_selected >= 0)
            m_knobs->SelectInstrument(m_selected);
    }
    // Hidden but kept: the base class still sets the lights of these buttons and would fail
    // without them. The column buttons below are hidden for the same reason.
    m_selectButton->setVisible(false);
    m_bankButton->setVisible(false);
    for (int c = 0; c < kColumns; ++c)
    {
        GetColumnButton(c).setVisible(false);
        // The names lie on the pads, so clicks have to pass through them.
        GetUpperLabel(c).setInterceptsMouseClicks(false, false);
        GetLowerLabel(c).setInterceptsMouseClicks(false, false);
    }
}

ZRKKeltoLEInstrumentSelectSection::~ZRKKeltoLEInstrumentSelectSection() = default;

// Moves the frame to the selected pad. With no selection it stays where it was, as GetPad has no
// pad for -1.
void ZRKKeltoLEInstrumentSelectSection::PlaceSurround()
{
    if (m_selected < 0 || m_selected >= kPads)
        return;
    PlaceByPad(*m_places, *m_surround, "surround", GetPad(m_selected));
}

void ZRKKeltoLEInstrumentSelectSection::resized()
{
    const SkinPlaces& places = *m_places;
    PlaceCorner(places, *m_muteButton, "mute", *this);
    PlaceCorner(places, *m_soloButton, "solo", *this);
    if (m_knobs != nullptr)
        places.Place(*m_knobs, "knobs", *this);
    // This edition gives each pad its own key, so both banks are on view together and no bank
    // switching is needed.
    for (int pad = 0; pad < kPads; ++pad)
        PlaceCorner(places, GetPad(pad), ColumnKey("pad", pad), *this);
    for (int c = 0; c < kColumns; ++c)
    {
        PlaceByPad(places, GetUpperLabel(c), "upper-label", GetPad(c));
        PlaceByPad(places, GetLowerLabel(c), "lower-label", GetPad(c));
    }
    // Last, because the frame is placed from the selected pad's new bounds.
    PlaceSurround();
}

void ZRKKeltoLEInstrumentSelectSection::ParameterChanged(ParamId id, float value)
{
    // The base has to run first: it sets m_selected, from which the frame's new place is taken.
    ZRKInstrumentSelectSection::ParameterChanged(id, value);
    if (id == kSelectedInstrument)
    {
        if (m_knobs != nullptr && m_selected >= 0)
            m_knobs->SelectInstrument(m_selected);
        PlaceSurround();
    }
}

} // namespace Morvane::Kelto
