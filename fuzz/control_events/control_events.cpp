// Control events (id, status, note, velocity, source) and parameter changes (id, value, NaN
// included) as any controller, host or editor might send them, against one processor with
// the real kernel and a project whose song and patterns hold data: everything runs on the
// rendering thread, inside a kernel block, as in play. One processor serves every input.

#include "FuzzRegistry.h"
#include "ControlEventInput.h"
#include "HookedProcessor.h"
#include "PluginFolders.h"

#include "dsp/DspModules.h"
#include "engine/product/ZRKSoftwareKernel.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "plugin/ZRKAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Fuzzing;

using FuzzProcessor = Testing::HookedProcessor;

FuzzProcessor* g_processor = nullptr;

void Render(int samples)
{
    juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, samples);
    juce::MidiBuffer midi;
    g_processor->processBlock(buffer, midi);
}

// The project: a song of two groups, trigs and motion lanes in the first patterns.
void FillProject(ZRKPatternRecallInfoReader& reader)
{
    reader.GetSongForEdit().SetGroupPatterns(0, {0, 1});
    reader.GetSongForEdit().SetGroupPatterns(2, {17});
    reader.PublishSongImage();
    for (int step = 0; step < 16; step += 3)
    {
        reader.SetStepByte0(0, 0, step, step % 16, 100);
        reader.SetVolumeValue(0, 0, step % 16, step, 0, 0.5f);
        reader.SetCutoffValue(0, 1, 2, step, 1, 0.25f);
    }
    reader.SetPatternLength(0, 1, 32);
}

ParameterChangeFlags FlagsOf(std::uint8_t bits)
{
    ParameterChangeFlags f;
    f.notifyEditor = (bits & 1) != 0;
    f.applyToKernel = (bits & 2) != 0;
    f.updateController = (bits & 4) != 0;
    f.notifyHost = (bits & 8) != 0;
    f.recordMotion = (bits & 16) != 0;
    f.forceNotify = (bits & 32) != 0;
    f.selectInCopyMode = (bits & 64) != 0;
    f.mayRecordMotion = (bits & 128) != 0;
    f.trackUndo = true;
    f.showOnDisplay = true;
    return f;
}

} // namespace

static int Initialize(int*, char***)
{
    PreparePluginFolders("/tmp/kelto-fuzz-control-XXXXXX");
    // Never shut down: the processor lives until the process ends, and JUCE's objects deleted
    // at shutdown must not go before it.
    juce::initialiseJuce_GUI();
    RegisterDspModules();
    g_processor = new FuzzProcessor();
    g_processor->Initialise();
    g_processor->prepareToPlay(44100.0, 32);
    FillProject(g_processor->GetChunkManager()->GetPatternInfoReader());
    return 0;
}

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t offset = 0;
    while (offset < size)
    {
        // The records up to the next render record run in one kernel block.
        g_processor->Kernel().work = [&offset, data, size] {
            for (; offset + kControlRecordBytes <= size; offset += kControlRecordBytes)
            {
                const ControlRecord r = ReadControlRecord(data + offset);
                const int id = r.id % 5400;
                // NaN stays; other values keep to what the plug-in's own senders can give
                // (plain numbers such as masks, lengths and rates, normalised values).
                const float value = std::isnan(r.value) ? r.value : std::clamp(r.value, -40000.0f, 40000.0f);
                if (r.kind == kRenderBlock)
                {
                    offset += kControlRecordBytes;
                    return;
                }
                if (r.kind == kControlEvent)
                    g_processor->HandleControlEvent(ParamId{id}, r.status, r.note, r.velocity, 0, 0, r.source % 6);
                else if (r.kind == kProcessorChange)
                    g_processor->SetParameter(ParamId{id}, value, FlagsOf(r.flags));
                else
                    g_processor->Kernel().OnParameterChanged(ParamId{id}, value, (r.flags & 1) != 0);
            }
            offset = size;
        };
        Render(32);
    }
    // The project stays; the transport and the modes go back for the next input.
    g_processor->Kernel().work = [] {
        for (int id : {3155, 3154, 3131, 3837, 3150, 3898, 3820})
            g_processor->SetParameter(ParamId{id}, 0.0f, ParameterChanges::kStandardChange);
    };
    Render(32);
    return 0;
}

KELTO_FUZZ_TARGET(control_events, TestOneInput, Initialize);
