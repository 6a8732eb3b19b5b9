#pragma once

// The test kit the end-to-end tests play: a project written through the model (an Oscillator
// on every pad, steps in pattern A1), the user's note mapping, and a host that renders it.

#include "ProjectChunkSupport.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/midi/MorvaneMidiManager.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "kelto-host/PluginHost.h"
#include "kelto-host/Render.h"
#include "testing/SignalAnalysis.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace Morvane::Kelto::Testing {

using Morvane::KeltoHost::MidiEvent;
using Morvane::KeltoHost::PluginHost;
namespace Vst2 = Morvane::Vst2;
using Morvane::Testing::Onsets;
using Morvane::Testing::Rms;

inline constexpr double kRate = 44100.0;
inline constexpr int kBlock = 32;
inline constexpr int kFirstNote = 60;
inline constexpr int kPads = 16;
inline constexpr double kSettleSeconds = 60.0;

// The user's mapping file: notes 60-75 on channel 1 play the pads; `more` maps further
// notes to control ids.
inline void WriteNoteMapping(const std::vector<std::pair<int, int>>& more = {})
{
    Morvane::MorvaneMidiManager mapping;
    mapping.SetDefaultMapping();
    for (const auto& [note, id] : more)
        mapping.SetNoteMapping(note, id);
    mapping.SaveMapping(Morvane::MorvaneFindFolder::GetInstance()->GetMidiPrefsFile());
}

// Pad `pad` (0-15) plays on output pair `pair` (1-15: outputs 2 x pair and 2 x pair + 1) and
// no longer on the main pair: the pad's output value and the main mixer's routing word of that
// pad, both as a change of the pad's output through the editor sets them.
inline void RoutePad(ProjectModel& project, int pad, int pair)
{
    constexpr int kFirstPadOutput = 1735;
    constexpr int kMainMixerSlot = 1291;
    project.SetValue(kFirstPadOutput + pad, static_cast<float>(pair));
    EXPECT_EQ(project.model->SetRecordWord(0, kMainMixerSlot, 4 * pad + 7, static_cast<std::int16_t>(pair)), 0);
}

// Every pad: template 1 with an Oscillator the keyboard plays into both amplifiers; pattern
// A1 trigs track 0 on every quarter note (pattern 3 of bank A, when `pattern3` is set, on
// every eighth note). The sequencer follows the host's transport unless `hostSync` is off;
// `edit` changes the project before it is stored.
inline Bytes TestKitChunk(const std::vector<std::pair<int, int>>& moreNotes = {}, bool hostSync = true,
                          bool pattern3 = false, const std::function<void(ProjectModel&)>& edit = {})
{
    WriteNoteMapping(moreNotes);
    PluginHost host(KELTO_VST_LIBRARY);
    const State fresh = Split(Inflate(host.GetChunk()));
    ProjectModel project;
    EXPECT_TRUE(project.LoadImage(fresh.image.data(), fresh.image.size()));
    const int oscillator = GetModuleSlotIndex(0, ToInt(ModuleKind::Oscillator), 0);
    const int vca0 = GetModuleSlotIndex(0, ToInt(ModuleKind::Vca), 0);
    const int vca1 = GetModuleSlotIndex(0, ToInt(ModuleKind::Vca), 1);
    constexpr std::int16_t kFull = 16256;
    for (int pad = 0; pad < kPads; ++pad)
    {
        ZRKProgramPreset& program = *project.model->GetProgramAt(pad);
        program.ResetToTemplate(1);
        EXPECT_EQ(program.AddModule(oscillator, 0, -1, -1), 0);
        EXPECT_GE(program.AddConnection(kKeyboardSlot, 1, oscillator, 0, kFull, 0, 0), 0);
        EXPECT_GE(program.AddConnection(oscillator, 0, vca0, 0, kFull, 0, 0), 0);
        EXPECT_GE(program.AddConnection(oscillator, 0, vca1, 0, kFull, 0, 0), 0);
    }
    ZRKPatternRecallInfoReader& patterns = project.model->GetPatternInfoReader();
    patterns.SetPatternLength(0, 0, 16);
    patterns.SetPatternResolution(0, 0, 5);
    for (int step = 0; step < 16; step += 4)
        patterns.SetStepTrigAndPosition(0, 0, step, 0, 100, 128);
    if (pattern3)
    {
        patterns.SetPatternLength(0, 2, 16);
        patterns.SetPatternResolution(0, 2, 5);
        for (int step = 0; step < 16; step += 2)
            patterns.SetStepTrigAndPosition(0, 2, step, 0, 100, 128);
    }
    project.SetValue(ParamId::HostSync, hostSync ? 1.0f : 0.0f);
    project.SetValue(ParamId::BpmSync, 1.0f);
    if (edit)
        edit(project);
    return Deflate(Join(fresh.id, project.Image()), 9);
}

// Returns once everything the plug-in had queued for its message thread before the call has
// run: the client closes its editor there, waiting, behind what is queued (with no editor open
// nothing else happens).
inline void RunQueuedPluginMessages(PluginHost& host)
{
    host.Dispatch(Vst2::effEditClose);
}

// Renders paced silent blocks until the plug-in has told the host its state is loaded
// (audioMasterUpdateDisplay since the host's calls were last cleared), at most `seconds`;
// then everything queued for its message thread until then has run. False on the bound.
inline bool RenderUntilReportedLoaded(PluginHost& host, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (host.CallCount(Vst2::audioMasterUpdateDisplay) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        host.ProcessBlock(kBlock);
        host.TakeMidiOutput();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    RunQueuedPluginMessages(host);
    return true;
}

// A plug-in restored from the chunk, running, its state loaded.
inline std::unique_ptr<PluginHost> Restored(const Bytes& chunk)
{
    auto host = std::make_unique<PluginHost>(KELTO_VST_LIBRARY);
    // The restore reports its state loaded while the chunk is set or right after.
    host->ClearCalls();
    EXPECT_NE(host->SetChunk(chunk), 0);
    Morvane::KeltoHost::StartStopped(*host, kRate, kBlock, 120.0);
    host->TimeInfo().flags |= Vst2::kVstBarsValid;
    EXPECT_TRUE(Morvane::KeltoHost::SettlePlugin(*host, kSettleSeconds));
    return host;
}

struct Take
{
    std::vector<std::vector<float>> channels = std::vector<std::vector<float>>(6);
};

// Renders `frames` with the note events at their frames; the transport plays from
// `playFrom` to `playTo` (negative: never). Host blocks of `kBlock`, or of the lengths in
// `blockSizes` in turn (the last repeated).
inline Take Play(PluginHost& host, int frames, const std::vector<std::pair<int, std::vector<std::uint8_t>>>& events,
          int playFrom = -1, int playTo = -1, const std::vector<int>& blockSizes = {})
{
    Take take;
    Vst2::VstTimeInfo& time = host.TimeInfo();
    bool was = false;
    std::size_t next = 0;
    for (int frame = 0, length = kBlock; frame < frames; frame += length)
    {
        if (!blockSizes.empty())
            length = blockSizes[std::min(next++, blockSizes.size() - 1)];
        std::vector<MidiEvent> block;
        for (const auto& [at, bytes] : events)
            if (at >= frame && at < frame + length)
                block.push_back({ at - frame, bytes });
        const bool playing = playFrom >= 0 && frame >= playFrom && (playTo < 0 || frame < playTo);
        const double played = playFrom >= 0 && frame >= playFrom
                                  ? static_cast<double>(std::min(frame, playTo < 0 ? frame : playTo) - playFrom) / kRate
                                  : 0.0;
        time.samplePos = frame;
        time.ppqPos = played * 2.0;
        time.barStartPos = std::floor(time.ppqPos / 4.0) * 4.0;
        time.flags = (playing ? Vst2::kVstTransportPlaying : 0) | Vst2::kVstPpqPosValid | Vst2::kVstTempoValid |
                     Vst2::kVstTimeSigValid | Vst2::kVstBarsValid | (playing != was ? Vst2::kVstTransportChanged : 0);
        was = playing;
        host.ProcessBlock(length, block);
        for (int c = 0; c < 6; ++c)
            take.channels[static_cast<std::size_t>(c)].insert(take.channels[static_cast<std::size_t>(c)].end(),
                                                               host.Output(c).begin(), host.Output(c).begin() + length);
        host.TakeMidiOutput();
    }
    return take;
}

inline double RmsBetween(const std::vector<float>& x, int from, int to)
{
    return Rms(std::vector<float>(x.begin() + from, x.begin() + to));
}


} // namespace Morvane::Kelto::Testing
