/*
 * Forwards kernel listener registrations to the GUI interface, narrowing the kind the same way on
 * add and remove; without an interface both do nothing.
 */
#include "editor/shell/panels/UIEventSender.h"

#include "base/messages/TQGuiInterface.h"

namespace Morvane::Kelto {

void UIEventSender::AddKernelListener(int kind, TQKernelListener* listener)
{
    if (m_gui != nullptr)
        m_gui->AddKernelListener(NarrowKind(kind), listener);
}

void UIEventSender::RemoveKernelListener(int kind, TQKernelListener* listener)
{
    if (m_gui != nullptr)
        m_gui->RemoveKernelListener(NarrowKind(kind), listener);
}

} // namespace Morvane::Kelto
