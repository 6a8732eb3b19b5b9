#pragma once

// Switch buttons that stand for an item of a row (a pattern, a bank, an instrument, a
// sequencer part, an insert effect, a track, a step's pattern): dragged onto a sibling of the
// same kind they ask the editor to copy (2) or swap (3, Ctrl held at the last drag event) the
// two items with GuiMessageKind::MoveCopySwap [mode, kind, source index, target index]. The target
// flashes on for 500 ms. Message thread only.

#include "editor/shell/widgets/SwitchButton.h"

namespace Morvane::Kelto {

// The drag descriptions, by kind.
enum DragKind
{
    kDragPattern,
    kDragBank,
    kDragInstrument,
    kDragSequencerPart,
    kDragEffect,
    kDragTrack,
    kDragStep,
    kDragKindCount
};

// The description of a kind 0-6 ("PatternButton" ...); empty for any other.
juce::String GetDragDescription(int kind);
// The kind whose description is the text; -1 for none.
int GetDragKindIndex(const juce::String& description);
constexpr int kDragModeNone = 0;
constexpr int kDragModeCopy = 2;
constexpr int kDragModeSwap = 3;

// A dragged item of a row as the root view sees it when the drag leaves the window: the item's
// index in its row (a pattern button's pattern, a step button's step).
class DraggedRowItem
{
public:
    virtual ~DraggedRowItem() = default;
    virtual int GetIndex() const = 0;
};

class ZRKDraggableImageButton : public ZRKSwitchButton,
                                public juce::DragAndDropTarget,
                                public juce::Timer,
                                public DraggedRowItem
{
public:
    static constexpr int kDropFlashMilliseconds = 500;

    // Bound to no parameter.
    ZRKDraggableImageButton(TQGuiInterface* gui, int kind, int index, const juce::String& name, const Images& images);
    ~ZRKDraggableImageButton() override;

    int GetKind() const { return m_kind; }
    int GetIndex() const override { return m_index; }
    const juce::String& GetDescription() const { return m_description; }
    int GetDragMode() const { return m_dragMode; }
    bool IsDragging() const { return m_dragging; }
    bool IsDropHovered() const { return m_dropHover; }

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    bool hitTest(int x, int y) override;
    void paintButton(juce::Graphics& g, bool over, bool down) override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    // Ends the drop flash.
    void timerCallback() override;

private:
    int m_kind;
    int m_index;
    juce::String m_description;
    int m_dragMode = kDragModeNone;
    bool m_dragging = false;
    bool m_dropHover = false;
};

// The pattern (kind 0) and bank (kind 1) buttons of the pattern recall sections: a Ctrl-press
// opens the note-learn bubble of the pattern's (ParamId::PatternButton1 + index) or bank's
// (ParamId::BankButton1 + index) select parameter instead.
class ZRKPatternRecallDraggableImageButton : public ZRKDraggableImageButton
{
public:
    using ZRKDraggableImageButton::ZRKDraggableImageButton;
    void mouseDown(const juce::MouseEvent& event) override;
};

// The same, keeping a pointer of its owner for the owner's use.
class ZRKPatternDraggableImageButton : public ZRKPatternRecallDraggableImageButton
{
public:
    ZRKPatternDraggableImageButton(TQGuiInterface* gui, int kind, int index, const juce::String& name,
                                   const Images& images, juce::Component* owner);
    juce::Component* GetOwner() const { return m_owner; }

private:
    juce::Component* m_owner;
};

} // namespace Morvane::Kelto
