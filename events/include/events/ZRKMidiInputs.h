#pragma once

// The process-wide owner of the physical MIDI inputs that parts of the plug-in listen to
// outside the host's MIDI stream (the clock follower, the hardware controller). A port
// can be opened only once and every plug-in instance shares it, so each named port is
// opened once, counted per subscription, and its messages are fanned out to the
// subscribers of that port.

#include "base/core/Singleton.h"
#include "platform/midiport/MidiPorts.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Morvane::Kelto {

// A subscriber. Called on the port's delivery thread, possibly while other listeners of
// the same port wait: it must not block, and must not subscribe or unsubscribe from there.
class ZRKMidiInputListener
{
public:
    virtual ~ZRKMidiInputListener() = default;
    virtual void HandleMidiInputMessage(std::int32_t key, Platform::MidiInputPort& source,
                                        const juce::MidiMessage& message) = 0;
};

class ZRKMidiInputs : public CSingleton<ZRKMidiInputs>, private Platform::MidiInputPortCallback
{
public:
    // The product's own virtual port: never opened, Subscribe answers 0 for it.
    static constexpr const char* kOwnVirtualPortName = "IAC Driver Kelto1 Midi OUT";
    static constexpr int kSubscriptionGrowth = 8;

    // On the system's MIDI devices (what the process-wide instance uses).
    ZRKMidiInputs();
    explicit ZRKMidiInputs(Platform::MidiPortProvider& ports);
    ~ZRKMidiInputs() override;

    ZRKMidiInputs(const ZRKMidiInputs&) = delete;
    ZRKMidiInputs& operator=(const ZRKMidiInputs&) = delete;

    // The port's key (positive) once the listener is subscribed to the named port; the
    // same key again when it already is. 0 for the product's own port, -1 when the port is
    // missing or does not open (nothing is then subscribed or left open).
    std::int32_t Subscribe(ZRKMidiInputListener* listener, const std::string& portName);
    // Removes the listener's subscription with that key; a key of 0 does nothing. Once it
    // returns the listener gets no further call for that subscription.
    void Unsubscribe(ZRKMidiInputListener* listener, std::int32_t key);

    // The name is among the system's current MIDI inputs.
    bool IsDeviceAvailable(const std::string& portName);
    bool IsInputOpen(const std::string& portName) const;

    // Subscriptions on the named port (0 when it is not open).
    int GetUseCount(const std::string& portName) const;
    // Number of subscription pairs, used and free.
    int GetSubscriptionCapacity() const;
    // The pair index of the listener's subscription with that key, -1 when none.
    int FindSubscription(const ZRKMidiInputListener* listener, std::int32_t key) const;

private:
    struct OpenMidiInput
    {
        std::int32_t useCount = 0;
        std::int32_t key = 0;
        std::unique_ptr<Platform::MidiInputPort> port;
    };

    struct Subscription
    {
        ZRKMidiInputListener* listener = nullptr; // null: a free pair
        OpenMidiInput* input = nullptr;
    };

    void HandleIncomingMidiMessage(Platform::MidiInputPort& source, const juce::MidiMessage& message) override;

    // Both under m_changeMutex.
    std::unique_ptr<OpenMidiInput> OpenDevice(const std::string& portName);
    OpenMidiInput* FindOpenInput(const std::string& portName) const;

    static std::int32_t NextKey();

    Platform::MidiPortProvider& m_ports;
    // Serialises Subscribe and Unsubscribe; held while ports open and close.
    std::mutex m_changeMutex;
    // Guards the two tables for the fan-out; held only for table edits and the fan-out.
    mutable std::mutex m_tableMutex;
    std::vector<std::unique_ptr<OpenMidiInput>> m_openInputs;
    std::vector<Subscription> m_subscriptions;
};

} // namespace Morvane::Kelto
