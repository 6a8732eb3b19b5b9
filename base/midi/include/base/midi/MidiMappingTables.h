#pragma once

#include <atomic>
#include <cstdint>
#include <map>

namespace Morvane {

// One copy of the MIDI assignments.
struct MidiMappingCopy
{
    // Controller number 0-127 -> parameter id; at most one entry per controller number.
    std::multimap<int, int> controllerMap;
    // Note 0-127 -> parameter id; at most one entry per parameter id, several per note,
    // entries of one note in the order they were added.
    std::multimap<int, int> noteMap;
    // Parameter waiting for a controller number or a note; -1 = none.
    int controllerLearnTarget = -1;
    int noteLearnTarget = -1;
    // Count the learn targets set, so that a reader that answered one request tells the
    // next apart, even one for the same parameter.
    std::uint32_t controllerLearnRequest = 0;
    std::uint32_t noteLearnRequest = 0;
};

// A learn target and the request that set it, read together.
struct MidiLearnState
{
    int target = -1;
    std::uint32_t request = 0;
};

// The assignments, double-buffered so that readers (the audio thread, and lookups from
// any thread) never lock or wait while the one writer thread (the message thread) changes
// them.
//
// A reader announces itself on the copy it is about to read and then checks that this
// copy is still the current one; if the writer switched in between, it withdraws and
// tries again. The writer only ever changes the copy that is not current, and first waits
// until no reader is announced on it. Because the reader's check comes after its
// announcement, a reader that saw the old copy as current is always visible to the writer
// before the writer touches that copy again.
class MidiMappingTables
{
public:
    MidiMappingTables() = default;
    MidiMappingTables(const MidiMappingTables&) = delete;
    MidiMappingTables& operator=(const MidiMappingTables&) = delete;

    // Reader protocol: the copy stays valid and unchanged while the scope lives. Allocates
    // nothing and never waits on the writer.
    class ReadScope
    {
    public:
        explicit ReadScope(const MidiMappingTables& tables);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

        const MidiMappingCopy& operator*() const { return *m_copy; }
        const MidiMappingCopy* operator->() const { return m_copy; }

    private:
        const MidiMappingTables& m_tables;
        int m_index;
        const MidiMappingCopy* m_copy;
    };

    // Writer protocol, one writer thread at a time: waits (sleeping 1 ms per look) until no
    // reader is on the inactive copy, copies the current copy into it and returns it for
    // the change; EndWrite makes it current.
    MidiMappingCopy& BeginWrite();
    void EndWrite();

    // Applies one change through the writer protocol. A change that throws publishes
    // nothing: the half-changed copy is overwritten by the next write.
    template <class Change>
    void Write(Change&& change)
    {
        MidiMappingCopy& target = BeginWrite();
        try
        {
            change(target);
        }
        catch (...)
        {
            m_writing = false;
            throw;
        }
        EndWrite();
    }

    // Learn targets read under the reader protocol (for the audio thread).
    int GetControllerLearnTarget() const;
    int GetNoteLearnTarget() const;
    MidiLearnState GetControllerLearn() const;
    MidiLearnState GetNoteLearn() const;

private:
    MidiMappingCopy m_copies[2];
    std::atomic<int> m_active { 0 };
    mutable std::atomic<int> m_readers[2] { 0, 0 };
    bool m_writing = false;
};

} // namespace Morvane
