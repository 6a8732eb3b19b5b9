#pragma once

// The cables of the modular editor's canvas: a connection drawn as a curve from an output pin
// to an input pin, coloured by its cable type, with an arrow at its middle; the same
// component is the loose cable of a drag. A double-click on a modulation cable shows its
// amount panel (a knob and the two mode buttons), which edits the connection through the UI
// event manager. Cables are children of the canvas (`GraphEditorPanelInterface`), which
// creates and deletes them. Message thread only.

#include "editor/instrument/graph/PresetGraph.h"
#include "editor/instrument/paths/ModulePathVocabulary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class ConnectorComponent;

class ConnectionPanel : public juce::Component, private juce::Slider::Listener, private juce::Button::Listener
{
public:
    // The amount as the connection stores it: the knob's -1..1 times 16256.
    static constexpr float kAmountScale = 16256.0f;

    ConnectionPanel(TQGuiInterface* gui, PresetGraph& graph);
    ~ConnectionPanel() override;

    // Takes the cable's connection: its amount and mode into the controls (no notification).
    // False, and nothing taken, for a cable type whose connections have no amount.
    bool showFor(ConnectorComponent* connector);

    juce::Slider& GetAmountKnob() { return m_amount; }
    juce::ToggleButton& GetModeU() { return m_modeU; }
    juce::ToggleButton& GetModeB() { return m_modeB; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    // Whether the edited program still holds the cable's connection (true when the document
    // has no connection table to ask: the UI event manager then decides).
    bool ConnectionExists() const;

    juce::Slider m_amount{"Amount"};
    juce::ToggleButton m_modeU{"U"};
    juce::ToggleButton m_modeB{"B"};
    PresetGraph& m_graph;
    ConnectorComponent* m_connector = nullptr;
    int m_programNumber;
};

class ConnectorComponent : public juce::Component
{
public:
    static constexpr float kEndTolerance = 7.0f;

    explicit ConnectorComponent(PresetGraph& graph);
    ~ConnectorComponent() override;

    // The cable's type (a connection's is in output numbering); a new drag cable has none
    // until it meets its first pin.
    void setTypeInfo(const PinTypeInfo& info) { m_typeInfo = info; }
    const PinTypeInfo& getTypeInfo() const { return m_typeInfo; }

    void setSource(int slot, int output);
    void setDestination(int slot, int input);
    void setConnectionKey(std::uint32_t key) { m_key = key; }
    void setLooseSourceEnd(int x, int y);
    void setLooseDestinationEnd(int x, int y);
    void setAmountDisplay(float value);
    void setAmountEnabled(bool enabled);

    int getSourceSlot() const { return m_srcSlot; }
    int getSourceOutput() const { return m_srcOut; }
    int getDestinationSlot() const { return m_dstSlot; }
    int getDestinationInput() const { return m_dstIn; }
    std::uint32_t getConnectionKey() const { return m_key; }
    bool isDragging() const { return m_dragging; }
    // The amount panel, built on first use (most cables are never edited); it takes the
    // amount display and enabled state set before.
    ConnectionPanel& getPanel();
    const juce::Path& getLinePath() const { return m_linePath; }

    // Distances of a local point from the source end and the destination end.
    void getDistancesFromEnds(float x, float y, double& fromSource, double& fromDestination) const;
    // Moves the ends to the pins; refits the bounds when one moved.
    void updateEnds();
    void resizeToFit();

    bool hitTest(int x, int y) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    // The ends in the canvas's coordinates: a pin's where an end has a slot, else the stored
    // point.
    void getEnds(float& sx, float& sy, float& dx, float& dy) const;
    // Centres a built panel on the cable.
    void PlacePanel();

    PinTypeInfo m_typeInfo;
    std::int16_t m_srcSlot = -1;
    std::int16_t m_dstSlot = -1;
    std::int32_t m_srcOut = 0;
    std::int32_t m_dstIn = 0;
    std::uint32_t m_key = 0;
    PresetGraph& m_graph;
    float m_x1 = 0.0f, m_y1 = 0.0f, m_x2 = 0.0f, m_y2 = 0.0f;
    juce::Path m_linePath;
    juce::Path m_hitPath;
    bool m_dragging = false;
    float m_amountDisplay = 0.0f;
    bool m_amountShown = false;
    bool m_amountEnabled = true;
    std::unique_ptr<ConnectionPanel> m_panel;
};

} // namespace Morvane::Kelto
