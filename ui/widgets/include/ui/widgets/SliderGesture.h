#pragma once

// What every dragged parameter control shares between press and release: the relative drag
// (the position at the press plus the mouse travel over the pixels that make the whole range)
// and the edit gesture that BeginEdit and EndEdit of the parameter's controller frame. The skin
// slider and the editor's hardware-look knobs both drag through it. Message thread only.

#include "ui/skin/IParameterController.h"

#include <algorithm>

namespace Morvane::JuceMorvaneLib {

// Pixels of mouse travel for the whole range, and in fine mode.
inline constexpr float kDragPixels = 250.0f;
inline constexpr float kFineDragPixels = 4000.0f;

// The position after the travel (pixels up or to the right count positive), held within 0..1.
template <class Real>
Real DraggedPosition(Real startPosition, Real travel, Real pixelsForRange)
{
    return std::clamp(startPosition + travel / pixelsForRange, Real(0), Real(1));
}

// One edit gesture of a widget: the press begins it, the release ends it, each end matching
// one beginning, so a release whose press went elsewhere (a learn press, a disabled widget)
// ends nothing, and a press whose release never came is ended by the next press.
class EditGesture
{
public:
    // Open even when the controller's BeginEdit fails: the release still ends it.
    void Begin(IParameterController& controller)
    {
        End(controller);
        m_open = true;
        controller.BeginEdit();
    }
    void End(IParameterController& controller)
    {
        if (!m_open)
            return;
        // Closed first: EndEdit may write, and the write's echo may press again.
        m_open = false;
        controller.EndEdit();
    }
    bool IsOpen() const { return m_open; }

private:
    bool m_open = false;
};

} // namespace Morvane::JuceMorvaneLib
