// The programs of the model reach the kernel: a restored state or a loaded project is
// transferred whole, and the kit then plays from MIDI through the user's note mapping.

#include "PluginTestSupport.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/midi/MorvaneMidiManager.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "events/ZRKUIEventManager.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "testing/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Morvane::Kelto::Testing {
namespace {

using Morvane::Testing::AllFinite;
using Morvane::Testing::PeakMagnitude;
using Morvane::Testing::Rms;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr int kFirstNote = 60;
constexpr int kPads = 16;

// A user's mapping file: notes 60-75 on channel 1 play the pads.
void WriteNoteMapping()
{
    MorvaneMidiManager mapping;
    mapping.SetChannel(1);
    for (int pad = 0; pad < kPads; ++pad)
        mapping.SetNoteMapping(kFirstNote + pad, ZRKAudioProcessor::kFirstPadId + pad);
    mapping.SaveMapping(MorvaneFindFolder::GetInstance()->GetMidiPrefsFile());
}

std::unique_ptr<ZRKAudioProcessor> MakeProcessor()
{
    WriteNoteMapping();
    // As the host gets it: the launch project selected.
    std::unique_ptr<ZRKAudioProcessor> processor(dynamic_cast<ZRKAudioProcessor*>(createPluginFilter()));
    processor->prepareToPlay(kRate, kBlock);
    return processor;
}

// The test kit: every program is template 1 with an Oscillator played by the keyboard into
// both amplifiers.
void BuildTestKit(ZRKPresetChunkManager& chunks)
{
    const int oscillator = GetModuleSlotIndex(0, ToInt(ModuleKind::Oscillator), 0);
    const int vca0 = GetModuleSlotIndex(0, ToInt(ModuleKind::Vca), 0);
    const int vca1 = GetModuleSlotIndex(0, ToInt(ModuleKind::Vca), 1);
    constexpr std::int16_t kFull = 16256;
    for (int n = 1; n <= kPads; ++n)
    {
        ZRKProgramPreset* program = chunks.GetProgramPreset(n);
        ASSERT_NE(program, nullptr);
        program->ResetToTemplate(1);
        ASSERT_EQ(program->AddModule(oscillator, 0, -1, -1), 0);
        ASSERT_GE(program->AddConnection(kKeyboardSlot, 1, oscillator, 0, kFull, 0, 0), 0);
        ASSERT_GE(program->AddConnection(oscillator, 0, vca0, 0, kFull, 0, 0), 0);
        ASSERT_GE(program->AddConnection(oscillator, 0, vca1, 0, kFull, 0, 0), 0);
    }
}

juce::MemoryBlock TestKitChunk()
{
    auto source = MakeProcessor();
    EXPECT_TRUE(SettleTransfer(*source, kBlock));
    BuildTestKit(*source->GetChunkManager());
    juce::MemoryBlock chunk;
    source->getStateInformation(chunk);
    return chunk;
}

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
        if (noteAt >= start && noteAt < start + kBlock)
            midi.addEvent(juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(100)), noteAt - start);
        const auto buffer = RunBlock(processor, kBlock, midi, 0.0f);
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + kBlock);
    }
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
    const juce::MemoryBlock chunk = TestKitChunk();
    ASSERT_FALSE(chunk.isEmpty());

    auto processor = MakeProcessor();
    ASSERT_TRUE(SettleTransfer(*processor, kBlock));
    processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    ASSERT_TRUE(SettleTransfer(*processor, kBlock));

    constexpr int kNoteAt = 4 * kBlock + 100;
    for (int pad = 0; pad < kPads; ++pad)
    {
        const Rendered r = RenderNote(*processor, kFirstNote + pad, kNoteAt, 16);
        // Silent before the note (the first pad), or only what is left of the pad before.
        const std::vector<float> before(r.left.begin(), r.left.begin() + kNoteAt);
        if (pad == 0)
            EXPECT_EQ(PeakMagnitude(before), 0.0f);
        EXPECT_LT(PeakMagnitude(before), 1e-3f) << "pad " << pad;
        EXPECT_GT(Rms(r.left, kNoteAt), 1e-3) << "pad " << pad;
        EXPECT_GT(Rms(r.right, kNoteAt), 1e-3) << "pad " << pad;
        EXPECT_TRUE(AllFinite(r.left));
    }
}

TEST(ProgramTransferTest, NewInstanceRestoredFromTheSameChunkRendersTheSameSamples)
{
    const juce::MemoryBlock chunk = TestKitChunk();
    std::vector<Rendered> renders;
    for (int instance = 0; instance < 2; ++instance)
    {
        auto processor = MakeProcessor();
        processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        ASSERT_TRUE(SettleTransfer(*processor, kBlock));
        renders.push_back(RenderNote(*processor, kFirstNote + 3, 700, 12));
    }
    ASSERT_GT(Rms(renders[0].left), 1e-3);
    EXPECT_EQ(renders[0].left, renders[1].left);
    EXPECT_EQ(renders[0].right, renders[1].right);
}

TEST(ProgramTransferTest, SaveRestoreSaveGivesTheSameChunk)
{
    const juce::MemoryBlock chunk = TestKitChunk();
    auto processor = MakeProcessor();
    processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    ASSERT_TRUE(SettleTransfer(*processor, kBlock));
    juce::MemoryBlock first;
    processor->getStateInformation(first);
    processor->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    ASSERT_TRUE(SettleTransfer(*processor, kBlock));
    juce::MemoryBlock second;
    processor->getStateInformation(second);
    EXPECT_EQ(first, second);
}

} // namespace
} // namespace Morvane::Kelto::Testing
