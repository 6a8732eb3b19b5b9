/*
 * Shows and edits the MIDI controller assigned to one parameter, in a small pop-up with a pointer
 * at one corner. ShowForParameter sets the target and places the box, UpdateDialog pulls the
 * assignment from the manager into the widgets, and the button and slider callbacks push changes
 * back. Two bound parameters steer it from outside: the notifier asks for a refresh, and learn
 * mode falling to zero closes it. The callbacks rely on the controller and channel that
 * UpdateDialog last fetched, where a controller of -1 means unassigned.
 */
#include "ui/preset/ParamMidiAssignDialog.h"

#include "ui/skin/ImageManager.h"
#include "ui/skin/PreferencesManager.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kAssertSource = "parammidiassigndialog";
// The body is drawn this far inside the component on all sides, which leaves room for the pointer
// to reach out to the component's corner.
constexpr float kMargin = 10.0f;
constexpr float kPointer = 10.0f;
constexpr float kHeaderHeight = 19.0f;

// Drops default ids, so that a parameter the manager does not provide is not bound. The result may
// be empty, which the constructor allows for with EmptyListAccepted.
std::vector<ParamId> BoundIds(const std::vector<ParamId>& ids)
{
    std::vector<ParamId> bound;
    for (const ParamId id : ids)
        if (id != ParamId())
            bound.push_back(id);
    return bound;
}

void SetUpSlider(juce::Slider& slider)
{
    slider.setSliderStyle(juce::Slider::LinearVertical);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // An interval of zero makes the slider continuous. The positions are turned into MIDI values
    // only when they are written to the configuration.
    slider.setRange(0.0, 1.0, 0.0);
}

} // namespace

// Without a manager both stored ids stay at their default. UpdateFromParameter discards default
// ids before it compares, so they cannot match by accident.
ParamMidiAssignDialog::ParamMidiAssignDialog(IMidiAssignmentManager* manager,
                                             DeclarativeUI::IParameterControllerGenerator* generator,
                                             const std::vector<ParamId>& parameterIds)
    : SmartComponent("Midi_Assignment_Dialog"),
      ISmartComponentListener("Midi_Assignment_Dialog_Listener"),
      IViewControlled(generator, BoundIds(parameterIds), this, EmptyListAccepted {}),
      m_manager(manager),
      m_notifierId(manager != nullptr ? manager->GetAssignmentNotifierParamId() : ParamId()),
      m_learnModeId(manager != nullptr ? manager->GetLearnModeParamId() : ParamId()),
      m_title({}, "MIDI Control Setup"),
      m_learning({}, "Learning..."),
      m_minCaption({}, "MIN"),
      m_maxCaption({}, "MAX"),
      m_unassign("UNASSIGN"),
      m_relative("Is Relative")
{
    MorvaneImageManager& images = *MorvaneImageManager::GetInstance();
    const juce::Image pressed = images.GetImage(MorvaneImageManager::kCrossButtonPressed);
    const juce::Image hover = images.GetImage(MorvaneImageManager::kCrossButtonHover);
    const juce::Image inactive = images.GetImage(MorvaneImageManager::kCrossButtonInactive);
    auto quit = std::make_unique<Button>("MidiAssignDialog_Quit", pressed, hover, inactive, inactive, false);
    // The raw pointer has to be taken before the button is moved into AddChildComponent, since the
    // local unique_ptr is empty afterwards. The listener calls and the layout go through m_quit.
    m_quit = quit.get();
    addAndMakeVisible(*quit);
    (void)AddChildComponent(std::move(quit));
    m_quit->AddListener(this);

    SetUpSlider(m_minSlider);
    SetUpSlider(m_maxSlider);
    m_relative.setClickingTogglesState(true);
    m_relative.setColour(juce::ToggleButton::textColourId, getLookAndFeel().findColour(juce::Label::textColourId));
    m_relative.setEnabled(false);
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &m_title, &m_learning, &m_parameterName, &m_minCaption, &m_maxCaption, &m_status, &m_assignment,
             &m_unassign, &m_minSlider, &m_maxSlider, &m_relative })
        addAndMakeVisible(child);
    // The title's row runs under the quit button: the button stays on top to take its clicks.
    m_quit->toFront(false);
    m_unassign.addListener(this);
    m_relative.addListener(this);
    m_minSlider.addListener(this);
    m_maxSlider.addListener(this);
    m_bubble.setAlwaysOnTop(true);
    // Added without being made visible; sliderValueChanged shows it while a slider moves.
    addChildComponent(m_bubble);

    setAlwaysOnTop(true);
    // The dialog itself lets clicks through to whatever lies beneath it, while its child widgets
    // still receive theirs.
    setInterceptsMouseClicks(false, true);
    setSize(kWidth, kHeight);
}

ParamMidiAssignDialog::~ParamMidiAssignDialog()
{
    m_minSlider.removeListener(this);
    m_maxSlider.removeListener(this);
    m_relative.removeListener(this);
    m_unassign.removeListener(this);
    m_quit->RemoveListener(this);
}

// Passes on the notifier and learn mode ids, the two that UpdateFromParameter reacts to. The
// dialog comes back without a target, and ShowForParameter must supply one before there is an
// assignment to show or edit.
std::unique_ptr<ParamMidiAssignDialog> ParamMidiAssignDialog::Create(const DeclarativeUI::XmlNode*,
                                                                     const std::string& name,
                                                                     IMidiAssignmentManager* manager,
                                                                     DeclarativeUI::UIBuilder& builder)
{
    std::vector<ParamId> ids;
    if (manager != nullptr)
        ids = { manager->GetAssignmentNotifierParamId(), manager->GetLearnModeParamId() };
    auto dialog = std::make_unique<ParamMidiAssignDialog>(manager, &builder, ids);
    dialog->setComponentID(juce::String::fromUTF8(name.c_str()));
    return dialog;
}

// The positions are fixed and fit the size set in the constructor. The title spans x 12 to 298 and
// the quit button x 279 to 297, so they overlap.
void ParamMidiAssignDialog::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    m_quit->setBounds(279, 11, 18, 18);
    m_title.setBounds(12, 10, 286, 16);
    m_learning.setBounds(12, 32, 94, 20);
    m_parameterName.setBounds(110, 32, 94, 20);
    m_minCaption.setBounds(230, 32, 45, 20);
    m_maxCaption.setBounds(262, 32, 45, 20);
    m_status.setBounds(12, 55, 114, 20);
    m_assignment.setBounds(110, 55, 114, 20);
    m_unassign.setBounds(110, 75, 80, 20);
    m_minSlider.setBounds(223, 58, 45, 50);
    m_maxSlider.setBounds(256, 58, 45, 50);
    m_relative.setBounds(12, 80, 100, 20);
}

void ParamMidiAssignDialog::SetCaptionColour(juce::Colour colour)
{
    for (juce::Label* label : { &m_status, &m_minCaption, &m_maxCaption })
        label->setColour(juce::Label::textColourId, colour);
}

// Rebuilds the widgets from the manager's state for m_target. Each setter is told not to notify,
// because a refresh that reached sliderValueChanged or buttonClicked would write the displayed
// values back as if the user had entered them.
void ParamMidiAssignDialog::UpdateDialog()
{
    if (m_manager == nullptr)
        return;
    m_parameterName.setText(juce::String::fromUTF8(m_manager->GetParamName(m_target).c_str()),
                            juce::dontSendNotification);
    // Fills m_controller and m_channel, which the callbacks later use to find the slot to edit.
    m_manager->FindAssignment(m_target, m_controller, m_channel);
    const bool assigned = m_controller != -1;
    if (!assigned)
    {
        m_status.setText("UNASSIGNED", juce::dontSendNotification);
        m_assignment.setText({}, juce::dontSendNotification);
        SetCaptionColour(juce::Colour(kGreyCaption));
        // With no assignment the widgets show the full range from 0 to 1 and a ticked relative
        // box. These are display values only, and the widgets are disabled below.
        m_minSlider.setValue(0.0, juce::dontSendNotification);
        m_maxSlider.setValue(1.0, juce::dontSendNotification);
        m_relative.setToggleState(true, juce::dontSendNotification);
    }
    else
    {
        m_status.setText("ASSIGNED TO:", juce::dontSendNotification);
        // Control change numbers end at 127, so anything above stands for a source that is not a
        // CC and is shown by name instead of number.
        if (m_controller > 127)
        {
            if (m_manager->IsAftertouch(m_controller))
                m_assignment.setText("Aftertouch", juce::dontSendNotification);
            else if (m_manager->IsPitchBend(m_controller))
                m_assignment.setText("Pitch-bend", juce::dontSendNotification);
            else
                CSingleton<CLog>::GetInstance()->Assert(false, "false", __LINE__, kAssertSource, "gui");
        }
        else
            m_assignment.setText("CC# " + juce::String(m_controller) + ", Ch " + juce::String(m_channel + 1),
                                 juce::dontSendNotification);
        SetCaptionColour(getLookAndFeel().findColour(juce::Label::textColourId));
        // Controller and channel together select one slot. sliderValueChanged uses the same index
        // to write, so what is shown here is what gets edited there.
        const MidiCCAssignment& slot =
            m_manager->GetCurrentConfig().assignments[MidiConfigManager::GetControllerIndex(m_controller, m_channel)];
        m_minSlider.setValue(DeclarativeUI::MidiValueToNormalized(slot.min), juce::dontSendNotification);
        m_maxSlider.setValue(DeclarativeUI::MidiValueToNormalized(slot.max), juce::dontSendNotification);
        m_relative.setToggleState(slot.isRelative == 1, juce::dontSendNotification);
    }
    m_unassign.setEnabled(assigned);
    m_minSlider.setEnabled(assigned);
    m_maxSlider.setEnabled(assigned);
    m_relative.setEnabled(assigned);
    repaint();
}

void ParamMidiAssignDialog::ShowForParameter(ParamId parameterId, juce::Component& widget)
{
    m_target = parameterId;
    // Must follow the new target, or the box would open with the previous parameter's assignment.
    UpdateDialog();
    juce::Component* parent = getParentComponent();
    juce::Point<int> tip = widget.getLocalBounds().getCentre();
    // The widget's centre is converted to the coordinates setBounds expects: the parent's when
    // there is one, the screen's otherwise.
    tip = parent != nullptr ? parent->getLocalPoint(&widget, tip) : widget.localPointToGlobal(tip);
    // Puts the bottom right corner of the box on the widget's centre, the corner where the pointer
    // is drawn. For a tip at x 400 the left edge lies kWidth to the left of 400.
    int x = tip.x - kWidth;
    int y = tip.y - kHeight;
    if (parent != nullptr)
    {
        // Keeps the box inside the parent. The inner max matters when the parent is narrower than
        // the box: the upper limit would be negative, and std::clamp requires it not to be below
        // the lower one. The box then sits at 0.
        x = std::clamp(x, 0, std::max(0, parent->getWidth() - kWidth));
        y = std::clamp(y, 0, std::max(0, parent->getHeight() - kHeight));
    }
    setBounds(x, y, kWidth, kHeight);
    OpenComponent(std::string());
    toFront(false);
}

// The notifier carries the id of the parameter whose assignment changed, or -1 to refresh whatever
// is shown. With target 12, a value of 12 or -1 refreshes and 7 is ignored.
void ParamMidiAssignDialog::UpdateFromParameter(ParamId parameterId)
{
    RunGuarded("UpdateFromParameter", [&] {
        if (parameterId == ParamId())
            return;
        if (parameterId == m_notifierId)
        {
            // Nothing has been shown yet, so there is no assignment to refresh.
            if (m_target == ParamId())
                return;
            const int value = static_cast<int>(std::trunc(GetParameterController(parameterId)->GetValue()));
            if (value == -1 || value == m_target)
                UpdateDialog();
        }
        else if (parameterId == m_learnModeId)
        {
            // Leaving learn mode closes the box; entering it changes nothing here.
            if (GetParameterController(parameterId)->GetValue() == 0.0f && isVisible())
                CloseComponent(std::string());
        }
    });
}

void ParamMidiAssignDialog::onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent&)
{
    // The quit button is a SmartComponent and reports here, while the JUCE buttons report to
    // buttonClicked.
    if (widget == m_quit)
        RunGuarded("onSmartComponentClicked", [this] { CloseComponent(std::string()); });
}

void ParamMidiAssignDialog::buttonClicked(juce::Button* button)
{
    RunGuarded("buttonClicked", [&] {
        if (m_manager == nullptr)
            return;
        if (button == &m_unassign)
        {
            m_controller = -1;
            m_channel = -1;
            // The manager is told before the notifier is set and the dialog refreshed, since
            // UpdateDialog reads the assignment back from it and would otherwise show the old one.
            m_manager->SetMIDICCAssigned(m_target, -1, -1);
            // Publishes the target's id, the value UpdateFromParameter compares with its own
            // target. Without a notifier parameter this is skipped, and the direct refresh below
            // still updates this dialog.
            if (m_notifierId != ParamId())
                SetParameterValue(m_notifierId, m_target.value, false);
            UpdateDialog();
        }
        else if (button == &m_relative && m_controller != -1 && m_channel != -1)
            m_manager->SetMIDICCRelative(m_relative.getToggleState(), m_controller, m_channel);
    });
}

// Writes both ends of the range whichever slider moved, and shows the moved slider's value in the
// bubble, to two decimals: 0.4567 appears as 0.46.
void ParamMidiAssignDialog::sliderValueChanged(juce::Slider* slider)
{
    RunGuarded("sliderValueChanged", [&] {
        // Only an assigned slot has a range to write.
        if (m_target == ParamId() || m_controller == -1 || m_channel == -1 || m_manager == nullptr)
            return;
        const float low = static_cast<float>(m_minSlider.getValue());
        const float high = static_cast<float>(m_maxSlider.getValue());
        m_bubbleText = juce::String(slider->getValue(), 2);
        juce::AttributedString text;
        text.append(m_bubbleText, juce::Font(13.0f), juce::Colours::white);
        text.setJustification(juce::Justification::centred);
        if (slider->isShowing())
            m_bubble.showAt(slider, text, 1000, true, false);
        m_bubble.setAlpha(1.0f);
        // The change is made on a copy of the whole configuration, which then goes back through
        // SetConfig under the current name, so the other slots keep their values.
        auto copy = std::make_unique<MidiConfigRecord>(m_manager->GetCurrentConfig());
        MidiCCAssignment& slot = copy->assignments[MidiConfigManager::GetControllerIndex(m_controller, m_channel)];
        // The mask keeps the low eight bits of the converted value.
        slot.min = DeclarativeUI::NormalizedToMidiValue(low) & 0xFF;
        slot.max = DeclarativeUI::NormalizedToMidiValue(high) & 0xFF;
        m_manager->SetConfig(m_manager->GetCurrentConfigName(), *copy);
    });
}

// Traces the outline clockwise from the top centre and swaps one corner for the pointer, chosen by
// the two arrow flags. With margin and pointer both 10, the bottom right pointer leaves the right
// edge at height - 20, touches the component's corner and rejoins the bottom edge at width - 20.
// That corner is the one ShowForParameter aims at the widget.
void ParamMidiAssignDialog::PaintComponent(juce::Graphics& g)
{
    const float width = float(kWidth);
    const float height = float(kHeight);
    const float m = kMargin;
    juce::Path body;
    body.startNewSubPath(width / 2.0f, m);
    // The pointer replaces one corner; in this system it stays at the bottom right.
    if (m_arrowOnRight && !m_arrowAtBottom)
    {
        body.lineTo(width - m - kPointer, m);
        body.lineTo(width, 0.0f);
        body.lineTo(width - m, m + kPointer);
    }
    else
        body.lineTo(width - m, m);
    if (m_arrowOnRight && m_arrowAtBottom)
    {
        body.lineTo(width - m, height - m - kPointer);
        body.lineTo(width, height);
        body.lineTo(width - m - kPointer, height - m);
    }
    else
        body.lineTo(width - m, height - m);
    if (!m_arrowOnRight && m_arrowAtBottom)
    {
        body.lineTo(m + kPointer, height - m);
        body.lineTo(0.0f, height);
        body.lineTo(m, height - m - kPointer);
    }
    else
        body.lineTo(m, height - m);
    if (!m_arrowOnRight && !m_arrowAtBottom)
    {
        body.lineTo(m, m + kPointer);
        body.lineTo(0.0f, 0.0f);
        body.lineTo(m + kPointer, m);
    }
    else
        body.lineTo(m, m);
    body.closeSubPath();

    // The header band covers the top of the body from y 10 to y 29, within the margins.
    juce::Path header;
    header.startNewSubPath(width / 2.0f, m);
    header.lineTo(width - m, m);
    header.lineTo(width - m, m + kHeaderHeight);
    header.lineTo(m, m + kHeaderHeight);
    header.lineTo(m, m);
    header.closeSubPath();

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xE8323232u), 0.0f, m, juce::Colour(0xE8252525u), 0.0f,
                                           height - 2.0f * m, false));
    g.fillPath(body);
    g.setColour(juce::Colour(0xE82A2F39u));
    g.fillPath(header);
    g.setColour(juce::Colours::black);
    g.drawLine(m, m + kHeaderHeight, width - m, m + kHeaderHeight, 1.0f);
    g.setColour(juce::Colour(0xFF323232u));
    // The outline is stroked last, so the header's fill does not cover the border.
    g.strokePath(body, juce::PathStrokeType(1.0f));
}

// Gives null when the builder has no assign panel or when its panel is of another type, so callers
// must check the result.
ParamMidiAssignDialog* GetMidiAssignDialog(const DeclarativeUI::UIBuilder& builder)
{
    return dynamic_cast<ParamMidiAssignDialog*>(builder.GetMidiAssignPanel());
}

} // namespace Morvane::JuceMorvaneLib
