#pragma once

// The sound files of the factory content: samples as mono 16-bit WAV through the sample
// server's writer, the metronome's clicks as AIFF through JUCE's writer (the kernel reads
// them with JUCE's reader).

#include <filesystem>
#include <vector>

namespace Morvane::Kelto::Content {

// Both write the file anew (folders made); false when it cannot be written.
bool WriteSampleWav(const std::filesystem::path& file, const std::vector<float>& samples);
bool WriteClickAiff(const std::filesystem::path& file, const std::vector<float>& samples);

// The clicks' places inside a resources folder, as the kernel looks them up.
constexpr const char* kClickHighFile = "Audio/ClickHigh.aif";
constexpr const char* kClickLowFile = "Audio/ClickLow.aif";

// Writes both clicks into the resources folder.
bool WriteClicks(const std::filesystem::path& resources);

} // namespace Morvane::Kelto::Content
