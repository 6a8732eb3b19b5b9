// Random control changes, notes and pressure into both editions' item mappings, over a
// processor whose parameters and pattern are the input's (ItemMappingInput.h has the
// format). Every answer and every controller event posted must be one the processor can
// apply: ids of parameters (pad indexes for pressure), finite values, known kinds.

#include "FuzzRegistry.h"
#include "ItemMappingInput.h"

#include "events/ControllerSurfaceServices.h"
#include "events/ZRKHWItemMapping.h"
#include "interface/AudioProcessorInterface.h"
#include "model/ZRKPatternRecallInfoReader.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::FuzzItemMappings;

// Turns each input into a processor state and a run of controller messages, and aborts as soon as
// an item mapping gives an answer out of range. TestOneInput resets the shared CheckingProcessor,
// loads flags, parameters and step fields, then sends the messages to the full or the LE mapping.
// Checks sit in two places: on the values the mappings return, and inside the processor's own
// methods when the mappings call back into it.
constexpr int kParameterCount = 5384;

// Calls abort directly instead of using assert, so the checks also hold in builds with NDEBUG, and
// a failure ends the process where the fuzzer can see it.
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Simulated time that only the input moves, so a saved input replays with the same timing.
std::int64_t gNow = 1000;

std::int64_t Clock()
{
    return gNow;
}

class CheckingProcessor : public Morvane::AudioProcessorInterface, public ControllerSurfaceServices
{
public:
    // Has to run before each input, because the one processor is reused and leftover values would
    // make a result depend on earlier inputs.
    void Reset()
    {
        values.fill(0.0f);
        store.InitPatternStore();
        blocked = false;
        range = 3;
    }

    void SetParameter(ParamId id, float, Morvane::ParameterChangeFlags) override { Require(id >= 0 && id < kParameterCount); }
    void HandleControlEvent(ParamId, std::uint8_t, std::uint8_t, std::uint8_t, int, int, int) override {}
    float GetParameter(ParamId id) override
    {
        // Checked before the cast: a negative id would become a huge array index.
        Require(id >= 0 && id < kParameterCount);
        return values[static_cast<std::size_t>(id)];
    }
    bool PostControllerEvent(std::int32_t kind, std::int32_t id, std::int32_t value, std::int32_t flags) override
    {
        Require(kind >= 0 && kind <= 4);
        Require(flags >= 0 && flags < 32);
        // For kind 3 the id is a pad index from 0 to 15; for the other kinds it is a parameter id.
        if (kind == 3)
            Require(id >= 0 && id <= 15);
        else
            Require(id >= 0 && id < kParameterCount);
        // Kinds 0 and 4 carry a float's bits in the integer: 0x3F800000 is 1.0 and passes, while
        // 0x7F800000 is infinity and aborts.
        if (kind == 0 || kind == 4)
        {
            float f = 0.0f;
            std::memcpy(&f, &value, sizeof f);
            Require(std::isfinite(f));
        }
        return true;
    }

    void SendControllerValue(int, int, bool, bool) override {}
    ZRKPatternRecallInfoReader* GetPatternStore() override { return &store; }
    bool AreControllerEventsBlocked() override { return blocked; }
    int GetControllerLedMode() override { return range; }
    void OnParameterDisplayed() override {}

    std::array<float, kParameterCount> values {};
    ZRKPatternRecallInfoReader store;
    bool blocked = false;
    int range = 3;
};

CheckingProcessor& Processor()
{
    // One store for all inputs: its 38.5 MB are mapped once.
    static CheckingProcessor processor;
    return processor;
}

// The id has no lower bound here, so a negative answer is accepted.
void CheckNote(int id, int note, int velocity)
{
    Require(id < kParameterCount);
    Require(note >= 0 && note <= 255 && velocity >= 0 && velocity <= 255);
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The two leading bytes are read unconditionally below. The upper limit keeps a run to at most
    // 2047 messages.
    if (size < 2 || size > 8192)
        return 0;
    CheckingProcessor& processor = Processor();
    processor.Reset();
    processor.blocked = (data[0] & 1) != 0;
    processor.range = (data[0] & 2) != 0 ? 1 : 3;
    // Every count is bounded by the bytes left.
    std::size_t i = 2;
    // With 20 bytes of input and a count of 200, (20 - 2) / 6 gives 3 parameters.
    const std::size_t parameters = std::min<std::size_t>(data[1], (size - i) / 6);
    for (std::size_t p = 0; p < parameters; ++p, i += 6)
    {
        // Both modulos keep the id inside a listed family: bytes 36 and 40 pick family 1 and
        // offset 8, which is parameter 15.
        const Family& family = kFamilies[data[i] % kFamilies.size()];
        float value = 0.0f;
        std::memcpy(&value, data + i + 2, sizeof value);
        processor.values[static_cast<std::size_t>(family.first + data[i + 1] % family.count)] = value;
    }
    // The parameters may have used up the input, and then there is no count byte to read.
    if (i < size)
    {
        const std::uint8_t count = data[i++];
        const std::size_t steps = std::min<std::size_t>(count, (size - i) / 6);
        for (std::size_t s = 0; s < steps; ++s, i += 6)
        {
            // Masks bring each index into range. The input stores track before step, whereas the
            // setters take step first.
            const int bank = data[i] & 3;
            const int pattern = data[i + 1] & 15;
            const int track = data[i + 2] & 15;
            const int step = data[i + 3] & 63;
            const int value = data[i + 5];
            switch (data[i + 4] % 5)
            {
            case 0: processor.store.SetStepByte0(bank, pattern, step, track, value); break;
            case 1: processor.store.SetStepByte1(bank, pattern, step, track, value); break;
            case 2: processor.store.SetStepPosition(bank, pattern, step, track, value); break;
            case 3: processor.store.SetStepByte3(bank, pattern, step, track, value); break;
            default: processor.store.SetPatternLength(bank, pattern, value); break;
            }
        }
    }

    // The clock restarts and both mappings are built anew, so no message history passes between
    // inputs.
    gNow = 1000;
    KeltoHWItemMapping full(&processor);
    KeltoLEItemMapping le(&processor);
    full.SetClock(&Clock);
    le.SetClock(&Clock);
    for (; i + 4 <= size; i += 4)
    {
        const std::uint8_t control = data[i];
        // The top five bits advance time by 0 to 775 ms. A control byte of 0x6A means 13 steps, or
        // 325 ms, then a note on for the full mapping.
        gNow += 25 * (control >> 3);
        // The cast gives both arms a common base type, so the result is a reference to the chosen
        // mapping and not a copy.
        ZRKHWItemMapping& mapping = (control & 1) != 0 ? static_cast<ZRKHWItemMapping&>(le) : full;
        const int number = data[i + 1];
        const int value = data[i + 2];
        switch ((control >> 1) & 3)
        {
        case 0:
        {
            float out = 0.0f;
            bool relative = false;
            const int id = mapping.MapControlChange(number, static_cast<float>(value), out, relative);
            // A negative id passes, and the output value is then not checked.
            Require(id < kParameterCount);
            if (id >= 0)
                Require(std::isfinite(out));
            break;
        }
        case 1:
        case 2:
        {
            int note = number;
            int velocity = value;
            const int id = mapping.MapNote((control >> 1 & 3) == 1 ? 0x90 : 0x80, note, velocity);
            CheckNote(id, note, velocity);
            break;
        }
        default:
        {
            // Number and pressure are cut to 7 bits because a MIDI message holds no more; notes
            // and control changes above go in as full bytes.
            int pressure = value & 0x7F;
            const int id = mapping.MapAftertouch(juce::MidiMessage::aftertouchChange(1, number & 0x7F, pressure),
                                                 pressure);
            Require(id < kParameterCount);
            Require(pressure >= 0 && pressure <= 127);
            break;
        }
        }
    }
    return 0;
}

KELTO_FUZZ_TARGET(controller_item_mappings, TestOneInput);
