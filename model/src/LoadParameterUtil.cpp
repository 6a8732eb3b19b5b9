/*
 * Reads parameter descriptions from an XML file into a map keyed by id, with the caller's resolver
 * turning id names into numbers. LoadXML gathers the shared item lists first and then hands each
 * "param" element to ReadParam, which stores one description or a numbered run. Helpers report bad
 * attributes by throwing, and LoadXML turns that into a log entry, an error text and false. An
 * unknown id only skips its element, while missing id attributes end the read.
 */
#include "model/LoadParameterUtil.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/files/NumberText.h"
#include "base/files/XmlFile.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Morvane::LoadParameterUtil {

namespace {

using XmlNode = rapidxml::xml_node<char>;

// Where the faults of a file are reported from, as they read in their texts.
constexpr const char* kSource = "loadparameterutil";
constexpr const char* kLogCategory = "gui";

template <class... Pieces>
void Log(int level, const Pieces&... pieces)
{
    CSingleton<CLog>::GetInstance()->LogArgs(kLogCategory, level, pieces...);
}

// The attribute's text, or null when the element has none.
const rapidxml::xml_attribute<char>* Find(const XmlNode& element, const char* name)
{
    return element.first_attribute(name);
}

// The view points into the parsed document and is valid only as long as that lives.
std::string_view Text(const rapidxml::xml_attribute<char>& attribute)
{
    return {attribute.value(), attribute.value_size()};
}

juce::String JuceText(const rapidxml::xml_attribute<char>& attribute)
{
    return juce::String::fromUTF8(attribute.value(), static_cast<int>(attribute.value_size()));
}

std::string_view Required(const XmlNode& element, const char* name)
{
    const auto* attribute = Find(element, name);
    // The dereference below relies on this call throwing when the attribute is missing.
    ThrowAttributeRequired(attribute, kSource, __LINE__, name);
    return Text(*attribute);
}

[[noreturn]] void ThrowNotANumber(const char* name)
{
    throw CException(std::string("Attribute (") + name + ") is not a number", kSource, __LINE__);
}

// An optional float attribute; a text that is no finite number fails the file.
bool ReadFloat(const XmlNode& element, const char* name, float& value)
{
    const auto* attribute = Find(element, name);
    // An absent attribute leaves value alone, so whatever the caller put there serves as the
    // default.
    if (attribute == nullptr)
        return false;
    if (!ParseFloat(Text(*attribute), value) || !std::isfinite(value))
        ThrowNotANumber(name);
    return true;
}

bool ReadInt(const XmlNode& element, const char* name, int& value)
{
    const auto* attribute = Find(element, name);
    if (attribute == nullptr)
        return false;
    if (!ParseInt(Text(*attribute), value))
        ThrowNotANumber(name);
    return true;
}

// Inside 0-limit, else the file fails.
int ReadCount(const XmlNode& element, const char* name, int limit)
{
    int value = 0;
    // Without the attribute the count stays 0, which is within the limit.
    ReadInt(element, name, value);
    if (value < 0 || value > limit)
        throw CException(std::string("Attribute (") + name + ") out of range", kSource, __LINE__);
    return value;
}

// The mapping's bounds: a text that is no number counts 0.
float ReadBound(const XmlNode& element, const char* name, float absent)
{
    const auto* attribute = Find(element, name);
    if (attribute == nullptr)
        return absent;
    float value = 0.0f;
    return ParseFloat(Text(*attribute), value) && std::isfinite(value) ? value : 0.0f;
}

struct ItemList
{
    juce::StringArray values;
    juce::StringArray texts;
};

// The "item" children of an element; a value-less item's value counts the value-less items
// before it.
void ReadItems(const XmlNode& parent, ItemList& list)
{
    // Three items with no value, "7" and no value get "0", "7" and "1": the explicit one does not
    // advance the counter.
    int counter = 0;
    for (const XmlNode* item = parent.first_node("item"); item != nullptr; item = item->next_sibling("item"))
    {
        const auto* text = Find(*item, "text");
        ThrowAttributeRequired(text, kSource, __LINE__, "text");
        const auto* value = Find(*item, "value");
        list.texts.add(JuceText(*text));
        list.values.add(value != nullptr ? JuceText(*value) : juce::String(counter++));
    }
}

using ItemLists = std::map<std::string, ItemList, std::less<>>;

// The block of the data attributes ("datasize" zero bytes, or the bytes of "data" cut or
// padded to "datasize"); none without them. Read before anything is stored, so that a bad
// size stores nothing.
std::optional<juce::MemoryBlock> ReadData(const XmlNode& element)
{
    const auto* dataText = Find(element, "data");
    const bool sized = Find(element, "datasize") != nullptr;
    if (!sized && dataText == nullptr)
        return std::nullopt;
    const int size = sized ? ReadCount(element, "datasize", kMaxDataBytes) : 0;
    juce::MemoryBlock block;
    if (dataText != nullptr)
    {
        const std::string_view bytes = Text(*dataText);
        const std::size_t length = sized ? static_cast<std::size_t>(size) : bytes.size();
        // The block is zeroed first, so text shorter than the size is padded: "ab" with size 4
        // gives a, b and two zero bytes, and with size 1 only a.
        block.setSize(length, true);
        block.copyFrom(bytes.data(), 0, std::min(length, bytes.size()));
    }
    else
    {
        block.setSize(static_cast<std::size_t>(size), true);
    }
    return block;
}

// Stores the definition unless the id has one; the data block goes to the id's entry either way.
void Insert(std::map<int, ParameterDescription>& out, const ParameterDescription& description,
            const std::optional<juce::MemoryBlock>& data)
{
    // emplace returns the entry already there when the id is taken. A repeated id thus keeps its
    // first name and mapping, but a later data block still replaces the data.
    ParameterDescription& entry = out.emplace(description.id, description).first->second;
    if (data.has_value())
    {
        entry.kind = ParameterDescription::kDataParameter;
        entry.data = *data;
    }
}

// One "param": false ends the file's read.
bool ReadParam(const XmlNode& element, const ItemLists& lists, std::map<int, ParameterDescription>& out,
               const IdResolver& resolver)
{
    ParameterDescription description;
    description.defaultValue = 0.0f;

    if (const XmlNode* listReference = element.first_node("item_list"))
    {
        const std::string_view name = Required(*listReference, "name");
        // A name that matches no list is not an error: the parameter is still marked as a list,
        // just without items from it.
        if (const auto found = lists.find(name); found != lists.end())
        {
            description.itemValues = found->second.values;
            description.itemTexts = found->second.texts;
        }
        description.list = true;
    }
    ItemList own;
    ReadItems(element, own);
    // The element's own items are appended after those of the shared list, so both can be used
    // together.
    if (!own.texts.isEmpty())
    {
        description.itemValues.addArray(own.values);
        description.itemTexts.addArray(own.texts);
        description.list = true;
    }

    float resetable = 0.0f;
    // Any number above 0 counts as true; without the attribute the description's own default
    // stays.
    if (ReadFloat(element, "resetable", resetable))
        description.resetable = resetable > 0.0f;
    ReadFloat(element, "resetvalnorm", description.resetValue);
    ReadFloat(element, "defaultvalnorm", description.defaultValue);
    int singleId = 0;
    if (ReadInt(element, "singleid", singleId))
        description.singleId = singleId;

    const std::string_view name = Required(element, "name");
    description.name = juce::String::fromUTF8(name.data(), static_cast<int>(name.size()));
    description.mapping = MappingTools::Mapping(ReadBound(element, "mapping-min", 0.0f),
                                                ReadBound(element, "mapping-max", 1.0f), "linear");

    const auto* paramId = Find(element, "paramid");
    const auto* fromParamId = Find(element, "from_paramid");
    const auto* count = Find(element, "nb_paramid");
    // Ids come either from "paramid" alone or from "from_paramid" together with "nb_paramid". With
    // neither form complete the whole read stops.
    if (paramId == nullptr && (fromParamId == nullptr || count == nullptr))
    {
        Log(kLogNotice, "[XML] Error in param ids for node ", name);
        return false;
    }
    const std::optional<juce::MemoryBlock> data = ReadData(element);
    // "paramid" wins when both forms are present, and the run attributes are then ignored.
    const int run = paramId != nullptr ? 1 : ReadCount(element, "nb_paramid", kMaxParameterRun);
    const std::string idName(Text(paramId != nullptr ? *paramId : *fromParamId));
    const int id = resolver(idName);
    // Only this element is dropped; returning true lets the read go on with the next.
    if (id < 0)
    {
        Log(kLogError, "[XML] Unknown param id ", idName, " for node ", name, ": skipped");
        return true;
    }
    if (paramId != nullptr)
    {
        description.id = id;
        Insert(out, description, data);
        return true;
    }
    // Kept apart because description.name is overwritten in each pass.
    const juce::String baseName = description.name;
    // Names count from 1 while ids start at the resolved one: "Step" at id 100 with a count of 3
    // gives Step1 at 100, Step2 at 101 and Step3 at 102. A count of 0 stores nothing.
    for (int i = 1; i <= run; ++i)
    {
        description.id = id + i - 1;
        description.name = baseName + juce::String(i);
        Insert(out, description, data);
    }
    return true;
}

bool CanOpen(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return in.is_open();
}

} // namespace

bool LoadXML(const std::string& path, std::map<int, ParameterDescription>& out, const IdResolver& resolver,
             std::string* error)
{
    // Emptied before anything can fail, so the map never mixes in results of an earlier call.
    out.clear();
    if (!CanOpen(path))
    {
        Log(kLogError, "[XML] File not existing ", path);
        if (error != nullptr)
            *error = "File not existing " + path;
        return false;
    }
    Log(kLogNotice, "[XML] Parse file ", path);

    try
    {
        const auto document = std::make_unique<rapidxml::xml_document<char>>();
        // rapidxml nodes point into the parsed buffer instead of copying it, so this string has to
        // stay unchanged while the document is in use.
        std::string text;
        const XmlNode* root = LoadXmlFile(path, *document, text);
        if (root == nullptr)
        {
            Log(kLogError, kSource, ':', 230, " [ ", "Morvane::LoadParameterUtil::LoadXML", " ] ",
                " Error on opening XML document ", path);
            // Caught at the end of this function, which fills in the error text and returns false.
            throw CException("Node (" + std::string("rootnode") + ") required not defined ", kSource, __LINE__);
        }

        ItemLists lists;
        // All lists are read before the first parameter, so a parameter may refer to a list that
        // comes later in the file.
        for (const XmlNode* list = root->first_node("item_list"); list != nullptr; list = list->next_sibling("item_list"))
        {
            const std::string_view name = Required(*list, "name");
            // Checked before the entry is created; otherwise the items of both lists would run
            // together under one name.
            if (lists.find(name) != lists.end())
                throw CException("Duplicated Item List name " + std::string(name), kSource, __LINE__);
            ReadItems(*list, lists[std::string(name)]);
        }

        for (const XmlNode* param = root->first_node("param"); param != nullptr; param = param->next_sibling("param"))
            if (!ReadParam(*param, lists, out, resolver))
            {
                if (error != nullptr)
                    *error = "Error in param ids";
                return false;
            }
    }
    catch (const std::exception& e)
    {
        // Parameters stored before the failure remain in out, so false does not mean that the map
        // is empty.
        Log(kLogError, "[XML] Error on parse file ", path);
        if (error != nullptr)
            *error = e.what();
        return false;
    }
    Log(kLogNotice, "[XML] Parse file OK");
    return true;
}

} // namespace Morvane::LoadParameterUtil
