/*
 * Passes parameter changes from one adding thread to one reading thread through a ring, without
 * locks. While they run, each index is moved by one side, and its release store pairs with the
 * other side's acquire load, so a slot is filled before it is read and read before it is reused.
 */
#include "platform/vst3host/ParameterChangeTransfer.h"

namespace Morvane::Vst3 {

// Both sides must be idle: the storage is replaced and waiting changes are lost.
void ParameterChangeTransfer::SetMaxChanges(int changes)
{
    // One slot stays empty to tell a full ring from an empty one.
    mChanges.assign(static_cast<std::size_t>(changes > 0 ? changes : 1) + 1, Change{});
    mWrite.store(0, std::memory_order_relaxed);
    mRead.store(0, std::memory_order_relaxed);
}

bool ParameterChangeTransfer::AddChange(SbVst::ParamID id, SbVst::ParamValue value, Sb::int32 sampleOffset)
{
    const std::size_t write = mWrite.load(std::memory_order_relaxed);
    std::size_t next = write + 1;
    if (next == mChanges.size())
        next = 0;
    if (next == mRead.load(std::memory_order_acquire))
        return false;
    mChanges[write] = {id, value, sampleOffset};
    mWrite.store(next, std::memory_order_release);
    return true;
}

bool ParameterChangeTransfer::GetNextChange(Change& change)
{
    const std::size_t read = mRead.load(std::memory_order_relaxed);
    if (read == mWrite.load(std::memory_order_acquire))
        return false;
    change = mChanges[read];
    const std::size_t next = read + 1 == mChanges.size() ? 0 : read + 1;
    mRead.store(next, std::memory_order_release);
    return true;
}

void ParameterChangeTransfer::TransferChangesTo(SbVst::IParameterChanges& changes)
{
    Change change;
    while (GetNextChange(change))
    {
        Sb::int32 index = 0;
        // Null means no room for another parameter; the change has already left the ring.
        if (SbVst::IParamValueQueue* queue = changes.addParameterData(change.id, index))
            queue->addPoint(change.sampleOffset, change.value, index);
    }
}

// Belongs to the reading side, since it moves the read index.
void ParameterChangeTransfer::RemoveChanges()
{
    Change change;
    while (GetNextChange(change))
    {
    }
}

} // namespace Morvane::Vst3
