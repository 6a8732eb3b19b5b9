#pragma once

// A panel that pops up over its parent view, centred in it, with a transparent panel of its
// own that covers the parent behind it, so that a click outside the pop-up reaches the pop-up
// instead of the widgets underneath. Message thread only.

#include "ui/skin/SmartComponent.h"

#include <string>

namespace Morvane::JuceMorvaneLib {

class ATopLevelComponent : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    // The transparent panel is named name + "_TransparentPanel"; the pop-up listens to it, and
    // the panel tells of a press at once (click on mouse down).
    ATopLevelComponent(const std::string& name, bool closeOnClick);
    ~ATopLevelComponent() override;

    // Attaches the pop-up to its parent: the transparent panel becomes the parent's child on
    // top, hidden, and the pop-up is centred in the parent. A parent that is not a
    // SmartComponent throws CException "The parent component of toplevel " + name + " should
    // be a smartcomponent".
    void UpdateAfterChildrenLoading() override;

    // A click on the transparent panel is logged and, with close-on-click, closes the pop-up.
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;

    DeclarativeUI::SmartComponent& GetTransparentPanel() { return m_transparentPanel; }
    DeclarativeUI::SmartComponent* GetParentView() const { return m_parent; }
    bool IsClosingOnClick() const { return m_closeOnClick; }

private:
    DeclarativeUI::SmartComponent m_transparentPanel;
    DeclarativeUI::SmartComponent* m_parent = nullptr;
    bool m_closeOnClick;
};

} // namespace Morvane::JuceMorvaneLib
