/*
 * Builds the four destination rows of a knob and the buttons that choose which destination the
 * knob's unit follows. The rows do the editing of the assignment table; the panel only aims them
 * at an instrument and knob and shows or hides them by engine type. The chosen destination lives
 * in a parameter per instrument and knob, read at construction and written by buttonClicked. The
 * panel stores the knob but not the instrument, so a click looks up the selected instrument
 * afresh.
 */
#include "editor/instrument/assign/ZRKParameterAssignPanel.h"

#include "editor/shell/core/EditorIndices.h"

#include "base/messages/TQGuiInterface.h"
#include "interface/ParameterIds.h"

#include <cmath>

namespace Morvane::Kelto {

using namespace KnobAssign;

namespace {

constexpr int kRadioGroup = 1;
constexpr int kPhysicalModel = 2;

int KnobOf(int knob)
{
    return knob >= 0 && knob < kKnobs ? knob : 0;
}

int InstrumentOf(int instrument)
{
    return EditorIndex(EditorIndexKind::kPad, instrument).value_or(0);
}

juce::String PanelName(int instrument, int knob)
{
    return "Assign Instrument " + juce::String(instrument + 1) + " Parameter " + juce::String(knob + 1);
}

} // namespace

std::string ZRKParameterAssignPanel::BackgroundPath(int knob)
{
    return "Resources/GUI/Images/modular/Macro" + std::to_string(KnobOf(knob) + 1) + "Group.png";
}

// The base class is constructed before m_knob, so the title is made from KnobOf(knob) and not from
// the member. Instrument 2 and knob 1 give "Assign Instrument 3 Parameter 2".
ZRKParameterAssignPanel::ZRKParameterAssignPanel(TQGuiInterface* gui, ZRKPresetChunkManager* chunks,
                                                 JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* controllers,
                                                 int instrument, int knob)
    : SmartComponent(PanelName(InstrumentOf(instrument), KnobOf(knob)).toStdString()), m_gui(gui), m_knob(KnobOf(knob))
{
    const int i = InstrumentOf(instrument);
    for (int d = 0; d < kDestinations; ++d)
    {
        auto& unit = m_units[static_cast<std::size_t>(d)];
        unit = std::make_unique<juce::ToggleButton>("Unit");
        unit->setRadioGroupId(kRadioGroup);
        unit->addListener(this);
        auto& row = m_rows[static_cast<std::size_t>(d)];
        row = std::make_unique<ZRKParameterAssignSlide>(gui, chunks, controllers, i, m_knob, d);
        addAndMakeVisible(*row);
    }
    if (m_gui != nullptr)
    {
        // Six of these parameters follow each other per instrument: instrument 2, knob 4 is at
        // offset 6 * 2 + 4 = 16.
        const float selected = m_gui->GetParameterValue(ParamId::Instrument1Knob1Destination + 6 * i + m_knob);
        // The check comes before the cast because converting a NaN or negative float to an index
        // is undefined. A fraction is cut off, so 2.7 selects button 2.
        if (std::isfinite(selected) && selected >= 0.0f && selected < kDestinations)
            m_units[static_cast<std::size_t>(selected)]->setToggleState(true, juce::dontSendNotification);
    }
    // ResizeChildren dereferences all four rows, so they are made before the panel gets its size.
    setSize(kWidth, kHeight);
}

ZRKParameterAssignPanel::~ZRKParameterAssignPanel()
{
    for (auto& unit : m_units)
        unit->removeListener(this);
}

void ZRKParameterAssignPanel::SetInstrument(int instrument, int knob)
{
    const int i = InstrumentOf(instrument);
    m_knob = KnobOf(knob);
    const float type = m_gui != nullptr ? m_gui->GetParameterValue(ParamId::PadType1 + i) : 0.0f;
    // The type is truncated, so 2.6 also counts as type 2. A value that is not finite leaves the
    // rows shown.
    const bool shown = !std::isfinite(type) || std::trunc(type) != kPhysicalModel;
    for (int d = 0; d < kDestinations; ++d)
    {
        auto& row = *m_rows[static_cast<std::size_t>(d)];
        row.LoadAssignment(i, m_knob, d);
        row.setVisible(shown);
    }
    SetBackgroundImagePath(BackgroundPath(m_knob));
    ReloadSkin({});
}

void ZRKParameterAssignPanel::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    // Rows start at y = 24, 43, 62 and 81, leaving one pixel between them at a height of 18.
    for (int d = 0; d < kDestinations; ++d)
        m_rows[static_cast<std::size_t>(d)]->setBounds(9, 24 + 19 * d, 452, 18);
}

void ZRKParameterAssignPanel::buttonClicked(juce::Button* button)
{
    if (m_gui == nullptr)
        return;
    for (int d = 0; d < kDestinations; ++d)
    {
        if (button != m_units[static_cast<std::size_t>(d)].get())
            continue;
        const auto shown = EditorIndexFromNormalised(EditorIndexKind::kPad,
                                                     m_gui->GetParameterValue(ParamId::SelectedInstrument));
        if (shown)
            m_gui->SetParameterValue(ParamId::Instrument1Knob1Destination + 6 * *shown + m_knob, static_cast<float>(d),
                                     TQGuiInterface::kEchoToViews);
        return;
    }
}

} // namespace Morvane::Kelto
