/*
 * Keeps a column's known and ticked values as two string lists, matched by text; the row buttons
 * only mirror them. A click edits the ticked list and hands it to the manager, while a change
 * notice from the manager replaces that list and refreshes the rows.
 */
#include "editor/views/browser/BrowserLists.h"

namespace Morvane::Kelto {

ZRKPresetBrowserList::ZRKPresetBrowserList()
    : m_list(std::make_unique<juce::ListBox>(kListName, this))
{
    m_list->setMultipleSelectionEnabled(true);
    m_list->setColour(juce::ListBox::backgroundColourId, juce::Colour::fromRGBA(255, 255, 255, 0));
    addAndMakeVisible(*m_list);
}

ZRKPresetBrowserList::~ZRKPresetBrowserList()
{
    // The list box asks its model while it goes.
    m_list->setModel(nullptr);
}

void ZRKPresetBrowserList::resized()
{
    m_list->setBounds(getLocalBounds());
}

ZRKFilterBrowserList::ZRKFilterBrowserList(MorvanePresetFilterManager& manager, const juce::String& attribute,
                                           int column)
    : m_manager(manager), m_attribute(attribute), m_column(column)
{
    // Done before listening, so the notice of the empty filter does not come back to a list still
    // being built.
    m_manager.SetColumnName(m_column, m_attribute);
    m_manager.UpdateFilterValue(m_column, {}, true);
    m_manager.AddListener(this);
    GetListBox().setRowHeight(kRowHeight);
    RefreshValues();
}

ZRKFilterBrowserList::~ZRKFilterBrowserList()
{
    m_manager.RemoveListener(this);
    // The rows listen to this list: they go before it.
    GetListBox().setModel(nullptr);
}

// Leaves the ticked list as it is, even for values no longer known.
void ZRKFilterBrowserList::RefreshValues()
{
    m_values.clearQuick();
    m_manager.GetColumnValues(m_attribute, m_values);
    m_values.sort(false);
    GetListBox().updateContent();
}

// The list box hands over the existing component, which must be returned or deleted here.
juce::Component* ZRKFilterBrowserList::refreshComponentForRow(int row, bool, juce::Component* existing)
{
    if (row < 0 || row >= m_values.size())
    {
        delete existing;
        return nullptr;
    }
    const juce::String& value = m_values[row];
    auto* button = dynamic_cast<ZRKBrowserToggleButton*>(existing);
    if (button == nullptr)
    {
        delete existing;
        button = new ZRKBrowserToggleButton(value);
        button->addListener(this);
    }
    else
    {
        button->setButtonText(value);
    }
    // A reused button may have shown another value, so its tick is set again, silently, or it
    // would count as a click.
    button->setToggleState(m_ticked.contains(value), juce::dontSendNotification);
    return button;
}

void ZRKFilterBrowserList::buttonClicked(juce::Button* button)
{
    const juce::String value = button->getButtonText();
    const bool ticked = m_ticked.contains(value);
    // JUCE flips the toggle before this call. With "Bass" ticked, ticking "Pad" gives "Bass",
    // "Pad"; a button that already agrees with the list changes nothing.
    if (button->getToggleState() && !ticked)
        m_ticked.add(value);
    else if (!button->getToggleState() && ticked)
        m_ticked.removeString(value);
    else
        return;
    m_ticked.sort(false);
    HandTickedToManager(true);
}

void ZRKFilterBrowserList::OnFilterManagerNotification(int type, int id, int, void*)
{
    if (type != MorvanePresetFilterManager::kMessageFiltersChanged || id != m_column)
        return;
    // Only read here, never handed back, so a notice cannot start a loop.
    m_ticked = m_manager.GetColumnSelection(m_column);
    m_ticked.sort(false);
    GetListBox().updateContent();
    GetListBox().repaint();
}

void ZRKFilterBrowserList::SelectAll(bool on, bool notify)
{
    m_ticked.clearQuick();
    if (on)
        m_ticked = m_values;
    // The ticks show the choice; no row stays selected.
    GetListBox().deselectAllRows();
    GetListBox().updateContent();
    HandTickedToManager(notify);
}

void ZRKFilterBrowserList::ClearSelection(bool notify)
{
    m_ticked.clearQuick();
    // Without notify the manager is not told at all, whereas SelectAll hands the list over either
    // way and passes the flag on.
    if (notify)
        HandTickedToManager(true);
    GetListBox().deselectAllRows();
    GetListBox().updateContent();
}

void ZRKFilterBrowserList::HandTickedToManager(bool notify)
{
    m_manager.UpdateFilterValue(m_column, m_ticked, notify);
}

} // namespace Morvane::Kelto
