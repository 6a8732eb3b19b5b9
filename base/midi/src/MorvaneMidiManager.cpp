/*
 * Passes MIDI events on to registered listeners and keeps the tables that bind controllers and
 * notes to parameters. HandleIncomingMidi filters by channel and notifies directly, while
 * handleMessage turns TQMessage objects into the same kinds of notification. The tables are
 * changed through m_tables.Write and read inside a ReadScope. Learning takes two steps: a learn
 * target is stored first, then LearnController or LearnNote takes it, clears it and makes the
 * mapping. Learning and the menus also tell the mapping listeners; the plain Set and Remove
 * methods do not, so their callers must do so where it matters.
 */
#include "base/midi/MorvaneMidiManager.h"

#include "base/messages/TQMessage.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Morvane {

namespace {

// The maps are keyed by controller or note, so finding the entries of a parameter means walking
// the whole map. With 7:40, 9:40 and 9:41, erasing 40 leaves only 9:41.
void EraseEntriesOf(std::multimap<int, int>& map, int parameterId)
{
    std::erase_if(map, [parameterId](const auto& entry) { return entry.second == parameterId; });
}

} // namespace

MorvaneMidiManager::MorvaneMidiManager() = default;

MorvaneMidiManager::~MorvaneMidiManager() = default;

// ---- listeners ----

void MorvaneMidiManager::AddNoteListener(MorvaneMidiManagerListener* listener, int note)
{
    // Existing entries are not checked, so a listener added twice for one note is stored twice and
    // gets two OnNote calls per event. The pointer is borrowed: remove it before the listener is
    // destroyed.
    m_noteListeners.emplace(note, listener);
}

void MorvaneMidiManager::RemoveNoteListener(MorvaneMidiManagerListener* listener, int note)
{
    auto [first, last] = m_noteListeners.equal_range(note);
    // erase already returns the following iterator, so only the other branch advances. The walk
    // covers the whole range and so drops duplicates of the listener too; its entries under other
    // notes stay.
    for (auto it = first; it != last;)
        it = it->second == listener ? m_noteListeners.erase(it) : std::next(it);
}

// Listeners are kept per topic, so an object added to several topics has to be removed from each
// of them before it is destroyed.
void MorvaneMidiManager::AddControllerMappingListener(MorvaneMidiManagerListener* listener)
{
    Listeners(Topic::kControllerMapping).insert(listener);
}

void MorvaneMidiManager::AddNoteMappingListener(MorvaneMidiManagerListener* listener)
{
    Listeners(Topic::kNoteMapping).insert(listener);
}

void MorvaneMidiManager::AddParameterListener(MorvaneMidiManagerListener* listener)
{
    Listeners(Topic::kParameterValue).insert(listener);
}

void MorvaneMidiManager::AddPitchWheelListener(MorvaneMidiManagerListener* listener)
{
    Listeners(Topic::kPitchWheel).insert(listener);
}

void MorvaneMidiManager::AddActivityListener(MorvaneMidiManagerListener* listener)
{
    Listeners(Topic::kActivity).insert(listener);
}

void MorvaneMidiManager::RemoveActivityListener(MorvaneMidiManagerListener* listener)
{
    Listeners(Topic::kActivity).erase(listener);
}

void MorvaneMidiManager::RemovePitchWheelListener(MorvaneMidiManagerListener* listener)
{
    Listeners(Topic::kPitchWheel).erase(listener);
}

void MorvaneMidiManager::RemoveParameterListener(MorvaneMidiManagerListener* listener)
{
    Listeners(Topic::kParameterValue).erase(listener);
}

void MorvaneMidiManager::RemoveControllerMappingListener(MorvaneMidiManagerListener* listener)
{
    Listeners(Topic::kControllerMapping).erase(listener);
}

void MorvaneMidiManager::RemoveNoteMappingListener(MorvaneMidiManagerListener* listener)
{
    Listeners(Topic::kNoteMapping).erase(listener);
}

// Listeners may remove themselves (or others) while being notified: walk a snapshot and
// skip whoever left the set meanwhile.
void MorvaneMidiManager::Notify(Topic topic, const std::function<void(MorvaneMidiManagerListener&)>& call)
{
    // This refers to the live set, so the check before each call sees removals made by earlier
    // callbacks. It compares pointers without dereferencing them, which lets a callback remove and
    // destroy another listener. One added during the walk is first called at the next
    // notification.
    const ListenerSet& listeners = Listeners(topic);
    const std::vector<MorvaneMidiManagerListener*> snapshot(listeners.begin(), listeners.end());
    for (auto* listener : snapshot)
        if (listeners.contains(listener))
            call(*listener);
}

void MorvaneMidiManager::NotifyParameterValue(int parameterId, float value)
{
    Notify(Topic::kParameterValue, [&](auto& l) { l.OnParameterValue(parameterId, value); });
}

void MorvaneMidiManager::NotifyActivity()
{
    Notify(Topic::kActivity, [](auto& l) { l.OnActivity(); });
}

void MorvaneMidiManager::NotifyControllerMappingChanged(int parameterId, int controller)
{
    Notify(Topic::kControllerMapping, [&](auto& l) { l.OnControllerMappingChanged(parameterId, controller); });
}

void MorvaneMidiManager::NotifyNoteMappingChanged(int parameterId, int note)
{
    Notify(Topic::kNoteMapping, [&](auto& l) { l.OnNoteMappingChanged(parameterId, note); });
}

void MorvaneMidiManager::NotifyPitchWheel(float value)
{
    Notify(Topic::kPitchWheel, [&](auto& l) { l.OnPitchWheel(value); });
}

void MorvaneMidiManager::NotifyNote(int note, bool on)
{
    std::vector<MorvaneMidiManagerListener*> snapshot;
    auto [first, last] = m_noteListeners.equal_range(note);
    for (auto it = first; it != last; ++it)
        snapshot.push_back(it->second);

    for (auto* listener : snapshot)
    {
        // The range is looked up again for each listener, because a callback may have erased the
        // entries that the earlier iterators pointed to.
        auto [begin, end] = m_noteListeners.equal_range(note);
        if (std::any_of(begin, end, [listener](const auto& entry) { return entry.second == listener; }))
            listener->OnNote(note, on);
    }
}

void MorvaneMidiManager::handleMessage(const juce::Message& message)
{
    // Messages of any other class are ignored, since only a TQMessage carries the type, id and
    // value used below.
    const auto* tq = dynamic_cast<const TQMessage*>(&message);
    if (tq == nullptr)
        return;
    switch (tq->GetType())
    {
    case kMessageActivity:
        NotifyActivity();
        break;
    case kMessageControllerMappingChanged:
        NotifyControllerMappingChanged(tq->GetId(), tq->GetValue());
        break;
    case kMessageNoteMappingChanged:
        NotifyNoteMappingChanged(tq->GetId(), tq->GetValue());
        break;
    case kMessageNote:
        // The id is the note number, and any nonzero value means the note is on.
        NotifyNote(tq->GetId(), tq->GetValue() != 0);
        break;
    case kMessagePitchWheel:
        // The id carries the 14-bit wheel position, scaled as in HandleIncomingMidi: 8192 gives
        // 0.5 and 16383 stays just below 1.
        NotifyPitchWheel(static_cast<float>(tq->GetId()) / 16384.0f);
        break;
    default:
        break;
    }
}

// ---- mapping tables ----

void MorvaneMidiManager::SetControllerLearnTarget(int parameterId)
{
    m_tables.Write([parameterId](MidiMappingCopy& copy) {
        copy.controllerLearnTarget = parameterId;
        // The count goes up even when the target is the same as before, so a repeated request
        // still changes the copy. Clearing the target leaves the count alone.
        ++copy.controllerLearnRequest;
    });
}

void MorvaneMidiManager::ClearControllerLearnTarget()
{
    m_tables.Write([](MidiMappingCopy& copy) { copy.controllerLearnTarget = -1; });
}

void MorvaneMidiManager::SetNoteLearnTarget(int parameterId)
{
    m_tables.Write([parameterId](MidiMappingCopy& copy) {
        copy.noteLearnTarget = parameterId;
        ++copy.noteLearnRequest;
    });
}

void MorvaneMidiManager::ClearNoteLearnTarget()
{
    m_tables.Write([](MidiMappingCopy& copy) { copy.noteLearnTarget = -1; });
}

void MorvaneMidiManager::SetControllerMapping(int controller, int parameterId)
{
    m_unsavedChanges = true;
    // In a multimap, emplace alone would leave the controller driving both the old and the new
    // parameter. Only this controller's entry is replaced: mapping 7 and then 8 to parameter 40
    // keeps both.
    m_tables.Write([=](MidiMappingCopy& copy) {
        copy.controllerMap.erase(controller);
        copy.controllerMap.emplace(controller, parameterId);
    });
}

void MorvaneMidiManager::RemoveControllerMappingsOf(int parameterId)
{
    m_unsavedChanges = true;
    m_tables.Write([parameterId](MidiMappingCopy& copy) { EraseEntriesOf(copy.controllerMap, parameterId); });
}

void MorvaneMidiManager::SetNoteMapping(int note, int parameterId)
{
    m_unsavedChanges = true;
    m_tables.Write([=](MidiMappingCopy& copy) {
        // The rule is the reverse of the one for controllers: a parameter has one note, but a note
        // may serve many parameters. Mapping 36 to 7, 36 to 3046 and then 38 to 7 leaves 36:3046
        // and 38:7.
        EraseEntriesOf(copy.noteMap, parameterId);
        copy.noteMap.emplace(note, parameterId);
    });
    if (OnNoteMappingChanged)
        OnNoteMappingChanged();
}

void MorvaneMidiManager::RemoveNoteMappingsOf(int parameterId)
{
    m_unsavedChanges = true;
    m_tables.Write([parameterId](MidiMappingCopy& copy) { EraseEntriesOf(copy.noteMap, parameterId); });
}

int MorvaneMidiManager::LowestKeyOf(const std::multimap<int, int>& map, int parameterId)
{
    // Keys are in ascending order, so the first match is the lowest. Callers take -1 to mean that
    // the parameter has no mapping.
    for (const auto& [key, id] : map)
        if (id == parameterId)
            return key;
    return -1;
}

int MorvaneMidiManager::GetControllerOf(int parameterId)
{
    MidiMappingTables::ReadScope copy(m_tables);
    return LowestKeyOf(copy->controllerMap, parameterId);
}

int MorvaneMidiManager::GetNoteOf(int parameterId)
{
    MidiMappingTables::ReadScope copy(m_tables);
    return LowestKeyOf(copy->noteMap, parameterId);
}

void MorvaneMidiManager::ApplyControllerMappings(AudioProcessorInterface& processor, int controller, int value)
{
    // The scope must outlive the loop, because the iterators point into the copy it holds. The
    // SetParameter calls therefore run while it is open.
    MidiMappingTables::ReadScope copy(m_tables);
    auto [first, last] = copy->controllerMap.equal_range(controller);
    for (auto it = first; it != last; ++it)
        processor.SetParameter(Kelto::ParamId{it->second}, static_cast<float>(value) * kControllerScale,
                               ParameterChanges::kMappedMidiController);
}

void MorvaneMidiManager::ApplyNoteMappings(AudioProcessorInterface& processor, const juce::MidiMessage& message,
                                           int position, int blockStart)
{
    const int note = message.getNoteNumber();
    // The raw status byte holds both the message kind and the channel, so note-on and note-off
    // share this path: on channel 1 they are 0x90 and 0x80. The message must be a note message.
    const auto status = static_cast<std::uint8_t>(message.getRawData()[0]);
    const auto velocity = message.getVelocity();
    MidiMappingTables::ReadScope copy(m_tables);
    auto [first, last] = copy->noteMap.equal_range(note);
    for (auto it = first; it != last; ++it)
        processor.HandleControlEvent(Kelto::ParamId{it->second}, status, static_cast<std::uint8_t>(note), velocity, position,
                                     blockStart, kControlEventSourceMidiMapping);
}

// A controller drives one parameter: the one it drove before loses it, and its listeners
// hear of the controller it keeps (or of none).
void MorvaneMidiManager::MapControllerAndNotify(int controller, int parameterId)
{
    int previous = -1;
    {
        MidiMappingTables::ReadScope copy(m_tables);
        const auto found = copy->controllerMap.find(controller);
        if (found != copy->controllerMap.end())
            previous = found->second;
    }
    SetControllerMapping(controller, parameterId);
    // GetControllerOf has to run after the new mapping is stored, or it could still return the
    // controller just taken away. If parameter 40 has controllers 7 and 9 and 7 goes to 41,
    // listeners hear 40 with 9, then 41 with 7.
    if (previous >= 0 && previous != parameterId)
        NotifyControllerMappingChanged(previous, GetControllerOf(previous));
    NotifyControllerMappingChanged(parameterId, controller);
}

// ---- learning ----

void MorvaneMidiManager::LearnController(int controller)
{
    int target = -1;
    // Taking and clearing the target in one Write makes a request good for one controller: the
    // next call finds -1 and maps nothing.
    m_tables.Write([&target](MidiMappingCopy& copy) {
        target = copy.controllerLearnTarget;
        copy.controllerLearnTarget = -1;
    });
    if (target < 0)
        return;
    MapControllerAndNotify(controller, target);
}

void MorvaneMidiManager::LearnNote(int note)
{
    int target = -1;
    m_tables.Write([&target](MidiMappingCopy& copy) {
        target = copy.noteLearnTarget;
        copy.noteLearnTarget = -1;
    });
    if (target < 0)
        return;
    // Other parameters on this note keep it, so only the target's listeners need news, unlike in
    // MapControllerAndNotify.
    SetNoteMapping(note, target);
    NotifyNoteMappingChanged(target, note);
}

// ---- menus ----

namespace {

// Item ids are shifted by two: 1 is "none" and number k is k + 2, so controller 7 is item 9 and
// the last item is 129. Callers subtract 2 from the result.
MenuChoices NumberMenu(int current)
{
    MenuChoices menu;
    menu.reserve(129);
    menu.push_back({1, "none", current == -1});
    for (int k = 0; k <= 127; ++k)
        menu.push_back({k + 2, std::to_string(k), current == k});
    return menu;
}

} // namespace

void MorvaneMidiManager::ShowControllerMenu(int parameterId, const ShowMenuFunction& showMenu)
{
    if (parameterId < 0 || !showMenu)
        return;
    const int result = showMenu(NumberMenu(GetControllerOf(parameterId)));
    // Results outside 1 to 129, such as 0, change nothing.
    if (result == 1)
    {
        RemoveControllerMappingsOf(parameterId);
        NotifyControllerMappingChanged(parameterId, -1);
    }
    else if (result >= 2 && result <= 129)
    {
        MapControllerAndNotify(result - 2, parameterId);
    }
}

void MorvaneMidiManager::ShowNoteMenu(int parameterId, const ShowMenuFunction& showMenu)
{
    if (parameterId < 0 || !showMenu)
        return;
    const int result = showMenu(NumberMenu(GetNoteOf(parameterId)));
    if (result == 1)
    {
        RemoveNoteMappingsOf(parameterId);
        NotifyNoteMappingChanged(parameterId, -1);
    }
    else if (result >= 2 && result <= 129)
    {
        SetNoteMapping(result - 2, parameterId);
        NotifyNoteMappingChanged(parameterId, result - 2);
    }
}

int MorvaneMidiManager::ShowChannelMenu(const ShowMenuFunction& showMenu)
{
    if (!showMenu)
        return m_channel;
    m_channelMenu.clear();
    m_channelMenu.push_back({1, "All", m_channel == 0});
    for (int k = 1; k <= 16; ++k)
        m_channelMenu.push_back({k + 1, std::to_string(k), m_channel == k});
    const int result = showMenu(m_channelMenu);
    // Item 1 is channel 0, which accepts all channels, and item 17 is channel 16. Other results
    // keep the current filter.
    if (result > 0 && result <= 17)
        SetChannel(result - 1);
    return m_channel;
}

void MorvaneMidiManager::SetChannel(int channel)
{
    // The flag is only ever raised here: switching to another channel and back still counts as a
    // change. The channel is stored without a range check.
    m_unsavedChanges = m_unsavedChanges || channel != m_channel;
    m_channel = channel;
}

// ---- incoming MIDI ----

std::uint32_t MorvaneMidiManager::GetMillisecondCounter() const
{
    return juce::Time::getMillisecondCounter();
}

void MorvaneMidiManager::HandleClock()
{
    // MIDI clock sends 24 ticks per quarter note, so the rest runs once per quarter.
    if (++m_clockCount < 24)
        return;
    const std::uint32_t now = GetMillisecondCounter();
    // Three quarter notes between t0 and now. A zero interval (clock bursts within one
    // millisecond) has no tempo: the measurement is skipped rather than divided by zero.
    const std::uint32_t interval = now - m_clockTimes[0];
    // A zero in the oldest slot means that three earlier quarters have not been timed yet. At 500
    // ms per quarter the interval is 1500 ms, and 180000 / 1500 gives 120 beats per minute.
    if (m_clockTimes[0] != 0 && interval != 0)
        m_measuredTempo = 180000.0 / static_cast<double>(interval);
    m_clockCount = 0;
    m_clockTimes[0] = m_clockTimes[1];
    m_clockTimes[1] = m_clockTimes[2];
    m_clockTimes[2] = now;
}

void MorvaneMidiManager::HandleIncomingMidi(const juce::MidiMessage& message)
{
    const int channel = message.getChannel();
    // Filter value 0 lets every channel through. A mismatch returns before NotifyActivity, so
    // filtered messages do not count as activity.
    if (m_channel != 0 && channel != m_channel)
    {
        std::printf("midi channel does not match : %d %d\n", m_channel, channel);
        return;
    }

    if (message.isMidiClock())
        HandleClock();
    else if (message.isNoteOnOrOff())
        NotifyNote(message.getNoteNumber(), message.isNoteOn());
    else if (message.isPitchWheel())
        NotifyPitchWheel(static_cast<float>(message.getPitchWheelValue()) / 16384.0f);

    NotifyActivity();
}

} // namespace Morvane
