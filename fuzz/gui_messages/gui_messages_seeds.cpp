// Seeds for the GUI-message target, written by its own record writer: confirmed and refused
// moves, copies and swaps of every kind, resets, a sample kit and a sample pack, pad and
// effect commands, texts and audio exports.

#include "FuzzRegistry.h"
#include "GuiMessageInput.h"

#include "FuzzSupport.h"

#include <string>
#include <vector>

namespace {

using namespace Morvane::Kelto::Fuzzing;

GuiMessageRecord Message(int kind, std::vector<std::int32_t> ints, std::uint8_t dialogs = 3)
{
    GuiMessageRecord r;
    r.kind = static_cast<std::uint8_t>(kind);
    r.dialogs = dialogs;
    r.bank = 1;
    r.pattern = 2;
    r.ints = std::move(ints);
    return r;
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 1;
    std::vector<std::vector<GuiMessageRecord>> seeds;
    // Moves, copies and swaps of every kind, confirmed, refused and not asked.
    for (int kind = 0; kind <= 6; ++kind)
        seeds.push_back({ Message(17, { 3, kind, 0, 1 }), Message(17, { 1, kind, 1, 0 }, 1),
                          Message(17, { 2, kind, 0, 1 }, 0) });
    // Resets of every kind.
    std::vector<GuiMessageRecord> resets;
    for (int kind = 0; kind <= 4; ++kind)
        resets.push_back(Message(30, { kind, 3, 1, 2, 6 }));
    seeds.push_back(resets);
    // A dropped sample kit and a pack folder.
    GuiMessageRecord kit = Message(26, {});
    kit.texts = { "@/kit_001_x_001_velo_001.wav", "@/notes.txt", "relative.wav", "@" };
    GuiMessageRecord pack = Message(5, { 0 });
    pack.file = MessageFile::kPackFolder;
    pack.packCount = 5;
    GuiMessageRecord sample = Message(4, { 0, 1, 0, 1 });
    sample.file = MessageFile::kSampleFile;
    seeds.push_back({ kit, pack, sample });
    // Pads, effects, modules, motion, routing.
    seeds.push_back({ Message(6, { 3, 100 }), Message(21, { 3 }), Message(23, { 3, 64 }), Message(43, { 3 }),
                      Message(7, { 17, 1, 30 }), Message(8, { 1, 0, 5, 300 }), Message(9, { 2, 12, 4, -1 }),
                      Message(16, { -1, 2, 3 }), Message(31, { 0, 1760, 1 }), Message(42, { 5, 4 }),
                      Message(2, { 7, 2 }) });
    // Texts and audio exports.
    GuiMessageRecord text = Message(33, {});
    text.texts = { "HELLO" };
    GuiMessageRecord render = Message(40, { 1, 2, 0 });
    render.texts = { "@/render.wav" };
    seeds.push_back({ text, render, Message(40, {}) });

    for (std::size_t i = 0; i < seeds.size(); ++i)
    {
        std::vector<std::uint8_t> bytes;
        for (const GuiMessageRecord& r : seeds[i])
            WriteGuiMessage(bytes, r);
        Morvane::Fuzz::WriteBytes(folder / ("seed-" + std::to_string(i)),
                                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(gui_messages, WriteSeeds);
