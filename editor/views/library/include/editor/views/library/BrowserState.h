#pragma once

// The reader of the browsers' saved state ("Browser Properties" of "sample_browser.prefs").
// The state is JUCE's XML, whose element and attribute names may start with a digit (the
// filter keys, the running counter of the ticked values, the favourite folders); the safe
// XML reader takes only XML names. Such names are read under a prefix and given back as they
// were, so that every check of the safe reader applies to the whole text.

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

namespace Morvane::Kelto {

// The state's root element; null when the text is no XML the safe reader takes.
std::unique_ptr<juce::XmlElement> ParseBrowserState(std::string_view text);

} // namespace Morvane::Kelto
