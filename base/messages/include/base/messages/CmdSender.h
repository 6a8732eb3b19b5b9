#pragma once

#include <cstdint>
#include <map>

namespace Morvane::Kelto {

// One command passed between parts of the user interface. Only the low 8 bits of
// `command` select the listeners; the full value reaches them.
struct UICommand
{
    std::uint16_t command = 0;
    std::uint16_t firstArgument = 0;
    std::uint16_t secondArgument = 0;
    float value = 0.0f;
};

class CmdListener
{
public:
    virtual ~CmdListener() = default;
    virtual void OnCommand(std::uint16_t command, std::uint16_t firstArgument, std::uint16_t secondArgument,
                           float value) = 0;
};

// A synchronous publish-subscribe bus used on the message thread only. Listeners are not
// owned and must remove themselves before they are destroyed; a listener must not add or
// remove pairs of the command number being sent while it is called.
class CmdSender
{
public:
    CmdSender() = default;
    CmdSender(const CmdSender&) = delete;
    CmdSender& operator=(const CmdSender&) = delete;

    // The same listener may be added several times and for several numbers; pairs of one
    // number are called in the order they were added.
    virtual void AddListener(std::uint8_t command, CmdListener* listener);
    // Removes the first pair of that number with that listener, if any.
    virtual void RemoveListener(std::uint8_t command, CmdListener* listener);
    // Calls every listener of the record's number (low 8 bits) with the record's fields.
    virtual void Send(const UICommand& record);
    virtual ~CmdSender() = default;

private:
    std::multimap<std::uint8_t, CmdListener*> m_listeners;
};

// The processor's bus between user-interface parts; behaves as CmdSender.
class UIToUICmdSender : public CmdSender
{
};

} // namespace Morvane::Kelto
