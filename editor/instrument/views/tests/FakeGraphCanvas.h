/*
 * Turns the requests of boxes and pins into data a test can read back: calls are appended to
 * vectors or counted, and DeleteModule also takes the module out of the graph. A module has to be
 * in the graph before AddBox is called for its slot. Its box then stays until UpdateComponents
 * finds that its update() answers false, or until the test clears the list. The free functions
 * find a slot for a module kind and build a descriptor to match.
 */
#pragma once

// A stand-in for the graph editor panel the boxes and cables live on: it records what they
// ask of it, refreshes the boxes it was given on UpdateComponents and deletes the boxes whose
// module went, as the panel does.

#include "editor/instrument/views/ModuleViews.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane::Testing {

using Kelto::GetPathSlotKind;
using Kelto::GraphEditorPanelInterface;
using Kelto::ModuleComponent;
using Kelto::ModuleDescriptor;
using Kelto::PresetGraph;

class FakeGraphCanvas : public juce::Component, public GraphEditorPanelInterface
{
public:
    struct Cable
    {
        // A cable begun at one pin has -1 as the slot of its other end.
        int srcSlot, srcOut, dstSlot, dstIn;
        bool operator==(const Cable&) const = default;
    };

    explicit FakeGraphCanvas(PresetGraph& graph) : m_graph(graph)
    {
        setSize(2500, 1200);
        setVisible(true);
    }

    // Dereferences findModule without a check, so the slot's module must already exist. The
    // reference stays valid when more boxes are added, because the vector owns pointers and not
    // the boxes themselves.
    ModuleComponent& AddBox(TQGuiInterface* gui, int slot)
    {
        auto box = std::make_unique<ModuleComponent>(gui, m_graph, m_graph.findModule(slot)->descriptor, slot);
        addAndMakeVisible(*box);
        box->update();
        boxes.push_back(std::move(box));
        return *boxes.back();
    }

    void StartCable(int srcSlot, int srcOut, int dstSlot, int dstIn, const juce::MouseEvent&) override
    {
        started.push_back({srcSlot, srcOut, dstSlot, dstIn});
    }
    void DragCable(const juce::MouseEvent&) override { ++drags; }
    void DropCable(const juce::MouseEvent&) override { ++drops; }
    void RemoveConnection(int srcSlot, int srcOut, int dstSlot, int dstIn) override
    {
        removed.push_back({srcSlot, srcOut, dstSlot, dstIn});
    }
    void DeleteModule(int slot) override
    {
        deleted.push_back(slot);
        // Only the module goes here; its box stays in the list until the next UpdateComponents.
        m_graph.removeModule(slot);
    }
    void DisconnectModule(int slot) override { disconnected.push_back(slot); }
    void UpdateComponents() override
    {
        ++updates;
        // erase destroys the box and returns the next position, so no box is skipped; references
        // to an erased box dangle.
        for (auto it = boxes.begin(); it != boxes.end();)
            it = (*it)->update() ? it + 1 : boxes.erase(it);
    }
    float GetZoom() const override { return zoom; }
    void SetModulePosition(int slot, int x, int y) override { positions.push_back({slot, x, y}); }
    ModuleComponent* FindModuleView(int slot) override
    {
        for (auto& box : boxes)
            if (box->GetSlot() == slot)
                return box.get();
        return nullptr;
    }

    float zoom = 1.0f;
    std::vector<std::unique_ptr<ModuleComponent>> boxes;
    std::vector<Cable> started, removed;
    std::vector<int> deleted, disconnected;
    struct Position
    {
        int slot, x, y;
    };
    std::vector<Position> positions;
    int drags = 0, drops = 0, updates = 0;

private:
    PresetGraph& m_graph;
};

// The first path slot of a kind, -1 when none.
inline int SlotOfKind(int kind)
{
    for (int slot = 0; slot < Kelto::kPathSlotCount; ++slot)
        if (GetPathSlotKind(slot) == kind)
            return slot;
    return -1;
}

inline ModuleDescriptor DescriptorOf(int slot, const juce::String& name = "Module")
{
    // The pin counts follow from the slot's kind, so a descriptor always agrees with its slot.
    const int kind = GetPathSlotKind(slot);
    return {name, static_cast<std::int16_t>(slot), Kelto::getModuleInputCount(kind), Kelto::getModuleOutputCount(kind)};
}

} // namespace Morvane::Testing
