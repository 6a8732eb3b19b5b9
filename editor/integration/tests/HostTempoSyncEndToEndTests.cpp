// The product editor on the real processor (factory demo installed) while the host plays at a
// tempo other than the demo's: in tempo sync the pattern goes at the host's tempo, which the
// project takes; the toolbar's tempo-sync button, clicked, lets it go at the project's tempo
// whatever the host's; one undo of the editor's manager brings the sync back.

#include "HostTransport.h"

#include "editor/shell/core/ZRKContentComponent.h"
#include "editor/shell/core/ZRKEditorComponent.h"
#include "interface/ParameterIds.h"
#include "ui/testing/MouseDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace {

// Gaps between successive onsets that are not a whole number of sixteenth notes at the tempo
// (a step is 3-8 thousand samples at the tempi used; the render's sub-blocks move an onset by
// a millisecond at most).
int GapsOffGrid(const std::vector<int>& onsets, double tempo)
{
    const double step = 60.0 / (tempo * 4.0) * kRate;
    const double tolerance = 0.003 * kRate;
    int off = 0;
    for (std::size_t i = 1; i < onsets.size(); ++i)
    {
        const double steps = (onsets[i] - onsets[i - 1]) / step;
        if (steps < 0.5 || std::fabs(steps - std::round(steps)) * step > tolerance)
            ++off;
    }
    return off;
}

using HostTempoSyncEndToEnd = HostTransportTest;

TEST_F(HostTempoSyncEndToEnd, TheSyncButtonLetsThePatternGoAtTheProjectTempoAndItsUndoBringsBackTheHostTempo)
{
    const auto tempo = [&] { return m_processor->GetParameter(ParamId::MasterTempo) * 290.0 + 10.0; };
    const double demoTempo = tempo();
    ASSERT_EQ(m_processor->GetParameter(ParamId::HostSync), 1.0f);
    ASSERT_EQ(m_processor->GetParameter(ParamId::BpmSync), 1.0f);
    std::unique_ptr<juce::AudioProcessorEditor> created(m_processor->createEditor());
    auto* editor = dynamic_cast<ZRKEditorComponent*>(created.get());
    ASSERT_NE(editor, nullptr);
    juce::Component* sync = editor->GetContentComponent()->FindBuilt("BPM_SYNC");
    ASSERT_NE(sync, nullptr);
    ASSERT_TRUE(sync->isVisible());
    Morvane::Testing::MouseDriver mouse(*editor);

    // The pattern's onsets once it has run a moment at what it follows now.
    const auto onsets = [&] {
        RenderOnsets(0.3);
        return RenderOnsets(2.0);
    };
    const auto expectGrid = [](const std::vector<int>& heard, double grid, double other) {
        ASSERT_GE(heard.size(), 6u);
        EXPECT_LE(GapsOffGrid(heard, grid), 1) << "at " << grid << " bpm";
        EXPECT_GE(GapsOffGrid(heard, other), static_cast<int>(heard.size()) / 2) << "not at " << other << " bpm";
    };

    // In sync, the host's tempo leads, and becomes the project's.
    const double firstHostTempo = std::round(demoTempo * 1.37);
    m_host.bpm = firstHostTempo;
    m_host.playing = true;
    expectGrid(onsets(), firstHostTempo, demoTempo);
    EXPECT_NEAR(tempo(), firstHostTempo, 0.01);

    juce::UndoManager* undo = editor->GetUndoManager();
    ASSERT_NE(undo, nullptr);
    // The start screen switched off in the set-up is an edit still settling (an entry when its
    // coalescing time ends or the next entry is made): it settles first, so only the click counts.
    m_processor->GetKernelEventDispatcher()->SettleOpenChanges();
    const int entriesBefore = undo->getUndoDescriptions().size();
    mouse.Click(editor->getLocalArea(sync, sync->getLocalBounds()).getCentre());
    EXPECT_EQ(m_processor->GetParameter(ParamId::BpmSync), 0.0f);
    ASSERT_TRUE(RunUntil([&] { return undo->getUndoDescriptions().size() > entriesBefore; }));
    EXPECT_EQ(undo->getUndoDescriptions().size(), entriesBefore + 1) << "the click is one entry";

    // Out of sync, the host's new tempo is not followed: the project's is.
    const double secondHostTempo = std::round(demoTempo * 0.77);
    m_host.bpm = secondHostTempo;
    expectGrid(onsets(), firstHostTempo, secondHostTempo);
    EXPECT_NEAR(tempo(), firstHostTempo, 0.01);

    // One undo brings the sync back: the host's tempo leads again.
    undo->undo();
    EXPECT_EQ(m_processor->GetParameter(ParamId::BpmSync), 1.0f);
    expectGrid(onsets(), secondHostTempo, firstHostTempo);
    EXPECT_NEAR(tempo(), secondHostTempo, 0.01);
}

} // namespace
} // namespace Morvane::Kelto::Testing
