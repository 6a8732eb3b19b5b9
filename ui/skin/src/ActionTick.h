#pragma once

// The guard of the skin actions' timers: nothing thrown in a tick leaves the message loop.

#include "base/core/Log.h"

#include <exception>
#include <string>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

// Runs one tick; an exception is logged on "gui" at level 4 ("Exception in the timer of " +
// kind + " " + name) and goes no further. False when one was thrown.
template <class Body>
bool RunActionTick(const char* kind, const std::string& name, Body&& body) noexcept
{
    try
    {
        body();
        return true;
    }
    catch (const std::exception& error)
    {
        MORVANE_LOG("gui", kLogError, "Exception in the timer of ", kind, " ", name, " : ", error.what());
    }
    catch (...)
    {
        MORVANE_LOG("gui", kLogError, "Exception in the timer of ", kind, " ", name, " : unknown exception");
    }
    return false;
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
