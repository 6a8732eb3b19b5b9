#pragma once

// Synthetic key presses for widget tests, delivered as JUCE's window delivers them: to the
// target, then up its parents until one uses the key.

#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane::Testing {

// True when the target or one of its parents used the key.
bool PressKey(juce::Component& target, const juce::KeyPress& key);

// Each character of the text as a key press on the target (a text editor inserts it).
void TypeText(juce::Component& target, const juce::String& text);

} // namespace Morvane::Testing
