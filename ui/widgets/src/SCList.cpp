/*
 * Stacks numbered child components from top to bottom as list items and reports which one is
 * active. The items are gathered after the children load; each keeps its place in m_items, and
 * that zero-based index is what both signals send. Clicks and the arrow and page keys set
 * m_currentIndex and then emit SCList_LastActive, while a click on an item's clean button emits
 * SCList_CleanItem. When fitting is on, an item that changes size makes the items from it
 * downwards move and the list take the new total height.
 */
#include "ui/widgets/SCList.h"

#include "base/core/Log.h"

#include <algorithm>
#include <cmath>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

bool JuceKeyState(int keyCode)
{
    return juce::KeyPress::isKeyCurrentlyDown(keyCode);
}

} // namespace

SCList::SCList(const std::string& name)
    : SmartComponent(name), ISmartComponentListener(name + "_Listener"), m_keyState(&JuceKeyState)
{
    setWantsKeyboardFocus(true);
    RegisterSignal<void(const std::string&, int)>("SCList_LastActive", kSignalStringInt, &m_lastActive);
    RegisterSignal<void(const std::string&, int)>("SCList_CleanItem", kSignalStringInt, &m_cleanItem);
}

// Items can outlive the list, so both listener links are withdrawn before the items are dropped; a
// component already deleted reads as null and is skipped.
SCList::~SCList()
{
    for (Item& item : m_items)
    {
        if (SmartComponent* clean = item.cleanButton.getComponent())
            clean->RemoveListener(this);
        if (SmartComponent* component = item.component.getComponent())
            component->RemoveListener(this);
    }
    m_items.clear();
}

std::unique_ptr<SmartComponent> SCList::Create(XmlNode* node, const std::string& name)
{
    auto list = std::make_unique<SCList>(name);
    if (const XmlAttribute* fit = node->first_attribute("fit-on-child-resize"))
        list->m_fitOnChildResize = GetBoolAttribute(fit, name);
    return list;
}

void SCList::SetKeyState(KeyState keyState)
{
    m_keyState = keyState ? std::move(keyState) : KeyState(&JuceKeyState);
}

void SCList::SetItemInLayout(std::size_t index, bool inLayout)
{
    if (index < m_items.size())
        m_items[index].inLayout = inLayout;
}

// Numbering starts at 1 and stops at the first gap: with items 1, 2 and 4 present, only two are
// taken. Item 1 gets index 0.
void SCList::UpdateAfterChildrenLoading()
{
    const std::string prefix = GetNameUtf8() + "_Item_";
    for (int number = 1;; ++number)
    {
        SmartComponent* component = GetChild(prefix + std::to_string(number), false);
        if (component == nullptr)
            break;
        Item item;
        item.component = component;
        component->AddListener(this);
        item.cleanButton = component->GetChild(component->GetNameUtf8() + "_Clean", false);
        if (SmartComponent* clean = item.cleanButton.getComponent())
            clean->AddListener(this);
        m_items.push_back(item);
    }
}

void SCList::ResizeChildren()
{
    if (!m_fitOnChildResize)
    {
        SmartComponent::ResizeChildren();
        return;
    }
    // Setting a width sends resize notices that can run other code, so the loop walks a copy
    // rather than m_items. Heights stay as the items chose them.
    const std::vector<Item> items = m_items;
    for (const Item& item : items)
        if (SmartComponent* component = item.component.getComponent())
            component->setSize(getWidth(), component->getHeight());
    SetParentBounds(getWidth(), getHeight());
    for (const auto& drawable : m_extraDrawables)
        drawable->SetParentBounds(getWidth(), getHeight());
}

// Items from startIndex on are stacked below the one before it. With heights 20, 30 and 40 and a
// start of 1, y begins at 20, the others land at 20 and 50, and the list becomes 90 high. An item
// left out of the layout keeps its position and adds no height.
void SCList::ReorganizeToFit(int startIndex)
{
    if (startIndex < 0 || m_reorganizing)
        return;
    const std::size_t start = static_cast<std::size_t>(startIndex);
    int y = 0;
    if (start > 0)
    {
        const SmartComponent* above = start - 1 < m_items.size() ? m_items[start - 1].component.getComponent() : nullptr;
        if (above == nullptr)
        {
            MORVANE_LOG("gui", kLogError, "SCList: ReorganizeToFit called with invalid index ", startIndex,
                        " (size = ", m_items.size(), ")");
            return;
        }
        y = above->getBottom();
    }
    // The moves and setSize may bring back a resize notice; the flag makes such a nested call
    // return at once.
    m_reorganizing = true;
    for (std::size_t i = start; i < m_items.size(); ++i)
    {
        SmartComponent* component = m_items[i].component.getComponent();
        if (component == nullptr || !m_items[i].inLayout)
            continue;
        if (component->getY() != y)
            component->setTopLeftPosition(component->getX(), y);
        y = component->getBottom();
    }
    setSize(getWidth(), y);
    m_reorganizing = false;
}

bool SCList::keyStateChanged(bool)
{
    const int count = static_cast<int>(m_items.size());
    // A page is a tenth of the items, rounded up: 25 items give 2.5, hence 3.
    const int page = static_cast<int>(std::ceil(0.1f * static_cast<float>(count)));
    // The keys are polled, not read from an event, and the first one held in this order wins.
    if (m_keyState(juce::KeyPress::upKey))
        MoveCurrent(std::max(m_currentIndex - 1, 0), "Upkey");
    else if (m_keyState(juce::KeyPress::downKey))
        MoveCurrent(std::min(m_currentIndex + 1, count - 1), "Downkey");
    else if (m_keyState(juce::KeyPress::pageUpKey))
        MoveCurrent(std::max(m_currentIndex - page, 0), "pageUpKey");
    else if (m_keyState(juce::KeyPress::pageDownKey))
        MoveCurrent(std::min(m_currentIndex + page, count - 1), "pageDownKey");
    return true;
}

void SCList::MoveCurrent(int index, const char* keyName)
{
    m_currentIndex = index;
    MORVANE_LOG("gui", kLogNotice, keyName, " pressed on SCList ", GetNameUtf8(), ", current idx = ", index);
    RunGuarded("SCList_LastActive", [&] { m_lastActive(GetNameUtf8(), index); });
}

void SCList::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    const std::string name = GetNameUtf8();
    const juce::Component::SafePointer<juce::Component> alive(this);
    RunGuarded("an item click", [&] {
        for (std::size_t i = 0; i < m_items.size() && alive != nullptr; ++i)
        {
            const int index = static_cast<int>(i);
            if (widget != nullptr && widget == m_items[i].cleanButton.getComponent())
                m_cleanItem(name, index);
            else if (widget != nullptr && widget == m_items[i].component.getComponent())
            {
                m_currentIndex = index;
                m_lastActive(name, index);
            }
        }
    });
}

void SCList::onSmartComponentResized(SmartComponent* widget)
{
    if (widget == nullptr || !m_fitOnChildResize || m_reorganizing)
        return;
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].component.getComponent() == widget)
        {
            // The item's own index is passed, so its top is set again from the item above before
            // the rest follow.
            ReorganizeToFit(static_cast<int>(i));
            return;
        }
}

void SCList::onSmartComponentDeleted(SmartComponent* widget)
{
    // The item stays in the list, empty: indices of the others do not shift.
    for (Item& item : m_items)
    {
        if (item.component.getComponent() == widget)
            item.component = nullptr;
        if (item.cleanButton.getComponent() == widget)
            item.cleanButton = nullptr;
    }
}

} // namespace Morvane::JuceMorvaneLib
