#pragma once

// A provider of ports that exist only in this process, for tests: ports are made at
// will, messages injected into an input are delivered in order from the provider's own
// thread with the time stamps they were given, and what is sent to an output is kept to
// be read back (with the name of the thread that sent it).

#include "platform/midiport/MidiPorts.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Morvane::Platform {

class VirtualMidiPorts final : public MidiPortProvider
{
public:
    struct SentMessage
    {
        std::vector<std::uint8_t> bytes;
        // The JUCE thread name of the sender; empty for a thread that is not a JUCE thread.
        std::string threadName;
    };

    VirtualMidiPorts();
    // Every port opened from the provider must be gone by now.
    ~VirtualMidiPorts() override;

    VirtualMidiPorts(const VirtualMidiPorts&) = delete;
    VirtualMidiPorts& operator=(const VirtualMidiPorts&) = delete;

    // Ports are known by name; identifiers are "virtual-in:" or "virtual-out:" + name.
    void AddInput(const std::string& name);
    void AddOutput(const std::string& name);
    // A device unplugged: the port leaves the list, and an input of that name opened before
    // gets nothing more (adding it again lists it at the end, as a new device). What an output
    // opened before sends is still kept.
    void RemoveInput(const std::string& name);
    void RemoveOutput(const std::string& name);
    // An input listed but refusing to open, as a device that is busy elsewhere.
    void SetInputRefused(const std::string& name, bool refused);

    // Queues the message (with its time stamp) for every started input of that name.
    void Inject(const std::string& inputName, const juce::MidiMessage& message);
    // Waits until every message injected so far has been handed over; false on timeout.
    bool WaitUntilDelivered(int timeoutMs);

    int CountOpenInputs(const std::string& name) const;

    std::vector<SentMessage> GetSent(const std::string& outputName) const;
    // The messages from the `from`th on, and how many were sent in all.
    std::vector<SentMessage> GetSent(const std::string& outputName, std::size_t from) const;
    std::size_t CountSent(const std::string& outputName) const;
    // Waits until at least `count` messages were sent to the output; false on timeout.
    bool WaitForSent(const std::string& outputName, std::size_t count, int timeoutMs) const;
    // While closed, a send is recorded and then blocks until the gate opens again: a
    // sender caught in the middle of a send.
    void CloseSendGate();
    void OpenSendGate();

    std::vector<MidiPortInfo> ListInputs() override;
    std::vector<MidiPortInfo> ListOutputs() override;
    std::unique_ptr<MidiInputPort> OpenInput(const std::string& identifier, MidiInputPortCallback& callback) override;
    std::unique_ptr<MidiOutputPort> OpenOutput(const std::string& identifier) override;

private:
    class InputPort;
    class OutputPort;
    friend class InputPort;
    friend class OutputPort;

    struct Injected
    {
        std::string inputName;
        juce::MidiMessage message;
    };

    void DeliveryLoop();
    void Record(const std::string& outputName, const juce::MidiMessage& message);
    void Unregister(InputPort* port);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_inputs;
    std::vector<std::string> m_outputs;
    std::map<std::string, bool> m_refused;
    std::vector<InputPort*> m_openInputs;
    std::deque<Injected> m_pending;
    std::uint64_t m_injectedCount = 0;
    std::uint64_t m_deliveredCount = 0;
    std::map<std::string, std::vector<SentMessage>> m_sent;
    bool m_sendGateOpen = true;
    bool m_stopping = false;

    // Held while callbacks run; closing or stopping a port takes it, so no callback runs
    // into a port that has stopped.
    std::mutex m_deliveryMutex;
    std::thread m_thread;
};

} // namespace Morvane::Platform
