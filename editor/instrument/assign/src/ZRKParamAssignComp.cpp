/*
 * Shows one knob with its name and keeps that name in the current preset. The name is read from
 * the preset through the filter manager, formatted for display and put in the label without a
 * notification; an edit by the user comes back through labelTextChanged and is stored under the
 * same instrument and attribute key. The instrument index selects both the knob's content and the
 * name, so SetInstrument updates the two together. The filter manager may be null, in which case
 * no name is read or stored.
 */
#include "editor/instrument/assign/ZRKParamAssignComp.h"

#include "editor/instrument/assign/KnobAssignmentTable.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/widgets/ZRKAssignedParameterKnob.h"

#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"

namespace Morvane::Kelto {

// m_knobIndex is declared before m_label, so it is already set when the label's name is built from
// it; reordering the members would break that.
ZRKParamAssignComp::ZRKParamAssignComp(TQGuiInterface* gui, ZRKPresetChunkManager* chunks,
                                       ZRKPresetFilterManager* filterManager, int instrument, int knob,
                                       JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* builder,
                                       const std::string& stripImagePath, int frameCount)
    : SmartComponent("ZRKParamAssignComp"), m_filterManager(filterManager),
      m_instrument(EditorIndex(EditorIndexKind::kPad, instrument).value_or(0)),
      m_knobIndex(knob >= 0 && knob < KnobAssign::kKnobs ? knob : 0),
      m_label("ZRKParamAssignComp_label_" + juce::String(m_knobIndex))
{
    m_knob = std::make_unique<ZRKAssignedParameterKnob>(gui, chunks, filterManager, m_instrument, m_knobIndex, builder,
                                                        stripImagePath, frameCount);
    // The owner hears presses on the knob and the name as presses on this component.
    m_knob->addMouseListener(this, true);
    // Unlike the knob, the label passes on only its own mouse events, not those of nested children
    // such as the text editor it opens for renaming.
    m_label.addMouseListener(this, false);
    addAndMakeVisible(*m_knob);
    m_label.setJustificationType(juce::Justification::centred);
    m_label.setFont(ZRKFonts::GetInstance()->GetSecondFont().withHeight(12.0f));
    m_label.setColour(juce::Label::textColourId, juce::Colours::white);
    // A default name ("Parameter 6") is wider than the knob: narrowed letters, not "Para...".
    // Knobs stand 50 pixels apart in the studio's strip: a gap each side keeps neighbouring
    // names apart, and "Parameter 6" fits squeezed.
    m_label.setBorderSize(juce::BorderSize<int>(0, 3, 0, 3));
    m_label.setMinimumHorizontalScale(0.6f);
    m_label.addListener(this);
    addAndMakeVisible(m_label);
    m_knob->ShowKnob(m_instrument);
    ShowName();
    // Registered last, because a notice changes the label and that must be set up by then. The
    // manager has to outlive this component, whose destructor calls it again.
    if (m_filterManager != nullptr)
        m_filterManager->AddListener(this);
}

ZRKParamAssignComp::~ZRKParamAssignComp()
{
    if (m_filterManager != nullptr)
        m_filterManager->RemoveListener(this);
    m_label.removeListener(this);
}

juce::String ZRKParamAssignComp::StoredName() const
{
    ZRKPreset* preset = m_filterManager != nullptr ? m_filterManager->GetCurrentProductPreset() : nullptr;
    return preset != nullptr ? preset->GetInstrumentAttribute(m_instrument, AttributeKey(m_knobIndex)) : juce::String();
}

void ZRKParamAssignComp::ShowName()
{
    juce::String name = StoredName();
    if (name.isEmpty())
        name = "Parameter " + juce::String(m_knobIndex + 1);
    // Silent on purpose: a notification would reach labelTextChanged, which would store the
    // default "Parameter 6" in the preset as if the user had typed it.
    m_label.setText(FormatParameterDisplayName(name), juce::dontSendNotification);
}

void ZRKParamAssignComp::SetInstrument(int instrument)
{
    const auto index = EditorIndex(EditorIndexKind::kPad, instrument);
    if (!index)
        return;
    // Must be set before ShowName, since StoredName looks the attribute up with m_instrument.
    m_instrument = *index;
    m_knob->ShowKnob(m_instrument);
    ShowName();
}

void ZRKParamAssignComp::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    m_knob->setTopLeftPosition((getWidth() - m_knob->getWidth()) / 2, 0);
    m_label.setBounds(0, getHeight() - kLabelHeight, getWidth(), kLabelHeight);
}

void ZRKParamAssignComp::labelTextChanged(juce::Label* label)
{
    if (label != &m_label)
        return;
    // Formatted before the empty check and before storing, so the preset receives the formatted
    // text, not the raw typing.
    const juce::String name = FormatParameterDisplayName(m_label.getText());
    ZRKPreset* preset = m_filterManager != nullptr ? m_filterManager->GetCurrentProductPreset() : nullptr;
    if (name.isEmpty())
    {
        // A knob keeps a name: the stored one comes back.
        m_label.setText(StoredName(), juce::dontSendNotification);
        return;
    }
    if (preset != nullptr)
        preset->SetInstrumentAttribute(m_instrument, AttributeKey(m_knobIndex), name, true);
}

void ZRKParamAssignComp::OnFilterManagerNotification(int type, int, int, void*)
{
    if (type == kPresetChangedNotice)
        m_label.setText(StoredName(), juce::dontSendNotification);
}

} // namespace Morvane::Kelto
