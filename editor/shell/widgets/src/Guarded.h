#pragma once

// The widgets' callbacks from JUCE (paint, mouse, timer, listeners) let no exception out: one
// is logged on "gui" and the callback ends.

#include "base/core/Log.h"

#include <exception>

namespace Morvane::EditorWidgets {

template <class Body>
void Guarded(const char* callback, Body&& body) noexcept
{
    try
    {
        body();
    }
    catch (const std::exception& error)
    {
        MORVANE_LOG("gui", kLogError, "Exception in ", callback, " : ", error.what());
    }
    catch (...)
    {
        MORVANE_LOG("gui", kLogError, "Exception in ", callback, " : unknown exception");
    }
}

} // namespace Morvane::EditorWidgets
