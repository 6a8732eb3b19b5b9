// Seeds: headers of patterns set up through the pattern store, as the store keeps them, with
// the texts the toolbar shows for them.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "editor/sequencer/pattern/PatternSettings.h"
#include "model/ZRKPatternRecallInfoReader.h"

#include <string>

// Writes one input per table row, in the order the target consumes it: five header bytes, three
// length-prefixed texts, then loose choices. Each row goes through the store's setters, and the
// header is read back from the record the store keeps. The texts are derived from that same
// header, so they agree with it. InitPatternStore comes before the first setter.
static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    using namespace Morvane::Kelto;
    ZRKPatternRecallInfoReader store;
    store.InitPatternStore();
    struct Pattern
    {
        int resolution, length, numerator, denominator;
    };
    const Pattern patterns[] = { { 5, 16, 4, 4 }, { 5, 40, 4, 4 }, { 7, 64, 3, 4 }, { 0, 1, 1, 16 }, { 10, 48, 7, 8 } };
    int index = 0;
    for (const Pattern& p : patterns)
    {
        store.SetPatternResolution(0, index, p.resolution);
        store.SetPatternLength(0, index, p.length);
        store.SetPatternTimeBytes(0, index, p.numerator, p.denominator);
        const PatternRecord* record = store.GetPatternToRead(0, index);
        std::string bytes(reinterpret_cast<const char*>(record), 5);
        const PatternSettings::Settings s = PatternSettings::Settings::FromHeader(record != nullptr
                                                                                      ? &record->resolution
                                                                                      : nullptr);
        for (const juce::String& text : { juce::String(s.numerator), juce::String(s.denominator),
                                          juce::String(PatternSettings::ShownBars(s)) })
        {
            // The target takes this byte modulo 12 as the text's size, so texts must stay under 12
            // bytes. They are plain digits, so characters equal bytes: "4" becomes 01 34.
            bytes.push_back(static_cast<char>(text.length()));
            bytes += text.toStdString();
        }
        // Four single-byte choices, 1, 4, 8 and 64, for the target's closing loop, which reads
        // them as signed values.
        bytes += std::string("\x01\x04\x08\x40", 4);
        // The index is also the store slot, so it advances here, after the last use of this row's
        // slot.
        Morvane::Fuzz::WriteBytes(folder / ("pattern-" + std::to_string(index++) + ".bin"), bytes);
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(pattern_toolbar, WriteSeeds);
