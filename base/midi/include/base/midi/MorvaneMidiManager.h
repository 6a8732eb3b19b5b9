#pragma once

#include "base/midi/MidiMappingTables.h"
#include "interface/AudioProcessorInterface.h"
#include "interface/ParameterIds.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Morvane {

// One entry of an assignment pop-up menu.
struct MenuChoice
{
    int id = 0;
    std::string text;
    bool ticked = false;
};
using MenuChoices = std::vector<MenuChoice>;
// Shows the choices as a modal pop-up menu (with the editor's look) and returns the id of
// the chosen entry, 0 when the menu was dismissed. The editor supplies it: the manager
// only decides what the menu offers and what a choice does.
using ShowMenuFunction = std::function<int(const MenuChoices&)>;

// Editor components that want to hear about MIDI, mappings and parameter values.
class MorvaneMidiManagerListener
{
public:
    virtual ~MorvaneMidiManagerListener() = default;
    virtual void OnActivity() {}
    // controller or note -1: the parameter's mapping was removed.
    virtual void OnControllerMappingChanged(int /*parameterId*/, int /*controller*/) {}
    virtual void OnNoteMappingChanged(int /*parameterId*/, int /*note*/) {}
    virtual void OnNote(int /*note*/, bool /*on*/) {}
    virtual void OnParameterValue(int /*parameterId*/, float /*value*/) {}
    // 0..1
    virtual void OnPitchWheel(float /*value*/) {}
};

class MorvaneMidiManagerInterface
{
public:
    virtual ~MorvaneMidiManagerInterface() = default;

    virtual void SetChannel(int channel) = 0;
    virtual int GetChannel() = 0;
    virtual int ShowChannelMenu(const ShowMenuFunction& showMenu) = 0;
    virtual void AddNoteListener(MorvaneMidiManagerListener* listener, int note) = 0;
    virtual void AddControllerMappingListener(MorvaneMidiManagerListener* listener) = 0;
    virtual void AddNoteMappingListener(MorvaneMidiManagerListener* listener) = 0;
    virtual void AddParameterListener(MorvaneMidiManagerListener* listener) = 0;
    virtual void AddPitchWheelListener(MorvaneMidiManagerListener* listener) = 0;
    virtual void AddActivityListener(MorvaneMidiManagerListener* listener) = 0;
    virtual void RemoveActivityListener(MorvaneMidiManagerListener* listener) = 0;
    virtual void RemovePitchWheelListener(MorvaneMidiManagerListener* listener) = 0;
    virtual void RemoveNoteListener(MorvaneMidiManagerListener* listener, int note) = 0;
    virtual void RemoveParameterListener(MorvaneMidiManagerListener* listener) = 0;
    virtual void RemoveControllerMappingListener(MorvaneMidiManagerListener* listener) = 0;
    virtual void RemoveNoteMappingListener(MorvaneMidiManagerListener* listener) = 0;
    virtual void SetControllerLearnTarget(int parameterId) = 0;
    virtual void ClearControllerLearnTarget() = 0;
    virtual void SetNoteLearnTarget(int parameterId) = 0;
    virtual void ClearNoteLearnTarget() = 0;
    virtual void SetControllerMapping(int controller, int parameterId) = 0;
    virtual void RemoveControllerMappingsOf(int parameterId) = 0;
    virtual int GetControllerOf(int parameterId) = 0;
    virtual void ShowControllerMenu(int parameterId, const ShowMenuFunction& showMenu) = 0;
    virtual void SetNoteMapping(int note, int parameterId) = 0;
    virtual void RemoveNoteMappingsOf(int parameterId) = 0;
    virtual int GetNoteOf(int parameterId) = 0;
    virtual void ShowNoteMenu(int parameterId, const ShowMenuFunction& showMenu) = 0;
    virtual void HandleIncomingMidi(const juce::MidiMessage& message) = 0;
    virtual void LearnController(int controller) = 0;
    virtual void LearnNote(int note) = 0;
    virtual void NotifyParameterValue(int parameterId, float value) = 0;
    virtual void NotifyActivity() = 0;
};

// The processor's MIDI assignment hub: controller and note mappings applied to host MIDI
// on the audio thread, MIDI learn, assignment menus, the channel filter, the tempo of
// incoming MIDI clock, and notifications to editor components. The menus are data the
// editor shows; this library has no windows of its own.
//
// Threads: ApplyControllerMappings, ApplyNoteMappings, GetNoteOf, GetControllerOf and
// GetMappingTables' readers may run on any thread (the audio thread in particular) and
// never lock; every other operation runs on the message thread.
class MorvaneMidiManager : public juce::MessageListener, public MorvaneMidiManagerInterface
{
public:
    // Types of the TQMessage records handleMessage understands.
    enum MessageType
    {
        kMessageActivity = 0,
        kMessageControllerMappingChanged = 1,
        kMessageNoteMappingChanged = 2,
        kMessageNote = 4,
        kMessagePitchWheel = 5,
    };

    static constexpr float kControllerScale = 1.0f / 127.0f;
    static constexpr int kControlEventSourceMidiMapping = 3;
    static constexpr int kPadParameterBase = Kelto::ParamId::PadTrigger1;
    static constexpr int kMaxParameterId = Kelto::ParamId::kCount - 1;
    // The mapping the product ships: notes 60-75 on channel 1 play pads 1-16, no controllers.
    static constexpr int kDefaultChannel = 1;
    static constexpr int kDefaultFirstPadNote = 60;
    static constexpr int kPadCount = 16;

    // How LoadMappingOrDefault went.
    enum class MappingFileOutcome
    {
        kLoaded,         // the file's mapping is in use
        kDefaultWritten, // there was no file: the shipped mapping is in use and saved
        kBrokenReplaced, // the file was set aside as `backup`; the shipped mapping is in use and saved
        kDefaultOnly,    // the shipped mapping is in use; the file could not be set aside or written
    };
    struct MappingFileLoad
    {
        MappingFileOutcome outcome = MappingFileOutcome::kLoaded;
        juce::File backup; // where a broken file now is (kBrokenReplaced)
    };

    MorvaneMidiManager();
    ~MorvaneMidiManager() override;

    void handleMessage(const juce::Message& message) override;
    virtual MidiMappingTables& GetMappingTables() { return m_tables; }
    virtual double GetMeasuredTempo() const { return m_measuredTempo; }

    void SetChannel(int channel) override;
    int GetChannel() override { return m_channel; }
    // "All" and the channels 1-16, the filter ticked; the choice becomes the filter.
    int ShowChannelMenu(const ShowMenuFunction& showMenu) override;

    void AddNoteListener(MorvaneMidiManagerListener* listener, int note) override;
    void AddControllerMappingListener(MorvaneMidiManagerListener* listener) override;
    void AddNoteMappingListener(MorvaneMidiManagerListener* listener) override;
    void AddParameterListener(MorvaneMidiManagerListener* listener) override;
    void AddPitchWheelListener(MorvaneMidiManagerListener* listener) override;
    void AddActivityListener(MorvaneMidiManagerListener* listener) override;
    void RemoveActivityListener(MorvaneMidiManagerListener* listener) override;
    void RemovePitchWheelListener(MorvaneMidiManagerListener* listener) override;
    void RemoveNoteListener(MorvaneMidiManagerListener* listener, int note) override;
    void RemoveParameterListener(MorvaneMidiManagerListener* listener) override;
    void RemoveControllerMappingListener(MorvaneMidiManagerListener* listener) override;
    void RemoveNoteMappingListener(MorvaneMidiManagerListener* listener) override;

    void SetControllerLearnTarget(int parameterId) override;
    void ClearControllerLearnTarget() override;
    void SetNoteLearnTarget(int parameterId) override;
    void ClearNoteLearnTarget() override;

    // Replaces every mapping of the controller number.
    void SetControllerMapping(int controller, int parameterId) override;
    void RemoveControllerMappingsOf(int parameterId) override;
    // The lowest controller number mapped to the parameter, or -1.
    int GetControllerOf(int parameterId) override;
    // "none" and the controllers 0-127, the mapped ones ticked; a number is added to the
    // parameter's controllers, "none" removes them all.
    void ShowControllerMenu(int parameterId, const ShowMenuFunction& showMenu) override;

    // Replaces the parameter's note (a parameter keeps one note; a note may drive several
    // parameters), then calls OnNoteMappingChanged when set.
    void SetNoteMapping(int note, int parameterId) override;
    void RemoveNoteMappingsOf(int parameterId) override;
    // The lowest note mapped to the parameter, or -1.
    int GetNoteOf(int parameterId) override;
    // The same for notes; a parameter keeps one note.
    void ShowNoteMenu(int parameterId, const ShowMenuFunction& showMenu) override;

    void HandleIncomingMidi(const juce::MidiMessage& message) override;
    void LearnController(int controller) override;
    void LearnNote(int note) override;
    void NotifyParameterValue(int parameterId, float value) override;
    void NotifyActivity() override;

    // Audio thread: a controller value 0-127 sets the mapped parameter to value / 127.
    void ApplyControllerMappings(AudioProcessorInterface& processor, int controller, int value);
    // Audio thread: every parameter mapped to the message's note gets a control event.
    void ApplyNoteMappings(AudioProcessorInterface& processor, const juce::MidiMessage& message, int position,
                           int blockStart);

    void NotifyControllerMappingChanged(int parameterId, int controller);
    void NotifyNoteMappingChanged(int parameterId, int note);
    void NotifyNote(int note, bool on);
    void NotifyPitchWheel(float value);

    // "midi.prefs": adds the file's channel filter and mappings to the tables; false when
    // the file is missing, unreadable, not XML or has another root than "MorvaneMidiMapping".
    bool LoadMapping(const juce::File& file);
    // Writes the channel filter and the current mappings; false (logged) when the file could
    // not be written, the old file then kept as it was.
    bool SaveMapping(const juce::File& file);
    // Replaces the channel filter and every mapping with the shipped ones.
    void SetDefaultMapping();
    // "midi.prefs" at start-up: a file that cannot be read as a mapping (empty, cut short, not
    // ours) would leave every pad silent, so the shipped mapping takes its place. A broken file
    // is moved aside to "<name>.broken" (a numbered name when that is taken), never lost; a
    // missing or set-aside file is written anew with the shipped mapping. Each case is logged.
    MappingFileLoad LoadMappingOrDefault(const juce::File& file);
    // Whether the channel filter or a mapping changed since the last successful save (a load
    // changes nothing the file does not already hold).
    bool HasUnsavedChanges() const { return m_unsavedChanges; }

    // Called after every SetNoteMapping (the processor repaints its key colours from it).
    std::function<void()> OnNoteMappingChanged;

protected:
    // Seam for the clock measurement.
    virtual std::uint32_t GetMillisecondCounter() const;

private:
    using ListenerSet = std::set<MorvaneMidiManagerListener*>;
    // What a listener asked to hear (besides notes, which are kept per note).
    enum class Topic
    {
        kParameterValue,
        kControllerMapping,
        kNoteMapping,
        kPitchWheel,
        kActivity,
        kCount,
    };

    // LoadMapping without its log line: false with the reason.
    bool ReadMapping(const juce::File& file, std::string& reason);
    ListenerSet& Listeners(Topic topic) { return m_listeners[static_cast<std::size_t>(topic)]; }
    void Notify(Topic topic, const std::function<void(MorvaneMidiManagerListener&)>& call);
    void HandleClock();
    void MapControllerAndNotify(int controller, int parameterId);
    static int LowestKeyOf(const std::multimap<int, int>& map, int parameterId);

    int m_channel = 0;
    bool m_unsavedChanges = false;
    std::multimap<int, MorvaneMidiManagerListener*> m_noteListeners;
    std::array<ListenerSet, static_cast<std::size_t>(Topic::kCount)> m_listeners;
    MenuChoices m_channelMenu;
    int m_clockCount = 0;
    double m_measuredTempo = 0.0;
    std::uint32_t m_clockTimes[3] = { 0, 0, 0 };
    MidiMappingTables m_tables;
};

} // namespace Morvane
