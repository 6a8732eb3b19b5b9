// The state the host saves and restores: the host state on its own, over a model that is a
// string, then through the processor (the chunk, its restores from other threads, the reload
// at a new rate).

#include "PluginTestSupport.h"

#include "plugin/HostState.h"

#include "events/ZRKUIEventManager.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace HostStateTests {

// A model that is a string, refusing what begins with "!"; what the host state asks of it, in
// order.
class StringOwner : public HostState::Owner
{
public:
    bool HasModel() override { return true; }
    void WriteModelState(juce::OutputStream& out) override { out.write(model.data(), model.size()); }
    bool ReadModelState(juce::InputStream& in) override
    {
        const juce::String text = in.readEntireStreamAsString();
        calls.push_back("read " + text.toStdString());
        if (text.startsWith("!"))
            return false;
        model = text.toStdString();
        return true;
    }
    bool IsModelBusy() override { return busy; }
    bool IsRenderingThread() override { return false; }
    void QueueRestore() override { calls.emplace_back("queue"); }
    void SetHostValue(ParamId id, float value) override
    {
        calls.push_back("set " + std::to_string(id.value) + "=" + juce::String(value).toStdString());
    }
    void RefreshHostDisplays() override { calls.emplace_back("refresh"); }
    // The kernel: each step publishes a block, settling for the first `settlingSteps`.
    bool CanFollowLoad() override { return state != nullptr; }
    void HandleLoadEvents() override {}
    bool IsRestoreInProgress() override { return false; }
    void DriveKernelForLoad() override
    {
        ++blocks;
        state->PublishKernelSettling(blocks <= settlingSteps, blocks);
    }

    std::string model = "first";
    bool busy = false;
    std::vector<std::string> calls;
    HostState* state = nullptr;
    int settlingSteps = 0;
    int blocks = 0;
};

void RunMessageQueue();

juce::MemoryBlock Save(HostState& state)
{
    juce::MemoryBlock block;
    state.Save(block);
    return block;
}

juce::MemoryBlock Block(const std::string& text)
{
    return juce::MemoryBlock(text.data(), text.size());
}

// Saves are zlib streams; a restore takes one or the plain state. A refused restore keeps the
// model and the last chunk, which a save while the model is busy gives.
TEST(HostStateTest, ChunksArePackedRestoredPlainOrPackedAndARefusedOneKeepsTheLastChunk)
{
    StringOwner owner;
    HostState state(owner);
    const juce::MemoryBlock first = Save(state);
    ASSERT_GT(first.getSize(), 2u);
    EXPECT_EQ(static_cast<std::uint8_t>(first[0]), 0x78) << "a zlib stream";

    const juce::MemoryBlock plain = Block("second");
    state.Restore(plain.getData(), static_cast<int>(plain.getSize()));
    EXPECT_EQ(owner.model, "second");
    state.Restore(first.getData(), static_cast<int>(first.getSize()));
    EXPECT_EQ(owner.model, "first");

    const juce::MemoryBlock refused = Block("!third");
    EXPECT_FALSE(state.ApplyChunk(refused.getData(), static_cast<int>(refused.getSize())));
    EXPECT_EQ(owner.model, "first");
    owner.model = "between states";
    owner.busy = true;
    EXPECT_EQ(Save(state), first) << "the last chunk restored";
    EXPECT_EQ(owner.calls, (std::vector<std::string> { "read second", "refresh", "read first", "refresh",
                                                        "read !third" }));
}

// A restore from another thread that the message thread has not applied yet: saves give it,
// and the host values set meanwhile are set again after it is read, even when it is refused;
// values set with no restore waiting are not kept.
TEST(HostStateTest, HostValuesSetWhileARestoreWaitsAreSetAgainAfterIt)
{
    for (const std::string text : { "restored", "!refused" })
    {
        SCOPED_TRACE(text);
        StringOwner owner;
        HostState state(owner);
        state.NoteHostValue(ParamId{3}, 0.5f);
        state.SetRestoreWait(1);
        const juce::MemoryBlock chunk = Block(text);
        juce::MemoryBlock seen;
        // The test thread is the message thread, held in the join: the restore stays pending.
        std::thread host([&] {
            state.Restore(chunk.getData(), static_cast<int>(chunk.getSize()));
            state.NoteHostValue(ParamId{5}, 0.25f);
            state.NoteHostValue(ParamId{HostState::kHostParameterCount}, 1.0f);
            state.Save(seen);
        });
        host.join();
        EXPECT_TRUE(state.IsRestorePending());
        EXPECT_EQ(seen, chunk);
        EXPECT_EQ(owner.calls, std::vector<std::string> { "queue" });

        state.ApplyPendingRestore();
        EXPECT_FALSE(state.IsRestorePending());
        std::vector<std::string> expected { "queue", "read " + text, "set 5=0.25" };
        if (text[0] != '!')
            expected.emplace_back("refresh");
        EXPECT_EQ(owner.calls, expected);
        state.ApplyPendingRestore();
        EXPECT_EQ(owner.calls, expected) << "applied once";
        // The message thread's own handling of the queued restore finds nothing left.
        RunMessageQueue();
        EXPECT_EQ(owner.calls, expected);
    }
}

// After a restore was read the message thread waits until the kernel took it (two publishes
// since, not settling) and played the load's ramp; a kernel that keeps settling is waited for
// only the restore wait.
TEST(HostStateTest, FinishRestoreWaitsForTheKernelToTakeTheLoadAndPlayItsRamp)
{
    struct Case
    {
        int settlingSteps;
        bool plays;
        int blocks;
    };
    for (const Case c : { Case { 0, true, 2 + HostState::kLoadRampBlocks }, Case { 5, true, 6 + HostState::kLoadRampBlocks },
                          Case { 1 << 30, false, -1 } })
    {
        SCOPED_TRACE(c.settlingSteps);
        StringOwner owner;
        HostState state(owner);
        owner.state = &state;
        owner.settlingSteps = c.settlingSteps;
        state.SetRestoreWait(c.plays ? 60000 : 50);
        EXPECT_EQ(state.FinishRestore(), c.plays);
        if (c.plays)
            EXPECT_EQ(owner.blocks, c.blocks);
    }
}

// One silent block at the prepared rate: what a reload at the next rate needs to be asked.
void RenderOneBlock(juce::AudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer(32, 256);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
}

juce::MemoryBlock SaveState(juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

juce::MemoryBlock Inflate(const juce::MemoryBlock& packed)
{
    juce::MemoryInputStream source(packed, false);
    juce::GZIPDecompressorInputStream zlib(source);
    juce::MemoryBlock out;
    juce::MemoryOutputStream(out, false).writeFromInputStream(zlib, -1);
    return out;
}

TEST(HostStateTest, StateChunkRoundTripsByteForByte)
{
    const auto created = CreateAs(juce::AudioProcessor::wrapperType_VST);
    auto& processor = dynamic_cast<ZRKAudioProcessor&>(*created);
    constexpr ParamId kEdited = ParamId::PartOutput2;
    processor.GetParameterHandler()->SetParameter(kEdited, 1.0f);
    const juce::MemoryBlock saved = SaveState(processor);
    ASSERT_GT(saved.getSize(), 2u);
    EXPECT_EQ(static_cast<std::uint8_t>(saved[0]), 0x78) << "a zlib stream";
    const juce::MemoryBlock plain = Inflate(saved);
    ASSERT_GT(plain.getSize(), saved.getSize());

    // A new instance takes the state, compressed or as the plain stream, and saves it again
    // byte for byte.
    for (const juce::MemoryBlock* form : { &saved, &plain })
    {
        const auto other = CreateAs(juce::AudioProcessor::wrapperType_VST);
        auto& restored = dynamic_cast<ZRKAudioProcessor&>(*other);
        EXPECT_EQ(restored.GetParameter(kEdited), 0.0f);
        restored.setStateInformation(form->getData(), static_cast<int>(form->getSize()));
        EXPECT_EQ(restored.GetParameter(kEdited), 1.0f);
        EXPECT_EQ(SaveState(restored), saved) << (form == &saved ? "compressed" : "plain");
    }
}

// Damaged chunks are refused as a whole: the state stays as it was.
TEST(HostStateTest, DamagedStateChunksChangeNothing)
{
    const auto created = CreateAs(juce::AudioProcessor::wrapperType_VST);
    auto& processor = dynamic_cast<ZRKAudioProcessor&>(*created);
    constexpr ParamId kEdited = ParamId::PartOutput2;
    processor.GetParameterHandler()->SetParameter(kEdited, 1.0f);
    const juce::MemoryBlock saved = SaveState(processor);
    const juce::MemoryBlock plain = Inflate(saved);

    std::vector<juce::MemoryBlock> damaged;
    damaged.emplace_back(saved.getData(), saved.getSize() / 2);
    damaged.emplace_back(plain.getData(), plain.getSize() / 3);
    juce::MemoryBlock flipped = plain;
    for (std::size_t i = 0; i < flipped.getSize(); i += 97)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    damaged.push_back(flipped);
    damaged.emplace_back("x\0y\1\2\3", 6);
    damaged.emplace_back();
    {
        // A zlib stream that would inflate far past any state: a state stream of zeros.
        juce::MemoryBlock bomb;
        {
            juce::MemoryOutputStream out(bomb, false);
            juce::GZIPCompressorOutputStream zlib(out, 1);
            std::vector<char> zeros(1 << 20, 0);
            for (int i = 0; i < 140; ++i)
                zlib.write(zeros.data(), zeros.size());
        }
        damaged.push_back(bomb);
    }
    processor.GetParameterHandler()->SetParameter(kEdited, 0.5f);
    const juce::MemoryBlock current = SaveState(processor);
    for (std::size_t k = 0; k < damaged.size(); ++k)
    {
        processor.setStateInformation(damaged[k].getData(), static_cast<int>(damaged[k].getSize()));
        EXPECT_EQ(processor.GetParameter(kEdited), 0.5f) << "chunk " << k;
        EXPECT_EQ(SaveState(processor), current) << "chunk " << k;
    }
}

TEST(HostStateTest, StateRestoredFromAnotherThreadIsWhatTheNextSaveGives)
{
    const auto created = CreateAs(juce::AudioProcessor::wrapperType_VST);
    auto& processor = dynamic_cast<ZRKAudioProcessor&>(*created);
    processor.GetParameterHandler()->SetParameter(ParamId::PartOutput2, 1.0f);
    const juce::MemoryBlock saved = SaveState(processor);
    processor.GetParameterHandler()->SetParameter(ParamId::PartOutput2, 0.0f);

    // The test thread is the message thread; the host's other thread restores and saves at
    // once, before the message thread applied anything (the restore waits for it only a
    // moment here; the save gives the restore still waiting).
    processor.SetRestoreWait(20);
    juce::MemoryBlock seen;
    std::thread host([&] {
        processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        processor.getStateInformation(seen);
    });
    host.join();
    EXPECT_EQ(seen, saved);
    EXPECT_EQ(processor.GetParameter(ParamId::PartOutput2), 0.0f) << "applied on the message thread only";
    processor.handleAsyncUpdate();
    EXPECT_EQ(processor.GetParameter(ParamId::PartOutput2), 1.0f);
    EXPECT_EQ(SaveState(processor), saved);
}

TEST(HostStateTest, RateChangeReappliesTheStateOnceAndResumes)
{
    const auto created = CreateAs(juce::AudioProcessor::wrapperType_VST);
    auto& processor = dynamic_cast<ZRKAudioProcessor&>(*created);
    processor.prepareToPlay(44100.0, 512);
    RenderOneBlock(processor);
    const int before = processor.GetRateReloadCount();
    processor.prepareToPlay(44100.0, 256);
    EXPECT_EQ(processor.GetRateReloadCount(), before);
    processor.prepareToPlay(96000.0, 256);
    EXPECT_EQ(processor.GetRateReloadCount(), before + 1);
    EXPECT_FALSE(processor.isSuspended());
    EXPECT_EQ(processor.GetParameter(ParamId::SampleRate), 96000.0f);
}

// A host (or an adapter that learns the host's rate from its first render call) resumes at a
// default rate and then at its own before its first block: nothing was built at the first
// rate, so the state is not reapplied; the pending load takes the host's rate.
TEST(HostStateTest, ARateSetBeforeTheFirstBlockReappliesNothing)
{
    const auto created = CreateAs(juce::AudioProcessor::wrapperType_VST);
    auto& processor = dynamic_cast<ZRKAudioProcessor&>(*created);
    const int before = processor.GetRateReloadCount();
    processor.prepareToPlay(44100.0, 512);
    processor.prepareToPlay(48000.0, 512);
    processor.prepareToPlay(96000.0, 256);
    EXPECT_EQ(processor.GetRateReloadCount(), before);
    EXPECT_EQ(processor.GetParameter(ParamId::SampleRate), 96000.0f);
    RenderOneBlock(processor);
    processor.prepareToPlay(48000.0, 256);
    EXPECT_EQ(processor.GetRateReloadCount(), before + 1);
    EXPECT_FALSE(processor.isSuspended());
}

// A processor that counts the saves asked off the message thread.
class SaveWatchingProcessor : public ZRKAudioProcessor
{
public:
    void getStateInformation(juce::MemoryBlock& destData) override
    {
        if (!juce::MessageManager::existsAndIsCurrentThread())
            ++savesOffMessageThread;
        ZRKAudioProcessor::getStateInformation(destData);
    }

    std::atomic<int> savesOffMessageThread { 0 };
};

std::unique_ptr<SaveWatchingProcessor> CreateWatched()
{
    auto processor = std::make_unique<SaveWatchingProcessor>();
    processor->Initialise();
    processor->RestoreFilterState();
    return processor;
}

// The test thread is the message thread: what other threads queued for it runs now, up to
// a message queued after it (messages run in the order they came).
void RunMessageQueue()
{
    bool reached = false;
    juce::MessageManager::callAsync([&reached] { reached = true; });
    for (int i = 0; i < 20000 && !reached; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    EXPECT_TRUE(reached);
}

// A save from the host's thread that gave up waiting for the message thread leaves its
// build queued there: it still runs for a processor that is there, and finds nothing to
// build on for one deleted meanwhile.
TEST(HostStateTest, LateStateBuildRunsOnlyOnAProcessorStillThere)
{
    for (const bool deleted : { false, true })
    {
        SCOPED_TRACE(deleted ? "deleted before the message thread runs" : "kept");
        auto processor = CreateWatched();
        ASSERT_FALSE(processor->GetUIEventManager()->IsBusy());
        const juce::MemoryBlock first = SaveState(*processor);
        processor->GetParameterHandler()->SetParameter(ParamId::PartOutput2, 1.0f);
        processor->SetSaveWait(1);

        // The message thread is held in the join: the save gives the last chunk.
        juce::MemoryBlock seen;
        std::thread host([&] { processor->getStateInformation(seen); });
        host.join();
        EXPECT_EQ(seen, first);

        if (deleted)
        {
            processor.reset();
            RunMessageQueue();
            continue;
        }
        RunMessageQueue();
        // The late build left the edited state as the last chunk, which the next save that
        // gives up gives.
        std::thread again([&] { processor->getStateInformation(seen); });
        again.join();
        EXPECT_EQ(seen, SaveState(*processor));
        EXPECT_NE(seen, first);
        RunMessageQueue();
    }
}

// A host (or an adapter) that changes the rate from its audio thread: the reload waits for
// the message thread rather than making that thread wait, and runs there once it runs; a
// processor deleted first is left alone.
// One test with the processor kept, one with it deleted before the message thread runs.
class HostStateRateChangeTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(HostStateRateChangeTest, RateChangeFromAnotherThreadReloadsTheStateOnTheMessageThread)
{
    const bool deleted = GetParam();
    auto processor = CreateWatched();
    processor->prepareToPlay(44100.0, 512);
    RenderOneBlock(*processor);
    processor->GetParameterHandler()->SetParameter(ParamId::PartOutput2, 1.0f);
    const int before = processor->GetRateReloadCount();
    // A save made on the other thread would give up soon: this thread is held in the join.
    processor->SetSaveWait(1);

    std::thread audio([&] { processor->prepareToPlay(96000.0, 256); });
    audio.join();
    EXPECT_EQ(processor->savesOffMessageThread.load(), 0);
    EXPECT_EQ(processor->GetRateReloadCount(), before);
    EXPECT_FALSE(processor->isSuspended());

    if (deleted)
    {
        processor.reset();
        RunMessageQueue();
        return;
    }
    const juce::MemoryBlock state = SaveState(*processor);
    RunMessageQueue();
    EXPECT_EQ(processor->GetRateReloadCount(), before + 1);
    EXPECT_FALSE(processor->isSuspended());
    EXPECT_EQ(processor->savesOffMessageThread.load(), 0);
    EXPECT_EQ(processor->GetParameter(ParamId::PartOutput2), 1.0f);
    EXPECT_EQ(processor->GetParameter(ParamId::SampleRate), 96000.0f);
    EXPECT_EQ(SaveState(*processor), state);
}

INSTANTIATE_TEST_SUITE_P(Processor, HostStateRateChangeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& deleted) {
                             return std::string(deleted.param ? "DeletedBeforeTheMessageThreadRuns" : "Kept");
                         });

} // namespace HostStateTests
} // namespace Morvane::Kelto::Testing
