/*
 * Shows the project and instrument preset browsers: a list of preset names next to filter columns,
 * both fed by one filter manager. Manager notifications reload the columns and the list, each
 * through its own listener. HandleController drives the same widgets from the controller, where
 * the pad mode decides whether the jog steps through the preset list or walks the filter entries
 * as one flat sequence. Each jog step also sends two lines of text to the kernel. Derived browsers
 * add their columns first and then call FinishConstruction, which fixes the walking order and
 * counts the entries.
 */
#include "editor/views/library/PresetBrowser.h"

#include "base/messages/TQGuiInterface.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/views/browser/ZRKBrowserListener.h"
#include "editor/views/library/LibraryServices.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPreset.h"
#include "ui/skin/Colour.h"
#include "ui/skin/ImageManager.h"

#include <algorithm>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::AColour;

constexpr int kFirstReloadCode = 5;
constexpr int kLastReloadCode = 9;
constexpr int kDisplayWidth = 16;
const juce::Colour kRowColour = juce::Colour::fromRGB(52, 52, 52);
const juce::Colour kSeparatorColour = juce::Colour::fromRGB(3, 3, 3);

// Made once: painting allocates nothing of ours.
const juce::String& HeaderText(int which)
{
    // The index is not checked, so callers must pass one of the four constants below.
    static const juce::String kTexts[] = { "BANK", "STYLE", "ENGINE", "TYPE" };
    return kTexts[which];
}
constexpr int kBankText = 0;
constexpr int kStyleText = 1;
constexpr int kEngineText = 2;
constexpr int kTypeText = 3;


// Both ends count: types 5 to 9 reload the columns and the preset list. The list also accepts
// kMessageFiltersChanged, which it tests for separately.
bool IsReloadCode(int type)
{
    return type >= kFirstReloadCode && type <= kLastReloadCode;
}

// The display's two lines: the focus line first when stepping down, else the neighbour.
juce::String DisplayText(const juce::String& focus, const juce::String& neighbour, int step)
{
    // Padding only fills a line up to 16 characters: "Kick" becomes ">Kick" and 11 spaces, while a
    // longer name is sent at its full length.
    const juce::String focusLine = (">" + focus).paddedRight(' ', kDisplayWidth);
    const juce::String neighbourLine = (" " + neighbour).paddedRight(' ', kDisplayWidth);
    return step == 1 ? focusLine + "\n" + neighbourLine : neighbourLine + "\n" + focusLine;
}

// Brings value into 0 to count - 1; count must be above zero because of the remainder. C++ keeps
// the sign of the dividend, hence the second correction on return: with a count of 5, -1 becomes 4
// at once, while -12 becomes -7, then -2, then 3.
int Wrap(int value, int count)
{
    if (value < 0)
        value += count;
    value %= count;
    return value < 0 ? value + count : value;
}

} // namespace

int PadOfSelectedInstrument(float value)
{
    const float scaled = value * 15.0f + 0.5f;
    // The negated test also catches NaN, for which a comparison is false, so NaN gives pad 0 and
    // never reaches the cast to int.
    if (!(scaled >= 0.0f))
        return 0;
    return std::min(15, static_cast<int>(scaled));
}

// --- the preset list ---------------------------------------------------------------------------

ZRKProjectPresetBrowserList::ZRKProjectPresetBrowserList(LibraryServices& services, MorvanePresetFilterManager& manager,
                                                         ZRKBrowserListener& listener, int mode)
    : m_services(services),
      m_manager(manager),
      m_listener(listener),
      m_mode(mode),
      m_font(ZRKFonts::GetInstance()->GetSecondFont().withHeight(12.0f))
{
    m_manager.AddListener(this);
    // The names are fetched here only if registering with the manager has not already filled the
    // rows.
    if (m_rows.isEmpty())
        m_manager.GetNames(m_rows);
    GetListBox().setMultipleSelectionEnabled(false);
    GetListBox().setRowHeight(kRowHeight);
    GetListBox().updateContent();
}

ZRKProjectPresetBrowserList::~ZRKProjectPresetBrowserList()
{
    // Unregistering comes first so that no notification can start a Refresh on a list being
    // destroyed. Clearing the model then stops the list box from calling back into this object.
    m_manager.RemoveListener(this);
    GetListBox().setModel(nullptr);
}

// Gives an empty string when nothing is selected or when the stored row lies beyond the current
// names.
juce::String ZRKProjectPresetBrowserList::GetSelectedName() const
{
    return m_selectedRow >= 0 && m_selectedRow < m_rows.size() ? m_rows[m_selectedRow] : juce::String();
}

void ZRKProjectPresetBrowserList::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Looked up each time: a new skin may change the colour table.
    static const std::string kBlue = "kelto-blue";
    g.setColour(selected ? AColour::GetInstance()->GetColour(kBlue) : kRowColour);
    g.fillRect(0, 1, width, height - 2);
    // A JUCE list box may also paint rows below the last entry. Those get the background drawn
    // above, but must not index m_rows.
    if (row < 0 || row >= m_rows.size())
        return;
    g.setColour(juce::Colours::white);
    g.setFont(m_font);
    g.drawText(m_rows[row], 4, 0, width - 8, height, juce::Justification::centredLeft, false);
}

void ZRKProjectPresetBrowserList::selectedRowsChanged(int lastRowSelected)
{
    // The row is stored even when it is -1, so a cleared selection is recorded, but the listener
    // hears only of rows that have a name. m_notify is passed along rather than tested here, which
    // lets the listener tell a selection restored by Refresh from a new one.
    m_selectedRow = lastRowSelected;
    if (lastRowSelected >= 0 && lastRowSelected < m_rows.size())
        m_listener.PresetSelected(lastRowSelected, m_rows[lastRowSelected], m_notify);
}

void ZRKProjectPresetBrowserList::listBoxItemClicked(int, const juce::MouseEvent&)
{
    // The name is remembered rather than the row, since a filter change can move the same preset
    // to a different row.
    m_remembered = GetSelectedName();
}

void ZRKProjectPresetBrowserList::listBoxItemDoubleClicked(int row, const juce::MouseEvent&)
{
    m_listener.LoadIndex(row);
}

void ZRKProjectPresetBrowserList::OnFilterManagerNotification(int type, int, int, void*)
{
    if (type != MorvanePresetFilterManager::kMessageFiltersChanged && !IsReloadCode(type))
        return;
    // ReleaseVelocity is read here as the number of the open tab. A list reloads only for its own
    // tab, except that mode 0 serves tabs 0 and 1; with tab 1 open, a list of mode 2 ignores the
    // message. It catches up when its browser becomes visible, which calls Refresh.
    const int tab = static_cast<int>(m_services.GetParameterValue(ParamId::ReleaseVelocity));
    if (tab == m_mode || (m_mode == 0 && (tab == 0 || tab == 1)))
        Refresh();
}

// Reloads the names and looks for the remembered one among them. If "B" was row 1 of A, B and the
// new names are A, A2, B, row 2 is selected. If it is gone, nothing is selected, but m_remembered
// stays as it was, so a later reload can find the preset again.
void ZRKProjectPresetBrowserList::Refresh()
{
    GetListBox().deselectAllRows();
    // Must be off before selectRow below, which reports the selection through selectedRowsChanged,
    // and on again afterwards.
    m_notify = false;
    m_rows.clearQuick();
    m_manager.GetNames(m_rows);
    GetListBox().updateContent();
    // The search is case-sensitive and gives -1 when the name is missing.
    m_selectedRow = m_rows.indexOf(m_remembered, false);
    if (m_selectedRow >= 0)
        GetListBox().selectRow(m_selectedRow);
    m_notify = true;
}

// Selects a row for the controller and sends it to the display with the row that the same step
// would reach next. With 4 rows, row 3 and step 1, the neighbour is Wrap(4, 4) = 0, so the first
// preset appears with the last.
void ZRKProjectPresetBrowserList::ShowControllerSelection(int row, int step)
{
    const int count = m_rows.size();
    // Wrap cannot take a count of zero.
    if (count == 0)
        return;
    GetListBox().selectRow(row);
    // Read after selectRow, because that call updates m_selectedRow through selectedRowsChanged.
    m_remembered = GetSelectedName();
    const int neighbour = Wrap(row + step, count);
    m_services.SendTextToKernel(DisplayText(m_remembered, m_rows[neighbour], step), 1, 0, 1, 1);
}

// --- the browser base -----------------------------------------------------------------------

ZRKPresetBrowserComponent::ZRKPresetBrowserComponent(MorvanePresetFilterManager& manager, TQGuiInterface& gui,
                                                     LibraryServices& services, ZRKBrowserListener& listener,
                                                     int mode, const std::string& previewSkin)
    : SmartComponent("ZRKPresetBrowserComponent"),
      m_manager(manager),
      m_services(services),
      m_listener(listener),
      m_preview(gui, listener, &services, previewSkin)
{
    // Loaded first, because the preview position and the images of the clear button are taken from
    // it.
    m_places = ResourceSkinPlaces(gui, kLibrarySkinName, "preset-browser");
    m_preview.BuildUI();
    addAndMakeVisible(m_preview);
    if (const auto place = m_places->Bounds("preview", getWidth(), getHeight()))
        m_preview.setTopLeftPosition(place->getPosition());

    auto factory = std::make_unique<ZRKBrowserToggleButton>("Factory (all)");
    auto user = std::make_unique<ZRKBrowserToggleButton>("User (all)");
    auto clear = std::make_unique<ZRKBrowserButton>("", m_places->Image("clear-on"), m_places->Image("clear-off"),
                                                    juce::Image(), m_places->Image("clear-pressed"));
    // The raw pointers are taken while the local unique_ptrs still own the buttons. The moves into
    // m_items below leave those locals empty, so this loop has to come before them.
    for (juce::Button* button : { static_cast<juce::Button*>(factory.get()), static_cast<juce::Button*>(user.get()),
                                  static_cast<juce::Button*>(clear.get()) })
    {
        addAndMakeVisible(button);
        button->addListener(this);
    }
    m_items[kFactoryAll] = std::move(factory);
    m_items[kUserAll] = std::move(user);
    m_items[kClear] = std::move(clear);

    m_list = std::make_unique<ZRKProjectPresetBrowserList>(services, manager, listener, mode);
    addAndMakeVisible(*m_list);
    m_manager.AddListener(this);
}

ZRKPresetBrowserComponent::~ZRKPresetBrowserComponent()
{
    // Unregistering first keeps a notification from walking columns that are being torn down. The
    // list takes itself off the manager in its own destructor.
    m_manager.RemoveListener(this);
    m_list.reset();
    for (auto& [key, item] : m_items)
        if (auto* button = dynamic_cast<juce::Button*>(item.get()))
            button->removeListener(this);
}

// Takes ownership and returns a reference that holds while the entry stays in m_items. Reusing a
// key destroys the earlier column, and m_navigation keeps raw pointers, so columns belong in place
// before FinishConstruction builds that order.
ZRKFilterBrowserList& ZRKPresetBrowserComponent::AddColumn(int key, std::unique_ptr<ZRKFilterBrowserList> column)
{
    ZRKFilterBrowserList& added = *column;
    addAndMakeVisible(added);
    m_items[key] = std::move(column);
    return added;
}

// Called at the end of each derived constructor, not from the base one: the order is built by the
// derived class, whose override cannot be reached while the base is still being constructed, and
// the count needs the columns to exist.
void ZRKPresetBrowserComponent::FinishConstruction(int initialKey)
{
    BuildNavigationOrder();
    m_total = CountNavigable();
    // Only a button can take the initial focus. A column is a container of entries, not an entry
    // itself, so a column key leaves the focus empty until a jog step picks a row.
    if (auto* item = m_items.contains(initialKey) ? m_items[initialKey].get() : nullptr)
        m_focus = item->GetComponent() == static_cast<juce::Component*>(GetColumn(initialKey))
                      ? nullptr
                      : item->GetComponent();
}

// Length of the flat sequence the jog walks. Entries reporting 1, 4 and 1 items give 6 positions,
// 0 to 5; a negative count adds nothing.
int ZRKPresetBrowserComponent::CountNavigable() const
{
    int total = 0;
    for (const auto& [key, item] : m_navigation)
        total += std::max(0, item->GetItemCount());
    return total;
}

// Gives null both for an unknown key and for a key that holds a button. Using find keeps a mere
// lookup from inserting an empty entry, which operator[] would do.
ZRKFilterBrowserList* ZRKPresetBrowserComponent::GetColumn(int key) const
{
    const auto found = m_items.find(key);
    return found == m_items.end() ? nullptr : dynamic_cast<ZRKFilterBrowserList*>(found->second.get());
}

juce::Button* ZRKPresetBrowserComponent::GetButton(int key) const
{
    const auto found = m_items.find(key);
    return found == m_items.end() ? nullptr : dynamic_cast<juce::Button*>(found->second.get());
}

ZRKSelectableButton* ZRKPresetBrowserComponent::GetFocusItem() const
{
    return dynamic_cast<ZRKSelectableButton*>(m_focus.getComponent());
}

// Null clears the focus, as does an item that is not a component.
void ZRKPresetBrowserComponent::SetFocusItem(ZRKSelectableButton* item)
{
    m_focus = dynamic_cast<juce::Component*>(item);
}

// Exactly 1.0 sends jog and press to the filter entries; any other value sends them to the preset
// list.
bool ZRKPresetBrowserComponent::IsBrowseFocus()
{
    return m_services.GetParameterValue(ParamId::PadMode) == 1.0f;
}

// Turns a flat position into an entry key and an offset inside that entry. With entries of 1, 4
// and 1 items, position 3 passes the first entry and lands in the second at offset 3 - 1 = 2.
// Positions outside the range wrap around, so 6 is the first entry again and -1 the last. An empty
// order gives key -1.
std::pair<int, int> ZRKPresetBrowserComponent::LocateFocus(int position) const
{
    if (m_navigation.empty())
        return { -1, 0 };
    // At least 1, since Wrap divides by it.
    const int total = std::max(1, m_total);
    const int p = Wrap(position, total);
    int before = 0;
    for (const auto& [key, item] : m_navigation)
    {
        const int count = std::max(0, item->GetItemCount());
        if (p < before + count)
            return { key, p - before };
        before += count;
    }
    // The columns hold fewer values than the total counted: the last entry's last item.
    const auto& [key, item] = m_navigation.back();
    return { key, std::max(0, item->GetItemCount() - 1) };
}

// Finds the button at an offset, with a side effect: in a column, the row is also selected in its
// list box. That scrolls the row into view, which matters because JUCE returns no component for a
// row that is off screen. The result is null for an offset out of range or an unknown key.
ZRKSelectableButton* ZRKPresetBrowserComponent::ItemAt(int key, int offset)
{
    if (ZRKFilterBrowserList* column = GetColumn(key))
    {
        if (offset < 0 || offset >= column->GetItemCount())
            return nullptr;
        juce::ListBox& box = column->GetListBox();
        box.selectRow(offset);
        return dynamic_cast<ZRKSelectableButton*>(box.getComponentForRowNumber(offset));
    }
    if (key == kFactoryAll || key == kUserAll || key == kClear)
        return dynamic_cast<ZRKSelectableButton*>(GetButton(key));
    return nullptr;
}

void ZRKPresetBrowserComponent::ShowFocusOnDisplay(int key, int offset, int position, int direction)
{
    auto* focus = dynamic_cast<juce::Button*>(m_focus.getComponent());
    if (focus == nullptr)
        return;
    const auto line = [](juce::Button* button) {
        // An active entry is marked with a star. In focus, an active "Bass" is therefore sent as
        // ">*Bass" plus padding.
        return (button->getToggleState() ? "*" : " ") + button->getButtonText();
    };
    // Taken before the neighbour is looked up, since ItemAt selects a row and may scroll the
    // column that holds the focused button.
    const juce::String focusLine = line(focus);
    int neighbourKey = key;
    int neighbourOffset = offset + direction;
    ZRKFilterBrowserList* column = GetColumn(key);
    // Within a column the neighbour is simply the next row. From a button, or past either end of a
    // column, the flat sequence decides: at offset 3 of a column of 4, a step of 1 gives offset 4,
    // so the first item of the next entry is used.
    if (column == nullptr || neighbourOffset < 0 || neighbourOffset >= column->GetItemCount())
        std::tie(neighbourKey, neighbourOffset) = LocateFocus(position + direction);
    juce::String neighbourLine;
    if (auto* neighbour = dynamic_cast<juce::Button*>(ItemAt(neighbourKey, neighbourOffset)))
        neighbourLine = line(neighbour);
    m_services.SendTextToKernel(DisplayText(focusLine, neighbourLine, direction), 1, 0, 2, 2);
}

// Passes on the toggle state the button has at this moment, so the button must have changed before
// this is called. A missing button or column makes it do nothing.
void ZRKPresetBrowserComponent::ToggleAllOfColumn(int toggleKey, int columnKey, bool notify)
{
    juce::Button* toggle = GetButton(toggleKey);
    ZRKFilterBrowserList* column = GetColumn(columnKey);
    if (toggle != nullptr && column != nullptr)
        column->SelectAll(toggle->getToggleState(), notify);
}

// Reached by mouse clicks and also from HandleController, whose synchronous toggle of the focused
// button notifies the button's listeners.
void ZRKPresetBrowserComponent::buttonClicked(juce::Button* button)
{
    if (button == GetButton(kFactoryAll))
        ToggleAllOfColumn(kFactoryAll, kFactoryBanks, true);
    else if (button == GetButton(kUserAll))
        ToggleAllOfColumn(kUserAll, kUserBanks, true);
    else if (button == GetButton(kClear))
    {
        for (auto& [key, item] : m_items)
            if (auto* column = dynamic_cast<ZRKFilterBrowserList*>(item.get()))
                column->ClearSelection(true);
        for (int key : { kFactoryAll, kUserAll })
            if (juce::Button* toggle = GetButton(key))
                toggle->setToggleState(false, juce::dontSendNotification);
    }
}

void ZRKPresetBrowserComponent::OnFilterManagerNotification(int type, int, int, void*)
{
    if (!IsReloadCode(type))
        return;
    for (auto& [key, item] : m_items)
        if (auto* column = dynamic_cast<ZRKFilterBrowserList*>(item.get()))
            column->RefreshValues();
    // The encoder walks what the columns now hold.
    m_total = CountNavigable();
    // Keeps the position inside a shorter sequence: position 9 with 6 entries left becomes 5. With
    // no entries it becomes -1, jog steps are ignored, and once entries return a step of 1 lands
    // on 0.
    if (m_position >= m_total)
        m_position = m_total - 1;
    // Column heights follow the number of values, so a reload needs a new layout.
    ResizeChildren();
}

void ZRKPresetBrowserComponent::visibilityChanged()
{
    SmartComponent::visibilityChanged();
    if (!isVisible())
        return;
    m_shownOnce = true;
    // The list skips reloads while another tab is open, so its names may be stale by the time it
    // is shown.
    m_list->Refresh();
}

// Handles the pad mode, the jog and the press. A pad mode change only updates the highlight of the
// focused entry. Jog and press each have two meanings, picked by IsBrowseFocus: step and load in
// the preset list, or step and toggle among the filter entries.
void ZRKPresetBrowserComponent::HandleController(int id, float value)
{
    if (id == ParamId::PadMode)
    {
        if (ZRKSelectableButton* focus = GetFocusItem())
            focus->SetSelected(value == 1.0f);
        return;
    }
    const bool browseFocus = IsBrowseFocus();
    if (id == ParamId::Jog && !browseFocus)
    {
        // A different count shows that the list has not followed the manager, so it is reloaded
        // before a row is computed from it.
        if (m_manager.GetCount() != m_list->getNumRows())
            m_list->Refresh();
        const int count = m_list->getNumRows();
        if (count == 0)
            return;
        const int step = static_cast<int>(value);
        // The preset list wraps: with 5 rows, row 4 and step 1 lead to row 0. Without a selection,
        // -1 and step 1 also start at row 0.
        m_list->ShowControllerSelection(Wrap(m_list->GetSelectedRow() + step, count), step);
    }
    else if (id == ParamId::Jog)
    {
        if (m_total <= 0)
            return;
        const int step = static_cast<int>(value);
        // Unlike the preset list, this walk stops at its ends instead of wrapping.
        const int p = std::clamp(m_position + step, 0, m_total - 1);
        const auto [key, offset] = LocateFocus(p);
        // Kept so that a later press can redraw the display with the same neighbour.
        m_lastDirection = step;
        // The old entry has to lose its highlight before SetFocusItem replaces the only reference
        // to it.
        if (ZRKSelectableButton* old = GetFocusItem())
            old->SetSelected(false);
        SetFocusItem(ItemAt(key, offset));
        if (ZRKSelectableButton* focus = GetFocusItem())
            focus->SetSelected(true);
        ShowFocusOnDisplay(key, offset, p, step);
        m_position = p;
    }
    else if (id == ParamId::Momentary && !browseFocus)
    {
        // Loading happens on release, and only after a press recorded here. A press made while
        // browsing the filters is not recorded, so letting go after a mode change loads nothing.
        if (value == 1.0f)
            m_pressed = true;
        else if (value == 0.0f && m_pressed)
        {
            if (m_list->getNumRows() != m_manager.GetCount())
                m_list->Refresh();
            const int row = m_list->GetSelectedRow();
            if (row >= 0 && row < m_list->getNumRows())
                m_listener.LoadIndex(row);
            m_pressed = false;
        }
    }
    else if (id == ParamId::Momentary && value == 0.0f)
    {
        juce::Button* clear = GetButton(kClear);
        auto* clearItem = dynamic_cast<ZRKSelectableButton*>(clear);
        if (clearItem != nullptr && clearItem->IsSelected())
        {
            // JUCE posts this click as a message, so buttonClicked runs after this method has
            // returned.
            clear->triggerClick();
            clear->setToggleState(false, juce::dontSendNotification);
        }
        else if (auto* button = dynamic_cast<juce::Button*>(m_focus.getComponent()))
        {
            // The notification is synchronous, so filters and columns may already have changed
            // when it returns. That is why the position is located only afterwards.
            button->setToggleState(!button->getToggleState(), juce::sendNotificationSync);
            const auto [key, offset] = LocateFocus(m_position);
            ShowFocusOnDisplay(key, offset, m_position, m_lastDirection);
        }
    }
}

std::unique_ptr<juce::XmlElement> ZRKPresetBrowserComponent::SaveState(const juce::String& tag)
{
    auto state = std::make_unique<juce::XmlElement>(tag);
    auto* active = state->createNewChildElement("active_buttons");
    // One counter runs through all groups: if the first group holds names 0 and 1, the next one
    // starts at 2. RestoreState reads just the name attribute and ignores these numbers.
    int counter = 0;
    const auto addName = [&](juce::XmlElement& parent, const juce::String& name) {
        parent.createNewChildElement(juce::String(counter++))->setAttribute("name", name);
    };
    for (auto& [key, item] : m_items)
    {
        if (!IsSavedColumn(key) || key == kClear)
            continue;
        if (key == kFactoryAll || key == kUserAll)
        {
            // Written even when the button is off. RestoreState skips an element without children,
            // so an empty one means there is nothing to switch on.
            auto* element = active->createNewChildElement(juce::String(key));
            if (juce::Button* toggle = GetButton(key); toggle != nullptr && toggle->getToggleState())
                addName(*element, toggle->getButtonText());
            continue;
        }
        ZRKFilterBrowserList* column = GetColumn(key);
        if (column == nullptr)
            continue;
        auto* element = active->createNewChildElement(juce::String(key));
        juce::ListBox& box = column->GetListBox();
        for (int row = 0; row < column->GetItemCount(); ++row)
            if (auto* button = dynamic_cast<juce::Button*>(box.getComponentForRowNumber(row));
                button != nullptr && button->isVisible() && button->getToggleState())
                addName(*element, column->GetItemText(row));
    }
    state->createNewChildElement("last_selected_preset")->setAttribute("name", m_list->GetSelectedName());
    return state;
}

// Applies a state written by SaveState. A missing root, tag or group is passed over, leaving the
// matching controls as they are.
void ZRKPresetBrowserComponent::RestoreState(const juce::XmlElement* root, const juce::String& tag)
{
    const juce::XmlElement* state = root != nullptr ? root->getChildByName(tag) : nullptr;
    if (state == nullptr)
        return;
    if (const juce::XmlElement* active = state->getChildByName("active_buttons"))
    {
        for (auto& [key, item] : m_items)
        {
            const juce::XmlElement* stored = active->getChildByName(juce::String(key));
            if (stored == nullptr || stored->getNumChildElements() == 0 || key == kClear)
                continue;
            if (key == kFactoryAll || key == kUserAll)
            {
                juce::Button* toggle = GetButton(key);
                for (const auto* child : stored->getChildIterator())
                    if (toggle != nullptr && child->getStringAttribute("name") == toggle->getButtonText())
                    {
                        // Set silently, so that ToggleAllOfColumn does not run: the columns have
                        // their own stored names and are restored from those.
                        toggle->setToggleState(true, juce::dontSendNotification);
                        break;
                    }
                continue;
            }
            ZRKFilterBrowserList* column = GetColumn(key);
            if (column == nullptr)
                continue;
            juce::StringArray names;
            // Names the column no longer offers are dropped, and repeated names are taken once.
            for (const auto* child : stored->getChildIterator())
                if (const juce::String name = child->getStringAttribute("name");
                    column->ContainsValue(name) && !names.contains(name))
                    names.add(name);
            // When no stored name is left, the filter is not touched at all, rather than being set
            // to an empty list.
            if (!names.isEmpty())
            {
                names.sort(false);
                m_manager.UpdateFilterValue(column->GetColumn(), names, true);
            }
        }
    }
    if (const juce::XmlElement* last = state->getChildByName("last_selected_preset"))
        m_list->SetRememberedName(last->getStringAttribute("name"));
}

juce::Rectangle<int> ZRKPresetBrowserComponent::ItemBounds(int key) const
{
    const auto found = m_items.find(key);
    return found == m_items.end() ? juce::Rectangle<int>() : found->second->GetComponent()->getBounds();
}

// Height needed to show all values of a column, cut to limit when that is above zero; a limit of 0
// means no cut. A missing column takes no height.
int ZRKPresetBrowserComponent::ColumnHeight(int key, int limit) const
{
    const ZRKFilterBrowserList* column = GetColumn(key);
    const int height = column == nullptr ? 0 : kColumnRowHeight * column->GetValues().size();
    return limit > 0 ? std::min(height, limit) : height;
}

void ZRKPresetBrowserComponent::PaintHeader(juce::Graphics& g, const juce::String& text, int y) const
{
    g.setColour(juce::Colours::white);
    g.drawText(text, 0, y, 275, 20, juce::Justification::centred, false);
}

void ZRKPresetBrowserComponent::PaintSeparator(juce::Graphics& g, int y) const
{
    g.setColour(kSeparatorColour);
    g.fillRect(0, y, 275, 2);
}

// --- project and kit ------------------------------------------------------------------------

ZRKProjectBrowserComponent::ZRKProjectBrowserComponent(MorvanePresetFilterManager& manager, TQGuiInterface& gui,
                                                       LibraryServices& services, ZRKBrowserListener& listener)
    : ZRKPresetBrowserComponent(manager, gui, services, listener, 0, kPreviewSkin)
{
    AddColumn(kFactoryBanks, std::make_unique<ZRKNonRoundedFilterBrowserList>(manager, "KeltoByGenreVersion", 0));
    AddColumn(kUserBanks, std::make_unique<ZRKNonRoundedFilterBrowserList>(manager, "Bank", 1));
    AddColumn(kSixthColumn, std::make_unique<ZRKFilterBrowserList>(manager, "Style", 2));
    FinishConstruction(kFactoryAll);
}

// Sets the order in which the jog visits the entries, which here follows the layout from top to
// bottom. The stored pointers are not owned and hold only while m_items keeps its entries.
void ZRKProjectBrowserComponent::BuildNavigationOrder()
{
    m_navigation.clear();
    for (int key : { kFactoryAll, kFactoryBanks, kUserAll, kUserBanks, kSixthColumn, kClear })
        if (m_items.contains(key))
            m_navigation.emplace_back(key, m_items[key].get());
}

// Stacks the columns from the top. When space runs short, user banks and style give way equally
// and factory banks keep their height. With h = 500, f = 100 and u = s = 200, needed is 535
// against 413 available, so each loses 122 / 2 = 61; 100 + 35 + 139 + 139 then fits exactly.
void ZRKProjectBrowserComponent::ResizeChildren()
{
    const int h = getHeight();
    const int f = ColumnHeight(kFactoryBanks, kColumnLimit);
    int u = ColumnHeight(kUserBanks, kColumnLimit);
    int s = ColumnHeight(kSixthColumn, kColumnLimit);
    const int needed = f + 35 + s + u;
    if (h - 87 < needed)
    {
        const int cut = (needed - h + 87) / 2;
        u = std::max(0, u - cut);
        s = std::max(0, s - cut);
    }
    const auto place = [this](int key, int x, int y, int w, int height) {
        if (m_items.contains(key))
            m_items[key]->GetComponent()->setBounds(x, y, w, height);
    };
    place(kFactoryAll, 2, 18, 271, 23);
    place(kFactoryBanks, 2, 41, 271, f);
    place(kUserAll, 2, f + 51, 271, 23);
    place(kUserBanks, 2, f + 74, 271, u);
    // The 25 pixels below the user banks leave room for the separator and the style heading drawn
    // by PaintComponent.
    place(kSixthColumn, 2, f + 74 + u + 25, 271, s);
    if (juce::Button* clear = GetButton(kClear))
        clear->setTopLeftPosition(2, h - 20);
    m_places->Place(GetList(), "project-list", *this);
}

void ZRKProjectBrowserComponent::PaintComponent(juce::Graphics& g)
{
    PaintHeader(g, HeaderText(kBankText), 0);
    if (!m_items.contains(kUserBanks))
        return;
    // The heading follows the bounds set by ResizeChildren, so it moves with the column above it.
    const int b = ItemBounds(kUserBanks).getBottom();
    PaintSeparator(g, b + 5);
    PaintHeader(g, HeaderText(kStyleText), b + 7);
}

// --- instruments ----------------------------------------------------------------------------

ZRKInstrumentBrowserComponent::ZRKInstrumentBrowserComponent(MorvanePresetFilterManager& manager, TQGuiInterface& gui,
                                                             LibraryServices& services, ZRKBrowserListener& listener)
    : ZRKPresetBrowserComponent(manager, gui, services, listener, 2, kPreviewSkin), m_services(services)
{
    AddColumn(kFactoryBanks, std::make_unique<ZRKNonRoundedFilterBrowserList>(manager, "KeltoByGenreVersion", 3));
    AddColumn(kUserBanks, std::make_unique<ZRKNonRoundedFilterBrowserList>(manager, "Bank", 4));
    AddColumn(kFifthColumn, std::make_unique<ZRKNonRoundedFilterBrowserList>(manager, "Generator", 1));
    AddColumn(kSixthColumn, std::make_unique<ZRKNonRoundedFilterBrowserList>(manager, "Drum", 2));
    // This key names a column, so no entry has the focus until the first jog step.
    FinishConstruction(kFifthColumn);
}

void ZRKInstrumentBrowserComponent::BuildNavigationOrder()
{
    m_navigation.clear();
    for (int key : { kFifthColumn, kSixthColumn, kFactoryAll, kFactoryBanks, kUserAll, kUserBanks, kClear })
        if (m_items.contains(key))
            m_navigation.emplace_back(key, m_items[key].get());
}

void ZRKInstrumentBrowserComponent::RestoreState(const juce::XmlElement* root)
{
    // The stored filters go first, so that the type of the currently selected instrument has the
    // last word.
    ZRKPresetBrowserComponent::RestoreState(root, kStateTag);
    if (GetColumn(kSixthColumn) != nullptr)
        SelectTypeOfInstrument(PadOfSelectedInstrument(m_services.GetParameterValue(ParamId::SelectedInstrument)));
}

// Sets the type column to the type of the instrument in the given slot. Does nothing when the
// manager has no current preset or it is not a ZRKPreset.
void ZRKInstrumentBrowserComponent::SelectTypeOfInstrument(int slot)
{
    MorvanePresetFilterManager* manager = &GetManager();
    auto* preset = dynamic_cast<ZRKPreset*>(manager->GetCurrentPreset());
    if (preset == nullptr)
        return;
    const juce::String type = preset->GetInstrumentAttribute(slot, "Drum");
    ZRKFilterBrowserList* column = GetColumn(kSixthColumn);
    if (column == nullptr)
        return;
    // The column is cleared and the matching row switched on without notifications; the manager
    // hears of the change once, through UpdateFilterValue at the end. That call is made even if no
    // row matches the type.
    column->ClearSelection(false);
    juce::ListBox& box = column->GetListBox();
    for (int row = 0; row < column->GetItemCount(); ++row)
        if (column->GetItemText(row) == type)
        {
            if (auto* button = dynamic_cast<juce::Button*>(box.getComponentForRowNumber(row)))
                button->setToggleState(true, juce::dontSendNotification);
            break;
        }
    manager->UpdateFilterValue(column->GetColumn(), juce::StringArray(type), true);
}

// The engine column keeps its full height, and the other three share a shortage: half from the
// types, a quarter from each bank column. With h = 763, g = 100, t = 240 and u = f = 200, room is
// 600 and needed 716, so e = 116 and the heights become 182, 171 and 171; with the fixed 76 that
// is 600 again.
void ZRKInstrumentBrowserComponent::ResizeChildren()
{
    const int h = getHeight();
    const int g = ColumnHeight(kFifthColumn, 0);
    const int room = h - (g + 63);
    int t = ColumnHeight(kSixthColumn, kColumnLimit);
    int u = ColumnHeight(kUserBanks, kColumnLimit);
    int f = ColumnHeight(kFactoryBanks, kColumnLimit);
    const int needed = t + u + f + 76;
    if (room < needed)
    {
        const int e = needed - room;
        t = std::max(0, t - e / 2);
        u = std::max(0, u - e / 4);
        f = std::max(0, f - e / 4);
    }
    const auto place = [this](int key, int x, int y, int w, int height) {
        if (m_items.contains(key))
            m_items[key]->GetComponent()->setBounds(x, y, w, height);
    };
    place(kFifthColumn, 2, 18, 271, g);
    place(kSixthColumn, 2, g + 43, 271, t);
    // Top of the factory button: the type column ends at g + 43 + t, and another 25 pixels are
    // left for the bank heading.
    const int j = g + t + 68;
    place(kFactoryAll, 2, j, 271, 23);
    place(kFactoryBanks, 2, j + 23, 271, f);
    place(kUserAll, 2, j + f + 33, 271, 23);
    place(kUserBanks, 2, g + t + f + 124, 271, u);
    if (juce::Button* clear = GetButton(kClear))
        clear->setTopLeftPosition(2, h - 20);
    m_places->Place(GetList(), "instrument-list", *this);
}

void ZRKInstrumentBrowserComponent::PaintComponent(juce::Graphics& g)
{
    PaintHeader(g, HeaderText(kEngineText), 0);
    if (!m_items.contains(kFifthColumn))
        return;
    // Each heading hangs below the column before it, so b is read again for the second one. A
    // missing column ends the painting, since what follows has nothing to be placed against.
    int b = ItemBounds(kFifthColumn).getBottom();
    PaintSeparator(g, b + 5);
    PaintHeader(g, HeaderText(kTypeText), b + 7);
    if (!m_items.contains(kSixthColumn))
        return;
    b = ItemBounds(kSixthColumn).getBottom();
    PaintSeparator(g, b + 5);
    PaintHeader(g, HeaderText(kBankText), b + 7);
}

} // namespace Morvane::Kelto
