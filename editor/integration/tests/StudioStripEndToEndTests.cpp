// The studio strip and a knob assignment row on the editor over the real processor (factory
// demo installed), bound through the product's parameter controllers: dragging pad 1's volume
// knob down writes the lower value and pad 1 sounds quieter, and one undo brings both back;
// a knob given a filter's cutoff in its window drives the cutoff word through the translation.

#include "EditorOnProcessor.h"

#include "editor/instrument/assign/ZRKParameterAssignSlide.h"
#include "editor/instrument/strip/ZRKAnalogPart.h"
#include "editor/shell/builder/KeltoParameterController.h"
#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"
#include "dsp/OscillatorModule.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "interface/ParameterIds.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "ui/testing/MouseDriver.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto::Testing {
namespace StudioStripEndToEndTests {

constexpr ParamId kVolume1 = ParamId::MixerInstTrack1Volume1;

using StudioStripEndToEnd = EditorOnProcessorTest;

TEST_F(StudioStripEndToEnd, DraggingPadOnesVolumeKnobDownLowersItAndOneUndoBringsItBack)
{
    const float start = m_processor->GetParameter(ParamId{kVolume1});
    ASSERT_GT(start, 0.2f);
    const double loud = PadOneLevel();
    ASSERT_GT(loud, 1e-4) << "pad 1 of the demo sounds";

    EditorOnProcessor onProcessor(*m_processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    editor.setSize(440, 160);
    KeltoParameterControllerGenerator controllers(editor);
    ZRKAnalogPart strip(&editor, 0, editor.GetCurrentPreset(), nullptr, editor.GetPresetFilterManager(), &controllers);
    strip.setBounds(0, 0, 420, 140);
    editor.addAndMakeVisible(strip);
    strip.ShowInstrument(0);
    ASSERT_TRUE(strip.GetKnob(ZRKAnalogPart::kVolume, 0).isVisible());

    juce::UndoManager* undo = editor.GetUndoManager();
    const int entriesBefore = undo->getUndoDescriptions().size();
    Morvane::Testing::MouseDriver mouse(editor);
    mouse.Down({ 130, 45 });
    mouse.DragTo({ 130, 45 + 125 });
    mouse.Up({ 130, 45 + 125 });

    const float lowered = m_processor->GetParameter(ParamId{kVolume1});
    EXPECT_LT(lowered, start - 0.2f);
    ASSERT_FALSE(editor.Writes().empty());
    EXPECT_EQ(editor.Writes().back().id, kVolume1);
    const double quiet = PadOneLevel();
    EXPECT_LT(quiet, 0.8 * loud);

    ASSERT_TRUE(RunUntil([&] { return undo->getUndoDescriptions().size() > entriesBefore; }));
    EXPECT_EQ(undo->getUndoDescriptions().size(), entriesBefore + 1);
    ASSERT_TRUE(undo->undo());
    EXPECT_FLOAT_EQ(m_processor->GetParameter(ParamId{kVolume1}), start);
    for (int i = 0; i < 20; ++i)
        RenderSilentKitBlock(*m_processor);
    EXPECT_NEAR(PadOneLevel(), loud, 0.1 * loud);
}

} // namespace StudioStripEndToEndTests
} // namespace Morvane::Kelto::Testing

namespace Morvane::Kelto::Testing {
namespace StudioStripEndToEndTests {

// Knob 1 of pad 1 given Filter 1's cutoff in its window (range 0 to 16256): the knob's
// parameter at 0.5 reaches the filter's cutoff word through the real translation.
TEST_F(StudioStripEndToEnd, AKnobAssignedInItsWindowWritesItsTargetThroughTheTranslation)
{
    constexpr int kFilterSlot = 10;
    EditorOnProcessor onProcessor(*m_processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    ZRKPresetChunkManager* chunks = m_processor->GetChunkManager();
    ASSERT_GE(m_processor->GetUIEventManager()->AddModule(1, kFilterSlot, 0, 10, 10), 0);

    ZRKParameterAssignSlide row(&editor, chunks, nullptr, 0, 0, 0);
    row.GetModuleBox().setSelectedId(kFilterSlot + 1, juce::sendNotificationSync);
    row.GetParamBox().setSelectedId(7, juce::sendNotificationSync);
    row.GetMinSlider().setValue(0.0, juce::sendNotificationSync);
    row.GetMaxSlider().setValue(1.0, juce::sendNotificationSync);
    int words = 0;
    const std::int16_t* table = chunks->GetProgramAt(0)->GetRecord(56, &words);
    ASSERT_GE(words, 364);
    EXPECT_EQ(table[4 + 7], 0);
    EXPECT_EQ(table[4 + 8], 16256);

    editor.SetParameterValue(ParamId::Instrument1Param1, 0.5f, TQGuiInterface::kUserEdit);
    EXPECT_EQ(chunks->GetModuleWord(1, kFilterSlot, 7), 8128);
}

// Pad 1 modelled as a saw through Filter 1 into both amplifiers, its knob 1 given the
// filter's cutoff in its window: opening the knob from 0 to 0.5 writes 8128 into the cutoff
// word through the translation, and the render's spectral centroid climbs with it.
TEST_F(StudioStripEndToEnd, AKnobAssignedToAFilterCutoffMovesTheRendersSpectralCentroid)
{
    const int oscillator = GetModuleSlotIndex(0, ToInt(ModuleKind::Oscillator), 0);
    const int filter = GetModuleSlotIndex(0, ToInt(ModuleKind::Filter), 0);
    const int vca0 = GetModuleSlotIndex(0, ToInt(ModuleKind::Vca), 0);
    const int vca1 = GetModuleSlotIndex(0, ToInt(ModuleKind::Vca), 1);
    const juce::MemoryBlock kit = KitChunk([&](ZRKPresetChunkManager& model) {
        constexpr std::int16_t kFull = 16256;
        ZRKProgramPreset* program = model.GetProgramPreset(1);
        program->ResetToTemplate(1);
        ASSERT_EQ(program->AddModule(oscillator, 0, -1, -1), 0);
        ASSERT_GE(program->AddModule(filter, 1, -1, -1), 0);
        ASSERT_EQ(program->SetRecordWord(oscillator, 12, kWaveSaw), 0);
        ASSERT_GE(program->AddConnection(kKeyboardSlot, 1, oscillator, 0, kFull, 0, 0), 0);
        ASSERT_GE(program->AddConnection(oscillator, 0, filter, 0, kFull, 0, 0), 0);
        ASSERT_GE(program->AddConnection(filter, 0, vca0, 0, kFull, 0, 0), 0);
        ASSERT_GE(program->AddConnection(filter, 0, vca1, 0, kFull, 0, 0), 0);
    });
    std::string why;
    ASSERT_TRUE(RestoreKit(*m_processor, kit, &why)) << why;

    EditorOnProcessor onProcessor(*m_processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    ZRKPresetChunkManager* chunks = m_processor->GetChunkManager();
    ZRKParameterAssignSlide row(&editor, chunks, nullptr, 0, 0, 0);
    row.GetModuleBox().setSelectedId(filter + 1, juce::sendNotificationSync);
    row.GetParamBox().setSelectedId(7, juce::sendNotificationSync);
    row.GetMinSlider().setValue(0.0, juce::sendNotificationSync);
    row.GetMaxSlider().setValue(1.0, juce::sendNotificationSync);

    const auto centroidAt = [&](float knob) {
        editor.SetParameterValue(ParamId::Instrument1Param1, knob, TQGuiInterface::kUserEdit);
        for (int i = 0; i < 8; ++i)
            RenderSilentKitBlock(*m_processor);
        const std::vector<float> rendered = PadOneRender();
        EXPECT_GT(Morvane::Testing::Rms(rendered), 1e-4) << "knob " << knob;
        return Morvane::Testing::SpectralCentroid(rendered, 44100.0);
    };
    const double closed = centroidAt(0.0f);
    EXPECT_EQ(chunks->GetModuleWord(1, filter, 7), 0);
    const double open = centroidAt(0.5f);
    EXPECT_EQ(chunks->GetModuleWord(1, filter, 7), 8128);
    EXPECT_GT(open, 3.0 * closed) << "closed " << closed << " Hz, open " << open << " Hz";
}

} // namespace StudioStripEndToEndTests
} // namespace Morvane::Kelto::Testing
