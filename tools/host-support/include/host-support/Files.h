#pragma once

// Whole files in and out, for the command-line hosts (chunks, MIDI files).

#include <cstdint>
#include <string>
#include <vector>

namespace Morvane::HostSupport {

// The file's bytes; throws HostError "cannot open <what> '<path>'".
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, const char* what);

// Writes the bytes into a new file beside `path`, then puts it in place, so a failed write
// leaves an earlier file as it was; throws HostError "cannot write <what> '<path>'".
void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& data, const char* what);

} // namespace Morvane::HostSupport
