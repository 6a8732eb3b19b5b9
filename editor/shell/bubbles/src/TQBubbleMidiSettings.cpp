/*
 * The pop-up that shows which MIDI note or controller a parameter has, and changes it through a
 * menu or by learning. The mode fixed at construction selects the manager calls for the panel and
 * its value field. Assignments are not written to the label by the code that asks for them: the
 * manager reports them to its listeners, and ShowAssigned updates the label and ends the learning
 * display. The outer bubble supplies the frame, the placement and the content size.
 */
#include "editor/shell/bubbles/TQBubbleMidiSettings.h"

#include "editor/shell/bubbles/RunnerMenu.h"

#include "base/messages/TQGuiInterface.h"
#include "ui/skin/ImageManager.h"
#include "ui/widgets/Button.h"

namespace Morvane {

namespace {

constexpr float kTextHeight = 11.0f;
constexpr const char* kCloseImage = "Resources/GUI/Images/General/close_button.png";
const juce::Colour kBackground(85, 85, 85);

// Zero is a real note or controller number, so only negative values read as "none".
juce::String ValueText(int value)
{
    return value < 0 ? juce::String("none") : juce::String(value);
}

void SetUpLabel(juce::Label& label, const juce::String& text, juce::Justification justification)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(juce::Font(kTextHeight));
    label.setJustificationType(justification);
}

} // namespace

// ---- ValueSelect ----

TQBubbleMidiSettings::ValueSelect::ValueSelect(TQGuiInterface& gui, int mode) : m_gui(gui), m_mode(mode) {}

void TQBubbleMidiSettings::ValueSelect::mouseDown(const juce::MouseEvent& /*event*/)
{
    // Without a manager there is nothing to assign to, and the click does nothing.
    MorvaneMidiManagerInterface* manager = m_gui.GetMidiManager();
    if (manager == nullptr)
        return;
    // The manager assigns the choice and tells its listeners, which show it.
    if (m_mode == kModeNote)
        manager->ShowNoteMenu(m_id, MenuOnRunner(this));
    else
        manager->ShowControllerMenu(m_id, MenuOnRunner(this));
}

// ---- MidiSettings ----

TQBubbleMidiSettings::MidiSettings::MidiSettings(TQGuiInterface& gui, int mode)
    : m_gui(gui), m_mode(mode), m_value(gui, mode), m_learn("Learn")
{
    // One image is passed for both image arguments of the button, so they look the same.
    const juce::Image closeImage =
        JuceMorvaneLib::MorvaneImageManager::GetInstance()->GetImageByPath(kCloseImage, std::string());
    m_close = std::make_unique<JuceMorvaneLib::Button>("MIDI_popup_close_button", closeImage, closeImage);
    m_close->AddListener(this);
    SetListenerName("TQBubbleMidiSettings");
    addAndMakeVisible(*m_close);

    SetUpLabel(m_parameterCaption, "Parameter : ", juce::Justification::right);
    SetUpLabel(m_valueCaption, mode == kModeNote ? "Midi Note : " : "Midi CC : ", juce::Justification::right);
    SetUpLabel(m_name, {}, juce::Justification::centredLeft);
    m_name.setName("name");
    SetUpLabel(m_value, {}, juce::Justification::centredLeft);
    // The casts give the braced list one common element type, which the loop needs to deduce it.
    for (juce::Component* child : { static_cast<juce::Component*>(&m_parameterCaption), static_cast<juce::Component*>(&m_name),
                                    static_cast<juce::Component*>(&m_valueCaption), static_cast<juce::Component*>(&m_value),
                                    static_cast<juce::Component*>(&m_learn) })
        addAndMakeVisible(child);
    m_learn.addListener(this);

    // The panel listens for both kinds of mapping whatever its mode, and the destructor must undo
    // both registrations.
    if (MorvaneMidiManagerInterface* manager = m_gui.GetMidiManager())
    {
        manager->AddControllerMappingListener(this);
        manager->AddNoteMappingListener(this);
    }
    // A first size that lays the children out; the bubble replaces it with its content rectangle
    // less the inset.
    setSize(150, 120);
}

TQBubbleMidiSettings::MidiSettings::~MidiSettings()
{
    // The manager holds this object's address as a listener, so it must be told before the panel
    // is gone.
    if (MorvaneMidiManagerInterface* manager = m_gui.GetMidiManager())
    {
        manager->RemoveControllerMappingListener(this);
        manager->RemoveNoteMappingListener(this);
    }
    m_close->RemoveListener(this);
    m_learn.removeListener(this);
}

// Reads the current assignment from the manager, since notifications only cover changes made while
// the panel shows this parameter. Without a manager the value stays -1 and shows as "none".
void TQBubbleMidiSettings::MidiSettings::SetParameter(Kelto::ParamId id)
{
    m_id = id;
    int value = -1;
    if (MorvaneMidiManagerInterface* manager = m_gui.GetMidiManager())
        value = m_mode == kModeNote ? manager->GetNoteOf(id) : manager->GetControllerOf(id);
    m_name.setText(m_gui.GetParameterName(id), juce::dontSendNotification);
    m_value.setText(ValueText(value), juce::dontSendNotification);
    // The value field keeps its own copy of the id, which its mouseDown passes to the menu;
    // leaving this out would assign the choice to the previous parameter.
    m_value.SetParameter(id);
}

void TQBubbleMidiSettings::MidiSettings::resized()
{
    // The rows stretch with the width while their heights and tops are fixed. At a width of 174
    // the name and value fields are 109 wide and the learn button 144.
    const int width = getWidth();
    m_close->setTopRightPosition(width - 10, 5);
    m_parameterCaption.setBounds(8, 25, 50, 15);
    m_name.setBounds(60, 25, width - 65, 15);
    m_valueCaption.setBounds(8, 45, 50, 15);
    m_value.setBounds(60, 45, width - 65, 15);
    m_learn.setBounds(15, 67, width - 30, 18);
}

void TQBubbleMidiSettings::MidiSettings::paint(juce::Graphics& g)
{
    g.setColour(kBackground);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 5.0f);
}

// Changes the button's look only; callers set or clear the manager's learn target themselves. The
// toggle state doubles as the record of whether learning is on.
void TQBubbleMidiSettings::MidiSettings::SetLearning(bool learning)
{
    m_learn.setToggleState(learning, juce::dontSendNotification);
    m_learn.setButtonText(learning ? "Learning ..." : "Learn");
}

void TQBubbleMidiSettings::MidiSettings::buttonClicked(juce::Button* button)
{
    if (button != &m_learn)
        return;
    MorvaneMidiManagerInterface* manager = m_gui.GetMidiManager();
    // The toggle state still tells what was true before this click, so a set state means stop and
    // a clear one means start.
    if (m_learn.getToggleState())
    {
        SetLearning(false);
        if (manager != nullptr)
            m_mode == kModeNote ? manager->ClearNoteLearnTarget() : manager->ClearControllerLearnTarget();
    }
    else
    {
        SetLearning(true);
        if (manager != nullptr)
            m_mode == kModeNote ? manager->SetNoteLearnTarget(m_id) : manager->SetControllerLearnTarget(m_id);
    }
}

void TQBubbleMidiSettings::MidiSettings::onSmartComponentClicked(JuceMorvaneLib::DeclarativeUI::SmartComponent* widget,
                                                                const juce::MouseEvent& /*event*/)
{
    if (widget != m_close.get())
        return;
    // Learning stops before the pop-up goes, so no later controller lands on a hidden target.
    SetLearning(false);
    MorvaneMidiManagerInterface* manager = m_gui.GetMidiManager();
    // The learn target to clear and the bubble to hide both depend on the mode, as each mode has
    // its own bubble.
    if (m_mode == kModeNote)
    {
        if (manager != nullptr)
            manager->ClearNoteLearnTarget();
        m_gui.HideMidiNoteBubble();
    }
    else
    {
        if (manager != nullptr)
            manager->ClearControllerLearnTarget();
        m_gui.HideMidiCcBubble();
    }
}

// Shared end of both mapping callbacks. It does not look at the mode, so controller 64 learned for
// the shown parameter also appears as 64 in the note pop-up.
void TQBubbleMidiSettings::MidiSettings::ShowAssigned(int parameterId, int value)
{
    // The manager tells every assignment; only the shown parameter's concerns this pop-up.
    JUCE_ASSERT_MESSAGE_THREAD
    if (parameterId != m_id)
        return;
    m_value.setText(ValueText(value), juce::dontSendNotification);
    SetLearning(false);
    repaint();
}

void TQBubbleMidiSettings::MidiSettings::OnControllerMappingChanged(int parameterId, int controller)
{
    ShowAssigned(parameterId, controller);
}

void TQBubbleMidiSettings::MidiSettings::OnNoteMappingChanged(int parameterId, int note)
{
    ShowAssigned(parameterId, note);
}

// ---- TQBubbleMidiSettings ----

TQBubbleMidiSettings::TQBubbleMidiSettings(TQGuiInterface& gui, int mode)
{
    auto settings = std::make_unique<MidiSettings>(gui, mode);
    // The plain pointer is taken before the move; SetContent then owns the panel, and m_settings
    // stays usable as long as that content is not replaced.
    m_settings = settings.get();
    SetContent(std::move(settings));
    SetAllowedPlacements(BubblePlace::kAllowBeside);
}

void TQBubbleMidiSettings::getContentSize(int& width, int& height)
{
    width = kContentWidth;
    height = kContentHeight;
}

void TQBubbleMidiSettings::visibilityChanged()
{
    // Hiding a parent leaves a child's own visible flag set in JUCE, so the panel's flag is made
    // to follow the bubble's.
    m_settings->setVisible(isVisible());
}

} // namespace Morvane
