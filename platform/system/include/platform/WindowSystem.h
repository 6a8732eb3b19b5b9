#pragma once

// What a process must do on an X display before JUCE opens it there.

namespace Morvane::Platform {

// JUCE looks up the window manager's protocol atoms "only if they exist" when it opens its
// display, then names properties of every window it makes with them unchecked. On a server
// where no window manager or toolkit ever made them (a bare virtual display), it gets None:
// its first window sends X_ChangeProperty with atom 0, a BadAtom error that ends any host
// keeping Xlib's default error handler. While this object lives those atoms exist on the
// display JUCE will open ($DISPLAY, else ":0.0"): it makes them on a connection of its own
// and keeps that open, since a server forgets its atoms when its last client leaves. Make
// it before JUCE opens its display and keep it while JUCE runs. Xlib is loaded at run time,
// as JUCE loads it, and stays loaded; without Xlib or a display this does nothing.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms(const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator=(const WindowManagerAtoms&) = delete;

    // Whether the atoms were made (a display was reached).
    bool Made() const { return m_display != nullptr; }

private:
    void* m_library = nullptr;
    void* m_display = nullptr;
    int (*m_closeDisplay)(void*) = nullptr;
};

} // namespace Morvane::Platform
