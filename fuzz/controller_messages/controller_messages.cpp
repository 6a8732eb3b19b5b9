// Messages from the controller's port into the controller manager, as the MIDI input thread
// hands them over, and through the mapper to a processor that checks every controller event
// it gets. Input:
//   byte 0: bit 0 the controller is identified first (bits 1-2 choose the edition: full,
//           its second model, LE, the LE's second model), bit 3 a processor is the target;
//   then messages, each a control byte (bits 0-5: length - 1, bit 6: from another input,
//   bit 7: the clock moves on 600 ms afterwards, firing the manager's timers) and its bytes.

#include "FuzzRegistry.h"
#include "events/ControllerSysEx.h"
#include "events/ZRKHWMapper.h"
#include "events/ZRKHWMidiMessage.h"

#include "interface/AudioProcessorInterface.h"
#include "platform/midiport/VirtualMidiPorts.h"
#include "testing/controller/ManualControllerScheduler.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace Morvane::Kelto;

constexpr const char* kController = "Kelto Controller";
constexpr std::int32_t kControllerKey = 1;
constexpr std::int32_t kOtherKey = 2;

void RequireAt(bool condition, int line)
{
    if (!condition)
    {
        std::fprintf(stderr, "refused record, check at line %d\n", line);
        std::abort();
    }
}
#define Require(condition) RequireAt((condition), __LINE__)

// Every record it gets must be one the processor can apply.
class CheckingProcessor : public Morvane::AudioProcessorInterface
{
public:
    void SetParameter(ParamId id, float, Morvane::ParameterChangeFlags) override { Require(id >= 0 && id < ParamId::kCount); }
    void HandleControlEvent(ParamId, std::uint8_t, std::uint8_t, std::uint8_t, int, int, int) override {}
    float GetParameter(ParamId) override { return 0.0f; }
    bool PostControllerEvent(std::int32_t kind, std::int32_t id, std::int32_t value, std::int32_t flags) override
    {
        Require(kind >= 0 && kind <= 4);
        Require(flags >= 0 && flags < 32);
        if (kind == 3)
            Require(id >= 0 && id <= 15 && value >= 0 && value <= 127);
        else
            Require(id >= 0 && id < ParamId::kCount); // an encoder may be given any parameter
        if (kind == 2)
            Require((value & 0x80) != 0 && (value >> 24) == 0);
        return true;
    }
};

class NoCallback : public Morvane::Platform::MidiInputPortCallback
{
public:
    void HandleIncomingMidiMessage(Morvane::Platform::MidiInputPort&, const juce::MidiMessage&) override {}
};

struct Link
{
    Link()
    {
        ports.AddOutput(kController);
        ports.AddInput(kController);
        source = ports.OpenInput(std::string("virtual-in:") + kController, callback);
    }

    Morvane::Platform::VirtualMidiPorts ports;
    ZRKMidiInputs inputs { ports };
    Testing::ManualControllerScheduler scheduler;
    CheckingProcessor processor;
    NoCallback callback;
    std::unique_ptr<Morvane::Platform::MidiInputPort> source;
    ZRKHWMapper mapper { scheduler, inputs, ports };
};

void Identify(Link& link, int edition)
{
    static constexpr std::uint8_t kMembers[4][2] = { { 1, 2 }, { 1, 4 }, { 2, 0 }, { 2, 1 } };
    const std::uint8_t reply[] = { 0xF0, 0x7E, 0x00, 0x06, 0x02, kControllerMakerId[0], kControllerMakerId[1],
                                   kControllerMakerId[2], kControllerFamily, 0x00, kMembers[edition][0],
                                   kMembers[edition][1], 1, 1, 2, 7, 0xF7 };
    ZRKMidiInputListener& input = link.mapper.GetManager();
    input.HandleMidiInputMessage(kControllerKey, *link.source, juce::MidiMessage(reply, sizeof reply));
    link.scheduler.RunPosted();
    Require(link.mapper.IsControllerIdentified());
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    Link link;
    const std::uint8_t setUp = data[0];
    if (setUp & 8)
        link.mapper.SetTarget(&link.processor);
    if (setUp & 1)
        Identify(link, (setUp >> 1) & 3);

    ZRKMidiInputListener& input = link.mapper.GetManager();
    for (std::size_t i = 1; i < size;)
    {
        const std::uint8_t control = data[i++];
        const std::size_t length = std::min<std::size_t>(1 + (control & 0x3F), size - i);
        if (length == 0)
            break;
        input.HandleMidiInputMessage((control & 0x40) != 0 ? kOtherKey : kControllerKey, *link.source,
                                     juce::MidiMessage(data + i, static_cast<int>(length)));
        i += length;
        link.scheduler.RunPosted();
        if (control & 0x80)
            link.scheduler.Advance(600);
    }
    link.scheduler.Advance(2000);
    // Whatever came, nothing may go out to a controller that left or was never there.
    if (!link.mapper.IsControllerIdentified())
        Require(!link.mapper.SetLed(3, 1, &link.processor));
    return 0;
}

KELTO_FUZZ_TARGET(controller_messages, TestOneInput);
