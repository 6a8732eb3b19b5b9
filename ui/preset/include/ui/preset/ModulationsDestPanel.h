#pragma once

// The modulations acting on one destination ("modulations-dest-panel"): a fixed number of
// rows, each made of widgets the skin declares below the panel (name + "_Src" + r combo box,
// "_Amount" + r slider, optional "_Amount" + r + "_Bis" slider and "_Quantize" + r button).
// The panel puts each slot of the active modulation cache whose destination is the current
// one into a row, binds the row's widgets to that slot's parameters, hides the rows not in use
// and shows the first free row's source for adding a modulation; a click there claims the
// cache's lowest empty slot. Per destination d it emits "IsModulationOnDestination_" + d: 1
// while a slot with a source acts on d. Draws nothing of its own. Message thread only.

#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class ButtonControlled;
class Combobox;
class ModulationsCache;
class MultiModulationsCache;
class Slider;

namespace DeclarativeUI {
class UIBuilder;
}

class ModulationsDestPanel : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    static constexpr const char* kDestinationSignalPrefix = "IsModulationOnDestination_";

    // One row: the slot it shows (-1 when free) and its widgets, which the tree owns.
    struct ModulationRow
    {
        int slot = -1;
        juce::Component::SafePointer<Combobox> source;
        // The source's own parameter, which a free row's source is bound back to.
        ParamId sourceDefaultId;
        juce::Component::SafePointer<Slider> amount;
        juce::Component::SafePointer<Slider> amountBis;
        juce::Component::SafePointer<ButtonControlled> quantize;
    };

    // The factory of the node: "nb-src-max" (required) and the builder's modulation group.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // Throws CException without a group, or when a cache's slot signal cannot be joined.
    ModulationsDestPanel(const std::string& name, MultiModulationsCache* multiCache, int maxSources);
    ~ModulationsDestPanel() override;

    // Finds the rows' widgets below the panel and listens to the sources. Throws CException
    // for a missing combo box or amount slider.
    void UpdateAfterChildrenLoading() override;
    // Shows destination 1 and emits every destination signal.
    void InitAfterAllGUILoaded() override;

    // Makes the destination current and lays the rows out for it: rows keep their slots in
    // order, move up over freed rows, new slots follow in slot order; slots beyond the rows are
    // cleared in the cache. -1 lays nothing out.
    void SetDestinationIdx(int destination);
    // Moves the rows' slots up to the first rows and hides every row.
    void PackAndHideRows();
    // Emits each destination signal from the active cache.
    void RefreshDestinationSignals();
    // On: every row shown for MIDI learn; off: the rows laid out again.
    void SetLearnMode(int on);

    // A click on the first free row's source claims the lowest empty slot for the destination.
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;

    int GetDestinationIdx() const { return m_destination; }
    int GetPendingSlot() const { return m_pendingSlot; }
    int GetMaxSources() const { return m_maxSources; }
    const std::vector<ModulationRow>& GetRows() const { return m_rows; }
    std::size_t GetNbDestinationSignals() const { return m_destinationSignals.size(); }

private:
    // The active cache, when it has slots.
    ModulationsCache* UsableCache() const;
    // Lays out for the current destination and emits the destination signals (the slot
    // signals' and "ReloadFromDestIdx"'s work), unless clearing a slot.
    void Relayout();
    void ShowRow(ModulationRow& row, bool shown);
    void BindRow(ModulationRow& row, ModulationsCache& cache);

    MultiModulationsCache* m_multiCache;
    bool m_updating = false;
    int m_pendingSlot = -1;
    int m_maxSources;
    int m_destination = -1;
    std::vector<ModulationRow> m_rows;
    std::vector<std::unique_ptr<DeclarativeUI::Signal<void(int)>>> m_destinationSignals;
};

} // namespace Morvane::JuceMorvaneLib
