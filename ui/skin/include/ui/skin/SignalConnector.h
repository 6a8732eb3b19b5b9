#pragma once

#include "ui/skin/SignalsSlots.h"

#include <string>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

// Joins named signals of one object to named slots of another, both found by name in their
// registries and of the same code; refuses a second identical connection and cuts what it
// made. A short-lived value: built for a (source, destination) pair, used, dropped. Failures
// are logged and answered false; a registration whose value does not match its code raises
// boost::bad_any_cast.
class SignalConnector
{
public:
    SignalConnector(Signals* source, Slots* destination);
    virtual ~SignalConnector() = default;

    // Both entries, when both names are registered (the slot is not looked up when the signal
    // is missing) and their codes are equal.
    bool CheckConnection(const std::string& signalName, const std::string& slotName, SignalSlotEntry& signal,
                         SignalSlotEntry& slot) const;

    // Connects the slot at the back of the signal's slots, so slots run in connection order.
    bool Connect(const std::string& signalName, const std::string& slotName);
    bool Disconnect(const std::string& signalName, const std::string& slotName);

private:
    template <SignalType Code>
    bool ConnectAs(const SignalSlotEntry& signal, const SignalSlotEntry& slot);

    Signals* m_source;
    Slots* m_destination;
};

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
