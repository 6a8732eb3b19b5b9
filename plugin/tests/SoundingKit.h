#pragma once

// The in-process test kit: the processor as the host creates it, with the user's note
// mapping (notes 60-75 on channel 1 play the pads) and every program a template-1 Oscillator
// the keyboard plays into both amplifiers; and the wait until a transfer of the model's
// programs to the kernel is through. Shared by the tests and the benchmarks (no test
// framework here).

#include "engine/product/ZRKSoftwareKernel.h"
#include "plugin/ZRKAudioProcessor.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/midi/MorvaneMidiManager.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "events/ZRKUIEventManager.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "interface/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>

namespace Morvane::Kelto::Testing {

inline constexpr int kKitFirstNote = 60;
inline constexpr int kKitPads = 16;
inline constexpr int kKitBlock = 512;

inline void WriteKitNoteMapping()
{
    MorvaneMidiManager mapping;
    mapping.SetChannel(1);
    for (int pad = 0; pad < kKitPads; ++pad)
        mapping.SetNoteMapping(kKitFirstNote + pad, ParamId::PadTrigger1 + pad);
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

inline void RenderSilentKitBlock(ZRKAudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, kKitBlock);
    buffer.clear();
    juce::MidiBuffer none;
    processor.processBlock(buffer, none);
}

// Renders silent blocks and lets the message thread work until the transfer is through and
// every part plays; then a few blocks more, so that nothing of the load is left. On failure
// `why` tells what was still waiting.
inline bool SettleKit(ZRKAudioProcessor& processor, std::string* why = nullptr)
{
    auto* manager = processor.GetUIEventManager();
    for (int i = 0; i < 600; ++i)
    {
        RenderSilentKitBlock(processor);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        if (!manager->IsBusy() && manager->GetWaitStage() == 0 && AllKitPartsReady(processor))
        {
            for (int j = 0; j < 8; ++j)
                RenderSilentKitBlock(processor);
            return true;
        }
    }
    if (why != nullptr)
    {
        juce::String states;
        for (int p = 0; p < kKitPads; ++p)
            states << processor.GetProductKernel()->GetPartState(p) << " ";
        *why = "busy " + std::to_string(manager->IsBusy()) + ", waiting " + std::to_string(manager->GetWaitStage()) +
               ", parts " + states.toStdString();
    }
    return false;
}

inline bool BuildKitPrograms(ZRKPresetChunkManager& chunks)
{
    const int oscillator = GetModuleSlotIndex(0, ToInt(ModuleKind::Oscillator), 0);
    const int vca0 = GetModuleSlotIndex(0, ToInt(ModuleKind::Vca), 0);
    const int vca1 = GetModuleSlotIndex(0, ToInt(ModuleKind::Vca), 1);
    constexpr std::int16_t kFull = 16256;
    for (int n = 1; n <= kKitPads; ++n)
    {
        ZRKProgramPreset* program = chunks.GetProgramPreset(n);
        if (program == nullptr)
            return false;
        program->ResetToTemplate(1);
        if (program->AddModule(oscillator, 0, -1, -1) != 0 ||
            program->AddConnection(kKeyboardSlot, 1, oscillator, 0, kFull, 0, 0) < 0 ||
            program->AddConnection(oscillator, 0, vca0, 0, kFull, 0, 0) < 0 ||
            program->AddConnection(oscillator, 0, vca1, 0, kFull, 0, 0) < 0)
            return false;
    }
    return true;
}

// The state chunk of the kit (empty when it could not be built); `edit` changes the model
// (patterns, say) before it is saved.
inline juce::MemoryBlock KitChunk(const std::function<void(ZRKPresetChunkManager&)>& edit = {})
{
    auto source = MakeKitProcessor();
    juce::MemoryBlock chunk;
    if (!SettleKit(*source) || !BuildKitPrograms(*source->GetChunkManager()))
        return chunk;
    if (edit)
        edit(*source->GetChunkManager());
    source->getStateInformation(chunk);
    return chunk;
}

// The kit restored into `processor` and playing.
inline bool RestoreKit(ZRKAudioProcessor& processor, const juce::MemoryBlock& chunk, std::string* why = nullptr)
{
    if (chunk.isEmpty())
        return false;
    processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    return SettleKit(processor, why);
}

} // namespace Morvane::Kelto::Testing
