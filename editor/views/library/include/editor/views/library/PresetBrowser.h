#pragma once

// The library's two preset browsers: ZRKPresetBrowserComponent, their common base (a block
// of filter columns with "Factory (all)", "User (all)" and a clear button, the list of the
// presets that pass the filters, the preview of the selected one), and its subclasses
// ZRKProjectBrowserComponent ("PROJECT" and "KIT" tabs) and ZRKInstrumentBrowserComponent
// ("INSTR." tab). The hardware controller's browse encoder walks the filter items (filter
// mode) or the list (list mode) and the browsers write what it reaches to the controller's
// display. Each saves its filter choice and selected preset into the browser state file.
// Message thread only.

#include "base/presets/MorvanePresetFilterManager.h"
#include "editor/shell/builder/ViewPlaces.h"
#include "editor/views/browser/BrowserButtons.h"
#include "editor/views/browser/BrowserLists.h"
#include "editor/views/previews/PreviewComponent.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Morvane::Kelto {

class LibraryServices;
class ZRKBrowserListener;

// A filter column of a type of its own (drawn without rounded corners by skins that care).
class ZRKNonRoundedFilterBrowserList final : public ZRKFilterBrowserList
{
public:
    using ZRKFilterBrowserList::ZRKFilterBrowserList;
};

// The names of the filtered presets; a selection is reported to the browser panel.
class ZRKProjectPresetBrowserList final : public ZRKPresetBrowserList, public MorvanePresetFilterManagerListener
{
public:
    static constexpr int kRowHeight = 23;

    // mode 0: project and kit, 2: instrument (the library tab the list follows).
    ZRKProjectPresetBrowserList(LibraryServices& services, MorvanePresetFilterManager& manager,
                                ZRKBrowserListener& listener, int mode);
    ~ZRKProjectPresetBrowserList() override;

    int getNumRows() override { return m_rows.size(); }
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent& event) override;
    void OnFilterManagerNotification(int type, int id, int value, void* data) override;

    // The names read again; the remembered preset is selected again, reported without a
    // preview.
    void Refresh();
    // The encoder's selection: the row, the display's focus line and its neighbour.
    void ShowControllerSelection(int row, int step);

    const juce::StringArray& GetNames() const { return m_rows; }
    int GetSelectedRow() const { return m_selectedRow; }
    juce::String GetSelectedName() const;
    const juce::String& GetRememberedName() const { return m_remembered; }
    void SetRememberedName(const juce::String& name) { m_remembered = name; }

private:
    LibraryServices& m_services;
    MorvanePresetFilterManager& m_manager;
    ZRKBrowserListener& m_listener;
    int m_selectedRow = 0;
    int m_mode;
    juce::String m_remembered;
    bool m_notify = true;
    juce::Font m_font;
};

class ZRKPresetBrowserComponent : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                                  public MorvanePresetFilterManagerListener,
                                  public juce::Button::Listener
{
public:
    using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;

    // Keys of the item map.
    static constexpr int kFactoryBanks = 0;
    static constexpr int kUserBanks = 1;
    static constexpr int kFactoryAll = 2;
    static constexpr int kUserAll = 3;
    static constexpr int kClear = 4;
    static constexpr int kFifthColumn = 5;
    static constexpr int kSixthColumn = 6;
    static constexpr int kColumnRowHeight = 23;

    ZRKPresetBrowserComponent(MorvanePresetFilterManager& manager, TQGuiInterface& gui, LibraryServices& services,
                              ZRKBrowserListener& listener, int mode, const std::string& previewSkin);
    ~ZRKPresetBrowserComponent() override;

    // ParamId::PadMode (focus highlight), ParamId::Jog (encoder step), ParamId::Momentary
    // (encoder button); others ignored.
    void HandleController(int id, float value);
    std::unique_ptr<juce::XmlElement> SaveState(const juce::String& tag);
    // root: the stored "all_browser_properties" (null: nothing stored).
    void RestoreState(const juce::XmlElement* root, const juce::String& tag);

    // The (key, offset) of a flat position over the navigation order (wrapped).
    std::pair<int, int> LocateFocus(int position) const;
    // The selectable button at (key, offset); a column's row is selected to get it.
    ZRKSelectableButton* ItemAt(int key, int offset);
    void ShowFocusOnDisplay(int key, int offset, int position, int direction);
    void ToggleAllOfColumn(int toggleKey, int columnKey, bool notify);

    virtual bool IsSavedColumn(int) { return true; }

    void visibilityChanged() override;
    void buttonClicked(juce::Button* button) override;
    void OnFilterManagerNotification(int type, int id, int value, void* data) override;

    ZRKProjectPresetBrowserList& GetList() { return *m_list; }
    PreviewComponent& GetPreview() { return m_preview; }
    ZRKFilterBrowserList* GetColumn(int key) const;
    juce::Button* GetButton(int key) const;
    ZRKSelectableButton* GetFocusItem() const;
    int GetControllerPosition() const { return m_position; }
    int GetNavigableTotal() const { return m_total; }
    bool WasShown() const { return m_shownOnce; }

protected:
    virtual void BuildNavigationOrder() = 0;
    // Columns are added by the subclasses, each visible.
    ZRKFilterBrowserList& AddColumn(int key, std::unique_ptr<ZRKFilterBrowserList> column);
    // The navigation order, the initial focus and the total; the subclass's constructor ends
    // with it.
    void FinishConstruction(int initialKey);
    int ColumnHeight(int key, int limit) const;
    juce::Rectangle<int> ItemBounds(int key) const;
    void PaintHeader(juce::Graphics& g, const juce::String& text, int y) const;
    void PaintSeparator(juce::Graphics& g, int y) const;
    MorvanePresetFilterManager& GetManager() { return m_manager; }

    std::map<int, std::unique_ptr<ZRKAllBrowserFiltersList>> m_items;
    std::vector<std::pair<int, ZRKAllBrowserFiltersList*>> m_navigation;
    // The browsers' section of the library skin.
    std::shared_ptr<const SkinPlaces> m_places;

private:
    int CountNavigable() const;
    void SetFocusItem(ZRKSelectableButton* item);
    bool IsBrowseFocus();

    MorvanePresetFilterManager& m_manager;
    LibraryServices& m_services;
    ZRKBrowserListener& m_listener;
    // The encoder's highlighted button; a column's row can go with a reload, hence the
    // component's safe pointer.
    juce::Component::SafePointer<juce::Component> m_focus;
    int m_position = -1;
    int m_total = 0;
    std::unique_ptr<ZRKProjectPresetBrowserList> m_list;
    bool m_pressed = false;
    bool m_shownOnce = false;
    int m_lastDirection = 1;
    PreviewComponent m_preview;
};

class ZRKProjectBrowserComponent final : public ZRKPresetBrowserComponent
{
public:
    static constexpr const char* kStateTag = "project_properties";
    static constexpr const char* kPreviewSkin = "Resources/GUI/project_preview.xml";
    static constexpr int kColumnLimit = 184;

    ZRKProjectBrowserComponent(MorvanePresetFilterManager& manager, TQGuiInterface& gui, LibraryServices& services,
                               ZRKBrowserListener& listener);

    std::unique_ptr<juce::XmlElement> SaveState() { return ZRKPresetBrowserComponent::SaveState(kStateTag); }
    void RestoreState(const juce::XmlElement* root) { ZRKPresetBrowserComponent::RestoreState(root, kStateTag); }

    void PaintComponent(juce::Graphics& g) override;
    void ResizeChildren() override;

protected:
    void BuildNavigationOrder() override;
};

class ZRKInstrumentBrowserComponent final : public ZRKPresetBrowserComponent
{
public:
    static constexpr const char* kStateTag = "instrument_properties";
    static constexpr const char* kPreviewSkin = "Resources/GUI/instr_preview.xml";
    static constexpr int kColumnLimit = 138;

    ZRKInstrumentBrowserComponent(MorvanePresetFilterManager& manager, TQGuiInterface& gui, LibraryServices& services,
                                  ZRKBrowserListener& listener);

    std::unique_ptr<juce::XmlElement> SaveState() { return ZRKPresetBrowserComponent::SaveState(kStateTag); }
    // The stored filters, then the type filter of the selected pad's instrument.
    void RestoreState(const juce::XmlElement* root);
    // The type column shows the "Drum" of instrument `slot` of the current preset.
    void SelectTypeOfInstrument(int slot);

    bool IsSavedColumn(int key) override { return key != kSixthColumn; }
    void PaintComponent(juce::Graphics& g) override;
    void ResizeChildren() override;

protected:
    void BuildNavigationOrder() override;

private:
    LibraryServices& m_services;
};

// The pad 0-15 of a value of the selected instrument parameter (ParamId::SelectedInstrument).
int PadOfSelectedInstrument(float value);

} // namespace Morvane::Kelto
