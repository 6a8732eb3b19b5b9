#pragma once

// Whether a modal window could be answered here at all: a user (KELTO_NO_DIALOGS unset), a
// display and the message thread. Test runs and hosts that only scan or render have nobody
// to answer, even with a display; what else a window needs (an editor on the screen, no other
// window open) the caller adds.

namespace Morvane::JuceMorvaneLib {

// Set (not empty) in runs without a user.
inline constexpr const char* kNoDialogsVariable = "KELTO_NO_DIALOGS";

// Why nobody can answer a modal window now; null when someone can.
const char* WhyNobodyCanAnswer();

} // namespace Morvane::JuceMorvaneLib
