/*
 * Exports patterns to MIDI files, imports a MIDI file into the current pattern, and maps notes and
 * controllers onto the pads. Both export calls first settle bank and pattern, then build a default
 * file name and hand over to one shared routine that picks the target and has the model write it.
 * Import takes bank, pattern and drum map from the stored parameters and announces its outcome
 * through GUI messages. The GUI and the pattern store are held as plain pointers that may be null;
 * they are tested at the time of use, and the MIDI manager is looked up afresh for each call.
 */
#include "editor/shell/presets/PatternMidiFileHelper.h"

#include "base/messages/EditorMessages.h"
#include "base/core/Log.h"
#include "base/files/MorvaneFindFolder.h"
#include "base/messages/TQGuiInterface.h"
#include "base/midi/MorvaneMidiManager.h"
#include "interface/ParameterIds.h"
#include "model/PatternMidiFile.h"
#include "model/ZRKPatternRecallInfoReader.h"

#include <array>
#include <cmath>

namespace Morvane::Kelto {

namespace {

constexpr const char* kMidiFileLog = "gui";

// Controllers 0-127 in runs of 16, each run onto 16 consecutive parameters starting here:
// volumes, pans, then the six assignable parameters of the pads.
constexpr std::array<ParamId, 8> kControllerRunStarts = { ParamId::MixerInstTrack1Volume1,
                                                      ParamId::MixerInstTrack1Pan1,
                                                      ParamId::Instrument1Param1,
                                                      ParamId::Instrument1Param2,
                                                      ParamId::Instrument1Param3,
                                                      ParamId::Instrument1Param4,
                                                      ParamId::Instrument1Param5,
                                                      ParamId::Instrument1Param6 };

int ReadInt(TQGuiInterface& gui, ParamId id)
{
    return static_cast<int>(gui.GetParameterValue(id));
}

} // namespace

PatternMidiFileHelper::PatternMidiFileHelper(TQGuiInterface* gui, ZRKPatternRecallInfoReader* patternStore)
    : m_gui(gui), m_patternStore(patternStore)
{
}

juce::String PatternMidiFileHelper::MakeFileNameOfKit(const juce::String& name)
{
    juce::String legal;
    for (const juce::juce_wchar c : name)
    {
        // Each refused character becomes one underscore, so the length stays the same here:
        // "a/b\c" gives "a_b_c". Control characters and DEL count as refused too.
        const bool illegal = c < 32 || c == 127 || juce::String("/\\:*?\"<>|").containsChar(c);
        legal += illegal ? juce::juce_wchar('_') : c;
    }
    // Kept inside the folder: no parent steps, no home folder.
    while (legal.contains(".."))
        legal = legal.replace("..", "_");
    // By now the slashes and double dots are gone: "../../etc/x" has become ".._.._etc_x" and then
    // "____etc_x". Only a leading tilde is still left to replace.
    if (legal.startsWithChar('~'))
        legal = "_" + legal.substring(1);
    // The trim serves the blank test only; a name with other characters keeps its outer spaces.
    return legal.trim().isEmpty() ? juce::String(kDefaultFileName) : legal;
}

juce::String PatternMidiFileHelper::PatternLabel(int bank, int pattern)
{
    // Bank 3 and pattern 15 give "D16". Both must already be in range, so callers run
    // ResolvePattern first.
    return juce::String::charToString(static_cast<juce::juce_wchar>('A' + bank)) + juce::String(pattern + 1);
}

// Both arguments are read and written: -1 goes in as "the current one" and comes out as a real
// index. On false the caller must not use them.
bool PatternMidiFileHelper::ResolvePattern(int& bank, int& pattern)
{
    if (m_gui == nullptr)
        return false;
    if (bank == -1)
        bank = ReadInt(*m_gui, ParamId::Bank);
    // A given pattern is cut to its low byte, so 259 becomes 3, while -1 is tested first because
    // the mask would turn it into 255.
    pattern = pattern == -1 ? ReadInt(*m_gui, ParamId::Pattern) : (pattern & 0xFF);
    // The range test comes after the substitution, so values read from the parameters are checked
    // as well as those passed in.
    if (bank < 0 || bank >= kPatternBanks || pattern < 0 || pattern >= kPatternsPerBank)
    {
        MORVANE_LOG(kMidiFileLog, kLogError, "no pattern ", bank, " ", pattern, " to export");
        return false;
    }
    return true;
}

// Expects bank and pattern already resolved. A track of -1 stands for the whole pattern, and an
// empty answer means nothing was exported.
juce::String PatternMidiFileHelper::Export(const juce::String& path, const juce::File& folder,
                                           const juce::String& fileName, int bank, int pattern, int track)
{
    MorvaneMidiManagerInterface* midi = m_gui != nullptr ? m_gui->GetMidiManager() : nullptr;
    MorvaneFindFolder* folders = MorvaneFindFolder::GetInstance();
    if (m_patternStore == nullptr || midi == nullptr || folders == nullptr)
        return {};
    juce::String target = path;
    // The folder and default name matter only without an explicit path, so a missing folder does
    // not stop an export to a chosen file.
    if (target.isEmpty())
    {
        // An unresolved folder would put the file beside the host's working folder.
        if (folder == juce::File())
        {
            MORVANE_LOG(kMidiFileLog, kLogError, "no folder to export a MIDI file into");
            return {};
        }
        target = folder.getChildFile(fileName).getFullPathName();
    }
    const PatternRecord* record = m_patternStore->GetPatternToRead(bank, pattern);
    if (record == nullptr)
        return {};
    // The answer is the path the model reports, not the target passed in, because the two can
    // differ: a chosen "mine" comes back as "mine.mid".
    const juce::File written = ExportPatternToMidiFile(*midi, *folders, *record, target, track);
    return written == juce::File() ? juce::String() : written.getFullPathName();
}

juce::String PatternMidiFileHelper::ExportPattern(const juce::String& path, const juce::String& name, int bank,
                                                  int pattern)
{
    // Resolving has to come before the name is built, since the label and the export both use the
    // substituted values. The parameters are copies, so the caller's own variables stay as they
    // were.
    if (!ResolvePattern(bank, pattern))
        return {};
    MorvaneFindFolder* folders = MorvaneFindFolder::GetInstance();
    const juce::File folder = folders != nullptr ? folders->GetRecordingsFolder() : juce::File();
    return Export(path, folder, MakeFileNameOfKit(name) + "_" + PatternLabel(bank, pattern) + ".mid", bank, pattern,
                  -1);
}

juce::String PatternMidiFileHelper::ExportTrack(const juce::String& path, const juce::String& name, int track,
                                                int bank, int pattern)
{
    // Tracks count from 0 here but from 1 in the file name, so track 2 is written as "_T3".
    if (track < 0 || track >= kPatternTracks)
    {
        MORVANE_LOG(kMidiFileLog, kLogError, "no track ", track, " to export");
        return {};
    }
    if (!ResolvePattern(bank, pattern))
        return {};
    MorvaneFindFolder* folders = MorvaneFindFolder::GetInstance();
    const juce::File folder = folders != nullptr ? folders->GetTempFolder() : juce::File();
    return Export(path, folder,
                  MakeFileNameOfKit(name) + "_" + PatternLabel(bank, pattern) + "_T" + juce::String(track + 1) + ".mid",
                  bank, pattern, track);
}

bool PatternMidiFileHelper::ImportMidiFile(const juce::String& path)
{
    // Without a GUI there are neither parameters to read nor anyone to report to, so this is the
    // one failure that sends no message.
    if (m_gui == nullptr)
        return false;
    const int bank = ReadInt(*m_gui, ParamId::Bank);
    const int pattern = ReadInt(*m_gui, ParamId::Pattern);
    const int map = ReadInt(*m_gui, ParamId::MidiImportDrumMap);

    MidiImportResult result;
    PatternRecord* record = nullptr;
    // Out-of-range parameters leave the record null, which the next step treats as a failed import
    // rather than an early return, so the report still goes out.
    if (m_patternStore != nullptr && bank >= 0 && bank < kPatternBanks && pattern >= 0 && pattern < kPatternsPerBank)
        record = m_patternStore->GetPattern(bank, pattern);
    // The order matters: the record is dereferenced only once known to be non-null, and juce::File
    // is built only from an absolute path, as it expects.
    const bool imported = record != nullptr && juce::File::isAbsolutePath(path)
                          && ImportPatternFromMidiFile(result, *record, juce::File(path), map);

    // Four integers: drum map, numerator, denominator and bars. A map of -1 marks failure, with
    // zeros in the other three.
    auto report = std::make_unique<TQGuiMessage>(TQGuiMessage::Values::kInteger, 4);
    report->m_ints = imported ? std::vector<std::int32_t> { map, result.numerator, result.denominator, result.bars }
                              : std::vector<std::int32_t> { -1, 0, 0, 0 };
    m_gui->SendGuiMessage(ToInt(GuiMessageKind::MidiImported), std::move(report), false);

    // Sent after failures too, and always behind the import report, so listeners see the two in a
    // fixed order.
    SendEditorMessage(*m_gui, ReloadTracksMessage { kAllTracks }, false);
    return imported;
}

void PatternMidiFileHelper::ImportRexFile(const juce::String& /*path*/) {}

void PatternMidiFileHelper::ApplyPadDrumMap(int map, const MorvanePreset* preset)
{
    MorvaneMidiManagerInterface* midi = m_gui != nullptr ? m_gui->GetMidiManager() : nullptr;
    if (preset == nullptr || midi == nullptr)
        return;
    // Holds the notes given out so far, with -1 for pads not reached yet. It is passed to each
    // lookup so that a pad's note can depend on those of the pads before it.
    int taken[kPatternTracks];
    std::fill(std::begin(taken), std::end(taken), -1);
    for (int pad = 0; pad < kPatternTracks; ++pad)
    {
        const int note = DrumMapNoteForInstrument(pad + 1, taken, map);
        taken[pad] = note;
        // A pad for which the map has no note keeps the mapping it had.
        if (note != -1)
            midi->SetNoteMapping(note, ParamId::PadTrigger1 + pad);
    }
    // Controller 20 falls in run 1 (20 / 16) at offset 4 (20 % 16), so it drives the fifth pad's
    // pan. This relies on the parameter ids within a run being consecutive.
    for (int controller = 0; controller < 128; ++controller)
        midi->SetControllerMapping(controller, kControllerRunStarts[static_cast<std::size_t>(controller / 16)]
                                                   + controller % 16);
}

} // namespace Morvane::Kelto
