#include "model/PatternMidiFile.h"

#include "base/core/Log.h"
#include "base/files/MorvaneFindFolder.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/midi/MorvaneMidiManager.h"
#include "engine/product/PatternRecord.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Morvane::Kelto {

namespace {

struct DrumMap
{
    int lowest;
    int highest;
    const int* instruments; // by note - lowest
};

constexpr int kKeltoMap[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 3};
constexpr int kGeneralMidiMap[] = {
    1, 1, 10, 2, 9, 2, 7, 3, 5, 3, 7, 4, 7, 6, 8, 5, 11, 12, 11, 11, 12, 11, 12, 15, 11, // 35-59
    13, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14,                                      // 60-71
    13, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14};                                     // 72-83
constexpr int kAddictiveMap[] = {
    1, 2, 2, 2, 2, 2, 10, 11, 2, 10, 8, 12, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 12, 4, // 36-59
    11, 11, 12, 12, 12, 7, 7, 7, 6, 6, 6, 5, 5, 13, 13, 10, 13, 8, 14, 8, 14, 8, 14, 14}; // 60-83
static_assert(std::size(kKeltoMap) == 76 - 60 + 1);
static_assert(std::size(kGeneralMidiMap) == 83 - 35 + 1);
static_assert(std::size(kAddictiveMap) == 83 - 36 + 1);

bool GetDrumMap(int mapKind, DrumMap& map)
{
    switch (mapKind)
    {
    case kDrumMapKelto: map = {60, 76, kKeltoMap}; return true;
    case kDrumMapGeneralMidi: map = {35, 83, kGeneralMidiMap}; return true;
    case kDrumMapAddictive: map = {36, 83, kAddictiveMap}; return true;
    default: return false;
    }
}

// The first free track among 5-15, then 0-4; -1 when none is.
int FirstFreeTrack(const int tracks[kPatternTracks])
{
    for (int i = 0; i < kPatternTracks; ++i)
    {
        const int t = (i + 5) % kPatternTracks;
        if (tracks[t] == -1)
            return t;
    }
    return -1;
}

// Lanes in the order the export writes their controllers.
constexpr int kExportLaneOrder[kStepLanes] = {2,  1,  0,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                              18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};

constexpr int kControllerLimit = 127;

int ControllerValue(float value)
{
    if (std::isnan(value))
        return 0;
    const float scaled = value * static_cast<float>(kControllerLimit);
    if (scaled <= 0.0f)
        return 0;
    if (scaled >= static_cast<float>(kControllerLimit))
        return kControllerLimit;
    return static_cast<int>(scaled);
}

double TicksPerStep(const PatternRecord& pattern)
{
    return kMidiFileTicksPerQuarter / GetStepsPerQuarter(pattern.resolution);
}

struct ExportNote
{
    double on;
    double off;
    int note;
    juce::uint8 velocity;
};

// The track's trigs as notes one step long, moved by their positions. A file has no time
// before its start: a trig pushed early off the first step plays at tick 0.
void CollectNotes(std::vector<ExportNote>& notes, MorvaneMidiManagerInterface& midi, const PatternRecord& pattern,
                  int track)
{
    const double ticksPerStep = TicksPerStep(pattern);
    const int note = midi.GetNoteOf(kPadNoteParameter + track);
    if (note < 0 || note > 127)
        return;
    const int length = std::min<int>(pattern.length, kPatternSteps);
    for (int i = 0; i < length; ++i)
    {
        const PatternStep& step = pattern.tracks[track][i];
        if (step.trig == 0)
            continue;
        const double t = std::max(0.0, i * ticksPerStep + (step.position - 128) * ticksPerStep / 255.0);
        notes.push_back({t, t + ticksPerStep, note, static_cast<juce::uint8>(std::min<int>(step.trig, 127))});
    }
}

// A note still sounding when the same note starts again ends there: a receiver pairs a
// note-off with whichever of its note-ons is sounding, so the late note-off of the first
// would cut the second short. Two starts of one note at one time are one note, the louder.
// At one time, note-offs go before note-ons.
void AddNotes(juce::MidiMessageSequence& sequence, std::vector<ExportNote>& notes)
{
    std::stable_sort(notes.begin(), notes.end(), [](const ExportNote& a, const ExportNote& b) { return a.on < b.on; });
    std::vector<ExportNote> kept;
    for (const ExportNote& n : notes)
    {
        auto same = std::find_if(kept.rbegin(), kept.rend(),
                                 [&](const ExportNote& k) { return k.on == n.on && k.note == n.note; });
        if (same != kept.rend())
            same->velocity = std::max(same->velocity, n.velocity);
        else
            kept.push_back(n);
    }
    for (std::size_t i = 0; i < kept.size(); ++i)
        for (std::size_t j = i + 1; j < kept.size() && kept[j].on < kept[i].off; ++j)
            if (kept[j].note == kept[i].note)
            {
                kept[i].off = kept[j].on;
                break;
            }
    struct Edge
    {
        double time;
        bool on;
        const ExportNote* note;
    };
    std::vector<Edge> edges;
    for (const ExportNote& n : kept)
    {
        edges.push_back({n.on, true, &n});
        edges.push_back({n.off, false, &n});
    }
    std::stable_sort(edges.begin(), edges.end(),
                     [](const Edge& a, const Edge& b) { return a.time < b.time || (a.time == b.time && !a.on && b.on); });
    for (const Edge& e : edges)
        sequence.addEvent(e.on ? juce::MidiMessage::noteOn(kDrumChannel, e.note->note, e.note->velocity)
                               : juce::MidiMessage::noteOff(kDrumChannel, e.note->note, static_cast<juce::uint8>(0)),
                          e.time);
}

void AddControllers(juce::MidiMessageSequence& sequence, MorvaneMidiManagerInterface& midi,
                    const PatternRecord& pattern, int track)
{
    const double ticksPerStep = TicksPerStep(pattern);
    const int length = std::min<int>(pattern.length, kPatternSteps);
    for (int i = 0; i < length; ++i)
    {
        const PatternStep& step = pattern.tracks[track][i];
        const double start = i * ticksPerStep;
        const std::uint64_t mask = GetLaneMask(step);
        for (int lane : kExportLaneOrder)
        {
            if (((mask >> lane) & 1u) == 0)
                continue;
            const int controller = midi.GetControllerOf(GetLaneParameterId(lane, track));
            if (controller < 0 || controller > kControllerLimit)
                continue;
            for (int k = 0; k < kLaneValues; ++k)
            {
                const float value = GetStepValue(step, lane, k);
                if (value == kEmptyLaneValue)
                    continue;
                sequence.addEvent(juce::MidiMessage::controllerEvent(kDrumChannel, controller, ControllerValue(value)),
                                  start + k * ticksPerStep / kLaneValues);
            }
        }
    }
}

// Time of a tick in quarter notes.
double Quarters(double tick, int ticksPerQuarter)
{
    return tick / ticksPerQuarter;
}

// The numerator and denominator of a time-signature event; false for one that says 0 for
// either (or a denominator beyond what a byte of steps can use).
bool ReadTimeSignature(const juce::MidiMessage& message, int& numerator, int& denominator)
{
    if (!message.isTimeSignatureMetaEvent() || message.getMetaEventLength() < 2)
        return false;
    const juce::uint8* data = message.getMetaEventData();
    numerator = data[0];
    const int power = data[1];
    if (numerator == 0 || power > 7)
        return false;
    denominator = 1 << power;
    return true;
}

// Onset slots of the first pass: the last three onsets of up to 16 notes.
struct OnsetSlot
{
    int note = -1;
    int count = 0;
    double times[3] = {};
};

// The shortest gap between repeats of one note, in quarters; negative when unset.
double FindShortestGap(const juce::MidiMessageSequence& events, int ticksPerQuarter)
{
    OnsetSlot slots[kPatternTracks];
    int notes[kPatternTracks];
    double shortest = -1.0;
    for (int e = 0; e < events.getNumEvents(); ++e)
    {
        const juce::MidiMessage& message = events.getEventPointer(e)->message;
        if (message.isMetaEvent() || !message.isNoteOn())
            continue;
        for (int i = 0; i < kPatternTracks; ++i)
            notes[i] = slots[i].note;
        int slot = -1;
        for (int i = 0; i < kPatternTracks && slot < 0; ++i)
            if (notes[i] == message.getNoteNumber())
                slot = i;
        if (slot < 0)
            slot = FirstFreeTrack(notes);
        if (slot < 0)
            continue;
        OnsetSlot& s = slots[slot];
        s.note = message.getNoteNumber();
        const double t = Quarters(message.getTimeStamp(), ticksPerQuarter);
        if (s.count < 3)
        {
            s.times[s.count++] = t;
            continue;
        }
        const double gap = s.times[1] - s.times[0];
        if (gap != 0.0 && (shortest < 0.0 || gap < shortest))
            shortest = gap;
        s.times[0] = s.times[1];
        s.times[1] = s.times[2];
        s.times[2] = t;
    }
    return shortest;
}

// Resolution and length from the time signature, the track's length in quarters and the
// shortest gap.
void ApplyTimeSignature(MidiImportResult& result, PatternRecord& pattern, int numerator, int denominator,
                        double quarters, double shortest)
{
    result.numerator = numerator;
    result.denominator = denominator;
    // Beats of the signature's note value, raised to whole bars; held far below overflow.
    double beats = std::min(std::trunc(denominator * 0.25 * quarters), 1.0e6);
    double bars = std::ceil(beats / numerator);
    bars = std::max(bars, 1.0);
    beats = bars * numerator;
    result.bars = static_cast<int>(bars);
    const double used = 4.0 / denominator * beats;
    const bool gapSet = shortest >= 0.0;
    int resolution = 5;
    if (used > 16.0 || (gapSet && shortest < 0.25))
    {
        resolution = 7;
        if (used > 32.0 || (gapSet && shortest < 0.125))
            resolution = 9;
    }
    const double steps = GetStepsPerQuarter(resolution) * std::trunc(used + 0.5);
    pattern.resolution = static_cast<std::uint8_t>(resolution);
    pattern.length = static_cast<std::uint8_t>(std::clamp(steps, 1.0, static_cast<double>(kPatternSteps)));
}

} // namespace

juce::MidiFile BuildPatternMidiFile(MorvaneMidiManagerInterface& midi, const PatternRecord& pattern, int track)
{
    juce::MidiMessageSequence sequence;
    sequence.addEvent(juce::MidiMessage::timeSignatureMetaEvent(4, 4), 0.0);
    const int first = track < 0 ? 0 : track;
    const int last = track < 0 ? kPatternTracks - 1 : std::min(track, kPatternTracks - 1);
    std::vector<ExportNote> notes;
    for (int t = first; t <= last; ++t)
        CollectNotes(notes, midi, pattern, t);
    AddNotes(sequence, notes);
    for (int t = first; t <= last; ++t)
        AddControllers(sequence, midi, pattern, t);
    // The track ends where the pattern does (or with a note held past it), so that a loop of
    // the file, and the file read back, is as long as the pattern.
    const double end = std::min<int>(pattern.length, kPatternSteps) * TicksPerStep(pattern);
    sequence.addEvent(juce::MidiMessage::endOfTrack(), std::max(end, sequence.getEndTime()));
    juce::MidiFile file;
    file.setTicksPerQuarterNote(kMidiFileTicksPerQuarter);
    file.addTrack(sequence);
    return file;
}

juce::File ExportPatternToMidiFile(MorvaneMidiManagerInterface& midi, MorvaneFindFolder& folders,
                                   const PatternRecord& pattern, const juce::String& fileName, int track)
{
    juce::File target;
    if (fileName.isEmpty())
    {
        const juce::File folder = folders.GetRecordingsFolder();
        if (folder == juce::File())
        {
            MORVANE_LOG("preset", kLogError, "no export folder for a MIDI file");
            return {};
        }
        target = folder.getChildFile("ZRKExport.mid");
    }
    else
    {
        const juce::String name = fileName.endsWithIgnoreCase(".mid") ? fileName : fileName + ".mid";
        target = juce::File::isAbsolutePath(name) ? juce::File(name)
                                                  : juce::File::getCurrentWorkingDirectory().getChildFile(name);
    }
    const juce::MidiFile file = BuildPatternMidiFile(midi, pattern, track);
    const bool written =
        PresetFiles::WriteFileAtomically(target, [&file](juce::OutputStream& out) { return file.writeTo(out, 1); });
    if (!written)
    {
        MORVANE_LOG("preset", kLogError, "MIDI file not written: ", target.getFullPathName().toStdString());
        return {};
    }
    return target;
}

bool ImportPatternFromMidiFile(MidiImportResult& result, PatternRecord& pattern, const juce::File& file, int mapKind)
{
    std::string bytes;
    if (!PresetFiles::ReadFileBytes(file, bytes, kMaxMidiImportBytes))
    {
        MORVANE_LOG("preset", kLogError, "MIDI file unreadable: ", file.getFullPathName().toStdString());
        return false;
    }
    juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
    return ImportPatternFromMidiStream(result, pattern, in, mapKind);
}

bool ImportPatternFromMidiStream(MidiImportResult& result, PatternRecord& pattern, juce::InputStream& stream,
                                 int mapKind)
{
    juce::MidiFile file;
    if (!file.readFrom(stream))
    {
        MORVANE_LOG("preset", kLogError, "not a MIDI file");
        return false;
    }
    // A negative format counts SMPTE frames; 0 ticks per quarter has no time at all.
    const int ticksPerQuarter = file.getTimeFormat();
    if (ticksPerQuarter <= 0)
    {
        MORVANE_LOG("preset", kLogError, "MIDI file without ticks per quarter note");
        return false;
    }

    FillDefaultPattern(pattern);
    const juce::MidiMessageSequence* events = nullptr;
    for (int t = 0; t < file.getNumTracks() && events == nullptr; ++t)
        if (file.getTrack(t)->getEndTime() != 0.0)
            events = file.getTrack(t);
    if (events == nullptr)
        return true;
    const double quarters = Quarters(events->getEndTime(), ticksPerQuarter);
    const double shortest = FindShortestGap(*events, ticksPerQuarter);

    int tracks[kPatternTracks];
    std::fill(std::begin(tracks), std::end(tracks), -1);
    bool resolutionSet = false;
    bool signatureSeen = false;
    for (int e = 0; e < events->getNumEvents(); ++e)
    {
        const juce::MidiMessage& message = events->getEventPointer(e)->message;
        int numerator = 0;
        int denominator = 0;
        if (!signatureSeen && ReadTimeSignature(message, numerator, denominator))
        {
            signatureSeen = true;
            resolutionSet = true;
            ApplyTimeSignature(result, pattern, numerator, denominator, quarters, shortest);
            continue;
        }
        if (message.isMetaEvent() || !message.isNoteOn())
            continue;
        if (!resolutionSet)
        {
            resolutionSet = true;
            pattern.resolution = kDefaultResolution;
            pattern.length = kPatternSteps;
        }
        const int note = message.getNoteNumber();
        const int track = DrumMapTrackForNote(note, tracks, mapKind);
        if (track < 0)
            continue;
        if (tracks[track] == -1)
            tracks[track] = note;
        const double x = GetStepsPerQuarter(pattern.resolution) * Quarters(message.getTimeStamp(), ticksPerQuarter);
        if (!(x >= 0.0) || x + 0.5 >= pattern.length)
            continue;
        const int step = static_cast<int>(x + 0.5);
        PatternStep& target = pattern.tracks[track][step];
        // A damaged file may carry a data byte above 127; a trig is a velocity.
        target.trig = static_cast<std::uint8_t>(std::min<int>(message.getVelocity(), 127));
        // The fraction of a step past the grid point before it; its low byte, read as a
        // position, is the same offset from the nearest grid point.
        const int offset = static_cast<int>(std::trunc((x - std::trunc(x)) * 255.0 - 128.0));
        target.position = static_cast<std::uint8_t>(offset & 0xFF);
    }
    return true;
}

int DrumMapTrackForNote(int note, const int tracks[kPatternTracks], int mapKind)
{
    for (int t = 0; t < kPatternTracks; ++t)
        if (tracks[t] == note)
            return t;
    DrumMap map;
    if (!GetDrumMap(mapKind, map) || note < map.lowest || note > map.highest)
        return FirstFreeTrack(tracks);
    const int wanted = map.instruments[note - map.lowest] - 1;
    if (tracks[wanted] == -1)
        return wanted;
    auto firstFreeOf = [&](std::initializer_list<int> candidates) {
        for (int t : candidates)
            if (tracks[t] == -1)
                return t;
        return -1;
    };
    int alternative = -1;
    switch (wanted)
    {
    case 2: case 3: case 7: case 10: case 11: alternative = firstFreeOf({11, 10, 7, 14, 15}); break;
    case 4: case 5: case 6: case 12: case 13: alternative = firstFreeOf({12, 13, 6, 5, 4, 14, 15}); break;
    default: break;
    }
    return alternative >= 0 ? alternative : FirstFreeTrack(tracks);
}

int DrumMapNoteForInstrument(int instrument, const int notesTaken[kPatternTracks], int mapKind)
{
    DrumMap map;
    if (!GetDrumMap(mapKind, map))
        return -1;
    auto taken = [&](int note) { return std::find(notesTaken, notesTaken + kPatternTracks, note) != notesTaken + kPatternTracks; };
    for (int note = map.lowest; note < map.highest; ++note)
        if (map.instruments[note - map.lowest] == instrument && !taken(note))
            return note;
    for (int note = map.highest; note >= 0; --note)
        if (!taken(note))
            return note;
    return -1;
}

void FillImportDrumMapChoices(juce::StringArray& list)
{
    list.add("Kelto");
    list.add("General Midi");
    list.add("Addictive");
}

void FillExportDrumMapChoices(juce::StringArray& list)
{
    list.add("Custom");
    list.add("Kelto");
    list.add("General Midi");
}

} // namespace Morvane::Kelto
