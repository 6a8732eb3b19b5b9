/*
 * Tests a store that keeps parameter values in one flat image of floats, reached through ids that
 * map to slots. The shared fixture gives a test its own folder and builds stores on a preferences
 * file there; initialising a store reads that file and closing it writes the file. The tests go
 * from the id mapping and the constants read for ids without a slot, through mirrored parameters
 * and image copies, to preferences that a later store reads back and to values exchanged with the
 * text attributes of a preset.
 */
#include "model/ParameterValueStore.h"
#include "model/preset/PresetStoreAttributes.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/files/XmlPropertiesFile.h"
#include "testing/AllocationWatch.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace Morvane::Kelto {
namespace {

// NaN compares false with every number, so a clamp made of plain comparisons can let it through.
// The selection test feeds it in and expects instrument 0.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// GoogleTest builds a new fixture object for each test, so the preferences file does not exist
// until the test writes it or closes a store. A test that needs a present file must therefore
// create it before calling MakeStore.
class ParameterValueStoreTest : public ::testing::Test
{
protected:
    juce::File PreferencesFile() const { return juce::File(juce::String((m_folder.Path() / "plugin.prefs").string())); }

    // Calling this twice in one test gives two stores on the same file. That is how a test shows
    // that values survive: it closes the first store, makes a second one and reads the values
    // there.
    std::unique_ptr<ParameterValueStore> MakeStore(int instanceNumber = 0)
    {
        auto store = std::make_unique<ParameterValueStore>();
        InitParameterValueStore(*store, instanceNumber, PreferencesFile());
        return store;
    }

    // Members are built in this order and destroyed in reverse, so JUCE is up before the folder
    // exists and stays up until the folder is gone.
    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedTempFolder m_folder { "kelto-values" };
};

TEST_F(ParameterValueStoreTest, ConstructionValues)
{
    const auto store = MakeStore(3);
    struct Case
    {
        int id;
        float value;
    };
    // The stored floats must match exactly, hence EXPECT_EQ. 0.37931034 is a tempo of 120 on a
    // scale from 10 to 300: (120 - 10) / 290. Ids -1 and 5384 lie just outside the valid range and
    // read 0, whereas 3118, 3119 and 3121 have no slot either but read -1.
    const Case cases[] = {
        {3120, 0.37931034f}, {0, 0.88f},     {3121, -1.0f},  {3118, -1.0f},  {3119, -1.0f},   {3050, 0.0f},
        {4535, 44100.0f},    {3888, 3.0f},   {770, 143.0f},  {785, 143.0f},  {786, 159.0f},   {817, 175.0f},
        {818, 6.0f},         {833, 6.0f},    {3925, -1.0f},  {3940, -1.0f},  {3941, 0.0f},    {3142, -1.0f},
        {3143, -1.0f},       {3158, 1.0f},   {3160, 1.0f},   {5383, 1.0f},   {4533, 1.0f},    {3913, 1.0f},
        {39, 0.78947368f},   {54, 0.78947368f}, {55, 0.0f},  {57, 0.5f},     {1601, 0.5f},    {175, 1.0f},
        {206, 1.0f},         {1298, 1.0f},   {2374, 1.0f},   {2375, 0.0f},   {6, 1.0f},       {2986, 1.0f},
        {1, 0.0f},           {3124, 0.0f},   {3122, 0.0f},   {2987, 0.0f},   {3044, 0.0f},    {-1, 0.0f},
        {5384, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetParameterValue(*store, ParamId{c.id}), c.value) << "id " << c.id;
}

TEST_F(ParameterValueStoreTest, SlotsOfTheImage)
{
    struct Case
    {
        int id;
        int slot;
    };
    // The image is not laid out in id order, so the rows pin both ends of each run: 3102-3117 at
    // slots 0-15, 3086-3101 at 16-31, 3122-5383 at 36-2297, 2988-3043 at 2300-2355 and 0-2986 at
    // 2356-5342. The distances must agree: 5383 - 3122 and 2297 - 36 are both 2261. Changing the
    // layout changes the meaning of images already saved.
    const Case cases[] = {
        {3102, 0},    {3117, 15},   {3086, 16},   {3101, 31},   {3120, 32},   {3122, 36},   {5383, 2297},
        {2988, 2300}, {3043, 2355}, {0, 2356},    {2986, 5342}, {3044, -1},   {3045, -1},   {3085, -1},
        {2987, -1},   {3118, -1},   {3119, -1},   {3121, -1},   {5384, -1},   {-1, -1},
        {std::numeric_limits<int>::min(), -1},    {std::numeric_limits<int>::max(), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetParameterValueSlot(ParamId{c.id}), c.slot) << "id " << c.id;

    // Every slot belongs to at most one id, and the slots of no id stay 0 in the image.
    std::vector<int> owners(kParameterValueSlotCount, 0);
    // The loop runs ten ids past either end, so an id outside the range that claimed a slot would
    // show up as a second owner. The check for slot >= 0 keeps -1 from being used as an index.
    for (int id = -10; id < kParameterIdCount + 10; ++id)
        if (const int slot = GetParameterValueSlot(ParamId{id}); slot >= 0)
            ++owners[static_cast<std::size_t>(slot)];
    const auto store = MakeStore();
    // All ids get the same value on purpose. Some writes also change mirrored parameters, and with
    // a single value those side effects cannot disturb the comparison below.
    for (int id = 0; id < kParameterIdCount; ++id)
        SetParameterValue(*store, ParamId{id}, 0.25f);
    std::vector<float> image(kParameterValueSlotCount);
    CopyParameterValueImage(*store, image.data());
    for (int slot = 0; slot < kParameterValueSlotCount; ++slot)
    {
        ASSERT_LE(owners[static_cast<std::size_t>(slot)], 1) << "slot " << slot;
        const float expected = owners[static_cast<std::size_t>(slot)] == 0 ? 0.0f : 0.25f;
        EXPECT_EQ(image[static_cast<std::size_t>(slot)], expected) << "slot " << slot;
    }
    for (int slot : {33, 34, 35, 2298, 2299, 5343})
        EXPECT_EQ(owners[static_cast<std::size_t>(slot)], 0) << "slot " << slot;
}

TEST_F(ParameterValueStoreTest, IdsWithoutSlotDropWrites)
{
    const auto store = MakeStore();
    std::vector<float> before(kParameterValueSlotCount);
    CopyParameterValueImage(*store, before.data());
    // The list takes ids next to the valid runs, ids beyond both ends and the smallest int.
    // Subtracting a positive base id from the smallest int would overflow, so the range has to be
    // checked before any slot arithmetic.
    for (int id : {3044, 2987, 3045, 3085, 3118, 3119, 3121, -1, 5384, 100000, std::numeric_limits<int>::min()})
        SetParameterValue(*store, ParamId{id}, 0.5f);
    std::vector<float> after(kParameterValueSlotCount);
    CopyParameterValueImage(*store, after.data());
    EXPECT_EQ(std::memcmp(before.data(), after.data(), kParameterValueImageBytes), 0);
    EXPECT_EQ(GetParameterValue(*store, ParamId::MasterVolume), 0.88f);
    // Reading an id without a slot gives its constant, 0 for 3044 and -1 for 3121, and not the 0.5
    // just written.
    EXPECT_EQ(GetParameterValue(*store, ParamId{3044}), 0.0f);
    EXPECT_EQ(GetParameterValue(*store, ParamId{3121}), -1.0f);
}

TEST_F(ParameterValueStoreTest, MirrorsFollowTheSelectedInstrument)
{
    const auto store = MakeStore();
    for (int i = 0; i < 16; ++i)
        for (int first : {39, 57, 73, 89, 191, 207})
            SetParameterValue(*store, ParamId{first + i}, static_cast<float>(first * 100 + i));

    // The selection is stored as a fraction of 15, so 3 / 15 selects index 3, which is the fourth
    // instrument.
    SetParameterValue(*store, ParamId::SelectedInstrument, 3.0f / 15.0f);
    EXPECT_EQ(GetSelectedInstrument(*store), 3);
    const int mirrors[] = {3124, 3125, 3126, 3127, 3128, 3129};
    // Each entry is the first id of a group plus the selected index 3. The mirrors do not follow
    // the order of the groups: 3126 and 3127 belong to the groups at 191 and 207, 3128 and 3129 to
    // those at 73 and 89.
    const int followed[] = {42, 60, 194, 210, 76, 92};
    for (int m = 0; m < 6; ++m)
        EXPECT_EQ(GetParameterValue(*store, ParamId{mirrors[m]}), GetParameterValue(*store, ParamId{followed[m]})) << mirrors[m];

    // A mirror writes the selected instrument's parameter; any instrument's write sets the mirror.
    SetParameterValue(*store, ParamId::SelectedLevel, 0.6f);
    EXPECT_EQ(GetParameterValue(*store, ParamId::MixerInstTrack4Volume1), 0.6f);
    // Instrument 7 is not selected, yet its write reaches the mirror, while the selected
    // instrument 4 keeps 0.6. A mirror thus holds the last value written, which need not be the
    // selected instrument's.
    SetParameterValue(*store, ParamId::MixerInstTrack7Volume1, 0.2f);
    EXPECT_EQ(GetParameterValue(*store, ParamId::SelectedLevel), 0.2f);
    EXPECT_EQ(GetParameterValue(*store, ParamId::MixerInstTrack4Volume1), 0.6f);
    SetParameterValue(*store, ParamId::SelectedSend2, 0.7f);
    EXPECT_EQ(GetParameterValue(*store, ParamId::MixerInstTrack4Send2Amount1), 0.7f);
    SetParameterValue(*store, ParamId::InstrumentResonance16, 0.9f);
    EXPECT_EQ(GetParameterValue(*store, ParamId::SelectedResonance), 0.9f);
    SetParameterValue(*store, ParamId::InstrumentFilterMode1, 0.1f);   // the filter type has no mirror
    EXPECT_EQ(GetParameterValue(*store, ParamId::SelectedResonance), 0.9f);
}

TEST_F(ParameterValueStoreTest, SelectionOutsideItsRangeStaysWithinTheInstruments)
{
    const auto store = MakeStore();
    struct Case
    {
        float value;
        int selected;
    };
    // The index is the value times 15, rounded and held to 0-15: 0.5 gives 7.5 and so 8, 2.0 gives
    // 30 and so 15. Infinity ends at 15, while NaN ends at 0.
    for (const Case& c : {Case{0.0f, 0}, Case{1.0f, 15}, Case{0.5f, 8}, Case{2.0f, 15}, Case{-1.0f, 0},
                          Case{kNan, 0}, Case{std::numeric_limits<float>::infinity(), 15}})
    {
        SetParameterValue(*store, ParamId::SelectedInstrument, c.value);
        EXPECT_EQ(GetSelectedInstrument(*store), c.selected) << c.value;
        EXPECT_EQ(GetParameterValue(*store, ParamId::SelectedLevel), GetParameterValue(*store, ParamId::MixerInstTrack1Volume1 + c.selected)) << c.value;
    }
    // Writing a mirror with an odd selection writes an instrument's parameter, never another's.
    SetParameterValue(*store, ParamId::SelectedInstrument, 40.0f);
    // 40 * 15 = 600 is held to index 15, so the write lands on the last pan. The sixteen pans
    // start at id 57; adding 600 unchecked would reach id 657, a parameter of another kind.
    SetParameterValue(*store, ParamId::SelectedPan, 0.3f);
    EXPECT_EQ(GetParameterValue(*store, ParamId::MixerInstTrack16Pan1), 0.3f);
    EXPECT_EQ(GetParameterValue(*store, ParamId::MixerInstTrack1Send1Amount1), 0.0f);
}

TEST_F(ParameterValueStoreTest, ImageRoundTrip)
{
    const auto store = MakeStore();
    SetParameterValue(*store, ParamId{100}, 0.125f);
    // 9.0 shows that the image carries values outside 0 to 1 unchanged.
    SetParameterValue(*store, ParamId{3000}, 9.0f);
    std::vector<unsigned char> image(kParameterValueImageBytes);
    CopyParameterValueImage(*store, image.data());
    // Both values are changed after the copy, so the checks below can pass only if the restore
    // really puts the old ones back.
    SetParameterValue(*store, ParamId{100}, 0.5f);
    SetParameterValue(*store, ParamId{3000}, 1.0f);
    RestoreParameterValueImage(*store, image.data());
    EXPECT_EQ(GetParameterValue(*store, ParamId{100}), 0.125f);
    EXPECT_EQ(GetParameterValue(*store, ParamId{3000}), 9.0f);
}

TEST_F(ParameterValueStoreTest, ResetHostDefaultsLeavesTheOthers)
{
    const auto store = MakeStore();
    SetParameterValue(*store, ParamId::MasterVolume, 0.1f);
    SetParameterValue(*store, ParamId{1000}, 0.2f);
    SetParameterValue(*store, ParamId::ControlMirror6, 0.3f);
    SetParameterValue(*store, ParamId::FollowMode, 4.0f);
    // The reset reaches ids 0 and 1000 but must leave the control mirror and the preference alone.
    // Resetting preferences here would lose the user's settings, since closing the store writes
    // them to the file.
    ResetHostParameterDefaults(*store);
    EXPECT_EQ(GetParameterValue(*store, ParamId::MasterVolume), 0.88f);
    EXPECT_EQ(GetParameterValue(*store, ParamId{1000}), 0.0f);
    EXPECT_EQ(GetParameterValue(*store, ParamId::ControlMirror6), 0.3f);
    EXPECT_EQ(GetParameterValue(*store, ParamId::FollowMode), 4.0f);
}

TEST_F(ParameterValueStoreTest, ReadAndWriteNeitherLockNorAllocate)
{
    const auto store = MakeStore();
    float sum = 0.0f;
    // The watch starts after MakeStore, because building the store allocates. What it covers are
    // the reads and writes alone, including five ids beyond either end of the range.
    Morvane::Testing::AllocationWatch watch;
    for (int id = -5; id < kParameterIdCount + 5; ++id)
    {
        SetParameterValue(*store, ParamId{id}, 0.5f);
        sum += GetParameterValue(*store, ParamId{id});
    }
    // These two writes take the longer paths: changing the selection refreshes the mirrors, and
    // writing a mirror passes the value on to the selected instrument.
    SetParameterValue(*store, ParamId::SelectedInstrument, 0.4f);
    SetParameterValue(*store, ParamId::SelectedCutoff, 0.4f);
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
    // Using the sum gives the reads a visible result, so they cannot be optimised away.
    EXPECT_GT(sum, 0.0f);
}

class PreferencesTest : public ParameterValueStoreTest
{
protected:
    // Default of preference i, i = 0-55.
    static float DefaultOf(int i)
    {
        // The index is also the key in the file and the offset from the first preference id. Entry
        // 25 is 15, for example, and belongs to key "25" and id 2988 + 25 = 3013.
        static const float defaults[kPreferenceCount] = {
            0, 0, 1, 2, 0, 1, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 0.5f,
            0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 2, 0, 0, 0.5f, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 2, 1};
        return defaults[i];
    }
};

TEST_F(PreferencesTest, MissingFileGivesTheDefaultsAndClosingWritesAllKeys)
{
    auto store = MakeStore();
    for (int i = 0; i < kPreferenceCount; ++i)
        EXPECT_EQ(GetParameterValue(*store, kFirstPreferenceId + i), DefaultOf(i)) << "preference " << i;
    SetParameterValue(*store, ParamId::Quantise, 0.75f);
    SetParameterValue(*store, ParamId::ClipMeter, 3.0f);
    // Closing is what writes the file. All 56 keys go out, including those still at their
    // defaults, so the file does not depend on which values were touched.
    CloseParameterValueStore(*store);
    CloseParameterValueStore(*store);   // a second close does nothing

    XmlPropertiesFile file(PreferencesFile());
    ASSERT_TRUE(file.LoadedOk());
    EXPECT_EQ(file.GetKeyCount(), kPreferenceCount);
    for (int i = 0; i < kPreferenceCount; ++i)
        EXPECT_TRUE(file.ContainsKey(juce::String(i))) << i;
    // Values are stored as plain decimal text, and whole numbers go without a fraction: 3.0
    // becomes "3".
    EXPECT_EQ(file.GetValue("0"), "0.75");
    EXPECT_EQ(file.GetValue("55"), "3");
    EXPECT_EQ(file.GetValue("25"), "15");

    const auto next = MakeStore();
    EXPECT_EQ(GetParameterValue(*next, ParamId::Quantise), 0.75f);
    EXPECT_EQ(GetParameterValue(*next, ParamId::ClipMeter), 3.0f);
    EXPECT_EQ(GetParameterValue(*next, ParamId{3013}), 15.0f);
}

TEST_F(PreferencesTest, PresentKeysOverrideAndBadValuesKeepTheDefaults)
{
    // Key 1 is a plain value and key 4 shows that spaces around a number are accepted. "abc" and
    // "inf" do not count as values, so keys 2 and 3 keep their defaults. Keys 56 and -1 would fall
    // on ids 3044 and 2987, next to the preferences, and must be ignored.
    ASSERT_TRUE(PreferencesFile().replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                  "  <VALUE name=\"1\" val=\"0.25\"/>\n"
                                                  "  <VALUE name=\"2\" val=\"abc\"/>\n"
                                                  "  <VALUE name=\"3\" val=\"inf\"/>\n"
                                                  "  <VALUE name=\"4\" val=\" 7 \"/>\n"
                                                  "  <VALUE name=\"56\" val=\"9\"/>\n"
                                                  "  <VALUE name=\"-1\" val=\"9\"/>\n"
                                                  "</PROPERTIES>\n"));
    const auto store = MakeStore();
    EXPECT_EQ(GetParameterValue(*store, ParamId::RecordSequencer), 0.25f);
    EXPECT_EQ(GetParameterValue(*store, ParamId::FollowMode), DefaultOf(2));
    EXPECT_EQ(GetParameterValue(*store, ParamId::SamplesCopyMode), DefaultOf(3));
    EXPECT_EQ(GetParameterValue(*store, ParamId::MidiImportDrumMap), 7.0f);
    EXPECT_EQ(GetParameterValue(*store, ParamId{3044}), 0.0f);
    EXPECT_EQ(GetParameterValue(*store, ParamId{2987}), 0.0f);
}

TEST_F(PreferencesTest, DamagedFileGivesTheDefaultsAndIsWrittenAnew)
{
    // The elements are never closed, so the XML does not parse. Even the readable value 5 for key
    // 0 is not taken: a damaged file counts as a whole, and closing replaces it with a full set of
    // keys.
    ASSERT_TRUE(PreferencesFile().replaceWithText("<PROPERTIES><VALUE name=\"0\" val=\"5\">"));
    auto store = MakeStore();
    EXPECT_EQ(GetParameterValue(*store, ParamId::Quantise), DefaultOf(0));
    CloseParameterValueStore(*store);
    EXPECT_EQ(XmlPropertiesFile(PreferencesFile()).GetKeyCount(), kPreferenceCount);
}

TEST_F(PreferencesTest, FolderFindersPluginPrefsFile)
{
    Morvane::Testing::ScopedEnvironment environment;
    environment.Set("TMPDIR", m_folder.MakeFolder("tmp").string());
    // The folder finder is a process-wide instance, so any earlier one has to go before one with
    // this test's base folder can be made.
    MorvaneFindFolder::DestroyInstance();
    MorvaneFindFolder::CreateInstance(juce::String(m_folder.MakeFolder("base").string()));
    const juce::File file = MorvaneFindFolder::GetInstance()->GetPluginPrefsFile();
    EXPECT_EQ(file.getFileName(), "plugin.prefs");
    {
        ParameterValueStore store;
        // Without a file argument the store uses the folder finder's preferences file, so the
        // finder must exist before this call.
        InitParameterValueStore(store, 1);
        SetParameterValue(store, ParamId::FollowMode, 0.5f);
        CloseParameterValueStore(store);
    }
    EXPECT_TRUE(file.existsAsFile());
    ParameterValueStore again;
    InitParameterValueStore(again, 1);
    EXPECT_EQ(GetParameterValue(again, ParamId::FollowMode), 0.5f);
    CloseParameterValueStore(again);
    // Removing the instance keeps later tests from getting paths inside a folder that is deleted
    // with this fixture.
    MorvaneFindFolder::DestroyInstance();
}

class InstrumentAttributesTest : public ParameterValueStoreTest
{
protected:
    ZRKPreset m_preset { nullptr, juce::File(), "ZRKProject" };
};

TEST_F(InstrumentAttributesTest, KindsCategoriesAndTempoFromAPreset)
{
    const auto store = MakeStore();
    m_preset.SetInstrumentAttribute(4, "Generator", "Rex", false);
    m_preset.SetInstrumentAttribute(4, "Drum", "7", false);
    struct Case
    {
        int instrument;
        const char* generator;   // null: absent
        const char* drum;        // null: absent
        float kind;
        float category;
    };
    // An empty or absent generator gives kind 0, while an unknown one leaves the slot alone, as
    // pad 11 shows below. For the category, a leading number other than 0 is taken as it is, so
    // "12 Cym" gives 12 and "-3" gives -3. Known names give their number, and "0", empty, absent
    // or unknown texts give 18.
    const Case cases[] = {
        {0, "Analog", "Clap", 1, 9},          {1, "Physical Model", "", 2, 18},  {2, "Sample", "0", 3, 18},
        {3, "", "Bass Drum", 0, 1},           {5, nullptr, nullptr, 0, 18},      {6, "Rex", "Gong", 4, 18},
        {7, "Sample", "12 Cym", 3, 12},       {8, "Sample", "Synth", 3, 17},     {9, "Sample", "-3", 3, -3},
    };
    for (const Case& c : cases)
    {
        if (c.generator != nullptr)
            m_preset.SetInstrumentAttribute(c.instrument, "Generator", c.generator, false);
        if (c.drum != nullptr)
            m_preset.SetInstrumentAttribute(c.instrument, "Drum", c.drum, false);
    }
    // A kind that names no instrument kind leaves the slot as it was.
    SetParameterValue(*store, ParamId::PadType1 + 10, 2.0f);
    m_preset.SetInstrumentAttribute(10, "Generator", "Granular", false);
    m_preset.SetAttribute("ProjectBPM", "120", false);

    ReadInstrumentAttributes(*store, m_preset, true);
    EXPECT_EQ(GetParameterValueSlot(ParamId::PadType5), 4);
    EXPECT_EQ(GetParameterValueSlot(ParamId::PadColour5), 20);
    EXPECT_EQ(GetParameterValue(*store, ParamId::PadType5), 4.0f);
    EXPECT_EQ(GetParameterValue(*store, ParamId::PadColour5), 7.0f);
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetParameterValue(*store, ParamId::PadType1 + c.instrument), c.kind) << c.instrument;
        EXPECT_EQ(GetParameterValue(*store, ParamId::PadColour1 + c.instrument), c.category) << c.instrument;
    }
    EXPECT_EQ(GetParameterValue(*store, ParamId::PadType11), 2.0f);
    EXPECT_FLOAT_EQ(GetParameterValue(*store, ParamId::MasterTempo), 0.37931034f);
}

TEST_F(InstrumentAttributesTest, TempoTexts)
{
    const auto store = MakeStore();
    struct Case
    {
        const char* bpm;   // null: absent
        float stored;
    };
    // The tempo is stored as (bpm - 10) / 290, so 155 gives 145 / 290 = 0.5 and the trailing text
    // is ignored. "0" would fall below the scale and is held to 0; absent text, text that is no
    // number and "1e99" also give 0.
    for (const Case& c : {Case{nullptr, 0.0f}, Case{"0", 0.0f}, Case{"300", 1.0f}, Case{"10", 0.0f},
                          Case{"abc", 0.0f}, Case{"nan", 0.0f}, Case{"1e99", 0.0f}, Case{"155 bpm", 0.5f}})
    {
        ZRKPreset preset(nullptr, juce::File(), "ZRKProject");
        if (c.bpm != nullptr)
            preset.SetAttribute("ProjectBPM", c.bpm, false);
        // Starting each case from 0.7 proves that an expected 0 was written by the read and is not
        // left over.
        SetParameterValue(*store, ParamId::MasterTempo, 0.7f);
        ReadInstrumentAttributes(*store, preset, true);
        EXPECT_FLOAT_EQ(GetParameterValue(*store, ParamId::MasterTempo), c.stored) << (c.bpm ? c.bpm : "(absent)");
    }
    // Without the tempo, it stays.
    SetParameterValue(*store, ParamId::MasterTempo, 0.7f);
    ReadInstrumentAttributes(*store, m_preset, false);
    EXPECT_EQ(GetParameterValue(*store, ParamId::MasterTempo), 0.7f);
}

TEST_F(InstrumentAttributesTest, OneInstrumentIntoAnotherPad)
{
    const auto store = MakeStore();
    m_preset.SetInstrumentAttribute(2, "Generator", "Physical Model", false);
    m_preset.SetInstrumentAttribute(2, "Drum", "Ride", false);
    // Source and target are indices from 0, so instrument 2 goes into index 9, which is pad 10.
    // The source's own pad 3 stays at 0.
    ReadOneInstrumentAttributes(*store, m_preset, 2, 9);
    EXPECT_EQ(GetParameterValue(*store, ParamId::PadType10), 2.0f);
    EXPECT_EQ(GetParameterValue(*store, ParamId::PadColour10), 11.0f);
    EXPECT_EQ(GetParameterValue(*store, ParamId::PadType3), 0.0f);
    std::vector<float> before(kParameterValueSlotCount);
    CopyParameterValueImage(*store, before.data());
    // Each pair has one index just outside 0-15. The whole image is compared, because a bad target
    // could otherwise land in some neighbouring slot unnoticed.
    for (const auto& [source, target] : {std::pair{2, 16}, std::pair{2, -1}, std::pair{-1, 3}, std::pair{16, 3}})
        ReadOneInstrumentAttributes(*store, m_preset, source, target);
    std::vector<float> after(kParameterValueSlotCount);
    CopyParameterValueImage(*store, after.data());
    EXPECT_EQ(before, after);
}

TEST_F(InstrumentAttributesTest, ProjectAttributesOnlyWithAFilterManager)
{
    const auto store = MakeStore();
    ZRKPreset read(nullptr, juce::File(), "ZRKProject");
    ReadInstrumentAttributes(*store, read, true);   // no "ProjectBPM": tempo 0
    SetParameterValue(*store, ParamId::PadType1, 1.0f);
    SetParameterValue(*store, ParamId::PadType2, 4.0f);
    SetParameterValue(*store, ParamId::PadType3, 7.0f);   // no kind

    // With no filter manager set, nothing is written, and the attribute still reads as empty.
    WriteProjectAttributes(*store, m_preset);
    EXPECT_EQ(m_preset.GetAttribute("ProjectBPM"), "");

    ZRKPresetFilterManager manager;
    store->filterManager = &manager;
    WriteProjectAttributes(*store, m_preset);
    // This is the inverse of reading: 10 + 0 * 290 = 10, and 0.37931034 gives 120 as a whole
    // number. Kinds 0 and 7 have no name, so those instruments end up without a generator text.
    EXPECT_EQ(m_preset.GetAttribute("ProjectBPM"), "10");
    EXPECT_EQ(m_preset.GetInstrumentAttribute(0, "Generator"), "Analog");
    EXPECT_EQ(m_preset.GetInstrumentAttribute(1, "Generator"), "Rex");
    EXPECT_EQ(m_preset.GetInstrumentAttribute(2, "Generator"), "");
    EXPECT_EQ(m_preset.GetInstrumentAttribute(3, "Generator"), "");

    SetParameterValue(*store, ParamId::MasterTempo, 0.37931034f);
    WriteProjectAttributes(*store, m_preset);
    EXPECT_EQ(m_preset.GetAttribute("ProjectBPM"), "120");
}

} // namespace
} // namespace Morvane::Kelto
