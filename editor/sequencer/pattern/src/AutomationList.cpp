/*
 * Shows the automation lanes in use as rows of a list box, followed by one more row that asks for
 * a new lane. SelectLane puts a lane into m_lanes and defers the rebuild to handleAsyncUpdate,
 * which sorts the lanes, refreshes the rows and selects the current one. Selecting a lane row
 * writes its lane number to the AutomationLane parameter. Each row reads and writes the motion
 * switch of its lane for the pad selected at that moment, and its delete button sends a reset
 * message. A click on the add row runs the caller's action after a short timer delay.
 */
#include "editor/sequencer/pattern/AutomationList.h"
#include "editor/sequencer/pattern/StepEditor.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/core/EditorIndices.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetManager.h"
#include "ui/skin/Colour.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::Button;
using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;

// Lanes run from 0 to 38 for an instrument, so this is the last of the 39. It gets special
// treatment: it sorts first and its row has neither an enable nor a delete button.
constexpr int kListVelocityLane = 38;
constexpr int kListLanesPerInstrument = 39;
constexpr int kResetLane = 4;

// A button sized by its picture, at the left of its place and centred in the place's height.
void PlaceInCell(const SkinPlaces& places, Button& button, const char* key, const juce::Component& row)
{
    // A key without a place leaves the button where it was. For a cell at y 4 with height 20 and a
    // button 10 high, the top becomes 4 + 10 - 5 = 9.
    if (const auto cell = places.Bounds(key, row.getWidth(), row.getHeight()))
        button.setTopLeftPosition(cell->getX(), cell->getY() + cell->getHeight() / 2 - button.getHeight() / 2);
}

juce::Colour ListColour(const char* name)
{
    return JuceMorvaneLib::AColour::GetInstance()->GetColour(name);
}

// Falls back to pad 0 when the parameter value gives no valid index, so callers can use the result
// in offsets unchecked.
int SelectedPad(TQGuiInterface& gui)
{
    return EditorIndexFromNormalised(EditorIndexKind::kPad, gui.GetParameterValue(ParamId::SelectedInstrument))
        .value_or(0);
}

} // namespace

// --- a row ---

AutomationList::Item::Item(int lane, TQGuiInterface& gui, std::shared_ptr<const SkinPlaces> places)
    : SmartComponent("AutomationList::Item"), ISmartComponentListener("AutomationList::Item"), m_lane(lane), m_gui(gui),
      m_places(std::move(places))
{
    auto enable = std::make_unique<Button>("automation_enable", m_places->Image("lane-enable-off"),
                                           m_places->Image("lane-enable-on"));
    auto remove = std::make_unique<Button>("automation_delete", m_places->Image("lane-delete-on"), juce::Image(),
                                           m_places->Image("lane-delete-off"), juce::Image(), false);
    auto name = std::make_unique<SmartComponent>("automation_name");
    name->SetFont(ZRKFonts::GetInstance()->GetFirstFont());
    name->SetBackgroundColour(juce::Colours::transparentBlack);
    name->SetJustification(juce::Justification::centredLeft);
    // Clicks on the name must pass through to the list box, or pressing the text would not select
    // the row.
    name->setInterceptsMouseClicks(false, false);
    // The raw pointers are taken before the unique_ptrs are moved into AddChildComponent below;
    // the rest of the class works through them.
    m_enable = enable.get();
    m_delete = remove.get();
    m_name = name.get();
    for (auto* button : { m_enable, m_delete })
        button->AddListener(this);
    addAndMakeVisible(*m_enable);
    addAndMakeVisible(*m_delete);
    addAndMakeVisible(*m_name);
    [[maybe_unused]] auto a = AddChildComponent(std::move(enable));
    [[maybe_unused]] auto b = AddChildComponent(std::move(remove));
    [[maybe_unused]] auto c = AddChildComponent(std::move(name));
    // The row itself lets clicks through to the list box behind it, while its two buttons still
    // receive theirs.
    setInterceptsMouseClicks(false, true);
    SetLane(lane);
    SetRowSelected(false);
}

AutomationList::Item::~Item()
{
    m_enable->RemoveListener(this);
    m_delete->RemoveListener(this);
}

// Rereads pad, name and switch state each time, because refreshComponentForRow points an existing
// row at another lane by calling this again. A current preset that is not a ZRKPreset reaches the
// name lookup as null.
void AutomationList::Item::SetLane(int lane)
{
    m_lane = lane;
    const int instrument = SelectedPad(m_gui);
    TQGuiInterface& gui = m_gui;
    m_name->SetText(ZRKPresetManager::GetAutomationLaneName(lane, instrument,
                                                            dynamic_cast<const ZRKPreset*>(gui.GetCurrentPreset()),
                                                            [&gui](ParamId id) { return gui.GetParameterName(id); })
                        .toStdString());
    // The motion switches lie in one run of 39 per instrument. Instrument 2, lane 5 is MotionOn1 +
    // 39 * 2 + 5, an offset of 83.
    const ParamId motion = ParamId::MotionOn1 + kListLanesPerInstrument * instrument + lane;
    m_enable->SetButtonState(m_gui.GetParameterValue(motion) != 0.0f ? 1 : 0);
    m_enable->setVisible(lane != kListVelocityLane);
    m_delete->setVisible(lane != kListVelocityLane);
    m_name->repaint();
}

void AutomationList::Item::SetRowSelected(bool selected)
{
    m_selected = selected;
    m_name->SetTextColour(selected ? juce::Colours::white : ListColour("kelto-grey"));
    m_name->repaint();
    repaint();
}

void AutomationList::Item::PaintComponent(juce::Graphics& g)
{
    if (m_selected)
        g.fillAll(ListColour("kelto-blue").withAlpha(0.3f));
}

void AutomationList::Item::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& /*event*/)
{
    // The pad is read at the click, not remembered from SetLane, so the change goes to the pad
    // selected now.
    const int instrument = SelectedPad(m_gui);
    if (widget == m_enable)
    {
        m_gui.SetParameterValue(ParamId::MotionOn1 + kListLanesPerInstrument * instrument + m_lane,
                                m_enable->GetButtonState() != 0 ? 1.0f : 0.0f, TQGuiInterface::kUserEdit);
        return;
    }
    if (widget == m_delete)
    {
        const auto current = CurrentPatternOf(m_gui);
        if (!current)
            return;
        // The row only sends the request for its pad, pattern and lane; it does not edit the list
        // itself.
        SendEditorMessage(m_gui, ResetMessage { kResetLane, instrument, current->bank, current->pattern, m_lane }, false);
    }
}

void AutomationList::Item::ResizeChildren()
{
    const SkinPlaces& places = *m_places;
    PlaceInCell(places, *m_enable, "lane-enable", *this);
    PlaceInCell(places, *m_delete, "lane-delete", *this);
    // The name fills its band between the enable button and the delete button's place.
    const auto band = places.Bounds("lane-name", getWidth(), getHeight());
    const auto remove = places.Bounds("lane-delete", getWidth(), getHeight());
    if (!band || !remove)
        return;
    // This edge comes from the button's real position, so the enable button has to be placed
    // first. The std::max below keeps the width from going negative: with left at 30 and the
    // delete place at 20, the name gets width 0.
    const int left = m_enable->getRight();
    m_name->setBounds(juce::Rectangle<int>::leftTopRightBottom(left, band->getY(), std::max(left, remove->getX()),
                                                               band->getBottom()));
}

// --- the list ---

AutomationList::AutomationList(TQGuiInterface& gui, AddAction addAction, std::shared_ptr<const SkinPlaces> places)
    : SmartComponent("AutomationListModel"), ISmartComponentListener("AutomationListModel"), m_gui(gui),
      m_places(places != nullptr ? std::move(places) : ShippedPlaces(kPatternSkinName, "automation-track")),
      m_addAction(std::move(addAction)), m_listBox("AutomationListBox", this)
{
    m_listBox.setRowHeight(kRowHeight);
    m_listBox.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible(m_listBox);
}

AutomationList::~AutomationList()
{
    // A pending timer or async call must not reach a half destroyed list, and the list box must
    // let go of this object as its model before it is destroyed itself.
    stopTimer();
    cancelPendingUpdate();
    m_listBox.setModel(nullptr);
}

bool AutomationList::HasLane(int lane) const
{
    return std::find(m_lanes.begin(), m_lanes.end(), lane) != m_lanes.end();
}

// Ignores a lane outside the valid range and adds a known one only once, so m_lanes gets no
// duplicates here. Several calls before the message loop runs end in a single rebuild, with the
// last lane as the current one.
void AutomationList::SelectLane(int lane)
{
    if (!EditorIndex(EditorIndexKind::kLane, lane))
        return;
    if (!HasLane(lane))
        m_lanes.push_back(lane);
    m_currentLane = lane;
    triggerAsyncUpdate();
}

int AutomationList::getNumRows()
{
    // Three lanes give four rows: 0 to 2 are lanes and 3 is the add row. An empty list still has
    // the add row.
    return static_cast<int>(m_lanes.size()) + 1;
}

juce::Component* AutomationList::refreshComponentForRow(int row, bool selected, juce::Component* existing)
{
    const int lanes = static_cast<int>(m_lanes.size());
    if (row < 0 || row > lanes)
    {
        // The list box hands over the old component with the call, so it is deleted here when the
        // row no longer exists.
        delete existing;
        return nullptr;
    }
    auto* item = dynamic_cast<Item*>(existing);
    // The add row is a plain SmartComponent, so its name is what tells it apart from a lane row.
    const bool isAddRow = existing != nullptr && item == nullptr && existing->getName() == kAddRowName;
    if (row == lanes)
    {
        if (isAddRow)
            return existing;
        delete existing;
        auto* add = new SmartComponent(kAddRowName);
        add->SetText("Add Parameter...");
        add->SetFont(ZRKFonts::GetInstance()->GetFirstFont().withHeight(14.0f));
        add->SetTextColour(ListColour("kelto-blue"));
        add->SetBackgroundColour(juce::Colours::transparentBlack);
        add->AddListener(this);
        return add;
    }
    const int lane = m_lanes[static_cast<std::size_t>(row)];
    // A lane row is reused by giving it the new lane and selection, which saves building its
    // buttons again.
    if (item != nullptr)
    {
        item->SetLane(lane);
        item->SetRowSelected(selected);
        return item;
    }
    if (existing != nullptr && !isAddRow)
        return nullptr;
    delete existing;
    item = new Item(lane, m_gui, m_places);
    item->SetRowSelected(selected);
    return item;
}

void AutomationList::listBoxItemClicked(int row, const juce::MouseEvent& /*event*/)
{
    // The add row is left out here; its click arrives through onSmartComponentClicked.
    if (row < 0 || row >= static_cast<int>(m_lanes.size()))
        return;
    m_currentLane = m_lanes[static_cast<std::size_t>(row)];
    m_listBox.selectRow(row);
}

// Writes the lane number, not the row number: with lanes 38, 3, 7, row 1 writes 3. The add row and
// a cleared selection (-1) write nothing.
void AutomationList::selectedRowsChanged(int row)
{
    if (row < 0 || row >= static_cast<int>(m_lanes.size()))
        return;
    m_gui.SetParameterValue(ParamId::AutomationLane, static_cast<float>(m_lanes[static_cast<std::size_t>(row)]),
                            TQGuiInterface::kUserEdit);
}

void AutomationList::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& /*event*/)
{
    if (widget != nullptr && widget->getName() == kAddRowName)
        startTimer(kMenuDelayMs);
}

void AutomationList::timerCallback()
{
    // Stopping first makes the timer fire once per click. The anchor stays null when the last
    // child is not a SmartComponent, and the action is called all the same.
    stopTimer();
    SmartComponent* anchor = nullptr;
    if (const int count = getNumChildComponents(); count > 0)
        anchor = dynamic_cast<SmartComponent*>(getChildComponent(count - 1));
    if (m_addAction)
        m_addAction(anchor);
}

void AutomationList::handleAsyncUpdate()
{
    // Velocity goes first and the rest ascend: 7, 38, 3 becomes 38, 3, 7. Comparing velocity with
    // itself gives false, as std::sort requires.
    std::sort(m_lanes.begin(), m_lanes.end(), [](int a, int b) {
        if (a == kListVelocityLane || b == kListVelocityLane)
            return a == kListVelocityLane && b != kListVelocityLane;
        return a < b;
    });
    // The box must learn the new row count before a row can be selected. If the current lane is
    // not in the list, the index is that of the add row, for which selectedRowsChanged writes
    // nothing.
    m_listBox.updateContent();
    const auto found = std::find(m_lanes.begin(), m_lanes.end(), m_currentLane);
    m_listBox.selectRow(static_cast<int>(found - m_lanes.begin()));
    setSize(m_listBox.getWidth(), kRebuiltHeight);
    if (auto* parent = getParentComponent())
        parent->resized();
}

void AutomationList::ResizeChildren()
{
    m_listBox.setBounds(getLocalBounds());
}

} // namespace Morvane::Kelto
