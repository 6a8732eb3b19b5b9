#pragma once

// The first base of the product's panels and sections: what they reach the rest of the
// plug-in through (the GUI interface), the blink timer they hand on to the sections that
// follow the play position, and a context pointer handed on unread (every view passes null).
// Nothing here is owned. Message thread only.

#include <cstdint>

namespace Morvane {
class TQGuiInterface;
class TQKernelListener;
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKTimer;

class UIEventSender
{
public:
    UIEventSender(TQGuiInterface* gui, ZRKTimer* timer, void* context) : m_gui(gui), m_timer(timer), m_context(context)
    {
    }
    virtual ~UIEventSender() = default;

    UIEventSender(const UIEventSender&) = delete;
    UIEventSender& operator=(const UIEventSender&) = delete;

    // The GUI interface's registrations, with the kind narrowed to 16 bits as the kernel's
    // sub-codes are (70000 registers 4464).
    void AddKernelListener(int kind, TQKernelListener* listener);
    void RemoveKernelListener(int kind, TQKernelListener* listener);

    static int NarrowKind(int kind) { return static_cast<std::int16_t>(kind); }

    TQGuiInterface* GetGui() const { return m_gui; }
    ZRKTimer* GetTimer() const { return m_timer; }
    void* GetContext() const { return m_context; }

protected:
    TQGuiInterface* m_gui;
    ZRKTimer* m_timer;
    void* m_context;
};

} // namespace Morvane::Kelto
