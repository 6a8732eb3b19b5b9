// Arbitrary bytes as one pattern (header and steps) and as parameter values, played by the
// pattern player for a few hundred blocks while pads and motion are recorded into it and
// patterns are selected from the same values.

#include "FuzzRegistry.h"
#include "PatternPlayerInput.h"

#include "engine/product/PatternBlockReader.h"
#include "engine/product/PatternPlayer.h"
#include "engine/product/ZRKKernelGlobals.h"
#include "interface/ParameterIds.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace Morvane::Kelto;

namespace {

// Plays one decoded pattern for 300 blocks against a host that is just an array of parameter
// values. TestOneInput decodes the input into the shared pattern block and a parameter list, loads
// the list into the host, then starts the player. Before each block the same list is reused as
// arguments for one recording, selection, reset, position or parameter call. Player and host meet
// in the values array, so a parameter set between blocks is there for the player's next read.
class Host : public PatternPlayerHost
{
public:
    // Ids come straight from the input, so both accessors check the range: 0x903C (36924) is past
    // 5383, reads as 0 and is dropped on writing.
    float GetParameter(ParamId id) override { return id >= 0 && id < kIds ? values[static_cast<std::size_t>(id)] : 0.0f; }
    PatternInfoReader* GetPatternReader() override { return reader; }
    void EmitSequencerEvent(std::uint32_t word, float value) override { sink += word + std::bit_cast<std::uint32_t>(value); }
    void SetParameter(ParamId id, float value) override
    {
        if (id >= 0 && id < kIds)
            values[static_cast<std::size_t>(id)] = value;
    }

    static constexpr int kIds = 5384;
    std::array<float, kIds> values{};
    PatternInfoReader* reader = nullptr;
    std::uint32_t sink = 0;
};

PatternBlockReader& Block()
{
    static auto block = std::make_unique<PatternBlockReader>();
    return *block;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    PatternBlockReader& patterns = Block();
    std::uint8_t* pattern = patterns.Header(0, 0);
    // The block outlives a run, and Decode overwrites just as many bytes as the input has left, so
    // steps of the previous input would otherwise remain.
    patterns.ResetPattern(0, 0);
    PatternPlayerInput::Parameter parameters[255];
    const std::size_t count = PatternPlayerInput::Decode(data, size, parameters, 255, pattern);

    ZRKKernelGlobals globals;
    KernelSettingsRecords settings{};
    globals.settings = &settings;
    Host host;
    host.reader = &patterns;
    host.values[ParamId::Tempo] = 1.0f;
    for (std::size_t i = 0; i < count; ++i)
        host.SetParameter(ParamId{parameters[i].id}, parameters[i].value);
    // The swing amount comes from the kernel's settings record.
    settings.first[0] = host.values[3120];
    PatternPlayer player(globals, host);
    player.SelectCurrentPatternFromParameters();
    player.SetNoteRepeat(host.values[3130] != 0.0f, host.values[3131]);
    // Set after the input's values so that they cannot keep playback from starting; the default
    // case below may still change it.
    host.values[ParamId::PlayState] = 1.0f;

    for (int block = 0; block < 300; ++block)
    {
        // With no parameters the array is uninitialised and the modulo would divide by zero, so
        // element 0 is bound here but not read.
        const PatternPlayerInput::Parameter& p = parameters[count > 0 ? static_cast<std::size_t>(block) % count : 0];
        if (count > 0)
        {
            const auto byte = static_cast<std::uint8_t>(p.id);
            switch (block % 7)
            {
            case 0: player.RecordMotion(ParamId{p.id}, p.value); break;
            // The last argument is the low byte of the float's bits, not its rounded value: 100.0f
            // is 0x42C80000 and gives 0.
            case 1: player.RecordPadHit(static_cast<std::uint8_t>(p.id >> 8), byte, static_cast<std::uint8_t>(std::bit_cast<std::uint32_t>(p.value))); break;
            case 2: player.HandlePadRepeat(static_cast<std::uint8_t>(p.id >> 8), byte, static_cast<std::uint8_t>(std::bit_cast<std::uint32_t>(p.value))); break;
            // Masking keeps the first argument in 0-31, and the second spans -64 to 191. Id 0x903C
            // at block 31 gives SelectPattern(28, 80, true).
            case 3: player.SelectPattern(byte & 31, static_cast<int>(p.id >> 8) - 64, (block & 8) != 0); break;
            case 4: player.AddPendingReset(ParamId{p.id}); break;
            case 5: player.SetHostPosition(p.value); break;
            default: host.SetParameter(ParamId{p.id}, p.value); break;
            }
        }
        player.ProcessBlock((block & 16) != 0, (block & 32) != 0);
    }
    return 0;
}

KELTO_FUZZ_TARGET(pattern_player, TestOneInput);
