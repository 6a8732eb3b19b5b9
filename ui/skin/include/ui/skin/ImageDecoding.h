#pragma once

// Decoding of image bytes that come from outside (skin files, embedded resources): PNG
// through libpng's simplified reader, JPEG through libjpeg with errors that end the decode,
// GIF (first frame) through our own bounded decoder. JUCE's own loaders are not used here:
// they let libraries continue after an error or write outside their tables on hostile data.

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

namespace Morvane::JuceMorvaneLib {

// Largest image decoded, per side and in pixels (64 MB of pixel data), and largest image file
// read.
constexpr int kMaxImageSide = 16384;
constexpr std::int64_t kMaxImagePixels = std::int64_t(16) << 20;
constexpr std::size_t kMaxImageFileBytes = std::size_t(32) << 20;

// The image the bytes hold, as premultiplied ARGB; a null image for bytes that are no PNG,
// JPEG or GIF, are damaged, or declare an image beyond the bounds above (refused before any
// pixel memory is taken).
juce::Image DecodeImage(const void* data, std::size_t size);

} // namespace Morvane::JuceMorvaneLib
