#pragma once

// A panel that pops up over its parent view, centred in it, with a transparent panel of its
// own that covers the parent behind it, so that a click outside the pop-up reaches the pop-up
// instead of the widgets underneath. Skins place it as "toplevel"; `AWindow` is such a
// pop-up drawn as a small window with a title bar and a close button ("window"). Message
// thread only.

#include "ui/skin/SmartComponent.h"
#include "ui/widgets/Button.h"

#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

class ATopLevelComponent : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    // The transparent panel is named name + "_TransparentPanel"; the pop-up listens to it, and
    // the panel tells of a press at once (click on mouse down).
    ATopLevelComponent(const std::string& name, bool closeOnClick);
    ~ATopLevelComponent() override;

    // The factory of the "toplevel" node: "close-on-click" "0" or "1" (default 0).
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name);

    // Attaches the pop-up to its parent: the transparent panel becomes the parent's child on
    // top, hidden, and the pop-up is centred in the parent. A parent that is not a
    // SmartComponent throws CException "The parent component of toplevel " + name + " should
    // be a smartcomponent".
    void UpdateAfterChildrenLoading() override;

    // A click on the transparent panel is logged and, with close-on-click, closes the pop-up.
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;

    // The transparent panel takes the parent's size and shows, then the pop-up shows on top
    // of it; closing hides both. The text is not used.
    void OpenComponent(const std::string& text) override;
    void CloseComponent(const std::string& text) override;

    // The transparent panel veils the parent in black at half alpha while open, or lets it
    // show through.
    void SetDimmedBackground(bool on);

    // The widget's parent as a SmartComponent; else CException "The parent component of
    // toplevel " + the widget's name + " should be a smartcomponent".
    static DeclarativeUI::SmartComponent& RequireSmartParent(const DeclarativeUI::SmartComponent& widget);

    DeclarativeUI::SmartComponent& GetTransparentPanel() { return m_transparentPanel; }
    DeclarativeUI::SmartComponent* GetParentView() const { return m_parent; }
    bool IsClosingOnClick() const { return m_closeOnClick; }

private:
    DeclarativeUI::SmartComponent m_transparentPanel;
    DeclarativeUI::SmartComponent* m_parent = nullptr;
    bool m_closeOnClick;
};

class AWindow : public ATopLevelComponent
{
public:
    static constexpr int kTitleBarHeight = 26;

    // A pop-up that does not close on outside clicks, on "window-bg", with a momentary close
    // button named name + "_Close" showing the predefined cross-button images.
    AWindow(const std::string& name, const std::string& title);
    ~AWindow() override;

    // The factory of the "window" node: "window-title" is required (CException "Attribute
    // (window-title) required not defined").
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name);

    // Attaches as a top-level, then puts the close button at the right of a 26-pixel title
    // bar, recorded relative to the window so resizes scale it, and the title bar's share of
    // the height becomes 26 / height.
    void UpdateAfterChildrenLoading() override;
    // The close button closes the window; a click on the transparent panel only logs.
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;
    // The base painting, then the title bar ("window-title-bg") over a 0.5-pixel black line
    // and the title centred in "window-title-text".
    void PaintComponent(juce::Graphics& g) override;

    const std::string& GetTitle() const { return m_title; }
    float GetTitleBarRatio() const { return m_titleBarRatio; }
    Button& GetCloseButton() const { return *m_closeButton; }

private:
    std::string m_title;
    float m_titleBarRatio = 0.0f;
    // Owned by the child map.
    Button* m_closeButton = nullptr;
};

} // namespace Morvane::JuceMorvaneLib
