// The programs of the model reach the kernel: a restored state or a loaded project is
// transferred whole, and the kit then plays from MIDI through the user's note mapping.

#include "PluginTestSupport.h"
#include "SoundingKit.h"

#include "testing/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace ProgramTransferTests {

using Morvane::Testing::AllFinite;
using Morvane::Testing::PeakMagnitude;
using Morvane::Testing::Rms;

constexpr int kBlock = kKitBlock;
constexpr int kFirstNote = kKitFirstNote;
constexpr int kPads = kKitPads;

// Both channels grow together, one entry per sample, so after `RenderNote` each holds `blocks` *
// `kBlock` samples.
struct Rendered
{
    std::vector<float> left, right;
};

// Renders `blocks` host blocks, a note-on of `note` on channel 1 at `noteAt` samples.
Rendered RenderNote(ZRKAudioProcessor& processor, int note, int noteAt, int blocks)
{
    Rendered out;
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        const int start = b * kBlock;
        // The half-open range puts the note in exactly one block: `noteAt` 2148 falls in block 4,
        // which starts at 2048, at offset 100. A position at or past `blocks` * `kBlock` is never
        // played, though the note-off below is still sent.
        if (noteAt >= start && noteAt < start + kBlock)
            midi.addEvent(juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(100)), noteAt - start);
        const auto buffer = RunBlock(processor, kBlock, midi, 0.0f);
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + kBlock);
    }
    // The release is rendered but not recorded. The note-off block and 40 empty ones give the pad
    // 41 * 512 = 20992 samples to fade, so that the next call on the same processor does not start
    // in the middle of this note.
    juce::MidiBuffer off;
    off.addEvent(juce::MidiMessage::noteOff(1, note), 0);
    RunBlock(processor, kBlock, off, 0.0f);
    juce::MidiBuffer none;
    for (int b = 0; b < 40; ++b)
        RunBlock(processor, kBlock, none, 0.0f);
    return out;
}

TEST(ProgramTransferTest, RestoredKitPlaysEveryPadFromItsNoteAndIsSilentBefore)
{
    const juce::MemoryBlock chunk = KitChunk();
    ASSERT_FALSE(chunk.isEmpty());
    std::string why;

    auto processor = MakeKitProcessor();
    // The processor's own start-up load is finished first, so the restore replaces the programs of
    // a kernel that already plays.
    ASSERT_TRUE(SettleKit(*processor, &why)) << why;
    processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    ASSERT_TRUE(SettleKit(*processor, &why)) << why;

    // 2148 samples, deliberately off a block boundary. Of the 16 * 512 = 8192 samples rendered,
    // 6044 are left for the note.
    constexpr int kNoteAt = 4 * kBlock + 100;
    for (int pad = 0; pad < kPads; ++pad)
    {
        const Rendered r = RenderNote(*processor, kFirstNote + pad, kNoteAt, 16);
        // Silent before the note (the first pad), or only what is left of the pad before.
        const std::vector<float> before(r.left.begin(), r.left.begin() + kNoteAt);
        // Only the first pad can demand exact zeros, because no note has been played on this
        // processor yet. Later pads share it and may still carry a faint remainder, hence the
        // looser bound below.
        if (pad == 0)
        {
            EXPECT_EQ(PeakMagnitude(before), 0.0f);
        }
        EXPECT_LT(PeakMagnitude(before), 1e-3f) << "pad " << pad;
        EXPECT_GT(Rms(r.left, kNoteAt), 1e-3) << "pad " << pad;
        EXPECT_GT(Rms(r.right, kNoteAt), 1e-3) << "pad " << pad;
        EXPECT_TRUE(AllFinite(r.left));
    }
}

TEST(ProgramTransferTest, NewInstanceRestoredFromTheSameChunkRendersTheSameSamples)
{
    const juce::MemoryBlock chunk = KitChunk();
    ASSERT_FALSE(chunk.isEmpty());
    std::string why;
    std::vector<Rendered> renders;
    // Each processor is destroyed before the next is made, so only the rendered samples are
    // carried over. The restore comes straight after creation, without settling the start-up load
    // first.
    for (int instance = 0; instance < 2; ++instance)
    {
        auto processor = MakeKitProcessor();
        processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        ASSERT_TRUE(SettleKit(*processor, &why)) << why;
        renders.push_back(RenderNote(*processor, kFirstNote + 3, 700, 12));
    }
    // Two silent renders would also compare equal, so sound is required before the exact
    // comparison.
    ASSERT_GT(Rms(renders[0].left), 1e-3);
    EXPECT_EQ(renders[0].left, renders[1].left);
    EXPECT_EQ(renders[0].right, renders[1].right);
}

TEST(ProgramTransferTest, AParameterSetThroughTheEventManagerSoundsAsTheHostSettingIt)
{
    // The first pad's volume.
    constexpr int kVolume = 39;
    constexpr float kValue = 0.5f;
    const juce::MemoryBlock chunk = KitChunk();
    ASSERT_FALSE(chunk.isEmpty());
    std::string why;
    // The values double as indices into `renders`, so the loop below must visit the ways in this
    // order.
    enum Way
    {
        kUntouched,
        kEventManager,
        kHost,
    };
    std::vector<Rendered> renders;
    for (Way way : { kUntouched, kEventManager, kHost })
    {
        auto processor = MakeKitProcessor();
        processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        ASSERT_TRUE(SettleKit(*processor, &why)) << why;
        // The restored value has to differ from `kValue`, or setting it would change nothing and
        // the comparisons would prove nothing.
        ASSERT_NE(processor->GetParameter(ParamId{kVolume}), kValue);
        if (way == kEventManager)
        {
            processor->GetUIEventManager()->SetParameter(ParamId{kVolume}, kValue,
                                                         ParameterSetFlags { .postToEngine = true, .updateModel = true });
        }
        else if (way == kHost)
        {
            // Hosts automate from their own threads.
            std::thread host([&] { processor->setParameter(kVolume, kValue); });
            host.join();
        }
        // The two ways reach the kernel at different points of the next block: the level has
        // settled before the note.
        juce::MidiBuffer none;
        for (int b = 0; b < 20; ++b)
            RunBlock(*processor, kBlock, none, 0.0f);
        renders.push_back(RenderNote(*processor, kFirstNote, 700, 12));
        if (way != kUntouched)
        {
            EXPECT_EQ(processor->GetParameter(ParamId{kVolume}), kValue);
        }
    }
    ASSERT_GT(Rms(renders[kEventManager].left), 1e-3);
    // Shows that the parameter is audible at all; without this, two ignored settings would pass as
    // equal.
    EXPECT_NE(renders[kUntouched].left, renders[kEventManager].left);
    EXPECT_EQ(renders[kEventManager].left, renders[kHost].left);
    EXPECT_EQ(renders[kEventManager].right, renders[kHost].right);
}

// A restore the message thread could not take within the host's wait goes on later: a value
// the host set after the restore, meanwhile, still wins over the restored one.
TEST(ProgramTransferTest, AHostValueSetWhileARestoreStillWaitsWinsOverTheRestoredOne)
{
    constexpr int kMainVolume = 0;
    std::string why;
    // Builds a kit chunk that differs only in the main volume. On a failed restore it returns an
    // empty chunk and leaves any reason `SettleKit` gave in the captured `why`.
    const auto chunkAt = [&](float volume) {
        auto source = MakeKitProcessor();
        juce::MemoryBlock chunk;
        if (!RestoreKit(*source, KitChunk(), &why))
            return chunk;
        source->GetParameterHandler()->SetParameter(ParamId{kMainVolume}, volume);
        source->getStateInformation(chunk);
        return chunk;
    };
    const juce::MemoryBlock quiet = chunkAt(0.2f);
    const juce::MemoryBlock loud = chunkAt(0.9f);
    // `loud` needs no check of its own here, since `RestoreKit` returns false for an empty chunk.
    ASSERT_FALSE(quiet.isEmpty()) << why;

    // The reference gets 0.9 from the restore alone, which is the level the other processor must
    // reach through the host's later setting.
    auto reference = MakeKitProcessor();
    ASSERT_TRUE(RestoreKit(*reference, loud, &why)) << why;
    const Rendered expected = RenderNote(*reference, kFirstNote, 700, 12);

    auto processor = MakeKitProcessor();
    ASSERT_TRUE(SettleKit(*processor, &why)) << why;
    // The host's thread must get out of `setStateInformation` while this thread is blocked in
    // `join`, so its wait for the message thread is kept short.
    processor->SetRestoreWait(50);
    // This thread is the message thread and runs no loop until the host's thread is done.
    std::thread host([&] {
        // The order is the point of the test: 0.2 arrives with the restore, then 0.9 from the
        // host, both before the message thread can work.
        processor->setStateInformation(quiet.getData(), static_cast<int>(quiet.getSize()));
        processor->setParameter(kMainVolume, 0.9f);
    });
    host.join();
    // `SettleKit` runs the dispatch loop, so the waiting restore gets its turn here, after the
    // host's value was set.
    ASSERT_TRUE(SettleKit(*processor, &why)) << why;
    EXPECT_EQ(processor->GetParameter(ParamId{kMainVolume}), 0.9f);
    const Rendered heard = RenderNote(*processor, kFirstNote, 700, 12);
    // A silent reference would shrink the tolerance below to zero and let a silent result pass.
    ASSERT_GT(Rms(expected.left), 1e-3);
    // The parameter check above covers the stored value, this one the sound. Levels are compared
    // within 5 percent rather than sample by sample, as the volume took a different route: for an
    // expected 0.1, anything from 0.095 to 0.105 passes.
    EXPECT_NEAR(Rms(heard.left), Rms(expected.left), 0.05 * Rms(expected.left));
}

TEST(ProgramTransferTest, SaveRestoreSaveGivesTheSameChunk)
{
    const juce::MemoryBlock chunk = KitChunk();
    ASSERT_FALSE(chunk.isEmpty());
    std::string why;
    auto processor = MakeKitProcessor();
    processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    ASSERT_TRUE(SettleKit(*processor, &why)) << why;
    juce::MemoryBlock first;
    processor->getStateInformation(first);
    // The processor is given its own saved state, and the comparison is between its two saves, not
    // with the chunk from the other instance.
    processor->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    // The second save waits until the restore is through, so that it describes the restored model.
    ASSERT_TRUE(SettleKit(*processor, &why)) << why;
    juce::MemoryBlock second;
    processor->getStateInformation(second);
    EXPECT_EQ(first, second);
}

} // namespace ProgramTransferTests
} // namespace Morvane::Kelto::Testing
