#pragma once

// What the skin's own actions and tooltips ask of widgets and actions the widget part defines:
// one role each, implemented there, so the skin names none of them. Message thread only.

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

class Signals;

// A two-state button: "on" and "off" animations run when it turns on or off.
class IToggleButton
{
public:
    virtual ~IToggleButton() = default;
    virtual bool IsToggledOn() const = 0;
};

// A widget whose click opens a menu over its own value tooltip (a combo box): the tooltip goes
// at once.
class IMenuOnClick
{
public:
    virtual ~IMenuOnClick() = default;
};

// An action that switches pages (a tabbed group): a layout tied to it stacks its widgets again
// on the "ChangeFinished" signal that ends every switch.
class IPageSwitcher
{
public:
    virtual ~IPageSwitcher() = default;
    virtual Signals& GetPageSignals() = 0;
};

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
