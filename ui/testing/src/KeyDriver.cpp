#include "ui/testing/KeyDriver.h"

namespace Morvane::Testing {

bool PressKey(juce::Component& target, const juce::KeyPress& key)
{
    // A parent may be deleted by what the key does: each step is checked.
    for (juce::Component::SafePointer<juce::Component> component(&target); component != nullptr;
         component = component->getParentComponent())
        if (component->keyPressed(key))
            return true;
    return false;
}

void TypeText(juce::Component& target, const juce::String& text)
{
    for (const juce::juce_wchar character : text)
        PressKey(target, juce::KeyPress(int(character), juce::ModifierKeys(), character));
}

} // namespace Morvane::Testing
