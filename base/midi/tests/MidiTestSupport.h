/*
 * Test doubles that write down what they are told so that a test can compare it afterwards.
 * RecordingProcessor keeps SetParameter and HandleControlEvent calls as structs in two separate
 * vectors, so the order between the two kinds is lost, while RecordingMidiListener puts its
 * notifications into one list of text lines, where the order across kinds can be checked. The
 * doubles clear nothing themselves, so a test that reuses one empties its lists.
 */
#pragma once

// Shared doubles for the MIDI mapping tests.

#include "base/midi/MorvaneMidiManager.h"
#include "interface/AudioProcessorInterface.h"

#include <string>
#include <vector>

namespace Morvane::Testing {

struct SetParameterCall
{
    int id;
    float value;
    std::vector<bool> flags;
};

struct ControlEventCall
{
    int id;
    int status;
    int note;
    int velocity;
    int position;
    int blockStart;
    int source;
};

class RecordingProcessor : public AudioProcessorInterface
{
public:
    void SetParameter(Kelto::ParamId id, float value, ParameterChangeFlags f) override
    {
        // The flags are stored by position, in the order written here, so a test can compare the
        // whole set at once; index 5 is forceNotify. Reordering them changes what the expected
        // lists in the tests mean.
        setParameterCalls.push_back({ id, value,
                                      { f.notifyEditor, f.applyToKernel, f.updateController, f.notifyHost,
                                        f.recordMotion, f.forceNotify, f.selectInCopyMode, f.mayRecordMotion,
                                        f.trackUndo, f.showOnDisplay } });
    }
    void HandleControlEvent(Kelto::ParamId id, std::uint8_t status, std::uint8_t note, std::uint8_t velocity, int position,
                            int blockStart, int source) override
    {
        controlEventCalls.push_back({ id, status, note, velocity, position, blockStart, source });
    }
    float GetParameter(Kelto::ParamId) override { return 0.0f; }

    std::vector<SetParameterCall> setParameterCalls;
    std::vector<ControlEventCall> controlEventCalls;
};

// Records every notification as a line of text, in the order received.
class RecordingMidiListener : public MorvaneMidiManagerListener
{
public:
    void OnActivity() override { events.push_back("activity"); }
    void OnControllerMappingChanged(int id, int controller) override
    {
        events.push_back("cc " + std::to_string(id) + " " + std::to_string(controller));
    }
    void OnNoteMappingChanged(int id, int note) override
    {
        events.push_back("notemap " + std::to_string(id) + " " + std::to_string(note));
    }
    void OnNote(int note, bool on) override { events.push_back("note " + std::to_string(note) + (on ? " on" : " off")); }
    void OnParameterValue(int id, float value) override
    {
        // std::to_string prints six decimals, so 0.5 is recorded as 0.500000.
        events.push_back("param " + std::to_string(id) + " " + std::to_string(value));
    }
    void OnPitchWheel(float value) override { events.push_back("wheel " + std::to_string(value)); }

    std::vector<std::string> events;
};

} // namespace Morvane::Testing
