#pragma once

// The named MIDI-learn configurations: for every channel and controller of a table of 16 x 130
// slots, whether the controller drives a parameter, which one, over which range, absolute or
// relative. One configuration is current and every edit goes to it, read-copy-store. Edits
// refuse a controller or channel out of the table (a "midi" line, nothing written) before any
// slot index is formed. Message thread only.

#include "ui/skin/ParameterId.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Morvane::JuceMorvaneLib {

constexpr int kNbChannels = 16;
constexpr int kNbControllersPerChannel = 130;
constexpr int kNbAssignableControllers = kNbChannels * kNbControllersPerChannel;
constexpr std::size_t kMidiConfigNameBytes = 128;
// The most configurations one file may hold. Every one read takes a whole record of 16 x 130
// slots (about 41.7 KB) however few bytes its element took, so the file's count, not its
// size, bounds what a load holds: 256 records are about 10.7 MB. A user makes them one at a
// time and picks them from one menu; the toolbar exports one at a time.
constexpr std::size_t kMaxMidiConfigsInFile = 256;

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
    // one current. The file is outside data, read through the safe XML reader, then whole
    // into records of its own before the store takes them: a file refused for any reason
    // (malformed XML, a configuration without a name, more than kMaxMidiConfigsInFile
    // configurations, no default one) changes nothing and answers false with a log line.
    // Assignments outside the table are skipped (one line tells how many); "min" and "max"
    // are held to 0..1.
    virtual bool LoadMIDIConfigs(const std::string& path);
    // Looked up by name, not by walking the list.
    virtual int IndexOfConfig(const std::string& name) const;

    // channel * 130 + controller; out-of-table values are reported through CLog::Assert in
    // "internal" (which throws where that category is logged at level 5).
    static std::size_t GetControllerIndex(int controller, int channel);
    // Learns the parameter on (controller, channel), range 0..127, absolute, keeping its other
    // assignments; controller -1 unlearns its first assignment in channel-then-controller order.
    // False when nothing was unlearnt or the controller or channel is out of the table.
    bool SetMIDICCAssigned(ParamId parameterId, int controller, int channel);
    void SetMIDICCRelative(bool relative, int controller, int channel);
    // The first (channel, controller) driving the parameter, else (-1, -1).
    void FindAssignment(ParamId parameterId, int& controller, int& channel) const;

private:
    MidiConfigRecord m_default;
    std::string m_currentName;
    std::vector<MidiConfigRecord> m_configs;
    // The position of the first configuration of each name.
    std::unordered_map<std::string, std::size_t> m_index;
};

} // namespace Morvane::JuceMorvaneLib
