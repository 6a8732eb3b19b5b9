#pragma once

// The editor's root content view: the panels and bars every tab shows. Until the panels land
// it is a black area; the editor reaches it only through the calls below.

#include "base/messages/TQGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane {
class MorvanePreset;
}

namespace Morvane::Kelto {

class UIToUICmdSender;

class ZRKContentComponent : public juce::Component
{
public:
    ZRKContentComponent(TQGuiInterface& gui, UIToUICmdSender* commands);
    ~ZRKContentComponent() override;

    void paint(juce::Graphics& g) override;

    // The kit preset made current, or refreshed in place.
    virtual void RefreshPreset(MorvanePreset* preset);
    // The main panel built again for the controller-GUI kind now set.
    virtual void RebuildMainPanel();
    // The third key-in word.
    virtual void RunHiddenAction();

    UIToUICmdSender* GetCmdSender() const { return m_commands; }
    int GetMainPanelRebuildCount() const { return m_mainPanelRebuilds; }
    MorvanePreset* GetShownPreset() const { return m_preset; }

private:
    UIToUICmdSender* m_commands;
    MorvanePreset* m_preset = nullptr;
    int m_mainPanelRebuilds = 0;
};

} // namespace Morvane::Kelto
