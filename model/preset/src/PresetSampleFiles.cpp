/*
 * Maps a preset's instruments and layers to sample files on disk. SampleRelativePath builds the
 * folder layout inside a preset, CopySampleIntoPreset copies a file into it, and CollectRexSlices
 * deletes .wav files from the same drum folder. GetInstrumentSamplePath turns stored attributes
 * back into a path, while FindNumberedSampleFile searches a folder by name pattern. Instruments
 * and layers count from 0 in the code but from 1 in folder names.
 */
#include "model/preset/ZRKPresetManager.h"

#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "model/preset/ZRKPreset.h"

#include <algorithm>

namespace Morvane::Kelto {

using namespace PresetFiles;

namespace {

// Shifts a zero-based index to the one-based number used in file names: 0 gives "001" and 11 gives
// "012". Padding never cuts, so 999 gives "1000".
juce::String ThreeDigits(int value)
{
    return juce::String(value + 1).paddedLeft('0', 3);
}

} // namespace

// Instrument 0, layer 1 and kind "Sample" give "Audio/Drum1/Layer2/" plus the file name. "Rex"
// ignores the layer. Any other kind gives an empty string, which CopySampleIntoPreset treats as a
// refusal.
juce::String ZRKPresetManager::SampleRelativePath(const juce::String& fileName, int instrument, int layer,
                                                  const juce::String& kind)
{
    const juce::String drum = "Audio/Drum" + juce::String(instrument + 1) + "/";
    if (kind == "Sample")
        return drum + "Layer" + juce::String(layer + 1) + "/" + fileName;
    if (kind == "Rex")
        return drum + fileName;
    return {};
}

juce::String ZRKPresetManager::GetInstrumentSamplePath(const ZRKPreset& preset, int instrument, int layer)
{
    // Layer -1 stands for the instrument as a whole and reads SAMPLE_PACKED and ROOT_PATH. Layer 2
    // reads SAMPLE_PACKED_2 and SAMPLE_PATH_2; unlike folder names, these suffixes stay
    // zero-based.
    const juce::String suffix = layer == -1 ? juce::String() : "_" + juce::String(layer);
    const juce::String packed = preset.GetInstrumentAttribute(instrument, "SAMPLE_PACKED" + suffix);
    const juce::String stored =
        preset.GetInstrumentAttribute(instrument, layer == -1 ? juce::String("ROOT_PATH") : "SAMPLE_PATH" + suffix);
    if (stored.isEmpty())
        return {};
    juce::String base;
    // With kTrue the stored path is relative to library root, area and preset name; with
    // SAMPLE_IN_LIB it is relative to the library root alone. Otherwise it is returned as stored.
    if (packed == MorvanePreset::kTrue || packed == "SAMPLE_IN_LIB")
    {
        base = preset.GetLibraryRoot().getFullPathName() + "/";
        if (packed == MorvanePreset::kTrue)
            base += preset.GetAttribute(MorvanePreset::kFactUser) + "/" + preset.GetName() + "/";
    }
    return base + stored;
}

juce::String ZRKPresetManager::FindNumberedSampleFile(const juce::String& folder, int a, int b, int velocity)
{
    if (folder.isEmpty() || !juce::File::isAbsolutePath(folder))
        return {};
    const juce::File directory(folder);
    if (!directory.isDirectory())
        return {};
    const juce::String A = ThreeDigits(a);
    const juce::String B = ThreeDigits(b);
    const juce::String V = ThreeDigits(velocity);
    // The order is a priority, since the first pattern with a match wins. For a = 0, b = 1 and
    // velocity = 99 the first one is "*_001_*_002_velo_100.*".
    const juce::String patterns[] = {
        "*_" + A + "_*_" + B + "_velo_" + V + ".*",
        "*_velo_" + V + "_*_" + A + "_*_" + B + ".*",
        "*_" + A + "_velo_" + V + "_*_" + B + ".*",
    };
    for (const juce::String& pattern : patterns)
    {
        juce::Array<juce::File> found = directory.findChildFiles(juce::File::findFiles, false, pattern);
        if (found.isEmpty())
            continue;
        // The directory search promises no order, so sorting by name keeps the choice the same on
        // each run and system.
        std::sort(found.begin(), found.end(),
                  [](const juce::File& x, const juce::File& y) { return x.getFileName() < y.getFileName(); });
        return found.getFirst().getFullPathName();
    }
    return {};
}

juce::File ZRKPresetManager::CopySampleIntoPreset(const ZRKPreset& preset, const juce::File& source, int instrument,
                                                  int layer, const juce::String& kind)
{
    const juce::String relative = SampleRelativePath(source.getFileName(), instrument, layer, kind);
    if (relative.isEmpty() || !source.existsAsFile())
        return {};
    const juce::File target = preset.GetFolder().getChildFile(relative);
    // A sample already in its place is its own copy; copying it over itself would empty it.
    if (target == source)
        return target;
    if (!CopyFileReplacing(source, target))
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "cannot copy sample ", source.getFullPathName(), " into ",
                    target.getFullPathName());
        return {};
    }
    return target;
}

void ZRKPresetManager::CollectRexSlices(const ZRKPreset& preset, int instrument, const juce::StringArray& paths)
{
    const juce::File folder = preset.GetFolder().getChildFile("Audio/Drum" + juce::String(instrument + 1));
    if (!folder.isDirectory())
        return;
    // An empty list deletes each .wav directly in the folder; otherwise a file stays only if its
    // full path is listed, compared with case. The search does not descend, so the layer
    // subfolders are untouched.
    for (const juce::File& file : folder.findChildFiles(juce::File::findFiles, false, "*.wav"))
        if (paths.isEmpty() || !paths.contains(file.getFullPathName()))
            file.deleteFile();
}

} // namespace Morvane::Kelto
