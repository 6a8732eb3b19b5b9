// Arbitrary bytes as a drop on the song page: the first byte names the target group, the
// second whether a slot drag is in progress (and which slot, with Shift for a range) and
// whether the drop copies, the next two the drop's y, the rest the drag description. Whatever
// comes, every group keeps at most 8 slots, each naming a pattern 0-63, and the song holds
// what the groups show.

#include "FuzzRegistry.h"
#include "FuzzInput.h"
#include "FuzzSupport.h"
#include "SongDropScene.h"

#include "base/core/Resources.h"

#include <cstdint>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = [] {
        Morvane::Fuzz::InitialiseJuce();
        // An empty resources folder: the page is made without its skin, as fast as it goes.
        auto* lookup = Morvane::Resources::GetInstance();
        lookup->BuildSearchFolders(std::string("/nonexistent/kelto/data"), "/nonexistent/kelto/x64/Kelto_vst.so");
        lookup->SetResourcesFolderPath((Morvane::Fuzz::ScratchFolder() / "resources").string());
        return true;
    }();
    (void)ready;
    static Morvane::Fuzz::SongDropGui gui;
    gui.Reset();
    Morvane::Quillax::Fuzzing::Input input(data, size);
    const int target = static_cast<int>(input.Number(1) % 16);
    const auto flags = static_cast<unsigned>(input.Number(1));
    const int y = static_cast<int>(input.Number(2)) - 200;
    const std::vector<std::uint8_t> rest = input.Bytes(size);
    // Drop descriptions are our own components' texts, always valid UTF-8; JUCE reads past
    // the end of a string made from a broken sequence, so such bytes are no description.
    if (!juce::CharPointer_UTF8::isValidString(reinterpret_cast<const char*>(rest.data()),
                                               static_cast<int>(rest.size())))
        return 0;
    const juce::String description = juce::String::fromUTF8(reinterpret_cast<const char*>(rest.data()),
                                                            static_cast<int>(rest.size()));

    // One page for the whole run (made once: a page per input would cost most of the time);
    // each input starts from the song made again.
    static Morvane::Kelto::SongView& view = *new Morvane::Kelto::SongView(gui);
    view.RebuildPatternGroups();
    if ((flags & 0x10u) != 0)
    {
        Morvane::Fuzz::DragSlot(view, static_cast<int>((flags >> 5) & 3u), static_cast<int>((flags >> 1) & 7u));
        if ((flags & 0x80u) != 0)
            Morvane::Fuzz::DragSlot(view, 1, 2, juce::ModifierKeys::shiftModifier);
    }
    view.GetGroup(target)->Drop(description, { 10, y }, (flags & 1u) != 0);

    for (int g = 0; g < Morvane::Kelto::Song::kGroupCount; ++g)
    {
        const std::vector<std::int32_t> patterns = gui.song.GetGroupPatterns(g);
        if (patterns.size() > 8 || patterns.size() != view.GetGroup(g)->GetItems().size())
            __builtin_trap();
        for (std::int32_t pattern : patterns)
            if (pattern < 0 || pattern > 63)
                __builtin_trap();
    }
    if (!view.GetDragSources().empty())
        __builtin_trap();
    return 0;
}

KELTO_FUZZ_TARGET(song_drop, TestOneInput);
