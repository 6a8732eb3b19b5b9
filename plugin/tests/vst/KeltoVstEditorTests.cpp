// Kelto's editor in a host's X11 window: its size, opening, closing and opening again.

#include "kelto-host/PluginHost.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros would clash with its names.
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace {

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

    bool Available() const { return m_display != nullptr; }
    Window Id() const { return m_window; }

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

} // namespace
