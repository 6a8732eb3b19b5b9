// kelto-content build <resources> <library> <work> [<seeds>]
//   makes the clicks into <resources> and the factory library into <library>, with the
//   product's data, settings and temporary folders inside <work>; with <seeds>, copies of
//   the generated files for the fuzz targets of their readers;
// kelto-content install <resources> <library>
//   installs both where the plug-in finds them (the folder finder's resources folder, the
//   library folder: LIB_PATH when set, else the default) and a default "midi.prefs" when
//   the user has none.
// kelto-content kit <name> <wav1> ... <wav16>
//   writes a kit of 16 one-shot pads from the WAV files into the installed library (where
//   the plug-in finds it) and makes it the preset the plug-in launches with.

#include "content/ContentFiles.h"
#include "content/ContentInstall.h"
#include "content/EffectPresets.h"
#include "content/FactoryLibrary.h"

#include "base/core/Resources.h"
#include "base/files/MorvaneFindFolder.h"
#include "model/chunk/SampleRateCache.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Morvane;
using namespace Morvane::Kelto::Content;
using Morvane::Kelto::GetSampleCacheFolder;

namespace {

int Usage()
{
    std::cerr << "usage: kelto-content build <resources> <library> <work> [<seeds>]\n"
                 "       kelto-content install <resources> <library>\n"
                 "       kelto-content kit <name> <wav1> ... <wav16>\n";
    return 2;
}

int Build(const fs::path& resources, const fs::path& library, const fs::path& work, const fs::path& seeds)
{
    const auto start = std::chrono::steady_clock::now();
    // Everything the product writes beside its files stays inside the work folder.
    for (const auto& [variable, folder] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"},
                                           std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"TMPDIR", "tmp"}})
    {
        fs::create_directories(work / folder);
        setenv(variable, (work / folder).c_str(), 1);
    }
    fs::create_directories(library);
    juce::ScopedJuceInitialiser_GUI juce;
    Resources::GetInstance()->SetResourcesFolderPath(resources.string());
    MorvaneFindFolder::CreateInstance("");
    MorvaneFindFolder::GetInstance()->SetSavePresetFolder(juce::String(fs::absolute(library).string()));

    std::string error;
    if (!WriteFactoryEffectPresets(resources))
        error = "cannot write the factory effect or routing presets";
    bool made = error.empty() && WriteClicks(resources) && BuildFactoryLibrary(fs::absolute(library), seeds, error);
    if (made && !seeds.empty())
    {
        fs::create_directories(seeds / "aiff");
        for (const char* click : {kClickHighFile, kClickLowFile})
            made = made && fs::copy_file(resources / click, seeds / "aiff" / fs::path(click).filename(),
                                         fs::copy_options::overwrite_existing);
    }
    MorvaneFindFolder::DestroyInstance();
    if (!made)
    {
        std::cerr << "kelto-content: " << (error.empty() ? "cannot write the clicks" : error) << "\n";
        return 1;
    }
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "kelto-content: content made in " << elapsed << " s\n";
    return 0;
}

int Install(const fs::path& resources, const fs::path& library)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MorvaneFindFolder::CreateInstance("");
    MorvaneFindFolder& finder = *MorvaneFindFolder::GetInstance();
    InstallTargets targets;
    targets.resources = finder.GetResourcesFolder().getFullPathName().toStdString();
    // Without dialogs a missing library folder is answered like a cancelled alert: the
    // folder it names is the one to make.
    targets.library = finder.GetSavePresetFolder().getFullPathName().toStdString();
    targets.midiPrefs = finder.GetMidiPrefsFile().getFullPathName().toStdString();
    targets.sampleCache = GetSampleCacheFolder().value_or(fs::path());
    MorvaneFindFolder::DestroyInstance();
    const InstallReport report = InstallContent(resources, library, targets);
    for (const std::string& line : report.errors)
        std::cerr << "kelto-content: " << line << "\n";
    std::cout << "kelto-content: " << report.filesWritten << " files installed into " << targets.resources.string()
              << " and " << targets.library.string() << (report.midiPrefsWritten ? ", default note mapping written" : "")
              << "\n";
    return report.Ok() ? 0 : 1;
}

int Kit(const std::string& name, const std::vector<fs::path>& wavs)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MorvaneFindFolder::CreateInstance("");
    const fs::path library = MorvaneFindFolder::GetInstance()->GetSavePresetFolder().getFullPathName().toStdString();
    std::string error;
    const bool made = WriteGivenSampleKit(library, name, wavs, kDemoTempo, error);
    MorvaneFindFolder::DestroyInstance();
    if (!made)
    {
        std::cerr << "kelto-content: " << error << "\n";
        return 1;
    }
    std::cout << "kelto-content: kit \"" << name << "\" written into " << library.string() << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "build" && (argc == 5 || argc == 6))
        return Build(argv[2], argv[3], argv[4], argc == 6 ? fs::path(argv[5]) : fs::path());
    if (command == "install" && argc == 4)
        return Install(argv[2], argv[3]);
    if (command == "kit" && argc == 19)
        return Kit(argv[2], std::vector<fs::path>(argv + 3, argv + argc));
    return Usage();
}
