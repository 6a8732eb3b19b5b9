// The MIDI configuration file: the configurations as XML, one "assignment" element per
// assigned slot, and the name of the current one.

#include "ui/skin/MidiConfigManager.h"
#include "ui/skin/XmlDocumentRoot.h"
#include "ui/skin/PreferencesManager.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/files/XmlFile.h"

#include <rapidxml/rapidxml_print.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace Morvane::JuceMorvaneLib {

namespace {

using Node = rapidxml::xml_node<char>;
using Document = rapidxml::xml_document<char>;

constexpr const char* kDescription = "description";

const char* Copy(Document& document, const std::string& text)
{
    return document.allocate_string(text.c_str(), text.size() + 1);
}

void AppendAttribute(Document& document, Node* node, const char* name, const std::string& value)
{
    node->append_attribute(document.allocate_attribute(name, Copy(document, value), 0, value.size()));
}

// The texts a large file repeats, made once: the decimal numbers up to 255 and the printed
// normalised bound of every 8-bit MIDI value (the bound's low 8 bits are all it depends on).
struct PrintedTables
{
    std::array<std::string, 256> numbers;
    std::array<std::string, 256> bounds;

    PrintedTables()
    {
        for (int i = 0; i < 256; ++i)
        {
            numbers[static_cast<std::size_t>(i)] = std::to_string(i);
            char text[64];
            std::snprintf(text, sizeof(text), "%f", static_cast<double>(DeclarativeUI::MidiValueToNormalized(i)));
            bounds[static_cast<std::size_t>(i)] = text;
        }
    }
};

const PrintedTables& Tables()
{
    static const PrintedTables tables;
    return tables;
}

// An attribute whose value lives as long as the process.
void AppendStatic(Document& document, Node* node, const char* name, const std::string& value)
{
    node->append_attribute(document.allocate_attribute(name, value.c_str(), 0, value.size()));
}

// A decimal integer read as the C library's atoi reads one (blanks, a sign, digits up to the
// first other character; none give 0), held to the int range; `absent` without the attribute.
int IntegerAttribute(const Node* node, const char* name, int absent)
{
    const auto* attribute = node->first_attribute(name);
    if (attribute == nullptr)
        return absent;
    const long value = std::strtol(attribute->value(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// A normalised bound held to 0..1; the default when absent or when the text is no number.
float BoundAttribute(const Node* node, const char* name, float fallback)
{
    const auto* attribute = node->first_attribute(name);
    if (attribute == nullptr)
        return fallback;
    char* end = nullptr;
    const double value = std::strtod(attribute->value(), &end);
    if (end == attribute->value() || std::isnan(value))
        return fallback;
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

} // namespace

bool MidiConfigManager::SaveMIDIConfigs(const std::string& path, const std::string& filter)
{
    try
    {
        auto document = std::make_unique<Document>();
        Node* root = CreateXmlDocumentRoot(document.get());
        if (root == nullptr)
        {
            MORVANE_LOG("midi", kLogError, " Error on opening XML document.");
            return false;
        }
        Node* current = document->allocate_node(rapidxml::node_element, "defaultmidiconfig");
        AppendAttribute(*document, current, "name", m_currentName);
        root->append_node(current);
        std::string text;
        rapidxml::print(std::back_inserter(text), *document);
        // The configurations go in before the root's end tag, each printed at the root's
        // children's indentation from a pool used again for the next one: a file of every slot
        // assigned holds a tree of some 16 MB at once otherwise.
        const std::size_t end = text.rfind("</rootnode>");
        if (end == std::string::npos)
            throw std::logic_error("no end tag of rootnode");
        std::string configs;
        // At most about a hundred bytes an assignment written: one allocation for the whole text.
        std::size_t room = 0;
        for (const MidiConfigRecord& record : m_configs)
            if (filter.empty() || record.Name() == filter)
                room += 64 + 112 * static_cast<std::size_t>(std::count_if(
                                      record.assignments.begin(), record.assignments.end(),
                                      [](const MidiCCAssignment& slot) { return slot.assigned && slot.paramId != -1; }));
        configs.reserve(room);
        auto pool = std::make_unique<Document>();
        const PrintedTables& tables = Tables();
        const auto number = [&](int value) -> const std::string& { return tables.numbers[static_cast<std::size_t>(value)]; };
        for (const MidiConfigRecord& record : m_configs)
        {
            const std::string name = record.Name();
            if (!filter.empty() && name != filter)
                continue;
            pool->clear();
            Node* config = pool->allocate_node(rapidxml::node_element, "midiconfig");
            AppendAttribute(*pool, config, "name", name);
            pool->append_node(config);
            for (int index = 0; index < kNbAssignableControllers; ++index)
            {
                const MidiCCAssignment& slot = record.assignments[static_cast<std::size_t>(index)];
                if (!slot.assigned || slot.paramId == -1)
                    continue;
                Node* assignment = pool->allocate_node(rapidxml::node_element, "assignment");
                AppendStatic(*pool, assignment, "controller", number(index % kNbControllersPerChannel));
                AppendStatic(*pool, assignment, "channel", number(index / kNbControllersPerChannel));
                AppendAttribute(*pool, assignment, "paramid", std::to_string(slot.paramId));
                // MidiValueToNormalized reads the low 8 bits only.
                AppendStatic(*pool, assignment, "min", tables.bounds[static_cast<std::size_t>(slot.min & 0xFF)]);
                AppendStatic(*pool, assignment, "max", tables.bounds[static_cast<std::size_t>(slot.max & 0xFF)]);
                AppendStatic(*pool, assignment, "isrelative", number(slot.isRelative == 1 ? 1 : 0));
                config->append_node(assignment);
            }
            rapidxml::internal::print_node(std::back_inserter(configs), config, 0, 1);
        }
        text.insert(end, configs);
        // Through a new file and a rename: a failed write keeps the previous file.
        const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
        const bool written = !path.empty() && PresetFiles::WriteFileAtomically(file, [&](juce::OutputStream& out) {
            return out.write(text.data(), text.size());
        });
        if (!written)
            MORVANE_LOG("midi", kLogError, " Failed to save midi config pref on file ", path);
        return written;
    }
    catch (const std::exception& error)
    {
        CSingleton<CLog>::GetInstance()->LogArgs(kDescription, kLogError, "[XML] Error on write midi config file ",
                                                 path, " : ", error.what());
    }
    catch (...)
    {
        CSingleton<CLog>::GetInstance()->LogArgs(kDescription, kLogError, "[XML] Error on write midi config file ",
                                                 path);
    }
    return false;
}

bool MidiConfigManager::LoadMIDIConfigs(const std::string& path)
{
    try
    {
        auto document = std::make_unique<Document>();
        std::string text;
        std::string error;
        const Node* root = LoadXmlFile(path, *document, text, &error);
        if (root == nullptr)
        {
            // A parse failure leaves the document empty; a file without "rootnode" does not.
            if (!error.empty() && document->first_node() == nullptr)
            {
                CSingleton<CLog>::GetInstance()->LogArgs(kDescription, kLogError,
                                                         "[XML] Error on parse midi config file ", path, " : ", error);
                return false;
            }
            MORVANE_LOG("midi", kLogError, " Error on opening XML file : filename_plug_prefmidi = ", path);
            return false;
        }
        // Counted before any record is made: a record takes 41.7 KB however short its element.
        std::size_t count = 0;
        for (const Node* config = root->first_node("midiconfig"); config != nullptr;
             config = config->next_sibling("midiconfig"))
            if (++count > kMaxMidiConfigsInFile)
            {
                MORVANE_LOG("midi", kLogError, " MIDI configuration file refused, more than ", kMaxMidiConfigsInFile,
                            " configurations: ", path);
                return false;
            }

        // The whole file into records of its own first: the store changes only once every
        // part of the file has been read. A name met again replaces its first record, as
        // storing each in turn would.
        std::vector<MidiConfigRecord> staged;
        staged.reserve(count);
        std::unordered_map<std::string, std::size_t> stagedIndex;
        auto record = std::make_unique<MidiConfigRecord>();
        std::size_t skipped = 0;
        int firstController = 0;
        int firstChannel = 0;
        for (const Node* config = root->first_node("midiconfig"); config != nullptr;
             config = config->next_sibling("midiconfig"))
        {
            const auto* name = config->first_attribute("name");
            if (name == nullptr)
            {
                MORVANE_LOG("midi", kLogError, " MIDI configuration without a name in ", path);
                return false;
            }
            *record = MidiConfigRecord();
            // Stored, and looked up, under the cut name, so loading a file twice adds nothing.
            record->SetName(name->value());
            for (const Node* assignment = config->first_node("assignment"); assignment != nullptr;
                 assignment = assignment->next_sibling("assignment"))
            {
                const int controller = IntegerAttribute(assignment, "controller", -1);
                const int channel = IntegerAttribute(assignment, "channel", -1);
                if (controller < 0 || controller >= kNbControllersPerChannel || channel < 0 || channel >= kNbChannels)
                {
                    if (skipped++ == 0)
                    {
                        firstController = controller;
                        firstChannel = channel;
                    }
                    continue;
                }
                MidiCCAssignment& slot = record->assignments[GetControllerIndex(controller, channel)];
                slot.assigned = true;
                slot.paramId = IntegerAttribute(assignment, "paramid", -1);
                slot.min = DeclarativeUI::NormalizedToMidiValue(BoundAttribute(assignment, "min", 0.0f)) & 0xFF;
                slot.max = DeclarativeUI::NormalizedToMidiValue(BoundAttribute(assignment, "max", 1.0f)) & 0xFF;
                slot.isRelative = IntegerAttribute(assignment, "isrelative", 0) == 1 ? 1 : 0;
            }
            const auto [at, added] = stagedIndex.try_emplace(record->Name(), staged.size());
            if (added)
                staged.push_back(*record);
            else
                staged[at->second] = *record;
        }
        const Node* current = root->first_node("defaultmidiconfig");
        if (current == nullptr)
            throw CException("Node (defaultmidiconfig) required not defined ", __FILE__, __LINE__);
        const auto* currentName = current->first_attribute("name");
        ThrowAttributeRequired(currentName, __FILE__, __LINE__, "name");
        if (skipped > 0)
            MORVANE_LOG("midi", kLogError, " ", skipped, " assignments skipped in ", path,
                        ", outside the table (the first: controller ", firstController, " on channel ", firstChannel,
                        ")");

        // The store with the file's records, made aside and then swapped in whole.
        std::vector<MidiConfigRecord> configs;
        configs.reserve(m_configs.size() + staged.size());
        configs.assign(m_configs.begin(), m_configs.end());
        std::unordered_map<std::string, std::size_t> index = m_index;
        for (const MidiConfigRecord& read : staged)
        {
            const auto [at, added] = index.try_emplace(read.Name(), configs.size());
            if (added)
                configs.push_back(read);
            else
                configs[at->second] = read;
        }
        m_configs.swap(configs);
        m_index.swap(index);
        SetCurrentConfig(currentName->value());
        return true;
    }
    catch (const std::exception& error)
    {
        CSingleton<CLog>::GetInstance()->LogArgs(kDescription, kLogError, "[XML] Error on parse midi config file ",
                                                 path, " : ", error.what());
    }
    catch (...)
    {
        CSingleton<CLog>::GetInstance()->LogArgs(kDescription, kLogError, "[XML] Error on parse midi config file ",
                                                 path);
    }
    return false;
}

} // namespace Morvane::JuceMorvaneLib
