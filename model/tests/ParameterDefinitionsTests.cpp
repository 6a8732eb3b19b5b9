/*
 * Follows a parameter from its name in a skin or definition file to a numeric id, and from there
 * to its description. The name and module lookups are checked first against fixed ids, along with
 * the scaling between a control's 0..1 value and the stored word. LoadXML then takes the name
 * lookup as a callback and fills a map of descriptions keyed by id; its faults are checked through
 * the return value, the error text and captured log lines. Last, the loader singleton reads whole
 * sets of files through Resources, which is also a singleton, so Resources has to be set up before
 * the loader is first asked for.
 */
#include "model/FxSlotCatalogue.h"
#include "model/KeltoParameterLoader.h"
#include "model/LoadParameterUtil.h"
#include "model/ParameterMaps.h"

#include "interface/ParameterIds.h"

#include "base/core/Resources.h"
#include "LogCapture.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Descriptions = std::map<int, ParameterDescription>;

// The loader tests use this folder as the resources folder, so the names and counts they expect
// come from the files in it.
const std::string kFixtures = std::string(KELTO_SOURCE_DIR) + "/model/tests/resources/parameters";

// Captured lines holding the text.
std::size_t CountLines(Morvane::Testing::LogCapture& log, const std::string& text)
{
    // A line counts once however often it holds the text, and the text may stand anywhere in the
    // line.
    const auto lines = log.Lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// The name resolver handed to LoadXML. Its -1 for an unknown name is what makes the reader skip a
// parameter.
int ProductIds(const std::string& name)
{
    return GetParameterIdByName(name);
}

TEST(ParameterMaps, ProductNames)
{
    struct Case
    {
        const char* name;
        int id;
    };
    // Mixer ids run by control first and track second: mutes 7 to 22, solos 23 to 38, first
    // volumes from 39. The second volumes, pans and send amounts sit in a separate block from 3227
    // on. Meters instead alternate left and right, so the right meter of track 16 is 4542 + 2 * 15
    // = 4572. Names have to match exactly: track 17, a leading zero, other letter case and an
    // empty name give -1.
    const Case cases[] = {
        {"kMixerInstTrack1Mute", 7},          {"kMixerInstTrack16Solo", 38},        {"kMixerInstTrack1Volume1", 39},
        {"kMixerInstTrack3Volume2", 3229},    {"kMixerInstTrack1Pan1", 57},         {"kMixerInstTrack16Pan2", 3258},
        {"kMixerInstTrack2Send1Amount1", 74}, {"kMixerInstTrack2Send1Amount2", 3260}, {"kMixerInstTrack16Send2Amount1", 104},
        {"kMixerInstTrack16Send2Amount2", 3290}, {"kMixerReturn1Volume", 55},       {"kMixerReturn2Volume", 56},
        {"VuMeterLeft1", 4541},               {"VuMeterRight1", 4542},              {"VuMeterRight16", 4572},
        {"VuMeterLeftRet1", 4573},            {"VuMeterRightMaster", 4578},         {"MasterVolume", 0},
        {"SampleEnd", 2986},                  {"MasterTempo", 3120},                {"CpuMeter", 4540},
        {"ProgressBarValue", 4582},           {"SelectedInstrument", 3122},         {"kMixerInstTrack17Mute", -1},
        {"kMixerInstTrack01Mute", -1},        {"mastervolume", -1},                 {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetParameterIdByName(c.name), c.id) << c.name;
}

// The named ids the build generates agree with the name table the parameter files are read by.
TEST(ParameterMaps, ProductNamesMatchTheGeneratedIds)
{
    for (const NamedParameterId& entry : kXmlNamedParameterIds)
        EXPECT_EQ(GetParameterIdByName(entry.xmlName), static_cast<int>(entry.id)) << entry.xmlName;
}

// Every name a shipped skin binds a control by, as "param" gives it. A name in an array's
// rows is taken once for each step of the array: every "replace" of the file whose alias it
// holds gives the alias its values from "from" to "to" (which must be plain numbers here).
// Places sections are left out: they bind nothing.
std::set<std::string> ShippedSkinParameterNames()
{
    // The word boundary keeps out attributes such as from_param, and the equals sign right after
    // the word keeps out paramid.
    const std::regex attribute(R"re(\bparam="([^"]*)")re");
    const std::regex replace(R"re(<replace\b[^>]*>)re");
    // Stricter than the pattern above: src, from and to in this order, with whole numbers. An
    // element that matches only the looser pattern is reported as a failure, so its names cannot
    // go missing silently.
    const std::regex range(R"re(<replace src="([^"]+)" from="(-?[0-9]+)" to="(-?[0-9]+)")re");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(KELTO_SOURCE_DIR) + "/resources/GUI"))
    {
        if (!entry.is_regular_file() || entry.path().extension() != ".xml")
            continue;
        std::ifstream in(entry.path());
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Places sections bind no parameter: their arrays' aliases are theirs alone.
        std::string text;
        // Copies the text before each places section and resumes after its closing tag, whose nine
        // characters are the 9 added below. Without a further section the rest of the file is
        // copied and the loop ends; an unclosed section drops everything after it.
        for (std::size_t at = 0; at < file.size();)
        {
            const std::size_t open = file.find("<places", at);
            text += file.substr(at, open == std::string::npos ? std::string::npos : open - at);
            const std::size_t close = open == std::string::npos ? open : file.find("</places>", open);
            at = close == std::string::npos ? file.size() : close + 9;
        }
        // Collected per file, so the same alias may run over different ranges in two skin files.
        std::map<std::string, std::pair<int, int>> aliases;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), replace); it != std::sregex_iterator(); ++it)
        {
            const std::string element = it->str();
            std::smatch match;
            if (!std::regex_search(element, match, range))
            {
                ADD_FAILURE() << entry.path() << ": read its names by hand: " << element;
                continue;
            }
            const std::pair<int, int> bounds { std::stoi(match[2].str()), std::stoi(match[3].str()) };
            // emplace keeps the first range. Repeating an alias with the same bounds is harmless,
            // but a second range would make the expansion ambiguous and is reported.
            const auto [known, added] = aliases.emplace(match[1].str(), bounds);
            if (!added && known->second != bounds)
                ADD_FAILURE() << entry.path() << ": alias " << known->first << " runs over two ranges";
        }
        for (auto it = std::sregex_iterator(text.begin(), text.end(), attribute); it != std::sregex_iterator(); ++it)
        {
            // Starts with the name as written and is multiplied by each alias found in it: a name
            // with one alias from 1 to 16 and another from 1 to 2 ends up as 32 names.
            std::vector<std::string> expanded { (*it)[1].str() };
            for (const auto& [alias, bounds] : aliases)
            {
                std::vector<std::string> next;
                for (const std::string& name : expanded)
                {
                    const std::size_t at = name.find(alias);
                    if (at == std::string::npos)
                    {
                        // A name without this alias passes through once, not once per step.
                        next.push_back(name);
                        continue;
                    }
                    // Both bounds are included.
                    for (int value = bounds.first; value <= bounds.second; ++value)
                    {
                        std::string copy = name;
                        // Replaces each occurrence of the alias in the name. The search goes on
                        // behind the inserted number, so digits just written are not taken for the
                        // alias again.
                        for (std::size_t found = at; found != std::string::npos;
                             found = copy.find(alias, found + std::to_string(value).size()))
                            copy.replace(found, alias.size(), std::to_string(value));
                        next.push_back(copy);
                    }
                }
                // The next alias works on the names already expanded by this one.
                expanded.swap(next);
            }
            names.insert(expanded.begin(), expanded.end());
        }
    }
    return names;
}

// The lookup gives every name a shipped skin binds a control by the id the committed list pins
// (taken from the hand-kept table the lookup replaced): module and effect names stay unbound
// (-1) here, as the panels' own builders resolve them. A name a skin starts binding must be
// added to the list with the id it is meant to get.
TEST(ParameterMaps, EverySkinNameGetsThePinnedId)
{
    // Expected ids by name, one "name id" row per line; blank lines and lines starting with # are
    // passed over. If a name is listed twice, the first row counts.
    std::map<std::string, int> pinned;
    std::ifstream list(std::string(KELTO_SOURCE_DIR) + "/model/tests/resources/skin-parameter-names.txt");
    for (std::string line; std::getline(list, line);)
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream row(line);
        std::string name;
        int id = 0;
        ASSERT_TRUE(static_cast<bool>(row >> name >> id)) << line;
        pinned.emplace(name, id);
    }
    // A list that cannot be opened reads as empty, and this stops the test there with one clear
    // failure instead of one for each name.
    ASSERT_GT(pinned.size(), 200u);
    const std::set<std::string> names = ShippedSkinParameterNames();
    // Without this, a skin folder that yields no names would let the loop below pass without
    // checking anything.
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names)
    {
        // The check runs one way: a name in a skin has to be in the list, but a listed name that
        // no skin binds goes unnoticed.
        const auto found = pinned.find(name);
        if (found == pinned.end())
            ADD_FAILURE() << "\"" << name << "\" is bound by a skin but missing from skin-parameter-names.txt";
        else
            EXPECT_EQ(GetParameterIdByName(name), found->second) << name;
    }
}

TEST(ParameterMaps, ModuleParameterIdsAndPlaces)
{
    struct Case
    {
        int slot;
        const char* name;
        int id;
    };
    // An id is the slot's base plus the word's place in the record. Slots 1 to 9 take 23 ids each
    // from 4583, so "Coarse", word 10, of slot 3 is 4583 + 2 * 23 + 10 = 4639. Names belong to the
    // slot's kind and are case-sensitive, hence -1 for "Cutoff" on slot 1 and for "coarse".
    const Case cases[] = {
        {3, "Coarse", 4639},  {1, "Range", 4590},        {9, "Waveform", 4583 + 8 * 23 + 12}, {10, "Type", 4996},
        {24, "miniMixGain1", 4798}, {23, "FadeIn", 4840 + 19 + 14}, {44, "SpringType6", 5225}, {44, "stiff1", 5214},
        {14, "attack", 5081}, {19, "decay_slope", 5073 + 5 * 20 + 19}, {40, "Type", 5067},   {43, "Damping_type", 4983},
        {0, "Range", -1},     {1, "Cutoff", -1},         {1, "coarse", -1},                  {47, "Coarse", -1},
        {-1, "Coarse", -1},   {1302, "Cutoff", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetModuleParameterId(c.slot, c.name), c.id) << c.slot << " " << c.name;

    // The map has to be filled by this call before it is read directly.
    InitVstToChunkParamMap();
    // The ids from 4583 to 5225 span 643 numbers but the map has 633 entries, so ten ids inside
    // the span have no place.
    EXPECT_EQ(kVstToChunkParamMap.size(), 633u);
    EXPECT_EQ(kVstToChunkParamMap.begin()->first, 4583);
    EXPECT_EQ(kVstToChunkParamMap.rbegin()->first, 5225);
    // Going from id to slot and word and back has to return the same id, so no two entries may
    // share a place.
    for (const auto& [id, place] : kVstToChunkParamMap)
        ASSERT_EQ(GetModuleParameterIndex(place.slot, place.word), id) << id;
    struct Place
    {
        int id;
        int slot;
        int word;
    };
    // Besides both ends of the range, this tries the ids just outside it and 4790, the first id
    // after the nine 23-word slots (4583 + 9 * 23), which falls in a gap.
    for (const Place& p : {Place{4639, 3, 10}, Place{4583, 1, 0}, Place{5225, 44, 31}, Place{4582, -1, -1},
                           Place{4790, -1, -1}, Place{5226, -1, -1}, Place{-5, -1, -1}})
    {
        const ModuleParameterLocation place = GetModuleParameterLocation(ParamId{p.id});
        EXPECT_EQ(place.slot, p.slot) << p.id;
        EXPECT_EQ(place.word, p.word) << p.id;
    }
    EXPECT_EQ(GetModuleParameterIndex(1, 23), -1);   // past the record
    EXPECT_EQ(GetModuleParameterIndex(1, -1), -1);
    EXPECT_EQ(GetModuleParameterIndex(0, 3), -1);    // no modular parameters
}

TEST(ParameterMaps, ModuleWordCounts)
{
    struct Case
    {
        int slot;
        int words;
    };
    // A slot without a word count gives 0, as does a negative slot. Slot 56, for example, has 364
    // words.
    for (const Case& c : {Case{0, 40}, Case{1, 23}, Case{10, 18}, Case{14, 20}, Case{20, 10}, Case{22, 19}, Case{24, 12},
                          Case{28, 18}, Case{30, 12}, Case{32, 10}, Case{38, 10}, Case{40, 14}, Case{41, 15}, Case{42, 11},
                          Case{44, 32}, Case{45, 6}, Case{46, 8}, Case{47, 6}, Case{48, 27}, Case{49, 8}, Case{50, 0},
                          Case{51, 0}, Case{52, 0}, Case{53, 7}, Case{54, 7}, Case{55, 0}, Case{56, 364}, Case{57, 0},
                          Case{-1, 0}})
        EXPECT_EQ(GetModuleWordCount(c.slot), c.words) << "slot " << c.slot;
}

TEST(ParameterMaps, EffectParameterIndexes)
{
    struct Case
    {
        int kind;
        const char* name;
        int index;
    };
    // A name may carry its effect's own prefix or be the shared "dry_wet", which is index 11 for
    // both kinds tried here. The prefix has to fit the kind: "MDADubDelay_dry_wet" is 3 for kind
    // 95 but -1 for kind 24. A prefix with nothing behind it, a hyphen in place of the underscore,
    // an unknown kind and a kind that is no effect give -1 too.
    for (const Case& c : {Case{95, "MDADubDelay_dry_wet", 3}, Case{95, "dry_wet", 11}, Case{22, "dry_wet", 11},
                          Case{99, "ParamEq10_peak_gain_8", 8}, Case{99, "ParamEq10_hfshelf_gain", 9},
                          Case{40, "AnalogDualPhaser_routing", 9}, Case{10, "Reverb2_gain", 6}, Case{24, "Chorus_rate", 0},
                          Case{95, "MDADelay_dry_wet", -1}, Case{95, "MDADubDelay_", -1}, Case{95, "MDADubDelay", -1},
                          Case{24, "MDADubDelay_dry_wet", -1}, Case{24, "Chorus-rate", -1}, Case{1000, "x_rate", -1},
                          Case{3, "Oscillator_Coarse", -1}})
        EXPECT_EQ(GetFxParameterIndex(c.kind, c.name), c.index) << c.kind << " " << c.name;
}

TEST(ParameterMaps, QuantizeAndNormalise)
{
    struct Case
    {
        int kind;
        int word;
        float x;
        int stored;
    };
    // Continuous words scale 0..1 to 0..16256, so 0.5 gives 8128. Stepped words scale to their
    // number of steps, and some are shifted: word 7 of kind 3 runs from -3 to 3, so 0.5 gives 0.5
    // * 6 - 3 = 0.
    const Case cases[] = {
        {3, 7, 0.5f, 0},  {3, 7, 1.0f, 3},  {3, 7, 0.0f, -3}, {6, 9, 1.0f, 16256}, {6, 9, 0.5f, 8128},
        {3, 12, 1.0f, 5}, {3, 12, 0.4f, 2}, {4, 11, 1.0f, 7},  {4, 9, 1.0f, 16256}, {8, 9, 0.5f, 2},
        {14, 9, 0.75f, 3}, {74, 9, 1.0f, 2}, {82, 10, 0.5f, 1}, {82, 9, 0.5f, 8128},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(QuantizeModuleParameter(c.kind, c.word, c.x), c.stored) << c.kind << "/" << c.word << " " << c.x;
        // The values above sit exactly on a step, so converting back returns the same control
        // value; one between two steps would not.
        EXPECT_FLOAT_EQ(NormaliseModuleParameter(c.kind, c.word, c.stored), c.x) << c.kind << "/" << c.word;
    }
    // Values no control gives still make a word, without undefined conversions.
    EXPECT_EQ(QuantizeModuleParameter(6, 9, std::numeric_limits<float>::quiet_NaN()), 0);
    // The expected value fits a clamp to the lowest 32-bit integer before the shift by -3; cutting
    // the sum to 16 bits then leaves -3.
    EXPECT_EQ(QuantizeModuleParameter(3, 7, -std::numeric_limits<float>::infinity()), static_cast<std::int16_t>(-2147483648LL - 3));
    // A control value above 1 is not limited to the top of the range: 2 * 16256 = 32512 still fits
    // in 16 bits.
    EXPECT_EQ(QuantizeModuleParameter(6, 9, 2.0f), static_cast<std::int16_t>(32512));
}

// Gives each test its own folder and runs the reader on XML text written there, with names
// resolved by the product's own lookup.
class LoadXmlTest : public ::testing::Test
{
protected:
    // The counter gives each call a new file name, so several loads in one test do not overwrite
    // each other.
    std::string Write(const std::string& xml)
    {
        const std::string path = (m_folder.Path() / ("file" + std::to_string(m_count++) + ".xml")).string();
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned.
        std::ofstream(path) << xml;
        return path;
    }

    bool Load(const std::string& xml, Descriptions& out, std::string* error = nullptr)
    {
        return LoadParameterUtil::LoadXML(Write(xml), out, ProductIds, error);
    }

    Morvane::Testing::ScopedTempFolder m_folder { "kelto-parameter-xml" };
    int m_count = 0;
};

TEST_F(LoadXmlTest, RunsOfIdsItemsAndAttributes)
{
    Descriptions read;
    // This entry has to be gone afterwards, which shows that the reader replaces the map's
    // contents instead of adding to them.
    read[999] = ParameterDescription();   // emptied first
    ASSERT_TRUE(Load(R"(<rootnode>
        <item_list name="Waves"><item text="A"/><item text="B" value="7"/><item text="C"/><item text="D"/></item_list>
        <param name="Cutoff" from_paramid="kMixerInstTrack1Pan1" nb_paramid="3" resetable="0.5"/>
        <param name="Mode" paramid="MasterVolume" resetable="0" resetvalnorm="0.25" defaultvalnorm="0.75" singleid="4"
               mapping-min="-24" mapping-max="abc">
          <item_list name="Waves"/><item text="E"/><item text="F" value="x"/><item text="G"/>
        </param>
        <param name="Plain" paramid="SoftClip"/>
        <param name="Other" paramid="SampleEnd"><item_list name="NoSuchList"/></param>
    </rootnode>)", read));
    EXPECT_FALSE(read.contains(999));
    ASSERT_EQ(read.size(), 6u);
    for (int i = 0; i < 3; ++i)
    {
        // A run takes consecutive ids from the named one, here 57 to 59, and numbers the names
        // from 1.
        const ParameterDescription& run = read.at(57 + i);
        EXPECT_EQ(run.id, 57 + i);
        EXPECT_EQ(run.name, "Cutoff" + juce::String(i + 1));
        // "0.5" counts as resettable and "0" further down does not: the attribute is read as a
        // number and tested for being nonzero.
        EXPECT_TRUE(run.resetable);
        EXPECT_FALSE(run.list);
    }
    const ParameterDescription& mode = read.at(0);
    EXPECT_EQ(mode.name, "Mode");
    EXPECT_TRUE(mode.list);
    // The referenced list comes first and the parameter's own items are appended to it.
    EXPECT_EQ(mode.itemTexts, juce::StringArray({"A", "B", "C", "D", "E", "F", "G"}));
    // An item without a value gets the next number of a counter that skips items with one, so B's
    // 7 does not move C from 1. The counter starts again at 0 for the parameter's own items.
    EXPECT_EQ(mode.itemValues, juce::StringArray({"0", "7", "1", "2", "0", "x", "1"}));
    EXPECT_FALSE(mode.resetable);
    EXPECT_EQ(mode.resetValue, 0.25f);
    EXPECT_EQ(mode.defaultValue, 0.75f);
    EXPECT_EQ(mode.singleId, 4);
    EXPECT_EQ(mode.mapping.GetMin(), -24.0f);
    // A mapping bound that is not a number reads as 0 without a fault, whereas resetable and
    // defaultvalnorm reject such text.
    EXPECT_EQ(mode.mapping.GetMax(), 0.0f);
    EXPECT_EQ(mode.mapping.GetCurve().GetTag(), "linear");

    // SoftClip is given with a name and an id alone, so these are the values a description has
    // when its attributes are left out.
    const ParameterDescription& plain = read.at(1637);
    EXPECT_TRUE(plain.resetable);
    EXPECT_EQ(plain.resetValue, 0.5f);
    EXPECT_EQ(plain.defaultValue, 0.0f);
    EXPECT_EQ(plain.singleId, -1);
    EXPECT_FALSE(plain.list);
    EXPECT_EQ(plain.kind, ParameterDescription::kValueParameter);
    EXPECT_EQ(plain.mapping.GetMin(), 0.0f);
    EXPECT_EQ(plain.mapping.GetMax(), 1.0f);

    // A reference to an unknown list is no fault: the parameter still counts as a list, with no
    // items.
    const ParameterDescription& other = read.at(2986);
    EXPECT_TRUE(other.list);
    EXPECT_TRUE(other.itemTexts.isEmpty());
}

TEST_F(LoadXmlTest, DataParametersAndRepeatedIds)
{
    Descriptions read;
    ASSERT_TRUE(Load(R"(<rootnode>
        <param name="Zeros" paramid="kMixerInstTrack1Mute" datasize="4"/>
        <param name="Padded" paramid="kMixerInstTrack2Mute" data="abc" datasize="5"/>
        <param name="Cut" paramid="kMixerInstTrack3Mute" data="abcdef" datasize="2"/>
        <param name="Text" paramid="kMixerInstTrack4Mute" data="xyz"/>
        <param name="First" paramid="MasterVolume" defaultvalnorm="0.1"/>
        <param name="Second" paramid="MasterVolume" defaultvalnorm="0.9" data="zz"/>
    </rootnode>)", read));
    struct Case
    {
        int id;
        std::string bytes;
    };
    // With a datasize the text is cut or filled with zero bytes to that length; without one the
    // text's own length counts. The padded case needs the explicit 5, as a string built from the
    // literal alone would end at its first zero byte.
    for (const Case& c : {Case{7, std::string(4, '\0')}, Case{8, std::string("abc\0\0", 5)}, Case{9, "ab"}, Case{10, "xyz"},
                          Case{0, "zz"}})
    {
        const ParameterDescription& description = read.at(c.id);
        EXPECT_EQ(description.kind, ParameterDescription::kDataParameter) << c.id;
        // Built from pointer and size because the block may hold zero bytes.
        EXPECT_EQ(std::string(static_cast<const char*>(description.data.getData()), description.data.getSize()), c.bytes) << c.id;
    }
    // The first definition of an id stays; the later one's data still reaches it.
    EXPECT_EQ(read.at(0).name, "First");
    EXPECT_EQ(read.at(0).defaultValue, 0.1f);
}

TEST_F(LoadXmlTest, UnresolvedIdsAreSkippedNotStoredUnderMinusOne)
{
    Morvane::Testing::LogCapture log({"gui"});
    Descriptions read;
    // An unknown name is not a fault: the load still succeeds and goes on with the next parameter.
    ASSERT_TRUE(Load(R"(<rootnode>
        <param name="Lost" paramid="NoSuchName"/>
        <param name="LostRun" from_paramid="NoSuchName" nb_paramid="3"/>
        <param name="Kept" paramid="MasterVolume"/>
    </rootnode>)", read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.at(0).name, "Kept");
    EXPECT_EQ(CountLines(log, "[XML] Unknown param id NoSuchName for node Lost: skipped"), 1u);
    // The run of three is reported once, since its first id cannot be resolved and no further ids
    // follow from it.
    EXPECT_EQ(CountLines(log, "[XML] Unknown param id NoSuchName for node LostRun: skipped"), 1u);
}

TEST_F(LoadXmlTest, MalformedFilesKeepWhatWasReadBefore)
{
    struct Case
    {
        const char* body;        // inside <rootnode>
        const char* error;       // the start of the fault's text
        // Number of descriptions left in the map. The parameter with the fault is not stored, even
        // if the fault lies in one of its items.
        std::size_t kept;
    };
    // Two sorts of fault: bad attributes and lists, which come with a text naming the attribute or
    // list, and a parameter without usable id attributes, which gives "Error in param ids".
    // Reading stops at the first fault, so in the row with A, B and C the valid C is not stored
    // and one entry remains.
    const Case cases[] = {
        {R"(<item_list name="L"/><item_list name="L"/>)", "Duplicated Item List name L(", 0},
        {R"(<item_list name="L"><item value="1"/></item_list>)", "Attribute (text) required not defined(", 0},
        {R"(<item_list><item text="a"/></item_list>)", "Attribute (name) required not defined(", 0},
        {R"(<param name="A" paramid="MasterVolume"/><param paramid="SoftClip"/>)", "Attribute (name) required not defined(", 1},
        {R"(<param name="A" paramid="MasterVolume"/><param name="B" paramid="SoftClip"><item/></param>)",
         "Attribute (text) required not defined(", 1},
        {R"(<param name="A" paramid="MasterVolume"/><param name="B" paramid="SoftClip"><item_list/></param>)",
         "Attribute (name) required not defined(", 1},
        {R"(<param name="A" paramid="MasterVolume"/><param name="B" paramid="SoftClip" resetable="abc"/>)",
         "Attribute (resetable) is not a number(", 1},
        {R"(<param name="B" paramid="SoftClip" defaultvalnorm="nan"/>)", "Attribute (defaultvalnorm) is not a number(", 0},
        {R"(<param name="B" paramid="SoftClip" singleid="1.5"/>)", "Attribute (singleid) is not a number(", 0},
        {R"(<param name="B" from_paramid="MasterVolume" nb_paramid="100000"/>)", "Attribute (nb_paramid) out of range(", 0},
        {R"(<param name="B" from_paramid="MasterVolume" nb_paramid="x"/>)", "Attribute (nb_paramid) is not a number(", 0},
        {R"(<param name="B" paramid="SoftClip" datasize="-1"/>)", "Attribute (datasize) out of range(", 0},
        {R"(<param name="B" paramid="SoftClip" datasize="2000000"/>)", "Attribute (datasize) out of range(", 0},
        {R"(<param name="A" paramid="MasterVolume"/><param name="B"/><param name="C" paramid="SoftClip"/>)",
         "Error in param ids", 1},
        {R"(<param name="A" paramid="MasterVolume"/><param name="B" from_paramid="SoftClip"/>)", "Error in param ids", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        Morvane::Testing::LogCapture log({"gui"});
        Descriptions read;
        std::string error;
        EXPECT_FALSE(Load(std::string("<rootnode>") + c.body + "</rootnode>", read, &error));
        // rfind from position 0 finds a match only at the very start, so this tests the beginning
        // of the error text and leaves its variable rest open.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(read.size(), c.kept);
        // The two sorts of fault are logged differently: the first names the file, the second the
        // node. Exactly one of the two lines may appear, and neither goes with the success line.
        const bool textFault = std::string_view(c.error) != "Error in param ids";
        EXPECT_EQ(CountLines(log, "[XML] Error on parse file "), textFault ? 1u : 0u);
        EXPECT_EQ(CountLines(log, "[XML] Error in param ids for node B"), textFault ? 0u : 1u);
        EXPECT_EQ(CountLines(log, "[XML] Parse file OK"), 0u);
    }
}

TEST_F(LoadXmlTest, FileWithoutRootnodeOrMissing)
{
    {
        Morvane::Testing::LogCapture log({"gui"});
        const std::string path = Write(R"(<params><param name="A" paramid="MasterVolume"/></params>)");
        Descriptions read;
        // Planted so that a load which fails before reading a single parameter still has to empty
        // the map.
        read[5] = ParameterDescription();
        std::string error;
        EXPECT_FALSE(LoadParameterUtil::LoadXML(path, read, ProductIds, &error));
        EXPECT_TRUE(read.empty());
        EXPECT_EQ(error.rfind("Node (rootnode) required not defined (", 0), 0u) << error;
        EXPECT_EQ(CountLines(log, "[XML] Parse file " + path), 1u);
        // The prefix is matched as plain text, including the number and the function name, so a
        // change to any part of it fails here.
        EXPECT_EQ(CountLines(log, "loadparameterutil:230 [ Morvane::LoadParameterUtil::LoadXML ]  Error on opening XML document " + path), 1u);
        EXPECT_EQ(CountLines(log, "[XML] Error on parse file " + path), 1u);
    }
    {
        Morvane::Testing::LogCapture log({"gui"});
        const std::string path = (m_folder.Path() / "absent.xml").string();
        Descriptions read;
        // The error argument can be left out. A missing file is noticed before parsing starts, so
        // the "Parse file" line does not appear either.
        EXPECT_FALSE(LoadParameterUtil::LoadXML(path, read, ProductIds));
        EXPECT_EQ(CountLines(log, "[XML] File not existing " + path), 1u);
        EXPECT_EQ(CountLines(log, "[XML] Parse file"), 0u);
    }
    {
        // Not XML at all.
        Morvane::Testing::LogCapture log({"gui"});
        Descriptions read;
        // The param element is never closed, so the document fails to parse as a whole and not
        // even A is kept, unlike the faults inside well-formed files above.
        EXPECT_FALSE(Load("<rootnode><param name=\"A\" paramid=\"MasterVolume\">", read));
        EXPECT_TRUE(read.empty());
        EXPECT_EQ(CountLines(log, "Error on opening XML document"), 1u);
    }
}

// Runs the loader against the fixture folder. Both Resources and the loader are process-wide
// singletons, so they are torn down around each test to keep one test's state out of the next.
class ParameterLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixtures alone: the build's resources hold the shipped definition files, which
        // would fill in every file the fixtures leave out.
        Resources::DestroyInstance();
        // These paths are meant not to exist, so the search folders built from them contribute no
        // files.
        Resources::GetInstance()->BuildSearchFolders(std::string("/nonexistent/kelto/data"), "/nonexistent/kelto/x64/Kelto_vst.so");
        Resources::GetInstance()->SetResourcesFolderPath(kFixtures);
        // Drops a loader left by earlier tests, so the next GetInstance builds one after Resources
        // points at the fixtures.
        KeltoParameterLoader::DestroyInstance();
    }
    void TearDown() override
    {
        // The loader goes first, while the Resources it was built on still exists.
        KeltoParameterLoader::DestroyInstance();
        Resources::DestroyInstance();
    }
};

TEST_F(ParameterLoaderTest, ProductAndModuleFiles)
{
    // The first call after the reset; the descriptions checked below are already there without a
    // separate load call.
    const KeltoParameterLoader& loader = *KeltoParameterLoader::GetInstance();
    EXPECT_EQ(loader.GetParameterDescription(ParamId::MasterVolume).name, "Main Volume");
    EXPECT_FLOAT_EQ(loader.GetParameterDescription(ParamId::MasterVolume).defaultValue, 0.88f);
    EXPECT_EQ(loader.GetParameterDescription(ParamId::MasterVolume).mapping.GetMin(), -60.0f);
    EXPECT_EQ(loader.GetParameterDescription(ParamId::MixerInstTrack3Pan1).name, "Cutoff3");
    EXPECT_FALSE(loader.GetParameterDescription(ParamId::SoftClip).resetable);
    EXPECT_EQ(loader.GetParameterDescription(ParamId::SoftClip).itemTexts, juce::StringArray({"Off", "On"}));
    EXPECT_EQ(loader.GetParameterDescription(ParamId::MasterTempo).singleId, 12);
    EXPECT_FALSE(loader.HasParameterDescription(ParamId{-1}));

    // The oscillator file once per instance, the filter file up to its fault.
    for (int instance = 0; instance < 9; ++instance)
    {
        // Each instance takes 23 ids from 4583, so word 10 of instance 2 is 4583 + 46 + 10 = 4639,
        // the id the name lookup gives for "Coarse" in slot 3.
        EXPECT_EQ(loader.GetParameterDescription(ParamId{4583 + instance * 23 + 10}).name, "Coarse") << instance;
        EXPECT_EQ(loader.GetParameterDescription(ParamId{4583 + instance * 23 + 12}).itemTexts.size(), 3) << instance;
    }
    for (int instance = 0; instance < 4; ++instance)
    {
        EXPECT_TRUE(loader.HasParameterDescription(ParamId{4985 + instance * 18 + 7})) << instance;
        EXPECT_TRUE(loader.HasParameterDescription(ParamId{4985 + instance * 18 + 8})) << instance;
        // Word 11 lies behind the fault in the filter file, so it is absent from each instance
        // while words 7 and 8 were kept.
        EXPECT_FALSE(loader.HasParameterDescription(ParamId{4985 + instance * 18 + 11})) << instance;
    }
    // Six product parameters, two for each of nine oscillators and two for each of four filters: 6
    // + 18 + 8 = 32. An entry stored under a wrong id would show up here.
    EXPECT_EQ(loader.GetParameterCount(), 6u + 9u * 2u + 4u * 2u);

    // An id without a description gives a neutral one instead of failing. Its default value is
    // 0.5, whereas a parameter read from XML without that attribute gets 0.
    const ParameterDescription none = loader.GetParameterDescription(ParamId{100});
    EXPECT_EQ(none.name, "");
    EXPECT_EQ(none.defaultValue, 0.5f);
    EXPECT_EQ(none.resetValue, 0.5f);
    EXPECT_TRUE(none.resetable);
    // Compares addresses: the default description refers to the shared linear curve, not to a copy
    // of it.
    EXPECT_EQ(&none.mapping.GetCurve(), &MappingTools::GetPotardMapping("linear"));
}

TEST_F(ParameterLoaderTest, EffectFilesFillTheSlotsIds)
{
    KeltoParameterLoader& loader = *KeltoParameterLoader::GetInstance();
    // Instrument and effect are counted from 0. The effect's twelve ids are filled from its kind's
    // file, with the shared dry/wet control on the last, 551 + 11 = 562.
    loader.LoadFxParameters(2, 1, 24);   // instrument 3's second effect: ids 551-562
    const int base = GetFxParameterBaseIndex(2, 1, true);
    ASSERT_EQ(base, 551);
    EXPECT_EQ(loader.GetParameterDescription(ParamId{base}).name, "Rate");
    EXPECT_EQ(loader.GetParameterDescription(ParamId{base}).id, base);
    EXPECT_EQ(loader.GetParameterDescription(ParamId{base + 5}).name, "Feedback");
    EXPECT_EQ(loader.GetParameterDescription(ParamId{base + 11}).name, "Dry Wet");
    EXPECT_FALSE(loader.HasParameterDescription(ParamId{base - 1}));

    // Another kind replaces the ids its file has; a kind without a file, or an odd slot, changes nothing.
    loader.LoadFxParameters(2, 1, 97);
    EXPECT_EQ(loader.GetParameterDescription(ParamId{base}).name, "Speed");
    // Descriptions of the previous kind are not cleared first, so an id that the new file does not
    // define keeps its old text.
    EXPECT_EQ(loader.GetParameterDescription(ParamId{base + 5}).name, "Feedback");
    const std::size_t count = loader.GetParameterCount();
    // Kinds 28 and 94 have no file in the fixtures; instrument 20 and effect 2 are not slots that
    // can be filled.
    loader.LoadFxParameters(2, 1, 28);
    loader.LoadFxParameters(2, 1, 94);
    loader.LoadFxParameters(20, 0, 24);
    loader.LoadFxParameters(2, 2, 24);
    EXPECT_EQ(loader.GetParameterCount(), count);
    // The count alone would miss an entry that was overwritten in place, so the name is checked
    // again.
    EXPECT_EQ(loader.GetParameterDescription(ParamId{base}).name, "Speed");
}

} // namespace
} // namespace Morvane::Kelto
