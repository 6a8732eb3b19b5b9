/*
 * Converts routing presets between memory and their XML file. Loading checks the file's size,
 * parses the bytes and appends to the caller's list; saving turns the whole list into text and
 * hands it to the atomic file writer. A preset's outputs form one list, instruments first and
 * returns after them when written. No state is kept between calls.
 */
#include "editor/views/mixer/RoutingPresetsFile.h"

#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/files/XmlFile.h"

#include <set>
#include <string>

namespace Morvane::Kelto {

namespace {

const char* const kRoot = "KeltoRoutingPresets";
const char* const kInstrument = "inst_track_num";
const char* const kReturn = "return_track_num";

} // namespace

// Returns false, with the list untouched, when the bytes do not parse or have another root. A
// valid file without new presets still gives true.
bool AppendRoutingPresets(std::string_view bytes, std::vector<RoutingPreset>& presets)
{
    const auto root = ParseXmlElement(bytes);
    if (root == nullptr || !root->hasTagName(kRoot))
        return false;
    // Seeded with the names already in the list, so the first preset of a name wins, both against
    // earlier loads and within one file.
    std::set<juce::String> names;
    for (const auto& preset : presets)
        names.insert(preset.name);
    for (const auto* element : root->getChildWithTagNameIterator("preset"))
    {
        const juce::String name = element->getStringAttribute("value");
        if (!names.insert(name).second)
            continue;
        RoutingPreset preset;
        preset.name = name;
        preset.factory = element->getIntAttribute("factory", 0) != 0;
        // Entries go in by their order in the file; their "value" attribute is not read. Other
        // tags are skipped, entries beyond kRoutedTracks are dropped, and a missing output number
        // becomes -1.
        for (const auto* output : element->getChildIterator())
            if ((output->hasTagName(kInstrument) || output->hasTagName(kReturn))
                && static_cast<int>(preset.outputs.size()) < kRoutedTracks)
                preset.outputs.push_back(output->getIntAttribute("output_num", -1));
        presets.push_back(std::move(preset));
    }
    return true;
}

bool LoadRoutingPresetsFile(const juce::File& file, std::vector<RoutingPreset>& presets)
{
    // The size is checked before loading, so an oversized file is never read into memory.
    if (!file.existsAsFile() || file.getSize() > static_cast<juce::int64>(kXmlMaxBytes))
        return false;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return false;
    // The view only points into bytes, which must stay alive until the parse returns.
    return AppendRoutingPresets(std::string_view(static_cast<const char*>(bytes.getData()), bytes.getSize()), presets);
}

juce::String WriteRoutingPresets(const std::vector<RoutingPreset>& presets)
{
    juce::XmlElement root(kRoot);
    for (const auto& preset : presets)
    {
        auto* element = root.createNewChildElement("preset");
        element->setAttribute("value", preset.name);
        element->setAttribute("factory", preset.factory ? 1 : 0);
        // Writes just the outputs the preset has, so a short one is not padded.
        for (std::size_t i = 0; i < preset.outputs.size() && i < kRoutedTracks; ++i)
        {
            const int k = static_cast<int>(i);
            const bool instrument = k < kRoutedInstruments;
            auto* output = element->createNewChildElement(instrument ? kInstrument : kReturn);
            // Returns are numbered from 0 again: entry kRoutedInstruments is written as return 0.
            output->setAttribute("value", instrument ? k : k - kRoutedInstruments);
            output->setAttribute("output_num", preset.outputs[i]);
        }
    }
    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    return root.toString(format);
}

bool SaveRoutingPresetsFile(const juce::File& file, const std::vector<RoutingPreset>& presets)
{
    const std::string text = WriteRoutingPresets(presets).toStdString();
    const bool written = PresetFiles::WriteFileAtomically(file, [&text](juce::OutputStream& out) {
        // The result of the write is passed on, so a failed one reaches the writer and then the
        // caller.
        return out.write(text.data(), text.size());
    });
    if (!written)
        MORVANE_LOG("gui", kLogError, "Routing presets not saved to ", file.getFullPathName().toStdString());
    return written;
}

} // namespace Morvane::Kelto
