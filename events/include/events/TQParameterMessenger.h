#pragma once

#include "base/messages/TQMessage.h"
#include "interface/ParameterIds.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Morvane {

// Views that show a kernel event of one sub-code.
class TQKernelListener
{
public:
    virtual ~TQKernelListener() = default;
    // `words` points at the event's payload words (null when there are none) and
    // `wordCount` says how many may be read; a listener refuses a record shorter than the
    // layout it expects.
    virtual void OnKernelMessage(int subCode, const std::int32_t* words, int wordCount) = 0;
};

// Views that show a parameter.
class TQParameterListener
{
public:
    virtual ~TQParameterListener() = default;
    virtual void ParameterChanged(Kelto::ParamId id, float value) = 0;
    // Values sent for id + 100000 (a second channel of the same parameter).
    virtual void SecondaryParameterChanged(Kelto::ParamId /*id*/, float /*value*/) {}
};

// Views that handle a GUI message kind. The message belongs to the messenger and is
// deleted after the call: never keep the pointer.
class TQGuiMessageListener
{
public:
    virtual ~TQGuiMessageListener() = default;
    virtual void OnGuiMessage(int kind, TQGuiMessage* message) = 0;
};

// The editor's one hub for parameter values, GUI messages and kernel events. Delivery is
// either synchronous on the calling thread or posted to the message thread as a
// TQMessage. The tables take no lock: registration, removal and synchronous delivery
// belong to the message thread; other threads only post.
class TQParameterMessenger : public juce::MessageListener
{
public:
    enum MessageType
    {
        kMessageParameter = 1,
        kMessageData = 2,
        kMessageObject = 3,
    };

    static constexpr int kSecondaryIdOffset = 100000;

    TQParameterMessenger();
    ~TQParameterMessenger() override = default;

    // A listener is held once per id or sub-code; delivery follows the set's order.
    void AddParameterListener(Kelto::ParamId id, TQParameterListener* listener);
    void RemoveParameterListener(Kelto::ParamId id, TQParameterListener* listener);
    void AddObjectListener(int subCode, TQKernelListener* listener);
    void RemoveObjectListener(int subCode, TQKernelListener* listener);
    // Calls the kernel listeners of the sub-code with the message's integer words at once;
    // the message stays the caller's.
    void NotifyObjectListeners(int subCode, const TQGuiMessage& message);

    // GUI message listeners are called in registration order; adding one twice is refused.
    void AddDataListener(int kind, TQGuiMessageListener* listener);
    void RemoveDataListener(int kind, TQGuiMessageListener* listener);
    // Delivered at once when synchronous, else posted.
    void PostData(int kind, std::unique_ptr<TQGuiMessage> message, bool synchronous);

    void PostParameterValue(Kelto::ParamId id, float value, bool synchronous);
    // The id's secondary value: its listeners hear it through SecondaryParameterChanged.
    void PostSecondaryValue(Kelto::ParamId id, float value, bool synchronous);

    // Ids of 100000 and more reach the listeners of id - 100000 as secondary values.
    void DispatchParameterValue(Kelto::ParamId id, float value);
    // Calls the kind's listeners, then frees the message.
    void DispatchData(int kind, std::unique_ptr<TQGuiMessage> message);

    void handleMessage(const juce::Message& message) override;

    // Empties the three tables: the closing editor does it before its views go, so a view
    // unregistering in its destructor finds nothing (and nothing it left behind is called).
    // Safe from inside a delivery: the delivery in progress calls no one further.
    void Clear();
    // Registrations held in all three tables.
    int GetListenerCount() const;

private:
    void DeliverKernelMessage(int subCode, const TQGuiMessage* message);

    std::map<int, std::set<TQKernelListener*>> m_objectListeners;
    std::map<int, std::set<TQParameterListener*>> m_parameterListeners;
    std::map<int, std::vector<TQGuiMessageListener*>> m_dataListeners;
};

} // namespace Morvane
