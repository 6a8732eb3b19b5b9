#pragma once

// The test kit: every pad an oscillator the keyboard plays, notes 60-75 of channel 1 mapped
// to the pads by the user's note mapping, pattern A1 on every quarter note, host tempo and
// sync on. Written through the model into a chunk the built Kelto_vst restores.

#include "ProjectChunkSupport.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/midi/MorvaneMidiManager.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "kelto-host/PluginHost.h"

namespace Morvane::Kelto::Testing {

constexpr int kFirstNote = 60;
constexpr int kPads = 16;
constexpr int kParamHostSync = 3020;
constexpr int kParamHostTempo = 3021;

// Notes 60-75 of channel 1 to pads 1-16, saved where the plug-in reads its mapping.
inline void WriteNoteMapping()
{
    Morvane::MorvaneMidiManager mapping;
    mapping.SetChannel(1);
    for (int pad = 0; pad < kPads; ++pad)
        mapping.SetNoteMapping(kFirstNote + pad, 3046 + pad);
    mapping.SaveMapping(Morvane::MorvaneFindFolder::GetInstance()->GetMidiPrefsFile());
}

// Every pad: template 1 with an Oscillator the keyboard plays into both amplifiers; pattern
// A1 trigs track 0 on every quarter note.
inline Bytes TestKitChunk()
{
    WriteNoteMapping();
    Morvane::KeltoHost::PluginHost host(KELTO_VST_LIBRARY);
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
    project.SetValue(kParamHostSync, 1.0f);
    project.SetValue(kParamHostTempo, 1.0f);
    return Deflate(Join(fresh.id, project.Image()), 9);
}

} // namespace Morvane::Kelto::Testing
