/*
 * Collects parameter descriptions from XML resources into one map keyed by parameter id. The
 * constructor reads the general file first and then each module file once per instance;
 * LoadFxParameters adds those of an effect later. The map is shared, so each access to it holds
 * m_mutex.
 */
#include "model/KeltoParameterLoader.h"

#include "model/FxSlotCatalogue.h"
#include "model/LoadParameterUtil.h"
#include "model/ParameterMaps.h"

#include "base/core/Resources.h"

#include <string>

namespace Morvane::Kelto {

namespace {

// One file serves consecutive slots: the oscillator entry, with first slot 1 and 9 instances,
// covers slots 1 to 9.
struct ModuleFile
{
    const char* path;
    int firstSlot;
    int instances;
};

constexpr ModuleFile kModuleFiles[] = {
    {"oscillator/OscillatorParameters.xml", 1, 9},      {"bod_shift/BodShiftParameters.xml", 30, 2},
    {"cv_modulator/CVModParameters.xml", 38, 2},        {"envelope/EnvelopeParameters.xml", 14, 6},
    {"filter/FilterParameters.xml", 10, 4},             {"karplus_strong/KarplusStrongParameters.xml", 42, 2},
    {"lfo/LFOParameters.xml", 22, 2},                   {"mini_mixer/MiniMixerParameters.xml", 24, 4},
    {"ring_mod/RingModParameters.xml", 28, 2},          {"spring_mass/SpringMassParameters.xml", 44, 1},
    {"stereo_filter/StereoFilterParameters.xml", 40, 1},
};

bool FindResource(const char* name, std::string& path)
{
    return Resources::GetInstance()->FindFile(name, path, false);
}

} // namespace

KeltoParameterLoader::KeltoParameterLoader()
{
    std::map<int, ParameterDescription> read;
    std::string path;
    if (FindResource("KeltoParameters.xml", path))
    {
        // LoadXML empties the map before it reads, so the same one can be used for each file.
        LoadParameterUtil::LoadXML(path, read, [](const std::string& name) { return GetParameterIdByName(name); });
        Add(read);
    }
    for (const ModuleFile& file : kModuleFiles)
    {
        if (!FindResource(file.path, path))
            continue;
        for (int k = 0; k < file.instances; ++k)
        {
            const int slot = file.firstSlot + k;
            // The file is parsed again for each instance because the ids are settled during the
            // read, and the resolver depends on the slot.
            LoadParameterUtil::LoadXML(path, read,
                                       [slot](const std::string& name) { return GetModuleParameterId(slot, name); });
            Add(read);
        }
    }
}

// Returns a copy made under the lock, so the caller holds no reference into the map. An unknown id
// gives a default description.
ParameterDescription KeltoParameterLoader::GetParameterDescription(ParamId id) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_descriptions.find(id);
    return found != m_descriptions.end() ? found->second : ParameterDescription();
}

bool KeltoParameterLoader::HasParameterDescription(ParamId id) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_descriptions.contains(id);
}

std::size_t KeltoParameterLoader::GetParameterCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_descriptions.size();
}

void KeltoParameterLoader::LoadFxParameters(int slot, int effect, int kind)
{
    const char* fileName = GetFxParameterFileName(kind);
    const int base = GetFxParameterBaseIndex(slot, effect, true);
    std::string path;
    if (fileName == nullptr || base < 0 || !FindResource(fileName, path))
        return;
    std::map<int, ParameterDescription> read;
    // Parsed before the lock is taken, so readers do not wait for file access.
    LoadParameterUtil::LoadXML(path, read, [kind](const std::string& name) { return GetFxParameterIndex(kind, name); });
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [index, description] : read)
    {
        // The file yields positions within the effect. Index 3 at base 500 becomes id 503, and the
        // description must carry the same id as its key.
        description.id = base + index;
        // Replaces what an effect loaded earlier left at this id, unlike Add.
        m_descriptions.insert_or_assign(base + index, std::move(description));
    }
}

void KeltoParameterLoader::Add(const std::map<int, ParameterDescription>& read)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps an existing entry, so the file read first wins for an id.
    for (const auto& [id, description] : read)
        m_descriptions.emplace(id, description);
}

} // namespace Morvane::Kelto
