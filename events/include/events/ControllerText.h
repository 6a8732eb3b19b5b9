#pragma once

// The kernel command that puts a text on the hardware controller's display (command 83,
// sub-kind 3): header, total length in bytes 2-3, the four flag bytes, then the text's UTF-8
// bytes zero-padded to a multiple of 4. The kernel hands it to the processor's display text
// operation. The one builder of it: the UI event manager's text sender and the processor's
// own messages ("Nothing to undo") both post through it.

#include <cstdint>
#include <string_view>

namespace Morvane::Kelto {

class AudioKernelProxy;

// Texts longer than the controller display's buffer are cut to it, before the first
// character that does not fit whole.
constexpr int kControllerTextMaxBytes = 128;

// Posts the UTF-8 text into the kernel's editor-command queue without allocating (the audio
// thread posts too); false when the queue dropped it.
bool PostControllerText(AudioKernelProxy& proxy, std::string_view text, std::uint8_t a, std::uint8_t b,
                        std::uint8_t c, std::uint8_t d);

} // namespace Morvane::Kelto
