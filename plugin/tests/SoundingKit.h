#pragma once

// The in-process test kit: the processor as the host creates it, with the user's note
// mapping (notes 60-75 on channel 1 play the pads) and every program a template-1 Oscillator
// the keyboard plays into both amplifiers; and the wait until a transfer of the model's
// programs to the kernel is through.

#include "PluginTestSupport.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/midi/MorvaneMidiManager.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "events/ZRKUIEventManager.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace Morvane::Kelto::Testing {

inline constexpr int kKitFirstNote = 60;
inline constexpr int kKitPads = 16;
inline constexpr int kKitBlock = 512;

inline void WriteKitNoteMapping()
{
    MorvaneMidiManager mapping;
    mapping.SetChannel(1);
    for (int pad = 0; pad < kKitPads; ++pad)
        mapping.SetNoteMapping(kKitFirstNote + pad, ZRKAudioProcessor::kFirstPadId + pad);
    mapping.SaveMapping(MorvaneFindFolder::GetInstance()->GetMidiPrefsFile());
}

// As the host gets it: the launch project selected, prepared at `rate`.
inline std::unique_ptr<ZRKAudioProcessor> MakeKitProcessor(double rate = 44100.0)
{
    WriteKitNoteMapping();
    std::unique_ptr<ZRKAudioProcessor> processor(dynamic_cast<ZRKAudioProcessor*>(createPluginFilter()));
    processor->prepareToPlay(rate, kKitBlock);
    return processor;
}

inline bool AllKitPartsReady(ZRKAudioProcessor& processor)
{
    auto* kernel = processor.GetProductKernel();
    for (int p = 0; p < kKitPads; ++p)
        if (kernel->GetPartState(p) != PluginSoftwareKernel::kPart_READY)
            return false;
    return true;
}

// Renders silent blocks and lets the message thread work until the transfer is through and
// every part plays; then a few blocks more, so that nothing of the load is left.
inline bool SettleKit(ZRKAudioProcessor& processor)
{
    juce::MidiBuffer none;
    auto* manager = processor.GetUIEventManager();
    for (int i = 0; i < 600; ++i)
    {
        RunBlock(processor, kKitBlock, none, 0.0f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        if (!manager->IsBusy() && manager->GetWaitStage() == 0 && AllKitPartsReady(processor))
        {
            for (int j = 0; j < 8; ++j)
                RunBlock(processor, kKitBlock, none, 0.0f);
            return true;
        }
    }
    juce::String states;
    for (int p = 0; p < kKitPads; ++p)
        states << processor.GetProductKernel()->GetPartState(p) << " ";
    ADD_FAILURE() << "busy " << manager->IsBusy() << ", waiting " << manager->GetWaitStage() << ", parts "
                  << states.toStdString();
    return false;
}

inline void BuildKitPrograms(ZRKPresetChunkManager& chunks)
{
    const int oscillator = GetModuleSlotIndex(0, ToInt(ModuleKind::Oscillator), 0);
    const int vca0 = GetModuleSlotIndex(0, ToInt(ModuleKind::Vca), 0);
    const int vca1 = GetModuleSlotIndex(0, ToInt(ModuleKind::Vca), 1);
    constexpr std::int16_t kFull = 16256;
    for (int n = 1; n <= kKitPads; ++n)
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

// The state chunk of the kit; `edit` changes the model (patterns, say) before it is saved.
inline juce::MemoryBlock KitChunk(const std::function<void(ZRKPresetChunkManager&)>& edit = {})
{
    auto source = MakeKitProcessor();
    EXPECT_TRUE(SettleKit(*source));
    BuildKitPrograms(*source->GetChunkManager());
    if (edit)
        edit(*source->GetChunkManager());
    juce::MemoryBlock chunk;
    source->getStateInformation(chunk);
    return chunk;
}

} // namespace Morvane::Kelto::Testing
