#pragma once

// The named MIDI-learn configurations: for every channel and controller of a table of 16 x 130
// slots, whether the controller drives a parameter, which one, over which range, absolute or
// relative. One configuration is current and every edit goes to it, read-copy-store. Edits
// refuse a controller or channel out of the table (a "midi" line, nothing written) before any
// slot index is formed. Message thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

constexpr int kNbChannels = 16;
constexpr int kNbControllersPerChannel = 130;
constexpr int kNbAssignableControllers = kNbChannels * kNbControllersPerChannel;
constexpr std::size_t kMidiConfigNameBytes = 128;

struct MidiCCAssignment
{
    bool assigned = false;
    std::int32_t paramId = 0;
    std::int32_t isRelative = 0;
    std::int32_t min = 0;
    std::int32_t max = 0;
};

struct MidiConfigRecord
{
    // Zero-terminated, at most 127 bytes.
    std::array<char, kMidiConfigNameBytes> name {};
    std::array<MidiCCAssignment, kNbAssignableControllers> assignments {};

    std::string Name() const;
    // The name cut to 127 bytes.
    void SetName(const std::string& text);
};

class MidiConfigManager
{
public:
    MidiConfigManager();
    virtual ~MidiConfigManager();

    // Removes the named configuration; when it was current, the one that followed becomes
    // current (after the last one the current name names nothing).
    virtual void DeleteConfig(const std::string& name);
    // Replaces the configuration of the name with the record, else appends the record.
    virtual void SetConfig(const std::string& name, const MidiConfigRecord& record);
    virtual bool HasConfig(const std::string& name) const;
    // The named configuration, else an all-zero record.
    virtual const MidiConfigRecord& GetConfig(const std::string& name) const;
    virtual std::vector<std::string> GetConfigNames() const;
    virtual std::size_t GetMidiConfigNb() const;
    virtual const MidiConfigRecord& GetCurrentConfig() const;
    virtual const std::string& GetCurrentConfigName() const;
    // The name when a configuration has it, else the empty name.
    virtual void SetCurrentConfig(const std::string& name);
    // Writes the configurations whose name is the filter (every one for an empty filter) and
    // the current name to an XML file, replacing it only once the new file is whole: a
    // failed write keeps the old one and answers false (logged).
    virtual bool SaveMIDIConfigs(const std::string& path, const std::string& filter);
    // Adds the file's configurations (a name already held is replaced) and makes its default
    // one current. The file is outside data, read through the safe XML reader: malformed XML
    // changes nothing; an assignment outside the table is skipped (logged); "min" and "max"
    // are held to 0..1. False, logged, on any failure; configurations read before it stay.
    virtual bool LoadMIDIConfigs(const std::string& path);
    virtual int IndexOfConfig(const std::string& name) const;

    // channel * 130 + controller; out-of-table values are reported through CLog::Assert in
    // "internal" (which throws where that category is logged at level 5).
    static std::size_t GetControllerIndex(int controller, int channel);
    // Learns the parameter on (controller, channel), range 0..127, absolute, keeping its other
    // assignments; controller -1 unlearns its first assignment in channel-then-controller order.
    // False when nothing was unlearnt or the controller or channel is out of the table.
    bool SetMIDICCAssigned(int parameterId, int controller, int channel);
    void SetMIDICCRelative(bool relative, int controller, int channel);
    // The first (channel, controller) driving the parameter, else (-1, -1).
    void FindAssignment(int parameterId, int& controller, int& channel) const;

private:
    MidiConfigRecord m_default;
    std::string m_currentName;
    std::vector<MidiConfigRecord> m_configs;
};

} // namespace Morvane::JuceMorvaneLib
