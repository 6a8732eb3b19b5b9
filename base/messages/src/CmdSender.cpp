/*
 * Hands a UI command to the listeners registered under its low byte; listeners are held as bare
 * pointers, so one must be removed before it dies.
 */
#include "base/messages/CmdSender.h"

namespace Morvane::Kelto {

void CmdSender::AddListener(std::uint8_t command, CmdListener* listener)
{
    // A multimap inserts equal keys after the existing ones, which keeps registration order.
    m_listeners.emplace(command, listener);
}

void CmdSender::RemoveListener(std::uint8_t command, CmdListener* listener)
{
    auto [first, last] = m_listeners.equal_range(command);
    for (auto it = first; it != last; ++it)
    {
        if (it->second == listener)
        {
            // One pair goes per call, so a listener added twice stays registered once.
            m_listeners.erase(it);
            return;
        }
    }
}

void CmdSender::Send(const UICommand& record)
{
    // Command 261 (0x105) selects key 5, yet its listeners still receive 261.
    const auto key = static_cast<std::uint8_t>(record.command & 0xFF);
    auto [first, last] = m_listeners.equal_range(key);
    for (auto it = first; it != last; ++it)
        it->second->OnCommand(record.command, record.firstArgument, record.secondArgument, record.value);
}

} // namespace Morvane::Kelto
