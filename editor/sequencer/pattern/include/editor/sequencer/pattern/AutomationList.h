#pragma once

// The lanes of an instrument's automation track that are in use, as a list box: one row per
// listed lane (Velocity first, then by number), each with its power switch (the lane's motion
// ParamId::MotionOn1 + 39 x instrument + lane) and delete button, and a last row "Add
// Parameter..." that opens the lane menu of the track (the add action). Choosing a row writes
// ParamId::AutomationLane = lane, which the graph follows. Message thread only.

#include "editor/shell/builder/ViewPlaces.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::JuceMorvaneLib {
class Button;
}

namespace Morvane::Kelto {

class AutomationList : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                       public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener,
                       public juce::ListBoxModel,
                       public juce::AsyncUpdater,
                       public juce::Timer
{
public:
    using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;
    using AddAction = std::function<void(SmartComponent*)>;

    static constexpr int kRowHeight = 19;
    static constexpr int kRebuiltHeight = 200;
    static constexpr int kMenuDelayMs = 50;
    static constexpr const char* kAddRowName = "motion_type_set";

    class Item : public SmartComponent, public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener
    {
    public:
        // places: the "automation-track" section ("lane-enable", "lane-delete", "lane-name" and
        // their pictures).
        Item(int lane, TQGuiInterface& gui, std::shared_ptr<const SkinPlaces> places);
        ~Item() override;

        void SetLane(int lane);
        void SetRowSelected(bool selected);
        int GetLane() const { return m_lane; }
        JuceMorvaneLib::Button& GetEnableButton() const { return *m_enable; }
        JuceMorvaneLib::Button& GetDeleteButton() const { return *m_delete; }
        SmartComponent& GetNameComponent() const { return *m_name; }

        void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;
        void ResizeChildren() override;
        void PaintComponent(juce::Graphics& g) override;

    private:
        int m_lane;
        TQGuiInterface& m_gui;
        std::shared_ptr<const SkinPlaces> m_places;
        bool m_selected = false;
        JuceMorvaneLib::Button* m_enable = nullptr;
        JuceMorvaneLib::Button* m_delete = nullptr;
        SmartComponent* m_name = nullptr;
    };

    // places: the automation track's section of the pattern skin; null: the shipped one.
    AutomationList(TQGuiInterface& gui, AddAction addAction, std::shared_ptr<const SkinPlaces> places = nullptr);
    ~AutomationList() override;

    void ClearLanes() { m_lanes.clear(); }
    bool HasLane(int lane) const;
    // Lists the lane when it is not and makes it the current one; the rows follow on the next
    // update.
    void SelectLane(int lane);
    const std::vector<int>& GetLanes() const { return m_lanes; }
    int GetCurrentLane() const { return m_currentLane; }
    juce::ListBox& GetListBox() { return m_listBox; }

    int getNumRows() override;
    void paintListBoxItem(int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow(int row, bool selected, juce::Component* existing) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void selectedRowsChanged(int row) override;
    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void ResizeChildren() override;

private:
    TQGuiInterface& m_gui;
    std::shared_ptr<const SkinPlaces> m_places;
    AddAction m_addAction;
    std::vector<int> m_lanes;
    int m_currentLane = 38;
    juce::ListBox m_listBox;
};

} // namespace Morvane::Kelto
