// The MIDI-learn configuration store: learning and unlearning in the current configuration,
// out-of-table edits refused, the current configuration through deletions.

#include "ui/skin/MidiConfigManager.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace Morvane::JuceMorvaneLib;

// Compares field by field, not raw memory, so struct padding plays no part. The names are checked
// first, which makes each later lookup valid in both stores. The current configuration's name is
// not compared, and of several records with one name only the first is looked at.
bool SameBytes(const MidiConfigManager& a, const MidiConfigManager& b)
{
    if (a.GetConfigNames() != b.GetConfigNames())
        return false;
    for (const std::string& name : a.GetConfigNames())
    {
        const auto& x = a.GetConfig(name).assignments;
        const auto& y = b.GetConfig(name).assignments;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].assigned != y[i].assigned || x[i].paramId != y[i].paramId || x[i].isRelative != y[i].isRelative ||
                x[i].min != y[i].min || x[i].max != y[i].max)
                return false;
    }
    return true;
}

// Sets the record's own name, which is the name the store will find it under.
std::unique_ptr<MidiConfigRecord> Named(const std::string& name)
{
    auto record = std::make_unique<MidiConfigRecord>();
    record->SetName(name);
    return record;
}

TEST(MidiConfigStore, LearnsTheLastSlotAndRefusesOutsideTheTable)
{
    MidiConfigManager store;
    // Starts at 7 rather than 0, so the expected pair (0, 0) proves that FindAssignment wrote both
    // outputs.
    int controller = 7;
    int channel = 7;
    store.FindAssignment(ParamId(), controller, channel);
    EXPECT_EQ(std::make_pair(controller, channel), std::make_pair(0, 0)) << "the first unassigned slot";
    EXPECT_EQ(store.GetCurrentConfig().Name(), "");

    ASSERT_TRUE(store.SetMIDICCAssigned(ParamId{5}, 129, 15));
    // Controller 129 on channel 15 is 15 * 130 + 129 = 2079, the last index of the table.
    const MidiCCAssignment& last = store.GetConfig("").assignments[2079];
    EXPECT_TRUE(last.assigned);
    EXPECT_EQ(last.paramId, 5);
    EXPECT_EQ(last.min, 0);
    EXPECT_EQ(last.max, 127);
    EXPECT_EQ(last.isRelative, 0);
    EXPECT_EQ(store.GetMidiConfigNb(), 1u) << "an edit without a current configuration makes the empty-named one";

    // A twin given the same single edit; the refused calls below must leave the store equal to it.
    MidiConfigManager before;
    ASSERT_TRUE(before.SetMIDICCAssigned(ParamId{5}, 129, 15));
    // Out-of-table values are refused before any slot index is formed, so nothing throws even
    // where "internal" assertions would.
    Morvane::Testing::LogCapture internal({ "internal", "midi" }, Morvane::kLogExcept);
    struct Bad
    {
        int controller;
        int channel;
    };
    // 130 and 16 are the first values past each end. Controller -1 is not in the list because it
    // asks for an unlearn, so -2 is the nearest negative that has to be refused.
    for (const Bad bad : { Bad { 130, 0 }, Bad { 500, 0 }, Bad { 5, 16 }, Bad { -2, 0 }, Bad { 5, -1 } })
        EXPECT_FALSE(store.SetMIDICCAssigned(ParamId{6}, bad.controller, bad.channel)) << bad.controller << "," << bad.channel;
    // This call returns nothing, so a refusal can only be seen by comparing the stores. Here -1
    // has no unlearn meaning and is simply outside the table.
    store.SetMIDICCRelative(true, 5, 16);
    store.SetMIDICCRelative(true, -1, 0);
    EXPECT_TRUE(SameBytes(store, before));
    // The index function throws for a controller that SetMIDICCAssigned refuses with false, so
    // code calling it directly has to check the range first.
    EXPECT_THROW(MidiConfigManager::GetControllerIndex(130, 0), std::logic_error);
}

TEST(MidiConfigStore, UnlearnsInChannelOrderAndKeepsEarlierLearns)
{
    MidiConfigManager store;
    ASSERT_TRUE(store.SetMIDICCAssigned(ParamId{3}, 7, 2));
    ASSERT_TRUE(store.SetMIDICCAssigned(ParamId{3}, 9, 1));
    int controller = 0;
    int channel = 0;
    store.FindAssignment(ParamId{3}, controller, channel);
    // The search follows slot order, channel before controller: (9, 1) is index 139 and (7, 2) is
    // index 267, so the later learn is found first.
    EXPECT_EQ(std::make_pair(controller, channel), std::make_pair(9, 1)) << "both learns are kept";
    // Controller -1 removes one slot per call, the first in slot order. The channel argument does
    // not narrow the search: 0 is passed and the slot on channel 1 goes.
    EXPECT_TRUE(store.SetMIDICCAssigned(ParamId{3}, -1, 0));
    store.FindAssignment(ParamId{3}, controller, channel);
    EXPECT_EQ(std::make_pair(controller, channel), std::make_pair(7, 2));
    EXPECT_TRUE(store.SetMIDICCAssigned(ParamId{3}, -1, 0));
    // Both slots are gone by now, and false tells that there was nothing left to unlearn.
    EXPECT_FALSE(store.SetMIDICCAssigned(ParamId{3}, -1, 0));
    store.FindAssignment(ParamId{3}, controller, channel);
    EXPECT_EQ(std::make_pair(controller, channel), std::make_pair(-1, -1));

    // The relative flag can be set on a slot that has no parameter yet; it is stored at index 3 *
    // 130 + 4 = 394.
    store.SetMIDICCRelative(true, 4, 3);
    EXPECT_EQ(store.GetCurrentConfig().assignments[3 * 130 + 4].isRelative, 1);
}

TEST(MidiConfigStore, DeletingTheCurrentConfiguration)
{
    MidiConfigManager store;
    for (const char* name : { "A", "B", "C" })
        store.SetConfig(name, *Named(name));
    store.SetCurrentConfig("B");
    store.DeleteConfig("B");
    EXPECT_EQ(store.GetCurrentConfigName(), "C") << "the next one becomes current";
    store.DeleteConfig("C");
    EXPECT_EQ(store.GetCurrentConfigName(), "C") << "after the last one the name names nothing";
    // With a current name that matches no record, the store answers with an empty-named record
    // without assignments, so callers need no check before reading.
    EXPECT_EQ(store.GetCurrentConfig().Name(), "");
    EXPECT_FALSE(store.GetCurrentConfig().assignments[0].assigned);
    // Selecting an unknown name clears the current name instead of keeping the old one.
    store.SetCurrentConfig("missing");
    EXPECT_EQ(store.GetCurrentConfigName(), "");
    EXPECT_EQ(store.GetConfigNames(), (std::vector<std::string> { "A" }));

    ASSERT_TRUE(store.SetMIDICCAssigned(ParamId{1}, 1, 0));
    // The second learn must build on the record the first one created; the checks on slots 1 and 2
    // below show that neither was lost.
    ASSERT_TRUE(store.SetMIDICCAssigned(ParamId{2}, 2, 0));
    EXPECT_EQ(store.GetConfigNames(), (std::vector<std::string> { "A", "" })) << "created, then replaced";
    EXPECT_TRUE(store.GetConfig("").assignments[2].assigned);
    EXPECT_TRUE(store.GetConfig("").assignments[1].assigned);
}

// Lookups go through an index of names: it follows records stored under another name than
// their own (the first of a name wins) and the positions a deletion moves.
TEST(MidiConfigStore, LookupsFollowRenamesAndDeletions)
{
    MidiConfigManager store;
    for (const char* name : { "A", "B", "C" })
        store.SetConfig(name, *Named(name));
    auto renamed = Named("A");
    renamed->assignments[7].assigned = true;
    // The record takes the place of "B" but carries the name "A", so the list holds "A" twice and
    // nothing answers to "B".
    store.SetConfig("B", *renamed);
    EXPECT_EQ(store.GetConfigNames(), (std::vector<std::string> { "A", "A", "C" }));
    EXPECT_FALSE(store.HasConfig("B")) << "found under its own name only";
    EXPECT_EQ(store.IndexOfConfig("A"), 0) << "the first of the name";
    EXPECT_FALSE(store.GetConfig("A").assignments[7].assigned);

    // Removes the first "A" only. The second moves from position 1 to 0 and "C" from 2 to 1, and
    // the index must follow both.
    store.DeleteConfig("A");
    EXPECT_EQ(store.IndexOfConfig("A"), 0);
    EXPECT_TRUE(store.GetConfig("A").assignments[7].assigned) << "the second one moved up";
    EXPECT_EQ(store.IndexOfConfig("C"), 1);
    store.DeleteConfig("A");
    EXPECT_EQ(store.IndexOfConfig("A"), -1);
    EXPECT_EQ(store.IndexOfConfig("C"), 0);

    // A name cut to the field's length is the name it is found under.
    store.SetConfig(std::string(200, 'x'), *Named(std::string(200, 'x')));
    // "C" is at 0, so the new record is at 1. The search text itself is not cut, which is why all
    // 200 characters find nothing.
    EXPECT_EQ(store.IndexOfConfig(std::string(127, 'x')), 1);
    EXPECT_EQ(store.IndexOfConfig(std::string(200, 'x')), -1);
}

} // namespace
