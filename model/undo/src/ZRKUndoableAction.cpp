/*
 * Reports an undoable step to the kernel as text, then refreshes the editor as far as the action's
 * GetEditorRefresh asks.
 */
#include "model/undo/ZRKUndoableAction.h"

#include "model/UIEventManagerInterface.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"

namespace Morvane::Kelto {

namespace {
constexpr int kRefreshAllViews = 16;
}

void PostViewRefresh(UIEventManagerInterface* owner, int value)
{
    // Without an owner or an editor there is nothing to refresh, so the call does nothing.
    if (owner == nullptr)
        return;
    TQGuiInterface* editor = owner->GetGuiInterface();
    if (editor == nullptr)
        return;
    SendEditorMessage(*editor, ReloadTracksMessage { value }, false);
}

void ZRKUndoableAction::NotifyChange(const juce::String& text, bool flag)
{
    if (m_owner == nullptr)
        return;
    m_owner->SendTextToKernel(text, 1, flag ? 1 : 0, 0, 0);
    switch (GetEditorRefresh())
    {
        case EditorRefresh::kNone: break;
        case EditorRefresh::kViews: PostViewRefresh(m_owner, kRefreshAllViews); break;
        case EditorRefresh::kCurrentPreset:
            // RefreshCurrentPreset is skipped without an editor, though the text has already been
            // sent.
            if (m_owner->GetGuiInterface() != nullptr)
                m_owner->RefreshCurrentPreset();
            break;
    }
}

} // namespace Morvane::Kelto
