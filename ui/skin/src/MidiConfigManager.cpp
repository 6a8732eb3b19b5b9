/*
 * Keeps the MIDI configurations in memory and edits the current one. Records sit in a vector,
 * m_index maps each name to its position, and the current configuration is held by name and looked
 * up on use. An edit copies the current record, changes one slot and hands the copy to SetConfig,
 * which replaces the stored record or adds it. Vector and index have to change together, so the
 * code that alters them either prepares the new index first or puts the record back on failure.
 */
#include "ui/skin/MidiConfigManager.h"

#include "ui/skin/PreferencesManager.h"

#include "base/core/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kAssertSource = "midiassignmentconfig";

// An edit's controller (-1 only where unlearning is allowed) and channel within the table;
// anything else is logged once on "midi".
bool InTable(int controller, int channel, bool unlearn)
{
    const bool controllerOk = (controller >= 0 && controller < kNbControllersPerChannel) || (unlearn && controller == -1);
    const bool channelOk = channel >= 0 && channel < kNbChannels;
    // With controller -1 the channel isn't looked at, as unlearning searches by parameter.
    if (controllerOk && (channelOk || controller == -1))
        return true;
    MORVANE_LOG("midi", kLogError, "MIDI controller ", controller, " on channel ", channel, " is outside the table");
    return false;
}

// Unlearning clears only the assigned flag and leaves paramId in the slot, so comparing paramId
// directly would still match a released slot.
ParamId ReadsAs(const MidiCCAssignment& slot)
{
    return slot.assigned ? ParamId{slot.paramId} : ParamId();
}

// The position of the first configuration of each name, the one at `skipped` left out (those
// behind it then move up by one). Made aside, so a failure leaves the store's index as it was.
std::unordered_map<std::string, std::size_t> IndexNames(const std::vector<MidiConfigRecord>& configs,
                                                        std::size_t skipped = SIZE_MAX)
{
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(configs.size());
    // Of three configurations with position 1 skipped, 0 stays 0 and 2 becomes 1. The position
    // advances for a repeated name too, while try_emplace keeps the first one.
    for (std::size_t i = 0, at = 0; i < configs.size(); ++i)
        if (i != skipped)
            index.try_emplace(configs[i].Name(), at++);
    return index;
}

} // namespace

std::string MidiConfigRecord::Name() const
{
    // Bounded by the array, so a name filling it without a final zero is still read correctly.
    return std::string(name.data(), strnlen(name.data(), name.size()));
}

void MidiConfigRecord::SetName(const std::string& text)
{
    // Clearing first removes the tail of a longer former name. At most size - 1 bytes are copied,
    // which leaves a closing zero and cuts longer text, so Name() may differ from the text given.
    name.fill('\0');
    std::memcpy(name.data(), text.data(), std::min(text.size(), name.size() - 1));
}

MidiConfigManager::MidiConfigManager() = default;

MidiConfigManager::~MidiConfigManager() = default;

int MidiConfigManager::IndexOfConfig(const std::string& name) const
{
    const auto found = m_index.find(name);
    return found == m_index.end() ? -1 : static_cast<int>(found->second);
}

bool MidiConfigManager::HasConfig(const std::string& name) const
{
    return IndexOfConfig(name) != -1;
}

// An unknown name gives m_default rather than an error. The reference may point into the vector,
// so it must not be kept across a call that adds or deletes a configuration.
const MidiConfigRecord& MidiConfigManager::GetConfig(const std::string& name) const
{
    const int index = IndexOfConfig(name);
    return index == -1 ? m_default : m_configs[static_cast<std::size_t>(index)];
}

std::vector<std::string> MidiConfigManager::GetConfigNames() const
{
    std::vector<std::string> names;
    for (const MidiConfigRecord& record : m_configs)
        names.push_back(record.Name());
    return names;
}

std::size_t MidiConfigManager::GetMidiConfigNb() const
{
    return m_configs.size();
}

// The lookup uses the name argument, but the index entry comes from the record's own name, and the
// two may differ.
void MidiConfigManager::SetConfig(const std::string& name, const MidiConfigRecord& record)
{
    const int index = IndexOfConfig(name);
    if (index == -1)
    {
        m_configs.push_back(record);
        try
        {
            m_index.try_emplace(record.Name(), m_configs.size() - 1);
        }
        catch (...)
        {
            // Without this a failed index insertion would leave a record that no name finds.
            m_configs.pop_back();
            throw;
        }
        return;
    }
    MidiConfigRecord& held = m_configs[static_cast<std::size_t>(index)];
    // Same name, same position: the index still holds and needn't be rebuilt. Edits of a stored
    // current configuration take this path.
    if (std::strncmp(held.name.data(), record.name.data(), held.name.size()) == 0)
    {
        held = record;
        return;
    }
    // A record stored under another name than its own is found under its own from now on.
    const auto previous = std::make_unique<MidiConfigRecord>(held);
    held = record;
    try
    {
        // The rebuild reads the names from the vector, so the record has to be in place before it;
        // the saved copy undoes that if the rebuild throws.
        m_index = IndexNames(m_configs);
    }
    catch (...)
    {
        held = *previous;
        throw;
    }
}

void MidiConfigManager::DeleteConfig(const std::string& name)
{
    const int index = IndexOfConfig(name);
    if (index == -1)
        return;
    // The index is made again (a delete is one user's click).
    auto reindexed = IndexNames(m_configs, static_cast<std::size_t>(index));
    // Nothing has changed up to here, so a failure while indexing leaves the store whole.
    m_configs.erase(m_configs.begin() + index);
    m_index = std::move(reindexed);
    // After the erase the same position holds the next configuration: deleting the current one at
    // 1 of 0..3 makes the former 2 current.
    if (m_currentName == name && static_cast<std::size_t>(index) < m_configs.size())
        m_currentName = m_configs[static_cast<std::size_t>(index)].Name();
}

const MidiConfigRecord& MidiConfigManager::GetCurrentConfig() const
{
    return GetConfig(m_currentName);
}

const std::string& MidiConfigManager::GetCurrentConfigName() const
{
    return m_currentName;
}

void MidiConfigManager::SetCurrentConfig(const std::string& name)
{
    // An unknown name clears the current one instead of keeping the previous choice.
    m_currentName = HasConfig(name) ? name : std::string();
}

std::size_t MidiConfigManager::GetControllerIndex(int controller, int channel)
{
    auto* log = CSingleton<CLog>::GetInstance();
    log->Assert(controller < kNbControllersPerChannel, "inMidiCC < kNbControllersPerChannel", __LINE__, kAssertSource,
                "internal", "out of range CC");
    log->Assert(channel < kNbChannels, "channel < kNbChannels", __LINE__, kAssertSource, "internal",
                "out of range channel");
    // Slots run channel by channel: controller 7 on channel 2 is 2 * kNbControllersPerChannel + 7.
    // The wider type keeps the product from overflowing before the range is checked.
    // FindAssignment and the file writer undo this with / and %, so the layout must change in all
    // of them together.
    const long long result = static_cast<long long>(channel) * kNbControllersPerChannel + controller;
    log->Assert(result >= 0 && result < kNbAssignableControllers, "result>=0 && result<kNbAssignableControllers",
                __LINE__, kAssertSource, "internal", "out of range controller index");
    return static_cast<std::size_t>(result);
}

bool MidiConfigManager::SetMIDICCAssigned(ParamId parameterId, int controller, int channel)
{
    MORVANE_LOG("midi", kLogInfo, "MidiConfigManager::SetMIDICCAssigned [CC ", controller, ",Ch", channel, "]");
    if (!InTable(controller, channel, true))
        return false;
    // The record is large: edited on the heap, not the stack.
    auto copy = std::make_unique<MidiConfigRecord>(GetCurrentConfig());
    if (controller == -1)
    {
        // Releases the first slot in table order that holds the parameter, the same one
        // FindAssignment reports; false means that none did.
        for (MidiCCAssignment& slot : copy->assignments)
            if (ReadsAs(slot) == parameterId)
            {
                slot.assigned = false;
                SetConfig(copy->Name(), *copy);
                return true;
            }
        return false;
    }
    MidiCCAssignment& slot = copy->assignments[GetControllerIndex(controller, channel)];
    // The whole slot is replaced: a parameter learned there before loses it, and the range goes
    // back to the full 0 to 1.
    slot = { true, parameterId.value, 0, DeclarativeUI::NormalizedToMidiValue(0.0f),
             DeclarativeUI::NormalizedToMidiValue(1.0f) };
    SetConfig(copy->Name(), *copy);
    return true;
}

void MidiConfigManager::SetMIDICCRelative(bool relative, int controller, int channel)
{
    if (!InTable(controller, channel, false))
        return;
    auto copy = std::make_unique<MidiConfigRecord>(GetCurrentConfig());
    copy->assignments[GetControllerIndex(controller, channel)].isRelative = relative ? 1 : 0;
    SetConfig(copy->Name(), *copy);
}

void MidiConfigManager::FindAssignment(ParamId parameterId, int& controller, int& channel) const
{
    const MidiConfigRecord& record = GetCurrentConfig();
    for (int index = 0; index < kNbAssignableControllers; ++index)
        if (ReadsAs(record.assignments[static_cast<std::size_t>(index)]) == parameterId)
        {
            channel = index / kNbControllersPerChannel;
            controller = index % kNbControllersPerChannel;
            return;
        }
    // Both are set to -1 when no slot matches, so the caller's former values never survive.
    controller = -1;
    channel = -1;
}

} // namespace Morvane::JuceMorvaneLib
