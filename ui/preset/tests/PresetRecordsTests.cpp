// The preset records: their archive text, comparisons, order and texts.

#include "PresetTestSupport.h"

#include "LogCapture.h"
#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetList.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/version.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace Morvane::JuceMorvaneLib {
namespace {

using Testing::LogCapture;

// Checks how preset records are written to text, read back, compared, ordered and described. The
// record built here is the common input: the archive tests compare its text byte for byte and read
// it back, and the comparison test alters copies of it one detail at a time. The remaining checks
// give ids that differ only in chosen parts to the operators, the name collectors and the list
// sort. Expected strings and orders are spelled out by hand, so a change of format or order shows
// up here first.
PresetData ExampleRecord()
{
    PresetData preset;
    preset.mId = PresetDataId("Drums", "Kick 1", "Perc");
    preset.mKind = PresetData::kMulti;
    preset.mReserved2 = 7;
    PresetDataId child;
    child.mName = "A";
    child.mBank = "B";
    child.mType = "T";
    preset.mChildren = { child };
    preset.VstValues = { { "p1", 0.5f }, { "a0", 1.0f / 3.0f } };
    preset.InternalValues = { { "k", "v w" } };
    return preset;
}

// Strings carry their length first, so blanks inside them survive: "6 Kick 1" is six characters
// and "3 v w" three. The name is written before the bank, the reverse of the constructor's order.
// The float map comes out by key, a0 before p1, although the record lists p1 first.
constexpr std::string_view kExampleBody = "0 0 0 7 0 1 0 0 0 6 Kick 1 5 Drums 4 Perc 0 0 0 1 0 1 A 1 B 1 T 0 0 0 2 0 0 "
                                          "0 2 a0 3.333333433e-01 2 p1 5.000000000e-01 0 0 1 0 0 0 1 k 3 v w";

TEST(PresetArchive, ExampleRecordIsWrittenAsBoostWritesItAndReadsBackFromOlderVersions)
{
    const PresetData preset = ExampleRecord();
    const std::string text = WritePresetArchive(preset);
    // Boost 1.74 writes library version 18.
    static_assert(BOOST_VERSION / 100 == 1074, "the expected header is Boost 1.74's");
    // The leading 22 is the length of the text "serialization::archive", written like the other
    // strings.
    const std::string header = "22 serialization::archive 18 ";
    // Fatal on failure because the checks below cut the text at the header's length.
    ASSERT_EQ(text.substr(0, header.size()), header);
    EXPECT_EQ(std::string_view(text).substr(header.size(), kExampleBody.size()), kExampleBody);
    EXPECT_EQ(text.substr(header.size() + kExampleBody.size()), "\n");

    PresetData readBack;
    ReadPresetArchive(readBack, text);
    EXPECT_EQ(readBack, preset);

    // The files the library always wrote: library version 10, floats to 8 digits.
    std::string older = "22 serialization::archive 10 " + std::string(kExampleBody);
    // The 15 is the length of the replaced number. Both spellings lie nearest to the same float,
    // so the older text must give exactly 1/3 as a float and not just something close.
    older.replace(older.find("3.333333433e-01"), 15, "0.33333334");
    PresetData fromOlder;
    ReadPresetArchive(fromOlder, older);
    EXPECT_EQ(fromOlder, preset);
    EXPECT_EQ(fromOlder.VstValues.at("a0"), 1.0f / 3.0f);

    // The target starts out filled, so this also proves that a read replaces old children and map
    // entries and does not add to them.
    PresetData fromDefault = ExampleRecord();
    ReadPresetArchive(fromDefault, WritePresetArchive(PresetData()));
    EXPECT_EQ(fromDefault, PresetData());
    EXPECT_EQ(fromDefault.mId.mType, "Unknown");
}

TEST(PresetArchive, EveryFieldTravels)
{
    // Takes the values most easily lost in a text format: blanks at both ends and a tab in a name,
    // an empty string, the smallest positive float and the lowest finite one.
    PresetData preset = ExampleRecord();
    preset.mId.mIsFactory = true;
    preset.mReservedFlag = true;
    preset.mReserved1 = 255;
    preset.mReserved3 = 1;
    preset.mId.mName = "  blanks  and\ttabs ";
    preset.InternalValues["empty"] = "";
    preset.VstValues["tiny"] = std::nextafter(0.0f, 1.0f);
    preset.VstValues["-"] = -3.4028235e38f;
    const PresetData second = preset;
    // The child is the id with the odd name and the factory flag set, so nested ids are shown to
    // keep those as well as the outer one.
    preset.mChildren.push_back(second.mId);
    EXPECT_EQ(ReadBack(preset), preset);
}

TEST(PresetRecords, EqualityOrderAndTexts)
{
    PresetData a = ExampleRecord();
    PresetData b;   // the same values, filled in another order
    b.InternalValues["k"] = "v w";
    b.VstValues["a0"] = 1.0f / 3.0f;
    b.VstValues["p1"] = 0.5f;
    b.mChildren = a.mChildren;
    // The bare 1 must equal the kMulti of the example record, which pins the stored number of that
    // kind.
    b.mKind = 1;
    b.mReserved2 = 7;
    b.mId = a.mId;
    EXPECT_EQ(a, b);

    struct Change
    {
        const char* what;
        std::function<void(PresetData&)> apply;
    };
    // Comparison is exact: neighbouring floats differ, "v w" differs from "v  w", and "Perc"
    // differs from "perc". A field added to the record needs a row here, or an equality that
    // ignores it goes unnoticed.
    const Change changes[] = {
        { "one float apart", [](PresetData& p) { p.VstValues["p1"] = std::nextafter(0.5f, 1.0f); } },
        { "a text", [](PresetData& p) { p.InternalValues["k"] = "v  w"; } },
        { "a reserved byte", [](PresetData& p) { p.mReserved3 = 1; } },
        { "the flag", [](PresetData& p) { p.mReservedFlag = true; } },
        { "the kind", [](PresetData& p) { p.mKind = 2; } },
        { "the factory flag", [](PresetData& p) { p.mId.mIsFactory = true; } },
        { "the type", [](PresetData& p) { p.mId.mType = "perc"; } },
        { "a child", [](PresetData& p) { p.mChildren[0].mType = "U"; } },
        { "one more key", [](PresetData& p) { p.VstValues["z"] = 0.0f; } },
    };
    for (const Change& change : changes)
    {
        // A fresh copy for each row keeps one change from hiding behind an earlier one.
        PresetData changed = a;
        change.apply(changed);
        EXPECT_NE(changed, a) << change.what;
    }

    const auto id = [](const char* bank, const char* name, bool factory) {
        PresetDataId made(bank, name, "t");
        made.mIsFactory = factory;
        return made;
    };
    // Byte order ("Z" before "a"); every user preset before every factory one.
    EXPECT_LT(id("Zeta", "x", false), id("alpha", "x", false));
    EXPECT_LT(id("zzz", "zzz", false), id("AAA", "AAA", true));
    EXPECT_LT(id("b", "a", false), id("b", "b", false));
    // 0x7f is 127 and 0xc3 is 195; compared as signed characters the second would be -61 and sort
    // first.
    EXPECT_LT(id("b", "\x7f", false), id("b", "\xc3\xa9", false));   // bytes compare unsigned
    // An id must not be less than itself, which std::sort requires of its ordering.
    EXPECT_FALSE(id("b", "a", false) < id("b", "a", false));

    // A child adds a line of its own with its own user or factory mark.
    EXPECT_EQ(a.ToString(), "p : Kick 1 b : Drums t : Perc (User)\n Single - p : A b : B t : T (User)");
    PresetData factory;
    factory.mId = id("Drums", "Kick", true);
    EXPECT_EQ(factory.ToString(), "p : Kick b : Drums t : t (Factory)");

    const std::vector<PresetDataId> ids = { id("Mixed", "1", true), id("Mixed", "2", false), id("OnlyFactory", "3", true),
                                            id("Zeta", "4", false) };
    // With true, factory ids are left out. "Mixed" stays because one of its two ids is a user
    // preset, while "OnlyFactory" drops out.
    EXPECT_EQ(GetBankNames(ids, true), (std::set<std::string>{ "Mixed", "Zeta" }));
    EXPECT_EQ(GetBankNames(ids, false), (std::set<std::string>{ "Mixed", "OnlyFactory", "Zeta" }));
    EXPECT_EQ(GetTypeNames(ids, true), (std::set<std::string>{ "t" }));
}

TEST(PresetList, SortsByIdOrNameAndLogsTheList)
{
    LogCapture log({ "preset" }, kLogInfo);
    std::vector<PresetData> presets(4);
    presets[0].mId = PresetDataId("b", "a", "t");
    presets[1].mId = PresetDataId("A", "z", "t");
    presets[1].mId.mIsFactory = true;
    presets[2].mId = PresetDataId("a", "B", "t");
    presets[3].mId = PresetDataId("Z", "c", "t");

    // By id, user presets come first in byte order of their banks, Z, a, b, and the factory preset
    // of bank A goes last, which gives the names c, B, a, z.
    SortPresetList(presets, false);
    std::vector<std::string> names;
    for (const PresetData& preset : presets)
        names.push_back(preset.mId.mName);
    EXPECT_EQ(names, (std::vector<std::string>{ "c", "B", "a", "z" }));
    // One line per preset, counted before the second sort can add more.
    EXPECT_EQ(log.Count(), 4u);
    EXPECT_NE(log.LineWith("p : z b : A t : t (Factory)"), "");

    SortPresetList(presets, true);
    names.clear();
    for (const PresetData& preset : presets)
        names.push_back(preset.mId.mName);
    // By name the banks no longer matter: "a" of bank b now precedes "c" of bank Z. Byte order
    // still puts "B" before "a".
    EXPECT_EQ(names, (std::vector<std::string>{ "B", "a", "c", "z" }));
}

} // namespace
} // namespace Morvane::JuceMorvaneLib
