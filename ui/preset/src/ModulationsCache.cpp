/*
 * Treats a run of parameters as modulation slots and ties several such runs together. A
 * ModulationsCache turns a slot and a position into a parameter id, and converts between the
 * parameter's value and an item index. Parameter changes come in through UpdateFromParameter and
 * leave as a signal carrying the slot; writes go out through WriteItem, one edit per parameter.
 * MultiModulationsCache owns the caches, links equal positions of equal slots across them and
 * switches which cache is enabled. A disabled cache announces nothing but can still be read and
 * written.
 */
#include "ui/preset/ModulationsCache.h"

#include "ui/preset/IPresetManager.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/ViewLinked.h"

#include "base/core/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

// Slot counts beyond this are a skin error: each slot is several controllers and links.
constexpr int kMaxSlots = 4096;

} // namespace

std::unique_ptr<ModulationsCache> ModulationsCache::Create(XmlNode* node, const std::string& name,
                                                           const UIBuildContext& context)
{
    const XmlAttribute* slotsAttribute = GetAttribute("nb-slots", node, nullptr);
    ThrowAttributeRequired(slotsAttribute, __FILE__, __LINE__, "nb-slots");
    const int slots = AttributeAsInt(slotsAttribute);
    // Checked before the multiplications below: with at most 4096 slots of 4 parameters, slots *
    // perSlot stays at 16384 or less.
    if (slots > kMaxSlots)
        throw CException("Modulations - nb-slots beyond " + std::to_string(kMaxSlots) + " for " + name, __FILE__,
                         __LINE__);
    bool quantize = false;
    if (const XmlAttribute* quantizeAttribute = GetAttribute("quantize", node, nullptr))
        quantize = GetBoolAttribute(quantizeAttribute, name);
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    // A quantize cache has a fourth parameter in each slot. With a first id of 100, 2 slots and
    // quantize on, the ids are 100 to 107 and slot 1 starts at 104.
    const int perSlot = quantize ? 4 : 3;
    std::vector<ParamId> ids;
    // A run starting at no parameter, or one leaving the ids' range, binds nothing.
    const long long last = static_cast<long long>(binding.id) + static_cast<long long>(std::max(slots, 0)) * perSlot;
    if (binding.id >= 0 && last <= static_cast<long long>(INT32_MAX))
        for (int i = 0; i < std::max(slots, 0) * perSlot; ++i)
            ids.push_back(binding.id + i);
    // An empty id list is passed on as well; it gives a cache of 0 slots rather than a failure.
    return std::make_unique<ModulationsCache>(context.controllerGenerator, ids, perSlot);
}

// The slot count comes from the ids, not from "nb-slots", and the division drops an incomplete
// last slot: 7 ids at 3 per slot make 2 slots.
ModulationsCache::ModulationsCache(IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds,
                                   int parametersPerSlot)
    : IViewControlled(generator, parameterIds, nullptr, EmptyListAccepted {}), m_ids(parameterIds),
      m_parametersPerSlot(parametersPerSlot),
      m_nbSlots(parametersPerSlot > 0 ? static_cast<int>(parameterIds.size()) / parametersPerSlot : 0)
{
    RegisterSignal<void(int)>(kDestinationSignal, kSignalInt, &m_destinationChanged);
    RegisterSignal<void(int)>(kSourceSignal, kSignalInt, &m_sourceChanged);
}

ModulationsCache::~ModulationsCache() = default;

int ModulationsCache::ItemOfValue(int texts, float value)
{
    if (texts <= 0)
        return 0;
    const float scaled = static_cast<float>(texts) * value;
    if (std::isnan(scaled) || scaled <= 0.0f)
        return 0;
    if (scaled >= static_cast<float>(texts))
        return texts - 1;
    return std::min(static_cast<int>(scaled), texts - 1);
}

// Spreads the items so that the first is 0 and the last is 1, and ItemOfValue finds the same item
// again: item 2 of 4 gives 0.667, and 4 * 0.667 = 2.67 falls back to 2. A single text would divide
// by zero, hence the 0.
float ModulationsCache::ValueOfItem(int texts, int item)
{
    return texts - 1 == 0 ? 0.0f : static_cast<float>(item) / static_cast<float>(texts - 1);
}

ParamId ModulationsCache::GetSlotParameterId(int slot, int position) const
{
    if (slot < 0 || slot >= m_nbSlots || position < 0 || position >= m_parametersPerSlot)
        return ParamId();
    return m_ids[static_cast<std::size_t>(slot * m_parametersPerSlot + position)];
}

float ModulationsCache::GetPositionValue(int slot, int position)
{
    const ParamId id = GetSlotParameterId(slot, position);
    return id < 0 ? 0.0f : GetParameterController(id)->GetValue();
}

int ModulationsCache::GetPositionItem(int slot, int position)
{
    const ParamId id = GetSlotParameterId(slot, position);
    if (id < 0)
        return 0;
    IParameterController* controller = GetParameterController(id);
    return ItemOfValue(controller->GetNbTexts(), controller->GetValue());
}

// The item is scaled by the controller's own text count, so the same item number can mean
// different values on parameters with different lists. The item itself is not range-checked here.
void ModulationsCache::WriteItem(int slot, int position, int item)
{
    const ParamId id = GetSlotParameterId(slot, position);
    if (id < 0)
        return;
    // The edit gesture is the written parameter's own.
    IParameterController* controller = GetParameterController(id);
    controller->BeginEdit();
    SetParameterValue(id, ValueOfItem(controller->GetNbTexts(), item), true);
    // The write may have rebound nothing, but the controller is asked again in case it did.
    GetParameterController(id)->EndEdit();
}

void ModulationsCache::SetSource(int slot, int source)
{
    WriteItem(slot, kSource, source);
}

void ModulationsCache::SetDestination(int slot, int destination)
{
    WriteItem(slot, kDestination, destination);
}

// The slot is checked here because the two setters return nothing. Source and destination are two
// separate edits, so a listener can see the new source with the old destination in between.
bool ModulationsCache::SetSlot(int slot, int source, int destination)
{
    if (slot < 0 || slot >= m_nbSlots)
        return false;
    SetSource(slot, source);
    SetDestination(slot, destination);
    return true;
}

int ModulationsCache::GetSourceIndex(int slot)
{
    return GetPositionItem(slot, kSource);
}

int ModulationsCache::GetDestinationIndex(int slot)
{
    return GetPositionItem(slot, kDestination);
}

// Compares the raw values, not the items: with 4 texts a source at 0.1 reads as item 0, yet the
// slot counts as used. The positions after source and destination play no part.
bool ModulationsCache::IsSlotUsed(int slot)
{
    if (slot < 0 || slot >= m_nbSlots)
        return false;
    return GetPositionValue(slot, kSource) != 0.0f || GetPositionValue(slot, kDestination) != 0.0f;
}

int ModulationsCache::FindFirstEmptySlot()
{
    for (int slot = 0; slot < m_nbSlots; ++slot)
        if (!IsSlotUsed(slot))
            return slot;
    return -1;
}

// Slot 0 answers for the whole cache, its destination parameter's texts being the list; -1 tells a
// cache without slots from an empty list.
int ModulationsCache::GetNbDestinations()
{
    if (m_nbSlots == 0)
        return -1;
    return GetParameterController(GetSlotParameterId(0, kDestination))->GetNbTexts();
}

void ModulationsCache::UpdateFromParameter(ParamId parameterId)
{
    if (!m_enabled || m_nbSlots == 0)
        return;
    // The slot is found by division, which relies on the ids being one unbroken run. With a first
    // id of 100 and 3 per slot, id 104 gives 4 / 3 = slot 1. An id below the first wraps to a huge
    // unsigned number and is refused by the test against the slot count.
    const auto first = static_cast<std::uint32_t>(m_ids.front());
    const std::uint32_t slot = (static_cast<std::uint32_t>(parameterId) - first) / static_cast<std::uint32_t>(m_parametersPerSlot);
    if (slot >= static_cast<std::uint32_t>(m_nbSlots))
        return;
    const int index = static_cast<int>(slot);
    // The id is compared again because the division only yields the slot; a change at another
    // position, such as the amount, sends no signal.
    if (GetSlotParameterId(index, kSource) == parameterId)
        m_sourceChanged(index);
    else if (GetSlotParameterId(index, kDestination) == parameterId)
        m_destinationChanged(index);
}

std::unique_ptr<MultiModulationsCache> MultiModulationsCache::Create(XmlNode* node, const std::string& name,
                                                                     IPresetManager* presetManager,
                                                                     const UIBuildContext& context)
{
    UIBuildContext local = context;
    ExpansionList items;
    XmlNode* array = node->first_node("array");
    // With an array, the node is expanded into one item per alias set and each item yields one
    // cache; without it, the node itself is the only item, with no aliases.
    if (array != nullptr)
        items = ReplaceNodeGetListOfAliasMap(array, local.macros);
    else
        items.push_back(AliasedNode { {}, node });
    std::vector<std::unique_ptr<ModulationsCache>> caches;
    for (const AliasedNode& item : items)
    {
        // Must come before the cache is created, since Create reads its attributes with the
        // constants held in this context.
        ReplaceConstants(item.aliases, local.stringConstants);
        XmlNode* modulations = item.node->first_node("modulations");
        RequireNode(modulations, __FILE__, __LINE__, "modulations");
        // Without an array every "modulations" child is a cache: a second one is never dropped
        // unread.
        for (; modulations != nullptr; modulations = array != nullptr ? nullptr : modulations->next_sibling("modulations"))
            caches.push_back(ModulationsCache::Create(modulations, "Modulations", local));
    }
    return std::make_unique<MultiModulationsCache>(name, presetManager, context.controllerGenerator, std::move(caches));
}

MultiModulationsCache::MultiModulationsCache(const std::string& name, IPresetManager* presetManager,
                                             IParameterControllerGenerator* generator,
                                             std::vector<std::unique_ptr<ModulationsCache>> caches)
    : m_presetManager(presetManager)
{
    if (caches.empty())
        throw CException("One ModulationCache is mandatory", __FILE__, __LINE__);
    // Only the first cache is tested for the three positions; the others must match it in slot
    // count alone and may have a fourth position.
    if (caches.front()->GetParametersPerSlot() < 3)
        throw CException("Modulations parameters should be stored with src / dest / amount", __FILE__, __LINE__);
    const int slots = caches.front()->GetNbSlots();
    int longest = 0;
    for (std::unique_ptr<ModulationsCache>& cache : caches)
    {
        if (cache->GetNbSlots() != slots)
            throw CException("All ModulationCache should have the same size", __FILE__, __LINE__);
        longest = std::max(longest, cache->GetParametersPerSlot());
        // Every cache starts active, so until SetActiveCache is called GetActiveCache returns the
        // first one.
        m_entries.push_back(Entry { true, std::move(cache) });
    }
    // Position j of slot i is linked among the caches that have it (a quantize position only
    // among quantize caches), so no link ever holds a parameter that does not exist.
    for (int slot = 0; slot < slots; ++slot)
        for (int position = 0; position < longest; ++position)
        {
            std::vector<ParamId> ids;
            std::vector<int> owners;
            for (std::size_t k = 0; k < m_entries.size(); ++k)
                if (const ParamId id = m_entries[k].cache->GetSlotParameterId(slot, position); id >= 0)
                {
                    ids.push_back(id);
                    owners.push_back(static_cast<int>(k));
                }
            if (ids.empty())
                continue;
            // Pushed together with the link, so m_linkCaches[l] names the caches behind
            // m_links[l], in the order of its ids. If cache 0 has 3 positions and cache 1 has 4,
            // the link for position 3 has the owners {1}.
            m_linkCaches.push_back(std::move(owners));
            m_links.push_back(std::make_unique<ViewLinked>(name + "_Slot" + std::to_string(slot) + "_Param" +
                                                               std::to_string(position),
                                                           m_presetManager, generator, ids, kLinkNotified));
        }
}

MultiModulationsCache::~MultiModulationsCache()
{
    // The links go first, while the caches whose parameters they tie together still exist.
    m_links.clear();
    m_entries.clear();
}

ModulationsCache* MultiModulationsCache::GetActiveCache()
{
    for (const Entry& entry : m_entries)
        if (entry.active)
            return entry.cache.get();
    return nullptr;
}

// The pointers stay owned by the entries and are valid only as long as this object lives.
std::vector<ModulationsCache*> MultiModulationsCache::GetCaches()
{
    std::vector<ModulationsCache*> caches;
    for (const Entry& entry : m_entries)
        caches.push_back(entry.cache.get());
    return caches;
}

void MultiModulationsCache::SetActiveCache(int index, int active)
{
    // Turning a cache on first turns all of them off, so at most one is active afterwards; with
    // active 0 only the named cache changes. A non-zero active with an index out of range leaves
    // none active.
    if (active != 0)
        for (Entry& entry : m_entries)
        {
            entry.active = false;
            entry.cache->SetEnabled(false);
        }
    if (index >= 0 && index < static_cast<int>(m_entries.size()))
    {
        Entry& entry = m_entries[static_cast<std::size_t>(index)];
        entry.active = active > 0;
        entry.cache->SetEnabled(active > 0);
    }
    // Each link is told about its own entry of the cache, when it holds one.
    for (std::size_t l = 0; l < m_links.size(); ++l)
    {
        const std::vector<int>& owners = m_linkCaches[l];
        const auto found = std::find(owners.begin(), owners.end(), index);
        // A link counts its own parameters, not the caches: with owners {0, 2}, cache 2 is entry 1
        // of the link.
        if (found != owners.end())
            m_links[l]->SetParameterActive(static_cast<int>(found - owners.begin()), active);
    }
}

// Gives null when the builder holds no such object or one of another type, so callers must test
// the result.
MultiModulationsCache* GetMultiModulations(const DeclarativeUI::UIBuilder& builder)
{
    return dynamic_cast<MultiModulationsCache*>(builder.GetMultiModulationsObject());
}

} // namespace Morvane::JuceMorvaneLib
