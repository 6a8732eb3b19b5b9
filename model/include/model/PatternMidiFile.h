#pragma once

// Patterns to and from Standard MIDI Files, with the three drum maps that relate MIDI notes
// to the 16 instruments (map kinds: 0 "Kelto", 1 "General Midi", 2 "Addictive").
//
// The export writes a format-1 file of 480 ticks per quarter note: a 4/4 time signature,
// each exported track's trigs as notes on channel 10 (the instrument's pad note; one step
// long, or up to where the same note starts again; moved by the step position, never before
// tick 0) and its automation lanes as controllers where the lane's parameter is mapped to
// one; the track ends at the pattern's end (or its last note-off, if later). The import reads the first track that has events into
// a reset pattern, choosing resolution and length from the file's time signature and its
// shortest repeat of a note.

#include "interface/ParameterIds.h"
#include "interface/PatternRecord.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace Morvane {
class MorvaneFindFolder;
class MorvaneMidiManagerInterface;
} // namespace Morvane

namespace Morvane::Kelto {

enum DrumMapKind : int
{
    kDrumMapKelto = 0,
    kDrumMapGeneralMidi = 1,
    kDrumMapAddictive = 2,
};

constexpr int kMidiFileTicksPerQuarter = 480;
constexpr int kDrumChannel = 10;
// The pad trigger parameters carry the instruments' notes: 3046 + track.
constexpr int kPadNoteParameter = ParamId::PadTrigger1.value;
constexpr int kMaxMidiImportBytes = 4 << 20;

// Filled by an import whose file holds a time signature; kept otherwise.
struct MidiImportResult
{
    int numerator = 4;
    int denominator = 4;
    int bars = 1;
};

// The file of one track (0-15), or of all 16 for -1, as the export writes it.
juce::MidiFile BuildPatternMidiFile(MorvaneMidiManagerInterface& midi, const PatternRecord& pattern, int track);

// Writes the file: an empty name means "ZRKExport.mid" in the folder finder's Recordings
// folder; ".mid" is appended unless the name ends in it (in any case). The file is written
// beside the target and replaces it only when complete. The file written, or an empty File
// when it could not be (the target is then as it was).
juce::File ExportPatternToMidiFile(MorvaneMidiManagerInterface& midi, MorvaneFindFolder& folders,
                                   const PatternRecord& pattern, const juce::String& fileName, int track);

// False for a file that cannot be read (or is larger than kMaxMidiImportBytes) or counts
// time in SMPTE frames: the pattern is then untouched. Otherwise the pattern is reset and
// filled.
bool ImportPatternFromMidiFile(MidiImportResult& result, PatternRecord& pattern, const juce::File& file, int mapKind);
bool ImportPatternFromMidiStream(MidiImportResult& result, PatternRecord& pattern, juce::InputStream& stream,
                                 int mapKind);

// The track (0-15) an imported note goes to, given the note each track holds (-1 free);
// -1 when none is left.
int DrumMapTrackForNote(int note, const int tracks[kPatternTracks], int mapKind);
// The map's note for an instrument (1-16) that is not among the notes taken (-1 unused);
// -1 when there is none or the map kind is unknown.
int DrumMapNoteForInstrument(int instrument, const int notesTaken[kPatternTracks], int mapKind);

void FillImportDrumMapChoices(juce::StringArray& list);
void FillExportDrumMapChoices(juce::StringArray& list);

} // namespace Morvane::Kelto
