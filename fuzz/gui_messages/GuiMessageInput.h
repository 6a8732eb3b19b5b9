#pragma once

// The record of one GUI message as the fuzz target reads it and its seed program writes it:
// the kind, the parameters the dispatch reads (dialogs allowed and the confirmation's answer,
// bank, pattern, copy mode, a pack's counts), the message's integers, its texts, and what its
// file is (none, the pack folder, a sample file, a name that does not exist).

#include "FuzzInput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Morvane::Kelto::Fuzzing {

using Morvane::Quillax::Fuzzing::Append;
using Morvane::Quillax::Fuzzing::Input;

enum class MessageFile : std::uint8_t
{
    kNone,
    kPackFolder,
    kSampleFile,
    kMissing,
};

struct GuiMessageRecord
{
    std::uint8_t kind = 0;
    // Bit 0 dialogs allowed, bit 1 the confirmation answers Ok, bit 2 texts travel as file
    // names.
    std::uint8_t dialogs = 0;
    std::uint8_t bank = 0;
    std::uint8_t pattern = 0;
    std::uint8_t copyMode = 0;
    std::uint8_t packCount = 0;
    MessageFile file = MessageFile::kNone;
    std::vector<std::int32_t> ints;
    // Texts; "@" at the front stands for the scratch folder's path.
    std::vector<std::string> texts;
};

constexpr std::size_t kMaxInts = 8;
constexpr std::size_t kMaxTexts = 4;
constexpr std::size_t kMaxTextBytes = 64;

inline GuiMessageRecord ReadGuiMessage(Input& in)
{
    GuiMessageRecord r;
    r.kind = static_cast<std::uint8_t>(in.Number(1));
    r.dialogs = static_cast<std::uint8_t>(in.Number(1));
    r.bank = static_cast<std::uint8_t>(in.Number(1));
    r.pattern = static_cast<std::uint8_t>(in.Number(1));
    r.copyMode = static_cast<std::uint8_t>(in.Number(1));
    r.packCount = static_cast<std::uint8_t>(in.Number(1));
    r.file = static_cast<MessageFile>(in.Number(1) % 4);
    const std::size_t ints = in.Number(1) % (kMaxInts + 1);
    for (std::size_t i = 0; i < ints && !in.Empty(); ++i)
        r.ints.push_back(in.Int32());
    const std::size_t texts = in.Number(1) % (kMaxTexts + 1);
    for (std::size_t i = 0; i < texts && !in.Empty(); ++i)
    {
        const std::size_t length = in.Number(1) % (kMaxTextBytes + 1);
        const std::vector<std::uint8_t> bytes = in.Bytes(length);
        r.texts.emplace_back(bytes.begin(), bytes.end());
    }
    return r;
}

inline void WriteGuiMessage(std::vector<std::uint8_t>& out, const GuiMessageRecord& r)
{
    for (std::uint8_t byte : { r.kind, r.dialogs, r.bank, r.pattern, r.copyMode, r.packCount,
                               static_cast<std::uint8_t>(r.file), static_cast<std::uint8_t>(r.ints.size()) })
        out.push_back(byte);
    for (std::int32_t value : r.ints)
        Append(out, static_cast<std::uint32_t>(value), 4);
    out.push_back(static_cast<std::uint8_t>(r.texts.size()));
    for (const std::string& text : r.texts)
    {
        out.push_back(static_cast<std::uint8_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
}

} // namespace Morvane::Kelto::Fuzzing
