#pragma once

// The modular editor's canvas and its frame. `GraphEditorPanel` shows one box per module of
// the selected instrument's program and one cable per connection, keeps them in step with
// the program, zooms and pans, marks the targets of the instrument's knob assignments and
// applies the graph edits (modules dropped from the list, deleted or disconnected; cables
// drawn, grabbed and dropped) through the UI event manager. `GraphDocumentComponent` holds
// the document, the modules list and a viewport over the canvas. Message thread only.

#include "editor/instrument/graph/PresetGraph.h"
#include "editor/instrument/list/ModulesListComponent.h"
#include "editor/instrument/views/ModuleViews.h"

#include "events/TQParameterMessenger.h"
#include "ui/skin/SignalsSlots.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class ConnectorComponent;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;
class ZRKPresetManager;
class ZRKProgramPreset;
class ZRKUIEventManager;

class GraphEditorPanel : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                         public juce::ChangeListener,
                         public PresetGraphOwner,
                         public juce::DragAndDropTarget,
                         public TQParameterListener,
                         public GraphEditorPanelInterface
{
public:
    static constexpr int kWidth = 2500;
    static constexpr int kHeight = 1200;
    static constexpr int kMaxModules = 20;
    static constexpr float kMinZoom = 0.5f;
    static constexpr float kMaxZoom = 2.0f;
    static constexpr float kMaxWheelZoom = 1.0f;
    // A connection to a module with no stored position puts its box here.
    static constexpr int kDefaultPosition = 100;

    GraphEditorPanel(TQGuiInterface* gui, ModulesListComponent& modulesList, ZRKPresetChunkManager* chunkManager,
                     ZRKPresetManager* presetManager, ZRKPresetFilterManager* filterManager, PresetGraph& document);
    ~GraphEditorPanel() override;

    // Shows instrument i (0-15; others are refused): its program, boxes, cables and marks.
    void SetInstrument(int instrument);
    int GetInstrument() const { return m_instrument; }
    // Every box and cable anew from the program; the program's positions then hold the boxes'.
    void RebuildFromProgram();
    // A node for a module the program holds (none for a slot without a placed record).
    void AddModuleNode(int slot, int x, int y, bool rebuildList);
    void RemoveAllConnectors();
    void RemoveAllModuleViews();

    // Marks (or clears) an assignment target: a module parameter id, ParamId::CableAmount1 + a
    // connection index, or nothing for what is neither.
    void ShowAssignment(bool unmark, int target, juce::Colour colour);
    static juce::Colour GetKnobColour(int knob);

    ZRKProgramPreset* GetProgram() const { return m_program; }
    PresetGraph& GetDocument() { return m_document; }
    int GetModuleViewCount() const { return static_cast<int>(m_boxes.size()); }
    ModuleComponent* GetModuleViewAt(int index) const;
    int GetConnectorCount() const { return static_cast<int>(m_cables.size()); }
    ConnectorComponent* GetConnectorAt(int index) const;
    ConnectorComponent* FindConnector(std::uint32_t key) const;
    ConnectorComponent* GetDraggedCable() const { return m_draggedCable.get(); }
    const std::map<int, int>& GetAssignedTargets() const { return m_assignedTargets; }
    juce::Viewport* FindViewport() const;
    PinComponent* FindPinAt(int x, int y) const;
    bool IsConnectionAllowed(int srcSlot, int srcOut, int dstSlot, int dstIn) const;

    // GraphEditorPanelInterface
    void StartCable(int srcSlot, int srcOut, int dstSlot, int dstIn, const juce::MouseEvent& event) override;
    void DragCable(const juce::MouseEvent& event) override;
    void DropCable(const juce::MouseEvent& event) override;
    void RemoveConnection(int srcSlot, int srcOut, int dstSlot, int dstIn) override;
    void DeleteModule(int slot) override;
    void DisconnectModule(int slot) override;
    void UpdateComponents() override;
    float GetZoom() const override { return m_zoom; }
    void SetModulePosition(int slot, int x, int y) override;
    ModuleComponent* FindModuleView(int slot) override;

    // PresetGraphOwner. A project file: its kit is loaded into the model over the current
    // preset as a kit load is (a file the preset manager does not take, or whose state the
    // model refuses, changes nothing), the kernel takes the programs anew and the canvas is
    // rebuilt. The save writes the current preset's header (a new one without a filter
    // manager) and the model's state into the file, which is replaced only once the whole of
    // it is written; the current preset keeps its own file.
    bool LoadDocument(const juce::File& file) override;
    bool SaveDocument(const juce::File& file) override;

    // juce::DragAndDropTarget
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    void changeListenerCallback(juce::ChangeBroadcaster*) override {}
    void ParameterChanged(ParamId id, float value) override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    void MoveKnobRegistrations(int from, int to);
    void ApplyZoom(float zoom);
    bool AlertsAllowed() const;
    int ProgramNumber() const { return m_instrument + 1; }
    void SendConnectionsChanged();
    void DisconnectCablesOf(int slot);
    void MarkKnobMove(int knob, float value);
    std::unique_ptr<ConnectorComponent> MakeCable();
    void SetAsideModuleViews();

    TQGuiInterface* m_gui;
    ModulesListComponent& m_modulesList;
    ZRKPresetChunkManager* m_chunkManager;
    ZRKPresetManager* m_presetManager;
    ZRKPresetFilterManager* m_filterManager;
    PresetGraph& m_document;
    ZRKUIEventManager* m_eventManager;
    ZRKProgramPreset* m_program = nullptr;
    int m_instrument = 0;
    float m_zoom = 1.0f;
    juce::Point<int> m_dragStartView;
    std::map<int, int> m_assignedTargets;
    JuceMorvaneLib::DeclarativeUI::Signals m_signals;
    JuceMorvaneLib::DeclarativeUI::Signal<void(ParamId, int)> m_disableSignal;
    JuceMorvaneLib::DeclarativeUI::Signal<void(ParamId, int)> m_colourSignal;
    std::vector<std::unique_ptr<ModuleComponent>> m_boxes;
    // Boxes of the previous view set during a rebuild, taken up again by the nodes of their
    // slots: building a box's panel from its skin is most of a rebuild's cost.
    std::vector<std::unique_ptr<ModuleComponent>> m_spareBoxes;
    std::vector<std::unique_ptr<ConnectorComponent>> m_cables;
    std::unique_ptr<ConnectorComponent> m_draggedCable;
};

// The viewport's content: a fixed 2500 x 1200 area holding the canvas.
class GraphEditorFixedPanel : public juce::Component
{
public:
    explicit GraphEditorFixedPanel(GraphEditorPanel& canvas);
    ~GraphEditorFixedPanel() override;
};

class GraphDocumentComponent : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr int kBottomMargin = 205;
    static constexpr const char* kNotEditableText = "Physical Model Instrument Not Editable";

    GraphDocumentComponent(TQGuiInterface* gui, ZRKPresetChunkManager* chunkManager, ZRKPresetManager* presetManager,
                           ZRKPresetFilterManager* filterManager, ZRKUIEventManager* eventManager,
                           bool followSelection);
    ~GraphDocumentComponent() override;

    void SetInstrument(int instrument);

    PresetGraph& GetDocument() { return m_document; }
    ModulesListComponent& GetModulesList() { return m_modulesList; }
    juce::Viewport& GetViewport() { return m_viewport; }
    GraphEditorPanel& GetCanvas() { return m_canvas; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button*) override {}

private:
    TQGuiInterface* m_gui;
    PresetGraph m_document;
    [[maybe_unused]] ZRKUIEventManager* m_eventManager;
    ModulesListComponent m_modulesList;
    juce::Viewport m_viewport{"Editor Panel Viewport"};
    GraphEditorPanel m_canvas;
    GraphEditorFixedPanel m_fixedPanel;
};

} // namespace Morvane::Kelto
