#pragma once

// Modulation slots as the views see them. A slot is a run of consecutive parameters: source
// and destination (stepped, read and written as item indices), amount and, in quantize caches,
// quantize. `ModulationsCache` binds one block of slots (no widget of its own) and turns
// parameter notices into the signals "OneSourceChanged" and "OneDestinationChanged" (the slot
// index). `MultiModulationsCache` ("multimodulations" among the skin's shared components)
// groups caches of the same slot count, keeps their slot parameters equal through links, and
// marks the active cache the views work on. Message thread only.

#include "ui/skin/BuildContext.h"
#include "ui/skin/IViewControlled.h"
#include "ui/skin/SignalsSlots.h"
#include "ui/skin/UIBuilder.h"

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class IPresetManager;

namespace DeclarativeUI {
class ViewLinked;
}

class ModulationsCache : public DeclarativeUI::IViewControlled, public DeclarativeUI::Signals
{
public:
    static constexpr const char* kSourceSignal = "OneSourceChanged";
    static constexpr const char* kDestinationSignal = "OneDestinationChanged";
    // A slot's positions.
    static constexpr int kSource = 0;
    static constexpr int kDestination = 1;
    static constexpr int kAmount = 2;
    static constexpr int kQuantize = 3;

    // A "modulations" node: "nb-slots" (required), "quantize" (0 or 1) and the parameter
    // binding, whose id is the first slot's source. Throws CException.
    static std::unique_ptr<ModulationsCache> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                    const DeclarativeUI::UIBuildContext& context);

    ModulationsCache(DeclarativeUI::IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds,
                     int parametersPerSlot);
    ~ModulationsCache() override;

    // The item a stepped value of n texts selects: min(trunc(n x), n - 1), 0 without texts.
    static int ItemOfValue(int texts, float value);
    // The value of item k among n texts: k / (n - 1), 0 for one text.
    static float ValueOfItem(int texts, int item);

    // Write an item index into the slot's position, inside an edit, with notice. A slot out of
    // range writes nothing.
    void SetSource(int slot, int source);
    void SetDestination(int slot, int destination);
    // Source then destination; false, nothing written, for a slot out of range.
    bool SetSlot(int slot, int source, int destination);
    bool ClearSlot(int slot) { return SetSlot(slot, 0, 0); }

    // 0 for a slot out of range.
    int GetSourceIndex(int slot);
    int GetDestinationIndex(int slot);
    // Source or destination value not 0; false for a slot out of range.
    bool IsSlotUsed(int slot);
    // The lowest empty slot; -1 when all are used.
    int FindFirstEmptySlot();
    // The destination texts of slot 0; -1 without slots.
    int GetNbDestinations();

    // The parameter id of the slot's position; ParamId() out of range.
    ParamId GetSlotParameterId(int slot, int position) const;
    int GetNbSlots() const { return m_nbSlots; }
    int GetParametersPerSlot() const { return m_parametersPerSlot; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

    // A source or destination change becomes its signal, while enabled.
    void UpdateFromParameter(ParamId parameterId) override;

    DeclarativeUI::Signal<void(int)> m_destinationChanged;
    DeclarativeUI::Signal<void(int)> m_sourceChanged;

private:
    float GetPositionValue(int slot, int position);
    int GetPositionItem(int slot, int position);
    void WriteItem(int slot, int position, int item);

    std::vector<ParamId> m_ids;
    bool m_enabled = true;
    int m_parametersPerSlot;
    int m_nbSlots;
};

class MultiModulationsCache : public DeclarativeUI::SharedSkinObject
{
public:
    // The "multimodulations" node: one cache per "modulations" child of the node, or of each
    // item its first "array" child expands into (the first of each item). Throws CException.
    static std::unique_ptr<MultiModulationsCache> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                         IPresetManager* presetManager,
                                                         const DeclarativeUI::UIBuildContext& context);

    // Takes the caches over and links position j of slot i of every cache that has it. Throws
    // CException for no cache, fewer than 3 parameters per slot in the first, or caches of
    // different slot counts.
    MultiModulationsCache(const std::string& name, IPresetManager* presetManager,
                          DeclarativeUI::IParameterControllerGenerator* generator,
                          std::vector<std::unique_ptr<ModulationsCache>> caches);
    ~MultiModulationsCache() override;

    MultiModulationsCache(const MultiModulationsCache&) = delete;
    MultiModulationsCache& operator=(const MultiModulationsCache&) = delete;

    // The first active cache; null when none is.
    ModulationsCache* GetActiveCache();
    std::vector<ModulationsCache*> GetCaches();
    // active > 0: the cache of the index is the only active one; 0: it is switched off; < 0:
    // every cache is switched off. The links take the index's entry in or out likewise.
    void SetActiveCache(int index, int active);

    const std::vector<std::unique_ptr<DeclarativeUI::ViewLinked>>& GetLinks() const { return m_links; }

private:
    struct Entry
    {
        bool active = true;
        std::unique_ptr<ModulationsCache> cache;
    };

    IPresetManager* m_presetManager;
    std::vector<Entry> m_entries;
    std::vector<std::unique_ptr<DeclarativeUI::ViewLinked>> m_links;
    // Per link, the cache of each of its entries.
    std::vector<std::vector<int>> m_linkCaches;
};

// The view's "multimodulations" group, owned by the builder; null when the skin has none.
MultiModulationsCache* GetMultiModulations(const DeclarativeUI::UIBuilder& builder);

} // namespace Morvane::JuceMorvaneLib
