/*
 * Tests the stored list of preferred preset ids by writing raw bytes to its file and reading them
 * through MorvanePreferedPresetManager. A record is a 32-bit position followed by a
 * zero-terminated id, and each one inserts into the list built so far. The cases cover the
 * insertion order, damaged data, the file name chosen per type, and the limit on records.
 */
#include "PresetTestSupport.h"

#include "base/presets/MorvanePreferedPresetManager.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

std::string Record(std::int32_t position, const std::string& id)
{
    return Int32Bytes(position) + Text(id);
}

class PreferedPresetTest : public PresetLibraryTest
{
};

TEST_F(PreferedPresetTest, RecordsInsertTheirIdAtTheirPosition)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        std::vector<const char*> ids;
    };
    // Positions outside the list append, so 7 in an empty list gives index 0. A taken position
    // pushes later ids back: C at 1 in A, B gives A, C, B. Text without its terminator is kept as
    // far as it goes, and the two bytes 01 00 count as position 1 with an empty id.
    const Case cases[] = {
        { "one record past the end", Record(7, "A"), { "A" } },
        { "same position twice", Record(0, "A") + Record(0, "B"), { "B", "A" } },
        { "negative position appends", Record(0, "A") + Record(-3, "B") + Record(1, "C"), { "A", "C", "B" } },
        { "insert in the middle", Record(0, "A") + Record(1, "B") + Record(1, "C"), { "A", "C", "B" } },
        { "empty file", "", {} },
        { "text cut short", Record(0, "A") + Int32Bytes(5) + "Bc", { "A", "Bc" } },
        { "position cut short", Record(0, "A") + Record(1, "B") + std::string("\x01\x00", 2), { "A", "", "B" } },
        { "id not UTF-8 skipped", Record(0, "A") + Record(0, "\xFF") + Record(0, "B"), { "B", "A" } },
        { "id longer than any preset id ends the list",
          Record(0, "A") + Record(0, std::string(5000, 'x')) + Record(0, "B"), { "A" } },
    };
    for (const Case& test : cases)
    {
        const juce::File folder = ToFile(m_root / "prefs");
        WriteBytes(folder.getChildFile("prefered_preset_2.prefs"), test.bytes);
        MorvanePreferedPresetManager store(2, folder);
        ASSERT_EQ(store.GetCount(), static_cast<int>(test.ids.size())) << test.what;
        for (size_t i = 0; i < test.ids.size(); ++i)
            EXPECT_EQ(store.GetPreferredPresetId(static_cast<int>(i)), test.ids[i]) << test.what;
        EXPECT_EQ(store.GetPreferredPresetId(-1), "") << test.what;
        EXPECT_EQ(store.GetPreferredPresetId(static_cast<int>(test.ids.size())), "") << test.what;
    }
}

TEST_F(PreferedPresetTest, FileIsNamedForTheTypeInTheLibraryFolder)
{
    WriteBytes(LibraryFile("prefered_preset_3.prefs"), Record(0, "U_3"));
    WriteBytes(LibraryFile("prefered_preset_4.prefs"), Record(0, "U_4"));

    // Without a folder argument the library folder is used. The file for type 4 shows that only
    // the type's own file is read.
    const MorvanePreferedPresetManager store(3);
    EXPECT_EQ(store.GetFile(), LibraryFile("prefered_preset_3.prefs"));
    EXPECT_EQ(store.GetPreferredPresetId(0), "U_3");

    const MorvanePreferedPresetManager missing(5);
    EXPECT_EQ(missing.GetCount(), 0);
    EXPECT_EQ(missing.GetPreferredPresetId(0), "");
}

// Each record inserts into the list, so a long file once took minutes: only the first
// kMaxRecords records are read.
TEST_F(PreferedPresetTest, RecordsPastTheListSizeAreIgnored)
{
    const juce::File folder = ToFile(m_root / "prefs");
    std::string appended;
    for (int i = 0; i < MorvanePreferedPresetManager::kMaxRecords + 50; ++i)
        appended += Record(-1, std::to_string(i));
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* last;
    };
    // The ids count from 0, so "255" is the last of 256 kept records. In the zero block, five
    // bytes make one record (position 0, empty id), which gives over 200000 records.
    const Case cases[] = {
        { "appended records", appended, "255" },
        { "1 MB of zero bytes", std::string(1 << 20, '\0'), "" },
    };
    for (const Case& test : cases)
    {
        WriteBytes(folder.getChildFile("prefered_preset_1.prefs"), test.bytes);
        const MorvanePreferedPresetManager store(1, folder);
        EXPECT_EQ(store.GetCount(), MorvanePreferedPresetManager::kMaxRecords) << test.what;
        EXPECT_EQ(store.GetPreferredPresetId(0), test.bytes == appended ? "0" : "") << test.what;
        EXPECT_EQ(store.GetPreferredPresetId(MorvanePreferedPresetManager::kMaxRecords - 1), test.last) << test.what;
    }
}

} // namespace
