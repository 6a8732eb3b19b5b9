#include "base/presets/MorvanePreferedPresetManager.h"

#include "base/core/Log.h"
#include "base/files/MorvaneFindFolder.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/files/Utf8.h"

#include <string>
#include <vector>

namespace Morvane {

namespace {

// An id longer than this is no preset id: the file is damaged from there on.
constexpr std::size_t kMaxIdBytes = 4096;

enum class TextRead
{
    kComplete,
    kCutShort,   // the file ended before the 0 byte
    kTooLong,
};

TextRead ReadIdBytes(juce::InputStream& in, std::string& bytes)
{
    bytes.clear();
    for (;;)
    {
        char c = 0;
        if (in.read(&c, 1) != 1)
            return TextRead::kCutShort;
        if (c == 0)
            return TextRead::kComplete;
        if (bytes.size() == kMaxIdBytes)
            return TextRead::kTooLong;
        bytes.push_back(c);
    }
}

} // namespace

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
    if (index < 0 || index >= GetCount())
        return {};
    return m_ids[static_cast<std::size_t>(index)];
}

void MorvanePreferedPresetManager::Read()
{
    if (!m_file.existsAsFile())
        return;
    const auto in = PresetFiles::OpenBuffered(m_file);
    if (in == nullptr)
    {
        MORVANE_LOG(PresetFiles::kPresetLog, kLogError, "cannot open ", m_file.getFullPathName());
        return;
    }
    // Each record inserts its id at its position; a position that is negative or past the
    // end appends. A record cut short reads its missing position bytes as 0 and its id up to
    // the end. At most kMaxRecords are read, so inserting stays cheap whatever the file holds.
    std::string bytes;
    const char* problem = nullptr;
    while (!in->isExhausted())
    {
        if (GetCount() == kMaxRecords)
        {
            problem = "more records than the list holds; the rest is ignored";
            break;
        }
        std::int32_t position = 0;
        PresetFiles::ReadInt32(*in, position);
        if (ReadIdBytes(*in, bytes) == TextRead::kTooLong)
        {
            problem = "an id longer than any preset id; the rest is ignored";
            break;
        }
        if (!IsValidUtf8(bytes))
        {
            problem = "ids that are not UTF-8 were skipped";
            continue;
        }
        const juce::String id = juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
        if (position < 0 || position >= GetCount())
            m_ids.push_back(id);
        else
            m_ids.insert(m_ids.begin() + position, id);
    }
    if (problem != nullptr)
        MORVANE_LOG(PresetFiles::kPresetLog, kLogWarning, m_file.getFullPathName(), ": ", problem);
}

} // namespace Morvane
