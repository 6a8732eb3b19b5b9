/*
 * Joins a named signal of one object to a named slot of another at run time, and cuts such joins
 * again. Connect and Disconnect both look up the two entries and compare their type codes first.
 * Connect then uses the code to choose the typed step that unpacks the stored values and links
 * them through boost::signals2. A join is recorded under one key on both sides, in the source's
 * connections and in the destination's incoming records, and the two must be kept in step.
 */
#include "ui/skin/SignalConnector.h"

#include "base/core/Log.h"

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kConnectorLog = "description";
constexpr const char* kInternal = "internal";

// The typed steps write bare lines, without the source position.
void LogInternalError(const char* message)
{
    CSingleton<CLog>::GetInstance()->LogArgs(kInternal, kLogError, message);
}

} // namespace

// Null ends are accepted here and refused by CheckConnection, so the other methods may use both
// pointers once that check has passed.
SignalConnector::SignalConnector(Signals* source, Slots* destination) : m_source(source), m_destination(destination)
{
}

bool SignalConnector::CheckConnection(const std::string& signalName, const std::string& slotName,
                                      SignalSlotEntry& signal, SignalSlotEntry& slot) const
{
    // The order matters: each pointer is tested before its lookup, and the slot is not searched
    // for when the signal is missing.
    const bool found = m_source != nullptr && m_source->GetSignal(signalName, signal) && m_destination != nullptr &&
                       m_destination->GetSlot(slotName, slot);
    if (!found)
    {
        MORVANE_LOG(kConnectorLog, kLogError, "This signal or slot does not exist in this component");
        return false;
    }
    // ConnectAs unpacks both entries with the signature of a single code, so unequal codes must
    // not get past this point.
    if (signal.type != slot.type)
    {
        MORVANE_LOG(kConnectorLog, kLogError, "This signal type is not compatible with this slot type");
        return false;
    }
    return true;
}

template <SignalType Code>
bool SignalConnector::ConnectAs(const SignalSlotEntry& signalEntry, const SignalSlotEntry& slotEntry)
{
    using Signature = typename SignalSignature<Code>::Type;
    // A value of another type than the code says raises bad_any_cast: a registration error.
    auto* signal = boost::any_cast<Signal<Signature>*>(signalEntry.value);
    if (signal == nullptr)
    {
        LogInternalError("any_cast<boost::signals2::signal<??? *> failed ");
        return false;
    }
    // The function is copied out of the entry, so one registered slot can serve several
    // connections.
    SlotFunction<Signature> function = boost::any_cast<SlotFunction<Signature>>(slotEntry.value);
    if (!function)
    {
        LogInternalError("any_cast<boost::signals2::slot<??? *> failed ");
        return false;
    }
    // The key holds both ends and both names. One slot may thus listen to several signals, but the
    // same pair is refused a second time, which would make the slot run twice for one emission.
    SignalConnectionKey key { m_source, signalEntry.name, m_destination, slotEntry.name };
    if (m_source->m_connections.contains(key))
    {
        LogInternalError("connection already exists");
        return false;
    }
    const boost::signals2::connection connection = signal->connect(std::move(function));
    // The key is copied into the destination's records first and moved into the source's table
    // last; the other way round, the copy would be taken from a moved-from key. Both records hold
    // handles to the same connection.
    m_destination->m_incoming.emplace(key, Slots::Incoming { m_source, connection });
    m_source->m_connections.emplace(std::move(key), connection);
    return true;
}

bool SignalConnector::Connect(const std::string& signalName, const std::string& slotName)
{
    SignalSlotEntry signal;
    SignalSlotEntry slot;
    if (!CheckConnection(signalName, slotName, signal, slot))
        return false;
    // Turns the run-time code into a template argument. A new signal type needs a case here and
    // must also fall inside the range tested in Disconnect.
    switch (signal.type)
    {
    case kSignalVoid: return ConnectAs<kSignalVoid>(signal, slot);
    case kSignalInt: return ConnectAs<kSignalInt>(signal, slot);
    case kSignalIntInt: return ConnectAs<kSignalIntInt>(signal, slot);
    case kSignalString: return ConnectAs<kSignalString>(signal, slot);
    case kSignalStringString: return ConnectAs<kSignalStringString>(signal, slot);
    case kSignalStringInt: return ConnectAs<kSignalStringInt>(signal, slot);
    case kSignalDouble: return ConnectAs<kSignalDouble>(signal, slot);
    case kSignalDoubleDouble: return ConnectAs<kSignalDoubleDouble>(signal, slot);
    case kSignalParamIdInt: return ConnectAs<kSignalParamIdInt>(signal, slot);
    default:
        MORVANE_LOG(kConnectorLog, kLogError, "This signal type does not exist");
        return false;
    }
}

bool SignalConnector::Disconnect(const std::string& signalName, const std::string& slotName)
{
    SignalSlotEntry signal;
    SignalSlotEntry slot;
    if (!CheckConnection(signalName, slotName, signal, slot))
        return false;
    if (signal.type < kSignalVoid || signal.type > kSignalParamIdInt)
    {
        MORVANE_LOG(kConnectorLog, kLogError, "This signal type does not exist");
        return false;
    }
    const SignalConnectionKey key { m_source, signal.name, m_destination, slot.name };
    const auto found = m_source->m_connections.find(key);
    if (found == m_source->m_connections.end())
    {
        MORVANE_LOG(kInternal, kLogNotice, "connection does not exist");
        return false;
    }
    // Must come before the erase: dropping a boost connection handle does not disconnect it, and
    // the slot would go on being called.
    found->second.disconnect();
    m_source->m_connections.erase(found);
    // Keys contain addresses, so a new source may have the same key as one already destroyed,
    // whose record stays with a null source. Comparing the source finds the living record. The
    // loop must end after the erase, which invalidates the iterator.
    const auto [first, last] = m_destination->m_incoming.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (it->second.source == m_source)
        {
            m_destination->m_incoming.erase(it);
            break;
        }
    return true;
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

void LogProxySourceNotConnected()
{
    CSingleton<CLog>::GetInstance()->LogArgs(kInternal, kLogNotice, "Src Slot and Signal not connected");
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
