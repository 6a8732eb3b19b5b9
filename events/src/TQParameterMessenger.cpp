#include "events/TQParameterMessenger.h"

#include <algorithm>
#include <memory>

namespace Morvane {

namespace {

// A posted GUI message. When it never reaches the messenger (the editor closed first),
// its record is freed with it; once delivered, the dispatch owns the record.
class PostedDataMessage : public TQMessage
{
public:
    PostedDataMessage(int kind, std::unique_ptr<TQGuiMessage> data)
        : TQMessage(TQParameterMessenger::kMessageData, kind, 0, data.get()), m_data(std::move(data))
    {
    }

    std::unique_ptr<TQGuiMessage> HandOver() const { return std::move(m_data); }

private:
    // Handed over from handleMessage, which sees the message as const.
    mutable std::unique_ptr<TQGuiMessage> m_data;
};

template <class Listener>
bool IsListed(const std::set<Listener*>& listeners, Listener* listener)
{
    return listeners.contains(listener);
}

template <class Listener>
bool IsListed(const std::vector<Listener*>& listeners, Listener* listener)
{
    return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
}

// Listeners may add or remove registrations while being called: walk a snapshot and skip
// whoever left the table meanwhile.
template <class Container, class Call>
void CallEach(const std::map<int, Container>& table, int key, Call call)
{
    const auto entry = table.find(key);
    if (entry == table.end())
        return;
    const std::vector<typename Container::value_type> snapshot(entry->second.begin(), entry->second.end());
    for (auto* listener : snapshot)
    {
        const Container& current = entry->second; // map entries are never erased
        if (IsListed(current, listener))
            call(*listener);
    }
}

} // namespace

TQParameterMessenger::TQParameterMessenger()
{
    // JUCE makes a listener's weak-reference master when the first message is posted to it;
    // two threads posting their first messages at once would each make one (one leaks, and
    // the messages holding it would still reach a destroyed messenger). Made here, before
    // any other thread can post.
    const juce::WeakReference<juce::MessageListener> master(this);
}

void TQParameterMessenger::AddParameterListener(Kelto::ParamId id, TQParameterListener* listener)
{
    m_parameterListeners[id].insert(listener);
}

void TQParameterMessenger::RemoveParameterListener(Kelto::ParamId id, TQParameterListener* listener)
{
    if (const auto entry = m_parameterListeners.find(id); entry != m_parameterListeners.end())
        entry->second.erase(listener);
}

void TQParameterMessenger::AddObjectListener(int subCode, TQKernelListener* listener)
{
    m_objectListeners[subCode].insert(listener);
}

void TQParameterMessenger::RemoveObjectListener(int subCode, TQKernelListener* listener)
{
    if (const auto entry = m_objectListeners.find(subCode); entry != m_objectListeners.end())
        entry->second.erase(listener);
}

void TQParameterMessenger::AddDataListener(int kind, TQGuiMessageListener* listener)
{
    auto& listeners = m_dataListeners[kind];
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void TQParameterMessenger::RemoveDataListener(int kind, TQGuiMessageListener* listener)
{
    const auto entry = m_dataListeners.find(kind);
    if (entry == m_dataListeners.end())
        return;
    auto& listeners = entry->second;
    if (const auto it = std::find(listeners.begin(), listeners.end(), listener); it != listeners.end())
        listeners.erase(it);
}

void TQParameterMessenger::DeliverKernelMessage(int subCode, const TQGuiMessage* message)
{
    const std::int32_t* words = nullptr;
    int wordCount = 0;
    if (message != nullptr && !message->m_ints.empty())
    {
        words = message->m_ints.data();
        wordCount = static_cast<int>(message->m_ints.size());
    }
    CallEach(m_objectListeners, subCode,
             [&](TQKernelListener& listener) { listener.OnKernelMessage(subCode, words, wordCount); });
}

void TQParameterMessenger::NotifyObjectListeners(int subCode, const TQGuiMessage& message)
{
    DeliverKernelMessage(subCode, &message);
}

void TQParameterMessenger::PostParameterValue(Kelto::ParamId id, float value, bool synchronous)
{
    if (synchronous)
        DispatchParameterValue(id, value);
    else
        postMessage(new TQMessage(kMessageParameter, id, TQMessage::FloatBits(value), nullptr));
}

void TQParameterMessenger::PostSecondaryValue(Kelto::ParamId id, float value, bool synchronous)
{
    if (synchronous)
    {
        CallEach(m_parameterListeners, id,
                 [&](TQParameterListener& listener) { listener.SecondaryParameterChanged(id, value); });
        return;
    }
    // A posted message carries one id word: the secondary channel travels as the id moved up.
    postMessage(new TQMessage(kMessageParameter, id.value + kSecondaryIdOffset, TQMessage::FloatBits(value), nullptr));
}

void TQParameterMessenger::PostData(int kind, std::unique_ptr<TQGuiMessage> message, bool synchronous)
{
    if (synchronous)
        DispatchData(kind, std::move(message));
    else
        postMessage(new PostedDataMessage(kind, std::move(message)));
}

void TQParameterMessenger::DispatchParameterValue(Kelto::ParamId id, float value)
{
    if (id >= kSecondaryIdOffset)
    {
        const Kelto::ParamId reduced = id - kSecondaryIdOffset;
        CallEach(m_parameterListeners, reduced,
                 [&](TQParameterListener& listener) { listener.SecondaryParameterChanged(reduced, value); });
    }
    else
    {
        CallEach(m_parameterListeners, id, [&](TQParameterListener& listener) { listener.ParameterChanged(id, value); });
    }
}

void TQParameterMessenger::DispatchData(int kind, std::unique_ptr<TQGuiMessage> message)
{
    CallEach(m_dataListeners, kind,
             [&](TQGuiMessageListener& listener) { listener.OnGuiMessage(kind, message.get()); });
}

void TQParameterMessenger::handleMessage(const juce::Message& message)
{
    const auto* tq = dynamic_cast<const TQMessage*>(&message);
    if (tq == nullptr)
        return;
    switch (tq->GetType())
    {
    case kMessageParameter:
        DispatchParameterValue(Kelto::ParamId{tq->GetId()}, tq->GetFloatValue());
        break;
    case kMessageData:
        if (const auto* posted = dynamic_cast<const PostedDataMessage*>(tq))
            DispatchData(tq->GetId(), posted->HandOver());
        else
            // A plain message of this type hands its record to the messenger.
            DispatchData(tq->GetId(), std::unique_ptr<TQGuiMessage>(static_cast<TQGuiMessage*>(tq->GetData())));
        break;
    case kMessageObject:
        DeliverKernelMessage(tq->GetId(), static_cast<const TQGuiMessage*>(tq->GetData()));
        break;
    default:
        break;
    }
}

void TQParameterMessenger::Clear()
{
    // Entries are emptied, never erased: a delivery in progress holds a reference to one.
    for (auto& entry : m_objectListeners)
        entry.second.clear();
    for (auto& entry : m_parameterListeners)
        entry.second.clear();
    for (auto& entry : m_dataListeners)
        entry.second.clear();
}

int TQParameterMessenger::GetListenerCount() const
{
    std::size_t count = 0;
    for (const auto& entry : m_objectListeners)
        count += entry.second.size();
    for (const auto& entry : m_parameterListeners)
        count += entry.second.size();
    for (const auto& entry : m_dataListeners)
        count += entry.second.size();
    return static_cast<int>(count);
}

} // namespace Morvane
