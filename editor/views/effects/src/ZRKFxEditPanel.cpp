/*
 * Hosts the surface built from the panel file and holds on to the one control on it that opens the
 * kind menu. UIRebuilt finds that control and listens to it; UIAboutToRebuild and
 * onSmartComponentDeleted let it go, so m_select does not outlive the widget. A click only starts
 * the timer, and the timer callback shows the menu and reports the choice.
 */
#include "editor/views/effects/ZRKFxEditPanel.h"

#include "editor/shell/builder/FxUIBuilder.h"
#include "editor/shell/widgets/VocalFilterComponentXY.h"
#include "model/FxSlotCatalogue.h"
#include "ui/skin/ModalRunner.h"

namespace Morvane::Kelto {

using JuceMorvaneLib::DeclarativeUI::SmartComponent;

ZRKFxEditPanel::ZRKFxEditPanel(TQGuiInterface& gui, FXEditorListener* listener, int track, int slot, int kind,
                               const std::string& panelFile)
    : SmartComponent("ZRKFxEditPanel"), ISmartComponentListener("ZRKFxEditPanel"),
      m_helper(gui, kSkinFolder + panelFile, this,
               [track, slot, kind](TQGuiInterface& g, SmartComponent& root) {
                   return std::make_unique<FxUIBuilder>(g, &root, track, slot, kind);
               }),
      m_track(track), m_slot(slot), m_kind(kind), m_listener(listener)
{
    // Last in the constructor, because UIRebuilt reads m_track and m_slot and needs m_helper
    // complete.
    m_helper.BuildUI();
}

ZRKFxEditPanel::~ZRKFxEditPanel()
{
    stopTimer();
    if (m_select != nullptr)
        m_select->RemoveListener(this);
}

void ZRKFxEditPanel::UIAboutToRebuild()
{
    if (m_select != nullptr)
        m_select->RemoveListener(this);
    m_select = nullptr;
}

void ZRKFxEditPanel::UIRebuilt()
{
    auto* builder = m_helper.GetBuilder();
    m_select = dynamic_cast<SmartComponent*>(builder->GetComponent(kSelectName));
    if (m_select != nullptr)
        m_select->AddListener(this);
    if (auto* xy = dynamic_cast<VocalFilterComponentXY*>(builder->GetComponent(kVocalFilterName)))
        xy->SetEffectSlot(m_track, m_slot);
    SmartComponent* root = m_helper.GetRoot();
    addAndMakeVisible(root);
    root->toFront(false);
    setSize(root->getWidth(), root->getHeight());
}

void ZRKFxEditPanel::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    if (widget != nullptr && widget == m_select)
        startTimer(kMenuDelayMs);
}

void ZRKFxEditPanel::onSmartComponentDeleted(SmartComponent* widget)
{
    if (widget == m_select)
        m_select = nullptr;
}

void ZRKFxEditPanel::timerCallback()
{
    // One shot: a running timer would open the menu again every 50 ms. The control may have gone
    // during the delay, hence the null test.
    stopTimer();
    if (m_select == nullptr)
        return;
    juce::PopupMenu menu;
    FillFxTypeMenu(m_track, m_kind, menu, 0);
    const int chosen = JuceMorvaneLib::ModalRunner::Get().ShowMenu(
        menu, juce::PopupMenu::Options().withTargetComponent(m_select));
    // 0 is a menu closed without a choice.
    if (chosen == 0)
        return;
    // Stored before the call; nothing of this panel is touched after OnFxTypeChosen, so the owner
    // may replace the panel inside it.
    m_kind = chosen;
    if (m_listener != nullptr)
        m_listener->OnFxTypeChosen(m_track, m_slot, chosen);
}

} // namespace Morvane::Kelto
