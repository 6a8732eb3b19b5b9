#include "editor/instrument/physical/ZRKPhysicalPart.h"

#include "base/messages/TQGuiInterface.h"

#include <algorithm>

namespace Morvane::Kelto {

ZRKPhysicalPart::ZRKPhysicalPart(TQGuiInterface& gui, ZRKPresetFilterManager* filterManager)
    : m_gui(gui), m_filterManager(filterManager)
{
    for (auto& slider : m_firstValues)
        slider = std::make_unique<juce::Slider>();
    for (auto& slider : m_secondValues)
        slider = std::make_unique<juce::Slider>();
}

ZRKPhysicalPart::~ZRKPhysicalPart() = default;

void ZRKPhysicalPart::SetPreset(MorvanePreset* preset) { m_preset = preset; }
void ZRKPhysicalPart::Refresh()
{
    (void)m_gui;
    (void)m_filterManager;
}
juce::Slider& ZRKPhysicalPart::GetValueSlider(int parameter, int k)
{
    auto& row = parameter == 0 ? m_firstValues : m_secondValues;
    return *row[static_cast<std::size_t>(std::clamp(k, 0, kValues - 1))];
}
void ZRKPhysicalPart::buttonClicked(juce::Button*) {}
void ZRKPhysicalPart::sliderValueChanged(juce::Slider*) {}
void ZRKPhysicalPart::sliderDragEnded(juce::Slider*) {}
void ZRKPhysicalPart::resized() {}

} // namespace Morvane::Kelto
