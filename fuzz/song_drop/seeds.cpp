// Seeds for the song drop target: the descriptions the song page itself makes for bank
// buttons and for slot drags of one slot and of a selection, each dropped on a few groups.

#include "FuzzRegistry.h"
#include "FuzzInput.h"
#include "FuzzSupport.h"
#include "SongDropScene.h"

#include <string>
#include <vector>

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Morvane::Fuzz::InitialiseJuce();
    Morvane::Fuzz::SongDropGui gui;
    int count = 0;
    const auto write = [&](int target, unsigned flags, int y, const juce::String& description) {
        std::vector<std::uint8_t> bytes;
        Morvane::Quillax::Fuzzing::Append(bytes, static_cast<std::uint64_t>(target), 1);
        Morvane::Quillax::Fuzzing::Append(bytes, flags, 1);
        Morvane::Quillax::Fuzzing::Append(bytes, static_cast<std::uint64_t>(y + 200), 2);
        const std::string text = description.toStdString();
        bytes.insert(bytes.end(), text.begin(), text.end());
        Morvane::Fuzz::WriteBytes(folder / ("drop" + std::to_string(count++)), std::string(bytes.begin(), bytes.end()));
    };
    {
        Morvane::Kelto::SongView view(gui);
        std::vector<std::pair<unsigned, juce::String>> drags;
        drags.emplace_back(0u, "ToolbarPattern_20");
        drags.emplace_back(0u, "ToolbarPattern_63");
        // One slot (group 1, slot 2), then a range of group 1 (slots 0-2).
        drags.emplace_back(0x10u | (2u << 1) | (1u << 5), Morvane::Fuzz::DragSlot(view, 1, 2));
        view.ClearSelection();
        Morvane::Fuzz::DragSlot(view, 1, 0);
        drags.emplace_back(0x90u | (1u << 5), Morvane::Fuzz::DragSlot(view, 1, 2, juce::ModifierKeys::shiftModifier));
        for (const auto& [flags, description] : drags)
            for (int target : { 0, 1, 2 })
            {
                write(target, flags, 0, description);
                write(target, flags | 1u, 300, description);
            }
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(song_drop, WriteSeeds);
