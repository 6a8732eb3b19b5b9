#include "editor/shell/core/ZRKContentComponent.h"

namespace Morvane::Kelto {

ZRKContentComponent::ZRKContentComponent(TQGuiInterface& /*gui*/, UIToUICmdSender* commands) : m_commands(commands)
{
    setOpaque(true);
}

ZRKContentComponent::~ZRKContentComponent() = default;

void ZRKContentComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}

void ZRKContentComponent::RefreshPreset(MorvanePreset* preset)
{
    m_preset = preset;
}

void ZRKContentComponent::RebuildMainPanel()
{
    ++m_mainPanelRebuilds;
    repaint();
}

void ZRKContentComponent::RunHiddenAction() {}

} // namespace Morvane::Kelto
