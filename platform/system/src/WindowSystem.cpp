#include "platform/WindowSystem.h"

#include <dlfcn.h>

#include <cstdlib>
#include <iterator>

namespace Morvane::Platform {

namespace {

// Xlib's types as they cross its interface: a display is opaque, an atom an unsigned long.
using XAtom = unsigned long;
using OpenDisplay = void* (*)(const char*);
using InternAtoms = int (*)(void*, char**, int, int, XAtom*);
using CloseDisplay = int (*)(void*);

// The names JUCE takes only if they exist and then uses without a check: the protocol list
// it sets on every window and the states it reads and asks for.
constexpr const char* kAtomNames[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                       "WM_CHANGE_STATE", "WM_STATE" };

} // namespace

WindowManagerAtoms::WindowManagerAtoms()
{
    // Xlib stays loaded once used: the locale and text caches it keeps for the whole process
    // would otherwise be left pointing into unmapped memory when the last user unloads it.
    m_library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (m_library == nullptr)
        return;
    const auto openDisplay = reinterpret_cast<OpenDisplay>(::dlsym(m_library, "XOpenDisplay"));
    const auto internAtoms = reinterpret_cast<InternAtoms>(::dlsym(m_library, "XInternAtoms"));
    m_closeDisplay = reinterpret_cast<CloseDisplay>(::dlsym(m_library, "XCloseDisplay"));
    if (openDisplay == nullptr || internAtoms == nullptr || m_closeDisplay == nullptr)
        return;
    const char* name = std::getenv("DISPLAY");
    m_display = openDisplay(name != nullptr && *name != 0 ? name : ":0.0");
    if (m_display == nullptr)
        return;
    // One round trip: the server has made them when this returns.
    constexpr int kCount = static_cast<int>(std::size(kAtomNames));
    XAtom atoms[kCount] = {};
    internAtoms(m_display, const_cast<char**>(kAtomNames), kCount, /* only_if_exists */ 0, atoms);
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (m_display != nullptr)
        m_closeDisplay(m_display);
    if (m_library != nullptr)
        ::dlclose(m_library);
}

} // namespace Morvane::Platform
