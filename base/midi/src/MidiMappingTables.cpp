#include "base/midi/MidiMappingTables.h"

#include <cassert>
#include <chrono>
#include <thread>

namespace Morvane {

// All accesses to the index and the counters are sequentially consistent: the reader's
// announce-then-check and the writer's switch-then-look rely on one total order.

MidiMappingTables::ReadScope::ReadScope(const MidiMappingTables& tables) : m_tables(tables)
{
    for (;;)
    {
        const int index = tables.m_active.load();
        tables.m_readers[index].fetch_add(1);
        if (tables.m_active.load() == index)
        {
            m_index = index;
            break;
        }
        tables.m_readers[index].fetch_sub(1);
    }
    m_copy = &tables.m_copies[m_index];
}

MidiMappingTables::ReadScope::~ReadScope()
{
    m_tables.m_readers[m_index].fetch_sub(1);
}

MidiMappingCopy& MidiMappingTables::BeginWrite()
{
    assert(!m_writing);
    m_writing = true;
    const int active = m_active.load();
    const int target = 1 - active;
    while (m_readers[target].load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_copies[target] = m_copies[active];
    return m_copies[target];
}

void MidiMappingTables::EndWrite()
{
    assert(m_writing);
    m_active.store(1 - m_active.load());
    m_writing = false;
}

int MidiMappingTables::GetControllerLearnTarget() const
{
    ReadScope copy(*this);
    return copy->controllerLearnTarget;
}

int MidiMappingTables::GetNoteLearnTarget() const
{
    ReadScope copy(*this);
    return copy->noteLearnTarget;
}

MidiLearnState MidiMappingTables::GetControllerLearn() const
{
    ReadScope copy(*this);
    return { copy->controllerLearnTarget, copy->controllerLearnRequest };
}

MidiLearnState MidiMappingTables::GetNoteLearn() const
{
    ReadScope copy(*this);
    return { copy->noteLearnTarget, copy->noteLearnRequest };
}

} // namespace Morvane
