#pragma once

// The controller's firmware update files ("*.ktu"): named "Kelto_V1.1.2." and a build
// number; one header line that starts with "K.E.L.T.O.", then the firmware image, sent as it
// stands. Everything here reads outside bytes: names and contents are checked before use.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Morvane::Kelto {

inline constexpr std::string_view kUpdateFilePrefix = "Kelto_V1.1.2.";
inline constexpr std::string_view kUpdateHeaderMark = "K.E.L.T.O.";
inline constexpr const char* kUpdateFilePattern = "*.ktu";
// The header line ends within this many bytes.
inline constexpr std::size_t kMaxUpdateHeaderBytes = 256;
inline constexpr std::size_t kMaxUpdateImageBytes = 4 * 1024 * 1024;

// The build number of a file name without its extension: the decimal digits after the
// prefix (none: 0; what follows them does not count). Nothing for a name without the prefix
// or a number above 32 bits.
std::optional<std::uint32_t> ParseUpdateBuildNumber(std::string_view nameWithoutExtension);

// Where the image starts in a file's bytes: after the header line (ended by a line feed, a
// carriage return with or without a line feed, or a zero byte, within 256 bytes) when the
// line starts with the mark and 1 byte to 4 MiB follow it. Nothing otherwise.
std::optional<std::size_t> FindUpdateImage(const std::uint8_t* bytes, std::size_t size);

// The file's image, or nothing when it cannot be read or is not an update file.
std::optional<std::vector<std::uint8_t>> ReadUpdateImage(const juce::File& file);

// The update file of the greatest build number among the "*.ktu" files directly in the
// folder (the first by name of equal ones); a link is followed only to a file inside the
// folder. A default File when there is none.
juce::File FindNewestUpdateFile(const juce::File& folder);

} // namespace Morvane::Kelto
