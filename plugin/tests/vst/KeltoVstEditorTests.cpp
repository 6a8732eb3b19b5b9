// Kelto's editor in a host's X11 window: its size, opening, closing and opening again; the
// transport's buttons clicked as a user clicks them (through the X server) play and stop the
// factory demo, in the first editor and in one opened after it.

#include "InstalledContent.h"
#include "TestKitSupport.h"

#include "content/FactoryLibrary.h"
#include "kelto-host/PluginHost.h"
#include "kelto-host/Render.h"
#include "model/ZRKParameterHandler.h"
#include "testing/SignalAnalysis.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// After gtest and JUCE: Xlib's macros would clash with their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;
using Morvane::KeltoHost::PluginHost;

class HostWindow
{
public:
    HostWindow()
    {
        Morvane::KeltoHost::PrepareX11();
        m_display = XOpenDisplay(nullptr);
        if (m_display == nullptr)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1000, 800, 0, 0, 0);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~HostWindow()
    {
        if (m_display != nullptr)
        {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // The pointer leaves the editor (to the window's free corner), so that no button shows
    // itself under the mouse.
    void MoveAway()
    {
        int screenX = 0;
        int screenY = 0;
        Window under = 0;
        XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), 990, 790, &screenX, &screenY, &under);
        XTestFakeMotionEvent(m_display, -1, screenX, screenY, CurrentTime);
        XSync(m_display, False);
    }

    // The pixels of a rectangle of the window as the screen shows them (0xRRGGBB).
    std::vector<unsigned long> Pixels(int x, int y, int w, int h)
    {
        std::vector<unsigned long> pixels;
        XImage* image = XGetImage(m_display, m_window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                pixels.push_back(XGetPixel(image, i, j) & 0xFFFFFFul);
        XDestroyImage(image);
        return pixels;
    }

    bool Available() const { return m_display != nullptr; }
    Window Id() const { return m_window; }

    // A left click, through the X server's test extension, at a point of the window's first
    // child (the plug-in's editor).
    bool ClickInChild(int x, int y)
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, m_window, &root, &parent, &children, &count) == 0 || children == nullptr)
            return false;
        const Window editor = children[0];
        XFree(children);
        int screenX = 0;
        int screenY = 0;
        Window under = 0;
        if (XTranslateCoordinates(m_display, editor, DefaultRootWindow(m_display), x, y, &screenX, &screenY, &under) == 0)
            return false;
        XTestFakeMotionEvent(m_display, -1, screenX, screenY, CurrentTime);
        XSync(m_display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XSync(m_display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
        return true;
    }

    // The window's children once they number `expected` (five seconds at most), else the last
    // count.
    unsigned int WaitForChildren(unsigned int expected)
    {
        unsigned int count = 0;
        for (int i = 0; i < 500; ++i)
        {
            XSync(m_display, False);
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            if (XQueryTree(m_display, m_window, &root, &parent, &children, &count) != 0 && children != nullptr)
                XFree(children);
            if (count == expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return count;
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

TEST(KeltoVstEditorTest, OpensAt880By710InTheHostWindowClosesAndOpensAgain)
{
    HostWindow window;
    if (!window.Available())
        GTEST_SKIP() << "no X display (run under xvfb-run)";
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

struct SkinRect
{
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int CentreX() const { return x + w / 2; }
    int CentreY() const { return y + h / 2; }
};

// Where the skin of the editor window puts the component of that title, in the editor's
// coordinates (the positions of its enclosing components added).
std::optional<SkinRect> SkinPlace(const juce::String& title)
{
    const juce::File layout = juce::File(KELTO_BUILD_RESOURCES_DIR).getChildFile("Resources/GUI/layout.xml");
    const std::unique_ptr<juce::XmlElement> xml = juce::parseXML(layout);
    if (xml == nullptr)
        return std::nullopt;
    std::function<std::optional<SkinRect>(const juce::XmlElement&, int, int)> find =
        [&](const juce::XmlElement& element, int originX, int originY) -> std::optional<SkinRect> {
        const int x = originX + element.getIntAttribute("x");
        const int y = originY + element.getIntAttribute("y");
        if (element.getStringAttribute("title") == title)
            return SkinRect { x, y, element.getIntAttribute("w"), element.getIntAttribute("h") };
        for (const auto* child : element.getChildIterator())
            if (auto found = find(*child, x, y))
                return found;
        return std::nullopt;
    };
    return find(*xml, 0, 0);
}

constexpr int kHostBlock = 512;

// The main pair's left channel over paced blocks with the host's transport stopped (the
// plug-in's message thread handles the clicks meanwhile).
std::vector<float> RenderStopped(PluginHost& host, double seconds)
{
    std::vector<float> left;
    const int blocks = static_cast<int>(seconds * kRate / kHostBlock);
    for (int b = 0; b < blocks; ++b)
    {
        host.ProcessBlock(kHostBlock);
        left.insert(left.end(), host.Output(0).begin(), host.Output(0).begin() + kHostBlock);
        host.TakeMidiOutput();
        if (b % 2 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return left;
}

TEST(KeltoVstEditorTest, StartAndStopClickedInTheHostWindowPlayAndStopTheDemoInEachEditorOpened)
{
    HostWindow window;
    if (!window.Available())
        GTEST_SKIP() << "no X display (run under xvfb-run)";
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

        // Playing (3155 = 1): START lit and STOP not (paused would light neither).
        ASSERT_TRUE(window.ClickInChild(start->CentreX(), start->CentreY()));
        EXPECT_GE(onsets(RenderStopped(host, 1.5)).size(), 4u) << "START plays the demo's pattern";
        const auto playing = looks();
        EXPECT_NE(playing.first, stopped.first) << "START is not lit";
        EXPECT_NE(playing.second, stopped.second) << "STOP is still lit";

        // Stopped (3155 = 0): the buttons as before, and silence once the notes rang out.
        ASSERT_TRUE(window.ClickInChild(stop->CentreX(), stop->CentreY()));
        RenderStopped(host, 0.3);
        EXPECT_TRUE(looks() == stopped) << "the buttons do not show the transport stopped";
        EXPECT_TRUE(onsets(RenderStopped(host, 0.5)).empty()) << "STOP stops it";

        host.CloseEditor();
        EXPECT_EQ(window.WaitForChildren(0), 0u);
    }
}

} // namespace
