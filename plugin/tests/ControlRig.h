#pragma once

// A processor with the real product kernel whose next kernel block first runs work the test
// hands it: control events and parameter changes then happen on the rendering thread, as
// they do when the host plays. Every SetParameter and HandleControlEvent call is logged,
// re-entries included, and the controller lamps, texts and NKS key states are recorded.

#include "HookedProcessor.h"
#include "PluginTestSupport.h"

#include "dsp/DspModules.h"

#include "engine/plumbing/KernelMessage.h"
#include "plugin/ControlEventOutlets.h"

#include <functional>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {

struct LoggedChange
{
    int id;
    float value;
    ParameterChangeFlags flags;
};

struct LoggedEvent
{
    int id;
    int status;
    int note;
    int velocity;
    int source;
};

class RecordingOutlets : public ControlEventOutlets
{
public:
    void PostControllerValue(int element, int value) override { lamps.push_back({element, value}); }
    void ShowControllerText(const char* text) override { texts.emplace_back(text); }
    void SetKeyState(int key, bool pressed) override { keys.push_back({key, pressed ? 1 : 0}); }

    std::vector<std::array<int, 2>> lamps;
    std::vector<std::string> texts;
    std::vector<std::array<int, 2>> keys;
};

class ControlRig : public HookedProcessor
{
public:
    ControlRig()
    {
        // The module kinds' setters, which the kernel's writes call.
        static const bool registered = RegisterDspModules();
        (void)registered;
        Initialise();
        prepareToPlay(44100.0, 32);
        SetControlEventOutlets(&outlets);
        // The tests read the kernel's events themselves.
        StopKernelEventDispatch();
    }

    void SetParameter(Kelto::ParamId id, float value, ParameterChangeFlags flags) override
    {
        changes.push_back({id, value, flags});
        ZRKAudioProcessor::SetParameter(id, value, flags);
    }

    void HandleControlEvent(Kelto::ParamId id, std::uint8_t status, std::uint8_t note, std::uint8_t velocity, int position,
                            int blockStart, int source) override
    {
        events.push_back({id, status, note, velocity, source});
        ZRKAudioProcessor::HandleControlEvent(id, status, note, velocity, position, blockStart, source);
    }

    // Runs the work inside the next kernel block (one 32-sample host block).
    void OnAudioThread(std::function<void()> work) { InBlock(std::move(work)); }

    // Sets a parameter as the kernel does (standard flags), on the rendering thread.
    void Set(int id, float value)
    {
        OnAudioThread([this, id, value] { SetParameter(ParamId{id}, value, ParameterChanges::kStandardChange); });
    }

    void Event(int id, int status, int velocity, int source = 4, int note = 0)
    {
        OnAudioThread([=, this] {
            HandleControlEvent(ParamId{id}, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(note),
                               static_cast<std::uint8_t>(velocity), 0, 0, source);
        });
    }

    // The values the id was set to since the logs were last cleared.
    std::vector<float> ValuesOf(int id) const
    {
        std::vector<float> values;
        for (const auto& change : changes)
            if (change.id == id)
                values.push_back(change.value);
        return values;
    }

    void ClearLogs()
    {
        changes.clear();
        events.clear();
        outlets = RecordingOutlets{};
        DrainKernelEvents();
    }

    // The kernel events posted since the last drain: each message's stream words.
    std::vector<std::vector<std::int32_t>> DrainKernelEvents()
    {
        std::vector<std::vector<std::int32_t>> found;
        KernelMessage message;
        while (GetKernel()->Proxy().PopKernelEvent(message))
        {
            const int words = std::clamp((message.ByteCount() + 3) / 4, 1, KernelMessage::kWordCount - 1);
            found.emplace_back(message.Stream(), message.Stream() + words);
        }
        return found;
    }

    std::vector<LoggedChange> changes;
    std::vector<LoggedEvent> events;
    RecordingOutlets outlets;
};

} // namespace Morvane::Kelto::Testing
