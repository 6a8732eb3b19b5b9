#pragma once

// The list of module kinds the edited path can still take, beside the modular editor's
// canvas: one row per kind that has a free slot (in slot order), each a drag source carrying
// the lowest free slot of its kind. The canvas tells the list which slots are in use and asks
// it to rebuild. Message thread only.

#include "editor/instrument/paths/ModulePathVocabulary.h"

#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class PresetGraph;
class ZRKPresetChunkManager;

// One row: the kind's white icon and name; dragging it onto the canvas adds the module.
class ModulesListItem : public JuceMorvaneLib::DeclarativeUI::SmartComponent
{
public:
    static constexpr const char* kDragDescription = "module_list_item";

    explicit ModulesListItem(const juce::String& name);
    ~ModulesListItem() override;

    // The free slot the row stands for; the icon follows the slot's kind.
    void setSlot(int slot);
    int getSlot() const { return m_slot; }
    const juce::Image& getIconImage() const { return m_iconImage; }

    void PaintComponent(juce::Graphics& g) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;

private:
    int m_slot = -1;
    juce::Image m_iconImage;
    std::unique_ptr<JuceMorvaneLib::DeclarativeUI::SmartComponent> m_icon;
};

class ModulesListComponent : public juce::Component, public juce::ListBoxModel
{
public:
    ModulesListComponent(ZRKPresetChunkManager* chunkManager, TQGuiInterface* gui, PresetGraph* graph);
    ~ModulesListComponent() override;

    // Marks a path slot (0-46; others are ignored) used or free; rebuilds when asked.
    void setSlotUsed(int slot, bool used, bool rebuild);
    bool isSlotUsed(int slot) const { return IsPathSlot(slot) && m_used[static_cast<std::size_t>(slot)] != 0; }
    // The kinds with a free slot, each once, in slot order; the players only for a modular
    // instrument (type 1.0).
    void rebuild();

    const std::vector<std::int32_t>& getKinds() const { return m_kinds; }
    // The lowest free slot of the kind, or -1.
    int findFreeSlot(int kind) const;
    juce::ListBox& getListBox() { return m_listBox; }

    void resized() override;
    int getNumRows() override;
    void paintListBoxItem(int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow(int row, bool selected, juce::Component* existing) override;

private:
    TQGuiInterface* m_gui;
    juce::ListBox m_listBox;
    [[maybe_unused]] ZRKPresetChunkManager* m_chunkManager;
    [[maybe_unused]] PresetGraph* m_graph;
    std::vector<std::int32_t> m_kinds;
    std::array<std::uint8_t, kPathSlotCount> m_used{};
};

} // namespace Morvane::Kelto
