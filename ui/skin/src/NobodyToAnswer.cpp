#include "ui/skin/NobodyToAnswer.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace Morvane::JuceMorvaneLib {

namespace {

bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != 0;
}

} // namespace

const char* WhyNobodyCanAnswer()
{
    if (IsSet(kNoDialogsVariable))
        return "dialogs are turned off";
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"))
        return "no display";
    // A modal window needs the message loop, whose thread this must be.
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return "not on the message thread";
    return nullptr;
}

} // namespace Morvane::JuceMorvaneLib
