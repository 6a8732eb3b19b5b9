/*
 * Tests turning a step pattern into a MIDI file and reading one back, together with the drum maps
 * that tie notes to tracks. Fakes supply the pad notes, the controllers and the recordings folder,
 * so results depend only on what a test sets. Exports are checked both as JUCE message sequences
 * and as raw bytes, which show what a receiver would really get. Imports go through a file written
 * to memory, or to disk for the round trip, and are checked against the resulting pattern. Times
 * are in ticks, 480 to a quarter note unless a test passes another value.
 */
#include "model/PatternMidiFile.h"
#include "model/ZRKPatternRecallInfoReader.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/midi/MorvaneMidiManager.h"
#include "engine/product/PatternRecord.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

namespace Morvane::Kelto {
namespace {

// Notes and controllers as a test sets them.
class FakeMidiManager : public MorvaneMidiManager
{
public:
    // A parameter that is not in the map answers -1, which stands for no note. Erasing an entry is
    // thus enough to silence a pad.
    int GetNoteOf(int parameterId) override
    {
        const auto it = notes.find(parameterId);
        return it != notes.end() ? it->second : -1;
    }
    int GetControllerOf(int parameterId) override
    {
        const auto it = controllers.find(parameterId);
        return it != controllers.end() ? it->second : -1;
    }
    std::map<int, int> notes;
    std::map<int, int> controllers;
};

class FakeFolders : public MorvaneFindFolder
{
public:
    explicit FakeFolders(const juce::File& base) : MorvaneFindFolder(base.getFullPathName()) {}
    // The folder is a default File until a test sets it, and an export without a path then has
    // nowhere to write.
    juce::File GetRecordingsFolder() override { return recordings; }
    juce::File recordings;
};

struct Event
{
    double time;
    juce::MidiMessage message;
};

std::vector<Event> Events(const juce::MidiMessageSequence& sequence)
{
    std::vector<Event> events;
    for (int i = 0; i < sequence.getNumEvents(); ++i)
        events.push_back({sequence.getEventPointer(i)->message.getTimeStamp(), sequence.getEventPointer(i)->message});
    return events;
}

// One event of a track as its bytes say: absolute tick, status (running status resolved; 0xFF
// for meta events), the two data bytes or the meta type.
struct RawEvent
{
    long tick;
    int status;
    int data1;
    int data2;
};

// Each byte carries seven bits, highest first, and a set top bit means another byte follows: 0x87
// 0x40 is 7 * 128 + 64 = 960. The pointer is passed by reference and ends just past the number, or
// at the end of the data if that is cut short.
int ReadVariableLength(const juce::uint8*& p, const juce::uint8* end)
{
    int value = 0;
    while (p < end)
    {
        const int byte = *p++;
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            break;
    }
    return value;
}

// The first track of a written file, read byte by byte; empty when the bytes are not a
// one-track header followed by a track chunk that ends with its end-of-track event.
std::vector<RawEvent> ReadFirstTrack(const juce::MidiFile& file)
{
    juce::MemoryOutputStream out;
    // 22 bytes are the least a file can have here: 14 for the header chunk and 8 for the name and
    // length of the track chunk. Checking this first makes the fixed offsets below valid to read.
    if (!file.writeTo(out, 1) || out.getDataSize() < 22)
        return {};
    const auto* bytes = static_cast<const juce::uint8*>(out.getData());
    auto big32 = [](const juce::uint8* b) { return (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]; };
    if (std::memcmp(bytes, "MThd", 4) != 0 || big32(bytes + 4) != 6 || std::memcmp(bytes + 14, "MTrk", 4) != 0)
        return {};
    const juce::uint8* p = bytes + 22;
    const juce::uint8* end = p + big32(bytes + 18);
    // The length comes from the file, so it is checked against the bytes there are before the loop
    // relies on it.
    if (end > bytes + out.getDataSize())
        return {};
    std::vector<RawEvent> events;
    long tick = 0;
    int running = 0;
    while (p < end)
    {
        // Each event stores only its distance from the one before, so the absolute tick is a
        // running sum.
        tick += ReadVariableLength(p, end);
        // A byte below 0x80 is already data: the event reuses the previous status, and the pointer
        // must stay where it is.
        int status = *p;
        if (status >= 0x80)
            ++p;
        else
            status = running;
        if (status == 0xFF)
        {
            const int type = *p++;
            const int length = ReadVariableLength(p, end);
            p += length;
            events.push_back({tick, 0xFF, type, 0});
            // A meta event ends running status, so a following event has to bring its own status
            // byte.
            running = 0;
            continue;
        }
        running = status;
        const int data1 = *p++;
        // The mask matches statuses 0xC0 to 0xDF, program change and channel pressure, which carry
        // one data byte. Reading a second one would throw every later event out of step.
        const int data2 = (status & 0xE0) == 0xC0 ? 0 : *p++;
        events.push_back({tick, status, data1, data2});
    }
    // The events must use up exactly the length stated, and the last must be the end-of-track
    // event (0x2F). An empty result therefore means a malformed track, and callers assert against
    // it.
    if (p != end || events.empty() || events.back().status != 0xFF || events.back().data1 != 0x2F)
        return {};
    return events;
}

class PatternMidiFileTest : public ::testing::Test
{
protected:
    PatternMidiFileTest()
    {
        FillDefaultPattern(*m_pattern);
        // Pad t plays note 60 + t, the same notes as the Kelto drum map. An exported pattern
        // therefore comes back on its own tracks when imported with that map.
        for (int t = 0; t < 16; ++t)
            m_midi.notes[kPadNoteParameter + t] = 60 + t;
    }

    PatternRecord& Pattern() { return *m_pattern; }

    // Reads a file made of the events, in the given ticks per quarter note.
    bool Import(const std::vector<Event>& events, int mapKind, int ticksPerQuarter = 480, bool withEmptyFirstTrack = false)
    {
        juce::MidiFile file;
        file.setTicksPerQuarterNote(ticksPerQuarter);
        if (withEmptyFirstTrack)
            file.addTrack(juce::MidiMessageSequence());
        juce::MidiMessageSequence sequence;
        // addEvent adds the given time to the message's own timestamp. The messages here are built
        // with timestamp 0, so the event lands at e.time.
        for (const Event& e : events)
            sequence.addEvent(e.message, e.time);
        file.addTrack(sequence);
        juce::MemoryOutputStream out;
        file.writeTo(out, 1);
        // The stream reads the bytes in place without copying them, so out has to outlive in.
        juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);
        return ImportPatternFromMidiStream(m_result, *m_pattern, in, mapKind);
    }

    static Event Note(double time, int note, int velocity = 100)
    {
        return {time, juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(velocity))};
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    FakeMidiManager m_midi;
    std::unique_ptr<PatternRecord> m_pattern = std::make_unique<PatternRecord>();
    MidiImportResult m_result;
};

TEST_F(PatternMidiFileTest, TrigsBecomeNotesMovedByTheirPosition)
{
    // At the default resolution a step lasts 120 ticks, so step 2 starts at 240 and its note ends
    // at 360. Position 128 is the middle and adds no shift.
    Pattern().tracks[0][2].trig = 100;
    const auto events = Events(*BuildPatternMidiFile(m_midi, Pattern(), 0).getTrack(0));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(events[0].message.isTimeSignatureMetaEvent());
    int numerator = 0;
    int denominator = 0;
    events[0].message.getTimeSignatureInfo(numerator, denominator);
    EXPECT_EQ(numerator, 4);
    EXPECT_EQ(denominator, 4);
    EXPECT_EQ(events[0].time, 0.0);
    EXPECT_TRUE(events[1].message.isNoteOn());
    EXPECT_EQ(events[1].message.getChannel(), 10);
    EXPECT_EQ(events[1].message.getNoteNumber(), 60);
    EXPECT_EQ(events[1].message.getVelocity(), 100);
    EXPECT_EQ(events[1].time, 240.0);
    EXPECT_TRUE(events[2].message.isNoteOff());
    EXPECT_EQ(events[2].time, 360.0);

    // The shift is (position - 128) * 120 / 255 ticks, here 32 * 120 / 255 = 15.06. The note-off
    // moves along with the note-on, so the length stays 120.
    Pattern().tracks[0][2].position = 160;
    const auto moved = Events(*BuildPatternMidiFile(m_midi, Pattern(), 0).getTrack(0));
    EXPECT_NEAR(moved[1].time - 240.0, 15.06, 0.01);
    EXPECT_NEAR(moved[2].time - 360.0, 15.06, 0.01);

    // A track without a note writes none; only the asked track is written.
    m_midi.notes.erase(kPadNoteParameter);
    Pattern().tracks[1][0].trig = 50;
    // Track 0 still has its trig but no longer a note, and track 1 was not asked for, so no note
    // events remain. Passing -1 asks for all tracks.
    EXPECT_EQ(Events(*BuildPatternMidiFile(m_midi, Pattern(), 0).getTrack(0)).size(), 2u);
    const auto all = Events(*BuildPatternMidiFile(m_midi, Pattern(), -1).getTrack(0));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].message.getNoteNumber(), 61);
}

// What a receiver hears from the written bytes: each note-on at its step's tick (moved by its
// position, never before the start), each note ended before the same note starts again, and
// the track as long as the pattern.
TEST_F(PatternMidiFileTest, WrittenTicksFollowTheStepsAndNotesNeverOverlap)
{
    struct Trig
    {
        int track, step, position;
    };
    // Onsets are rounded to whole ticks: step 2 at position 200 is 240 + 33.88 = 274, and step 3
    // at position 0 is 360 - 60.24 = 300. The first note would last until 394, so it has to be cut
    // at 300. When two trigs of one note land on the same tick, only one onset is expected.
    const struct
    {
        const char* what;
        int resolution, length;
        std::vector<Trig> trigs;
        std::vector<std::pair<int, long>> onsets; // (note, tick) in file order
        long endTick;
    } rows[] = {
        {"a trig pushed early off the first step starts at 0; the rest stay on their steps", 5, 16,
         {{0, 0, 0}, {0, 4, 128}, {1, 8, 128}}, {{60, 0}, {60, 480}, {61, 960}}, 1920},
        {"early trigs after trigs of the same note", 5, 16,
         {{0, 2, 200}, {0, 3, 0}, {0, 5, 128}, {0, 6, 0}}, {{60, 274}, {60, 300}, {60, 600}, {60, 660}}, 1920},
        {"a late trig and an early one of the same note at one time", 5, 16, {{0, 2, 255}, {0, 3, 0}}, {{60, 300}}, 1920},
        {"two pads on one note", 5, 16, {{0, 0, 128}, {15, 0, 200}}, {{60, 0}, {60, 34}}, 1920},
        {"two pads on one note at one time", 5, 16, {{0, 4, 128}, {15, 4, 128}}, {{60, 480}}, 1920},
        {"a pattern whose last trigs leave its second half silent", 5, 32, {{0, 0, 128}, {0, 15, 128}},
         {{60, 0}, {60, 1800}}, 3840},
        {"a note held past the last step ends the track", 5, 4, {{0, 3, 255}}, {{60, 420}}, 540},
        {"every step of a long pattern at a triplet resolution", 4, 64, {}, {}, 64 * 160},
        {"every step of a long pattern at the finest resolution", 10, 64, {}, {}, 64 * 15},
    };
    // Pad 15 now shares note 60 with pad 0, which lets two different tracks collide on one note.
    m_midi.notes[kPadNoteParameter + 15] = 60;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // The pattern is shared by all rows, so it is reset to keep the trigs of the previous row
        // out.
        FillDefaultPattern(Pattern());
        Pattern().resolution = static_cast<std::uint8_t>(row.resolution);
        Pattern().length = static_cast<std::uint8_t>(row.length);
        std::vector<std::pair<int, long>> expected = row.onsets;
        if (row.trigs.empty())
        {
            // Rows without trigs stand for a trig on every step. The tick length follows from the
            // end: 64 * 160 over 64 steps gives 160 at resolution 4, and resolution 10 gives 15,
            // so rounding errors would add up visibly over the pattern.
            const long ticksPerStep = row.endTick / row.length;
            for (int step = 0; step < row.length; ++step)
            {
                Pattern().tracks[2][step].trig = 90;
                expected.emplace_back(62, step * ticksPerStep);
            }
        }
        for (const Trig& trig : row.trigs)
        {
            Pattern().tracks[trig.track][trig.step].trig = 100;
            Pattern().tracks[trig.track][trig.step].position = static_cast<std::uint8_t>(trig.position);
        }

        const std::vector<RawEvent> events = ReadFirstTrack(BuildPatternMidiFile(m_midi, Pattern(), -1));
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().tick, 0);
        EXPECT_EQ(events.front().status, 0xFF);
        EXPECT_EQ(events.front().data1, 0x58) << "the time signature leads";
        // The end-of-track event carries the pattern's length. In the row of 32 steps it must sit
        // at 3840, although the last note starts at 1800.
        EXPECT_EQ(events.back().tick, row.endTick);
        std::vector<std::pair<int, long>> onsets;
        std::map<int, int> sounding;
        for (const RawEvent& e : events)
        {
            const bool on = e.status == 0x99 && e.data2 != 0;
            // A note-on with velocity 0 also counts as a note-off, as the MIDI standard has it.
            // Both statuses are for channel 10.
            const bool off = e.status == 0x89 || (e.status == 0x99 && e.data2 == 0);
            if (on)
            {
                onsets.emplace_back(e.data1, e.tick);
                // The count must be 0 before a note starts and 1 before it ends, which catches
                // overlapping notes as well as stray note-offs.
                EXPECT_EQ(sounding[e.data1]++, 0) << "note " << e.data1 << " starts again at " << e.tick;
            }
            else if (off)
                EXPECT_EQ(sounding[e.data1]--, 1) << "note " << e.data1 << " ends at " << e.tick << " unsounded";
            else
                EXPECT_TRUE(e.status == 0xFF) << "status " << e.status;
        }
        for (const auto& [note, count] : sounding)
            EXPECT_EQ(count, 0) << "note " << note << " never ends";
        EXPECT_EQ(onsets, expected);
    }

    // Read back, the silent second half stays part of the pattern.
    FillDefaultPattern(Pattern());
    // Only the first step sounds, so the 32 steps can be recovered only from the end of the track:
    // 3840 ticks are two bars of 1920.
    Pattern().length = 32;
    Pattern().tracks[0][0].trig = 100;
    juce::MemoryOutputStream out;
    ASSERT_TRUE(BuildPatternMidiFile(m_midi, Pattern(), 0).writeTo(out, 1));
    juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);
    auto imported = std::make_unique<PatternRecord>();
    ASSERT_TRUE(ImportPatternFromMidiStream(m_result, *imported, in, kDrumMapKelto));
    EXPECT_EQ(imported->length, 32);
    EXPECT_EQ(m_result.bars, 2);
}

TEST_F(PatternMidiFileTest, MappedLanesBecomeControllers)
{
    PatternStep& step = Pattern().tracks[0][2];
    // The third argument picks one of four points within the step, 30 ticks apart. Starting at
    // 240, points 0 to 3 fall on 240, 270, 300 and 330.
    SetStepValue(step, kVolumeLane, 0, 0.5f);
    SetStepValue(step, kVolumeLane, 2, 1.0f);
    SetStepValue(step, kPanLane, 1, 1.5f);
    SetStepValue(step, kPanLane, 3, -0.5f);
    SetStepValue(step, kCutoffLane, 0, 0.5f); // no controller
    // The mask includes the cutoff lane too, so the missing controller is what keeps that lane out
    // of the result.
    SetLaneMask(step, (1u << kVolumeLane) | (1u << kPanLane) | (1u << kCutoffLane));
    m_midi.controllers[39] = 7;   // volume of instrument 1
    m_midi.controllers[57] = 10;  // pan of instrument 1
    const auto events = Events(*BuildPatternMidiFile(m_midi, Pattern(), 0).getTrack(0));
    std::vector<std::tuple<double, int, int>> controllers;
    for (const Event& e : events)
        if (e.message.isController())
            controllers.emplace_back(e.time, e.message.getControllerNumber(), e.message.getControllerValue());
    // Values are scaled by 127 and cut to a whole number, so 0.5 gives 63. Outside 0 to 1 they are
    // held to the ends: 1.5 gives 127 and -0.5 gives 0. The two lanes are merged in order of time.
    const std::vector<std::tuple<double, int, int>> expected = {{240.0, 7, 63}, {270.0, 10, 127}, {300.0, 7, 127}, {330.0, 10, 0}};
    EXPECT_EQ(controllers, expected);
    // Within this group the ids of one instrument are 12 apart, so lane 35 of instrument index 15
    // is 527 + 180 + 11 = 718.
    EXPECT_EQ(GetLaneParameterId(35, 15), 527 + 12 * 15 + 11);
    EXPECT_EQ(GetLaneParameterId(12, 1), 347);
    EXPECT_EQ(GetLaneParameterId(9, 2), 289);
}

TEST_F(PatternMidiFileTest, ExportWritesARealFileBesideItsTarget)
{
    Morvane::Testing::ScopedTempFolder folder;
    const juce::File base(folder.Path().string());
    FakeFolders folders(base.getChildFile("base"));
    folders.recordings = base.getChildFile("Recordings");
    Pattern().tracks[3][0].trig = 99;
    Pattern().tracks[3][5].trig = 42;
    Pattern().tracks[3][5].position = 160; // 15.06 ticks late: tick 615, which reads back as 160

    // An empty path falls back to a fixed file name in the recordings folder. The test never
    // creates that folder, so the export has to do it.
    const juce::File written = ExportPatternToMidiFile(m_midi, folders, Pattern(), "", -1);
    EXPECT_EQ(written, folders.recordings.getChildFile("ZRKExport.mid"));
    ASSERT_TRUE(written.existsAsFile());
    juce::FileInputStream in(written);
    juce::MidiFile read;
    int format = -1;
    ASSERT_TRUE(read.readFrom(in, true, &format));
    EXPECT_EQ(format, 1);
    EXPECT_EQ(read.getTimeFormat(), 480);

    // Back through the import: the same trigs and positions on the same tracks.
    auto imported = std::make_unique<PatternRecord>();
    MidiImportResult result;
    // The positions survive because rounding works out both ways: tick 615 is 15 past its step,
    // and 15 * 255 / 120 = 31.9, which rounds to 32 and gives 128 + 32 = 160.
    ASSERT_TRUE(ImportPatternFromMidiFile(result, *imported, written, kDrumMapKelto));
    EXPECT_EQ(imported->tracks[3][0].trig, 99);
    EXPECT_EQ(imported->tracks[3][5].trig, 42);
    EXPECT_EQ(imported->tracks[3][5].position, 160);
    EXPECT_EQ(imported->tracks[3][1].trig, 0);

    const struct
    {
        const char* name;
        const char* file;
    } names[] = {{"groove", "groove.mid"}, {"groove.MID", "groove.MID"}, {"sub/beat.mid", "sub/beat.mid"}};
    // The extension is added only if it is absent, and upper case counts as present. Folders
    // missing on the way to the target are created.
    for (const auto& row : names)
    {
        const juce::String path = base.getChildFile(row.name).getFullPathName();
        // Track 2 has no trigs, yet a file is still written.
        EXPECT_EQ(ExportPatternToMidiFile(m_midi, folders, Pattern(), path, 2), base.getChildFile(row.file)) << row.name;
        EXPECT_TRUE(base.getChildFile(row.file).existsAsFile()) << row.name;
    }

    // A failed write leaves the file there as it was and answers an empty File.
    const juce::File blocker = base.getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    // The parent of the target is an ordinary file, so no folder can be made there and the write
    // cannot succeed.
    EXPECT_EQ(ExportPatternToMidiFile(m_midi, folders, Pattern(), blocker.getChildFile("t.mid").getFullPathName(), -1),
              juce::File());
    folders.recordings = juce::File();
    EXPECT_EQ(ExportPatternToMidiFile(m_midi, folders, Pattern(), "", -1), juce::File());
}

TEST_F(PatternMidiFileTest, ImportPlacesNotesByTheDrumMap)
{
    // General Midi: 42 and 44 both belong to instrument 3; the second goes to track 11.
    ASSERT_TRUE(Import({Note(0, 42, 90), Note(480, 44, 80)}, kDrumMapGeneralMidi));
    EXPECT_EQ(Pattern().tracks[2][0].trig, 90);
    EXPECT_EQ(Pattern().tracks[11][4].trig, 80);
    EXPECT_EQ(Pattern().resolution, 5);
    EXPECT_EQ(Pattern().length, 64);

    // Seventeen distinct notes: the last one finds no track.
    std::vector<Event> notes;
    // Notes 90 to 106 lie outside the map's 60 to 75, so they take the free tracks in order, 5-15
    // first and then 0-4. That makes 11 + 5 = 16 tracks, and the seventeenth note is dropped.
    for (int n = 0; n < 17; ++n)
        notes.push_back(Note(120.0 * n, 90 + n));
    ASSERT_TRUE(Import(notes, kDrumMapKelto));
    int placed = 0;
    for (const auto& track : Pattern().tracks)
        for (const PatternStep& step : track)
            placed += step.trig != 0;
    // The count also shows that an import replaces the whole pattern, since trigs left from the
    // first import would push it above 16.
    EXPECT_EQ(placed, 16);
    EXPECT_EQ(Pattern().tracks[5][0].trig, 100) << "notes outside the map start at track 5";
}

TEST_F(PatternMidiFileTest, ImportChoosesResolutionAndLength)
{
    // Length is counted in whole bars: nine quarters in 4/4 are 2.25 bars, so 3 bars of 16 steps
    // give 48. Twenty quarters are 5 bars or 80 steps, more than the 64 a pattern holds, so the
    // finer resolution 7 comes with the length capped at 64. Repeats 60 ticks apart also call for
    // resolution 7, which makes one bar 32 steps. Without a usable signature the result is 64
    // steps of 4/4.
    const struct
    {
        const char* what;
        std::vector<Event> events;
        int resolution, length, numerator, denominator, bars;
    } rows[] = {
        {"3/4, six quarters", {{0, juce::MidiMessage::timeSignatureMetaEvent(3, 4)}, Note(0, 60), Note(2400, 61), Note(2880, 62)}, 5, 24, 3, 4, 2},
        {"no signature", {Note(0, 60), Note(7680, 61)}, 5, 64, 4, 4, 1},
        {"a signature of 0 beats is no signature", {{0, juce::MidiMessage::timeSignatureMetaEvent(0, 4)}, Note(0, 60), Note(960, 60)}, 5, 64, 4, 4, 1},
        {"4/4, repeats of an eighth of a quarter", {{0, juce::MidiMessage::timeSignatureMetaEvent(4, 4)}, Note(0, 60), Note(60, 60), Note(120, 60), Note(180, 60), Note(1920, 61)}, 7, 32, 4, 4, 1},
        {"4/4, nine quarters", {{0, juce::MidiMessage::timeSignatureMetaEvent(4, 4)}, Note(0, 60), Note(4320, 61)}, 5, 48, 4, 4, 3},
        {"4/4, twenty quarters", {{0, juce::MidiMessage::timeSignatureMetaEvent(4, 4)}, Note(0, 60), Note(9600, 61)}, 7, 64, 4, 4, 5},
    };
    for (const auto& row : rows)
    {
        // Clearing the result makes sure that each row's values come from its own import.
        m_result = MidiImportResult{};
        ASSERT_TRUE(Import(row.events, kDrumMapKelto)) << row.what;
        EXPECT_EQ(Pattern().resolution, row.resolution) << row.what;
        EXPECT_EQ(Pattern().length, row.length) << row.what;
        EXPECT_EQ(m_result.numerator, row.numerator) << row.what;
        EXPECT_EQ(m_result.denominator, row.denominator) << row.what;
        EXPECT_EQ(m_result.bars, row.bars) << row.what;
        EXPECT_EQ(Pattern().modified, 1);
    }
    // Without a signature, a note on step 64 has no place.
    ASSERT_TRUE(Import({Note(0, 60), Note(7680, 61)}, kDrumMapKelto));
    EXPECT_EQ(Pattern().tracks[0][0].trig, 100);
    for (const auto& track : Pattern().tracks)
        EXPECT_EQ(track[63].trig, 0);

    // The first track with events is read.
    ASSERT_TRUE(Import({Note(120, 61, 70)}, kDrumMapKelto, 480, true));
    EXPECT_EQ(Pattern().tracks[1][1].trig, 70);
}

TEST_F(PatternMidiFileTest, UnreadableFilesLeaveThePatternAlone)
{
    // This trig is a marker: a failed import must return before it changes anything in the
    // pattern.
    Pattern().tracks[4][4].trig = 77;
    const juce::MemoryBlock garbage("not a midi file", 15);
    juce::MemoryInputStream in(garbage, false);
    EXPECT_FALSE(ImportPatternFromMidiStream(m_result, Pattern(), in, kDrumMapKelto));
    EXPECT_EQ(Pattern().tracks[4][4].trig, 77);

    // SMPTE time (the top bit of the time format set).
    juce::MidiFile smpte;
    // SMPTE files count time in frames and not in quarter notes, so their ticks cannot be turned
    // into steps and the import refuses them.
    smpte.setSmpteTimeFormat(25, 40);
    juce::MidiMessageSequence sequence;
    sequence.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 10);
    smpte.addTrack(sequence);
    juce::MemoryOutputStream out;
    smpte.writeTo(out, 1);
    juce::MemoryInputStream smpteIn(out.getData(), out.getDataSize(), false);
    EXPECT_FALSE(ImportPatternFromMidiStream(m_result, Pattern(), smpteIn, kDrumMapKelto));
    EXPECT_EQ(Pattern().tracks[4][4].trig, 77);

    Morvane::Testing::ScopedTempFolder folder;
    EXPECT_FALSE(ImportPatternFromMidiFile(m_result, Pattern(), juce::File(folder.Path().string()).getChildFile("none.mid"),
                                           kDrumMapKelto));
    EXPECT_EQ(Pattern().tracks[4][4].trig, 77);
}

// A note-on whose velocity byte has its top bit set (the file is damaged) still places a
// velocity: found by the MIDI import fuzz target.
TEST_F(PatternMidiFileTest, VelocityBytesAbove127AreHeldTo127)
{
    const std::uint8_t bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 8,
                                  0x00, 0x99, 0x24, 0xC8, 0x83, 0x60, 0xFF, 0x2F};
    juce::MemoryInputStream in(bytes, sizeof(bytes), false);
    ASSERT_TRUE(ImportPatternFromMidiStream(m_result, Pattern(), in, kDrumMapGeneralMidi));
    // One bad velocity does not make the import fail. The trig is held to the highest MIDI
    // velocity, since a larger value would not fit a note-on when the pattern is exported.
    EXPECT_EQ(Pattern().tracks[0][0].trig, 127);
}

TEST(DrumMaps, InstrumentsGetTheirNotes)
{
    const struct
    {
        int map;
        std::vector<int> notes;
    } rows[] = {
        {kDrumMapKelto, {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75}},
        {kDrumMapGeneralMidi, {35, 38, 42, 46, 43, 48, 41, 49, 39, 37, 51, 52, 60, 66, 58, 83}},
        {kDrumMapAddictive, {36, 37, 48, 53, 71, 68, 65, 46, 83, 42, 43, 47, 73, 78, 82, 81}},
    };
    for (const auto& row : rows)
    {
        int taken[16];
        std::fill(std::begin(taken), std::end(taken), -1);
        std::vector<int> notes;
        for (int instrument = 1; instrument <= 16; ++instrument)
        {
            const int note = DrumMapNoteForInstrument(instrument, taken, row.map);
            // Each answer is entered before the next instrument asks, so the function can avoid
            // notes already given out. The lists above hold no note twice.
            taken[instrument - 1] = note;
            notes.push_back(note);
        }
        EXPECT_EQ(notes, row.notes) << row.map;
    }
    int taken[16];
    std::fill(std::begin(taken), std::end(taken), -1);
    // An unknown map has no notes and answers -1.
    EXPECT_EQ(DrumMapNoteForInstrument(1, taken, 3), -1);

    // Tracks: the holder of the note, the map's track, its group's alternatives, then 5-15, 0-4.
    int tracks[16];
    // -1 marks a free track; any other value is the note that the track already holds.
    std::fill(std::begin(tracks), std::end(tracks), -1);
    tracks[4] = 43; // instrument 5's track holds another note
    EXPECT_EQ(DrumMapTrackForNote(43, tracks, kDrumMapGeneralMidi), 4);
    EXPECT_EQ(DrumMapTrackForNote(50, tracks, kDrumMapGeneralMidi), 12);
    tracks[0] = 35;
    // Track 0 now holds 35, so 36 cannot go there and falls through to the first free track from 5
    // on. The lookup does not claim the track it returns: 20 gets 5 as well, and the caller has to
    // record the choice.
    EXPECT_EQ(DrumMapTrackForNote(36, tracks, kDrumMapGeneralMidi), 5);
    EXPECT_EQ(DrumMapTrackForNote(20, tracks, kDrumMapGeneralMidi), 5);
    // An unknown map does not fail here; the note simply goes by the general order of free tracks.
    EXPECT_EQ(DrumMapTrackForNote(60, tracks, 7), 5);

    juce::StringArray import;
    // The two lists are not interchangeable. "Kelto" is entry 0 for import but entry 1 for export,
    // so an index from one must not be used with the other.
    FillImportDrumMapChoices(import);
    EXPECT_EQ(import, juce::StringArray({"Kelto", "General Midi", "Addictive"}));
    juce::StringArray exportChoices;
    FillExportDrumMapChoices(exportChoices);
    EXPECT_EQ(exportChoices, juce::StringArray({"Custom", "Kelto", "General Midi"}));
}

} // namespace
} // namespace Morvane::Kelto
