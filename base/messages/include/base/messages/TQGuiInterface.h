#pragma once

// What the editor offers the rest of the plug-in: GUI messages to its views and the
// parameter values as the views see them. The editor implements it; the model and the event
// managers hold it only while an editor is open.

#include "base/messages/TQMessage.h"

#include <memory>

namespace Morvane {

class TQGuiInterface
{
public:
    // Bits of SetParameterValue's flags.
    enum ParameterFlags : int
    {
        kEchoToViews = 1,        // the value then reaches the views' parameter listeners
        kSendToEngine = 2,       // also sent to the engine as a parameter command
        kEngineOption0 = 4,
        kEngineOption1 = 8,
        kEchoAtOnce = 16,        // the echo is delivered inside the call, not posted
        kUserEdit = kEchoToViews | kSendToEngine | kEngineOption0 | kEngineOption1,
    };

    virtual ~TQGuiInterface() = default;
    // now: the kind's listeners get the message at once, in registration order; else it is
    // posted and delivered on the message thread. Deleted after the last listener, or at
    // once when the kind has none.
    virtual void SendGuiMessage(int kind, std::unique_ptr<TQGuiMessage> message, bool now) = 0;
    virtual void SetParameterValue(int id, float value, int flags) = 0;
    virtual float GetParameterValue(int id) = 0;
};

} // namespace Morvane
