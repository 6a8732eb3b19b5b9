/*
 * Tests MorvanePresetFilterManager on top of a real MorvanePresetManager and a small library
 * written to disk for each test. The tests set filters, sorting or the current preset, then
 * compare the listed names and the notifications that arrive. Further tests send bundles and state
 * streams through memory, both intact and damaged, and check that damage stops the reading without
 * harming what was there. Notifications are mostly posted, so a test calls PumpMessages before it
 * counts them, and often pumps and clears beforehand to drop those from its setup.
 */
#include "PresetTestSupport.h"

#include "base/presets/MorvanePresetFilterManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace Morvane;
using namespace Morvane::Testing;
using ::testing::Contains;
using ::testing::ElementsAre;

// Keeps type, id and data of each notification in order of arrival; the value argument is dropped.
// The data pointer is stored as it came, so what it points to must still exist when a test reads
// it.
class RecordingFilterListener : public MorvanePresetFilterManagerListener
{
public:
    struct Notification
    {
        int type;
        int id;
        void* data;
    };

    void OnFilterManagerNotification(int type, int id, int, void* data) override
    {
        notifications.push_back({ type, id, data });
    }

    int CountOf(int type, int id) const
    {
        return static_cast<int>(std::count_if(notifications.begin(), notifications.end(),
                                              [&](const Notification& n) { return n.type == type && n.id == id; }));
    }

    std::vector<int> Types() const
    {
        std::vector<int> types;
        for (const Notification& n : notifications)
            types.push_back(n.type);
        return types;
    }

    std::vector<Notification> notifications;
};

// Four presets: three factory, one user, with "Style", "Mood" and "Bank" attributes.
class FilterManagerTest : public PresetLibraryTest
{
protected:
    // The files are written before Init, because Init scans the library. "Style" of delta is lower
    // case and delta has no "Bank", which the tests on exact matching and on missing values use.
    void SetUp() override
    {
        PresetLibraryTest::SetUp();
        AddPreset("Factory", "Alpha", { { "Style", "House" }, { "Mood", "Dark" }, { "Bank", "A" } });
        AddPreset("Factory", "beta", { { "Style", "Techno" }, { "Mood", "Bright" }, { "Bank", "B" } });
        AddPreset("Factory", "Gamma", { { "Style", "Ambient" }, { "Mood", "Dark" }, { "Bank", "A" } });
        AddPreset("User", "delta", { { "Style", "house" }, { "Mood", "Bright" } });

        m_manager = std::make_unique<MorvanePresetManager>(0);
        MorvanePresetAttributeColumns columns;
        columns.RegisterAttributeColumn("Style", MorvanePresetAttributeColumns::kSaved, 0);
        columns.RegisterAttributeColumn("Mood", MorvanePresetAttributeColumns::kSaved, 1);
        columns.RegisterAttributeColumn(
            "Bank", MorvanePresetAttributeColumns::kSaved | MorvanePresetAttributeColumns::kFlag4, 2);
        m_manager->Init(columns, MorvaneFindFolder::GetInstance(), ".dat", kTag, "New_Proj");
    }

    // Filter managers are locals of the tests and already gone here. The manager goes before the
    // base class cleans up the library it was using.
    void TearDown() override
    {
        m_manager.reset();
        PresetLibraryTest::TearDown();
    }

    // Writes kind/name/name.dat, the layout in which the scan looks into subfolders. "Alpha" gets
    // the id "P_alpha" and the payload "Alpha data".
    void AddPreset(const std::string& kind, const std::string& name,
                   const std::vector<std::pair<juce::String, juce::String>>& attributes)
    {
        WritePreset(LibraryFile(kind + "/" + name + "/" + name + ".dat"), kTag, Id(name), name, attributes,
                    name + " data");
    }

    static juce::String Id(const std::string& name) { return "P_" + juce::String(name).toLowerCase(); }

    // An unknown name does not give null: FindPresetById falls back to the default preset, so a
    // misspelled name would show up as "New Project".
    MorvanePreset* Find(const std::string& name) { return m_manager->FindPresetById(Id(name), &m_chunk); }

    // All filter managers made here share m_manager and m_listener; only the list index and, if
    // given, the chunk differ.
    std::unique_ptr<MorvanePresetFilterManager> MakeFilterManager(int listIndex, FakeChunk* chunk = nullptr)
    {
        auto filterManager = std::make_unique<MorvanePresetFilterManager>();
        filterManager->Init(chunk != nullptr ? chunk : &m_chunk, m_manager.get(), listIndex);
        filterManager->AddListener(&m_listener);
        return filterManager;
    }

    static std::vector<std::string> Names(MorvanePresetFilterManager& filterManager)
    {
        juce::StringArray names;
        filterManager.GetNames(names);
        std::vector<std::string> out;
        for (const juce::String& name : names)
            out.push_back(name.toStdString());
        return out;
    }

    std::string Bundle(MorvanePresetFilterManager& filterManager, const std::set<juce::String>& ids)
    {
        juce::MemoryOutputStream out;
        filterManager.ExportBundle(ids, out, {});
        return ToStd(out);
    }

    // The payload is what gets saved into presets; its read member holds what was last loaded.
    FakeChunk m_chunk { "current model" };
    RecordingFilterListener m_listener;
    std::unique_ptr<MorvanePresetManager> m_manager;
};

// The manager lists five presets once the default one has been created, but the unfiltered list
// shows four. Sorting ignores case, or "Gamma" would come before "beta". Indexes outside 0 to 3
// give null, and presets not in the list give -1.
TEST_F(FilterManagerTest, WithoutFiltersEveryPresetButTheDefaultIsListedByName)
{
    auto filterManager = MakeFilterManager(0);
    EXPECT_EQ(filterManager->GetCurrentPreset()->GetId(), "New Project");   // no preferred preset
    EXPECT_EQ(Names(*filterManager), std::vector<std::string>({ "Alpha", "beta", "delta", "Gamma" }));
    EXPECT_EQ(filterManager->GetCount(), 4);
    EXPECT_EQ(filterManager->GetPresetAt(1), Find("beta"));
    EXPECT_EQ(filterManager->GetPresetAt(-1), nullptr);
    EXPECT_EQ(filterManager->GetPresetAt(4), nullptr);
    EXPECT_EQ(filterManager->IndexOf(Find("delta")), 2);
    EXPECT_EQ(filterManager->IndexOf(nullptr), -1);
    EXPECT_EQ(filterManager->IndexOf(filterManager->GetDefaultPreset()), -1);
}

TEST_F(FilterManagerTest, FiltersOrTheValuesOfOneAttributeAndAndTheAttributes)
{
    auto filterManager = MakeFilterManager(0);
    using Filters = std::vector<std::pair<const char*, const char*>>;
    struct Case
    {
        Filters filters;
        std::vector<std::string> names;
    };
    // In the second case House or Techno leaves Alpha and beta, and Dark then drops beta, which is
    // Bright. In the sixth, delta is Bright but has no Bank, so only beta passes.
    const Case cases[] = {
        { { { "Style", "House" }, { "Style", "Techno" } }, { "Alpha", "beta" } },
        { { { "Style", "House" }, { "Style", "Techno" }, { "Mood", "Dark" } }, { "Alpha" } },
        { { { "Style", "house" } }, { "delta" } },   // values compare exactly
        { { { "Bank", "A" } }, { "Alpha", "Gamma" } },
        { { { "Bank", "A" }, { "Style", "House" } }, { "Alpha" } },
        { { { "Bank", "A" }, { "Bank", "B" }, { "Mood", "Bright" } }, { "beta" } },
        { { { "Style", "Trance" } }, {} },
        // No filter names a known column: every preset, the default one included.
        { { { "Nope", "x" } }, { "Alpha", "beta", "delta", "Gamma", "New Project" } },
    };
    for (const Case& test : cases)
    {
        // Filters add up over calls, so each case has to start from none.
        filterManager->ClearFilters(false);
        std::string description;
        for (const auto& [attribute, value] : test.filters)
        {
            filterManager->SetFilter(attribute, value, true);
            description += std::string(attribute) + "=" + value + " ";
        }
        EXPECT_EQ(Names(*filterManager), test.names) << description;
    }
}

// A filter is either set or not: House is added twice, and one removal is enough. An empty value
// with false removes all filters of the attribute.
TEST_F(FilterManagerTest, RemovingFiltersByValueOrByAttribute)
{
    auto filterManager = MakeFilterManager(0);
    filterManager->SetFilter("Style", "House", true);
    filterManager->SetFilter("Style", "House", true);
    filterManager->SetFilter("Style", "Techno", true);
    filterManager->SetFilter("Mood", "Dark", true);

    filterManager->SetFilter("Style", "House", false);
    EXPECT_FALSE(filterManager->HasFilter("Style", "House"));
    EXPECT_TRUE(filterManager->HasFilter("Style", "Techno"));
    EXPECT_EQ(Names(*filterManager), std::vector<std::string>());   // Techno and Dark: none

    // Only Mood=Dark is left now, which Alpha and Gamma have.
    filterManager->SetFilter("Style", "", false);
    EXPECT_EQ(filterManager->GetFilters().count("Style"), 0u);
    EXPECT_EQ(Names(*filterManager), std::vector<std::string>({ "Alpha", "Gamma" }));
}

// Once House is set, the answer comes from the presets that match at present, here Alpha alone.
// Techno is therefore false, although adding it as a second Style filter would bring in beta.
TEST_F(FilterManagerTest, FilterAvailabilityFollowsTheMatchSet)
{
    auto filterManager = MakeFilterManager(0);
    EXPECT_TRUE(filterManager->HasMatchingPresets("Style", "Nothing"));   // no filters
    filterManager->SetFilter("Style", "House", true);
    EXPECT_TRUE(filterManager->HasMatchingPresets("Mood", "Dark"));
    EXPECT_FALSE(filterManager->HasMatchingPresets("Mood", "Bright"));
    EXPECT_FALSE(filterManager->HasMatchingPresets("Style", "Techno"));
}

TEST_F(FilterManagerTest, SortByAttributeIgnoringCaseThenByName)
{
    auto filterManager = MakeFilterManager(0);
    struct Case
    {
        const char* attribute;
        int order;
        std::vector<std::string> names;
    };
    // A positive order sorts the attribute upwards, zero or a negative one downwards. Ties go by
    // name upwards in both directions: with Style and 0, Alpha still comes before delta, as
    // "House" and "house" are equal here.
    const Case cases[] = {
        { "", 0, { "Alpha", "beta", "delta", "Gamma" } },
        { "Style", 1, { "Gamma", "Alpha", "delta", "beta" } },
        { "Style", 0, { "beta", "Alpha", "delta", "Gamma" } },
        { "Mood", -1, { "Alpha", "Gamma", "beta", "delta" } },
        { "Bank", 2, { "delta", "Alpha", "Gamma", "beta" } },   // no value sorts first
    };
    for (const Case& test : cases)
    {
        filterManager->SetSort(test.attribute, test.order);
        EXPECT_EQ(Names(*filterManager), test.names) << test.attribute << " " << test.order;
    }

    // Delivers the messages of the five calls above, so that after clearing only the next SetSort
    // is counted.
    PumpMessages();
    m_listener.notifications.clear();
    filterManager->SetSort("Style", 0);
    PumpMessages();
    ASSERT_EQ(m_listener.CountOf(MorvanePresetFilterManager::kMessageSortChanged, 0), 1);
    // The notification's data points to a juce::String with the attribute.
    EXPECT_EQ(*static_cast<juce::String*>(m_listener.notifications.back().data), "Style");
}

// Making a preset current also loads its payload into the chunk. The star belongs to the listed
// name only and marks a current preset with unsaved changes.
TEST_F(FilterManagerTest, ModifiedCurrentPresetIsStarredUntilAnotherBecomesCurrent)
{
    auto filterManager = MakeFilterManager(0);
    MorvanePreset* beta = Find("beta");
    PumpMessages();
    m_listener.notifications.clear();
    filterManager->SetCurrentPreset(beta);
    EXPECT_EQ(m_chunk.read, "beta data");
    beta->SetAttribute("Mood", "Neon", true);
    EXPECT_EQ(Names(*filterManager), std::vector<std::string>({ "Alpha", "beta*", "delta", "Gamma" }));

    // Leaving it drops its unsaved header change.
    filterManager->SetCurrentPreset(Find("Alpha"));
    EXPECT_EQ(beta->GetAttribute("Mood"), "Bright");
    EXPECT_FALSE(beta->IsModified());
    EXPECT_EQ(Names(*filterManager), std::vector<std::string>({ "Alpha", "beta", "delta", "Gamma" }));

    PumpMessages();
    std::vector<int> own;
    for (const auto& n : m_listener.notifications)
        if (n.type == MorvanePresetFilterManager::kMessageLoaded || n.type == MorvanePresetFilterManager::kMessageCurrentChanged)
            own.push_back(n.type);
    // The loop keeps just the loaded and current-changed types, so the two switches, to beta and
    // to Alpha, give the same pair twice.
    EXPECT_EQ(own, std::vector<int>({ 9, 4, 9, 4 }));
}

// A column pairs an attribute name with selected values, and both are needed before it filters.
// The last argument of UpdateFilterValue chooses between a posted notification (false) and an
// immediate one (true).
TEST_F(FilterManagerTest, ColumnSelectionsBecomeFiltersAndNotifyOncePerChange)
{
    auto filterManager = MakeFilterManager(0);
    filterManager->SetColumnName(0, "Style");
    filterManager->UpdateFilterValue(0, { "House" }, false);
    // Same selection again: the count of 1 below shows that it sends nothing.
    filterManager->UpdateFilterValue(0, { "House" }, false);
    PumpMessages();
    EXPECT_EQ(m_listener.CountOf(MorvanePresetFilterManager::kMessageFiltersChanged, 0), 1);
    EXPECT_EQ(m_listener.CountOf(MorvanePresetFilterManager::kMessageColumnNamed, 0), 1);
    EXPECT_EQ(Names(*filterManager), std::vector<std::string>({ "Alpha" }));

    // A selection made before its column is named waits for the name.
    filterManager->UpdateFilterValue(1, { "Bright", "Dark" }, true);
    EXPECT_EQ(m_listener.CountOf(MorvanePresetFilterManager::kMessageFiltersChanged, 1), 1);   // at once
    EXPECT_EQ(Names(*filterManager), std::vector<std::string>({ "Alpha" }));
    filterManager->SetColumnName(1, "Mood");
    // Column 1 now has its name, so Mood takes part with Bright or Dark. That excludes none of the
    // presets; delta is missing because its "house" is not "House".
    filterManager->UpdateFilterValue(0, { "House", "Techno" }, true);
    EXPECT_EQ(Names(*filterManager), std::vector<std::string>({ "Alpha", "beta" }));
    EXPECT_EQ(filterManager->GetColumnSelection(1), juce::StringArray({ "Bright", "Dark" }));

    // An empty selection takes the attribute out of the filters instead of matching nothing.
    filterManager->UpdateFilterValue(1, {}, true);
    EXPECT_EQ(filterManager->GetFilters().count("Mood"), 0u);
    EXPECT_EQ(Names(*filterManager), std::vector<std::string>({ "Alpha", "beta" }));
}

// "Alpha" is taken, so MakeUniqueName counts from 1 to 2 and gives "Alpha_2". The payload is that
// of the chunk, not that of the default preset it is copied from.
TEST_F(FilterManagerTest, NewUserPresetHoldsTheCurrentModelAndBecomesCurrent)
{
    auto filterManager = MakeFilterManager(0);
    MorvanePreset* preset = filterManager->CreateUserPreset("Alpha", true);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->GetName(), "Alpha_2");
    EXPECT_EQ(filterManager->GetCurrentPreset(), preset);
    EXPECT_EQ(PayloadOf(preset), "current model");
    EXPECT_FALSE(preset->IsModified());

    PumpMessages();
    EXPECT_THAT(m_listener.Types(), Contains(MorvanePresetManager::kMessageAdded));
    EXPECT_THAT(Names(*filterManager), Contains("Alpha_2"));
}

// The clone has beta's id but is not the listed object. Saving it must carry its header over to
// the listed preset as well as to the file.
TEST_F(FilterManagerTest, SavingACurrentCopyUpdatesTheListedPreset)
{
    auto filterManager = MakeFilterManager(0);
    MorvanePreset* beta = Find("beta");
    std::unique_ptr<MorvanePreset> copy = beta->Clone();
    filterManager->SetCurrentPreset(copy.get());
    copy->SetAttribute("Mood", "Neon", true);
    ASSERT_TRUE(filterManager->SavePreset(copy.get(), false));
    EXPECT_EQ(beta->GetAttribute("Mood"), "Neon");

    // A separate preset without a manager reads the file again, so the check does not depend on
    // anything held in memory.
    MorvanePreset reread(nullptr, beta->GetFile(), kTag);
    ASSERT_TRUE(reread.ReadHeader());
    EXPECT_EQ(reread.GetAttribute("Mood"), "Neon");
    filterManager->SetCurrentPreset(beta);   // before the copy goes
}

TEST_F(FilterManagerTest, BundleCarriesPresetsToAManagerOfTheSameListIndex)
{
    auto exporter = MakeFilterManager(1);
    std::vector<double> progress;
    juce::MemoryOutputStream out;
    exporter->ExportBundle({ Id("beta"), Id("Alpha") }, out, [&](double p) { progress.push_back(p); });
    const std::string bundle = ToStd(out);
    // Progress is reported before each preset as index divided by count: 0/2 and 1/2, never 1.
    EXPECT_EQ(progress, std::vector<double>({ 0.0, 0.5 }));
    // The layout is start mark, list index, count, then the records. The ids come from a set, so
    // P_alpha is first although beta was named first.
    const std::string start = Text("PFM_start") + Int32Bytes(1) + Int32Bytes(2) + Text("P_alpha");
    EXPECT_EQ(bundle.substr(0, start.size()), start);
    EXPECT_EQ(bundle.substr(bundle.size() - 8), Text("PFM_end"));

    // Another list refuses it and writes nothing.
    auto other = MakeFilterManager(2);
    // The listener is shared; without this, messages of the refusing manager would be recorded
    // too.
    other->RemoveListener(&m_listener);
    juce::MemoryInputStream refused(bundle.data(), bundle.size(), false);
    EXPECT_TRUE(other->ImportBundle(refused, "Imported").empty());
    EXPECT_TRUE(FilesUnder(LibraryFile("User/Imported")).empty());

    PumpMessages();
    m_listener.notifications.clear();
    juce::MemoryInputStream in(bundle.data(), bundle.size(), false);
    const std::vector<MorvanePreset*> imported = exporter->ImportBundle(in, "Imported");
    ASSERT_EQ(imported.size(), 2u);
    // The originals are still listed, so ids and names get "_2", and the file is named after the
    // new id.
    EXPECT_EQ(imported[0]->GetId(), "P_alpha_2");
    EXPECT_EQ(imported[0]->GetName(), "Alpha_2");
    EXPECT_EQ(imported[1]->GetName(), "beta_2");
    EXPECT_EQ(imported[1]->GetFile(), LibraryFile("User/Imported/P_beta_2.dat"));
    EXPECT_EQ(imported[1]->GetAttribute("Style"), "Techno");
    EXPECT_EQ(PayloadOf(imported[1]), "beta data");
    EXPECT_EQ(Names(*exporter), std::vector<std::string>({ "Alpha", "Alpha_2", "beta", "beta_2", "delta", "Gamma" }));

    PumpMessages();
    EXPECT_EQ(m_listener.CountOf(MorvanePresetFilterManager::kMessageBundleImported, 0), 3);   // one bundle, two presets
}

// Damage to the framing (marks, counts, sizes) ends the import, and presets imported before it
// stay. A bad record whose size is right is skipped whole, so reading goes on with the next one.
TEST_F(FilterManagerTest, DamagedBundlesImportWhatCameBeforeTheDamage)
{
    auto filterManager = MakeFilterManager(1);
    const std::string alphaFile = ReadBytes(Find("Alpha")->GetFile());
    const std::string head = Text("PFM_start") + Int32Bytes(1);
    // One bundle record: zero-terminated id, 32-bit size, then the bytes of the preset file.
    const auto record = [](const std::string& id, const std::string& bytes) {
        return Text(id) + Int32Bytes(static_cast<std::int32_t>(bytes.size())) + bytes;
    };
    const std::string good = record("P_alpha", alphaFile);

    struct Case
    {
        const char* what;
        std::string bytes;
        size_t imported;
        bool endNotice;
    };
    // A count or size larger than the rest of the stream is refused at once. "endNotice" tells
    // whether the end mark was reached, which is when the notification for the bundle itself is
    // sent. In the two cases with a bad first record, the good one after it still counts.
    const Case cases[] = {
        { "wrong start", Text("PFM_stort") + Int32Bytes(1) + Int32Bytes(1) + good + Text("PFM_end"), 0, false },
        { "cut after the start", Text("PFM_start"), 0, false },
        { "negative count", head + Int32Bytes(-1) + good + Text("PFM_end"), 0, false },
        { "count past the end", head + Int32Bytes(1000) + good + Text("PFM_end"), 0, false },
        { "negative size", head + Int32Bytes(2) + good + Text("P_x") + Int32Bytes(-5) + Text("PFM_end"), 1, false },
        { "size past the end", head + Int32Bytes(2) + good + Text("P_x") + Int32Bytes(1 << 30) + Text("PFM_end"), 1,
          false },
        { "cut in the second record", head + Int32Bytes(2) + good + good.substr(0, good.size() / 2), 1, false },
        { "record that is no preset", head + Int32Bytes(2) + record("P_junk", "junk bytes") + good + Text("PFM_end"),
          1, true },
        { "unsafe id", head + Int32Bytes(2) + record("../../evil", alphaFile) + good + Text("PFM_end"), 1, true },
        { "end missing", head + Int32Bytes(1) + good, 1, false },
    };

    // Taken before the first import, to be compared with the files present after the last case.
    const std::set<std::string> library = FilesUnder(Library());
    LogCapture log({ "preset", "bundle" });
    for (const Case& test : cases)
    {
        PumpMessages();
        log.Clear();
        m_listener.notifications.clear();
        juce::MemoryInputStream in(test.bytes.data(), test.bytes.size(), false);
        EXPECT_EQ(filterManager->ImportBundle(in, "Imported").size(), test.imported) << test.what;
        PumpMessages();
        // One notification per imported preset, plus one if the end mark was reached.
        EXPECT_EQ(m_listener.CountOf(MorvanePresetFilterManager::kMessageBundleImported, 0),
                  static_cast<int>(test.imported) + (test.endNotice ? 1 : 0))
            << test.what;
        // Each case that imported nothing or broke off must have left a log line.
        if (test.imported == 0 || !test.endNotice)
        {
            EXPECT_GT(log.Count(), 0u) << test.what;
        }
    }

    // Nothing that was there went away, nothing landed outside the import folder.
    std::set<std::string> now = FilesUnder(Library());
    // Erasing the old files leaves only the new ones in now; a result of 0 would mean that an old
    // file has disappeared.
    for (const std::string& file : library)
        EXPECT_EQ(now.erase(file), 1u) << file;
    for (const std::string& file : now)
        EXPECT_EQ(file.rfind("User/Imported/P_alpha_", 0), 0u) << file;
    EXPECT_FALSE(ToFile(m_root / "base" / "evil.dat").exists());
}

// A bundle that once overflowed the counter of the unique name: presets named "Alpha" and
// "Alpha_9223372036854775807". A number that long is part of the name, never counted on from.
TEST_F(FilterManagerTest, ImportedNamesWithHugeNumbersKeepThemAsText)
{
    const std::string bundle = ReadBytes(
        ToFile(fs::path(KELTO_SOURCE_DIR) / "fuzz" / "bundle_import" / "corpus" / "bundle-name-int64-overflow.bin"));
    ASSERT_FALSE(bundle.empty());
    auto filterManager = MakeFilterManager(0);
    // In the first round "Alpha" is taken and becomes "Alpha_2", while the long name is still
    // free. In the second round "Alpha_2" is taken too, so 3 follows; the 19 digits exceed the
    // limit of nine, so the whole name is the base and gets "_2".
    const std::vector<std::vector<const char*>> expected = {
        { "Alpha_2", "Alpha_9223372036854775807" },
        { "Alpha_3", "Alpha_9223372036854775807_2" },
    };
    for (const auto& names : expected)
    {
        juce::MemoryInputStream in(bundle.data(), bundle.size(), false);
        const std::vector<MorvanePreset*> imported = filterManager->ImportBundle(in, "Imported");
        ASSERT_EQ(imported.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(imported[i]->GetName(), names[i]);
    }
}

// The stream holds the id of the current preset, the chunk's data and the columns. Column numbers
// need not be consecutive: 0 and 3 come back under their own numbers.
TEST_F(FilterManagerTest, StateStreamRestoresTheCurrentPresetAndColumns)
{
    auto writer = MakeFilterManager(0);
    writer->SetCurrentPreset(Find("beta"));
    writer->SetColumnName(0, "Style");
    writer->UpdateFilterValue(0, { "House", "Techno" }, true);
    writer->SetColumnName(3, "Mood");
    m_chunk.payload = "state data";
    juce::MemoryOutputStream out;
    writer->WriteState(out);
    const std::string state = ToStd(out);
    // Six characters and the terminating zero.
    ASSERT_EQ(state.substr(0, 7), Text("P_beta"));

    // A chunk of its own shows what the reader loads: it ends with the data from the stream, not
    // with beta's own payload.
    FakeChunk chunk;
    auto reader = MakeFilterManager(0, &chunk);
    juce::MemoryInputStream in(state.data(), state.size(), false);
    ASSERT_TRUE(reader->ReadState(in));
    // The reader must consume exactly what WriteState wrote, no less.
    EXPECT_TRUE(in.isExhausted());
    EXPECT_EQ(reader->GetCurrentPreset(), Find("beta"));
    EXPECT_EQ(chunk.read, "state data");
    const auto& columns = reader->GetFilterColumns();
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns.at(0).attribute, "Style");
    EXPECT_EQ(columns.at(0).selected, juce::StringArray({ "House", "Techno" }));
    EXPECT_EQ(columns.at(3).attribute, "Mood");
    // A named column without a selection is restored but sets no filter, so Style alone decides
    // the names below.
    EXPECT_TRUE(columns.at(3).selected.isEmpty());
    EXPECT_EQ(Names(*reader), std::vector<std::string>({ "Alpha", "beta" }));

    // An id that is not listed makes the default preset current.
    const std::string unknown = Text("P_gone") + state.substr(7);
    juce::MemoryInputStream gone(unknown.data(), unknown.size(), false);
    EXPECT_TRUE(reader->ReadState(gone));
    EXPECT_EQ(reader->GetCurrentPreset(), reader->GetDefaultPreset());

    // Without a current preset nothing is written.
    MorvanePresetFilterManager unbound;
    juce::MemoryOutputStream empty;
    unbound.WriteState(empty);
    EXPECT_EQ(empty.getDataSize(), 0u);
}

// ReadState must refuse each damaged stream as a whole: it returns false, logs, and keeps the
// columns and filters the reader had.
TEST_F(FilterManagerTest, DamagedStateStreamsStopWithALogLine)
{
    auto writer = MakeFilterManager(0);
    writer->SetCurrentPreset(Find("Gamma"));
    writer->SetColumnName(0, "Style");
    writer->UpdateFilterValue(0, { "Ambient" }, true);
    juce::MemoryOutputStream out;
    writer->WriteState(out);
    const std::string state = ToStd(out);
    // Cuts off the last 26 bytes: column count, column number, "Style" with its zero, value count,
    // and "Ambient" with its zero. The cases below put their own column data there.
    const size_t columnsAt = state.size() - (4 + 4 + 6 + 4 + 8);   // one column: Style / Ambient

    std::vector<std::pair<std::string, std::string>> cases;
    // Tries every shorter length, so that a cut falls inside each field as well as between fields.
    // The complete stream is left out because it is valid.
    for (size_t length = 0; length < state.size(); ++length)
        cases.emplace_back("cut at " + std::to_string(length), state.substr(0, length));
    cases.emplace_back("negative column count", state.substr(0, columnsAt) + Int32Bytes(-1));
    cases.emplace_back("column count past the end", state.substr(0, columnsAt) + Int32Bytes(1 << 28));
    cases.emplace_back("value count past the end",
                       state.substr(0, columnsAt) + Int32Bytes(1) + Int32Bytes(0) + Text("Style") + Int32Bytes(1 << 28)
                           + Text("Ambient"));

    // The first column is intact and the second announces three values but has one. Not even the
    // first may be applied.
    cases.emplace_back("second column damaged", state.substr(0, columnsAt) + Int32Bytes(2) + Int32Bytes(0)
                                                     + Text("Style") + Int32Bytes(1) + Text("Ambient") + Int32Bytes(1)
                                                     + Text("Mood") + Int32Bytes(3) + Text("Dark"));
    cases.emplace_back("value not UTF-8", state.substr(0, columnsAt) + Int32Bytes(1) + Int32Bytes(0) + Text("Style")
                                              + Int32Bytes(1) + Text("Amb\xFFient"));

    FakeChunk chunk;
    auto reader = MakeFilterManager(0, &chunk);
    // Gives the reader a column and a filter that differ from those in the streams, so that a
    // partly applied stream would show.
    reader->SetColumnName(5, "Bank");
    reader->UpdateFilterValue(5, { "A" }, true);
    LogCapture log({ "preset", "bundle" });
    for (const auto& [what, bytes] : cases)
    {
        log.Clear();
        juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
        EXPECT_FALSE(reader->ReadState(in)) << what;
        EXPECT_GT(log.Count(), 0u) << what;
        // Damaged columns change neither the columns nor the filters.
        ASSERT_EQ(reader->GetFilterColumns().size(), 1u) << what;
        EXPECT_EQ(reader->GetFilterColumns().at(5).selected, juce::StringArray({ "A" })) << what;
        EXPECT_TRUE(reader->HasFilter("Bank", "A")) << what;
    }
    // The four presets from SetUp and the default one: none of the damaged streams added a preset.
    EXPECT_EQ(m_manager->GetPresetIds().size(), 5u);
}

} // namespace
