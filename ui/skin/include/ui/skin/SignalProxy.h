#pragma once

#include "ui/skin/SignalConnector.h"
#include "ui/skin/SignalsSlots.h"

#include <string>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

// Takes over a connection between a source signal and a destination slot of one signature
// (its code) so that a handler of the derived class runs in between: the source then reaches
// the proxy's slot, and the proxy's own signal reaches the destination. The derived
// constructor calls Redirect once; its handler ends by emitting on Emit so that the
// destination still gets the value. Everything the proxy joined is cut when it goes (its
// signal and slots die with it); the direct connection is not made again.
template <SignalType Code>
class SignalProxy
{
public:
    using Signature = typename SignalSignature<Code>::Type;

    SignalProxy(Signals* source, std::string signalName, Slots* destination, std::string slotName)
        : m_source(source), m_destination(destination), m_signalName(std::move(signalName)),
          m_slotName(std::move(slotName))
    {
    }
    virtual ~SignalProxy() = default;

    SignalProxy(const SignalProxy&) = delete;
    SignalProxy& operator=(const SignalProxy&) = delete;

    // True once both halves are joined.
    bool IsRedirected() const { return m_redirected; }

    // The proxy's own signal: emitting on it reaches the destination slot.
    Signal<Signature>& Emit() { return m_signal; }

protected:
    // Registers the proxy's signal and the handler as its slot under the two names (only when
    // the source has a signal of that name), cuts the direct connection (logging when there
    // was none) and joins source -> handler, then, when that worked, signal -> destination.
    bool Redirect(SlotFunction<Signature> handler)
    {
        SignalSlotEntry found;
        if (m_redirected || m_source == nullptr || !m_source->GetSignal(m_signalName, found))
            return false;
        m_ownSignals.RegisterSignal(m_signalName, Code, &m_signal);
        m_ownSlots.RegisterSlot(m_slotName, Code, std::move(handler));
        if (!SignalConnector(m_source, m_destination).Disconnect(m_signalName, m_slotName))
            LogNotConnected();
        if (!SignalConnector(m_source, &m_ownSlots).Connect(m_signalName, m_slotName))
            return false;
        m_redirected = SignalConnector(&m_ownSignals, m_destination).Connect(m_signalName, m_slotName);
        return m_redirected;
    }

private:
    static void LogNotConnected();

    Signals* m_source;
    Slots* m_destination;
    std::string m_signalName;
    std::string m_slotName;
    bool m_redirected = false;
    // The registries first, the signal last: the signal goes first, so its connection to the
    // destination is already cut when the registries forget it.
    Signals m_ownSignals;
    Slots m_ownSlots;
    Signal<Signature> m_signal;
};

// Logs "Src Slot and Signal not connected" (category "internal", notice).
void LogProxySourceNotConnected();

template <SignalType Code>
void SignalProxy<Code>::LogNotConnected()
{
    LogProxySourceNotConnected();
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
