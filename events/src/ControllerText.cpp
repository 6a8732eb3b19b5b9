/*
 * Sends a text and four accompanying bytes to the kernel as one message. The message holds a
 * four-byte header, the bytes a to d and then the text, padded to a multiple of four. The proxy's
 * answer to the post is returned.
 */
#include "events/ControllerText.h"

#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelCommand.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/plumbing/KernelProtocol.h"

#include <algorithm>

namespace Morvane::Kelto {

bool PostControllerText(AudioKernelProxy& proxy, std::string_view text, std::uint8_t a, std::uint8_t b,
                        std::uint8_t c, std::uint8_t d)
{
    const char* utf8 = text.data();
    int length = static_cast<int>(std::min(text.size(), static_cast<std::size_t>(kControllerTextMaxBytes)));
    // A cut text ends before a character the buffer cannot hold whole.
    if (length < static_cast<int>(text.size()))
        while (length > 0 && (static_cast<std::uint8_t>(utf8[length]) & 0xC0) == 0x80)
            --length;
    // A 5-byte text is padded to 8, which makes a total of 16; an empty text still sends 8 bytes.
    const int padded = (length + 3) / 4 * 4;
    const int total = 8 + padded;

    KernelMessage message;
    message.Clear();
    // The total is passed as two bytes, low byte first: 300 becomes 0x2C and 0x01.
    const std::uint32_t header = ShortRequestWord(ShortRequest::ControllerText, static_cast<std::uint8_t>(total),
                                                  static_cast<std::uint8_t>(total >> 8), true);
    for (int k = 0; k < 4; ++k)
        message.SetByte(k, static_cast<std::uint8_t>(header >> (8 * k)));
    message.SetByte(4, a);
    message.SetByte(5, b);
    message.SetByte(6, c);
    message.SetByte(7, d);
    for (int k = 0; k < length; ++k)
        message.SetByte(8 + k, static_cast<std::uint8_t>(utf8[k]));
    message.SetByteCount(total);
    return proxy.PostToKernel(message);
}

} // namespace Morvane::Kelto
