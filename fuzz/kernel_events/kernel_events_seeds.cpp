// Writes seed inputs: events as the kernel's writers put them into its event queue (values
// for the host and MIDI learn, incoming MIDI, learn results, the start and end of changes,
// undo and redo, pattern edits, erasures, copies, recording and save requests, ready masks,
// display texts, the kernel's stop), each input with and without an editor.

#include "FuzzRegistry.h"
#include "FuzzInput.h"
#include "FuzzSupport.h"
#include "KernelEventInput.h"

#include "engine/plumbing/AudioKernelProxy.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace Morvane::Kelto;
using Morvane::Quillax::Fuzzing::Append;

namespace {

std::int32_t Bits(float value)
{
    return std::bit_cast<std::int32_t>(value);
}

// Posts an event through the kernel's writer and appends it as the queue hands it out.
void AppendEvent(AudioKernelProxy& proxy, std::vector<std::uint8_t>& out, std::uint32_t word,
                 const std::vector<std::int32_t>& payload)
{
    proxy.PostToGui(word, static_cast<std::int32_t>(4 * payload.size()), payload.data());
    KernelMessage message;
    if (!proxy.PopKernelEvent(message))
        return;
    const auto length = static_cast<std::size_t>(4 + std::max(0, message.ByteCount()));
    Append(out, length, 2);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.words);
    out.insert(out.end(), bytes, bytes + std::min(length, KernelEventFuzz::kSlotBytes));
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    AudioKernelProxy proxy(64, 64, 64);
    using Payload = std::vector<std::int32_t>;
    struct Seed
    {
        float bank, pattern, instrument;
        std::vector<std::pair<std::uint32_t, Payload>> events;
    };
    const std::vector<Seed> seeds = {
        { 0, 0, 0, { { 12u | 40u << 8 | 3u << 24, { Bits(0.25f) } }, { 18u | 0x90u << 8 | 60u << 16 | 100u << 24, {} },
                     { 83u | 24u << 8 | 0u << 16 | 21u << 24, {} }, { 83u | 24u << 8 | 1u << 16 | 64u << 24, {} },
                     { 83u | 3u << 8 | 5u << 16, { 0x6C6C6548, 0x6F } } } },
        { 0, 0, 0, { { 83u | 34u << 8, { 40, Bits(0.2f), Bits(0.0f), 1 } }, { 83u | 34u << 8, { 5, Bits(0.1f), Bits(0.0f) } },
                     { 83u | 35u << 8, { 40, Bits(0.7f) } }, { 83u | 34u << 8, { 6, Bits(1.0f), Bits(1.0f), 1 } },
                     { 83u | 38u << 8, { 1 } }, { 83u | 38u << 8, { 0 } }, { 83u | 13u << 8, {} } } },
        { 1, 4, 0, { { 83u | 41u << 8, { 2, 5, 2, 9, 0, 0, 0, 0 } }, { 83u | 41u << 8, { 3, 0, 3, 2, 0, 0, 0, 0 } },
                     { 83u | 41u << 8, { 3, 2, 2, 1, 3, 0, 2, 7 } } } },
        { 0, 2, 2.0f / 15.0f, { { 83u | 40u << 8, { 1, 2 } }, { 83u | 40u << 8, { 2, 2 } }, { 83u | 40u << 8, { 3, 0 } },
                                { 83u | 40u << 8, { 4, 305 } } } },
        { 0, 0, 0, { { 83u | 39u << 8, { 2, 1 | 2 << 8 | 3 << 16 | 4 << 24, 0, 100, 0 } },
                     { 83u | 39u << 8, { 4, 0 | 1 << 8 | 2 << 16 | 3 << 24, 1, Bits(0.5f), Bits(-2.0f) } },
                     { 83u | 42u << 8, {} }, { 83u | 43u << 8, {} }, { 83u | 37u << 8, { 7 } } } },
        { 0, 0, 0, { { 83u | 20u << 8, {} }, { 90u | 0xFFFFu << 8, {} }, { 93u | 0xFFFFu << 8, {} },
                     { 83u | 47u << 8, { 4, 23 } }, { 83u | 47u << 8, {} } } },
    };
    int n = 0;
    for (const Seed& seed : seeds)
        for (int editor = 0; editor < 2; ++editor)
        {
            std::vector<std::uint8_t> input;
            Append(input, static_cast<std::uint64_t>(editor), 1);
            for (float value : { seed.bank, seed.pattern, seed.instrument })
                Append(input, static_cast<std::uint32_t>(Bits(value)), 4);
            for (const auto& [word, payload] : seed.events)
                AppendEvent(proxy, input, word, payload);
            std::ofstream(std::string(argv[1]) + "/seed-" + std::to_string(n++), std::ios::binary)
                .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
        }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(kernel_events, WriteSeeds);
