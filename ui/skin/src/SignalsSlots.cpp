/*
 * Keeps the tables of signals and slots that objects offer by name, and takes their connections
 * down when either end is destroyed. Registration stores a signal pointer or a slot function in a
 * boost::any beside its type code, and lookups copy that entry out to be unpacked later. Each
 * destructor reaches through raw pointers into the records of the other end, so that neither side
 * keeps a pointer to a dead partner. The register templates are defined here, which limits them to
 * the signatures instantiated at the end.
 */
#include "ui/skin/SignalsSlots.h"

#include "base/core/Log.h"

#include <utility>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kSignalsLog = "internal";

using Table = std::map<std::string, SignalSlotEntry>;

// A name already registered keeps its first entry.
void AddTo(Table& table, SignalSlotEntry entry, const char* duplicate)
{
    if (table.contains(entry.name))
    {
        MORVANE_LOG(kSignalsLog, kLogWarning, duplicate, entry.name);
        return;
    }
    // The key is a separate copy because the entry keeps its own name, which later becomes part of
    // the connection key.
    std::string name = entry.name;
    table.emplace(std::move(name), std::move(entry));
}

const SignalSlotEntry* FindIn(const Table& table, const std::string& name, const char* missing)
{
    const auto found = table.find(name);
    if (found == table.end())
    {
        MORVANE_LOG(kSignalsLog, kLogWarning, missing, name);
        return nullptr;
    }
    return &found->second;
}

} // namespace

Signals::~Signals()
{
    // Every key left here names a living destination: a destination that goes takes its keys
    // out of this table first. Its record of a connection whose signal is gone too (the
    // owner's signals die before this base) goes; one whose signal lives on stays, to be cut
    // when the destination goes.
    for (const auto& [key, connection] : m_connections)
    {
        // Several records can share a key when a source was created at the address of an earlier
        // one; the test on source picks the one that belongs to this object.
        auto& incoming = key.destination->m_incoming;
        const auto [first, last] = incoming.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (it->second.source == this)
            {
                // A null source tells the destination's destructor to cut the connection without
                // touching this object's table, which will be gone by then.
                if (it->second.connection.connected())
                    it->second.source = nullptr;
                else
                    incoming.erase(it);
                break;
            }
    }
}

// The pointer is stored, not the signal, so the signal must live as long as it can be looked up.
// Nothing here compares type with Signature; a mismatch shows up when the connector casts the
// value.
template <class Signature>
void Signals::RegisterSignal(const std::string& name, SignalType type, Signal<Signature>* signal)
{
    AddEntry(SignalSlotEntry { name, type, boost::any(signal) });
}

void Signals::AddEntry(SignalSlotEntry entry)
{
    AddTo(m_signals, std::move(entry), "signal is registered for the second time : ");
}

// For an unknown name a warning is logged and entry keeps its former content, so callers must test
// the result.
bool Signals::GetSignal(const std::string& name, SignalSlotEntry& entry) const
{
    const SignalSlotEntry* found = FindIn(m_signals, name, "this signal is not registered: ");
    if (found != nullptr)
        entry = *found;
    return found != nullptr;
}

bool Signals::GetType(const std::string& name, SignalType& type) const
{
    const SignalSlotEntry* found = FindIn(m_signals, name, "this signal is not registered: ");
    if (found != nullptr)
        type = found->type;
    return found != nullptr;
}

Slots::~Slots()
{
    // Cutting the connection first makes sure the signal cannot call into a dead owner. The
    // source's record is removed as well, unless the source went first and left null here.
    for (auto& [key, incoming] : m_incoming)
    {
        incoming.connection.disconnect();
        if (incoming.source != nullptr)
            incoming.source->m_connections.erase(key);
    }
}

template <class Signature>
void Slots::RegisterSlot(const std::string& name, SignalType type, SlotFunction<Signature> slot)
{
    AddEntry(SignalSlotEntry { name, type, boost::any(std::move(slot)) });
}

void Slots::AddEntry(SignalSlotEntry entry)
{
    AddTo(m_slots, std::move(entry), "slot is registered for the second time : ");
}

bool Slots::GetSlot(const std::string& name, SignalSlotEntry& entry) const
{
    const SignalSlotEntry* found = FindIn(m_slots, name, "this slot is not registered: ");
    if (found != nullptr)
        entry = *found;
    return found != nullptr;
}

bool Slots::HasSlot(const std::string& name) const
{
    // Asks without the warning that GetSlot logs for an unknown name, which suits a mere probe.
    return m_slots.contains(name);
}

// The closed set: no signal of code 4 and no slot of codes 4 and 7 exists in the system.
#define KELTO_SIGNAL(code)                                                                                   \
    template void Signals::RegisterSignal<SignalSignature<code>::Type>(const std::string&, SignalType,      \
                                                                       Signal<SignalSignature<code>::Type>*);
#define KELTO_SLOT(code)                                                                                     \
    template void Slots::RegisterSlot<SignalSignature<code>::Type>(const std::string&, SignalType,          \
                                                                   SlotFunction<SignalSignature<code>::Type>);
// Registering with a signature not instantiated here compiles in another file but fails to link,
// so a new type code needs its lines below.
KELTO_SIGNAL(0)
KELTO_SIGNAL(1)
KELTO_SIGNAL(2)
KELTO_SIGNAL(3)
KELTO_SIGNAL(5)
KELTO_SIGNAL(6)
KELTO_SIGNAL(7)
KELTO_SIGNAL(8)
KELTO_SLOT(0)
KELTO_SLOT(1)
KELTO_SLOT(2)
KELTO_SLOT(3)
KELTO_SLOT(5)
KELTO_SLOT(6)
KELTO_SLOT(8)
#undef KELTO_SIGNAL
#undef KELTO_SLOT

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
