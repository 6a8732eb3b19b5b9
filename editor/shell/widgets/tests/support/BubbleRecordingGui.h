#pragma once

// The test kit's GUI interface that also records the MIDI-learn pop-ups widgets ask for: the CC
// bubble and the parameter context menu, each as (id, widget).

#include "editor/testing/FakeGuiInterface.h"

#include <utility>
#include <vector>

namespace Morvane::Testing {

class BubbleRecordingGui : public FakeGuiInterface
{
public:
    using Request = std::pair<int, juce::Component*>;

    void ShowMidiCcBubble(Kelto::ParamId id, juce::Component* near) override { ccBubbles.emplace_back(id, near); }
    void OpenParameterContextMenu(Kelto::ParamId id, juce::Component* widget) override { contextMenus.emplace_back(id, widget); }

    std::vector<Request> ccBubbles;
    std::vector<Request> contextMenus;
};

} // namespace Morvane::Testing
