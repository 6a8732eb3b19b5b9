#pragma once

// The small floating panel ("dialog_midi_assign", one per view) that shows and edits the MIDI
// assignment of one parameter, its target, in the current configuration: the controller that
// drives it or "UNASSIGNED", the part of the range the controller covers (MIN and MAX
// sliders), whether it is relative, and UNASSIGN. It follows the manager's assignment
// notifier (the id of a parameter whose assignment changed, -1 for any) and closes when learn
// mode goes off. A manager without those parameters (ParamId()) gets no announcements and no
// refreshes from them. Message thread only.

#include "ui/skin/IMidiAssignmentManager.h"
#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"
#include "ui/widgets/Button.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

class ParamMidiAssignDialog : public DeclarativeUI::SmartComponent,
                              public DeclarativeUI::ISmartComponentListener,
                              public DeclarativeUI::IViewControlled,
                              public juce::Button::Listener,
                              public juce::Slider::Listener
{
public:
    static constexpr int kWidth = 310;
    static constexpr int kHeight = 120;
    static constexpr const char* kComponentName = "ParamMidiAssignDialog";
    static constexpr juce::uint32 kGreyCaption = 0xFF808080u;

    // Bound to the parameters of the list that are not ParamId().
    ParamMidiAssignDialog(IMidiAssignmentManager* manager, DeclarativeUI::IParameterControllerGenerator* generator,
                          const std::vector<ParamId>& parameterIds);
    ~ParamMidiAssignDialog() override;

    // The "dialog_midi_assign" node: bound to the manager's notifier and learn-mode
    // parameters, through the builder.
    static std::unique_ptr<ParamMidiAssignDialog> Create(const DeclarativeUI::XmlNode* node, const std::string& name,
                                                         IMidiAssignmentManager* manager,
                                                         DeclarativeUI::UIBuilder& builder);

    // Every control from the target's assignment in the current configuration.
    void UpdateDialog();
    // Shows the assignment of the parameter next to the widget: the target set, the controls
    // refreshed, the dialog placed with its pointer (bottom-right corner) at the widget's
    // centre, held within its parent, and opened on top.
    void ShowForParameter(ParamId parameterId, juce::Component& widget);

    void SetTarget(ParamId parameterId) { m_target = parameterId; }
    ParamId GetTarget() const { return m_target; }
    int GetController() const { return m_controller; }
    int GetChannel() const { return m_channel; }

    void UpdateFromParameter(ParamId parameterId) override;
    void PaintComponent(juce::Graphics& g) override;
    void ResizeChildren() override;
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;

    // --- Parts, for tests ---
    Button& GetQuitButton() const { return *m_quit; }
    juce::Label& GetTitleLabel() { return m_title; }
    juce::Label& GetLearningLabel() { return m_learning; }
    juce::Label& GetParameterNameLabel() { return m_parameterName; }
    juce::Label& GetMinCaption() { return m_minCaption; }
    juce::Label& GetMaxCaption() { return m_maxCaption; }
    juce::Label& GetStatusLabel() { return m_status; }
    juce::Label& GetAssignmentLabel() { return m_assignment; }
    juce::TextButton& GetUnassignButton() { return m_unassign; }
    juce::Slider& GetMinSlider() { return m_minSlider; }
    juce::Slider& GetMaxSlider() { return m_maxSlider; }
    juce::ToggleButton& GetRelativeToggle() { return m_relative; }
    juce::BubbleMessageComponent& GetBubble() { return m_bubble; }
    // The text the bubble last showed.
    const juce::String& GetBubbleText() const { return m_bubbleText; }

private:
    void Refresh();
    void SetCaptionColour(juce::Colour colour);

    IMidiAssignmentManager* m_manager;
    ParamId m_notifierId;
    ParamId m_learnModeId;
    ParamId m_target;
    int m_controller = -1;
    int m_channel = -1;
    bool m_arrowOnRight = true;
    bool m_arrowAtBottom = true;
    // Owned by the child map.
    Button* m_quit = nullptr;
    juce::Label m_title;
    juce::Label m_learning;
    juce::Label m_parameterName;
    juce::Label m_minCaption;
    juce::Label m_maxCaption;
    juce::Label m_status;
    juce::Label m_assignment;
    juce::TextButton m_unassign;
    juce::Slider m_minSlider;
    juce::Slider m_maxSlider;
    juce::ToggleButton m_relative;
    juce::BubbleMessageComponent m_bubble { 150 };
    juce::String m_bubbleText;
};

// The view's shared "dialog_midi_assign", owned by the builder; null when the skin has none.
ParamMidiAssignDialog* GetMidiAssignDialog(const DeclarativeUI::UIBuilder& builder);

} // namespace Morvane::JuceMorvaneLib
