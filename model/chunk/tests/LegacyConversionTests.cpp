/*
 * Checks how states and patterns written by older versions are brought up to the current model.
 * Most tests fill one chunk manager, write its state, rewrite those bytes to look like an older
 * version and read them into a second manager; some call a conversion step directly. Both managers
 * share one parameter handler and one preset, so parameter values and instrument attributes set
 * before the read are what the conversion finds or replaces. Expectations are then read from
 * program records, step lanes, handler parameters and sample path lists. Files are created in a
 * temporary folder, because the instrument conversion looks for samples on disk.
 */
#include "model/chunk/ZRKPresetChunkManager.h"

#include "WrittenBytes.h"

#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "model/ModuleRecordHeader.h"
#include "model/ZRKParameterHandler.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace LegacyConversionTests {

using Bytes = std::vector<std::uint8_t>;

constexpr int kOscillator = 41;
constexpr int kPlayer = 45;

// Copies with memcpy, so the offset need not be aligned. There is no bounds check: at + 4 must lie
// within the vector.
std::uint32_t U32(const Bytes& b, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The offset counts bytes from the start of the record, header included. Records are arrays of
// 16-bit words, so word n sits at byte 2n: byte 52 of a zone is its word 26.
int Byte(ZRKProgramPreset& program, int slot, int byte)
{
    return reinterpret_cast<const std::uint8_t*>(program.GetRecord(slot, nullptr))[byte];
}

float FloatAt(ZRKProgramPreset& program, int slot, int byte)
{
    float v = 0.0f;
    std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(program.GetRecord(slot, nullptr)) + byte, 4);
    return v;
}

int Word16At(ZRKProgramPreset& program, int slot, int byte)
{
    std::int16_t v = 0;
    std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(program.GetRecord(slot, nullptr)) + byte, 2);
    return v;
}

// A record is taken when the top bit of its word 1 is set. The cast to unsigned keeps sign
// extension of a negative word out of the test.
bool InUse(ZRKProgramPreset& program, int slot)
{
    return (static_cast<std::uint16_t>(program.GetRecord(slot, nullptr)[1]) & 0x8000u) != 0;
}

// The level scale of states up to version 6: -90 dB maps to 0 and +24 dB to 1. So 0 dB is 90 / 114
// = 0.789, and -12 dB is 78 / 114 = 0.684.
float FromDecibels(float d)
{
    return (d + 90.0f) / 114.0f;
}

// Two models on one handler and one preset. Member order matters: the folder comes first because
// the handler and the preset take their paths from it, and the models come last because they are
// given the handler's address.
class LegacyConversionTest : public ::testing::Test
{
protected:
    LegacyConversionTest()
    {
        m_manager.SetCurrentPresetPtr(&m_preset);
        m_handler.SetFilterManager(&m_manager);
    }
    // The filter manager is declared after the handler and so is destroyed before it. Clearing the
    // pointer here keeps the handler from holding the address of a dead object while it is torn
    // down.
    ~LegacyConversionTest() override { m_handler.SetFilterManager(nullptr); }

    // A failed write is recorded as a test failure but does not end the test; whatever bytes were
    // written are still returned.
    Bytes Write(ZRKPresetChunkManager& model)
    {
        return Morvane::Testing::WrittenBytes([&](juce::OutputStream& out) { EXPECT_TRUE(model.WriteChunk(out, &m_preset)); });
    }

    bool Read(ZRKPresetChunkManager& model, const Bytes& bytes)
    {
        // With false the stream reads straight from the vector's memory instead of copying it, so
        // the bytes must outlive the stream.
        juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
        return model.ReadChunk(in, &m_preset);
    }

    // The state as the given version wrote it: before 6 without the path LISTs.
    static Bytes AsVersion(Bytes b, int version)
    {
        if (version < 6)
        {
            // The length at byte 2 covers what follows the first 6 bytes, so the first LIST starts
            // at 6 + length. Each LIST takes 8 bytes of id and size plus its payload. With a
            // length of 100 the first LIST starts at 106 and its size is read at 110; if that is
            // 20, the second LIST starts at 134. Both are cut out in one erase.
            const std::size_t at = 6 + U32(b, 2);
            const std::size_t rex = 8 + U32(b, at + 4);
            const std::size_t paths = 8 + U32(b, at + rex + 4);
            b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + rex + paths));
        }
        b[0] = static_cast<std::uint8_t>(version);
        return b;
    }

    // Creates the file with a single byte in it, so the tests depend on the file being present and
    // not on its being decodable audio. The unnamed stream is destroyed at the end of its
    // statement, which closes the file before the path is returned.
    juce::String MakeFile(const std::string& name)
    {
        const auto path = m_folder.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << "x";
        return juce::String(path.string());
    }

    // A program holds more than one path list, and its selector says which one counts. Going
    // through the selector keeps the expectations valid whichever list the load has filled.
    SamplePathList& Active(ZRKPresetChunkManager& model, int pad)
    {
        ZRKProgramPreset& program = *model.GetProgramAt(pad);
        return program.GetSamplePathList(program.GetSamplePathSelector());
    }

    ZRKPatternRecallInfoReader& Store(ZRKPresetChunkManager& model) { return model.GetPatternInfoReader(); }

    Morvane::Testing::ScopedTempFolder m_folder { "kelto-legacy" };
    ZRKParameterHandler m_handler { 0, juce::File(juce::String((m_folder.Path() / "p.prefs").string())) };
    ZRKPresetFilterManager m_manager;
    ZRKPreset m_preset { nullptr, juce::File(juce::String((m_folder.Path() / "song" / "song.dat").string())),
                         "ZRKProject" };
    ZRKPresetChunkManager m_model { &m_handler };
    ZRKPresetChunkManager m_other { &m_handler };
};

TEST_F(LegacyConversionTest, PitchLanesMoveOntoWholeSemitones)
{
    m_model.GetProgramAt(0)->ResetToTemplate(2); // knob 0: the oscillator's pitch
    m_model.GetProgramAt(1)->ResetToTemplate(1); // knob 0: nothing
    // The two pads differ in whether knob 0 controls a pitch. Pad 1 is the counter-check: its
    // values are off the semitone grid too and must come through untouched.
    ASSERT_EQ(m_model.GetProgramAt(0)->GetPitchControlKind(0), 2);
    ASSERT_EQ(m_model.GetProgramAt(1)->GetPitchControlKind(0), 0);
    auto& store = Store(m_model);
    store.SetStepField(6, 0, 0, 0, 0, 0, 0.5f);
    store.SetStepField(6, 0, 0, 0, 1, 0, 0.55f);
    store.SetStepField(6, 0, 0, 0, 1, 2, 0.2f);
    // The far end of the store: last indices for pattern, step and sub-step, so a loop that stops
    // one short shows up here.
    store.SetStepField(6, 3, 15, 0, 63, 3, 0.55f);
    store.SetStepField(6, 0, 0, 1, 0, 0, 0.55f);
    // The parameters are set by name and read back by number below, which also pins the ids 143
    // and 144 that stored states depend on.
    m_handler.SetParameter(ParamId::Instrument1Param1, 0.55f);
    m_handler.SetParameter(ParamId::Instrument2Param1, 0.55f);

    m_model.QuantizePitchLanes();
    EXPECT_EQ(store.GetLaneValue(0, 0, 0, 0, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(store.GetLaneValue(0, 0, 0, 0, 1, 0), 0.5416667f);
    EXPECT_FLOAT_EQ(store.GetLaneValue(0, 0, 0, 0, 1, 2), 0.2083333f); // 0.2: 14 semitones down
    // -2 marks a step that holds no value. Rounding it like a knob position would turn an empty
    // step into a set one.
    EXPECT_EQ(store.GetLaneValue(0, 0, 0, 0, 1, 1), -2.0f);
    EXPECT_FLOAT_EQ(store.GetLaneValue(0, 3, 15, 0, 63, 3), 0.5416667f);
    EXPECT_EQ(store.GetLaneValue(0, 0, 0, 1, 0, 0), 0.55f); // no pitch knob
    EXPECT_FLOAT_EQ(m_handler.GetParameter(ParamId{143}), 0.5416667f);
    EXPECT_EQ(m_handler.GetParameter(ParamId{144}), 0.55f);

    // Values on whole semitones stay: converting twice changes nothing more.
    m_model.QuantizePitchLanes();
    EXPECT_FLOAT_EQ(store.GetLaneValue(0, 0, 0, 0, 1, 0), 0.5416667f);
    EXPECT_FLOAT_EQ(m_handler.GetParameter(ParamId{143}), 0.5416667f);
}

// In these states one pitch value served the whole step. The source sets sub-step 0 alone; after
// loading, sub-steps 0 to 3 of the pitched pad hold it, while the pad without a pitch knob keeps
// its empty ones. The value 0.5 is already a whole semitone, so rounding cannot blur the result.
TEST_F(LegacyConversionTest, StatesBelowThreeCopyThePitchOfPitchedTracks)
{
    m_other.GetProgramAt(0)->ResetToTemplate(2);
    m_other.GetProgramAt(1)->ResetToTemplate(1);
    auto& source = Store(m_other);
    source.SetStepField(6, 1, 2, 0, 5, 0, 0.5f);
    source.SetStepField(6, 1, 2, 1, 5, 0, 0.5f);
    const Bytes state = AsVersion(Write(m_other), 2);
    m_model.GetProgramAt(0)->ResetToTemplate(2);
    m_model.GetProgramAt(1)->ResetToTemplate(1);
    ASSERT_TRUE(Read(m_model, state));
    auto& store = Store(m_model);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(store.GetLaneValue(0, 1, 2, 0, 5, k), 0.5f) << k;
    EXPECT_EQ(store.GetLaneValue(0, 1, 2, 1, 5, 1), -2.0f);
}

// The pattern stored at 0, 1 is loaded into 2, 1. Every value involved starts at 0.55, so the one
// that ends at 0.5416667 shows exactly where the conversion reached.
TEST_F(LegacyConversionTest, PatternLoadOfVersionThreeConvertsTheTargetPatternOnly)
{
    m_other.GetProgramAt(0)->ResetToTemplate(2);
    Store(m_other).SetStepField(6, 0, 1, 0, 0, 0, 0.55f);
    m_handler.SetParameter(ParamId::Instrument1Param1, 0.55f);
    const Bytes state = AsVersion(Write(m_other), 3);

    m_model.GetProgramAt(0)->ResetToTemplate(2);
    auto& store = Store(m_model);
    store.SetStepField(6, 0, 0, 0, 0, 0, 0.55f);
    store.SetStepField(6, 2, 1, 0, 0, 0, 0.55f);
    juce::MemoryInputStream in(state.data(), state.size(), false);
    ASSERT_TRUE(m_model.LoadPatternFromState(in, 0, 2, 1, 1));
    EXPECT_FLOAT_EQ(store.GetLaneValue(0, 2, 1, 0, 0, 0), 0.5416667f);
    EXPECT_EQ(store.GetLaneValue(0, 0, 0, 0, 0, 0), 0.55f);
    // A whole-state read converts the handler's parameters as well; loading a single pattern must
    // leave them alone, since they belong to the open project.
    EXPECT_EQ(m_handler.GetParameter(ParamId{143}), 0.55f); // the project's own value
}

// Reads the same state twice, first marked as version 6 and then as written. The second read puts
// the old-scale numbers back unchanged, which shows that the version byte alone decides whether
// levels are converted.
TEST_F(LegacyConversionTest, VersionSixConvertsLevelsOnceAndSevenNot)
{
    // Volumes at 0 dB, sends at -12 dB, returns at 0 dB: a = b = 0.
    for (int t = 0; t < 16; ++t)
    {
        m_handler.SetParameter(ParamId::MixerInstTrack1Volume1 + t, FromDecibels(0.0f));
        m_handler.SetParameter(ParamId::MixerInstTrack1Send1Amount1 + t, FromDecibels(-12.0f));
        m_handler.SetParameter(ParamId::MixerInstTrack1Send2Amount1 + t, FromDecibels(-12.0f));
    }
    m_handler.SetParameter(ParamId::MixerReturn1Volume, FromDecibels(0.0f));
    m_handler.SetParameter(ParamId::MixerReturn2Volume, FromDecibels(0.0f));
    auto& source = Store(m_other);
    // Field 2 is read back as volume, 4 as the first send and 5 as the second. Each goes to a
    // different step, so a conversion that mixes up the lanes fails.
    source.SetStepField(2, 0, 0, 4, 7, 1, FromDecibels(0.0f));
    source.SetStepField(4, 0, 0, 4, 7, 0, FromDecibels(-12.0f));
    source.SetStepField(5, 3, 3, 9, 0, 3, FromDecibels(-12.0f));
    const Bytes written = Write(m_other);

    ASSERT_TRUE(Read(m_model, AsVersion(written, 6)));
    auto& store = Store(m_model);
    // Track volumes move down by 18 dB, while the step volume checked below keeps its 0 dB and
    // lands at 5/6. Treating both the same would break one of the two.
    EXPECT_NEAR(m_handler.GetParameter(ParamId{39}), 2.5f / 6.0f, 1e-5); // L7(0 - 18)
    EXPECT_NEAR(m_handler.GetParameter(ParamId{73 + 15}), 4.0f / 6.0f, 1e-5); // L8(-12)
    EXPECT_NEAR(m_handler.GetParameter(ParamId{89}), 4.0f / 6.0f, 1e-5);
    EXPECT_NEAR(m_handler.GetParameter(ParamId{55}), 2.5f / 6.0f, 1e-5); // L7(0 - trunc(18 - 0))
    EXPECT_NEAR(store.GetVolumeValue(0, 0, 4, 7, 1), 5.0f / 6.0f, 1e-5); // L7(0): no shift
    EXPECT_NEAR(store.GetAux1Value(0, 0, 4, 7, 0), 4.0f / 6.0f, 1e-5);
    EXPECT_NEAR(store.GetAux2Value(3, 3, 9, 0, 3), 4.0f / 6.0f, 1e-5);
    EXPECT_EQ(store.GetVolumeValue(0, 0, 4, 7, 0), -2.0f);

    ASSERT_TRUE(Read(m_model, written));
    EXPECT_FLOAT_EQ(m_handler.GetParameter(ParamId{39}), FromDecibels(0.0f));
    EXPECT_EQ(store.GetVolumeValue(0, 0, 4, 7, 1), FromDecibels(0.0f));
}

TEST_F(LegacyConversionTest, LoudSendsLowerTheReturnsHeadroom)
{
    // A send at +12 dB: a = trunc(min(6 - (0 - 18), 12)) = 12.
    m_handler.SetParameter(ParamId::MixerInstTrack1Send1Amount1 + 2, FromDecibels(12.0f));
    m_handler.SetParameter(ParamId::MixerReturn1Volume, FromDecibels(0.0f));
    m_model.ConvertLegacyLevels();
    EXPECT_EQ(m_handler.GetParameter(ParamId{73 + 2}), 1.0f);                 // L8(12 - 12)
    EXPECT_NEAR(m_handler.GetParameter(ParamId{55}), 4.0f / 6.0f, 1e-5);      // L7(0 - trunc(18 - 12))
}

// Follows two old instruments through a whole load: pad 2 with samples named per layer, pad 3 with
// a folder of numbered files. It checks the module swap, the moved connections, the chain of
// records from instrument to sample, and the emptied attributes.
TEST_F(LegacyConversionTest, VersionFiveInstrumentsBecomeSamplePlayers)
{
    const juce::String kick = MakeFile("lib/User/song/kick.wav");
    const juce::String snare = MakeFile("outside/snare.aif");
    for (int pad : { 2, 3 })
    {
        ZRKProgramPreset& program = *m_other.GetProgramAt(pad);
        program.ResetToTemplate(2);
        program.SetRecordWord(kOscillator, 10, 1); // old play mode 1
        program.SetRecordWord(kOscillator, 11, 1);
        program.SetRecordWord(kOscillator, 12, 1);
        const int keyboard = GetModuleSlotIndex(kSectionVoice, ToInt(ModuleKind::Keyboard), 0);
        // The extra cable into input 3 of the oscillator has no counterpart at the player. It is
        // added so that the test can see it dropped while the others move.
        ASSERT_GE(program.AddConnection(keyboard, 5, kOscillator, 3, 8128, 0, 0), 0);
        program.SetRecordWord(32, 4, 1);     // layer 0 stereo
        // 8128 stands for 50 % here: 1626 * 0.006151575 = 10.0, the start value expected in the
        // sample record below.
        program.SetRecordWord(32, 6, 1626);  // start about 10 %
        program.SetRecordWord(32, 9, 8128);
    }
    m_preset.SetInstrumentAttribute(2, "Generator", "Sample", false);
    m_preset.SetInstrumentAttribute(2, "SAMPLE_PATH_0", kick, false);
    // Layers 1 and 2 stay empty, so the conversion has to close the gap: layer 3 becomes the
    // second sample. The backslashes check that a path with foreign separators still finds its
    // file and is stored with forward slashes.
    m_preset.SetInstrumentAttribute(2, "SAMPLE_PATH_3", snare.replaceCharacter('/', '\\'), false);
    m_preset.SetInstrumentAttribute(2, "ROOT_PATH", "somewhere", false);

    const juce::String folder = MakeFile("multi/kit_001_x_002_velo_001.wav").upToLastOccurrenceOf("/", false, false);
    MakeFile("multi/kit_001_x_002_velo_003.wav");
    MakeFile("multi/kit_002_x_002_velo_001.wav");
    m_preset.SetInstrumentAttribute(3, "Generator", "Physical Model", false);
    m_preset.SetInstrumentAttribute(3, "ROOT_PATH", folder, false);
    // The stored values count from 0 and the file names from 1: 0 and 1 select kit_001_x_002. The
    // kit_002 file must therefore be left out. Velocity 002 does not exist, so the search has to
    // go on past the gap to find 003.
    m_preset.SetInstrumentAttribute(3, "PARAM1_SAMPLE_VAL_0", "0", false);
    m_preset.SetInstrumentAttribute(3, "PARAM2_SAMPLE_VAL_0", "1", false);

    const Bytes state = AsVersion(Write(m_other), 5);
    ASSERT_TRUE(Read(m_model, state));

    ZRKProgramPreset& q = *m_model.GetProgramAt(2);
    // A placement word of -1 means the module is no longer in the program; 0 means it is placed.
    EXPECT_EQ(q.GetRecord(kOscillator, nullptr)[kPlacementWord], -1);
    const std::int16_t* player = q.GetRecord(kPlayer, nullptr);
    EXPECT_EQ(ModuleRecordHeader::GetKind(player), ToInt(ModuleKind::SamplePlayer));
    EXPECT_EQ(player[kPlacementWord], 0);
    EXPECT_EQ(player[5], 8128);
    int x = 0;
    int y = 0;
    q.GetModulePosition(kPlayer, x, y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 200);
    q.GetModulePosition(kOscillator, x, y);
    EXPECT_EQ(x, -1);

    // Connections: none left at the oscillator, the one into input 3 gone, the others moved.
    using namespace ConnectionWordBits;
    const ConnectionManager& connections = q.GetConnectionManager();
    int intoPlayer = 0;
    int fromPlayer = 0;
    for (int i = 0; i < connections.ConnectionCount(); ++i)
    {
        const ConnectionWord w = connections.Connection(i).word;
        EXPECT_NE(SourceSlot(w), static_cast<std::uint32_t>(kOscillator));
        EXPECT_NE(DestinationSlot(w), static_cast<std::uint32_t>(kOscillator));
        EXPECT_FALSE(DestinationSlot(w) == static_cast<std::uint32_t>(kPlayer) && DestinationInput(w) == 3);
        intoPlayer += DestinationSlot(w) == static_cast<std::uint32_t>(kPlayer);
        fromPlayer += SourceSlot(w) == static_cast<std::uint32_t>(kPlayer);
        // The list stays ordered by key. Changing a slot changes the connection's key, so moved
        // connections have to be put back in order and not just edited in place.
        if (i > 0)
        {
            EXPECT_LE(ConnectionKeyOf(connections.Connection(i - 1).word), ConnectionKeyOf(w));
        }
    }
    EXPECT_EQ(intoPlayer, 1);
    EXPECT_EQ(fromPlayer, 2);
    EXPECT_EQ(q.GetPitchControlKind(0), 2); // re-aimed at the player's pitch

    // One zone group and zone; the layers into free samples; splits at 127 / 2.
    EXPECT_TRUE(InUse(q, kSampleInstrumentSlot));
    // Each record names its child by an index relative to the first slot of that kind: instrument
    // to group, group to zone, zone to sample. Adding the first slot gives the record's own slot.
    const int group = Word16At(q, kSampleInstrumentSlot, 8);
    ASSERT_GE(group, 0);
    EXPECT_TRUE(InUse(q, kFirstSampleZoneGroupSlot + group));
    const int zoneSlot = kFirstSampleZoneSlot + Word16At(q, kFirstSampleZoneGroupSlot + group, 48);
    EXPECT_TRUE(InUse(q, zoneSlot));
    EXPECT_EQ(Byte(q, zoneSlot, 8), 0);
    EXPECT_EQ(Byte(q, zoneSlot, 9), 127);
    EXPECT_EQ(Byte(q, zoneSlot, 11), 127);
    EXPECT_EQ(Byte(q, zoneSlot, 12), 2); // old mode 1
    EXPECT_EQ(Byte(q, zoneSlot, 16), 63);
    const int first = kFirstSampleSlot + Word16At(q, zoneSlot, 52);
    const int second = kFirstSampleSlot + Word16At(q, zoneSlot, 54);
    const SamplePathList& list = Active(m_model, 2);
    ASSERT_EQ(list.size(), 2u);
    // The path list is keyed by sample slot, and at() throws when there is no entry, so a wrong
    // index ends the test here.
    EXPECT_EQ(list.at(first).path, kick);
    EXPECT_EQ(list.at(second).path, snare);
    EXPECT_EQ(list.at(first).found, 1);
    EXPECT_TRUE(InUse(q, first));
    EXPECT_EQ(Byte(q, first, 16), 1);
    // 2 for the layer marked stereo, 1 for the other layer, whose stereo word was never set.
    EXPECT_EQ(Byte(q, first, 17), 2);
    EXPECT_NEAR(FloatAt(q, first, 40), 1626 * 0.006151575f, 1e-4);
    EXPECT_NEAR(FloatAt(q, first, 48), 0.5f, 1e-4);
    EXPECT_EQ(Byte(q, second, 17), 1);

    // The physical model's numbered files, velocities 1 and 3.
    ZRKProgramPreset& pm = *m_model.GetProgramAt(3);
    const int pmZone = kFirstSampleZoneSlot
                       + Word16At(pm, kFirstSampleZoneGroupSlot + Word16At(pm, kSampleInstrumentSlot, 8), 48);
    EXPECT_EQ(Byte(pm, pmZone, 12), 5);
    EXPECT_EQ(Byte(pm, pmZone, 13), 1);
    EXPECT_EQ(Byte(pm, pmZone, 15), 2);
    const SamplePathList& pmList = Active(m_model, 3);
    ASSERT_EQ(pmList.size(), 2u);
    // The entries are ordered by slot, so first and last also show that the files were taken in
    // ascending velocity.
    EXPECT_TRUE(pmList.begin()->second.path.endsWith("kit_001_x_002_velo_001.wav"));
    EXPECT_TRUE(pmList.rbegin()->second.path.endsWith("kit_001_x_002_velo_003.wav"));
    EXPECT_EQ(pmList.begin()->second.sampleId, -1);

    // The legacy attributes are empty on every pad.
    for (int pad = 0; pad < 16; ++pad)
    {
        for (int l = 0; l < 6; ++l)
            EXPECT_EQ(m_preset.GetInstrumentAttribute(pad, "SAMPLE_PATH_" + juce::String(l)), "");
        EXPECT_EQ(m_preset.GetInstrumentAttribute(pad, "ROOT_PATH"), "");
    }
    // A pad without the old oscillator keeps its program.
    EXPECT_EQ(m_model.GetProgramAt(0)->GetRecord(kPlayer, nullptr)[kPlacementWord], 0);
}

TEST_F(LegacyConversionTest, NoFreeZoneGroupStopsTheConversionThere)
{
    ZRKProgramPreset& program = *m_model.GetProgramAt(5);
    program.ResetToTemplate(2);
    // Marks all eight groups as taken by setting the bit that InUse reads and keeping the others,
    // so the search for a free one must fail.
    for (int slot = kFirstSampleZoneGroupSlot; slot < kFirstSampleZoneGroupSlot + 8; ++slot)
        program.GetRecord(slot, nullptr)[1] = static_cast<std::int16_t>(program.GetRecord(slot, nullptr)[1] | 0x8000);
    m_preset.SetInstrumentAttribute(5, "Generator", "Sample", false);
    m_preset.SetInstrumentAttribute(5, "SAMPLE_PATH_0", MakeFile("a.wav"), false);
    m_model.ConvertLegacyInstrument(5, &m_preset, -1, nullptr);
    // With no group there is no zone to hold a sample, so no path is entered. The player is
    // nevertheless in place and the old attribute is emptied.
    EXPECT_TRUE(Active(m_model, 5).empty());
    EXPECT_EQ(program.GetRecord(kPlayer, nullptr)[kPlacementWord], 0);
    EXPECT_EQ(m_preset.GetInstrumentAttribute(5, "SAMPLE_PATH_0"), "");

    // A zone can hold only so many samples: the rest is left out, nothing beyond it written.
    ZRKProgramPreset& many = *m_model.GetProgramAt(6);
    many.ResetToTemplate(2);
    many.SetRecordWord(kOscillator, 11, 40);
    many.SetRecordWord(kOscillator, 12, 1);
    const juce::String folder = MakeFile("pm/x_001_velo_001.wav").upToLastOccurrenceOf("/", false, false);
    // 40 numbers with 6 velocities each give 240 matching files, far more than the 36 sample words
    // of a zone. Word 11 above is set to 40 to go with the 40 values entered below.
    for (int i = 0; i < 40; ++i)
        for (int v = 1; v <= 6; ++v)
            MakeFile("pm/x_" + juce::String(i + 1).paddedLeft('0', 3).toStdString() + "_velo_00" + std::to_string(v)
                     + "_y_001.wav");
    m_preset.SetInstrumentAttribute(6, "Generator", "Physical Model", false);
    m_preset.SetInstrumentAttribute(6, "ROOT_PATH", folder, false);
    for (int i = 0; i < 40; ++i)
        m_preset.SetInstrumentAttribute(6, "PARAM1_SAMPLE_VAL_" + juce::String(i), juce::String(i), false);
    m_model.ConvertLegacyInstrument(6, &m_preset, -1, nullptr);
    EXPECT_EQ(Active(m_model, 6).size(), 36u); // zone words 26-61
}

} // namespace LegacyConversionTests
} // namespace Morvane::Kelto
