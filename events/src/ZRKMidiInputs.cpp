/*
 * Shares MIDI inputs between listeners: the first subscription to a port opens and starts it,
 * later ones raise its use count, and the last one to leave closes it. An incoming message is
 * matched to its open input by port address and passed to the listeners subscribed to that input.
 * The tables change only under both m_changeMutex and m_tableMutex, taken in that order, while
 * deliveries take just the second. Ports are therefore started and stopped outside the table lock,
 * and either mutex is enough for reading the tables.
 */
#include "events/ZRKMidiInputs.h"

#include "base/core/Log.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>

namespace Morvane::Kelto {
namespace {

constexpr const char* kMidiLog = "midi";

} // namespace

ZRKMidiInputs::ZRKMidiInputs()
    : ZRKMidiInputs(Platform::GetSystemMidiPorts())
{
}

ZRKMidiInputs::ZRKMidiInputs(Platform::MidiPortProvider& ports)
    : m_ports(ports), m_subscriptions(kSubscriptionGrowth)
{
}

ZRKMidiInputs::~ZRKMidiInputs()
{
    std::vector<std::unique_ptr<OpenMidiInput>> closing;
    {
        std::lock_guard<std::mutex> change(m_changeMutex);
        std::lock_guard<std::mutex> table(m_tableMutex);
        // With both tables emptied first, a delivery that gets the lock after this block finds no
        // input and returns.
        closing.swap(m_openInputs);
        std::fill(m_subscriptions.begin(), m_subscriptions.end(), Subscription{});
    }
    // Outside the table lock: closing waits for a delivery that may be waiting for it.
    for (auto& input : closing)
        input->port->Stop();
}

std::int32_t ZRKMidiInputs::NextKey()
{
    // Process-wide, so keys of different instances never meet; restarts at 1 rather
    // than overflow, so a key is never 0 or negative.
    static std::atomic<std::int32_t> s_lastKey { 0 };
    // When another thread takes a key in between, the exchange fails and reloads last, and the
    // loop computes again: of two threads that both read 5, one gets 6 and the other 7.
    std::int32_t last = s_lastKey.load(std::memory_order_relaxed);
    std::int32_t next;
    do
        next = last == std::numeric_limits<std::int32_t>::max() ? 1 : last + 1;
    while (!s_lastKey.compare_exchange_weak(last, next, std::memory_order_relaxed));
    return next;
}

// The caller holds one of the two mutexes. The pointer is good only until the input's last
// subscription ends.
ZRKMidiInputs::OpenMidiInput* ZRKMidiInputs::FindOpenInput(const std::string& portName) const
{
    for (const auto& input : m_openInputs)
        if (input->port->GetName() == portName)
            return input.get();
    return nullptr;
}

std::unique_ptr<ZRKMidiInputs::OpenMidiInput> ZRKMidiInputs::OpenDevice(const std::string& portName)
{
    std::string identifier;
    // Port names need not be unique: the first listed device with the name is the one opened.
    for (const auto& info : m_ports.ListInputs())
        if (info.name == portName)
        {
            identifier = info.identifier;
            break;
        }
    if (identifier.empty())
    {
        MORVANE_LOG(kMidiLog, kLogError, "MIDI input not found: ", portName);
        return nullptr;
    }
    auto port = m_ports.OpenInput(identifier, *this);
    if (port == nullptr)
    {
        MORVANE_LOG(kMidiLog, kLogError, "cannot open MIDI input ", portName);
        return nullptr;
    }
    auto input = std::make_unique<OpenMidiInput>();
    input->key = NextKey();
    input->port = std::move(port);
    return input;
}

// Returns a positive key on success, 0 for the own virtual port, which is never opened here, and
// -1 for a null listener or a port that cannot be opened. The key belongs to the open input, so
// two listeners on one port get the same key. Subscribing the same listener to the same port again
// returns that key without raising the use count, so a single Unsubscribe ends it.
std::int32_t ZRKMidiInputs::Subscribe(ZRKMidiInputListener* listener, const std::string& portName)
{
    if (portName == kOwnVirtualPortName)
        return 0;
    if (listener == nullptr)
        return -1;

    std::lock_guard<std::mutex> change(m_changeMutex);
    // The tables only change under m_changeMutex, so reading them here needs no more.
    int freeIndex = -1;
    // The scan goes on past the first free slot, since an existing pair of this listener and port
    // may come later.
    for (int i = 0; i < static_cast<int>(m_subscriptions.size()); ++i)
    {
        const Subscription& pair = m_subscriptions[static_cast<std::size_t>(i)];
        if (pair.listener == nullptr)
        {
            if (freeIndex < 0)
                freeIndex = i;
        }
        else if (pair.listener == listener && pair.input->port->GetName() == portName)
            return pair.input->key;
    }

    OpenMidiInput* input = FindOpenInput(portName);
    std::unique_ptr<OpenMidiInput> opened;
    if (input == nullptr)
    {
        // Opened before the table lock is taken, so a slow device does not hold up deliveries from
        // other ports, and a failure leaves the tables unchanged.
        opened = OpenDevice(portName);
        if (opened == nullptr)
            return -1;
        input = opened.get();
    }

    {
        std::lock_guard<std::mutex> table(m_tableMutex);
        // With no free slot, the old size becomes the index of the first new one: 4 full slots
        // give index 4. Resizing may move the array, which a delivery must not be walking through
        // meanwhile.
        if (freeIndex < 0)
        {
            freeIndex = static_cast<int>(m_subscriptions.size());
            m_subscriptions.resize(m_subscriptions.size() + kSubscriptionGrowth);
        }
        // Moving the unique_ptr does not move the OpenMidiInput itself, so input still points to
        // it.
        if (opened != nullptr)
            m_openInputs.push_back(std::move(opened));
        ++input->useCount;
        m_subscriptions[static_cast<std::size_t>(freeIndex)] = { listener, input };
    }
    // Only the first user starts the port, and only once its pair is in the table, so the first
    // message already finds its listener.
    if (input->useCount == 1)
        input->port->Start();
    return input->key;
}

void ZRKMidiInputs::Unsubscribe(ZRKMidiInputListener* listener, std::int32_t key)
{
    if (key == 0 || listener == nullptr)
        return;

    // Held until the function returns. closing is declared after it and so destroyed before it
    // unlocks: a new Subscribe to the same port waits until the old one is gone.
    std::lock_guard<std::mutex> change(m_changeMutex);
    std::unique_ptr<OpenMidiInput> closing;
    {
        // Once the pair is empty under this lock, no fan-out can reach the listener.
        std::lock_guard<std::mutex> table(m_tableMutex);
        // The listener is compared first: empty slots have a null input, and the non-null listener
        // keeps them from reaching s.input->key.
        auto pair = std::find_if(m_subscriptions.begin(), m_subscriptions.end(), [&](const Subscription& s) {
            return s.listener == listener && s.input->key == key;
        });
        if (pair == m_subscriptions.end())
            return;
        OpenMidiInput* input = pair->input;
        *pair = Subscription{};
        if (--input->useCount > 0)
            return;
        auto open = std::find_if(m_openInputs.begin(), m_openInputs.end(),
                                 [&](const auto& candidate) { return candidate.get() == input; });
        // Taken out before the erase, so that the port lives on until it is stopped below.
        closing = std::move(*open);
        m_openInputs.erase(open);
        // For example, 3 inputs left in a capacity of 8 ask for a shrink, while 4 do not. The
        // inputs are held by pointer, so their addresses stay the same.
        if (m_openInputs.size() < m_openInputs.capacity() / 2)
            m_openInputs.shrink_to_fit();
    }
    // Outside the table lock: closing waits for a delivery that may be waiting for it.
    closing->port->Stop();
}

// Asks the system for its present list, whether or not the port is open here.
bool ZRKMidiInputs::IsDeviceAvailable(const std::string& portName)
{
    const auto inputs = m_ports.ListInputs();
    return std::any_of(inputs.begin(), inputs.end(), [&](const auto& info) { return info.name == portName; });
}

bool ZRKMidiInputs::IsInputOpen(const std::string& portName) const
{
    std::lock_guard<std::mutex> table(m_tableMutex);
    const OpenMidiInput* input = FindOpenInput(portName);
    return input != nullptr && input->key >= 0;
}

int ZRKMidiInputs::GetUseCount(const std::string& portName) const
{
    std::lock_guard<std::mutex> table(m_tableMutex);
    const OpenMidiInput* input = FindOpenInput(portName);
    return input == nullptr ? 0 : input->useCount;
}

// Counts free slots too: Unsubscribe empties a slot but does not remove it.
int ZRKMidiInputs::GetSubscriptionCapacity() const
{
    std::lock_guard<std::mutex> table(m_tableMutex);
    return static_cast<int>(m_subscriptions.size());
}

int ZRKMidiInputs::FindSubscription(const ZRKMidiInputListener* listener, std::int32_t key) const
{
    // A null listener would match the empty slots, whose input is null as well.
    if (listener == nullptr)
        return -1;
    std::lock_guard<std::mutex> table(m_tableMutex);
    for (std::size_t i = 0; i < m_subscriptions.size(); ++i)
        if (m_subscriptions[i].listener == listener && m_subscriptions[i].input->key == key)
            return static_cast<int>(i);
    return -1;
}

// A listener must not call Subscribe, Unsubscribe or the locking queries from its callback,
// because m_tableMutex is held here and is not recursive.
void ZRKMidiInputs::HandleIncomingMidiMessage(Platform::MidiInputPort& source, const juce::MidiMessage& message)
{
    // Listeners never block, so holding the lock through the calls is short; it is what
    // keeps a listener from being called after its Unsubscribe has returned.
    std::lock_guard<std::mutex> table(m_tableMutex);
    const OpenMidiInput* input = nullptr;
    for (const auto& open : m_openInputs)
        if (open->port.get() == &source)
            input = open.get();
    // A message that waited for the lock while its port's last subscription ended is dropped here.
    if (input == nullptr)
        return;
    for (const Subscription& pair : m_subscriptions)
    {
        if (pair.input != input || pair.listener == nullptr)
            continue;
        // Caught for each listener separately, so that one that throws does not keep the message
        // from those after it.
        try
        {
            pair.listener->HandleMidiInputMessage(input->key, source, message);
        }
        catch (const std::exception& error)
        {
            // The port's thread belongs to the system; nothing may escape into it.
            MORVANE_LOG(kMidiLog, kLogError, "MIDI input listener failed: ", error.what());
        }
        catch (...)
        {
            MORVANE_LOG(kMidiLog, kLogError, "MIDI input listener failed");
        }
    }
}

} // namespace Morvane::Kelto
