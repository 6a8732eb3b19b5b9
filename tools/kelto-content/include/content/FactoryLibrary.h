#pragma once

// The factory library: the demo project, a kit of generated samples and a kit of modelled
// instruments, each written through the product's own model and preset writers into
// <library>/Factory (the demo into Factory/Demo), with its samples packed beside it, the
// preferred-preset file naming the demo, and the factory bank code stamped by the catalogue.
// The process's folder finder must name `library` as its library folder.

#include <filesystem>
#include <string>
#include <vector>

namespace Morvane::Kelto::Content {

// Fixed ids: a host state or browser filter that names a factory preset keeps finding it
// after the content is built again.
constexpr const char* kDemoId = "F_Kelto_Demo";
constexpr const char* kDemoName = "Demo";
constexpr const char* kSampleKitId = "F_Kelto_Generated_Kit";
constexpr const char* kSampleKitName = "Generated Kit";
constexpr const char* kModelKitId = "F_Kelto_Modelled_Kit";
constexpr const char* kModelKitName = "Modelled Kit";

constexpr int kDemoTempo = 120;

// One shipped preset as the library lists it.
struct FactoryPreset
{
    std::string id;
    std::string name;
    std::filesystem::path file; // relative to the library folder
    int tempo = 0;
    bool demo = false;
};

const std::vector<FactoryPreset>& GetFactoryPresets();

// Steps (0-15) of pattern A1 on which each of the demo's 16 instruments plays.
std::vector<int> GetDemoTrigSteps(int instrument);

// Writes the whole library; false with a reason when a file could not be written. With a
// seeds folder, generated streams and files go into its sub-folders by reader ("program",
// "wav") for the fuzz targets.
bool BuildFactoryLibrary(const std::filesystem::path& library, const std::filesystem::path& seeds,
                         std::string& error);

// A kit of 16 one-shot sample pads from the given WAV files (pad n plays file n, copied
// beside the preset as its one layer), written like the factory kits into
// <library>/Factory/<name>/<name>.dat, without patterns, at the tempo; the preferred-preset
// file then names it, so the plug-in launches with it. The folder finder must name
// `library` as its library folder. False with a reason when something could not be written.
bool WriteGivenSampleKit(const std::filesystem::path& library, const std::string& name,
                         const std::vector<std::filesystem::path>& wavs, int tempo, std::string& error);

} // namespace Morvane::Kelto::Content
