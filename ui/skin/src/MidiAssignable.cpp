/*
 * Lets a widget be assigned to a MIDI controller: it hides a small label in the widget and picks
 * the overlay drawn while the manager is learning. Init must succeed first; until then
 * PaintLearnOverlay returns false.
 */
#include "ui/skin/MidiAssignable.h"

#include "ui/skin/IMidiAssignmentManager.h"
#include "ui/skin/IParameterController.h"
#include "ui/skin/SmartComponent.h"

#include "base/core/Exception.h"

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kAssignableSource = "jucemorvanelib/src/midiassignable";
constexpr int kLabelHeight = 15;
constexpr float kLabelFontHeight = 10.0f;
// Opaque ARGB values; the overlay halves their alpha.
constexpr juce::uint32 kAssignedColour = 0xFFFF0000u;
constexpr juce::uint32 kUnassignedColour = 0xFF8A2BE2u;

} // namespace

MidiAssignable::MidiAssignable() = default;

MidiAssignable::~MidiAssignable() = default;

void MidiAssignable::Init(IMidiAssignmentManager* manager, DeclarativeUI::SmartComponent* widget,
                          IParameterController* controller)
{
    // A null widget throws, whereas a null or refusing controller below just returns without
    // making a label.
    if (widget == nullptr)
        throw CException("Cannot have a parent null", kAssignableSource, __LINE__);
    if (controller == nullptr || !controller->IsMidiAssignable(manager, widget, controller))
        return;
    m_assignable = true;
    m_manager = manager;
    m_widget = widget;
    // Deleting a former label also takes it out of its JUCE parent.
    m_label.reset();
    m_label = std::make_unique<DeclarativeUI::SmartComponent>("MidiCCLabel");
    m_label->SetFont(m_label->GetFont().withHeight(kLabelFontHeight));
    m_label->SetTextColour(juce::Colours::black);
    m_label->setColour(juce::Label::textColourId, juce::Colours::black);
    // A strip along the bottom edge: in a widget 60 high it starts at y = 45.
    m_label->setBounds(0, widget->getHeight() - kLabelHeight, widget->getWidth(), kLabelHeight);
    m_label->setInterceptsMouseClicks(false, false);
    // Added without being made visible, and still owned by m_label.
    widget->addChildComponent(m_label.get());
}

bool MidiAssignable::PaintLearnOverlay(juce::Graphics& g) const
{
    if (!m_assignable || m_manager == nullptr || !m_manager->IsLearning() || m_widget == nullptr ||
        !m_widget->isEnabled())
        return false;
    if (m_selected)
    {
        g.setColour(juce::Colours::black);
        g.drawRoundedRectangle(1.0f, 1.0f, static_cast<float>(m_widget->getWidth() - 1),
                               static_cast<float>(m_widget->getHeight() - 1), 1.0f, 2.0f);
    }
    // Set last, since the frame above leaves black as the current colour. Nothing is filled here:
    // true tells the caller that the colour is ready.
    g.setColour(juce::Colour(m_controller != -1 ? kAssignedColour : kUnassignedColour).withAlpha(0.5f));
    return true;
}

} // namespace Morvane::JuceMorvaneLib
