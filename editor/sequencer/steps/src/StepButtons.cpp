/*
 * Step buttons turn their display flags into a picture and hand mouse events on to their parent,
 * where editing happens. Setters and mouse handlers change the flags, and paint picks an image
 * from them. The hardware-style button also follows two parameters, one to reload its images and
 * one to show its caption. Its derived drag-capable kind reads the step mode on each press and
 * drag: in Pattern mode a drag stays out of the parent's hands and ends, on a sibling button, in
 * an editor message naming source and target.
 */
#include "editor/sequencer/steps/StepButtons.h"

#include "editor/shell/widgets/DraggableImageButton.h"
#include "editor/shell/widgets/SwitchButton.h"
#include "editor/shell/widgets/WidgetDrag.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "interface/ParameterIds.h"
#include "ui/skin/Colour.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ImageManager.h"

namespace Morvane::Kelto {

namespace {

constexpr int kBankCount = 4;
constexpr int kPatternCount = 16;
constexpr int kShortcutWidth = 200;
constexpr int kShortcutHeight = 40;

// The call goes through a member pointer to a virtual method, so it reaches the parent's override.
// Coordinates are converted first: an event at (3, 4) on a button placed at (100, 20) arrives as
// (103, 24). Without a parent the event is dropped.
void Forward(juce::Component& button, const juce::MouseEvent& event,
             void (juce::Component::*handler)(const juce::MouseEvent&))
{
    if (juce::Component* parent = button.getParentComponent())
        (parent->*handler)(event.getEventRelativeTo(parent));
}

} // namespace

// --- ZRKStepSeqButton ---

ZRKStepSeqButton::ZRKStepSeqButton(TQGuiInterface& gui, int index) : juce::Component(juce::String(index + 1)), m_gui(gui)
{
}

void ZRKStepSeqButton::SetOn(bool on)
{
    // An unchanged state costs no repaint, so a parent can set every step on each refresh.
    if (on == m_on)
        return;
    m_on = on;
    repaint();
}

void ZRKStepSeqButton::SetCurrentStep(bool current)
{
    m_currentStep = current;
    repaint();
}

juce::Colour ZRKStepSeqButton::HoverColour()
{
    return JuceMorvaneLib::AColour::GetInstance()->GetColour("sc-hover");
}

void ZRKStepSeqButton::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    m_pressed = true;
    Forward(*this, event, &juce::Component::mouseDown);
}

void ZRKStepSeqButton::mouseDrag(const juce::MouseEvent& event)
{
    if (isEnabled())
        Forward(*this, event, &juce::Component::mouseDrag);
}

void ZRKStepSeqButton::mouseEnter(const juce::MouseEvent& event)
{
    m_hover = true;
    repaint();
    Forward(*this, event, &juce::Component::mouseEnter);
}

// Not gated by isEnabled, unlike mouseUp, so it also clears a press whose mouseUp was ignored
// because the button became disabled in between.
void ZRKStepSeqButton::mouseExit(const juce::MouseEvent& event)
{
    m_hover = false;
    m_pressed = false;
    repaint();
    Forward(*this, event, &juce::Component::mouseExit);
}

void ZRKStepSeqButton::mouseUp(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    m_pressed = false;
    repaint();
    Forward(*this, event, &juce::Component::mouseUp);
}

// --- ZRKHWSeqStepButton ---

ZRKHWSeqStepButton::ZRKHWSeqStepButton(int index, TQGuiInterface& gui) : ZRKStepSeqButton(gui, index)
{
    LoadImages();
    m_gui.AddParameterListener(ParamId::EditorToggle, this);
    m_gui.AddParameterListener(ParamId::SkinIndex, this);
}

ZRKHWSeqStepButton::~ZRKHWSeqStepButton()
{
    // Both registrations were made with a raw this, so they must be undone before the object goes
    // away.
    m_gui.RemoveParameterListener(ParamId::EditorToggle, this);
    m_gui.RemoveParameterListener(ParamId::SkinIndex, this);
}

void ZRKHWSeqStepButton::SetShortcutLabel(const juce::String& text, juce::Component* parent)
{
    // The old caption is destroyed before its replacement is made, so the parent never holds both.
    m_shortcutLabel.reset();
    m_shortcutLabel = MakeShortcutLabel(text, parent);
    if (m_shortcutLabel == nullptr)
        return;
    PlaceShortcutLabel();
    // ParameterChanged reports only later changes, so the starting visibility has to be read here.
    m_shortcutLabel->setVisible(m_gui.GetParameterValue(ParamId::EditorToggle) != 0.0f);
}

void ZRKHWSeqStepButton::SetShortcutLabelHighlight(bool highlight)
{
    if (m_shortcutLabel != nullptr)
        m_shortcutLabel->setColour(juce::Label::textColourId,
                                   highlight ? ShortcutLabel::HighlightColour() : ShortcutLabel::BlueColour());
}

// Centres the fixed-width caption on the button, then shifts it 5 pixels left; y is fixed in the
// parent, whatever the button's own y. With x 100 and width 40 the caption starts at 100 + (40 -
// 200) / 2 - 5 = 15. It is a sibling, not a child, so resized and moved must both call this.
void ZRKHWSeqStepButton::PlaceShortcutLabel()
{
    if (m_shortcutLabel != nullptr)
        m_shortcutLabel->setBounds(getX() + (getWidth() - kShortcutWidth) / 2 - 5, -8, kShortcutWidth, kShortcutHeight);
}

void ZRKHWSeqStepButton::resized()
{
    PlaceShortcutLabel();
}

void ZRKHWSeqStepButton::moved()
{
    PlaceShortcutLabel();
}

void ZRKHWSeqStepButton::LoadImages()
{
    const int skin = m_gui.GetSkinIndex();
    const int edition = m_gui.GetControllerGuiKind();
    for (int k = 0; k < kImageCount; ++k)
        m_images[static_cast<std::size_t>(k)] =
            JuceMorvaneLib::EmbeddedResources::GetImage(kFirstImage + k, skin, edition);
}

// The order of the tests is the priority: disabled, pressed, playing, on, hover. A lit playing
// step that is held down gives kPressedOn, and its playing picture returns on release.
int ZRKHWSeqStepButton::GetStateImage() const
{
    if (!isEnabled())
        return kDisabled;
    if (m_pressed)
        return m_on ? kPressedOn : kPressedOff;
    if (m_currentStep)
        return m_on ? kOnCurrent : kOffCurrent;
    if (m_on)
        return kOn;
    return m_hover ? kOffHover : kOff;
}

void ZRKHWSeqStepButton::ParameterChanged(ParamId id, float value)
{
    if (id == ParamId::SkinIndex)
    {
        LoadImages();
        repaint();
    }
    else if (id == ParamId::EditorToggle && m_shortcutLabel != nullptr)
    {
        m_shortcutLabel->setVisible(value != 0.0f);
    }
}

void ZRKHWSeqStepButton::paint(juce::Graphics& g)
{
    const juce::Image& image = GetImage(GetStateImage());
    g.drawImageAt(image, 0, 0);
    if (m_hover && !m_on)
    {
        g.setColour(HoverColour());
        // The last argument uses the image only as an alpha mask for the current colour, so the
        // tint follows the button's shape.
        g.drawImageAt(image, 0, 0, true);
    }
}

// --- ZRKPatternViewSeqStepButton ---

ZRKPatternViewSeqStepButton::ZRKPatternViewSeqStepButton(int index, TQGuiInterface& gui) : ZRKStepSeqButton(gui, index)
{
    auto* images = JuceMorvaneLib::MorvaneImageManager::GetInstance();
    m_stepOn = images->GetImageByPath(kStepOn, {});
    m_stepCurrentOn = images->GetImageByPath(kStepCurrentOn, {});
    m_stepOff = images->GetImageByPath(kStepOff, {});
    m_stepCurrentOff = images->GetImageByPath(kStepCurrentOff, {});
    setSize(m_stepOn.getWidth(), m_stepOn.getHeight());
    setRepaintsOnMouseActivity(true);
}

// Does not repaint; the result lets the caller decide whether that is needed.
bool ZRKPatternViewSeqStepButton::SetAccentDisplay(bool accent)
{
    const bool changed = accent != m_accentDisplay;
    m_accentDisplay = accent;
    return changed;
}

void ZRKPatternViewSeqStepButton::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    const juce::Image* image = nullptr;
    if (m_on)
    {
        // In accent display the two "on" pictures swap roles.
        const bool currentPicture = m_currentStep != m_accentDisplay;
        image = currentPicture ? &m_stepCurrentOn : &m_stepOn;
    }
    else
    {
        image = m_currentStep ? &m_stepCurrentOff : &m_stepOff;
    }
    // A disabled step shows just the black fill.
    if (!isEnabled())
        return;
    const int w = getWidth();
    const int h = getHeight();
    // Source and target sizes are equal, so the picture is drawn unscaled from its top-left corner
    // and cropped if the button is smaller.
    g.drawImage(*image, 0, 0, w, h, 0, 0, w, h);
    if (m_hover && !m_on)
    {
        g.setColour(HoverColour());
        g.drawImageAt(*image, 0, 0, true);
    }
}

// --- ZRKKeltoLESeqStepButton ---

ZRKKeltoLESeqStepButton::ZRKKeltoLESeqStepButton(int index, TQGuiInterface& gui)
    : ZRKHWSeqStepButton(index, gui), m_index(index)
{
}

StepMode ZRKKeltoLESeqStepButton::Mode() const
{
    return static_cast<StepMode>(static_cast<int>(m_gui.GetParameterValue(ParamId::StepMode)));
}

void ZRKKeltoLESeqStepButton::mouseDown(const juce::MouseEvent& event)
{
    // Reset before any early return, so no press inherits the drag state of the one before.
    m_dragOperation = 0;
    m_dragStarted = false;
    const StepMode mode = Mode();
    if ((mode == StepMode::kBank || mode == StepMode::kPattern) && event.mods.isCtrlDown())
    {
        // MIDI learn of the bank (steps 1-4) or the pattern the step selects; nothing else.
        if (mode == StepMode::kBank && m_index >= 0 && m_index < kBankCount)
            m_gui.ShowMidiNoteBubble(ParamId::BankButton1 + m_index, this);
        else if (mode == StepMode::kPattern && m_index >= 0 && m_index < kPatternCount)
            m_gui.ShowMidiNoteBubble(ParamId::PatternButton1 + m_index, this);
        // Skipping the base handler leaves m_pressed false and keeps the mouseDown from the
        // parent.
        return;
    }
    ZRKStepSeqButton::mouseDown(event);
}

void ZRKKeltoLESeqStepButton::mouseDrag(const juce::MouseEvent& event)
{
    if (Mode() != StepMode::kPattern)
    {
        ZRKStepSeqButton::mouseDrag(event);
        return;
    }
    if (!isEnabled() || !event.mouseWasDraggedSinceMouseDown())
        return;
    // Updated on every drag event, not just the first, so pressing or releasing Ctrl during the
    // drag still changes the operation the drop target reads.
    m_dragOperation = event.mods.isCtrlDown() ? kDragModeSwap : kDragModeCopy;
    // Drag events keep coming while the mouse moves; the flag limits each press to one StartDrag.
    if (!m_dragStarted)
    {
        m_dragStarted = true;
        WidgetDragStarter::Get().StartDrag(*this, GetDragDescription(kDragStep));
    }
}

// Accepts only another button of this class under the same parent, carrying the step description.
// A source deleted during the drag gives a null cast and is refused.
bool ZRKKeltoLESeqStepButton::isInterestedInDragSource(const SourceDetails& details)
{
    const auto* source = dynamic_cast<const ZRKKeltoLESeqStepButton*>(details.sourceComponent.get());
    return source != nullptr && details.description.toString() == GetDragDescription(kDragStep)
           && source->m_index != m_index
           && getParentComponent() != nullptr && source->getParentComponent() == getParentComponent();
}

void ZRKKeltoLESeqStepButton::itemDragEnter(const SourceDetails& /*details*/)
{
    m_savedOn = m_on;
    m_hasSavedOn = true;
    m_on = true;
    repaint();
}

void ZRKKeltoLESeqStepButton::itemDragExit(const SourceDetails& /*details*/)
{
    m_on = false;
    m_hasSavedOn = false;
    repaint();
}

void ZRKKeltoLESeqStepButton::itemDropped(const SourceDetails& details)
{
    // This check also proves the source's type, which the static_cast below relies on.
    if (!isInterestedInDragSource(details))
        return;
    const auto* source = static_cast<const ZRKKeltoLESeqStepButton*>(details.sourceComponent.get());
    m_on = true;
    // Keeps the target lit briefly after the drop; timerCallback ends the flash.
    startTimer(ZRKDraggableImageButton::kDropFlashMilliseconds);
    m_hasSavedOn = false;
    repaint();
    // Indices are zero-based: dragging step 3 onto step 7 with Ctrl held sends kDragModeSwap,
    // kPatternList, 2, 6.
    SendEditorMessage(m_gui, MoveCopySwapMessage { source->m_dragOperation, kPatternList, source->m_index, m_index },
                      false);
}

void ZRKKeltoLESeqStepButton::timerCallback()
{
    m_on = false;
    // JUCE timers repeat until stopped, so this makes the flash a single shot.
    stopTimer();
    repaint();
}

} // namespace Morvane::Kelto
