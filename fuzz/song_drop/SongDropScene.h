#pragma once

// The song page the song_drop target and its seed program drop on: no skin (the drop does not
// need one), a song with a full group, a partly filled one and empty ones.

#include "editor/sequencer/song/SongView.h"
#include "editor/testing/FakeGuiInterface.h"

#include <memory>

namespace Morvane::Fuzz {

class SongDropGui : public Testing::FakeGuiInterface
{
public:
    SongDropGui() { Reset(); }
    void Reset()
    {
        song = Kelto::Song();
        song.SetGroupPatterns(0, { 0, 1, 2, 3, 4, 5, 6, 7 });
        song.SetGroupPatterns(1, { 63, 20, 37 });
        song.SetGroupPatterns(3, { 16 });
        song.SetGroupFlag(1, 0);
    }
    Kelto::Song* GetSong() override { return &song; }
    Kelto::Song song;
};

// Drags slot `index` of group `group` (with the selection the drag makes) and answers the
// description; the drag is left in progress (its sources recorded by the view).
inline juce::String DragSlot(Kelto::SongView& view, int group, int index, juce::ModifierKeys mods = {})
{
    juce::String description;
    view.SetDragStarter([&](const juce::var& d, juce::Component&, const juce::Image&) { description = d.toString(); });
    if (Kelto::PatternGroupView* target = view.GetGroup(group))
        if (Kelto::PatternItem* item = target->GetItem(index))
        {
            const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), {}, mods, 0.0f, 0.0f, 0.0f,
                                         0.0f, 0.0f, item, item, juce::Time(), {}, juce::Time(), 1, true);
            view.onSmartComponentDragged(item, event);
        }
    return description;
}

} // namespace Morvane::Fuzz
