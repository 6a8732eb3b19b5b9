#pragma once

// The lists of the preset browsers: ZRKPresetBrowserList, a component around a
// multi-selection list box of strings (the base of the preset name list), and
// ZRKFilterBrowserList, one filter column: a tick-box row per value known for a preset
// attribute, whose ticked values (sorted case-sensitively) are that column's filter in the
// preset filter manager. Message thread only.

#include "base/presets/MorvanePresetFilterManager.h"
#include "editor/views/browser/BrowserButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Morvane::Kelto {

class ZRKPresetBrowserList : public juce::ListBoxModel, public juce::Component
{
public:
    static constexpr const char* kListName = "Preset Browser List";

    ZRKPresetBrowserList();
    ~ZRKPresetBrowserList() override;

    void resized() override;
    void paintListBoxItem(int, juce::Graphics&, int, int, bool) override {}

    juce::ListBox& GetListBox() { return *m_list; }

protected:
    // The rows of the subclasses that list strings.
    juce::StringArray m_rows;

private:
    std::unique_ptr<juce::ListBox> m_list;
};

class ZRKFilterBrowserList : public ZRKPresetBrowserList,
                             public MorvanePresetFilterManagerListener,
                             public juce::Button::Listener,
                             public ZRKAllBrowserFiltersList
{
public:
    static constexpr int kRowHeight = 23;

    // Declares the column in the manager with no value ticked (notified at once) and listens
    // to it.
    ZRKFilterBrowserList(MorvanePresetFilterManager& manager, const juce::String& attribute, int column);
    ~ZRKFilterBrowserList() override;

    int getNumRows() override { return m_values.size(); }
    juce::Component* refreshComponentForRow(int row, bool selected, juce::Component* existing) override;
    void buttonClicked(juce::Button* button) override;
    void OnFilterManagerNotification(int type, int id, int value, void* data) override;

    // Reads the attribute's known values again.
    void RefreshValues();
    // On: every known value ticked; off: none. The ticked list goes to the manager.
    void SelectAll(bool on, bool notify);
    void ClearSelection(bool notify);
    bool ContainsValue(const juce::String& text) const { return m_values.contains(text); }

    int GetItemCount() override { return m_values.size(); }
    // The value at the offset; empty outside.
    juce::String GetItemText(int index) override { return m_values[index]; }
    juce::Component* GetComponent() override { return this; }

    const juce::StringArray& GetValues() const { return m_values; }
    const juce::StringArray& GetTicked() const { return m_ticked; }
    int GetColumn() const { return m_column; }

private:
    void HandTickedToManager(bool notify);

    MorvanePresetFilterManager& m_manager;
    juce::StringArray m_values;
    juce::StringArray m_ticked;
    juce::String m_attribute;
    int m_column;
};

} // namespace Morvane::Kelto
