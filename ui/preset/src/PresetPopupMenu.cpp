/*
 * Builds nested bank, type and preset menus from a list of preset ids, shows them, and steps
 * through the presets of the current view. The bank menu is filled from type menus and those from
 * preset menus. Row ids come from m_ids, a two-way map that the Build methods refresh before
 * filling and that ShowMenu reads to turn the chosen id back into a bank, a name and the view
 * flags. The setters rebuild a separate navigation list, on which SelectNext and SelectPrevious
 * move the selection.
 */
#include "ui/preset/PresetPopupMenu.h"

#include "base/core/Log.h"
#include "ui/skin/ModalRunner.h"
#include "ui/skin/Timing.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace Morvane::JuceMorvaneLib {

namespace {

// JUCE drops a separator that would open a menu; ours keeps the layout fixed.
void AddSeparator(juce::PopupMenu& menu)
{
    juce::PopupMenu::Item separator;
    separator.isSeparator = true;
    menu.addItem(std::move(separator));
}

} // namespace

// All four fields take part because one preset can appear in several views, and each of those rows
// needs its own menu id.
bool PresetMenuKey::operator<(const PresetMenuKey& other) const
{
    return std::tie(mAllBanks, mAllTypes, mBank, mName) <
           std::tie(other.mAllBanks, other.mAllTypes, other.mBank, other.mName);
}

PresetPopupMenu::PresetPopupMenu(bool enableDelete) : m_enableDelete(enableDelete) {}

void PresetPopupMenu::SetPresets(const std::vector<PresetDataId>& presets, const PresetDataId& current)
{
    if (&presets != &m_presets)
        m_presets = presets;
    SetCurrentPreset(current);
}

void PresetPopupMenu::SetCurrentPreset(const PresetDataId& current)
{
    m_current = current;
    m_selectedBank = current.mBank;
    m_selectedName = current.mName;
    UpdateNavigationList();
}

void PresetPopupMenu::SetViewFlags(bool allBanks, bool allTypes)
{
    m_allBanks = allBanks;
    m_allTypes = allTypes;
    UpdateNavigationList();
}

PresetPopupMenu::View PresetPopupMenu::CurrentView() const
{
    // An empty bank or type means no filtering on it. All banks also opens both the factory and
    // the user side; otherwise only the side of the current preset is shown.
    View view;
    view.bank = m_allBanks ? std::string() : m_current.mBank;
    view.type = m_allTypes ? std::string() : m_current.mType;
    view.factory = m_allBanks || m_current.mIsFactory;
    view.user = m_allBanks || !m_current.mIsFactory;
    return view;
}

// The result points into m_presets, so it must not outlive a change to that list. Presets of equal
// name come in no fixed order, as std::sort is not stable.
std::vector<const PresetDataId*> PresetPopupMenu::Filter(const View& view) const
{
    std::vector<const PresetDataId*> found;
    for (const PresetDataId& id : m_presets)
    {
        if (!view.bank.empty() && id.mBank != view.bank)
            continue;
        if (!view.type.empty() && id.mType != view.type)
            continue;
        if (id.mIsFactory ? !view.factory : !view.user)
            continue;
        found.push_back(&id);
    }
    std::sort(found.begin(), found.end(),
              [](const PresetDataId* a, const PresetDataId* b) { return a->mName < b->mName; });
    return found;
}

// Sets aside four ids for each preset, one per combination of the two view flags. The third preset
// has 9 to 12: 9 for all banks and all types, 10 for all banks and one type, 11 for one bank and
// all types, 12 for one of each. Counting starts at 1 because JUCE reports 0 when a menu is
// dismissed.
void PresetPopupMenu::RebuildIdMap()
{
    m_ids.clear();
    int next = 1;
    for (const PresetDataId& id : m_presets)
    {
        // A key already present (same bank and name, another type) keeps the first one's id.
        m_ids.insert(IdMap::value_type(next, PresetMenuKey(id.mBank, id.mName, true, true)));
        m_ids.insert(IdMap::value_type(next + 1, PresetMenuKey(id.mBank, id.mName, true, false)));
        m_ids.insert(IdMap::value_type(next + 2, PresetMenuKey(id.mBank, id.mName, false, true)));
        m_ids.insert(IdMap::value_type(next + 3, PresetMenuKey(id.mBank, id.mName, false, false)));
        next += 4;
    }
}

int PresetPopupMenu::FindIdByKey(const PresetMenuKey& key) const
{
    const auto found = m_ids.right.find(key);
    return found == m_ids.right.end() ? 0 : found->second;
}

// Clears menu before filling it, which lets callers reuse one sub object. The result tells whether
// a preset row was added, and FillTypeMenu leaves out a submenu for which it is false.
bool PresetPopupMenu::FillPresetMenu(juce::PopupMenu& menu, const View& view) const
{
    menu = juce::PopupMenu();
    bool any = false;
    for (const PresetDataId* id : Filter(view))
    {
        // The flags in the key record which branch the row hangs under, so ShowMenu can restore
        // the view from the id alone.
        const int itemId = FindIdByKey(PresetMenuKey(id->mBank, id->mName, view.bank.empty(), view.type.empty()));
        if (itemId == 0)
        {
            MORVANE_LOG("gui", kLogError, "could not retrieve index from preset and bank names in map");
            continue;
        }
        const bool ticked = id->mName == m_current.mName && id->mBank == m_current.mBank;
        menu.addItem(itemId, juce::String::fromUTF8(id->mName.c_str()), true, ticked);
        any = true;
    }
    // The row names the current preset, which need not be one of those listed in this submenu.
    if (m_enableDelete && any && !m_current.mName.empty() && !m_current.mIsFactory)
    {
        menu.addSeparator();
        menu.addItem(kDeletePreset, juce::String::fromUTF8(("Delete Preset " + m_current.mName).c_str()));
    }
    return any;
}

bool PresetPopupMenu::FillTypeMenu(juce::PopupMenu& menu, const View& view) const
{
    std::set<std::string> types;
    for (const PresetDataId* id : Filter(View{ view.bank, {}, view.factory, view.user }))
        types.insert(id->mType);

    juce::PopupMenu built;
    bool any = false;
    juce::PopupMenu sub;
    if (FillPresetMenu(sub, View{ view.bank, {}, view.factory, view.user }))
    {
        built.addSubMenu("ALL TYPES", sub, true, nullptr, m_allTypes);
        any = true;
    }
    AddSeparator(built);
    for (const std::string& type : types)
    {
        if (!FillPresetMenu(sub, View{ view.bank, type, view.factory, view.user }))
            continue;
        built.addSubMenu(juce::String::fromUTF8(type.c_str()), sub, true, nullptr,
                         !m_allTypes && type == m_current.mType);
        any = true;
    }
    if (m_enableDelete && any && !m_current.mType.empty())
    {
        built.addSeparator();
        // Offered for a factory preset too, since it names a type across the user banks; the row
        // below needs the current preset to be a user one.
        built.addItem(kDeleteTypeInAllUserBanks,
                      juce::String::fromUTF8(("Delete in all users banks : Type " + m_current.mType).c_str()));
        if (!m_current.mIsFactory)
            built.addItem(kDeleteTypeInCurrentBank,
                          juce::String::fromUTF8(("Delete in current bank : Type " + m_current.mType).c_str()));
    }
    menu = std::move(built);
    return any;
}

bool PresetPopupMenu::FillBankMenu(juce::PopupMenu& menu) const
{
    const CTiming timing("Popup Menu : Bank");
    const std::set<std::string> banks = GetBankNames(m_presets, false);

    menu = juce::PopupMenu();
    bool any = false;
    juce::PopupMenu sub;
    if (FillTypeMenu(sub, View{ {}, {}, true, true }))
    {
        menu.addSubMenu("ALL BANKS", sub, true, nullptr, m_allBanks);
        any = true;
    }
    // One pass for factory and one for user presets, so a bank that holds both kinds is listed
    // under both headers.
    for (const bool factory : { true, false })
    {
        AddSeparator(menu);
        menu.addSectionHeader(factory ? "Factory" : "User");
        for (const std::string& bank : banks)
        {
            if (!FillTypeMenu(sub, View{ bank, {}, factory, !factory }))
                continue;
            menu.addSubMenu(juce::String::fromUTF8(bank.c_str()), sub, true, nullptr,
                            !m_allBanks && bank == m_current.mBank);
            any = true;
        }
    }
    if (m_enableDelete)
    {
        menu.addSeparator();
        menu.addItem(kDeleteAllUserBanks, "Delete All Users Banks");
        if (!m_current.mBank.empty() && !m_current.mIsFactory)
            menu.addItem(kDeleteBank, juce::String::fromUTF8(("Delete Bank " + m_current.mBank).c_str()));
    }
    return any;
}

juce::PopupMenu PresetPopupMenu::BuildBankMenu()
{
    // FillPresetMenu only looks ids up, so the map has to match m_presets before any filling
    // starts.
    RebuildIdMap();
    juce::PopupMenu menu;
    FillBankMenu(menu);
    return menu;
}

juce::PopupMenu PresetPopupMenu::BuildTypeMenu()
{
    RebuildIdMap();
    View view = CurrentView();
    // Clearing the type lists all types, while the bank and the factory or user side still follow
    // the current view.
    view.type.clear();
    juce::PopupMenu menu;
    FillTypeMenu(menu, view);
    return menu;
}

juce::PopupMenu PresetPopupMenu::BuildPresetMenu()
{
    RebuildIdMap();
    juce::PopupMenu menu;
    FillPresetMenu(menu, CurrentView());
    return menu;
}

int PresetPopupMenu::ShowBankMenu() { return ShowMenu(BuildBankMenu()); }
int PresetPopupMenu::ShowTypeMenu() { return ShowMenu(BuildTypeMenu()); }
int PresetPopupMenu::ShowPresetMenu() { return ShowMenu(BuildPresetMenu()); }

int PresetPopupMenu::ShowMenu(const juce::PopupMenu& menu)
{
    const int result = ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options());
    // Zero and negative results go back untranslated. A positive one is taken for a preset row, so
    // a command id must be negative to reach the caller this way.
    if (result <= 0)
        return result;
    const auto found = m_ids.left.find(result);
    if (found == m_ids.left.end())
    {
        MORVANE_LOG("gui", kLogError, "could not retrieve preset and bank names from index in map");
        MORVANE_LOG("gui", kLogError, "could not find the preset from index ", result);
        return 0;
    }
    const PresetMenuKey& key = found->second;
    m_selectedBank = key.mBank;
    m_selectedName = key.mName;
    // The view follows the branch picked: id 10 switches all banks on and all types off. m_current
    // and the navigation list stay as they were until a setter runs.
    m_allBanks = key.mAllBanks;
    m_allTypes = key.mAllTypes;
    MORVANE_LOG("gui", kLogNotice, "presetselected on popupmenu : Name [ ", m_selectedName, " ] - Bank [ ",
                m_selectedBank, " ] - All Banks [ ", m_allBanks ? 1 : 0, " ] - All Types [", m_allTypes ? 1 : 0,
                "] res =", result);
    return result;
}

void PresetPopupMenu::UpdateNavigationList()
{
    // The list holds copies of the ids. Iterators handed out by SelectNext and SelectPrevious must
    // not be used after this clear.
    m_navigation.clear();
    for (const PresetDataId* id : Filter(CurrentView()))
        m_navigation.push_back(*id);
}

PresetPopupMenu::NavigationList::const_iterator PresetPopupMenu::FindSelected() const
{
    return std::find_if(m_navigation.begin(), m_navigation.end(), [this](const PresetDataId& id) {
        return id.mBank == m_selectedBank && id.mName == m_selectedName;
    });
}

PresetPopupMenu::NavigationList::const_iterator PresetPopupMenu::SelectNext()
{
    auto found = FindSelected();
    // There is no wrap-around: from B in A, B, C the first call gives C, and the next gives end()
    // with C still selected. A selection outside the current view also gives end(), and is tested
    // first because end() has no successor.
    if (found == m_navigation.end() || std::next(found) == m_navigation.end())
        return m_navigation.end();
    ++found;
    m_selectedBank = found->mBank;
    m_selectedName = found->mName;
    return found;
}

PresetPopupMenu::NavigationList::const_iterator PresetPopupMenu::SelectPrevious()
{
    const auto found = FindSelected();
    if (found == m_navigation.end() || found == m_navigation.begin())
        return m_navigation.end();
    const auto previous = std::prev(found);
    m_selectedBank = previous->mBank;
    m_selectedName = previous->mName;
    return previous;
}

} // namespace Morvane::JuceMorvaneLib
