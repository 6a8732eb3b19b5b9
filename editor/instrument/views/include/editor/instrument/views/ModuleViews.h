#pragma once

// The boxes of the modular editor's canvas: a module box (`ModuleComponent`) with its title,
// the kind's background and icon, its input pins on the left, its output pins on the right
// and, for the kinds that have one, the module's parameter panel in a `ModuleContainer`. A
// press on a pin starts a cable; a box moves when dragged and offers a menu to delete or
// disconnect its module. What they ask of the canvas goes through `GraphEditorPanelInterface`,
// which the canvas they are children of implements. Message thread only.

#include "editor/instrument/graph/PresetGraph.h"
#include "editor/instrument/paths/ModulePathVocabulary.h"

#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class ModuleComponent;
class ModulePanel;

// The canvas the boxes, pins and cables live on (the graph editor panel).
class GraphEditorPanelInterface
{
public:
    virtual ~GraphEditorPanelInterface() = default;

    // A cable drag from a pin or a grabbed cable: -1 marks the loose end.
    virtual void StartCable(int srcSlot, int srcOut, int dstSlot, int dstIn, const juce::MouseEvent& event) = 0;
    virtual void DragCable(const juce::MouseEvent& event) = 0;
    virtual void DropCable(const juce::MouseEvent& event) = 0;
    virtual void RemoveConnection(int srcSlot, int srcOut, int dstSlot, int dstIn) = 0;
    virtual void DeleteModule(int slot) = 0;
    virtual void DisconnectModule(int slot) = 0;
    // Refreshes every box (creating, updating, deleting) and cable from the document.
    virtual void UpdateComponents() = 0;
    virtual float GetZoom() const = 0;
    // The box's new top-left in pixels, after a drag.
    virtual void SetModulePosition(int slot, int x, int y) = 0;
    virtual ModuleComponent* FindModuleView(int slot) = 0;
};

// A module kind's icon over an image its owner keeps; clicks go through to the parent (the
// box, the modules list's row).
class ModuleIconView : public JuceMorvaneLib::DeclarativeUI::SmartComponent
{
public:
    ModuleIconView(const std::string& name, const juce::Image& image);
    void PaintComponent(juce::Graphics& g) override;

private:
    const juce::Image& m_image;
};

// The canvas a component lives on, or null.
GraphEditorPanelInterface* FindGraphEditorPanel(const juce::Component* component);

class PinComponent : public JuceMorvaneLib::DeclarativeUI::SmartComponent
{
public:
    static constexpr int kWidth = 43;
    static constexpr int kHeight = 12;

    // pinIndex: the engine input for an input pin, the output pin (display numbering) for an
    // output pin; type in that side's numbering (-1 for none).
    PinComponent(PresetGraph& graph, int slot, int pinIndex, bool isInput, int type, int kind,
                 const juce::String& name, int width = kWidth, int height = kHeight);

    const PinTypeInfo& GetTypeInfo() const { return m_typeInfo; }
    int GetPinIndex() const { return m_pinIndex; }
    bool IsInput() const { return m_isInput; }

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void PaintComponent(juce::Graphics& g) override;
    void resized() override;

private:
    PinTypeInfo m_typeInfo;
    [[maybe_unused]] PresetGraph& m_graph;
    int m_slot;
    int m_pinIndex;
    bool m_isInput;
    int m_kind;
    juce::Font m_font;
    juce::Colour m_background;
    // The name laid out once per size: a repaint allocates nothing of ours.
    juce::GlyphArrangement m_label;
};

// Holds the module's panel (none for kinds without one: 0 x 0).
class ModuleContainer : public JuceMorvaneLib::DeclarativeUI::SmartComponent
{
public:
    ModuleContainer(TQGuiInterface* gui, PresetGraph::Node::Ptr node, PresetGraph& graph, int kind);
    ~ModuleContainer() override;

    ModulePanel* GetPanel() const { return m_panel.get(); }

private:
    std::unique_ptr<ModulePanel> m_panel;
};

class ModuleComponent : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                        public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener
{
public:
    static constexpr int kPinTop = 30;
    static constexpr int kTitleHeight = 20;

    ModuleComponent(TQGuiInterface* gui, PresetGraph& graph, const ModuleDescriptor& descriptor, int slot);
    ~ModuleComponent() override;

    // Builds the box at its first call (pins, panel, look), then sizes, titles and places it
    // from the document. False when the document no longer holds the module: the caller then
    // deletes the box (it has done nothing).
    bool update();
    // The box taken up again for its slot's module after a rebuild of the document: the
    // title from the descriptor, the panel read anew from the document's program (a slot's
    // pins and panel depend only on its kind).
    void Reuse(const ModuleDescriptor& descriptor);

    // The end of a cable at the pin (parent coordinates); x and y untouched without such a pin.
    void getPinPosition(int pinIndex, bool isInput, float& x, float& y) const;
    // Types of the i-th created pins; 7 (inputs) and 6 (outputs) out of range, types no
    // cable is compatible with.
    int getInputPinType(int index) const;
    int getOutputPinType(int index) const;
    // Hands the canvas's signals to the panel (nothing without one).
    void connectPanelSignals(JuceMorvaneLib::DeclarativeUI::Signals* editorSignals, const juce::StringArray& names);

    int GetSlot() const { return m_slot; }
    int GetInputPinCount() const { return m_inputPinCount; }
    int GetOutputPinCount() const { return m_outputPinCount; }
    const std::vector<std::unique_ptr<PinComponent>>& GetInputPins() const { return m_inputPins; }
    const std::vector<std::unique_ptr<PinComponent>>& GetOutputPins() const { return m_outputPins; }
    ModuleContainer* GetContainer() const { return m_container.get(); }
    const juce::Image& GetBackgroundImage() const { return m_backgroundImage; }
    juce::Colour GetTitleColour() const { return m_titleColour; }
    const juce::String& GetTitle() const { return m_title; }

    void ResizeChildren() override;
    void PaintComponent(juce::Graphics& g) override;
    bool hitTest(int x, int y) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void onSmartComponentClicked(JuceMorvaneLib::DeclarativeUI::SmartComponent*, const juce::MouseEvent&) override {}

private:
    void Build(const PresetGraph::Node& node);
    void ApplyLook(int kind);

    PresetGraph& m_graph;
    ModuleDescriptor m_descriptor;
    int m_builtInputs = 0;
    int m_builtOutputs = 0;
    int m_slot;
    TQGuiInterface* m_gui;
    juce::Point<int> m_dragOrigin;
    int m_inputPinCount = 0;
    int m_outputPinCount = 0;
    std::vector<std::unique_ptr<PinComponent>> m_inputPins;
    std::vector<std::unique_ptr<PinComponent>> m_outputPins;
    std::unique_ptr<JuceMorvaneLib::DeclarativeUI::SmartComponent> m_icon;
    juce::Image m_iconImage;
    std::unique_ptr<ModuleContainer> m_container;
    juce::Image m_backgroundImage;
    juce::Colour m_titleColour{0xFFFFFFFF};
    juce::String m_title;
    juce::Font m_font;
    // The title laid out once per width and title: a repaint allocates nothing of ours.
    juce::GlyphArrangement m_titleGlyphs;
    int m_preparedWidth = -1;
    juce::String m_preparedTitle;
    void PrepareLook();
};

} // namespace Morvane::Kelto
