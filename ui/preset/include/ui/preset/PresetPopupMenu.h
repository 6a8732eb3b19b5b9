#pragma once

// The bank, type and preset chooser of the preset toolbar and the preset loaders. The owner
// hands it the presets it may offer and the current one; the menu shows one of three
// cascading pop-up menus (through the modal runner) and answers a chosen item's id, after
// which the selection names the choice, or a negative command the owner confirms and carries
// out. It also keeps the name-sorted presets of the current view, through which the owner's
// previous and next buttons step. It never loads, saves or deletes anything itself.

#include "ui/preset/PresetData.h"

#include <boost/bimap.hpp>
#include <boost/bimap/set_of.hpp>

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

// One preset item: the view flags take part so that one preset has one id per kind of menu.
struct PresetMenuKey
{
    PresetMenuKey(std::string bank, std::string name, bool allBanks, bool allTypes)
        : mBank(std::move(bank)), mName(std::move(name)), mAllBanks(allBanks), mAllTypes(allTypes)
    {
    }

    std::string mBank;
    std::string mName;
    bool mAllBanks = false;
    bool mAllTypes = false;

    bool operator==(const PresetMenuKey& other) const = default;
    bool operator<(const PresetMenuKey& other) const;
};

class PresetPopupMenu
{
public:
    // Commands answered instead of an item id.
    enum Command
    {
        kDeleteBank = -1,
        kDeleteAllUserBanks = -2,
        kDeleteTypeInCurrentBank = -3,
        kDeleteTypeInAllUserBanks = -4,
        kDeletePreset = -5,
    };

    using NavigationList = std::vector<PresetDataId>;

    explicit PresetPopupMenu(bool enableDelete);
    virtual ~PresetPopupMenu() = default;

    void SetPresets(const std::vector<PresetDataId>& presets, const PresetDataId& current);
    void SetCurrentPreset(const PresetDataId& current);
    // The view the owner starts with (the toolbar's "all-banks-types"); menu choices change it
    // afterwards.
    void SetViewFlags(bool allBanks, bool allTypes);

    // The chosen item's id (the selection then names it), 0 when dismissed, or a command.
    int ShowBankMenu();
    int ShowTypeMenu();
    int ShowPresetMenu();

    // The entry stepped to, or the navigation list's end (nothing changed).
    NavigationList::const_iterator SelectNext();
    NavigationList::const_iterator SelectPrevious();

    const std::string& GetSelectedBank() const { return m_selectedBank; }
    const std::string& GetSelectedName() const { return m_selectedName; }
    bool IsAllBanks() const { return m_allBanks; }
    bool IsAllTypes() const { return m_allTypes; }
    const NavigationList& GetNavigationList() const { return m_navigation; }
    const PresetDataId& GetCurrentPreset() const { return m_current; }

    // The menus as shown, for the owner's tests and the benchmark; each rebuilds the ids.
    juce::PopupMenu BuildBankMenu();
    juce::PopupMenu BuildTypeMenu();
    juce::PopupMenu BuildPresetMenu();

private:
    using IdMap = boost::bimap<boost::bimaps::set_of<int>, boost::bimaps::set_of<PresetMenuKey>>;

    struct View
    {
        std::string bank;
        std::string type;
        bool factory = false;
        bool user = false;
    };

    View CurrentView() const;
    // The presets of the view, sorted by name (byte-wise).
    std::vector<const PresetDataId*> Filter(const View& view) const;
    void RebuildIdMap();
    int FindIdByKey(const PresetMenuKey& key) const;
    bool FillPresetMenu(juce::PopupMenu& menu, const View& view) const;
    bool FillTypeMenu(juce::PopupMenu& menu, const View& view) const;
    bool FillBankMenu(juce::PopupMenu& menu) const;
    int ShowMenu(const juce::PopupMenu& menu);
    void UpdateNavigationList();
    NavigationList::const_iterator FindSelected() const;

    std::vector<PresetDataId> m_presets;
    PresetDataId m_current;
    NavigationList m_navigation;
    std::string m_selectedBank;
    std::string m_selectedName;
    bool m_allBanks = false;
    bool m_allTypes = false;
    bool m_enableDelete;
    IdMap m_ids;
};

} // namespace Morvane::JuceMorvaneLib
