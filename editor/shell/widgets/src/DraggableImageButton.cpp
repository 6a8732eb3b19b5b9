/*
 * Image buttons that can be dragged onto a sibling of the same kind to copy or swap what they
 * stand for. The press resets the drag state, the first real movement starts the drag through the
 * installed starter, and later movements only update the mode. The target accepts or refuses the
 * source, lights up under it, and on the drop reads the source's mode and index and sends one
 * message to the editor. Nothing is moved here: the buttons only report the request.
 */
#include "editor/shell/widgets/DraggableImageButton.h"

#include "editor/shell/widgets/WidgetDrag.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "interface/ParameterIds.h"

#include "Guarded.h"

#include <array>

namespace Morvane::Kelto {

namespace {

// Indexed by drag kind, so the order must follow the kinds' values; index 2 gives "InstrButton",
// and GetDragKindIndex turns that text back into 2.
constexpr std::array<const char*, kDragKindCount> kDescriptions { "PatternButton",  "BankButton",  "InstrButton",
                                                                  "SeqPosButton",   "FxPosButton", "TrackPosButton",
                                                                  "StepButton" };


} // namespace

juce::String GetDragDescription(int kind)
{
    return kind >= 0 && kind < kDragKindCount ? juce::String(kDescriptions[std::size_t(kind)]) : juce::String();
}

int GetDragKindIndex(const juce::String& description)
{
    for (int kind = 0; kind < kDragKindCount; ++kind)
        if (description == kDescriptions[std::size_t(kind)])
            return kind;
    return -1;
}

// The empty parameter id leaves the button unbound. A kind out of range gets an empty description,
// which mouseDrag takes as not draggable.
ZRKDraggableImageButton::ZRKDraggableImageButton(TQGuiInterface* gui, int kind, int index, const juce::String& name,
                                                 const Images& images)
    : ZRKSwitchButton(gui, ParamId{}, images), m_kind(kind), m_index(index), m_description(GetDragDescription(kind))
{
    setName(name);
}

ZRKDraggableImageButton::~ZRKDraggableImageButton()
{
    stopTimer();
}

void ZRKDraggableImageButton::mouseDown(const juce::MouseEvent& event)
{
    // Cleared at the press and not at the release, because the drop target still reads the mode
    // from this button.
    m_dragMode = kDragModeNone;
    m_dragging = false;
    TQSwitchButton::mouseDown(event);
}

void ZRKDraggableImageButton::mouseDrag(const juce::MouseEvent& event)
{
    // The button's own state follows the mouse, so a release away from it is no click.
    juce::Button::mouseDrag(event);
    if (!isEnabled() || !event.mouseWasDraggedSinceMouseDown())
        return;
    const int mode = event.mods.isCommandDown() ? kDragModeSwap : kDragModeCopy;
    if (m_dragging)
    {
        // The key counts during the drag too: a drag begun as a copy becomes a swap if Command is
        // down at the last movement before the drop.
        m_dragMode = mode;
        return;
    }
    if (m_description.isEmpty())
        return;
    m_dragMode = mode;
    // Set before the start and whatever its result, so one press asks for at most one drag.
    m_dragging = true;
    WidgetDragStarter::Get().StartDrag(*this, m_description);
}

void ZRKDraggableImageButton::mouseUp(const juce::MouseEvent& event)
{
    juce::Button::mouseUp(event);
}

bool ZRKDraggableImageButton::hitTest(int x, int y)
{
    return m_kind == kDragPattern || m_kind == kDragBank ? HitsImageAlpha(x, y) : HitsImageRectangle(x, y);
}

void ZRKDraggableImageButton::paintButton(juce::Graphics& g, bool over, bool down)
{
    TQSwitchButton::paintButton(g, over || m_dropHover, down);
}

bool ZRKDraggableImageButton::isInterestedInDragSource(const SourceDetails& details)
{
    const auto* source = dynamic_cast<const ZRKDraggableImageButton*>(details.sourceComponent.get());
    // Pattern 3 takes pattern 5 from the same parent, but not itself, a bank button or a pattern
    // button of another parent.
    return source != nullptr && source->m_description == m_description && source->m_index != m_index &&
           source->getParentComponent() == getParentComponent();
}

void ZRKDraggableImageButton::itemDragEnter(const SourceDetails& /*details*/)
{
    m_dropHover = getToggleState();
    SetButtonToggleStateSilently(*this, true);
    repaint();
}

void ZRKDraggableImageButton::itemDragExit(const SourceDetails& /*details*/)
{
    m_dropHover = false;
    SetButtonToggleStateSilently(*this, false);
    repaint();
}

void ZRKDraggableImageButton::itemDropped(const SourceDetails& details)
{
    const auto* source = dynamic_cast<const ZRKDraggableImageButton*>(details.sourceComponent.get());
    if (source == nullptr)
        return;
    SetButtonToggleStateSilently(*this, true);
    // The button stays lit until timerCallback, which stops the timer so the flash happens once.
    startTimer(kDropFlashMilliseconds);
    // JUCE sends no itemDragExit before a drop, so the hover ends here.
    m_dropHover = false;
    repaint();
    if (m_gui == nullptr)
        return;
    const int sourceMode = source->m_dragMode;
    const int sourceIndex = source->m_index;
    // Pattern index 2 dropped on index 5 with Command down sends swap, the pattern kind, 2, 5:
    // source first, then target.
    EditorWidgets::Guarded("itemDropped", [&] {
        SendEditorMessage(*m_gui, MoveCopySwapMessage { sourceMode, m_kind, sourceIndex, m_index }, false);
    });
}

void ZRKDraggableImageButton::timerCallback()
{
    SetButtonToggleStateSilently(*this, false);
    stopTimer();
}

void ZRKPatternRecallDraggableImageButton::mouseDown(const juce::MouseEvent& event)
{
    if (event.mods.isCommandDown() && m_gui != nullptr && (GetKind() == kDragPattern || GetKind() == kDragBank))
    {
        // Relies on consecutive ids: index 3 of a pattern button gives PatternButton1 + 3.
        const ParamId id = (GetKind() == kDragPattern ? ParamId::PatternButton1 : ParamId::BankButton1) + GetIndex();
        EditorWidgets::Guarded("learn bubble", [&] { m_gui->ShowMidiNoteBubble(id, this); });
        return;
    }
    ZRKDraggableImageButton::mouseDown(event);
}

ZRKPatternDraggableImageButton::ZRKPatternDraggableImageButton(TQGuiInterface* gui, int kind, int index,
                                                               const juce::String& name, const Images& images,
                                                               juce::Component* owner)
    : ZRKPatternRecallDraggableImageButton(gui, kind, index, name, images), m_owner(owner)
{
}

} // namespace Morvane::Kelto
