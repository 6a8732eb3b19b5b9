// The parameter definition files the product ships (resources/), read through the loader as
// the plug-in reads them: every name resolves, lists match the stored switches, and each
// default is the value the product starts with.

#include "model/FxSlotCatalogue.h"
#include "model/KeltoParameterLoader.h"
#include "model/ParameterMaps.h"
#include "model/ParameterValueStore.h"

#include "base/core/Resources.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/product/DefaultModuleRecords.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace ShippedParameterFilesTests {

// The files are read from the source tree and not from a build folder's copy.
const std::string kShipped = std::string(KELTO_SOURCE_DIR) + "/resources";

// Every "paramid" a file names, in order.
std::vector<std::string> ParamIdNames(const std::string& file)
{
    // A file that cannot be opened yields no names, so the callers' comparisons with the expected
    // names fail.
    std::ifstream in(kShipped + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    // The regex iterators point into this string, so it has to be a named variable that outlives
    // the loop.
    const std::string all = text.str();
    std::vector<std::string> names;
    const std::regex paramId("paramid=\"([^\"]*)\"");
    // Group 1 is the text between the quotes. Repeated names are kept, which lets a caller detect
    // them.
    for (auto it = std::sregex_iterator(all.begin(), all.end(), paramId); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

// The product's names, as the name table spells them.
std::vector<std::string> ProductNames()
{
    // Built apart from the shipped file, so that a name missing from the file and one added to it
    // both show up. The total is 10 * 16 track names, 2 return volumes, 32 track meters, 6 other
    // meters and 25 single names: 225.
    std::vector<std::string> names;
    const char* track[] = {"Mute", "Solo", "Volume1", "Volume2", "Pan1", "Pan2",
                           "Send1Amount1", "Send1Amount2", "Send2Amount1", "Send2Amount2"};
    for (const char* what : track)
        for (int n = 1; n <= 16; ++n)
            names.push_back("kMixerInstTrack" + std::to_string(n) + what);
    names.insert(names.end(), {"kMixerReturn1Volume", "kMixerReturn2Volume"});
    for (int n = 1; n <= 16; ++n)
    {
        names.push_back("VuMeterLeft" + std::to_string(n));
        names.push_back("VuMeterRight" + std::to_string(n));
    }
    for (const char* end : {"Ret1", "Ret2", "Master"})
    {
        names.push_back(std::string("VuMeterLeft") + end);
        names.push_back(std::string("VuMeterRight") + end);
    }
    names.insert(names.end(), {"MasterVolume", "SoftClip", "SampleStart", "SampleEnd", "ClickVolume", "HostSync",
                               "BpmSync", "MasterTempo", "SelectedInstrument", "SelectedPanel", "SongOnOff",
                               "RecordOn", "SequencerPlay", "SequencerStop", "ClickOn", "InstrAutoPreviewEnabled",
                               "SampleAutoPreviewEnabled", "SampleInPatchPreview", "InstrSliderValue",
                               "SampleSliderValue", "RexSlicePitch", "RexSliceReverse", "CpuMeter", "ShowAbout",
                               "ProgressBarValue"});
    return names;
}

// One definition file and the modules it serves. The instances take consecutive slots from
// firstSlot, so the oscillator file with 9 instances from slot 1 covers slots 1 to 9.
struct ModuleFile
{
    const char* path;
    int firstSlot;
    int instances;
    std::vector<std::string> names;
};

// Each name is listed once for a file, whatever the number of instances. Multiplied by the
// instances, the lists add up to 199, the total that the module test checks at its end.
std::vector<ModuleFile> ModuleFiles()
{
    // Six general names, five masses and six springs with two names each give 23.
    std::vector<std::string> springMass = {"gMass", "gStiff", "gDamp", "inGain", "outGain", "nonLin"};
    for (int k = 1; k <= 5; ++k)
        springMass.push_back("Mass" + std::to_string(k));
    for (int k = 1; k <= 6; ++k)
    {
        springMass.push_back("stiff" + std::to_string(k));
        springMass.push_back("SpringType" + std::to_string(k));
    }
    return {
        {"oscillator/OscillatorParameters.xml", 1, 9, {"Range", "Width", "Fine", "Coarse", "Waveform"}},
        {"bod_shift/BodShiftParameters.xml", 30, 2, {"Range", "Freq", "Mix"}},
        {"cv_modulator/CVModParameters.xml", 38, 2, {"Gain", "Offset", "AM"}},
        {"envelope/EnvelopeParameters.xml", 14, 6,
         {"attack", "decay_time", "release_time", "decay_level", "attack_slope", "pre_delay_level", "pre_delay_time",
          "release_slope", "delay_time", "decay_slope"}},
        {"filter/FilterParameters.xml", 10, 4, {"Cutoff", "Resonance", "Type"}},
        {"karplus_strong/KarplusStrongParameters.xml", 42, 2, {"Damping", "Noise", "Freq", "Damping_type"}},
        {"lfo/LFOParameters.xml", 22, 2, {"Rate", "Shape", "Width", "Sync", "Delay", "FadeIn"}},
        {"mini_mixer/MiniMixerParameters.xml", 24, 4,
         {"miniMixGain1", "miniMixGain2", "miniMixGain3", "miniMixGain4", "miniMixGain5"}},
        {"ring_mod/RingModParameters.xml", 28, 2, {"Depth", "Rate"}},
        {"spring_mass/SpringMassParameters.xml", 44, 1, springMass},
        {"stereo_filter/StereoFilterParameters.xml", 40, 1, {"Cutoff", "Resonance", "Type"}},
    };
}

// How many stored values a word's switch has: the distinct results of quantizing 0 to 1.
int SwitchValues(int kind, int word)
{
    // A set drops repeats, so only distinct stored values count: a switch with three positions
    // gives 3 although 1001 inputs are tried. The step is an integer so that both ends, 0 and 1,
    // are hit exactly.
    std::set<int> values;
    for (int step = 0; step <= 1000; ++step)
        values.insert(QuantizeModuleParameter(kind, word, static_cast<float>(step) / 1000.0f));
    return static_cast<int>(values.size());
}

// Reads one 16-bit word from a freshly filled default record of this kind, the reference for the
// defaults in the definition files.
std::int16_t DefaultWord(int kind, int word)
{
    std::vector<std::uint8_t> record(static_cast<std::size_t>(GetDefaultModuleRecordBytes(kind)));
    // An EXPECT, because the fatal ASSERT form needs a function that returns nothing.
    EXPECT_EQ(FillDefaultModuleRecord(record.data(), kind, 0, 0), 1) << kind;
    std::int16_t value = 0;
    // The index counts 16-bit words while the buffer counts bytes: word 7 starts at byte 14.
    std::memcpy(&value, record.data() + 2 * word, sizeof(value));
    return value;
}

// Each test starts without a loader or resource folders left by an earlier one, and creates the
// loader itself with its first GetInstance call.
class ShippedParameterFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The source tree's files alone, whatever else the search folders hold.
        Resources::DestroyInstance();
        // Neither path is meant to exist, so no data folder or plug-in folder on the machine can
        // supply a definition file.
        Resources::GetInstance()->BuildSearchFolders(std::string("/nonexistent/kelto/data"), "/nonexistent/kelto/x64/Kelto_vst.so");
        Resources::GetInstance()->SetResourcesFolderPath(kShipped);
        // Dropped after the folder is set, so the next GetInstance builds a loader that reads the
        // shipped files instead of returning one filled earlier.
        KeltoParameterLoader::DestroyInstance();
    }
    void TearDown() override
    {
        // Both singletons go, so neither the definitions nor the folder reach a later test in the
        // same process.
        KeltoParameterLoader::DestroyInstance();
        Resources::DestroyInstance();
    }

    // Keeps JUCE initialised for the whole test; as the first member it is also destroyed last.
    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedTempFolder m_folder { "kelto-shipped-parameters" };
};

TEST_F(ShippedParameterFilesTest, ProductFileNamesResolveWithTheStartValues)
{
    const KeltoParameterLoader& loader = *KeltoParameterLoader::GetInstance();
    auto store = std::make_unique<ParameterValueStore>();
    // The preferences path is in the test's own folder, where no such file has been made, so
    // settings saved on the machine cannot alter the start values compared below.
    InitParameterValueStore(*store, 0, juce::File(juce::String((m_folder.Path() / "plugin.prefs").string())));

    const std::vector<std::string> names = ProductNames();
    // Guards the list above: a name lost from it would otherwise look like a surplus name in the
    // file.
    ASSERT_EQ(names.size(), 225u);
    std::set<std::string> inFile;
    // A repeated name has to be caught at insertion, because the comparison of sets below cannot
    // see it.
    for (const std::string& name : ParamIdNames("KeltoParameters.xml"))
        EXPECT_TRUE(inFile.insert(name).second) << "twice: " << name;
    EXPECT_EQ(inFile, std::set<std::string>(names.begin(), names.end()));

    for (const std::string& name : names)
    {
        const int id = GetParameterIdByName(name);
        // Stops at once, since -1 is no id to look up a description with.
        ASSERT_NE(id, -1) << name;
        ASSERT_TRUE(loader.HasParameterDescription(ParamId{id})) << name;
        const ParameterDescription description = loader.GetParameterDescription(ParamId{id});
        EXPECT_EQ(description.id, id) << name;
        EXPECT_FALSE(description.name.isEmpty()) << name;
        // The file's default and the store's start value are set in different places; this keeps
        // them equal, so a control shows at the start what the product really uses.
        EXPECT_FLOAT_EQ(description.defaultValue, GetParameterValue(*store, ParamId{id})) << name;
        // The list flag and the item texts must come together: a list without texts is as wrong as
        // texts without the flag.
        EXPECT_EQ(description.list, !description.itemTexts.isEmpty()) << name;
    }
    const ParameterDescription tempo = loader.GetParameterDescription(ParamId::MasterTempo);
    // On a scale from 10 to 300, 0.37931034 * 290 + 10 gives a tempo of 120.
    EXPECT_FLOAT_EQ(tempo.defaultValue, 0.37931034f);
    EXPECT_EQ(tempo.mapping.GetMin(), 10.0f);
    EXPECT_EQ(tempo.mapping.GetMax(), 300.0f);
    EXPECT_FLOAT_EQ(loader.GetParameterDescription(ParamId::MasterVolume).defaultValue, 0.88f);
    EXPECT_FLOAT_EQ(loader.GetParameterDescription(ParamId::ClickVolume).defaultValue, 0.5f);
    EXPECT_EQ(loader.GetParameterDescription(ParamId::HostSync).defaultValue, 1.0f);
    EXPECT_EQ(loader.GetParameterDescription(ParamId::BpmSync).defaultValue, 1.0f);
    for (int n = 0; n < 16; ++n)
    {
        // The sixteen tracks' ids are consecutive for one kind of control, so adding n to the
        // first track's id walks through them.
        EXPECT_FLOAT_EQ(loader.GetParameterDescription(ParamId::MixerInstTrack1Volume1 + n).defaultValue, 0.78947368f) << n;
        EXPECT_EQ(loader.GetParameterDescription(ParamId::MixerInstTrack1Pan1 + n).defaultValue, 0.5f) << n;
    }
    // Closed while the temporary folder with its preferences path still exists.
    CloseParameterValueStore(*store);
}

TEST_F(ShippedParameterFilesTest, ModuleFilesDefineEveryInstanceFromTheDefaultRecords)
{
    const KeltoParameterLoader& loader = *KeltoParameterLoader::GetInstance();
    // A module word that is chosen from a list, with the number of item texts its description must
    // carry.
    struct List
    {
        int kind;
        int word;
        int items;
    };
    const List lists[] = {{3, 7, 7}, {3, 12, 6}, {4, 11, 8}, {8, 9, 5}, {14, 9, 5}, {74, 9, 3}, {82, 10, 3}};

    int moduleIds = 0;
    for (const ModuleFile& file : ModuleFiles())
    {
        const std::vector<std::string> inFile = ParamIdNames(file.path);
        // Compared as sets: the file has to name exactly the expected parameters, in any order.
        // The loop below then finds each name again for every instance.
        EXPECT_EQ(std::set<std::string>(inFile.begin(), inFile.end()),
                  std::set<std::string>(file.names.begin(), file.names.end())) << file.path;
        for (int instance = 0; instance < file.instances; ++instance)
        {
            const int slot = file.firstSlot + instance;
            // The kind comes from the slot table, so a wrong firstSlot above shows up as names or
            // defaults that do not match.
            const int kind = GetModuleSlotKind(slot);
            for (const std::string& name : file.names)
            {
                const int id = GetModuleParameterId(slot, name);
                ASSERT_NE(id, -1) << file.path << " " << name;
                ASSERT_TRUE(loader.HasParameterDescription(ParamId{id})) << file.path << " " << name << " " << instance;
                ++moduleIds;
                const ModuleParameterLocation place = GetModuleParameterLocation(ParamId{id});
                // The id has to lead back to the slot it was made from; the word found with it is
                // used for the default and the list checks.
                ASSERT_EQ(place.slot, slot);
                const ParameterDescription description = loader.GetParameterDescription(ParamId{id});
                // The record holds a raw 16-bit value and the description one from 0 to 1, so the
                // raw value is normalised before the two are compared.
                EXPECT_FLOAT_EQ(description.defaultValue,
                                NormaliseModuleParameter(kind, place.word, DefaultWord(kind, place.word)))
                    << file.path << " " << name;
                // Stays 0 for a word that is not in the table, so item texts on an ordinary
                // control fail as well.
                int items = 0;
                for (const List& list : lists)
                    if (list.kind == kind && list.word == place.word)
                        items = list.items;
                EXPECT_EQ(description.itemTexts.size(), items) << file.path << " " << name;
                if (items != 0)
                {
                    // The switch must store as many different values as the list has texts. With
                    // more texts than values, two entries would select the same setting.
                    EXPECT_EQ(SwitchValues(kind, place.word), items) << file.path << " " << name;
                }
            }
        }
    }
    EXPECT_EQ(moduleIds, 199);
    // 225 product names and 199 module parameters; no effect has been loaded at this point.
    EXPECT_EQ(loader.GetParameterCount(), 424u);
}

// Loads six effects one after the other into the same slot. Each time the names in the effect's
// file have to resolve to descriptions at the slot's base id plus the name's index.
TEST_F(ShippedParameterFilesTest, EffectFilesFillInstrumentOnesFirstSlot)
{
    KeltoParameterLoader& loader = *KeltoParameterLoader::GetInstance();
    struct Effect
    {
        int kind;
        // The parameters at offsets 0 up to names - 1. The file has one entry more, so effect 24
        // with 7 names has 8 entries.
        int names;
    };
    const Effect effects[] = {{24, 7}, {40, 10}, {91, 4}, {94, 6}, {97, 8}, {98, 5}};
    const int base = GetFxParameterBaseIndex(0, 0, true);
    ASSERT_GE(base, 0);
    for (const Effect& effect : effects)
    {
        const std::vector<std::string> inFile = ParamIdNames(GetFxParameterFileName(effect.kind));
        ASSERT_EQ(inFile.size(), static_cast<std::size_t>(effect.names + 1)) << effect.kind;
        loader.LoadFxParameters(0, 0, effect.kind);
        for (const std::string& name : inFile)
        {
            const int index = GetFxParameterIndex(effect.kind, name);
            ASSERT_NE(index, -1) << effect.kind << " " << name;
            // The description's own id must match the place where it is found, which shows that
            // the loader added this slot's base to the index.
            EXPECT_EQ(loader.GetParameterDescription(ParamId{base + index}).id, base + index) << name;
            EXPECT_FALSE(loader.GetParameterDescription(ParamId{base + index}).name.isEmpty()) << name;
        }
        for (int index = 0; index < effect.names; ++index)
            EXPECT_TRUE(loader.HasParameterDescription(ParamId{base + index})) << effect.kind << " " << index;
        // Dry Wet has the fixed offset 11 for all these effects, however many parameters come
        // before it. For effect 91, with four, offsets 0 to 3 are followed by a gap.
        EXPECT_EQ(loader.GetParameterDescription(ParamId{base + 11}).name, "Dry Wet") << effect.kind;
    }
}

} // namespace ShippedParameterFilesTests
} // namespace Morvane::Kelto
