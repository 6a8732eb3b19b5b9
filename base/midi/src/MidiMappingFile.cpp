// The "midi.prefs" file of MorvaneMidiManager: the channel filter and the controller and
// note mappings, shared by all instances of the plug-in.

#include "base/core/Log.h"
#include "base/files/XmlFile.h"
#include "base/midi/MorvaneMidiManager.h"

#include "base/files/MorvanePresetFiles.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace Morvane {

namespace {

using XmlNode = rapidxml::xml_node<char>;

constexpr const char* kLogCategory = "description";
constexpr std::string_view kRootTag = "MorvaneMidiMapping";

bool HasName(const XmlNode& node, std::string_view name)
{
    // Compares by stored length, so the match does not depend on the parsed name ending in a zero
    // byte.
    return std::string_view(node.name(), node.name_size()) == name;
}

// The attribute as a decimal integer (blanks around it allowed); nullopt when absent or not
// a number (a lenient conversion would read "abc" as 0 and map controller 0).
std::optional<int> ReadInt(const XmlNode& element, const char* name)
{
    const auto* attribute = element.first_attribute(name);
    if (attribute == nullptr)
        return std::nullopt;
    std::string_view text(attribute->value(), attribute->value_size());
    while (!text.empty() && juce::CharacterFunctions::isWhitespace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && juce::CharacterFunctions::isWhitespace(text.back()))
        text.remove_suffix(1);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    // Nine digits at most keep the value at or below 999,999,999, so the sum below cannot overflow
    // an int. Leading zeros count as digits too. A lone sign leaves nothing here and is refused.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        // For "-74" the sign is already gone: 0 becomes 7, then 74, and the return gives -74. A
        // second sign, as in "+-7", fails the digit test above.
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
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

// Adds to the tables instead of replacing them: mappings that the file does not mention stay in
// force.
bool MorvaneMidiManager::LoadMapping(const juce::File& file)
{
    std::string reason;
    if (ReadMapping(file, reason))
        return true;
    MORVANE_LOG(kLogCategory, kLogWarning, "no MIDI mapping read from ", file.getFullPathName().toStdString(), ": ",
                reason);
    return false;
}

// Each failing return comes before the channel or the tables are touched, so a refused file leaves
// the current assignments as they were. The unsaved flag is not changed on either path.
bool MorvaneMidiManager::ReadMapping(const juce::File& file, std::string& reason)
{
    const std::string path = file.getFullPathName().toStdString();
    std::string bytes;
    if (!PresetFiles::ReadFileBytes(file, bytes, kXmlMaxBytes))
    {
        reason = "missing, unreadable or too long";
        return false;
    }
    // A rapidxml document carries its first memory pool inside the object, which makes it too
    // bulky to put on the stack comfortably.
    const auto document = std::make_unique<rapidxml::xml_document<char>>();
    std::string text;
    if (!ParseXml(bytes, *document, text, &reason))
        return false;
    const XmlNode& root = *document->first_node();
    if (!HasName(root, kRootTag))
    {
        reason = "not a MIDI mapping file (root " + std::string(root.name(), root.name_size()) + ")";
        return false;
    }

    // Everything is read before the tables change. The replacement rules of the single
    // operations hold for the whole file: the last entry of a controller number or of a
    // parameter wins; entries of one note keep the file's order.
    std::vector<std::pair<int, int>> controllers;   // controller, parameter id
    std::vector<std::pair<int, int>> notes;         // note, parameter id
    int skipped = 0;
    for (const XmlNode* child = root.first_node(); child != nullptr; child = child->next_sibling())
    {
        // Comments and text between the elements are nodes too and carry no mapping.
        if (child->type() != rapidxml::node_element)
            continue;
        if (HasName(*child, "CC"))
        {
            // An absent or malformed number becomes -1, which fails the range check, so the entry
            // is counted as skipped and never reaches controller 0.
            const int controller = ReadInt(*child, "cc_number").value_or(-1);
            const int parameterId = ReadInt(*child, "param_number").value_or(-1);
            if (IsMidiNumber(controller) && IsParameterId(parameterId))
                controllers.emplace_back(controller, parameterId);
            else
                ++skipped;
        }
        else if (HasName(*child, "Note"))
        {
            const int note = ReadInt(*child, "note_number").value_or(-1);
            // The file holds the parameter as an offset from the first pad's id: 0 is the first
            // pad, 15 the sixteenth. SaveMapping subtracts the same base, so both must change
            // together.
            const int parameterId = ReadInt(*child, "prog_number").value_or(-1) + kPadParameterBase;
            if (IsMidiNumber(note) && IsParameterId(parameterId))
                notes.emplace_back(note, parameterId);
            else
                ++skipped;
        }
    }
    if (skipped > 0)
        MORVANE_LOG(kLogCategory, kLogWarning, "skipped ", skipped, " MIDI mapping entries out of range in ", path);

    // A missing, malformed or out-of-range channel, such as 17, gives 0.
    const int channel = ReadInt(root, "channel").value_or(0);
    m_channel = channel >= 0 && channel <= 16 ? channel : 0;

    // Later entries overwrite earlier ones. If entries 0 and 1 map notes 60 and 62 to the same
    // parameter, index 1 remains and only note 62 is added below.
    std::map<int, std::size_t> lastNoteOfParameter;   // parameter id -> index in notes
    for (std::size_t i = 0; i < notes.size(); ++i)
        lastNoteOfParameter[notes[i].second] = i;
    // One write covers the whole file, so a reader does not meet a table with only part of its
    // entries applied.
    m_tables.Write([&](MidiMappingCopy& copy) {
        for (const auto& [controller, parameterId] : controllers)
        {
            // A multimap would keep both entries, so the old ones of this number must go first.
            // With controller 7 listed for two parameters, the second one stays.
            copy.controllerMap.erase(controller);
            copy.controllerMap.emplace(controller, parameterId);
        }
        // Drops the old notes of just those parameters the file assigns; this has to precede the
        // inserts, or it would remove the new entries as well.
        std::erase_if(copy.noteMap,
                      [&](const auto& entry) { return lastNoteOfParameter.count(entry.second) != 0; });
        // Going through the list in file order matters: a multimap puts a new entry after those
        // with an equal key, so parameters sharing a note keep their sequence.
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (lastNoteOfParameter[notes[i].second] == i)
                copy.noteMap.emplace(notes[i].first, notes[i].second);
    });
    // Called after the write, so a callback that reads the tables finds the new notes. A file with
    // controllers alone does not trigger it.
    if (!notes.empty() && OnNoteMappingChanged)
        OnNoteMappingChanged();
    return true;
}

void MorvaneMidiManager::SetDefaultMapping()
{
    SetChannel(kDefaultChannel);
    m_unsavedChanges = true;
    m_tables.Write([](MidiMappingCopy& copy) {
        copy.controllerMap.clear();
        copy.noteMap.clear();
        // Pad index 0 gets note 60 and index 15 gets note 75, each with the parameter id at the
        // same distance from the pad base.
        for (int pad = 0; pad < kPadCount; ++pad)
            copy.noteMap.emplace(kDefaultFirstPadNote + pad, kPadParameterBase + pad);
    });
    if (OnNoteMappingChanged)
        OnNoteMappingChanged();
}

MorvaneMidiManager::MappingFileLoad MorvaneMidiManager::LoadMappingOrDefault(const juce::File& file)
{
    MappingFileLoad result;
    std::string reason;
    if (ReadMapping(file, reason))
        return result;
    const std::string path = file.getFullPathName().toStdString();
    // A link is not the user's file itself: it is set aside like any other entry.
    const bool present = file.existsAsFile() || file.isSymbolicLink();
    // The defaults go into use before any file is moved or written, so the pads have notes even if
    // both disk steps fail.
    SetDefaultMapping();
    if (present)
    {
        // A free name is needed because a rename may replace an existing file, which would lose an
        // earlier backup.
        const juce::File backup = file.getSiblingFile(file.getFileName() + ".broken").getNonexistentSibling();
        std::error_code code;
        // The overload with an error code reports failure through it instead of throwing.
        std::filesystem::rename(path, backup.getFullPathName().toStdString(), code);
        if (code)
        {
            // The next save must not write over a file that could not be kept.
            m_unsavedChanges = false;
            result.outcome = MappingFileOutcome::kDefaultOnly;
            MORVANE_LOG(kLogCategory, kLogError, "MIDI mapping file ", path, " not read (", reason,
                        ") and not set aside: the default mapping plays the pads until it is mended");
            return result;
        }
        result.backup = backup;
        MORVANE_LOG(kLogCategory, kLogError, "MIDI mapping file ", path, " not read (", reason, "): kept as ",
                    backup.getFullPathName().toStdString(), "; the default mapping plays the pads");
    }
    if (!SaveMapping(file))
    {
        // SetDefaultMapping raised this flag and the failed save left it raised. If a broken file
        // was moved first, the result still names its backup, although the outcome is
        // kDefaultOnly.
        m_unsavedChanges = false;
        result.outcome = MappingFileOutcome::kDefaultOnly;
        return result;
    }
    // Relies on the state noted before the rename; by now the file exists in both cases.
    result.outcome = present ? MappingFileOutcome::kBrokenReplaced : MappingFileOutcome::kDefaultWritten;
    if (!present)
        MORVANE_LOG(kLogCategory, kLogNotice, "no MIDI mapping file: wrote the default one to ", path);
    return result;
}

bool MorvaneMidiManager::SaveMapping(const juce::File& file)
{
    // Passing the bare pointer works because the view covers a whole string literal, which ends in
    // a zero byte.
    juce::XmlElement root(kRootTag.data());
    root.setAttribute("channel", m_channel);
    {
        // The braces end the read scope once the entries are copied into the XML, so it is not
        // held during the disk write.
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
            // Undoes the offset ReadMapping adds: the third pad is written as 2.
            element->setAttribute("prog_number", parameterId - kPadParameterBase);
        }
    }
    // Through our own atomic write: the element's own file write takes a disk that filled up
    // on its last bytes for a success.
    const bool written = PresetFiles::WriteFileAtomically(file, [&root](juce::OutputStream& out) {
        root.writeTo(out);
        return true;
    });
    if (!written)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "could not write ", file.getFullPathName().toStdString());
        return false;
    }
    // Cleared only after a successful write; a failed save leaves the flag as it was, so pending
    // changes still count as unsaved.
    m_unsavedChanges = false;
    return true;
}

} // namespace Morvane
