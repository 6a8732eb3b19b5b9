/*
 * The tests drive one PresetGraph, built on three null pointers, through module edits, connection
 * lookups and document loading and saving. The fixture registers a ChangeCounter on the graph, and
 * Broadcasts() delivers the posted messages and zeroes the counter, so a check counts just the
 * changes since the previous call. Connections are read from a ConnectionManager over an array the
 * test owns. Loads and saves go to a RecordingOwner, which keeps the file it was given and answers
 * with a result the test sets.
 */
#include "editor/instrument/graph/PresetGraph.h"

#include "editor/instrument/paths/ModulePathVocabulary.h"
#include "engine/graph/ConnectionManager.h"
#include "engine/modules/ModuleSlotTable.h"
#include "testing/TestEnvironment.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace Morvane::Kelto {
namespace {

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

struct RecordingOwner : PresetGraphOwner
{
    bool LoadDocument(const juce::File& file) override
    {
        loaded = file;
        return succeeds;
    }
    bool SaveDocument(const juce::File& file) override
    {
        saved = file;
        return succeeds;
    }
    juce::File loaded, saved;
    bool succeeds = true;
};

// The input and output counts come from the slot's kind, so a test names just the slot:
// Descriptor(14) yields the six inputs checked further down.
ModuleDescriptor Descriptor(int slot, const juce::String& name = {})
{
    const int kind = GetPathSlotKind(slot);
    return {name, static_cast<std::int16_t>(slot), getModuleInputCount(kind), getModuleOutputCount(kind)};
}

class PresetGraphTest : public ::testing::Test
{
protected:
    PresetGraphTest() { graph.addChangeListener(&changes); }
    // The counter is declared after the graph and so is destroyed before it; without this the
    // graph would still hold a pointer to a dead listener.
    ~PresetGraphTest() override { graph.removeChangeListener(&changes); }

    // Change messages are posted; delivers the pending ones and returns how many arrived.
    int Broadcasts()
    {
        // No message loop runs in a test, so the pending change messages are delivered here by
        // hand.
        graph.dispatchPendingMessages();
        const int count = changes.count;
        changes.count = 0;
        return count;
    }

    // Declared first, so JUCE is up before the graph is built and goes down after the graph is
    // destroyed.
    const juce::ScopedJuceInitialiser_GUI m_juce; // change messages need the message manager
    PresetGraph graph{nullptr, nullptr, nullptr};
    ChangeCounter changes;
};

TEST_F(PresetGraphTest, StartsEmptyUnchangedAndUnnamed)
{
    EXPECT_EQ(graph.getModuleCount(), 0);
    EXPECT_FALSE(graph.hasChangedSinceSaved());
    EXPECT_EQ(graph.getDocumentTitle(), "Unnamed");
    EXPECT_EQ(graph.getConnectionCount(), 0);
    EXPECT_EQ(graph.getConnectionAt(0), nullptr);
    EXPECT_EQ(graph.findConnection(1, 0, 10, 0), nullptr);
    const ModuleDescriptor blank;
    EXPECT_TRUE(blank.name.isEmpty());
    EXPECT_EQ(blank.slot, -1);
    EXPECT_EQ(blank.inputCount + blank.outputCount, 0);
}

TEST_F(PresetGraphTest, NodesOfASlotPositionsAndRemoval)
{
    graph.addModule(Descriptor(3, "Oscillator 3"), 0.25, 1.7);
    EXPECT_EQ(Broadcasts(), 1);
    EXPECT_TRUE(graph.hasChangedSinceSaved());
    double x = -1, y = -1;
    graph.getModulePosition(3, x, y);
    EXPECT_EQ(x, 0.25);
    EXPECT_EQ(y, 1.7); // adding keeps what it is given

    // Unlike adding, moving limits both coordinates to 0..1: -0.2 becomes 0 and 1.7 becomes 1. It
    // also posts no change message, as the next count of 0 shows.
    graph.setModulePosition(3, -0.2, 1.7);
    graph.getModulePosition(3, x, y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 1.0);
    EXPECT_EQ(Broadcasts(), 0);

    // A second node of the same slot: lookups find the later one, removal takes both.
    graph.addModule(Descriptor(3, "second"), 0.5, 0.5);
    graph.addModule(Descriptor(14), 0.1, 0.2);
    EXPECT_EQ(Broadcasts(), 1); // posted changes coalesce
    EXPECT_EQ(graph.getModuleCount(), 3);
    // A counted reference, kept so that the node can still be read after removeModule has taken it
    // out of the graph.
    const PresetGraph::Node::Ptr later = graph.findModule(3);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->descriptor.name, "second");
    EXPECT_EQ(later->id, 3);
    EXPECT_EQ(graph.getModuleAt(0)->descriptor.name, "Oscillator 3");
    EXPECT_EQ(graph.getModuleAt(2)->descriptor.inputCount, 6);
    // With three nodes, index 3 is the first one past the end; the negative ones must not reach
    // the array either.
    for (int index : {3, -1, INT_MIN})
        EXPECT_EQ(graph.getModuleAt(index), nullptr) << index;

    // 259 has the same low byte as 3, and the removal treats it as slot 3. Both nodes of that slot
    // go with a single message, leaving the one of slot 14.
    graph.removeModule(3 + 256);
    EXPECT_EQ(Broadcasts(), 1);
    EXPECT_EQ(graph.getModuleCount(), 1);
    EXPECT_EQ(graph.findModule(3), nullptr);
    EXPECT_EQ(later->descriptor.name, "second"); // a view's reference outlives the removal

    // Nothing to remove, nothing broadcast; a missing slot reads (0, 0) and ignores writes.
    graph.removeModule(3);
    EXPECT_EQ(Broadcasts(), 0);
    graph.setModulePosition(3, 0.5, 0.5);
    graph.getModulePosition(3, x, y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(graph.getModuleCount(), 1);

    graph.clearModules();
    EXPECT_EQ(graph.getModuleCount(), 0);
    EXPECT_EQ(Broadcasts(), 1);
}

TEST_F(PresetGraphTest, NegativeSlotIsLoggedAndIgnored)
{
    Morvane::Testing::LogCapture log({"gui"}, kLogError);
    // A default descriptor has slot -1, which the graph must refuse without adding a node or
    // posting a change.
    graph.addModule(ModuleDescriptor{}, 0.5, 0.5);
    EXPECT_EQ(graph.getModuleCount(), 0);
    EXPECT_EQ(Broadcasts(), 0);
    ASSERT_EQ(log.Count(), 1u);
    const std::string line = log.Lines().front();
    EXPECT_NE(line.find("PresetGraph.cpp:"), std::string::npos) << line;
    EXPECT_NE(line.find(" [ Morvane::Kelto::PresetGraph::addModule ] Couldn't create filter"), std::string::npos)
        << line;
}

TEST_F(PresetGraphTest, ConnectionsAreReadWithinTheTable)
{
    ConnectionRecord storage[kMaxConnections] = {};
    ConnectionManager manager(nullptr);
    manager.SetProgramPart(0, 1);
    manager.AttachConnections(storage, 0);
    // Oscillator 1 (slot 1) into Filter 1 (slot 10), Filter 1 into Output 1 (slot 20).
    ASSERT_GE(manager.AddConnection(1, 1, 0, 0, 10, 0, 16256, 0, 0), 0);
    ASSERT_GE(manager.AddConnection(1, 10, 0, 0, 20, 0, 8128, 0, 0), 0);
    // Two connections are in use, so index 5 lies outside them. Its nonzero word shows that reads
    // are bounded by the connection count and not by whether a place looks filled.
    storage[5].word = 0xDEAD; // a stale place past the connections
    graph.setConnections(&manager);

    EXPECT_EQ(graph.getConnectionCount(), 2);
    const ConnectionRecord* found = graph.findConnection(10, 0, 20, 0);
    ASSERT_NE(found, nullptr);
    // The amount tells the records apart: 8128 belongs to the second connection, 16256 to the
    // first.
    EXPECT_EQ(found->amount, 8128);
    EXPECT_EQ(ConnectionWordBits::SourceSlot(found->word), 10u);
    // 65546 cut to 16 bits is 10, so the same record is found.
    EXPECT_EQ(graph.findConnection(10 + 65536, 0, 20, 0), found); // slots are 16-bit
    // Slots 1 and 20 are both in use, but in different records; a match needs both ends in one
    // connection.
    EXPECT_EQ(graph.findConnection(1, 0, 20, 0), nullptr);
    for (int index : {0, 1})
        EXPECT_EQ(graph.getConnectionAt(index), &storage[index]);
    for (int index : {2, 5, 79, 80, -1})
        EXPECT_EQ(graph.getConnectionAt(index), nullptr) << index;

    // The manager and its storage are locals that die before the fixture's graph; detaching them
    // must leave the graph with no connections to read.
    graph.setConnections(nullptr);
    EXPECT_EQ(graph.getConnectionCount(), 0);
    EXPECT_EQ(graph.getConnectionAt(0), nullptr);
}

TEST_F(PresetGraphTest, LoadAndSaveGoToTheOwner)
{
    const Morvane::Testing::ScopedTempFolder folder("kelto-preset-graph");
    const juce::File file(juce::String(folder.Path().string()) + "/kit drum.zrk");

    // Without an owner there is nobody to do the work, so both calls fail.
    EXPECT_EQ(graph.loadDocument(file).getErrorMessage(), "Unable to Load file");
    EXPECT_EQ(graph.saveDocument(file).getErrorMessage(), "Unable to dave file");

    RecordingOwner owner;
    graph.setOwner(&owner);
    EXPECT_TRUE(graph.loadDocument(file).wasOk());
    EXPECT_TRUE(graph.saveDocument(file).wasOk());
    EXPECT_EQ(owner.loaded, file);
    EXPECT_EQ(owner.saved, file);
    // The owner's failure is the document's.
    owner.succeeds = false;
    EXPECT_EQ(graph.loadDocument(file).getErrorMessage(), "Unable to Load file");
    EXPECT_EQ(graph.saveDocument(file).getErrorMessage(), "Unable to dave file");

    graph.setFile(file);
    // The path is set, but the title follows the file name only once the file exists; after the
    // write below it is the name without its extension.
    EXPECT_EQ(graph.getDocumentTitle(), "Unnamed"); // not on disk
    ASSERT_TRUE(file.replaceWithText("x"));
    EXPECT_EQ(graph.getDocumentTitle(), "kit drum");
    EXPECT_EQ(graph.getLastDocumentOpened(), juce::File());
}

} // namespace
} // namespace Morvane::Kelto
