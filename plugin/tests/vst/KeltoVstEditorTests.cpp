// Kelto's editor in a host's X11 window: its size, opening, closing and opening again; the
// transport's buttons clicked as a user clicks them (through the X server) play and stop the
// factory demo, in the first editor and in one opened after it.

#include "InstalledContent.h"

#include "content/FactoryLibrary.h"
#include "kelto-host/PluginHost.h"
#include "kelto-host/Render.h"
#include "model/ZRKParameterHandler.h"
#include "testing/SignalAnalysis.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <vector>

// Last: it brings Xlib, whose macros would clash with the names above.
#include "HostWindow.h"

namespace {

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;
using Morvane::KeltoHost::PluginHost;

TEST(KeltoVstEditorTest, OpensAt880By710InTheHostWindowClosesAndOpensAgain)
{
    HostWindow window;
    if (!window.Available())
        GTEST_SKIP() << "no X server of the test's own (is Xvfb installed?)";
    PluginHost host(KELTO_VST_LIBRARY);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(host.OpenEditor(window.Id()));
        EXPECT_EQ(window.WaitForChildren(1), 1u);
        const auto rect = host.EditorRect();
        ASSERT_TRUE(rect.has_value());
        EXPECT_EQ(rect->right - rect->left, 880);
        EXPECT_EQ(rect->bottom - rect->top, 710);
        host.CloseEditor();
        EXPECT_EQ(window.WaitForChildren(0), 0u);
    }
}

TEST(KeltoVstEditorTest, StartAndStopClickedInTheHostWindowPlayAndStopTheDemoInEachEditorOpened)
{
    HostWindow window;
    if (!window.Available())
        GTEST_SKIP() << "no X server of the test's own (is Xvfb installed?)";
    InstallContent();
    const auto start = SkinPlace("START_BUTTON");
    const auto stop = SkinPlace("STOP_BUTTON");
    ASSERT_TRUE(start.has_value() && stop.has_value());
    {
        // The user's preferences: no controller to look for (the search covers the editor
        // with its pop-up each time it opens), and the sequencer runs on its own while the
        // host's transport stands still.
        ZRKParameterHandler preferences(0);
        preferences.SetParameter(ParamId::ShowStartScreen, 0.0f);
        preferences.SetParameter(ParamId::HostSync, 0.0f);
    }

    PluginHost host(KELTO_VST_LIBRARY);
    Morvane::KeltoHost::StartStopped(host, kRate, kHostBlock, Content::kDemoTempo);
    ASSERT_TRUE(Morvane::KeltoHost::SettlePlugin(host, kSettleSeconds));
    const auto onsets = [](const std::vector<float>& left) {
        return Morvane::Testing::AttackOnsets(left, static_cast<int>(kRate));
    };
    // The two buttons as the window shows them, the pointer elsewhere (the editor draws a
    // change within a few of its frames).
    const auto looks = [&] {
        window.MoveAway();
        RenderStopped(host, 0.2);
        return std::make_pair(window.Pixels(start->x, start->y, start->w, start->h),
                              window.Pixels(stop->x, stop->y, stop->w, stop->h));
    };
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(host.OpenEditor(window.Id()));
        ASSERT_EQ(window.WaitForChildren(1), 1u);
        // Meanwhile the editor shows itself.
        EXPECT_TRUE(onsets(RenderStopped(host, 0.5)).empty()) << "silent before START";
        const auto stopped = looks();

        // Playing (3155 = 1): the pattern's onsets heard within a bound (the click lands when
        // the editor's message thread gets to it); START lit and STOP not (paused would light
        // neither).
        ASSERT_TRUE(window.ClickInChild(start->CentreX(), start->CentreY()));
        EXPECT_GE(onsets(RenderUntilOnsets(host, 4, std::chrono::seconds(20))).size(), 4u)
            << "START plays the demo's pattern";
        const auto playing = looks();
        EXPECT_NE(playing.first, stopped.first) << "START is not lit";
        EXPECT_NE(playing.second, stopped.second) << "STOP is still lit";

        // Stopped (3155 = 0): the buttons as before (drawn once the editor's message thread
        // gets to it: waited for within a bound), and silence once the notes rang out.
        ASSERT_TRUE(window.ClickInChild(stop->CentreX(), stop->CentreY()));
        RenderStopped(host, 0.3);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool shown = looks() == stopped;
        while (!shown && std::chrono::steady_clock::now() < deadline)
            shown = looks() == stopped;
        EXPECT_TRUE(shown) << "the buttons do not show the transport stopped";
        EXPECT_TRUE(onsets(RenderStopped(host, 0.5)).empty()) << "STOP stops it";

        host.CloseEditor();
        EXPECT_EQ(window.WaitForChildren(0), 0u);
    }
}

} // namespace
