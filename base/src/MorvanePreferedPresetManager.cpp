/*
 * Loads a list of preset ids from a file chosen by preset type and hands them out by index.
 * Reading happens once, in the constructor; a file that is missing or cannot be opened leaves the
 * list empty. The file is a run of records, each a position followed by a text, applied in file
 * order.
 */
#include "base/MorvanePreferedPresetManager.h"

#include "MorvanePresetFiles.h"
#include "base/MorvaneFindFolder.h"

namespace Morvane {

MorvanePreferedPresetManager::MorvanePreferedPresetManager(int presetTypeIndex)
    : MorvanePreferedPresetManager(presetTypeIndex, MorvaneFindFolder::GetInstance()->GetSavePresetFolder())
{
}

MorvanePreferedPresetManager::MorvanePreferedPresetManager(int presetTypeIndex, const juce::File& libraryFolder)
    : m_file(libraryFolder.getChildFile(GetFileName(presetTypeIndex)))
{
    Read();
}

MorvanePreferedPresetManager::~MorvanePreferedPresetManager() = default;

juce::String MorvanePreferedPresetManager::GetFileName(int presetTypeIndex)
{
    return "prefered_preset_" + juce::String(presetTypeIndex) + ".prefs";
}

juce::String MorvanePreferedPresetManager::GetPreferredPresetId(int index) const
{
    return m_ids[index];   // empty outside the list
}

void MorvanePreferedPresetManager::Read()
{
    if (!m_file.existsAsFile())
        return;
    juce::FileInputStream in(m_file);
    if (!in.openedOk())
        return;
    // A record cut short reads its missing position bytes as 0 and its text up to the end.
    while (!in.isExhausted())
    {
        std::int32_t position = 0;
        PresetFiles::ReadInt32(in, position);
        const juce::String id = in.readString();
        // An insert shifts later ids up, so record order matters: (0, a), (0, b), (5, c) give b,
        // a, c.
        if (position < 0 || position >= m_ids.size())
            m_ids.add(id);
        else
            m_ids.insert(position, id);
    }
}

} // namespace Morvane
