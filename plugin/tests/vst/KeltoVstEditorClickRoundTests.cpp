// Kelto's editor in a host's X11 window, clicked about at random for a minute as a user
// exploring it would (seeded: KELTO_CLICK_SEED repeats a round), then every page shown again
// and grabbed: no page holds a region nobody painted (a window or part of the page left
// black), which its grab before the round did not have.

#include "InstalledContent.h"

#include "content/FactoryLibrary.h"
#include "interface/ParameterIds.h"
#include "kelto-host/PluginHost.h"
#include "kelto-host/Render.h"
#include "model/ZRKParameterHandler.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Last: it brings Xlib, whose macros would clash with the names above.
#include "HostWindow.h"

namespace KeltoVstEditorClickRoundTests {

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;
using Morvane::KeltoHost::PluginHost;

constexpr int kWidth = 880;
constexpr int kHeight = 710;
constexpr auto kRound = std::chrono::seconds(60);
// About a user's fastest clicking: 30 a second.
constexpr auto kClickGap = std::chrono::milliseconds(33);
// A region nobody painted: this many pure black pixels or more, joined, filling their bounding
// box all but whole (a window's or a component's rectangle; a black combo box with its text
// and arrow fills nine tenths of its box, and is a drawing).
constexpr int kSmallestRegion = 32 * 32;
constexpr double kRectangleFill = 0.99;

constexpr const char* kTabs[] = { "MAIN_TAB", "PATTERN_TAB", "SONG_TAB", "MIXER_TAB",
                                  "STUDIO_TAB", "MODULAR_TAB", "LIBRARY_TAB", "PREFS_TAB" };

struct Region
{
    juce::Rectangle<int> box;
    int pixels = 0;
};

bool PureBlack(const juce::Image::BitmapData& data, int x, int y)
{
    return (data.getPixelColour(x, y).getARGB() & 0xFFFFFFu) == 0;
}

// The rectangles of pure black in the grab that the reference (the same page before the round)
// did not have black: a region the reference shows black is the page's own drawing.
std::vector<Region> UnpaintedRegions(const juce::Image& grab, const juce::Image& reference)
{
    std::vector<Region> found;
    const juce::Image::BitmapData seen(grab, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData before(reference, juce::Image::BitmapData::readOnly);
    std::vector<std::uint8_t> visited(static_cast<std::size_t>(kWidth * kHeight), 0);
    std::vector<std::pair<int, int>> stack;
    for (int y0 = 0; y0 < kHeight; ++y0)
        for (int x0 = 0; x0 < kWidth; ++x0)
        {
            if (visited[static_cast<std::size_t>(y0 * kWidth + x0)] != 0 || !PureBlack(seen, x0, y0))
                continue;
            Region region { { x0, y0, 1, 1 }, 0 };
            int blackBefore = 0;
            stack.assign(1, { x0, y0 });
            visited[static_cast<std::size_t>(y0 * kWidth + x0)] = 1;
            while (!stack.empty())
            {
                const auto [x, y] = stack.back();
                stack.pop_back();
                ++region.pixels;
                blackBefore += PureBlack(before, x, y) ? 1 : 0;
                region.box = region.box.getUnion({ x, y, 1, 1 });
                for (const auto& [dx, dy] : { std::pair { 1, 0 }, std::pair { -1, 0 }, std::pair { 0, 1 }, std::pair { 0, -1 } })
                {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight)
                        continue;
                    auto& mark = visited[static_cast<std::size_t>(ny * kWidth + nx)];
                    if (mark == 0 && PureBlack(seen, nx, ny))
                    {
                        mark = 1;
                        stack.emplace_back(nx, ny);
                    }
                }
            }
            const bool rectangle = region.pixels >= kSmallestRegion &&
                                   region.pixels >= kRectangleFill * region.box.getWidth() * region.box.getHeight();
            if (rectangle && blackBefore < region.pixels / 2)
                found.push_back(region);
        }
    return found;
}

bool SameImage(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData one(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData two(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (one.getPixelColour(x, y) != two.getPixelColour(x, y))
                return false;
    return true;
}

juce::File GrabFile(const juce::String& name)
{
    return juce::File(KELTO_BUILD_LIBRARY_DIR).getSiblingFile("test-grabs").getChildFile(name + ".png");
}

void Keep(const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

unsigned Seed()
{
    const char* given = std::getenv("KELTO_CLICK_SEED");
    return given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 103u;
}

class KeltoVstEditorClickRound : public ::testing::Test
{
protected:
    // The page of the tab, shown and grabbed once the editor drew it (the pointer away): two
    // grabs alike in a row, since a heavy page takes a while to show under the sanitizers.
    juce::Image ShowPage(const SkinRect& tab)
    {
        window.ClickInChild(tab.CentreX(), tab.CentreY());
        window.MoveAway();
        RenderStopped(*host, 0.6);
        juce::Image grab = window.Grab(kWidth, kHeight);
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            RenderStopped(*host, 0.4);
            juce::Image again = window.Grab(kWidth, kHeight);
            const bool settled = SameImage(grab, again);
            grab = again;
            if (settled)
                break;
        }
        return grab;
    }

    // Closes what the round left open of the plug-in's own windows (menus, dialogs, choosers):
    // Escape over each, as a user leaves them.
    int CloseOtherWindows()
    {
        int closed = 0;
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const std::vector<ScreenRect> others = window.OtherWindows();
            if (others.empty())
                break;
            for (const ScreenRect& other : others)
            {
                window.MovePointer(other.x + other.w / 2, other.y + other.h / 2);
                window.PressKey(XK_Escape);
                ++closed;
            }
            RenderStopped(*host, 0.3);
        }
        return closed;
    }

    HostWindow window;
    std::unique_ptr<PluginHost> host;
};

TEST_F(KeltoVstEditorClickRound, AMinuteOfRandomClicksLeavesNoPageWithARegionNobodyPainted)
{
    if (!window.Available())
        GTEST_SKIP() << "no X server of the test's own (is Xvfb installed?)";
    InstallContent();
    {
        // A user's preferences: no controller to look for, nothing to be asked while clicking
        // about (the file choosers answer as cancelled too).
        ZRKParameterHandler preferences(0);
        preferences.SetParameter(ParamId::ShowStartScreen, 0.0f);
    }
    Morvane::Testing::ScopedEnvironment environment;
    environment.Set("KELTO_NO_DIALOGS", "1");
    std::vector<SkinRect> tabs;
    for (const char* name : kTabs)
    {
        const auto tab = SkinPlace(name);
        ASSERT_TRUE(tab.has_value()) << name;
        tabs.push_back(*tab);
    }

    host = std::make_unique<PluginHost>(KELTO_VST_LIBRARY);
    Morvane::KeltoHost::StartStopped(*host, kRate, kHostBlock, Content::kDemoTempo);
    ASSERT_TRUE(Morvane::KeltoHost::SettlePlugin(*host, kSettleSeconds));
    ASSERT_TRUE(host->OpenEditor(window.Id()));
    ASSERT_EQ(window.WaitForChildren(1), 1u);
    RenderStopped(*host, 1.0);

    std::vector<juce::Image> before;
    for (const SkinRect& tab : tabs)
        before.push_back(ShowPage(tab));

    // The round: clicks anywhere in the editor, the host's blocks rendered between them.
    const unsigned seed = Seed();
    RecordProperty("seed", static_cast<int>(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> across(0, kWidth - 1);
    std::uniform_int_distribution<int> down(0, kHeight - 1);
    const auto origin = window.EditorOnScreen(0, 0);
    ASSERT_TRUE(origin.has_value());
    int clicks = 0;
    const auto end = std::chrono::steady_clock::now() + kRound;
    while (std::chrono::steady_clock::now() < end)
    {
        const int x = across(random);
        const int y = down(random);
        window.QuickClickAt(origin->first + x, origin->second + y);
        ++clicks;
        const auto next = std::chrono::steady_clock::now() + kClickGap;
        host->ProcessBlock(kHostBlock);
        host->TakeMidiOutput();
        std::this_thread::sleep_until(next);
    }
    RecordProperty("clicks", clicks);
    RenderStopped(*host, 2.0);
    // The grab right after the round, the windows it left open included: a region nobody
    // painted whatever page shows (black there on none of the pages before the round).
    const juce::Image atEnd = window.Grab(kWidth, kHeight);
    std::vector<Region> unpaintedAtEnd = UnpaintedRegions(atEnd, before.front());
    for (std::size_t page = 1; page < before.size(); ++page)
    {
        const std::vector<Region> against = UnpaintedRegions(atEnd, before[page]);
        std::erase_if(unpaintedAtEnd, [&](const Region& region) {
            return std::none_of(against.begin(), against.end(), [&](const Region& other) { return other.box == region.box; });
        });
    }
    if (!unpaintedAtEnd.empty())
        Keep(atEnd, GrabFile("click-round-end-seed-" + juce::String(seed)));
    for (const Region& region : unpaintedAtEnd)
        ADD_FAILURE() << "unpainted right after the round " << region.box.toString() << " (" << region.pixels
                      << " pixels), seed " << seed << ": grabbed into "
                      << GrabFile("click-round-end-seed-" + juce::String(seed)).getFullPathName();
    RecordProperty("windows_closed", CloseOtherWindows());

    for (std::size_t page = 0; page < tabs.size(); ++page)
    {
        SCOPED_TRACE(kTabs[page]);
        const juce::Image after = ShowPage(tabs[page]);
        const std::vector<Region> unpainted = UnpaintedRegions(after, before[page]);
        if (unpainted.empty())
            continue;
        const juce::String name = juce::String("click-round-") + kTabs[page] + "-seed-" + juce::String(seed);
        Keep(after, GrabFile(name));
        Keep(before[page], GrabFile(name + "-before"));
        for (const Region& region : unpainted)
            ADD_FAILURE() << "unpainted " << region.box.toString() << " (" << region.pixels << " pixels) after "
                          << clicks << " clicks, seed " << seed << ": grabbed into " << GrabFile(name).getFullPathName();
    }

    host->CloseEditor();
    EXPECT_EQ(window.WaitForChildren(0), 0u);
}

} // namespace KeltoVstEditorClickRoundTests
