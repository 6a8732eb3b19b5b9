#pragma once

// The input of the module pictures target: a picture byte (0 envelope, 1 filter, 2 stereo
// filter, 3 spring-mass), the view's width and height (one byte each, times 2), then the
// record's bytes (zero-filled past the input's end).

#include <cstddef>
#include <cstdint>
#include <string>

namespace Morvane::Fuzz {

constexpr std::size_t kPictureHeaderBytes = 3;

inline std::string PictureInput(int picture, int width, int height, const void* record, std::size_t bytes)
{
    std::string input;
    input += static_cast<char>(picture);
    input += static_cast<char>(width / 2);
    input += static_cast<char>(height / 2);
    input.append(static_cast<const char*>(record), bytes);
    return input;
}

} // namespace Morvane::Fuzz
