#pragma once

// An instrument icon that remembers where it was last pressed and released: its click plays
// the pad with the velocity of that height ((h - y) / h x 127).

#include <algorithm>

namespace Morvane::Kelto {

template <class Icon>
class PressRecordingIcon : public Icon
{
public:
    using Icon::Icon;

    void mouseDown(const juce::MouseEvent& event) override
    {
        m_pressY = event.position.y;
        Icon::mouseDown(event);
    }
    void mouseUp(const juce::MouseEvent& event) override
    {
        m_pressY = event.position.y;
        Icon::mouseUp(event);
    }

    // The velocity of a click at the last press, 0-127; 0 for an icon of no height.
    int GetClickVelocity() const
    {
        const float h = static_cast<float>(this->getHeight());
        if (h <= 0.0f)
            return 0;
        return std::clamp(static_cast<int>((h - m_pressY) / h * 127.0f), 0, 127);
    }

private:
    float m_pressY = 0.0f;
};

} // namespace Morvane::Kelto
