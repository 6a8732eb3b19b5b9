#pragma once

// The song page: the project's song as 16 pattern groups side by side, each a column of up to
// 8 slots naming one of the 64 patterns. Patterns are dragged in from a bank of 64 buttons,
// slots are moved (Alt: copied) between groups, selected and deleted; a group's play-next
// button links it to the following group, and chains of linked groups are coloured
// alternately. Every edit goes straight into the project's song, which is then published for
// the engine. Built from "song.xml"; message thread only.

#include "editor/shell/builder/KeltoUIBuilderHelper.h"
#include "editor/shell/panels/ZRKContentPanel.h"

#include "base/song/Song.h"
#include "events/TQParameterMessenger.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {
class Button;
}

namespace Morvane::Kelto {

class SongView;

// One slot: named with its pattern number, labelled bank letter + number in the bank ("C6"
// for 37); a name that is no pattern number shows itself.
class PatternItem : public JuceMorvaneLib::DeclarativeUI::SmartComponent
{
public:
    static constexpr int kWidth = 47;
    static constexpr int kHeight = 36;

    PatternItem(const std::string& name, JuceMorvaneLib::DeclarativeUI::ISmartComponentListener* listener);

    void PaintComponent(juce::Graphics& g) override;

    const juce::String& GetLabel() const { return m_label; }
    bool IsCurrent() const { return m_current; }
    void SetCurrent(bool current) { m_current = current; }
    bool IsSelected() const { return m_selected; }
    void SetSelected(bool selected) { m_selected = selected; }

    // "A1" .. "D16" for 0-63; the number itself outside.
    static juce::String LabelOf(int pattern);

private:
    juce::String m_label;
    bool m_current = false;
    bool m_selected = false;
};

// One group: its slots top to bottom in the group's pattern order.
class PatternGroupView : public JuceMorvaneLib::DeclarativeUI::SmartComponent, public juce::DragAndDropTarget
{
public:
    static constexpr int kMaxItems = static_cast<int>(PatternGroup::kCapacity);
    static constexpr int kSlotPitch = 42;
    static constexpr int kFirstSlotY = 3;

    PatternGroupView(Song& song, int groupIndex, JuceMorvaneLib::DeclarativeUI::ISmartComponentListener* listener,
                     SongView& owner);
    ~PatternGroupView() override;

    void PaintComponent(juce::Graphics& g) override;
    void ResizeChildren() override;

    // Removes and deletes the slot, writes the group back; nothing for null or a stranger.
    void RemoveItem(PatternItem* item);
    // The slots' numbers, in order, as the group's patterns; the song is published.
    void WriteToSong();
    // Lights slot index (as the one playing) and answers it; null outside the list.
    PatternItem* HighlightItem(int index);
    int IndexOfItem(const juce::Component* component) const;
    // Inserts a slot for the token's pattern above the first slot whose top lies below y, then
    // cuts the group to 8 (the slots beyond go). False (logged) for a token that names no
    // pattern 0-63.
    bool InsertFromToken(const juce::String& token, int y);

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    // What itemDropped does, with the Alt key's state given (the drop reads the real one).
    void Drop(const juce::String& description, juce::Point<int> position, bool copy);

    int GetGroupIndex() const { return m_groupIndex; }
    const std::vector<std::unique_ptr<PatternItem>>& GetItems() const { return m_items; }
    PatternItem* GetItem(int index) const;
    bool IsEmpty() const { return m_items.empty(); }
    void SetBackgroundColour(juce::Colour colour) { m_background = colour; }
    juce::Colour GetBackgroundColour() const { return m_background; }
    bool IsDragOver() const { return m_dragOver; }

private:
    PatternItem& AddItem(int pattern, int at);
    void AddBackSources();
    void EndDrop();

    Song& m_song;
    int m_groupIndex;
    std::vector<std::unique_ptr<PatternItem>> m_items;
    bool m_dragOver = false;
    juce::Point<int> m_hover { -1, -1 };
    JuceMorvaneLib::DeclarativeUI::ISmartComponentListener* m_listener;
    SongView& m_owner;
    juce::Colour m_background;
};

class SongView : public ZRKContentPanel,
                 public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener,
                 public KeltoUIBuilderHelper::Listener,
                 public TQParameterListener,
                 public juce::KeyListener,
                 public juce::DragAndDropContainer
{
public:
    static constexpr const char* kSkinFile = "Resources/GUI/song.xml";
    static constexpr int kGroupCount = Song::kGroupCount;
    static constexpr int kBankButtons = 64;

    struct DragRecord
    {
        int pattern = -1;
        int group = -1;
        int position = -1;
    };
    // How a drag starts: description, source, image (null: JUCE's snapshot of the source).
    // Tests record it and play the drop themselves.
    using DragStarter = std::function<void(const juce::var& description, juce::Component& source, const juce::Image& image)>;

    // The song the GUI interface hands out; the publisher tells the engine the song changed
    // (the pattern store's PublishSongImage). Without a song the page edits a song of its own.
    SongView(TQGuiInterface& gui, std::function<void()> publishSong = {});
    ~SongView() override;

    bool BuildUI();
    // The groups made again from the song (the GUI interface's, taken again: a new project
    // may bring a new one), then the skin built again.
    void RebuildPatternGroups() override;
    void OnSkinRebuilt() override { BuildUI(); }
    void UIRebuilt() override;
    void UIAboutToRebuild() override;
    void resized() override;

    void RefreshChains();
    void SelectItem(PatternItem* item, const juce::MouseEvent& event);
    // The same with the modifiers given.
    void SelectItem(PatternItem* item, juce::ModifierKeys modifiers);
    bool DeleteSelection();
    DragRecord GetDragRecord(const juce::Component* component) const;
    // "_pattern-group-position", empty when one of them is unknown.
    juce::String MakeToken(const juce::Component* component) const;

    void onSmartComponentClicked(JuceMorvaneLib::DeclarativeUI::SmartComponent* component,
                                 const juce::MouseEvent& event) override;
    void onSmartComponentDragged(JuceMorvaneLib::DeclarativeUI::SmartComponent* component,
                                 const juce::MouseEvent& event) override;
    using juce::Component::keyPressed;
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    void ParameterChanged(ParamId id, float value) override;
    void dragOperationEnded(const juce::DragAndDropTarget::SourceDetails& details) override;

    // --- what the groups and tests use ---
    Song& GetSong() { return *m_song; }
    void SongChanged();
    PatternGroupView* GetGroup(int index) const;
    JuceMorvaneLib::Button* GetPlayNextButton(int index) const;
    JuceMorvaneLib::Button* GetSelectButton(int index) const;
    JuceMorvaneLib::Button* GetDeleteButton() const { return m_deleteButton; }
    const std::vector<PatternItem*>& GetSelection() const { return m_selection; }
    PatternItem* GetCurrentItem() const { return m_currentItem; }
    // The components of the drag in progress and their source groups (-1: a bank button).
    const std::map<juce::Component*, int>& GetDragSources() const { return m_dragSources; }
    bool IsDragSource(const juce::Component* component) const;
    // A moved slot leaves the view's state (selection, current item).
    void Forget(PatternItem* item);
    void ClearSelection();
    void ClearDragSources() { m_dragSources.clear(); }
    void SetDragStarter(DragStarter starter) { m_dragStarter = std::move(starter); }
    KeltoUIBuilderHelper& GetBuilder() { return m_builder; }

private:
    struct GroupEntry
    {
        std::unique_ptr<PatternGroupView> view;
        JuceMorvaneLib::Button* playNext = nullptr;
        JuceMorvaneLib::Button* select = nullptr;
    };

    void MakeGroups();
    void DetachGroups();
    void RefreshSelectButtons();
    void ApplyLightRule();
    void Light(int group, int index);
    void ClearCurrentItem();
    int GroupOf(const juce::Component* component) const;
    void StartDrag(const juce::var& description, juce::Component& source, const juce::Image& image);

    TQGuiInterface& m_gui;
    std::function<void()> m_publishSong;
    Song m_ownSong;
    Song* m_song;
    KeltoUIBuilderHelper m_builder;
    std::array<GroupEntry, kGroupCount> m_groups;
    std::vector<PatternItem*> m_selection;
    PatternItem* m_currentItem = nullptr;
    int m_position = -1;
    int m_currentGroup = -1;
    int m_previousGroup = -1;
    std::map<juce::Component*, int> m_dragSources;
    JuceMorvaneLib::Button* m_deleteButton = nullptr;
    juce::Component* m_mouseRoot = nullptr;
    DragStarter m_dragStarter;
};

} // namespace Morvane::Kelto
