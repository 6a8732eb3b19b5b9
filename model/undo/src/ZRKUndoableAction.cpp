#include "model/undo/ZRKUndoableAction.h"

#include "model/UIEventManagerInterface.h"

#include "base/messages/TQGuiInterface.h"

namespace Morvane::Kelto {

namespace {
constexpr int kViewRefreshCode = 0;
constexpr int kRefreshAllViews = 16;
}

void PostViewRefresh(UIEventManagerInterface* owner, int value)
{
    if (owner == nullptr)
        return;
    TQGuiInterface* editor = owner->GetGuiInterface();
    if (editor == nullptr)
        return;
    auto message = std::make_unique<TQGuiMessage>(TQGuiMessage::Values::kInteger, 1);
    message->m_ints[0] = value;
    editor->SendGuiMessage(kViewRefreshCode, std::move(message), false);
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
            if (m_owner->GetGuiInterface() != nullptr)
                m_owner->RefreshCurrentPreset();
            break;
    }
}

} // namespace Morvane::Kelto
