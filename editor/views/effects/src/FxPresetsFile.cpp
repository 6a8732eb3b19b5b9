#include "editor/views/effects/FxPresetsFile.h"

#include "base/core/Log.h"
#include "base/files/MorvaneFindFolder.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/files/XmlFile.h"

#include <set>
#include <string>

namespace Morvane::Kelto {

namespace {

const char* const kRoot = "KeltoFxPresets";

} // namespace

juce::File GetFxPresetsFile(int kind, bool factory)
{
    auto* folders = MorvaneFindFolder::GetInstance();
    const juce::File base = factory ? folders->GetFactoryFxPresetsFile() : folders->GetUserFxPresetsFile();
    return base.getSiblingFile(base.getFileName() + juce::String(kind));
}

void AppendFxPresets(std::string_view bytes, std::vector<FxPreset>& presets)
{
    const auto root = ParseXmlElement(bytes);
    if (root == nullptr || !root->hasTagName(kRoot))
        return;
    // A set: files of hundreds of presets would otherwise be read in quadratic time.
    std::set<juce::String> names;
    for (const auto& preset : presets)
        names.insert(preset.name);
    for (const auto* element : root->getChildWithTagNameIterator("preset"))
    {
        if (element->getFirstChildElement() == nullptr)
            continue;
        const juce::String name = element->getStringAttribute("value");
        if (!names.insert(name).second)
            continue;
        FxPreset preset;
        preset.name = name;
        preset.factory = element->getIntAttribute("factory", 0) == 1;
        for (const auto* param : element->getChildWithTagNameIterator("param"))
            preset.values.push_back({ static_cast<float>(param->getDoubleAttribute("value", -1.0)),
                                      param->getIntAttribute("kind", -1), param->getIntAttribute("id", -1) });
        presets.push_back(std::move(preset));
    }
}

void LoadFxPresetsFile(const juce::File& file, std::vector<FxPreset>& presets)
{
    if (!file.existsAsFile() || file.getSize() > static_cast<juce::int64>(kXmlMaxBytes))
        return;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return;
    AppendFxPresets(std::string_view(static_cast<const char*>(bytes.getData()), bytes.getSize()), presets);
}

juce::String WriteFxPresets(const std::vector<FxPreset>& presets)
{
    juce::XmlElement root(kRoot);
    for (const auto& preset : presets)
    {
        auto* element = root.createNewChildElement("preset");
        element->setAttribute("value", preset.name);
        element->setAttribute("factory", preset.factory ? 1 : 0);
        for (const auto& value : preset.values)
        {
            auto* param = element->createNewChildElement("param");
            param->setAttribute("value", value.value);
            param->setAttribute("kind", value.kind);
            param->setAttribute("id", value.id);
        }
    }
    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    return root.toString(format);
}

bool SaveFxPresetsFile(const juce::File& file, const std::vector<FxPreset>& presets)
{
    const std::string text = WriteFxPresets(presets).toStdString();
    const bool written = PresetFiles::WriteFileAtomically(file, [&text](juce::OutputStream& out) {
        return out.write(text.data(), text.size());
    });
    if (!written)
        MORVANE_LOG("gui", kLogError, "Effect presets not saved to ", file.getFullPathName().toStdString());
    return written;
}

} // namespace Morvane::Kelto
