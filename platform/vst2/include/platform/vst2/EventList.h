#pragma once

// A VstEvents block with its own room for MIDI and SysEx event records, reserved once so
// that filling it on the audio thread allocates nothing. Both sides of the interface use
// it: the plug-in client for its MIDI output, hosts for the MIDI they send.

#include "platform/vst2/AEffect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Morvane::Vst2 {

class VstEventList
{
public:
    explicit VstEventList(int capacity = 0) { Reserve(capacity); }

    VstEventList(const VstEventList&) = delete;
    VstEventList& operator=(const VstEventList&) = delete;

    // Allocates room for `capacity` events of each kind; drops the events held.
    void Reserve(int capacity)
    {
        capacity = std::max(capacity, 0);
        midi.assign(static_cast<std::size_t>(capacity), VstMidiEvent{});
        sysex.assign(static_cast<std::size_t>(capacity), VstMidiSysexEvent{});
        // The header (count, reserved word) followed by `capacity` pointers, at least the
        // two the declared record holds.
        const std::size_t words = 2 + static_cast<std::size_t>(std::max(capacity, 2));
        storage.assign(words, 0);
        limit = capacity;
        Clear();
    }

    void Clear() noexcept
    {
        numMidi = 0;
        numSysex = 0;
        if (!storage.empty())
            Get()->numEvents = 0;
    }

    int Capacity() const noexcept { return limit; }
    int Size() const noexcept { return storage.empty() ? 0 : Get()->numEvents; }
    bool Empty() const noexcept { return Size() == 0; }

    // A short MIDI message of 1 to 3 bytes; false when the list is full or the size is wrong.
    bool AddMidi(VstInt32 deltaFrames, const std::uint8_t* bytes, int size, VstInt32 flags = 0) noexcept
    {
        if (size < 1 || size > 3 || numMidi >= limit || Size() >= limit)
            return false;
        VstMidiEvent& event = midi[static_cast<std::size_t>(numMidi++)];
        event = VstMidiEvent{};
        event.type = kVstMidiType;
        event.byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent));
        event.deltaFrames = deltaFrames;
        event.flags = flags;
        std::memcpy(event.midiData, bytes, static_cast<std::size_t>(size));
        Append(reinterpret_cast<VstEvent*>(&event));
        return true;
    }

    // A SysEx message, F0 to F7. The bytes are not copied: they must stay valid as long as
    // the list is read.
    bool AddSysex(VstInt32 deltaFrames, const std::uint8_t* bytes, int size) noexcept
    {
        if (size < 1 || bytes == nullptr || numSysex >= limit || Size() >= limit)
            return false;
        VstMidiSysexEvent& event = sysex[static_cast<std::size_t>(numSysex++)];
        event = VstMidiSysexEvent{};
        event.type = kVstSysExType;
        event.byteSize = static_cast<VstInt32>(sizeof(VstMidiSysexEvent));
        event.deltaFrames = deltaFrames;
        event.dumpBytes = size;
        event.sysexDump = const_cast<char*>(reinterpret_cast<const char*>(bytes));
        Append(reinterpret_cast<VstEvent*>(&event));
        return true;
    }

    VstEvents* Get() noexcept { return reinterpret_cast<VstEvents*>(storage.data()); }
    const VstEvents* Get() const noexcept { return reinterpret_cast<const VstEvents*>(storage.data()); }

private:
    void Append(VstEvent* event) noexcept
    {
        // The pointer array runs past the two slots the declared record names.
        VstEvents* block = Get();
        VstEvent** slots = reinterpret_cast<VstEvent**>(storage.data() + 2);
        slots[block->numEvents++] = event;
    }

    std::vector<VstMidiEvent> midi;
    std::vector<VstMidiSysexEvent> sysex;
    std::vector<VstIntPtr> storage;  // the VstEvents header and its pointer array
    int limit = 0;
    int numMidi = 0;
    int numSysex = 0;
};

} // namespace Morvane::Vst2
