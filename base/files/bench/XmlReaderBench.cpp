// Reading a 100 KB preset header: the project's XML reader against JUCE's parser, which
// preset headers went through before.

#include "base/files/XmlFile.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <string>

namespace {

// A preset header as presets write it (one line, JUCE's writer), with attribute elements up
// to about 100 KB.
std::string PresetHeader()
{
    juce::XmlElement root("KitPreset");
    auto* id = root.createNewChildElement("PresetId");
    id->setAttribute("ids", "U_1700000000000");
    id->setAttribute("name", juce::String::fromUTF8("Kit \xE2\x80\x93 \"dry\" & <short>"));
    id->setAttribute("version", 3);
    for (int i = 0; root.toString().getNumBytesAsUTF8() < 100 * 1024; ++i)
        root.createNewChildElement("PresetAttributes")
            ->setAttribute("Tag", "value " + juce::String(i) + juce::String::fromUTF8(" caf\xC3\xA9 & more text"));
    return root.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
}

const std::string& Header()
{
    static const std::string header = PresetHeader();
    return header;
}

void JuceParser(benchmark::State& state)
{
    const std::string& header = Header();
    for (auto _ : state)
    {
        auto element = juce::parseXML(juce::String::fromUTF8(header.data(), static_cast<int>(header.size())));
        benchmark::DoNotOptimize(element);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * header.size()));
}

// What a preset header read does now: the checked parse and the JUCE element built from it.
void ProjectReaderToJuceElement(benchmark::State& state)
{
    const std::string& header = Header();
    for (auto _ : state)
    {
        auto element = Morvane::ParseXmlElement(header);
        benchmark::DoNotOptimize(element);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * header.size()));
}

// The parse alone, into the RapidXml tree that LoadXmlFile hands out.
void ProjectReaderTree(benchmark::State& state)
{
    const std::string& header = Header();
    const auto document = std::make_unique<rapidxml::xml_document<char>>();
    std::string text;
    for (auto _ : state)
    {
        const bool parsed = Morvane::ParseXml(header, *document, text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * header.size()));
}

BENCHMARK(JuceParser)->Unit(benchmark::kMicrosecond);
BENCHMARK(ProjectReaderToJuceElement)->Unit(benchmark::kMicrosecond);
BENCHMARK(ProjectReaderTree)->Unit(benchmark::kMicrosecond);

} // namespace
