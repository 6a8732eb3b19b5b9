// Seeds for the MIDI import target: patterns written by our export (all tracks and one,
// with motion mapped to controllers), and small files with time signatures, each led by
// the byte that picks the drum map.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "model/PatternMidiFile.h"

#include "base/midi/MorvaneMidiManager.h"
#include "engine/product/PatternRecord.h"

#include <memory>

namespace {

// Builds patterns and a small hand-made sequence, turns them into MIDI files and writes each
// behind a leading drum map byte. The note and controller mappings are set on the MIDI manager
// before the export, which is given that manager.
void WriteFile(const std::filesystem::path& path, int mapKind, const juce::MidiFile& file)
{
    juce::MemoryOutputStream out;
    // The target takes its first byte modulo 4 as the drum map and imports the rest, so this byte
    // must precede the file.
    out.writeByte(static_cast<char>(mapKind));
    file.writeTo(out, 1);
    Morvane::Fuzz::WriteBytes(path, Morvane::Fuzz::ToStd(out));
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Morvane::Fuzz::InitialiseJuce();
    using namespace Morvane::Kelto;
    Morvane::MorvaneMidiManager midi;
    for (int t = 0; t < kPatternTracks; ++t)
        midi.SetNoteMapping(36 + t, kPadNoteParameter + t);
    midi.SetControllerMapping(7, GetLaneParameterId(2, 0));

    auto pattern = std::make_unique<PatternRecord>();
    FillDefaultPattern(*pattern);
    // Tracks start on step 0, 1 or 2 and fill every third step: track 1 gets steps 1, 4, 7, 10 and
    // 13, at velocity 45.
    for (int t = 0; t < kPatternTracks; ++t)
        for (int s = t % 3; s < 16; s += 3)
        {
            pattern->tracks[t][s].trig = static_cast<std::uint8_t>(40 + 5 * t);
            pattern->tracks[t][s].position = static_cast<std::uint8_t>(100 + 4 * s);
        }
    SetStepValue(pattern->tracks[0][0], 2, 0, 0.5f);
    SetStepValue(pattern->tracks[0][0], 2, 2, 1.0f);
    // Bit 2 matches the 2 passed to SetStepValue and to GetLaneParameterId above; change them
    // together.
    SetLaneMask(pattern->tracks[0][0], 1u << 2);
    WriteFile(folder / "all-tracks", kDrumMapGeneralMidi, BuildPatternMidiFile(midi, *pattern, -1));
    WriteFile(folder / "one-track", kDrumMapKelto, BuildPatternMidiFile(midi, *pattern, 0));

    juce::MidiFile threeFour;
    threeFour.setTicksPerQuarterNote(96);
    juce::MidiMessageSequence sequence;
    sequence.addEvent(juce::MidiMessage::timeSignatureMetaEvent(3, 4), 0);
    // At 96 ticks per quarter, 48 ticks is an eighth note, so six notes fill one 3/4 bar: 6 * 48 =
    // 3 * 96.
    for (int i = 0; i < 6; ++i)
        sequence.addEvent(juce::MidiMessage::noteOn(10, 42 + i % 3, static_cast<juce::uint8>(90)), 48.0 * i);
    threeFour.addTrack(sequence);
    WriteFile(folder / "three-four", kDrumMapAddictive, threeFour);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(midi_import, WriteSeeds);
