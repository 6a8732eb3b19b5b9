// Arbitrary bytes as a MIDI file imported into a pattern (the first byte picks the drum
// map): a pattern that was imported keeps a length of 1-64 and a resolution of 0-10, and
// every placed trig is a velocity.

#include "FuzzRegistry.h"
#include "model/PatternMidiFile.h"

#include "engine/product/PatternRecord.h"

#include <cstdlib>
#include <memory>

using namespace Morvane::Kelto;

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto pattern = std::make_unique<PatternRecord>();
    if (size == 0)
        return 0;
    FillDefaultPattern(*pattern);
    juce::MemoryInputStream in(data + 1, size - 1, false);
    MidiImportResult result;
    if (!ImportPatternFromMidiStream(result, *pattern, in, data[0] % 4))
        return 0;
    if (pattern->length < 1 || pattern->length > kPatternSteps || pattern->resolution > 10)
        std::abort();
    for (const auto& track : pattern->tracks)
        for (const PatternStep& step : track)
            if (step.trig > 127)
                std::abort();
    return 0;
}

KELTO_FUZZ_TARGET(midi_import, TestOneInput);
