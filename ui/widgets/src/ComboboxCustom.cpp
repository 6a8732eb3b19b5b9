/*
 * Builds a combobox whose choices are buttons laid out in a separate skin window. Create finds
 * that window in the tree already loaded, and the constructor listens to it, to its optional close
 * button and to one button per parameter text. A press opens the window and arms m_awaitingChoice;
 * the next watched click disarms it and either closes the window or commits the clicked index,
 * after which a timer closes it. UpdateAfterChildrenLoading must run before the first press,
 * because it turns the skin's coordinates into the position used there.
 */
#include "ui/widgets/ComboboxCustom.h"

#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/UIBuilder.h"
#include "ui/widgets/Button.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <cstdlib>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kCustomComboSource = "jucemorvanelib/src/comboboxcustom";

} // namespace

ComboboxCustom::ComboboxCustom(const std::string& name, IParameterControllerGenerator* generator, ParamId parameterId,
                               SmartComponent* window, int windowX, int windowY, bool relativePosition)
    : Combobox(name, generator, parameterId), ISmartComponentListener(name + "_Listener"), m_window(window),
      m_windowX(windowX), m_windowY(windowY), m_relativePosition(relativePosition)
{
    // Tested before any listener is added, so this throw has nothing to undo.
    if (window == nullptr)
        throw CException("The window associated to ComboboxCustom " + name +
                             " has not been found. It needs to be defined in the root XML",
                         kCustomComboSource, __LINE__);
    try
    {
        Watch(window);
        const std::string closeName = window->GetNameUtf8() + "_Close";
        // The close button is optional, since a click on the window itself also closes it. Item
        // buttons are required.
        if (auto* close = dynamic_cast<Button*>(window->GetChild(closeName, true)))
        {
            m_closeButton = close;
            Watch(close);
        }
        CollectItems();
    }
    catch (...)
    {
        // No destructor runs for a half-made widget: leave the panel's listeners now.
        UnwatchAll();
        throw;
    }
}

ComboboxCustom::~ComboboxCustom()
{
    // Stopped first, so that timerCallback cannot run on a widget being taken apart.
    stopTimer();
    UnwatchAll();
}

void ComboboxCustom::UnwatchAll()
{
    // Only the watched widgets still alive (a deleted one nulled its pointer).
    for (auto& watched : m_watched)
        Unwatch(watched.getComponent());
    m_watched.clear();
}

void ComboboxCustom::Watch(SmartComponent* widget)
{
    widget->AddListener(this);
    m_watched.emplace_back(widget);
}

// Null is accepted because a watched pointer reads as null once its widget is deleted.
void ComboboxCustom::Unwatch(SmartComponent* widget)
{
    if (widget != nullptr)
        widget->RemoveListener(this);
}

std::unique_ptr<SmartComponent> ComboboxCustom::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    const auto attribute = [&](const char* attributeName) { return GetAttribute(attributeName, node, style); };
    const XmlAttribute* custom = attribute("custom-comp");
    ThrowAttributeRequired(custom, __FILE__, __LINE__, "custom-comp");
    const std::string windowName = AttributeValue(custom);
    SmartComponent* root = context.root;
    if (root == nullptr || root->GetChildren().empty())
        throw CException("The RootComponent has not yet loaded its children so the custom component " + windowName +
                             " cannot be found. \nPlease move the custom component definition outside of this component",
                         kCustomComboSource, __LINE__);
    SmartComponent* window = root->GetChild(windowName, true);
    if (window == nullptr)
        throw CException("The custom component " + windowName + " has not been found.", kCustomComboSource, __LINE__);
    // -1 in both coordinates asks for automatic placement above the combobox, done in
    // UpdateAfterChildrenLoading.
    int x = -1;
    int y = -1;
    bool relative = false;
    const auto read = [&](const char* attributeName, int& target, bool isRelative) {
        // An absent attribute leaves the target as it was, and atoi turns text that is no number
        // into 0.
        if (const XmlAttribute* value = attribute(attributeName))
        {
            target = std::atoi(AttributeValue(value).c_str());
            if (isRelative)
                relative = true;
        }
    };
    // Order matters: the plain attribute is read after the -rel one and replaces its number when
    // both are present. A single -rel attribute makes the whole pair relative.
    read("custom-comp-x-rel", x, true);
    read("custom-comp-x", x, false);
    read("custom-comp-y-rel", y, true);
    read("custom-comp-y", y, false);
    auto combo = std::make_unique<ComboboxCustom>(name, &builder, binding.id, window, x, y, relative);
    ReadViewControlledAttributes(node, name, context, binding, *combo);
    return combo;
}

// Rebuilds the list from nothing, so it can be called again after the number of texts changes.
// Button names count from 1 but list positions from 0: with a window named Panel and three texts,
// Panel_Item1 to Panel_Item3 land at 0 to 2, which are the display values they select. A missing
// button throws and leaves the ones found before it in the list.
void ComboboxCustom::CollectItems()
{
    for (auto& item : m_items)
        Unwatch(item.getComponent());
    m_items.clear();
    SmartComponent* window = m_window.getComponent();
    if (window == nullptr)
        return;
    const int count = Controller()->GetNbTexts();
    for (int k = 1; k <= count; ++k)
    {
        const std::string itemName = window->GetNameUtf8() + "_Item" + std::to_string(k);
        auto* item = dynamic_cast<Button*>(window->GetChild(itemName, true));
        if (item == nullptr)
            throw CException("The item has not been defined " + itemName + " for component " + GetNameUtf8(), kCustomComboSource,
                             __LINE__);
        Watch(item);
        m_items.emplace_back(item);
    }
}

void ComboboxCustom::UpdateAfterChildrenLoading()
{
    SmartComponent* window = m_window.getComponent();
    juce::Component* parent = getParentComponent();
    juce::Component* windowParent = window != nullptr ? window->getParentComponent() : nullptr;
    if (parent == nullptr || windowParent == nullptr)
        throw CException("Shoud never happened, a component has always a parent", kCustomComboSource, __LINE__);
    // The combobox and the window may have different parents, so the position is first converted
    // to the coordinates of the window's parent.
    const juce::Point<int> at = windowParent->getLocalPoint(parent, getPosition());
    if (m_windowX == -1 && m_windowY == -1)
    {
        m_windowX = at.x;
        // Puts the window's bottom edge on the combobox's top edge: a combobox at y 200 and a
        // window 80 high give y 120.
        m_windowY = at.y - window->getHeight();
    }
    else if (m_relativePosition)
    {
        // The offset is overwritten by the final position, so a second call would add the combobox
        // position again.
        m_windowX += at.x;
        m_windowY += at.y;
    }
    const std::string name = GetNameUtf8();
    const int width = window->getWidth();
    const int height = window->getHeight();
    // The window must fit whole inside its parent: in a parent 400 wide, a window 120 wide is
    // accepted at x 280 and refused at x 281.
    if (m_windowX < 0)
        throw CException("Custom Component not well positionned - x:" + std::to_string(m_windowX), kCustomComboSource, __LINE__);
    if (m_windowX + width > windowParent->getWidth())
        throw CException("Custom Component too large - x:" + std::to_string(m_windowX) + " w:" + std::to_string(width) +
                             " pw:" + std::to_string(windowParent->getWidth()) + " for component " + name,
                         kCustomComboSource, __LINE__);
    if (m_windowY < 0)
        throw CException("Custom Component not well positionned - y:" + std::to_string(m_windowY), kCustomComboSource, __LINE__);
    if (m_windowY + height > windowParent->getHeight())
        throw CException("Custom Component too high - y:" + std::to_string(m_windowY) + " h:" + std::to_string(height) +
                             " ph:" + std::to_string(windowParent->getHeight()) + " for component " + name,
                         kCustomComboSource, __LINE__);
}

void ComboboxCustom::mouseDown(const juce::MouseEvent& event)
{
    // Code run by the base handler may delete this widget or its window, so both are checked
    // before members are used again.
    const juce::Component::SafePointer<juce::Component> alive(this);
    RunGuarded("mouseDown", [&] {
        if (!AcceptPress(event))
            return;
        m_awaitingChoice = true;
        SmartComponent::mouseDown(event);
        if (alive == nullptr || m_window == nullptr)
            return;
        // A failed collection leaves fewer buttons than texts, so the next press tries again.
        if (static_cast<int>(m_items.size()) != Controller()->GetNbTexts())
        {
            // A panel the skin changed since the build: refused here, never thrown out of a press.
            try
            {
                CollectItems();
            }
            catch (const CException& error)
            {
                MORVANE_LOG("gui", kLogError, "ComboboxCustom ", GetNameUtf8(), " cannot open its panel: ", error.what());
                m_awaitingChoice = false;
                return;
            }
        }
        for (std::size_t k = 0; k < m_items.size(); ++k)
            if (Button* item = m_items[k].getComponent())
                item->SetButtonState(static_cast<int>(k) == m_displayValue ? 1 : 0);
        SmartComponent* window = m_window.getComponent();
        if (window == nullptr)
            return;
        window->OpenComponent(std::string());
        // Opening can run code that deletes the window, so the tracked pointer is tested again
        // before the raw one is used.
        if (m_window != nullptr)
            window->setTopLeftPosition(m_windowX, m_windowY);
    });
}

void ComboboxCustom::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    RunGuarded("onSmartComponentClicked", [&] {
        if (!m_awaitingChoice)
            return;
        // Cleared before anything else so that one press allows one choice: further clicks made
        // while the window waits to close are ignored.
        m_awaitingChoice = false;
        SmartComponent* window = m_window.getComponent();
        if (widget == window || (widget != nullptr && widget == m_closeButton.getComponent()))
        {
            if (window != nullptr)
                window->CloseComponent(std::string());
            return;
        }
        for (std::size_t k = 0; k < m_items.size(); ++k)
            if (widget != nullptr && m_items[k].getComponent() == widget)
            {
                m_displayValue = static_cast<int>(k);
                CommitDisplayValue();
                // Closing is left to timerCallback, so the window stays open for
                // kHideAfterChoiceMs after the choice.
                startTimer(kHideAfterChoiceMs);
            }
    });
}

void ComboboxCustom::onSmartComponentDeleted(SmartComponent*)
{
    // The panel goes with its buttons: all are forgotten at once (the destructor still leaves
    // those alive, through the watched list).
    m_window = nullptr;
    m_closeButton = nullptr;
    m_items.clear();
}

void ComboboxCustom::timerCallback()
{
    // A JUCE timer repeats until stopped, so this makes it fire once per choice.
    stopTimer();
    RunGuarded("timerCallback", [this] {
        if (SmartComponent* window = m_window.getComponent())
            window->CloseComponent(std::string());
    });
}

} // namespace Morvane::JuceMorvaneLib
