#pragma once

// Widgets painted as a user sees them, into an image, and the pixels of that image probed.

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <functional>

namespace Morvane::Testing {

// The component and its visible children painted into a new ARGB image of its size times the
// scale, over a transparent background (or the given colour).
juce::Image PaintComponent(juce::Component& component, float scale = 1.0f,
                           juce::Colour background = juce::Colours::transparentBlack);

// True when every channel of the two colours differs by at most the tolerance.
bool IsNear(juce::Colour a, juce::Colour b, int tolerance = 2);

// Pixels of the area (clipped to the image) for which the test holds.
int CountPixels(const juce::Image& image, juce::Rectangle<int> area, const std::function<bool(juce::Colour)>& test);
// Every pixel of the area is near the colour.
bool AllPixelsNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 2);
// The smallest rectangle holding every pixel for which the test holds (empty when none).
juce::Rectangle<int> BoundsOfPixels(const juce::Image& image, const std::function<bool(juce::Colour)>& test);
// The same for pixels near a colour.
juce::Rectangle<int> BoundsOfColour(const juce::Image& image, juce::Colour colour, int tolerance = 2);

// Pixels of the image unlike the committed reference PNG by more than the tolerance on some
// premultiplied channel (anti-aliased edges may differ slightly between renderers); every
// pixel when the reference is missing, undecodable or of another size. With the environment
// variable KELTO_UPDATE_REFERENCE_IMAGES set, the image is first written as the reference.
int CountPixelsUnlikeReference(const juce::Image& image, const std::filesystem::path& reference, int tolerance = 2);

} // namespace Morvane::Testing
