#pragma once

// The editor's side of pattern MIDI files: which pattern a gesture means, the default file
// names, the preferences that choose the drum maps, and the report to the views. The file
// format is the model's (model/PatternMidiFile.h). Made on the stack for one operation;
// message thread only.

#include <juce_core/juce_core.h>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKPatternRecallInfoReader;

class PatternMidiFileHelper
{
public:
    // Parameters read and written.
    static constexpr int kAllTracks = 16;
    // A name that leaves nothing once made legal.
    static constexpr const char* kDefaultFileName = "Pattern";

    // The store may be null for ApplyPadDrumMap alone.
    PatternMidiFileHelper(TQGuiInterface* gui, ZRKPatternRecallInfoReader* patternStore);

    // Every track of the pattern (bank or pattern -1: the current one, ParamId::Bank and
    // ParamId::Pattern). An empty path names <Recordings>/<name>_<bank letter><pattern + 1>.mid.
    // The full path written, or empty when nothing was (no store, no folder, a failed write).
    juce::String ExportPattern(const juce::String& path, const juce::String& name, int bank = -1, int pattern = -1);
    // One track (0-15); an empty path names <temp>/<name>_<bank letter><pattern + 1>_T<track + 1>.mid.
    juce::String ExportTrack(const juce::String& path, const juce::String& name, int track, int bank = -1,
                             int pattern = -1);
    // Into the current pattern with the import drum map; GuiMessageKind::MidiImported with (map,
    // numerator, denominator, bars) or (-1, 0, 0, 0), then ReloadTracks of every track, either way.
    bool ImportMidiFile(const juce::String& path);
    // REX loops dropped on the sequencer are not imported there.
    void ImportRexFile(const juce::String& path);
    // The pads' notes by the drum map (0 own, 1 General MIDI, 2 "Addictive"), no note twice,
    // and the fixed controller map; nothing without a preset.
    void ApplyPadDrumMap(int map, const MorvanePreset* preset);

    // The name made fit to be one file name: separators, control characters and ".." become
    // "_"; empty gives "Pattern".
    static juce::String MakeFileNameOfKit(const juce::String& name);
    // "A1" for bank 0, pattern 0.
    static juce::String PatternLabel(int bank, int pattern);

private:
    bool ResolvePattern(int& bank, int& pattern);
    juce::String Export(const juce::String& path, const juce::File& folder, const juce::String& fileName, int bank,
                        int pattern, int track);

    TQGuiInterface* m_gui;
    ZRKPatternRecallInfoReader* m_patternStore;
};

} // namespace Morvane::Kelto
