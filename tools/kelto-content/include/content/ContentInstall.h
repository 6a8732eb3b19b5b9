#pragma once

// The install step: the built resources into the resources folder, the factory library
// into the library folder, and a default note mapping when the user has none. The routing
// presets file, which holds the user's presets too, is installed only where there is none; the
// user's effect presets ("Fx/User") are never written.
//
// It replaces only the files it ships (each through a new file renamed over the old one, so
// a link in its place is replaced, never followed), touches nothing else ("User", the
// preferences, files of the user's beside ours), refuses to write through a linked folder
// inside a target, installs no link of the built folders (they name build products), and
// removes the converted copies of every sample it replaces: those the plug-in keeps in the
// user's cache folder (SampleRateCache.h) and those older versions kept beside the sample,
// so that none of them stays on the disk once nothing can take it.

#include <filesystem>
#include <string>
#include <vector>

namespace Morvane::Kelto::Content {

struct InstallTargets
{
    std::filesystem::path resources; // the folder finder's resources folder
    std::filesystem::path library;   // the library folder
    std::filesystem::path midiPrefs; // the folder finder's "midi.prefs"
    std::filesystem::path sampleCache; // the plug-in's folder of converted samples (empty: none)
};

struct InstallReport
{
    int filesWritten = 0;
    int cachesRemoved = 0;
    bool midiPrefsWritten = false;
    std::vector<std::string> errors;

    bool Ok() const { return errors.empty(); }
};

InstallReport InstallContent(const std::filesystem::path& builtResources, const std::filesystem::path& builtLibrary,
                             const InstallTargets& targets);

// The note mapping of a fresh install (MorvaneMidiManager's shipped one: notes 60-75 on
// channel 1 play pads 1-16).
bool WriteDefaultMidiPrefs(const std::filesystem::path& file);

// True for "<sample>.<digits>", the converted copy an older version kept beside a sample.
bool IsRateCacheOf(const std::string& candidate, const std::string& sample);

} // namespace Morvane::Kelto::Content
