/*
 * Shows error text in one of two ways: a centred window over a dimmed background, or a strip along
 * the parent's bottom edge that a timer hides. Both views are members of the manager but children
 * of its parent, which UpdateAfterChildrenLoading arranges. While m_parent is null, both ways of
 * showing an error do nothing.
 */
#include "ui/widgets/ErrorMessageManager.h"

#include "ui/skin/UIBuilder.h"

#include <algorithm>

namespace Morvane::JuceMorvaneLib {

ErrorMessageManager::ErrorMessageManager(const std::string& name)
    : SmartComponent(name),
      ISmartComponentListener(name),
      m_topLevel(name + "_TopLevel", true),
      m_notification(name + "_Notif")
{
    RegisterSlot<void(const std::string&)>("show-error-window", DeclarativeUI::kSignalString,
                                           [this](const std::string& text) {
                                               RunGuarded("show-error-window", [&] { ShowErrorWindow(text); });
                                           });
    RegisterSlot<void(const std::string&)>("show-error-notif", DeclarativeUI::kSignalString,
                                           [this](const std::string& text) {
                                               RunGuarded("show-error-notif", [&] { ShowErrorNotification(text); });
                                           });
}

ErrorMessageManager::~ErrorMessageManager()
{
    stopTimer();
}

std::unique_ptr<ErrorMessageManager> ErrorMessageManager::Create(const DeclarativeUI::XmlNode*,
                                                                 const std::string& name)
{
    return std::make_unique<ErrorMessageManager>(name);
}

void ErrorMessageManager::UpdateAfterChildrenLoading()
{
    SmartComponent* parent = &ATopLevelComponent::RequireSmartParent(*this);
    m_parent = parent;
    m_topLevel.setAlwaysOnTop(true);
    m_notification.setAlwaysOnTop(true);
    parent->addAndMakeVisible(m_topLevel);
    // The qualified call goes straight to JUCE's setVisible, past any override; addChildComponent
    // then attaches the strip without showing it.
    m_notification.juce::Component::setVisible(false);
    parent->addChildComponent(m_notification);
    m_topLevel.UpdateAfterChildrenLoading();
    m_topLevel.SetBackgroundColour(getLookAndFeel().findColour(juce::ComboBox::backgroundColourId));
    m_notification.SetBackgroundColour(getLookAndFeel().findColour(juce::TooltipWindow::backgroundColourId));
}

void ErrorMessageManager::onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event)
{
    m_topLevel.onSmartComponentClicked(widget, event);
}

void ErrorMessageManager::ShowErrorWindow(const std::string& text)
{
    if (m_parent == nullptr)
        return;
    m_topLevel.SetText(text);
    m_notification.SetText(text);
    // The 40 pixels are margin around the text, and the parent's width is the ceiling: text 300
    // wide in a parent 800 wide gives 340, centred at x 400 - 170 = 230.
    const int width = std::min(m_parent->getWidth(), GetFont().getStringWidth(juce::String::fromUTF8(text.c_str())) + 40);
    const int height = static_cast<int>(GetFont().getHeight()) + 46;
    // Attached before it had a size: centred again now that it has one.
    m_topLevel.setBounds(m_parent->getWidth() / 2 - width / 2, m_parent->getHeight() / 2 - height / 2, width, height);
    m_topLevel.SetDimmedBackground(true);
    m_topLevel.OpenComponent(std::string());
}

void ErrorMessageManager::ShowErrorNotification(const std::string& text)
{
    if (m_parent == nullptr)
        return;
    m_topLevel.SetText(text);
    m_notification.SetText(text);
    const int height = static_cast<int>(GetFont().getHeight());
    const int width = std::min(m_parent->getWidth(), GetFont().getStringWidth(juce::String::fromUTF8(text.c_str())) + 20);
    // The strip is one text line high: with a font height of 14 and a parent 600 high it starts at
    // y 586.
    m_notification.setBounds(0, m_parent->getHeight() - height, width, height);
    m_notification.setVisible(true);
    // Passing false leaves the keyboard focus where it is.
    m_notification.toFront(false);
    // Starting a running timer again resets its count, so a new message gets the full time.
    startTimer(kNotificationMilliseconds);
}

void ErrorMessageManager::timerCallback()
{
    stopTimer();
    RunGuarded("timerCallback", [this] { m_notification.setVisible(false); });
}

ErrorMessageManager* GetErrorMessageManager(const DeclarativeUI::UIBuilder& builder)
{
    // The cast gives null when there is no panel or when it is of another type, so callers must
    // test the result.
    return dynamic_cast<ErrorMessageManager*>(builder.GetErrorPanel());
}

} // namespace Morvane::JuceMorvaneLib
