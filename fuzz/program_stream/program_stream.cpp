// Arbitrary bytes as a program's stored block: read into a program, compared with it, and
// the program written again. What the program then writes is read back twice: from the
// second pass on the stream must not change (the first pass may differ: records the input
// left unused fall back to defaults, some of which are in use).

#include "FuzzRegistry.h"
#include "model/ZRKProgramPreset.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using Morvane::Kelto::ProgramStreamBuffer;
using Morvane::Kelto::ZRKProgramPreset;

namespace {

// Reads the stream into the program reset to its defaults and writes it again.
int Reread(ZRKProgramPreset& program, const ProgramStreamBuffer& stream, int length, ProgramStreamBuffer& out)
{
    program.ResetToDefaults(true);
    if (program.LoadFromBuffer(stream.data(), length) != 0)
        std::abort();
    return program.WriteToBuffer(out);
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One program per input: what an input leaves behind never reaches the next one.
    auto program = std::make_unique<ZRKProgramPreset>();
    juce::MemoryInputStream in(data, size, false);
    program->LoadFromStream(&in);
    juce::MemoryInputStream again(data, size, false);
    program->MatchesStream(&again);

    auto first = std::make_unique<ProgramStreamBuffer>();
    const int length = program->WriteToBuffer(*first);
    if (length < 9 || length > Morvane::Kelto::kProgramStreamMaxBytes)
        std::abort();

    auto second = std::make_unique<ProgramStreamBuffer>();
    auto third = std::make_unique<ProgramStreamBuffer>();
    const int secondLength = Reread(*program, *first, length, *second);
    const int thirdLength = Reread(*program, *second, secondLength, *third);
    if (thirdLength != secondLength ||
        std::memcmp(second->data(), third->data(), static_cast<std::size_t>(secondLength)) != 0)
        std::abort();
    return 0;
}

KELTO_FUZZ_TARGET(program_stream, TestOneInput);
