#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Morvane {

// The preferred preset ids of one preset type, read once from
// <library folder>/"prefered_preset_<type index>.prefs": records of an int32 little-endian
// position and a 0-terminated UTF-8 id, up to the end of the file. Each id is inserted at its
// position (later entries move up); a position that is negative or past the end appends.
// Position 0 names the start-up preset. Nothing writes the file. The list is short: records
// past kMaxRecords, and everything after an id longer than any preset id, are ignored;
// records whose id is not UTF-8 are skipped (one log line).
class MorvanePreferedPresetManager
{
public:
    static constexpr int kMaxRecords = 256;

    // The library folder is the folder finder's save-preset folder.
    explicit MorvanePreferedPresetManager(int presetTypeIndex);
    MorvanePreferedPresetManager(int presetTypeIndex, const juce::File& libraryFolder);
    virtual ~MorvanePreferedPresetManager();

    // The id at that position, or an empty text.
    juce::String GetPreferredPresetId(int index) const;
    int GetCount() const { return static_cast<int>(m_ids.size()); }
    const juce::File& GetFile() const { return m_file; }

    static juce::String GetFileName(int presetTypeIndex);

private:
    void Read();

    juce::File m_file;
    std::vector<juce::String> m_ids;
};

} // namespace Morvane
