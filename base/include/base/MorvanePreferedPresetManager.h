#pragma once

#include <juce_core/juce_core.h>

namespace Morvane {

// The preferred preset ids of one preset type, read once from
// <library folder>/"prefered_preset_<type index>.prefs": records of an int32 little-endian
// position and a 0-terminated UTF-8 id, up to the end of the file. Each id is inserted at its
// position (later entries move up); a position that is negative or past the end appends.
// Position 0 names the start-up preset. Nothing writes the file.
class MorvanePreferedPresetManager
{
public:
    // The library folder is the folder finder's save-preset folder.
    explicit MorvanePreferedPresetManager(int presetTypeIndex);
    MorvanePreferedPresetManager(int presetTypeIndex, const juce::File& libraryFolder);
    virtual ~MorvanePreferedPresetManager();

    // The id at that position, or an empty text.
    juce::String GetPreferredPresetId(int index) const;
    int GetCount() const { return m_ids.size(); }
    const juce::File& GetFile() const { return m_file; }

    static juce::String GetFileName(int presetTypeIndex);

private:
    void Read();

    juce::File m_file;
    juce::StringArray m_ids;
};

} // namespace Morvane
