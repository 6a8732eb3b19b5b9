/*
 * Drives the sequencer's transport and tempo controls: one section holds play, stop and record,
 * and a main section places it beside a tempo encoder and a tap button. User actions become
 * parameter writes through m_gui, while parameter changes, controller light messages and, for the
 * play button, a timer bring the widgets back in line. The base sections create the widgets and
 * register the listeners; the edition subclasses add captions and positions. Constructors also
 * read the current parameter values, so the widgets start out right without waiting for a change.
 * Pad mode 1 gives the encoder and the tap button a second job.
 */
#include "editor/sequencer/main/MainSection.h"

#include "editor/sequencer/main/EditionFactory.h"
#include "editor/sequencer/main/InstrumentSelectSection.h"
#include "editor/sequencer/main/KnobParameters.h"

#include "base/messages/TQGuiInterface.h"
#include "editor/shell/widgets/Knob.h"
#include "ui/skin/ModalRunner.h"

namespace Morvane::Kelto {

using namespace MainWindow;

namespace {

constexpr ParamId kPlayNote = ParamId::SequencerPlay;
constexpr ParamId kStopNote = ParamId::SequencerStop;
// Serves both as the light number in controller messages and as the timer id in OnTimer, so either
// route can drive the play button.
constexpr int kPlayLed = 50;
constexpr int kTapLed = 49;
// The four picture tables share one slot layout, with -1 at indices 3, 5 and 7, so a new table has
// to keep the same order.
constexpr std::array<int, 8> kPlayImages { 233, 232, 231, -1, 230, -1, 234, -1 };
constexpr std::array<int, 8> kStopImages { 278, 277, 276, -1, 275, -1, 279, -1 };
constexpr std::array<int, 8> kRecordImages { 238, 237, 236, -1, 235, -1, 239, -1 };
constexpr std::array<int, 8> kTapImages { 283, 282, 281, -1, 280, -1, 284, -1 };

} // namespace

// --- Transport buttons ---

void ZRKPlayPauseButton::mouseUp(const juce::MouseEvent& event)
{
    // Ctrl-click returns before the base class, where JUCE turns a release into a click, so
    // opening the bubble doesn't also start or pause playback.
    if (event.mods.isCtrlDown())
    {
        m_gui->ShowMidiNoteBubble(kPlayNote, this);
        return;
    }
    juce::Button::mouseUp(event);
}

void ZRKStopButton::mouseUp(const juce::MouseEvent& event)
{
    if (event.mods.isCtrlDown())
    {
        m_gui->ShowMidiNoteBubble(kStopNote, this);
        return;
    }
    juce::Button::mouseUp(event);
}

void ZRKRecordButton::mouseDown(const juce::MouseEvent& event)
{
    // Handled on the press, before the base class sees it, so asking for the menu doesn't count as
    // pressing record.
    if (event.mods.isPopupMenu())
    {
        // Read once before the menu opens; both ticks derive from it, so exactly one entry is
        // ticked.
        const bool quantized = m_gui->GetParameterValue(ZRKTransportSection::kQuantize) > 0.0f;
        juce::PopupMenu menu;
        menu.addItem(1, "Record quantized", true, quantized);
        menu.addItem(2, "Record unquantized", true, !quantized);
        const int result =
            JuceMorvaneLib::ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options().withTargetComponent(this));
        // Only a choice that differs from the current setting is written. Picking the ticked
        // entry, or leaving the menu with another result such as 0, causes no user edit.
        if (result == 1 && !quantized)
            m_gui->SetParameterValue(ZRKTransportSection::kQuantize, 1.0f, TQGuiInterface::kUserEdit);
        else if (result == 2 && quantized)
            m_gui->SetParameterValue(ZRKTransportSection::kQuantize, 0.0f, TQGuiInterface::kUserEdit);
        return;
    }
    if (event.mods.isShiftDown())
        return;
    ZRKSwitchButton::mouseDown(event);
}

// --- ZRKTransportSection ---

ZRKTransportSection::ZRKTransportSection(TQGuiInterface* gui, ZRKTimer* timer, void* context)
    : UIEventSender(gui, timer, context), ZRKSection("Transport")
{
    // Play and stop get an empty ParamId because their look depends on a transport value with more
    // than two states; this section sets their toggle state by hand. Record is bound to kRecord
    // and toggles on its own click.
    m_play = std::make_unique<ZRKPlayPauseButton>(gui, ParamId{}, SkinImages(*gui, kPlayImages));
    addAndMakeVisible(*m_play);
    m_play->addListener(this);
    m_stop = std::make_unique<ZRKStopButton>(gui, ParamId{}, SkinImages(*gui, kStopImages));
    addAndMakeVisible(*m_stop);
    m_stop->addListener(this);
    m_record = std::make_unique<ZRKRecordButton>(gui, kRecord, SkinImages(*gui, kRecordImages));
    m_record->setClickingTogglesState(true);
    addAndMakeVisible(*m_record);
    ApplyTransport(gui->GetParameterValue(kTransport));
    // The destructor removes the same three ids, so an id added here must be added there too.
    for (const ParamId id : { kSkin, kTransport, kQuantize })
        m_gui->AddParameterListener(id, this);
    AddKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
}

ZRKTransportSection::~ZRKTransportSection()
{
    // The callbacks dereference the buttons, so the registrations have to end before the members
    // are destroyed.
    RemoveKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    for (const ParamId id : { kSkin, kTransport, kQuantize })
        m_gui->RemoveParameterListener(id, this);
}

// Maps the transport value to the two buttons: 0 lights stop, 1 lights play. Any other value, such
// as the 2 written for pause, only clears stop and leaves play as it was, so the controller light
// or the timer can go on driving it.
void ZRKTransportSection::ApplyTransport(float value)
{
    const auto state = IntegerValue(value);
    if (state == 0)
    {
        SetButtonToggleStateSilently(*m_stop, true);
        SetButtonToggleStateSilently(*m_play, false);
    }
    else if (state == 1)
    {
        SetButtonToggleStateSilently(*m_stop, false);
        SetButtonToggleStateSilently(*m_play, true);
    }
    else
        SetButtonToggleStateSilently(*m_stop, false);
}

void ZRKTransportSection::SetPreset(MorvanePreset* preset)
{
    m_preset = preset;
    SetButtonToggleStateSilently(*m_record, m_gui->GetParameterValue(kRecord) != 0.0f);
    ApplyTransport(m_gui->GetParameterValue(kTransport));
}

void ZRKTransportSection::buttonClicked(juce::Button* button)
{
    if (button == m_play.get())
    {
        const float state = m_gui->GetParameterValue(kTransport);
        // Play alternates between 1 and 2: from 0 or 2 it writes 1, and from 1 it writes 2, so a
        // second press pauses rather than stops.
        m_gui->SetParameterValue(kTransport, state == 1.0f ? 2.0f : 1.0f, TQGuiInterface::kUserEdit);
        SetButtonToggleStateSilently(*m_stop, false);
        // The play button is lit only when starting. On a pause its state is left alone here.
        if (state != 1.0f)
            SetButtonToggleStateSilently(*m_play, true);
    }
    else if (button == m_stop.get())
    {
        m_gui->SetParameterValue(kTransport, 0.0f, TQGuiInterface::kUserEdit);
        SetButtonToggleStateSilently(*m_stop, true);
        SetButtonToggleStateSilently(*m_play, false);
    }
}

void ZRKTransportSection::ParameterChanged(ParamId id, float value)
{
    if (id == kQuantize)
        m_record->SetShortcutLabelColour(value == 1.0f);
    else if (id == kSkin)
    {
        // The pictures were taken from the skin at construction, so a skin change has to fetch all
        // three sets again.
        m_record->SetImages(SkinImages(*m_gui, kRecordImages));
        m_stop->SetImages(SkinImages(*m_gui, kStopImages));
        m_play->SetImages(SkinImages(*m_gui, kPlayImages));
    }
    else if (id == kTransport)
        ApplyTransport(value);
}

void ZRKTransportSection::OnKernelMessage(int subCode, const std::int32_t* words, int wordCount)
{
    if (subCode != ToInt(KernelShortEvent::ControllerValue))
        return;
    // Messages that don't decode to a light, and lights of other elements, are ignored.
    if (const auto led = ReadLedWord(words, wordCount); led && led->element == kPlayLed)
        SetButtonToggleStateSilently(*m_play, led->lit);
}

void ZRKTransportSection::OnTimer(int id, int value)
{
    if (id == kPlayLed)
        SetButtonToggleStateSilently(*m_play, value != 0);
}

void ZRKTransportSection::resized()
{
    m_record->setTopLeftPosition(64, 12);
    m_stop->setTopLeftPosition(113, 12);
    m_play->setTopLeftPosition(162, 12);
}

ZRKKeltoTransportSection::ZRKKeltoTransportSection(TQGuiInterface* gui, ZRKTimer* timer, void* context)
    : ZRKTransportSection(gui, timer, context)
{
    m_record->SetShortcutLabel("RecQ/UnQ", this, kShortcuts, -12, -6);
    // The base class recolours the label when kQuantize changes, but the label exists only from
    // here on, so its first colour is set here.
    m_record->SetShortcutLabelColour(gui->GetParameterValue(kQuantize) == 1.0f);
}

ZRKKeltoLETransportSection::ZRKKeltoLETransportSection(TQGuiInterface* gui, ZRKTimer* timer, void* context)
    : ZRKTransportSection(gui, timer, context)
{
    m_record->SetShortcutLabel("RecQ/UnQ", this, kShortcuts, -1, -1);
    m_record->SetShortcutLabelColour(gui->GetParameterValue(kQuantize) == 1.0f);
}

void ZRKKeltoLETransportSection::resized()
{
    m_record->setTopLeftPosition(12, 7);
    m_stop->setTopLeftPosition(80, 7);
    m_play->setTopLeftPosition(141, 7);
}

// --- ZRKMainSection ---

ZRKMainSection::ZRKMainSection(TQGuiInterface* gui, ZRKTimer* timer, void* context)
    : UIEventSender(gui, timer, context), ZRKSection("Main")
{
    m_transport = CreateTransportSection(*gui, timer, context);
    // A null transport section is allowed; every later use of m_transport repeats this check.
    if (m_transport != nullptr)
        addAndMakeVisible(*m_transport);
    m_tempo = std::make_unique<ZRKEncoder>(gui, ParamId{}, 1, ParamId{});
    addAndMakeVisible(*m_tempo);
    m_tempo->setRange(0.0, 1.0, 0.0001);
    // A neutral middle position that also seeds m_lastTempo, from which sliderValueChanged
    // measures its first step.
    m_tempo->SetValue(0.5f, juce::dontSendNotification);
    m_lastTempo = 0.5f;
    m_gui->AddParameterListener(kTempo, this);
    m_tempo->addListener(this);
    // Set without notification, because the encoder's listener is already attached and would
    // otherwise write the tempo back as a user edit.
    m_tempo->SetValue(gui->GetParameterValue(kTempo), juce::dontSendNotification);

    m_tapButton = std::make_unique<TQSwitchButton>(gui, ParamId{}, SkinImages(*gui, kTapImages));
    m_tapButton->setClickingTogglesState(false);
    m_tapButton->setButtonText("TAP");
    m_tapButton->addListener(this);
    addAndMakeVisible(*m_tapButton);

    m_gui->AddParameterListener(kTempoFromHost, this);
    AddKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    SetTempoEditable(gui->GetParameterValue(kTempoFromHost) == 0.0f);
    m_gui->AddParameterListener(kPadMode, this);
    m_gui->AddParameterListener(kSkin, this);
}

ZRKMainSection::~ZRKMainSection()
{
    RemoveKernelListener(ToInt(KernelShortEvent::ControllerValue), this);
    for (const ParamId id : { kTempo, kTempoFromHost, kPadMode, kSkin })
        m_gui->RemoveParameterListener(id, this);
    m_tempo->removeListener(this);
}

void ZRKMainSection::SetPreset(MorvanePreset* preset)
{
    m_preset = preset;
    m_tempo->SetValue(m_gui->GetParameterValue(kTempo), juce::dontSendNotification);
    if (m_transport != nullptr)
        m_transport->SetPreset(preset);
}

// Locks the encoder while the tempo comes from the host. With kWrapper at 1 it returns early,
// leaving the encoder's enabled state as it is and sending nothing.
void ZRKMainSection::SetTempoEditable(bool editable)
{
    if (m_gui->GetParameterValue(kWrapper) == 1.0f)
        return;
    m_tempo->setEnabled(editable);
    // The stored tempo is sent to the engine again when control returns to the editor, since the
    // host's tempo applied until then.
    if (editable)
        m_gui->SetParameterValue(kTempo, m_gui->GetParameterValue(kTempo), TQGuiInterface::kSendToEngine);
}

void ZRKMainSection::buttonClicked(juce::Button* button)
{
    if (button != m_tapButton.get())
        return;
    // Outside pad mode 1 each click sends one tap to the engine. In pad mode 1 the same button
    // flips the metronome between 0 and 1 as a user edit.
    if (m_gui->GetParameterValue(kPadMode) != 1.0f)
        m_gui->SetParameterValue(kTap, 1.0f, TQGuiInterface::kSendToEngine);
    else
        m_gui->SetParameterValue(kMetronome, m_gui->GetParameterValue(kMetronome) == 0.0f ? 1.0f : 0.0f,
                                 TQGuiInterface::kUserEdit);
}

void ZRKMainSection::sliderValueChanged(juce::Slider* slider)
{
    if (slider != m_tempo.get())
        return;
    const float value = static_cast<float>(m_tempo->getValue());
    // In pad mode 1 the encoder nudges kPushPull by its movement instead of setting the tempo. A
    // turn from 0.50 to 0.60 adds 0.10 * 0.24 = 0.024, and a full sweep from 0 to 1 adds 0.24.
    if (m_gui->GetParameterValue(kPadMode) != 1.0f)
        m_gui->SetParameterValue(kTempo, value, TQGuiInterface::kUserEdit);
    else
        m_gui->SetParameterValue(kPushPull, m_gui->GetParameterValue(kPushPull) + (value - m_lastTempo) * 0.24f,
                                 TQGuiInterface::kUserEdit);
    // Updated in both modes, so each nudge counts only the movement since the previous slider
    // callback.
    m_lastTempo = value;
}

void ZRKMainSection::ParameterChanged(ParamId id, float value)
{
    if (id == kTempoFromHost)
        SetTempoEditable(value == 0.0f);
    else if (id == kSkin)
        m_tapButton->SetImages(SkinImages(*m_gui, kTapImages));
    else if (id == kTempo)
        m_tempo->SetValue(value, juce::dontSendNotification);
    else if (id == kPadMode && value == 0.0f)
        m_tempo->SetValue(m_gui->GetParameterValue(kTempo), juce::dontSendNotification);
}

void ZRKMainSection::OnKernelMessage(int subCode, const std::int32_t* words, int wordCount)
{
    if (subCode != ToInt(KernelShortEvent::ControllerValue))
        return;
    if (const auto led = ReadLedWord(words, wordCount); led && led->element == kTapLed)
        SetButtonToggleStateSilently(*m_tapButton, led->lit);
}

void ZRKMainSection::resized()
{
    // The subclass constructors fill m_places, so a resize during base construction finds it null
    // and is skipped.
    if (m_places == nullptr)
        return;
    if (m_transport != nullptr)
        m_places->Place(*m_transport, "transport", *this);
    for (const auto& [child, key] : { std::pair<juce::Component*, const char*> { m_tapButton.get(), "tap" },
                                      { m_tempo.get(), "tempo" } })
        if (const auto place = m_places->Bounds(key, getWidth(), getHeight()))
            child->setTopLeftPosition(place->getPosition());
}

ZRKKeltoMainSection::ZRKKeltoMainSection(TQGuiInterface* gui, ZRKTimer* timer, void* context)
    : ZRKMainSection(gui, timer, context)
{
    m_places = MainPagePlaces(*gui, "main-section");
    m_tempo->SetShortcutLabel("Push/Pull", this, kShortcuts, 197, -6);
    m_tapButton->SetShortcutLabel("Metronome", this, kShortcuts, 140, -6);
}

ZRKKeltoLEMainSection::ZRKKeltoLEMainSection(TQGuiInterface* gui, ZRKTimer* timer, void* context)
    : ZRKMainSection(gui, timer, context)
{
    m_places = MainPagePlaces(*gui, "le-main-section");
    // Hidden rather than left out, because the base class still dereferences the tap button on
    // skin changes and light messages.
    m_tapButton->setVisible(false);
    m_tempo->SetShortcutLabel("Push/Pull", this, kShortcuts, -1, -5, juce::Colour(99, 147, 195));
    m_tempo->SetImage(SmallEditionDialFilm(*gui), ZRKKeltoLEKnobParameterMonoComp::kDialFrames);
}

// Skips the hidden tap button. There is no null check on m_places here: the constructor sets it
// before this override can be reached.
void ZRKKeltoLEMainSection::resized()
{
    if (m_transport != nullptr)
        m_places->Place(*m_transport, "transport", *this);
    if (const auto place = m_places->Bounds("tempo", getWidth(), getHeight()))
        m_tempo->setTopLeftPosition(place->getPosition());
}

} // namespace Morvane::Kelto
