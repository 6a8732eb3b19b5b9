#pragma once

// What a widget inside an effect panel tells the panel: the effect preset it shows was edited
// by hand. Widgets find the nearest panel among their parents (the panel is a component that
// also implements this).

namespace Morvane::Kelto {

class FxPanelInterface
{
public:
    virtual ~FxPanelInterface() = default;
    virtual void SetPresetModified() = 0;
};

} // namespace Morvane::Kelto
