// The "midi.prefs" file of MorvaneMidiManager: the channel filter and the controller and
// note mappings, shared by all instances of the plug-in.

#include "base/Log.h"
#include "base/MorvaneMidiManager.h"

#include <optional>
#include <string>

namespace Morvane {

namespace {

constexpr const char* kLogCategory = "description";
constexpr const char* kRootTag = "MorvaneMidiMapping";

// The attribute as a decimal integer; nullopt when absent or not a number (a lenient
// conversion would read "abc" as 0 and map controller 0).
std::optional<int> ReadInt(const juce::XmlElement& element, const char* name)
{
    if (!element.hasAttribute(name))
        return std::nullopt;
    const juce::String text = element.getStringAttribute(name).trim();
    // The sign is taken off for the digit check only; the conversion below still sees it. "-5"
    // gives -5, while "--5" leaves "-5" to check and is refused.
    const juce::String digits = text.startsWithChar('-') || text.startsWithChar('+') ? text.substring(1) : text;
    // Nine digits reach at most 999999999, which fits a 32-bit int, so the conversion cannot
    // overflow. Longer texts are refused, even those with leading zeros.
    if (digits.isEmpty() || digits.length() > 9 || !digits.containsOnly("0123456789"))
        return std::nullopt;
    return text.getIntValue();
}

bool IsMidiNumber(int value)
{
    return value >= 0 && value <= 127;
}

bool IsParameterId(int value)
{
    return value >= 0 && value <= MorvaneMidiManager::kMaxParameterId;
}

} // namespace

// Returns false when the file cannot be parsed or has another root tag, and in both cases leaves
// the channel and the tables alone. Skipped entries do not change the result: a file with bad
// entries still returns true. The maps are not cleared here, so entries are merged into what the
// copy already holds.
bool MorvaneMidiManager::LoadMapping(const juce::File& file)
{
    const std::unique_ptr<juce::XmlElement> root = juce::XmlDocument::parse(file);
    if (root == nullptr)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "no MIDI mapping read from ", file.getFullPathName().toStdString());
        return false;
    }
    if (!root->hasTagName(kRootTag))
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "not a MIDI mapping file (root ", root->getTagName().toStdString(),
                    "): ", file.getFullPathName().toStdString());
        return false;
    }

    // A missing, malformed or out-of-range channel becomes 0; "17", for example, is read as 17 and
    // then replaced.
    const int channel = ReadInt(*root, "channel").value_or(0);
    m_channel = channel >= 0 && channel <= 16 ? channel : 0;

    // One write for the whole file; within it the same replacement rules as the single
    // operations, so the last entry of a controller number or of a parameter wins.
    bool noteMappingChanged = false;
    m_tables.Write([&](MidiMappingCopy& copy) {
        for (const auto* child : root->getChildIterator())
        {
            if (child->hasTagName("CC"))
            {
                // The -1 for a missing or unreadable attribute lies outside both ranges, so the
                // check below drops the entry.
                const int controller = ReadInt(*child, "cc_number").value_or(-1);
                const int parameterId = ReadInt(*child, "param_number").value_or(-1);
                if (!IsMidiNumber(controller) || !IsParameterId(parameterId))
                {
                    MORVANE_LOG(kLogCategory, kLogWarning, "skipped MIDI mapping entry: ",
                                child->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                    .toStdString());
                    continue;
                }
                // The erase is needed because emplace does not replace an existing entry. After it
                // the number has exactly one mapping, the one from the later element.
                copy.controllerMap.erase(controller);
                copy.controllerMap.emplace(controller, parameterId);
            }
            else if (child->hasTagName("Note"))
            {
                const int note = ReadInt(*child, "note_number").value_or(-1);
                // The file stores the pad's number relative to kPadParameterBase; SaveMapping
                // subtracts the same base, so the two must change together.
                const int parameterId = ReadInt(*child, "prog_number").value_or(-1) + kPadParameterBase;
                if (!IsMidiNumber(note) || !IsParameterId(parameterId))
                {
                    MORVANE_LOG(kLogCategory, kLogWarning, "skipped MIDI mapping entry: ",
                                child->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                    .toStdString());
                    continue;
                }
                // Here the parameter is what must be unique, not the key: whichever note led to it
                // before is dropped. If notes 36 and then 40 name the same parameter, 40 remains.
                std::erase_if(copy.noteMap, [parameterId](const auto& entry) { return entry.second == parameterId; });
                copy.noteMap.emplace(note, parameterId);
                noteMappingChanged = true;
            }
        }
    });
    // Called after the write has returned and once per file, however many notes it held. A file
    // with controller entries alone does not trigger it, and the callback may be unset.
    if (noteMappingChanged && OnNoteMappingChanged)
        OnNoteMappingChanged();
    return true;
}

void MorvaneMidiManager::SaveMapping(const juce::File& file)
{
    juce::XmlElement root(kRootTag);
    root.setAttribute("channel", m_channel);
    {
        // The inner block ends the read scope before the file is written, so the tables are not
        // held during disk access.
        MidiMappingTables::ReadScope copy(m_tables);
        for (const auto& [controller, parameterId] : copy->controllerMap)
        {
            auto* element = root.createNewChildElement("CC");
            element->setAttribute("cc_number", controller);
            element->setAttribute("param_number", parameterId);
        }
        for (const auto& [note, parameterId] : copy->noteMap)
        {
            auto* element = root.createNewChildElement("Note");
            element->setAttribute("note_number", note);
            element->setAttribute("prog_number", parameterId - kPadParameterBase);
        }
    }
    // The caller gets no result; a failed write shows up in the log alone.
    if (!root.writeTo(file))
        MORVANE_LOG(kLogCategory, kLogWarning, "could not write ", file.getFullPathName().toStdString());
}

} // namespace Morvane
