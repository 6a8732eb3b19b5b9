/*
 * Stacks one slider per instrument in the same place and shows just the selected one, so changing
 * the instrument swaps sliders and rebinds nothing. At construction each slider gets the value and
 * motion parameters of its instrument for this knob's slot.
 */
#include "editor/shell/widgets/ZRKAssignedParameterKnob.h"

#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"
#include "interface/ParameterIds.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"

namespace Morvane::Kelto {

using namespace JuceMorvaneLib::DeclarativeUI;

namespace {

bool IsInstrument(int instrument)
{
    return instrument >= 0 && instrument < ZRKAssignedParameterKnob::kInstruments;
}

} // namespace

ParamId ZRKAssignedParameterKnob::ParameterId(int slot, int instrument)
{
    // Knobs 1-3 and 4-6 are two blocks of three runs of sixteen.
    const ParamId first = slot < 3 ? ParamId::Instrument1Param1 + 16 * slot : ParamId::Instrument1Param4 + 16 * (slot - 3);
    // Slot 4 with instrument 2 gives Instrument1Param4 + 16 + 2.
    return first + instrument;
}

ParamId ZRKAssignedParameterKnob::MotionParameterId(int slot, int instrument)
{
    // Motion ids run on through all slots without the split after the third: slot 4 with
    // instrument 2 is 64 + 2 = 66 past the first.
    return ParamId::Instrument1Param1Motion + 16 * slot + instrument;
}

// An instrument or slot out of range falls back to 0, so m_shown is a valid index into m_sliders
// from the start.
ZRKAssignedParameterKnob::ZRKAssignedParameterKnob(TQGuiInterface* gui, ZRKPresetChunkManager* chunks,
                                                   ZRKPresetFilterManager* filterManager, int shownInstrument,
                                                   int slot, IParameterControllerGenerator* builder,
                                                   const std::string& stripImagePath, int frameCount)
    : SmartComponent("ZRKAssignedParameterKnob"), m_gui(gui), m_chunks(chunks), m_filterManager(filterManager),
      m_shown(IsInstrument(shownInstrument) ? shownInstrument : 0), m_slot(slot >= 0 && slot < kSlots ? slot : 0)
{
    SliderStyle style;
    style.imagePath = stripImagePath;
    style.frameCount = frameCount;
    const JuceMorvaneLib::SliderAttributes attributes = style.ToAttributes();
    // Another kind of generator, or none, gives null here, and the sliders then go without
    // tooltips.
    auto* skinBuilder = dynamic_cast<UIBuilder*>(builder);
    JuceMorvaneLib::ParamTooltipManager* tooltips =
        skinBuilder != nullptr ? skinBuilder->GetParamTooltipManager() : nullptr;
    for (int i = 0; i < kInstruments; ++i)
    {
        auto& slider = m_sliders[static_cast<size_t>(i)];
        slider = std::make_unique<SliderAutomatableAndMIDIAssinable>(
            "SubZRKAssignedParameterKnob" + std::to_string(i), attributes, builder, ParameterId(m_slot, i),
            MotionParameterId(m_slot, i), gui);
        if (tooltips != nullptr)
            tooltips->AddComponent(slider.get(), slider.get());
        addChildComponent(*slider);
    }
    // The sliders share the same attributes, so the first one's size serves for the knob.
    setSize(m_sliders[0]->getWidth(), m_sliders[0]->getHeight());
    m_sliders[static_cast<size_t>(m_shown)]->setVisible(true);
}

ZRKAssignedParameterKnob::~ZRKAssignedParameterKnob() = default;

void ZRKAssignedParameterKnob::ShowKnob(int instrument)
{
    // A pad index from outside (a message, a parameter) may be anything: only the sixteen
    // instruments have a slider.
    if (!IsInstrument(instrument))
        return;
    // m_shown still names the old slider here, so hiding must come before the assignment.
    m_sliders[static_cast<size_t>(m_shown)]->setVisible(false);
    m_shown = instrument;
    m_sliders[static_cast<size_t>(m_shown)]->setVisible(true);
}

void ZRKAssignedParameterKnob::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    // Hidden sliders are resized too, so a later ShowKnob only has to change visibility.
    for (auto& slider : m_sliders)
        slider->setBounds(getLocalBounds());
}

} // namespace Morvane::Kelto
