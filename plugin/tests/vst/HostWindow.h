#pragma once

// A host's X11 window for the plug-in's editor, used as a user uses it: clicks, double-clicks
// and drags through the X server's test extension at points of the editor, and grabs of what
// the screen shows. Also where the editor window's skin puts a component, and paced renders
// with the host's transport stopped (the plug-in's message thread handles the events
// meanwhile). Tests of the editor in kelto-host's window share it.
//
// The window lives on an X server of its own: on a display shared with tests running in
// parallel, another program's window could take the clicks or show in the grabs. DISPLAY
// names that server while the window lives, so a plug-in loaded meanwhile opens its editor
// there too.

#include "TestKitSupport.h"

#include "kelto-host/PluginHost.h"
#include "testing/Processes.h"
#include "testing/SignalAnalysis.h"
#include "testing/TestEnvironment.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

// After gtest and JUCE: Xlib's macros would clash with their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace Morvane::Kelto::Testing {

// A window's rectangle on the screen.
struct ScreenRect
{
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

class HostWindow
{
public:
    HostWindow()
    {
        if (!m_server.Started())
            return;
        m_environment.Unset("WAYLAND_DISPLAY");
        m_environment.Set("DISPLAY", m_server.Display());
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

    bool Available() const { return m_display != nullptr; }
    Window Id() const { return m_window; }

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

    // The editor's area of the window as the screen shows it (invalid when there is no editor).
    // Read from the screen: the editor's own window may be of another depth than the host's,
    // whose image then leaves it undefined.
    juce::Image Grab(int w, int h)
    {
        int screenX = 0;
        int screenY = 0;
        Window under = 0;
        XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), 0, 0, &screenX, &screenY, &under);
        XImage* grabbed = XGetImage(m_display, DefaultRootWindow(m_display), screenX, screenY, static_cast<unsigned>(w),
                                    static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (grabbed == nullptr)
            return {};
        juce::Image image(juce::Image::ARGB, w, h, false);
        {
            // One view of the pixels for the whole image: a pixel set through the image
            // itself makes a view each time, which under the sanitizers costs seconds a grab.
            juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    pixels.setPixelColour(
                        x, y, juce::Colour(static_cast<juce::uint32>(0xFF000000ul | (XGetPixel(grabbed, x, y) & 0xFFFFFFul))));
        }
        XDestroyImage(grabbed);
        return image;
    }

    // A left click, through the X server's test extension, at a point of the window's first
    // child (the plug-in's editor).
    bool ClickInChild(int x, int y) { return PressInChild(x, y, {}); }

    // Two clicks in the time of a double-click.
    bool DoubleClickInChild(int x, int y)
    {
        if (!MoveInChild(x, y))
            return false;
        for (int i = 0; i < 2; ++i)
        {
            XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
            XSync(m_display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
            XSync(m_display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return true;
    }

    // Pressed at the point, moved by (dx, dy) in a few steps, released there.
    bool DragInChild(int x, int y, int dx, int dy)
    {
        std::vector<std::pair<int, int>> path;
        constexpr int kSteps = 8;
        for (int i = 1; i <= kSteps; ++i)
            path.emplace_back(x + dx * i / kSteps, y + dy * i / kSteps);
        return PressInChild(x, y, path);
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

    // A click as quick as a user's hand allows, at a point of the editor whose screen origin
    // the caller took once (ScreenPoint of (0, 0)): no wait for the editor to answer.
    void QuickClickAt(int screenX, int screenY)
    {
        XTestFakeMotionEvent(m_display, -1, screenX, screenY, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
    }

    void MovePointer(int screenX, int screenY)
    {
        XTestFakeMotionEvent(m_display, -1, screenX, screenY, CurrentTime);
        XSync(m_display, False);
    }

    // A key pressed and released (an X key symbol) where the pointer is.
    void PressKey(KeySym symbol)
    {
        const KeyCode code = XKeysymToKeycode(m_display, symbol);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
    }

    // The mapped top-level windows of the screen other than the host's (the plug-in's menus,
    // dialogs and other windows of their own), as their rectangles on the screen.
    std::vector<ScreenRect> OtherWindows()
    {
        std::vector<ScreenRect> found;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count) == 0 || children == nullptr)
            return found;
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;
            if (children[i] == m_window || XGetWindowAttributes(m_display, children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable)
                continue;
            found.push_back({ attributes.x, attributes.y, attributes.width, attributes.height });
        }
        XFree(children);
        return found;
    }

    // Screen coordinates of a point of the editor (the window's first child).
    std::optional<std::pair<int, int>> EditorOnScreen(int x, int y) { return ScreenPoint(x, y); }

private:
    // Screen coordinates of a point of the editor (the window's first child).
    std::optional<std::pair<int, int>> ScreenPoint(int x, int y)
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, m_window, &root, &parent, &children, &count) == 0 || children == nullptr)
            return std::nullopt;
        const Window editor = children[0];
        XFree(children);
        int screenX = 0;
        int screenY = 0;
        Window under = 0;
        if (XTranslateCoordinates(m_display, editor, DefaultRootWindow(m_display), x, y, &screenX, &screenY, &under) == 0)
            return std::nullopt;
        return std::make_pair(screenX, screenY);
    }

    bool MoveInChild(int x, int y)
    {
        const auto screen = ScreenPoint(x, y);
        if (!screen)
            return false;
        XTestFakeMotionEvent(m_display, -1, screen->first, screen->second, CurrentTime);
        XSync(m_display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return true;
    }

    // Pressed at the point, moved along the path (points of the editor), released.
    bool PressInChild(int x, int y, const std::vector<std::pair<int, int>>& path)
    {
        if (!MoveInChild(x, y))
            return false;
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XSync(m_display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const auto& [px, py] : path)
            if (!MoveInChild(px, py))
                break;
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
        return true;
    }

    // Large enough for the window (1000 x 800) at the screen's corner.
    Morvane::Testing::PrivateXServer m_server { "1280x1024x24" };
    Morvane::Testing::ScopedEnvironment m_environment;
    Display* m_display = nullptr;
    Window m_window = 0;
};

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
inline std::optional<SkinRect> SkinPlace(const juce::String& title)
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

inline constexpr int kHostBlock = 512;

// The main pair's left channel over paced blocks with the host's transport stopped (the
// plug-in's message thread handles the clicks meanwhile); MIDI events go into the first block.
inline std::vector<float> RenderStopped(PluginHost& host, double seconds, const std::vector<MidiEvent>& events = {})
{
    std::vector<float> left;
    const int blocks = static_cast<int>(seconds * kRate / kHostBlock);
    for (int b = 0; b < blocks; ++b)
    {
        host.ProcessBlock(kHostBlock, b == 0 ? events : std::vector<MidiEvent> {});
        left.insert(left.end(), host.Output(0).begin(), host.Output(0).begin() + kHostBlock);
        host.TakeMidiOutput();
        if (b % 2 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return left;
}

// Paced renders with the host's transport stopped, in short pieces, until `count` onsets are
// heard in them or the bound passed: what was rendered. What a click starts is heard once the
// plug-in's message thread got to the click.
inline std::vector<float> RenderUntilOnsets(PluginHost& host, std::size_t count, std::chrono::seconds bound)
{
    std::vector<float> left;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (Morvane::Testing::AttackOnsets(left, static_cast<int>(kRate)).size() < count &&
           std::chrono::steady_clock::now() < deadline)
    {
        const std::vector<float> more = RenderStopped(host, 0.25);
        left.insert(left.end(), more.begin(), more.end());
    }
    return left;
}

} // namespace Morvane::Kelto::Testing
