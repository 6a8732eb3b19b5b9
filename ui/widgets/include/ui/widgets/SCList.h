#pragma once

// A vertical list whose items are the widget's own children named <list>_Item_1,
// <list>_Item_2 ... (up to the first number missing), each with an optional clean button
// <item>_Clean. It keeps one current item that the Up, Down, Page Up and Page Down keys move,
// emits "SCList_LastActive" (list name, index) on a click on an item or a key move and
// "SCList_CleanItem" (list name, index) on a click on a clean button. With
// "fit-on-child-resize" the items are stacked and the list fitted to them whenever an item
// resizes. The held keys are read through a seam (juce::KeyPress::isKeyCurrentlyDown unless
// replaced). Message thread only.

#include "ui/skin/SmartComponent.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class SCList : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    using SmartComponent = DeclarativeUI::SmartComponent;
    // True while the key of the code is held down.
    using KeyState = std::function<bool(int keyCode)>;

    struct Item
    {
        // Only items in the layout are moved by ReorganizeToFit.
        bool inLayout = true;
        juce::Component::SafePointer<SmartComponent> component;
        juce::Component::SafePointer<SmartComponent> cleanButton;
    };

    explicit SCList(const std::string& name);
    // Stops listening to the items and their clean buttons that still exist.
    ~SCList() override;

    // The factory of the "sclist" node ("fit-on-child-resize", 0 or 1).
    static std::unique_ptr<SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name);

    // Stacks the items from index s on below item s - 1 (from the top when s is 0) and gives
    // the list the height they reach. A start after the last item + 1, or below an item
    // without a widget, logs on "gui" at level 4 and moves nothing.
    void ReorganizeToFit(int startIndex);

    // Replaces the reader of held keys (tests script them); an empty one restores JUCE's.
    void SetKeyState(KeyState keyState);

    const std::vector<Item>& GetItems() const { return m_items; }
    void SetItemInLayout(std::size_t index, bool inLayout);
    int GetCurrentIndex() const { return m_currentIndex; }
    // The owner's choice of current item (a live map's active slot); nothing is emitted.
    void SetCurrentIndex(int index) { m_currentIndex = index; }
    bool IsFittingOnChildResize() const { return m_fitOnChildResize; }
    void SetFitOnChildResize(bool fit) { m_fitOnChildResize = fit; }

    // Collects the items.
    void UpdateAfterChildrenLoading() override;
    // In fit mode the items take the list's width and keep their height and place.
    void ResizeChildren() override;
    // Acts on the first held key of Up, Down, Page Up, Page Down; always consumed.
    bool keyStateChanged(bool isKeyDown) override;

    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentResized(SmartComponent* widget) override;
    void onSmartComponentDeleted(SmartComponent* widget) override;

    DeclarativeUI::Signal<void(const std::string&, int)> m_lastActive;
    DeclarativeUI::Signal<void(const std::string&, int)> m_cleanItem;

private:
    void MoveCurrent(int index, const char* keyName);

    std::vector<Item> m_items;
    int m_currentIndex = -1;
    bool m_fitOnChildResize = false;
    bool m_reorganizing = false;
    KeyState m_keyState;
};

} // namespace Morvane::JuceMorvaneLib
