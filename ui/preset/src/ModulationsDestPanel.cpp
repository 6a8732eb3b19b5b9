/*
 * Shows the modulation slots that feed one destination on a fixed number of rows, and tells
 * listeners which destinations have a source. The rows are found among the child widgets, so
 * UpdateAfterChildrenLoading must run before InitAfterAllGUILoaded lays out the first destination.
 * From then on the caches' signals lead to Relayout, which fits slots to rows in SetDestinationIdx
 * and then emits one flag per destination in RefreshDestinationSignals. Each row remembers its
 * slot in the cache, with -1 meaning free.
 */
#include "ui/preset/ModulationsDestPanel.h"

#include "ui/preset/ModulationsCache.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/SignalConnector.h"
#include "ui/skin/UIBuilder.h"
#include "ui/widgets/ButtonControlled.h"
#include "ui/widgets/Combobox.h"
#include "ui/widgets/Slider.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

// A skin's destination count beyond this is an error of the skin's parameter, not a panel.
constexpr int kMaxDestinations = 4096;

template <class Widget>
Widget* FindRowWidget(SmartComponent& panel, const std::string& name)
{
    return dynamic_cast<Widget*>(panel.GetChild(name, true));
}

} // namespace

std::unique_ptr<SmartComponent> ModulationsDestPanel::Create(XmlNode* node, const std::string& name,
                                                             UIBuilder& builder)
{
    const XmlAttribute* rows = GetAttribute("nb-src-max", node, nullptr);
    ThrowAttributeRequired(rows, __FILE__, __LINE__, "nb-src-max");
    return std::make_unique<ModulationsDestPanel>(name, GetMultiModulations(builder), AttributeAsInt(rows));
}

// Slots are registered before the loop that connects the caches, since Connect names them. The
// rows stay empty here, because the child widgets are looked up later.
ModulationsDestPanel::ModulationsDestPanel(const std::string& name, MultiModulationsCache* multiCache, int maxSources)
    : SmartComponent(name), ISmartComponentListener(name + "_Listener"), m_multiCache(multiCache),
      m_maxSources(maxSources)
{
    if (m_multiCache == nullptr)
        throw CException("Cannot use a ModulationsDestPanel widget " + name +
                             " without defining a modulations on sharedcomponent",
                         __FILE__, __LINE__);
    // The slots end with the panel (its registry cuts their connections), and each checks
    // the group is still there: a write of a slot parameter after the panel went reaches nothing.
    RegisterSlot<void(int)>(ModulationsCache::kDestinationSignal, kSignalInt, [this](int) { Relayout(); });
    RegisterSlot<void(int)>(ModulationsCache::kSourceSignal, kSignalInt, [this](int) { Relayout(); });
    RegisterSlot<void(int)>("ReloadFromDestIdx", kSignalInt, [this](int destination) {
        SetDestinationIdx(destination);
        RefreshDestinationSignals();
    });
    RegisterSlot<void(int)>("MIDILearn_ModeChange", kSignalInt, [this](int on) { SetLearnMode(on); });
    RegisterSlot<void(int, int)>("Parameter_NotifyIdx", kSignalIntInt, [this](int index, int active) {
        if (m_multiCache == nullptr)
            return;
        m_multiCache->SetActiveCache(index, active);
        RefreshDestinationSignals();
    });

    // All caches of the group are connected, not just the active one, so a switch needs no
    // reconnecting. Whichever cache signals, the layout reads the active one.
    for (ModulationsCache* cache : m_multiCache->GetCaches())
    {
        SignalConnector connector(cache, this);
        for (const char* signal : { ModulationsCache::kDestinationSignal, ModulationsCache::kSourceSignal })
            if (!connector.Connect(signal, signal))
                throw CException(std::string("Cannot connect signal ") + signal + " from ModulationsCache to slot " +
                                     signal + " from ModulationsDestPanel",
                                 __FILE__, __LINE__);
    }

    // A cache without slots has no destinations (-1 counts 0).
    ModulationsCache* active = m_multiCache->GetActiveCache();
    // The count is clamped, so 12 gives 12 signals, -1 gives none and 5000 gives 4096. It is taken
    // once, from the cache active at construction.
    const int destinations = active != nullptr ? std::clamp(active->GetNbDestinations(), 0, kMaxDestinations) : 0;
    for (int d = 0; d < destinations; ++d)
    {
        // Each signal sits in its own heap block, so the pointer registered below stays valid when
        // the vector grows.
        auto& signal = m_destinationSignals.emplace_back(std::make_unique<Signal<void(int)>>());
        RegisterSignal<void(int)>(kDestinationSignalPrefix + std::to_string(d), kSignalInt, signal.get());
    }
}

ModulationsDestPanel::~ModulationsDestPanel()
{
    for (ModulationRow& row : m_rows)
        if (row.source != nullptr)
            row.source->RemoveListener(this);
    m_multiCache = nullptr;
}

// Widgets are found by names counted from 1: for a panel called Dest, row 2 takes Dest_Src2,
// Dest_Amount2, Dest_Amount2_Bis and Dest_Quantize2. A missing source or amount throws, while the
// last two are optional and stay null.
void ModulationsDestPanel::UpdateAfterChildrenLoading()
{
    const std::string name = GetNameUtf8();
    const auto required = [&](const std::string& childName, auto* widget) {
        if (widget == nullptr)
            throw CException("The widget " + name + " should have a child called " + childName, __FILE__, __LINE__);
        return widget;
    };
    m_rows.clear();
    for (int r = 1; r <= m_maxSources; ++r)
    {
        const std::string number = std::to_string(r);
        ModulationRow row;
        const std::string sourceName = name + "_Src" + number;
        Combobox* source = required(sourceName, FindRowWidget<Combobox>(*this, sourceName));
        source->AddListener(this);
        row.source = source;
        // Read before a slot is bound, because SetDestinationIdx puts this id back when the row
        // becomes free.
        row.sourceDefaultId = source->GetParamIdAtIndex(0);
        const std::string amountName = name + "_Amount" + number;
        row.amount = required(amountName, FindRowWidget<Slider>(*this, amountName));
        row.amountBis = FindRowWidget<Slider>(*this, amountName + "_Bis");
        row.quantize = FindRowWidget<ButtonControlled>(*this, name + "_Quantize" + number);
        m_rows.push_back(row);
    }
}

void ModulationsDestPanel::InitAfterAllGUILoaded()
{
    SetDestinationIdx(1);
    RefreshDestinationSignals();
}

ModulationsCache* ModulationsDestPanel::UsableCache() const
{
    if (m_multiCache == nullptr)
        return nullptr;
    ModulationsCache* cache = m_multiCache->GetActiveCache();
    return cache != nullptr && cache->GetNbSlots() > 0 ? cache : nullptr;
}

// Clearing an overflowing slot in SetDestinationIdx can make the cache signal back here;
// m_updating then stops a second layout from running inside the first.
void ModulationsDestPanel::Relayout()
{
    if (m_updating || m_multiCache == nullptr)
        return;
    SetDestinationIdx(m_destination);
    RefreshDestinationSignals();
}

void ModulationsDestPanel::ShowRow(ModulationRow& row, bool shown)
{
    const std::string none;
    const auto show = [&](SmartComponent* widget) {
        if (widget == nullptr)
            return;
        if (shown)
            widget->OpenComponent(none);
        else
            widget->CloseComponent(none);
    };
    show(row.source);
    show(row.amount);
    // The second amount view stays in place, only greyed.
    if (row.amountBis != nullptr)
        row.amountBis->setEnabled(shown);
    show(row.quantize);
}

// The row must hold a valid slot. Its source id stands for the whole row: when it already matches,
// amount and quantize are not compared.
void ModulationsDestPanel::BindRow(ModulationRow& row, ModulationsCache& cache)
{
    if (row.source == nullptr)
        return;
    const ParamId sourceId = cache.GetSlotParameterId(row.slot, ModulationsCache::kSource);
    // A row whose slot did not change keeps its bindings.
    if (row.source->GetParamIdAtIndex(0) == sourceId)
        return;
    const ParamId amountId = cache.GetSlotParameterId(row.slot, ModulationsCache::kAmount);
    row.source->SetParameterIds({ sourceId });
    if (row.amount != nullptr)
        row.amount->SetParameterIds({ amountId });
    if (row.amountBis != nullptr)
        row.amountBis->SetParameterIds({ amountId });
    // A cache without quantize positions leaves the button as it is.
    const ParamId quantizeId = cache.GetSlotParameterId(row.slot, ModulationsCache::kQuantize);
    if (row.quantize != nullptr && quantizeId >= 0)
        row.quantize->SetParameterIds({ quantizeId });
}

// Fits the slots of a destination to the rows and keeps rows that still apply in their order. With
// four rows holding slots 2, 5, 7 and none, if slot 5 leaves and slot 3 arrives, row two is freed,
// packing gives 2, 7, and slot 3 takes the third row. Destination -1 is stored but leaves the
// rows' slots and bindings alone.
void ModulationsDestPanel::SetDestinationIdx(int destination)
{
    MORVANE_LOG("gui", kLogInfo, "ModulationsDestPanel - set destination idx = ", destination);
    m_destination = destination;
    ModulationsCache* cache = UsableCache();
    if (destination != -1 && cache != nullptr)
    {
        std::vector<int> wanted;
        for (int slot = 0; slot < cache->GetNbSlots(); ++slot)
        {
            // A slot just claimed by a click has source 0, so it is let in by its index in case
            // IsSlotUsed does not count it yet.
            if ((slot != m_pendingSlot && !cache->IsSlotUsed(slot)) || cache->GetDestinationIndex(slot) != destination)
                continue;
            // Slots are taken in index order, so with four rows and slots 0, 2, 3, 5 and 8 on this
            // destination, slot 8 is the one cleared. That changes the cache itself, not just the
            // display.
            if (wanted.size() < m_rows.size())
            {
                wanted.push_back(slot);
                continue;
            }
            MORVANE_LOG("gui", kLogWarning,
                        "Cannot add another modulations sources on the panel which has reach is maximum of available "
                        "slot - delete slot on cache");
            m_updating = true;
            cache->ClearSlot(slot);
            for (ModulationRow& row : m_rows)
                if (row.slot == slot)
                    row.slot = -1;
            m_updating = false;
        }
        for (ModulationRow& row : m_rows)
            if (row.slot != -1 && cache->GetDestinationIndex(row.slot) != destination)
            {
                MORVANE_LOG("gui", kLogWarning, "Slot idx ", row.slot,
                            " is no more affected to the current destination - clean it");
                row.slot = -1;
            }
        PackAndHideRows();
        std::vector<int> added = wanted;
        for (const ModulationRow& row : m_rows)
            if (const auto held = std::find(added.begin(), added.end(), row.slot); held != added.end())
                added.erase(held);
        for (const int slot : added)
        {
            const auto free = std::find_if(m_rows.begin(), m_rows.end(), [](const ModulationRow& row) { return row.slot == -1; });
            if (free == m_rows.end())
                break;
            free->slot = slot;
        }
        for (ModulationRow& row : m_rows)
        {
            if (row.slot == -1)
            {
                // A free row's source returns to its default id, so BindRow compares against that
                // id when the row is used again.
                if (row.source != nullptr && row.source->GetParamIdAtIndex(0) != row.sourceDefaultId)
                    row.source->SetParameterIds({ row.sourceDefaultId });
                continue;
            }
            ShowRow(row, true);
            BindRow(row, *cache);
        }
    }
    // Without a cache nothing is laid out; the first free source still offers an addition.
    if (cache != nullptr)
    {
        const auto free = std::find_if(m_rows.begin(), m_rows.end(), [](const ModulationRow& row) { return row.slot == -1; });
        if (free != m_rows.end() && free->source != nullptr)
            free->source->OpenComponent(std::string());
    }
    // The claim holds for one layout. Afterwards the row keeps the slot as long as its destination
    // matches, since the freeing loop does not ask whether it is used.
    m_pendingSlot = -1;
}

// Slots move up and keep their order: 4, -1, 6, -1 becomes 4, 6, -1, -1. All rows are hidden here,
// and the caller shows the filled ones again.
void ModulationsDestPanel::PackAndHideRows()
{
    std::vector<int> held;
    for (const ModulationRow& row : m_rows)
        if (row.slot != -1)
            held.push_back(row.slot);
    for (std::size_t r = 0; r < m_rows.size(); ++r)
    {
        m_rows[r].slot = r < held.size() ? held[r] : -1;
        ShowRow(m_rows[r], false);
    }
}

// Emits 1 for a destination with at least one slot whose source is not 0, else 0. A slot claimed
// but still without a source therefore does not count. With no usable cache nothing is sent.
void ModulationsDestPanel::RefreshDestinationSignals()
{
    ModulationsCache* cache = UsableCache();
    if (cache == nullptr)
        return;
    const int destinations = std::clamp(cache->GetNbDestinations(), 0, kMaxDestinations);
    std::vector<int> counts(static_cast<std::size_t>(destinations), 0);
    for (int slot = 0; slot < cache->GetNbSlots(); ++slot)
    {
        const int destination = cache->GetDestinationIndex(slot);
        if (destination >= 0 && destination < destinations && cache->GetSourceIndex(slot) != 0)
            ++counts[static_cast<std::size_t>(destination)];
    }
    // A later cache with more destinations than the panel made signals for reports only those.
    const std::size_t emitted = std::min(counts.size(), m_destinationSignals.size());
    for (std::size_t d = 0; d < emitted; ++d)
        (*m_destinationSignals[d])(counts[d] > 0 ? 1 : 0);
}

// Opens all rows, free ones included, without binding them. Leaving the mode runs the layout again
// for the current destination.
void ModulationsDestPanel::SetLearnMode(int on)
{
    if (on == 0)
    {
        SetDestinationIdx(m_destination);
        return;
    }
    for (ModulationRow& row : m_rows)
        ShowRow(row, true);
}

// Turns a click on a free row's source into a new slot for the shown destination. Rows whose slot
// is in use are passed over, so a click on one of those changes nothing.
void ModulationsDestPanel::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    ModulationsCache* cache = UsableCache();
    if (cache == nullptr)
        return;
    bool found = false;
    for (const ModulationRow& row : m_rows)
    {
        if (row.slot != -1 && cache->IsSlotUsed(row.slot))
            continue;
        if (row.source.getComponent() == widget)
        {
            found = true;
            break;
        }
        MORVANE_LOG("gui", kLogWarning,
                    "You should not be able to click on a slot which is not the first empty on modulations dest panel");
    }
    if (!found)
        return;
    // Set before SetSlot, because the signals that call sends can run the layout at once, and the
    // layout needs the claim to accept a slot with source 0.
    m_pendingSlot = cache->FindFirstEmptySlot();
    cache->SetSlot(m_pendingSlot, 0, m_destination);
}

} // namespace Morvane::JuceMorvaneLib
