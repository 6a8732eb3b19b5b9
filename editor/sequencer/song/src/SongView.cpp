/*
 * Runs the song page: it owns the pattern groups, places them in the tree built from the skin, and
 * answers clicks, drags, keys and parameter changes. The group views outlive a skin tree:
 * UIAboutToRebuild takes them out and unhooks the group buttons, UIRebuilt puts them in and hooks
 * up the new ones. Edits go from the groups into the song and out through SongChanged. Selection,
 * lit slot and drag sources are bare pointers, so they must be cleared or forgotten before the
 * slots they point to are destroyed.
 */
#include "editor/sequencer/song/SongView.h"

#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/services/EditorServices.h"

#include "base/messages/TQGuiInterface.h"
#include "interface/ParameterIds.h"
#include "ui/skin/Colour.h"
#include "ui/widgets/Button.h"

#include <cmath>
#include <set>

namespace Morvane::Kelto {

using JuceMorvaneLib::AColour;
using JuceMorvaneLib::Button;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

namespace {

constexpr const char* kBankButtonPrefix = "pattern_";

// A parameter value as an index; -1 for what no index is (NaN, infinities, beyond int).
int ToIndex(float value)
{
    // Casting a float outside the range of int is undefined in C++. The bound is the largest float
    // below 2 to the power of 31; 1e12 gives -1, while 2.9 is cut to 2.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483520.0f)
        return -1;
    return static_cast<int>(value);
}

std::unique_ptr<KeltoUIBuilderHelper::UIBuilder> MakeBuilder(TQGuiInterface& gui, SmartComponent& root)
{
    return std::make_unique<KeltoUIBuilder>(gui, &root);
}

} // namespace

SongView::SongView(TQGuiInterface& gui, std::function<void()> publishSong)
    : m_gui(gui), m_publishSong(std::move(publishSong)),
      m_song(ServicesOf(gui).GetSong() != nullptr ? ServicesOf(gui).GetSong() : &m_ownSong),
      m_builder(gui, kSkinFile, this, &MakeBuilder)
{
    setName("SongView");
    SetListenerName("SongView");
    for (ParamId id : { ParamId::SongOnOff, ParamId::SongEntry, ParamId::Pattern, ParamId::SongGroup })
        m_gui.AddParameterListener(id, this);
    // Drag events keep coming while the mouse moves, so a drag already under way is left alone.
    // Without an image JUCE takes a snapshot of the source component.
    m_dragStarter = [this](const juce::var& description, juce::Component& source, const juce::Image& image) {
        if (!isDragAndDropActive())
            startDragging(description, &source, image.isValid() ? juce::ScaledImage(image) : juce::ScaledImage(), false);
    };
    // The groups must exist first, because UIRebuilt puts them into the tree without a null check.
    MakeGroups();
    BuildUI();
}

SongView::~SongView()
{
    for (ParamId id : { ParamId::SongOnOff, ParamId::SongEntry, ParamId::Pattern, ParamId::SongGroup })
        m_gui.RemoveParameterListener(id, this);
    // Destroying a group calls Forget on this view, so the groups go here, while the selection and
    // the drag sources still exist.
    UIAboutToRebuild();
    for (GroupEntry& entry : m_groups)
        entry.view.reset();
}

void SongView::MakeGroups()
{
    for (int g = 0; g < kGroupCount; ++g)
        m_groups[static_cast<std::size_t>(g)].view = std::make_unique<PatternGroupView>(*m_song, g, this, *this);
}

void SongView::DetachGroups()
{
    for (GroupEntry& entry : m_groups)
        if (entry.view != nullptr)
            if (juce::Component* parent = entry.view->getParentComponent())
                parent->removeChildComponent(entry.view.get());
}

bool SongView::BuildUI()
{
    if (m_builder.BuildUI())
        return true;
    // No new tree: the groups go back into the one there is (if any).
    UIRebuilt();
    return false;
}

// Reads everything afresh from the song now being edited. Pointers to slots are dropped while the
// slots live, and the old groups, which hold a reference to the old song, are destroyed before
// m_song changes.
void SongView::RebuildPatternGroups()
{
    ClearSelection();
    ClearCurrentItem();
    m_currentItem = nullptr;
    m_dragSources.clear();
    DetachGroups();
    for (GroupEntry& entry : m_groups)
        entry.view.reset();
    Song* edited = ServicesOf(m_gui).GetSong();
    m_song = edited != nullptr ? edited : &m_ownSong;
    MakeGroups();
    BuildUI();
}

void SongView::UIAboutToRebuild()
{
    // Nothing of ours may point into the tree that goes.
    for (GroupEntry& entry : m_groups)
    {
        // Each pointer is set to null once unhooked, so a second run in a row finds nothing to do.
        for (Button** button : { &entry.playNext, &entry.select })
            if (*button != nullptr)
            {
                (*button)->RemoveListener(this);
                *button = nullptr;
            }
    }
    if (m_deleteButton != nullptr)
        m_deleteButton->RemoveListener(this);
    m_deleteButton = nullptr;
    // A negative group marks a bank button, which belongs to the tree; dragged slots belong to the
    // groups and stay listed.
    for (auto it = m_dragSources.begin(); it != m_dragSources.end();)
        it = it->second < 0 ? m_dragSources.erase(it) : std::next(it);
    if (m_mouseRoot != nullptr)
        m_mouseRoot->removeMouseListener(this);
    m_mouseRoot = nullptr;
    DetachGroups();
}

void SongView::UIRebuilt()
{
    SmartComponent* root = m_builder.GetRoot();
    KeltoUIBuilderHelper::UIBuilder* builder = m_builder.GetBuilder();
    if (root == nullptr || builder == nullptr)
    {
        RefreshChains();
        return;
    }
    // After a failed build BuildUI runs this over a tree that is already hooked up, so the old
    // hooks are removed first and the group buttons don't get this listener twice.
    UIAboutToRebuild();
    addAndMakeVisible(*root);
    setSize(root->getWidth(), root->getHeight());
    const int current = ToIndex(m_gui.GetParameterValue(ParamId::SongGroup));
    for (int i = 1; i <= kGroupCount; ++i)
    {
        GroupEntry& entry = m_groups[static_cast<std::size_t>(i - 1)];
        // Skin names count groups from 1 and indexes from 0: g1 belongs to m_groups[0].
        const std::string prefix = "g" + std::to_string(i);
        if (juce::Component* array = builder->GetComponent(prefix + "_pattern_array"))
        {
            array->addAndMakeVisible(*entry.view, 0);
            entry.view->setBounds(array->getLocalBounds());
        }
        if (auto* button = dynamic_cast<Button*>(builder->GetComponent(prefix + "_play_next")))
        {
            button->AddListener(this);
            entry.playNext = button;
            // Flag 0 means that play continues into the next group. RefreshChains at the end has
            // the last word on the light.
            button->SetButtonState(m_song->GetGroupFlag(i - 1) == 0 ? 1 : 0);
        }
        if (auto* button = dynamic_cast<Button*>(builder->GetComponent(prefix + "_select")))
        {
            button->AddListener(this);
            entry.select = button;
            button->SetButtonState(i == current + 1 ? 1 : 0);
        }
    }
    for (int i = 1; i <= kBankButtons; ++i)
        if (auto* button = dynamic_cast<Button*>(builder->GetComponent(kBankButtonPrefix + std::to_string(i))))
        {
            // Each bank restarts at 1: button 21 shows 20 % 16 + 1 = 5.
            button->SetText(std::to_string((i - 1) % 16 + 1));
            button->AddListener(this);
            button->SetFont(ZRKFonts::GetInstance()->GetSecondFont().withHeight(15.0f));
        }
    if (auto* button = dynamic_cast<Button*>(builder->GetComponent("Delete")))
    {
        m_deleteButton = button;
        button->AddListener(this);
    }
    root->addMouseListener(this, true);
    m_mouseRoot = root;
    RefreshChains();
}

void SongView::resized()
{
    if (SmartComponent* root = m_builder.GetRoot())
        root->setBounds(getLocalBounds());
}

PatternGroupView* SongView::GetGroup(int index) const
{
    return index >= 0 && index < kGroupCount ? m_groups[static_cast<std::size_t>(index)].view.get() : nullptr;
}

Button* SongView::GetPlayNextButton(int index) const
{
    return index >= 0 && index < kGroupCount ? m_groups[static_cast<std::size_t>(index)].playNext : nullptr;
}

Button* SongView::GetSelectButton(int index) const
{
    return index >= 0 && index < kGroupCount ? m_groups[static_cast<std::size_t>(index)].select : nullptr;
}

void SongView::SongChanged()
{
    if (m_publishSong)
        m_publishSong();
}

// Gives neighbouring chains different colours and lights play next only where play can go on. The
// set merges equal chains and sorts them by their first group. With chains {0, 1}, {2} and {3} and
// group 2 empty, the colours are grey, blue and grey: group 2 uses up its turn but stays dark
// grey.
void SongView::RefreshChains()
{
    const juce::Colour darkGrey = AColour::GetInstance()->GetColour("kelto-darkgrey");
    const juce::Colour colours[2] = { AColour::GetInstance()->GetColour("kelto-grey"),
                                      AColour::GetInstance()->GetColour("kelto-blue") };
    std::set<std::vector<int>> chains;
    for (int g = 0; g < kGroupCount; ++g)
    {
        GroupEntry& entry = m_groups[static_cast<std::size_t>(g)];
        entry.view->SetBackgroundColour(darkGrey);
        entry.view->repaint();
        if (entry.playNext != nullptr)
            entry.playNext->SetButtonState(0);
        chains.insert(m_song->GetChain(g));
    }
    int counter = 0;
    for (const std::vector<int>& chain : chains)
    {
        const juce::Colour colour = colours[counter++ % 2];
        for (int g : chain)
        {
            PatternGroupView* view = GetGroup(g);
            if (view == nullptr || AllEntriesUnset(m_song->GetGroupPatterns(g)))
                continue;
            view->SetBackgroundColour(colour);
            view->repaint();
            if (Button* playNext = GetPlayNextButton(g))
                playNext->SetButtonState(1);
        }
        if (!chain.empty())
            if (Button* last = GetPlayNextButton(chain.back()))
                last->SetButtonState(0);
    }
}

int SongView::GroupOf(const juce::Component* component) const
{
    for (int g = 0; g < kGroupCount; ++g)
        if (m_groups[static_cast<std::size_t>(g)].view->IndexOfItem(component) >= 0)
            return g;
    return -1;
}

// A component that is not a slot gives the default record, which MakeToken recognises by its -1
// fields.
SongView::DragRecord SongView::GetDragRecord(const juce::Component* component) const
{
    const int group = GroupOf(component);
    if (component == nullptr || group < 0)
        return {};
    DragRecord record;
    record.pattern = component->getName().getIntValue();
    record.group = group;
    record.position = GetGroup(group)->IndexOfItem(component);
    return record;
}

juce::String SongView::MakeToken(const juce::Component* component) const
{
    // The result reads _pattern-group-position, for example _37-4-2. The position is the current
    // one, so a token goes stale when slots before it are added or removed.
    const DragRecord record = GetDragRecord(component);
    if (record.pattern == -1 || record.group == -1 || record.position == -1)
        return {};
    return "_" + juce::String(record.pattern) + "-" + juce::String(record.group) + "-" + juce::String(record.position);
}

bool SongView::IsDragSource(const juce::Component* component) const
{
    return m_dragSources.contains(const_cast<juce::Component*>(component));
}

// Takes the slot out of the lit item, the selection and the drag sources. It must still exist,
// because its key listener is removed here.
void SongView::Forget(PatternItem* item)
{
    if (m_currentItem == item)
        m_currentItem = nullptr;
    const auto found = std::find(m_selection.begin(), m_selection.end(), item);
    if (found != m_selection.end())
    {
        item->removeKeyListener(this);
        m_selection.erase(found);
    }
    m_dragSources.erase(item);
}

void SongView::ClearSelection()
{
    for (PatternItem* item : m_selection)
    {
        item->setWantsKeyboardFocus(false);
        item->removeKeyListener(this);
        item->SetSelected(false);
        item->repaint();
    }
    m_selection.clear();
}

void SongView::SelectItem(PatternItem* item, const juce::MouseEvent& event)
{
    SelectItem(item, event.mods);
}

void SongView::SelectItem(PatternItem* item, juce::ModifierKeys modifiers)
{
    if (item == nullptr)
        return;
    // The slot is toggled before the modifiers count. On a plain click an unselected slot is not
    // yet in m_selection, so ClearSelection below clears the others and leaves its mark alone; a
    // selected slot is switched off and nothing stays selected.
    item->SetSelected(!item->IsSelected());
    item->repaint();
    const auto inSelection = [this](PatternItem* slot) {
        return std::find(m_selection.begin(), m_selection.end(), slot) != m_selection.end();
    };
    if (!item->IsSelected() && inSelection(item))
    {
        // Deselected by this click: a deletion must not take it.
        item->removeKeyListener(this);
        m_selection.erase(std::find(m_selection.begin(), m_selection.end(), item));
    }
    if (modifiers.isShiftDown() && !m_selection.empty())
    {
        PatternItem* last = m_selection.back();
        const int group = GroupOf(item);
        if (group >= 0 && GroupOf(last) == group)
        {
            PatternGroupView* view = GetGroup(group);
            const int a = view->IndexOfItem(last);
            const int b = view->IndexOfItem(item);
            // Both ends are left out: from last at 1 to item at 4 this adds 2 and 3. The clicked
            // slot itself is added further down.
            for (int k = std::min(a, b) + 1; k < std::max(a, b); ++k)
                if (PatternItem* between = view->GetItem(k); between != nullptr && !inSelection(between))
                {
                    between->SetSelected(true);
                    between->repaint();
                    m_selection.push_back(between);
                }
        }
    }
    if (!modifiers.isShiftDown() && !modifiers.isCtrlDown())
        ClearSelection();
    if (item->IsSelected())
    {
        if (!inSelection(item))
            m_selection.push_back(item);
        item->addKeyListener(this);
        item->setWantsKeyboardFocus(true);
        // JUCE expects a component to be showing when it takes the focus. The focus is what brings
        // the Delete key to keyPressed.
        if (item->isShowing())
            item->grabKeyboardFocus();
    }
}

bool SongView::DeleteSelection()
{
    // RemoveItem calls Forget, which erases from m_selection, so the loop runs over a copy.
    const std::vector<PatternItem*> selected = m_selection;
    for (PatternItem* item : selected)
        if (PatternGroupView* group = GetGroup(GroupOf(item)))
            group->RemoveItem(item);
    m_selection.clear();
    return true;
}

void SongView::onSmartComponentClicked(SmartComponent* component, const juce::MouseEvent& event)
{
    // With null ruled out, buttons missing from the skin, which are held as null, can't match the
    // component below.
    if (component == nullptr)
        return;
    if (component == m_deleteButton)
    {
        DeleteSelection();
        return;
    }
    for (int g = 0; g < kGroupCount; ++g)
    {
        GroupEntry& entry = m_groups[static_cast<std::size_t>(g)];
        if (component == entry.select)
        {
            // Choosing a group also sets the entry back to 0; a group without patterns is ignored.
            if (AllEntriesUnset(m_song->GetGroupPatterns(g)))
                return;
            m_gui.SetParameterValue(ParamId::SongGroup, static_cast<float>(g), TQGuiInterface::kUserEdit);
            m_gui.SetParameterValue(ParamId::SongEntry, 0.0f, TQGuiInterface::kUserEdit);
            return;
        }
        if (component == entry.playNext)
        {
            // The flag is the inverse of the button: lit stores 0, unlit stores 1. RefreshChains
            // may turn the light off again if nothing follows.
            m_song->SetGroupFlag(g, entry.playNext->GetButtonState() != 0 ? 0 : 1);
            SongChanged();
            RefreshChains();
            return;
        }
    }
    if (auto* item = dynamic_cast<PatternItem*>(component); item != nullptr && GroupOf(item) >= 0)
        SelectItem(item, event);
}

void SongView::StartDrag(const juce::var& description, juce::Component& source, const juce::Image& image)
{
    if (m_dragStarter)
        m_dragStarter(description, source, image);
}

void SongView::onSmartComponentDragged(SmartComponent* component, const juce::MouseEvent& event)
{
    // Drag events repeat, and each one rebuilds the sources. Only the first, recognised by the
    // empty map, may change the selection, because SelectItem toggles.
    const bool firstEvent = m_dragSources.empty();
    m_dragSources.clear();
    if (auto* item = dynamic_cast<PatternItem*>(component); item != nullptr && GroupOf(item) >= 0)
    {
        if (firstEvent && !item->IsSelected())
            SelectItem(item, event);
        if (m_selection.empty())
        {
            m_dragSources[item] = GroupOf(item);
            StartDrag("GroupPattern" + MakeToken(item), *item, {});
            return;
        }
        juce::String description = "GroupPattern";
        // Tokens follow the order of selection, not the position in the group, and a drop inserts
        // them in that order.
        for (PatternItem* selected : m_selection)
        {
            m_dragSources[selected] = GroupOf(selected);
            description += MakeToken(selected);
        }
        PatternItem* first = m_selection.front();
        const int width = first->getWidth();
        const int height = first->getHeight() * static_cast<int>(m_selection.size());
        juce::Image image;
        if (width >= 1 && height >= 1)
        {
            image = juce::Image(juce::Image::ARGB, width, height, true);
            juce::Graphics g(image);
            int y = 0;
            for (PatternItem* selected : m_selection)
            {
                g.saveState();
                g.setOrigin(0, y);
                selected->paintEntireComponent(g, false);
                g.restoreState();
                y += selected->getHeight();
            }
        }
        StartDrag(description, *this, image);
        return;
    }
    if (auto* button = dynamic_cast<Button*>(component))
    {
        const juce::String name = button->getName();
        if (!name.startsWith(kBankButtonPrefix))
            return;
        // getIntValue would read 5x as 5, so other characters are refused below. Buttons count
        // from 1 and patterns from 0: pattern_21 becomes ToolbarPattern_20.
        const juce::String number = name.substring(juce::String(kBankButtonPrefix).length());
        const int n = number.getIntValue();
        if (!number.containsOnly("0123456789") || n < 1 || n > kBankButtons)
            return;
        m_dragSources[button] = -1;
        StartDrag("ToolbarPattern_" + juce::String(n - 1), *button, {});
    }
}

void SongView::dragOperationEnded(const juce::DragAndDropTarget::SourceDetails&)
{
    // A drag that ends outside every group leaves no source behind to compare.
    for (GroupEntry& entry : m_groups)
        entry.view->itemDragExit({ {}, nullptr, {} });
    // Cleared last, because itemDragExit asks for the drag sources to find the slots it must show
    // again. After a drop EndDrop has already emptied them.
    m_dragSources.clear();
}

bool SongView::keyPressed(const juce::KeyPress& key, juce::Component* origin)
{
    // Only a slot as origin triggers the deletion, and it need not be selected itself. Returning
    // false lets the key travel on.
    if (key.getKeyCode() == juce::KeyPress::deleteKey && dynamic_cast<PatternItem*>(origin) != nullptr)
    {
        DeleteSelection();
        return true;
    }
    return false;
}

void SongView::RefreshSelectButtons()
{
    for (int g = 0; g < kGroupCount; ++g)
        if (Button* select = GetSelectButton(g))
            select->SetButtonState(g == m_currentGroup ? 1 : 0);
}

// Leaves m_currentItem pointing at the slot, so callers set it right afterwards.
void SongView::ClearCurrentItem()
{
    if (m_currentItem != nullptr)
    {
        m_currentItem->SetCurrent(false);
        m_currentItem->repaint();
    }
}

void SongView::Light(int group, int index)
{
    PatternGroupView* view = GetGroup(group);
    m_currentItem = view != nullptr ? view->HighlightItem(index) : nullptr;
}

void SongView::ApplyLightRule()
{
    // The position is taken as an index from 0 here, unlike the running case in ParameterChanged.
    // A negative one leaves the present light as it is.
    if (m_position < 0)
        return;
    ClearCurrentItem();
    m_currentItem = nullptr;
    if (m_currentGroup >= 0 && m_currentGroup < kGroupCount)
        Light(m_currentGroup, m_position);
}

void SongView::ParameterChanged(ParamId id, float value)
{
    if (id == ParamId::Pattern)
    {
        if (m_currentGroup >= 0)
            RefreshSelectButtons();
    }
    else if (id == ParamId::SongOnOff)
    {
        if (value == 0.0f)
        {
            m_position = -1;
            m_currentGroup = -1;
            return;
        }
        // Both values are read back from the parameters, since switching the mode off set them to
        // -1.
        m_position = ToIndex(m_gui.GetParameterValue(ParamId::SongEntry));
        m_currentGroup = ToIndex(m_gui.GetParameterValue(ParamId::SongGroup));
        if (m_currentGroup >= 0)
            RefreshSelectButtons();
        ApplyLightRule();
    }
    else if (id == ParamId::SongGroup)
    {
        // Kept for the next SongEntry of 0, which still lights a slot in the group being left.
        m_previousGroup = m_currentGroup;
        m_currentGroup = ToIndex(value);
    }
    else if (id == ParamId::SongEntry)
    {
        const int old = m_position;
        m_position = ToIndex(value);
        if (m_gui.GetParameterValue(ParamId::PlayState) != 0.0f)
        {
            ClearCurrentItem();
            m_currentItem = nullptr;
            // While running, position n lights slot n - 1. Position 0 lights the slot at the old
            // position in the previous group: with old = 2, the third slot there. Only then do the
            // select buttons move to the new group.
            if (m_position >= 1)
                Light(m_currentGroup, m_position - 1);
            else
            {
                Light(m_previousGroup, old);
                m_previousGroup = m_currentGroup;
                RefreshSelectButtons();
            }
        }
        else
            ApplyLightRule();
    }
}

} // namespace Morvane::Kelto
