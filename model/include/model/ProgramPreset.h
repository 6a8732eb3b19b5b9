#pragma once

// What the chunk manager and the editors see of one instrument program: its records, its
// connections, the module positions of the modular editor, and its stored stream.

#include "engine/graph/ConnectionManager.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Morvane::Kelto {

class ProgramPreset
{
public:
    virtual ~ProgramPreset() = default;

    // 1-16 once the chunk manager has set it; 0 before.
    virtual int GetInstrumentNumber() const = 0;
    virtual void ClearModulePositions() = 0;
    virtual void RemoveModulePosition(int slot) = 0;
    virtual void SetModulePosition(int slot, int x, int y) = 0;
    // Both -1 when no entry names the slot.
    virtual void GetModulePosition(int slot, int& x, int& y) const = 0;
    // The slot's stored record and its length in words; null (length 0) for a slot without a
    // record in the program (52, 55, the master section, anything beyond).
    virtual std::int16_t* GetRecord(int slot, int* lengthWords) = 0;
    virtual int GetConnectionCount() const = 0;
    // Where the connection manager keeps its records (80 places).
    virtual ConnectionRecord* GetConnectionStorage() = 0;
    virtual ConnectionManager& GetConnectionManager() = 0;
    // The slot's run-time parameter record; null for the master section and beyond.
    virtual std::uint8_t* GetModulePointer(int slot) = 0;
    // Whether the stored stream (a 32-bit byte count and the "PGM ZRK" stream) holds this
    // program's records; false without a stream.
    virtual bool MatchesStream(juce::InputStream* stream) = 0;
    // Restores the program from a stored stream, or builds the default program without one.
    // 0, or -1 when the stream is refused.
    virtual int LoadFromStream(juce::InputStream* stream) = 0;
    virtual void WriteToStream(juce::OutputStream& stream) = 0;
};

} // namespace Morvane::Kelto
