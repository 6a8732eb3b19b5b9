#pragma once

// Helpers of the preset file tests: records with values, whole files, archives read back.

#include "ui/preset/PresetData.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace Morvane::JuceMorvaneLib {

inline PresetData ReadBack(const PresetData& preset)
{
    PresetData read;
    ReadPresetArchive(read, WritePresetArchive(preset));
    return read;
}

// A record of the given identity with a few values.
inline PresetData MakePreset(const std::string& bank, const std::string& name, bool factory = false,
                             const std::string& type = "Perc")
{
    PresetData preset;
    preset.mId = PresetDataId(bank, name, type);
    preset.mId.mIsFactory = factory;
    preset.VstValues = { { "gain", 0.25f }, { "pitch", 0.75f } };
    preset.InternalValues = { { "mode", "soft" } };
    return preset;
}

inline std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteWhole(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline PresetData ReadPresetFile(const std::filesystem::path& path)
{
    PresetData preset;
    ReadPresetArchive(preset, ReadWhole(path));
    return preset;
}

} // namespace Morvane::JuceMorvaneLib
