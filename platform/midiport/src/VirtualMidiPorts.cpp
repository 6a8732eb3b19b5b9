/*
 * Keeps an in-process set of named ports, with one thread that takes injected messages from a
 * queue and hands them to the matching open inputs, while sends to outputs are stored by name on
 * the sender's thread. m_mutex guards the lists, queue, counters and sent messages;
 * m_deliveryMutex is held while callbacks run. Code that needs both takes m_deliveryMutex first.
 * One condition variable serves the queue, the delivery count, the sent messages and the send
 * gate, so changes wake all waiters and each tests its own condition again.
 */
#include "platform/midiport/VirtualMidiPorts.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>

namespace Morvane::Platform {
namespace {

const std::string kInputPrefix = "virtual-in:";
const std::string kOutputPrefix = "virtual-out:";

// Gives the port name, "Keys" for "virtual-in:Keys", or an empty string when the prefix does not
// match. An identifier shorter than the prefix simply compares unequal. Callers take an empty name
// as no such port.
std::string WithoutPrefix(const std::string& identifier, const std::string& prefix)
{
    if (identifier.compare(0, prefix.size(), prefix) != 0)
        return {};
    return identifier.substr(prefix.size());
}

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

class VirtualMidiPorts::InputPort final : public MidiInputPort
{
public:
    InputPort(VirtualMidiPorts& owner, const std::string& name, MidiInputPortCallback& callback)
        : m_owner(owner), m_name(name), m_identifier(kInputPrefix + name), m_callback(callback)
    {
    }

    // Unregister has to finish before the members go, because the owner holds a bare pointer to
    // this port.
    ~InputPort() override { m_owner.Unregister(this); }

    const std::string& GetName() const override { return m_name; }
    const std::string& GetIdentifier() const override { return m_identifier; }

    void Start() override
    {
        // The delivery thread holds this mutex during a callback and it is not recursive, so
        // calling Start or Stop from inside the callback would block on itself.
        std::lock_guard<std::mutex> guard(m_owner.m_deliveryMutex);
        m_started = true;
    }

    void Stop() override
    {
        std::lock_guard<std::mutex> guard(m_owner.m_deliveryMutex);
        m_started = false;
    }

    // Under the owner's mutex: the device went away.
    void Detach() { m_detached = true; }
    bool IsDetached() const { return m_detached; }

    // Under the owner's delivery mutex.
    void Deliver(const juce::MidiMessage& message)
    {
        if (m_started)
            m_callback.HandleIncomingMidiMessage(*this, message);
    }

private:
    VirtualMidiPorts& m_owner;
    std::string m_name;
    std::string m_identifier;
    MidiInputPortCallback& m_callback;
    // False until Start, so messages delivered to a port that is open but not started are dropped,
    // not kept for later.
    bool m_started = false;
    // Not reset once set: adding the same name again does not revive a port opened before the
    // removal.
    bool m_detached = false;
};

class VirtualMidiPorts::OutputPort final : public MidiOutputPort
{
public:
    OutputPort(VirtualMidiPorts& owner, const std::string& name)
        : m_owner(owner), m_name(name), m_identifier(kOutputPrefix + name)
    {
    }

    const std::string& GetName() const override { return m_name; }
    const std::string& GetIdentifier() const override { return m_identifier; }
    void SendNow(const juce::MidiMessage& message) override { m_owner.Record(m_name, message); }

private:
    VirtualMidiPorts& m_owner;
    std::string m_name;
    std::string m_identifier;
};

// The thread uses the other members at once. It can start here because m_thread is declared last,
// so they are all constructed by then.
VirtualMidiPorts::VirtualMidiPorts()
    : m_thread([this] { DeliveryLoop(); })
{
}

VirtualMidiPorts::~VirtualMidiPorts()
{
    {
        // Changing the flag under the lock keeps the delivery thread from missing it between
        // testing its condition and going to sleep.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
        m_sendGateOpen = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void VirtualMidiPorts::AddInput(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // A name already listed keeps its place and is not listed twice.
    if (!Contains(m_inputs, name))
        m_inputs.push_back(name);
}

void VirtualMidiPorts::AddOutput(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!Contains(m_outputs, name))
        m_outputs.push_back(name);
}

void VirtualMidiPorts::RemoveInput(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_inputs.erase(std::remove(m_inputs.begin(), m_inputs.end(), name), m_inputs.end());
    // Open ports stay in m_openInputs and are only marked, since their owners still hold them;
    // they leave the list when destroyed.
    for (InputPort* port : m_openInputs)
        if (port->GetName() == name)
            port->Detach();
}

void VirtualMidiPorts::RemoveOutput(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_outputs.erase(std::remove(m_outputs.begin(), m_outputs.end(), name), m_outputs.end());
}

void VirtualMidiPorts::SetInputRefused(const std::string& name, bool refused)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Read only in OpenInput, so ports already open are not affected, and the name need not be
    // listed yet.
    m_refused[name] = refused;
}

void VirtualMidiPorts::Inject(const std::string& inputName, const juce::MidiMessage& message)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The name is not checked here. A message for an unknown input is still queued and later
        // counted as delivered, so waiters do not hang on it.
        m_pending.push_back({ inputName, message });
        ++m_injectedCount;
    }
    m_changed.notify_all();
}

bool VirtualMidiPorts::WaitUntilDelivered(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The target is fixed on entry: with three messages injected it waits for a count of 3, and a
    // fourth injected meanwhile does not prolong the wait. The count rises only after the
    // callbacks return, so calling this from inside a callback would run into the timeout.
    const std::uint64_t target = m_injectedCount;
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_deliveredCount >= target; });
}

int VirtualMidiPorts::CountOpenInputs(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Counts ports until they are destroyed, including stopped ones and those whose device was
    // removed.
    return static_cast<int>(std::count_if(m_openInputs.begin(), m_openInputs.end(),
                                          [&](const InputPort* port) { return port->GetName() == name; }));
}

std::vector<VirtualMidiPorts::SentMessage> VirtualMidiPorts::GetSent(const std::string& outputName) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_sent.find(outputName);
    return found == m_sent.end() ? std::vector<SentMessage>{} : found->second;
}

std::vector<VirtualMidiPorts::SentMessage> VirtualMidiPorts::GetSent(const std::string& outputName,
                                                                     std::size_t from) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_sent.find(outputName);
    // The check keeps the iterator below within the vector. With five messages sent, a start of 2
    // returns the last three and a start of 5 returns none.
    if (found == m_sent.end() || from >= found->second.size())
        return {};
    return { found->second.begin() + static_cast<std::ptrdiff_t>(from), found->second.end() };
}

std::size_t VirtualMidiPorts::CountSent(const std::string& outputName) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_sent.find(outputName);
    return found == m_sent.end() ? 0 : found->second.size();
}

bool VirtualMidiPorts::WaitForSent(const std::string& outputName, std::size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // Looked up anew at each wake, because the entry does not exist before the first send to
        // that output.
        const auto found = m_sent.find(outputName);
        return found != m_sent.end() && found->second.size() >= count;
    });
}

void VirtualMidiPorts::CloseSendGate()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // No notification is needed, as closing the gate cannot fulfil what any waiter is waiting for.
    m_sendGateOpen = false;
}

void VirtualMidiPorts::OpenSendGate()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_sendGateOpen = true;
    }
    m_changed.notify_all();
}

std::vector<MidiPortInfo> VirtualMidiPorts::ListInputs()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<MidiPortInfo> ports;
    for (const auto& name : m_inputs)
        ports.push_back({ name, kInputPrefix + name });
    return ports;
}

std::vector<MidiPortInfo> VirtualMidiPorts::ListOutputs()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<MidiPortInfo> ports;
    for (const auto& name : m_outputs)
        ports.push_back({ name, kOutputPrefix + name });
    return ports;
}

std::unique_ptr<MidiInputPort> VirtualMidiPorts::OpenInput(const std::string& identifier,
                                                           MidiInputPortCallback& callback)
{
    const std::string name = WithoutPrefix(identifier, kInputPrefix);
    std::lock_guard<std::mutex> guard(m_mutex);
    // The lookup in m_refused comes last and adds a false entry for a name never set, so only
    // listed names get one.
    if (name.empty() || !Contains(m_inputs, name) || m_refused[name])
        return nullptr;
    auto port = std::make_unique<InputPort>(*this, name, callback);
    // The list holds a bare pointer while the caller owns the port; the port's destructor takes it
    // out again.
    m_openInputs.push_back(port.get());
    return port;
}

std::unique_ptr<MidiOutputPort> VirtualMidiPorts::OpenOutput(const std::string& identifier)
{
    const std::string name = WithoutPrefix(identifier, kOutputPrefix);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (name.empty() || !Contains(m_outputs, name))
        return nullptr;
    // Outputs are not registered anywhere: a send is recorded by name alone, which is why it still
    // works after RemoveOutput.
    return std::make_unique<OutputPort>(*this, name);
}

void VirtualMidiPorts::Unregister(InputPort* port)
{
    // Waits for a delivery in progress, so the port is never called once it is gone.
    std::lock_guard<std::mutex> delivery(m_deliveryMutex);
    // Taken second, as in DeliveryLoop; the opposite order in one of the two could deadlock them.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_openInputs.erase(std::remove(m_openInputs.begin(), m_openInputs.end(), port), m_openInputs.end());
}

void VirtualMidiPorts::Record(const std::string& outputName, const juce::MidiMessage& message)
{
    SentMessage sent;
    sent.bytes.assign(message.getRawData(), message.getRawData() + message.getRawDataSize());
    if (auto* thread = juce::Thread::getCurrentThread())
        sent.threadName = thread->getThreadName().toStdString();

    std::unique_lock<std::mutex> lock(m_mutex);
    // Stored and announced before the wait at the gate, so WaitForSent can see a message whose
    // sender is still blocked. The wait releases m_mutex, which leaves the other methods usable
    // meanwhile.
    m_sent[outputName].push_back(std::move(sent));
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_sendGateOpen; });
}

void VirtualMidiPorts::DeliveryLoop()
{
    for (;;)
    {
        Injected next{ {}, juce::MidiMessage() };
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
            // Tested before the queue is read, so messages still pending at destruction are
            // dropped.
            if (m_stopping)
                return;
            next = std::move(m_pending.front());
            m_pending.pop_front();
        }
        {
            // Held from choosing the targets to the last call, so that no chosen port can be
            // destroyed in between.
            std::lock_guard<std::mutex> delivery(m_deliveryMutex);
            std::vector<InputPort*> targets;
            {
                // Released again before the callbacks run, so a callback can itself inject
                // messages or send to an output without blocking on m_mutex.
                std::lock_guard<std::mutex> guard(m_mutex);
                for (InputPort* port : m_openInputs)
                    if (port->GetName() == next.inputName && !port->IsDetached())
                        targets.push_back(port);
            }
            for (InputPort* port : targets)
                port->Deliver(next.message);
        }
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // Counted once per message, however many ports received it, to match the single step
            // made in Inject.
            ++m_deliveredCount;
        }
        m_changed.notify_all();
    }
}

} // namespace Morvane::Platform
