// The song page on the real processor (factory demo installed): bank button "pattern_2"
// dragged into an emptied group 0 puts A2 into the song the kernel plays; with song mode on
// from group 0 a render plays A2's hits, not A1's (the demo starts on A1).

#include "EditorOnProcessor.h"

#include "base/song/Song.h"
#include "editor/sequencer/song/SongView.h"
#include "interface/ParameterIds.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "ui/testing/MouseDriver.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace Morvane::Kelto::Testing {
namespace SongViewEndToEndTests {

using SongViewEndToEnd = EditorOnProcessorTest;

constexpr double kRate = 44100.0;
constexpr double kDemoTempo = 120.0;

// The steps of bank A's pattern on which any track has a trig, among the first 16.
std::set<int> TrigSteps(ZRKPatternRecallInfoReader& store, int pattern)
{
    std::set<int> steps;
    for (int s = 0; s < std::min(store.GetPatternLength(0, pattern), 16); ++s)
        for (int track = 0; track < kPatternTracks; ++track)
            if (store.GetStepByte0(0, pattern, s, track) != 0)
                steps.insert(s);
    return steps;
}

TEST_F(SongViewEndToEnd, ABankButtonDroppedIntoAnEmptiedGroupIsWhatSongModePlays)
{
    ZRKPatternRecallInfoReader& store = m_processor->GetChunkManager()->GetPatternInfoReader();
    const std::set<int> a1 = TrigSteps(store, 0);
    const std::set<int> a2 = TrigSteps(store, 1);
    ASSERT_FALSE(a2.empty());
    ASSERT_FALSE(Morvane::Testing::SameUpToRotation(a1, a2)) << "A1 and A2 of the demo differ";

    EditorOnProcessor onProcessor(*m_processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    editor.SetSong(&store.GetSongForEdit());
    store.GetSongForEdit().SetGroupPatterns(0, {});
    store.PublishSongImage();
    // Published as the product's song page publishes it.
    SongView view(editor, [&store] { store.PublishSongImage(); });
    juce::var dragged;
    view.SetDragStarter([&](const juce::var& description, juce::Component&, const juce::Image&) { dragged = description; });
    view.setBounds(0, 0, 878, 600);
    editor.setSize(878, 600);
    editor.addAndMakeVisible(view);
    ASSERT_NE(view.GetBuilder().GetRoot(), nullptr) << "song.xml built";

    auto* bank = dynamic_cast<JuceMorvaneLib::Button*>(view.GetBuilder().GetBuilder()->GetComponent("pattern_2"));
    ASSERT_NE(bank, nullptr);
    Morvane::Testing::MouseDriver mouse(view);
    view.onSmartComponentDragged(bank, mouse.MakeEvent(*bank, view.getLocalPoint(bank, juce::Point<int>(5, 5)),
                                                       juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), true));
    ASSERT_FALSE(dragged.isVoid());
    view.GetGroup(0)->Drop(dragged.toString(), { 10, 10 }, false);
    ASSERT_EQ(store.GetSong().GetGroupPatterns(0), std::vector<std::int32_t>({ 1 }));

    editor.SetParameterValue(ParamId::SongGroup, 0.0f, TQGuiInterface::kUserEdit);
    editor.SetParameterValue(ParamId::SongEntry, 0.0f, TQGuiInterface::kUserEdit);
    editor.SetParameterValue(ParamId::SongOnOff, 1.0f, TQGuiInterface::kUserEdit);
    ASSERT_TRUE(RunUntil([&] { return m_processor->GetParameter(ParamId::SongOnOff) == 1.0f; }));
    editor.SetParameterValue(ParamId::SequencerPlay, 1.0f, TQGuiInterface::kUserEdit);
    ASSERT_TRUE(RunUntil([&] { return m_processor->GetParameter(ParamId::PlayState) != 0.0f; }));

    // Two passes; the second is heard whole, wherever the first began.
    const int pass = static_cast<int>(16 * 60.0 / (kDemoTempo * 4.0) * kRate);
    std::vector<float> rendered;
    juce::MidiBuffer none;
    while (static_cast<int>(rendered.size()) < 2 * pass + kKitBlock)
    {
        juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, kKitBlock);
        buffer.clear();
        m_processor->processBlock(buffer, none);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        for (int i = 0; i < kKitBlock; ++i)
            rendered.push_back(buffer.getSample(0, i) + buffer.getSample(1, i));
    }
    editor.SetParameterValue(ParamId::SequencerStop, 1.0f, TQGuiInterface::kUserEdit);

    // Every hit heard is on a step of A2 and some are on steps A1 leaves silent (a soft hit
    // under another's tail may pass unheard).
    const std::set<int> heard = Morvane::Testing::StepsHeard(rendered, static_cast<int>(kRate), kDemoTempo, pass);
    const auto trace = ::testing::Message() << "heard " << ::testing::PrintToString(heard) << ", A1 "
                                            << ::testing::PrintToString(a1) << ", A2 " << ::testing::PrintToString(a2);
    EXPECT_TRUE(std::includes(a2.begin(), a2.end(), heard.begin(), heard.end())) << trace;
    EXPECT_FALSE(std::includes(a1.begin(), a1.end(), heard.begin(), heard.end())) << trace;
    EXPECT_GE(heard.size() + 1, a2.size()) << trace;
}

} // namespace SongViewEndToEndTests
} // namespace Morvane::Kelto::Testing
