/*
 * Keeps a preset's id, name, attributes and kind in memory in step with its file, and passes model
 * state between that file and the chunk interface. A file holds an "XML" marker, a sized header
 * text, a "DATA" marker, a flag word and the model state; loading walks the same sequence, so the
 * writing and reading halves have to change together. The header can be read or replaced without
 * touching the model state, so neither needs a model. The kind is recorded twice, in two
 * attributes and in the folder the file sits in: ChangeKind moves the file and then sets the
 * attributes, while DeriveKindFromFolder sets the attributes from the path. Edits tell the owner,
 * which may be null, and saving or loading clears the modified flag.
 */
#include "base/presets/MorvanePreset.h"

#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/files/Utf8.h"
#include "base/files/XmlFile.h"

#include <atomic>
#include <cstring>
#include <limits>

namespace Morvane {

using namespace PresetFiles;

namespace {

constexpr const char* kXmlMarker = "XML";
constexpr const char* kDataMarker = "DATA";
constexpr const char* kPresetIdTag = "PresetId";
constexpr const char* kPresetAttributesTag = "PresetAttributes";
constexpr int kCompressionLevel = 9;
// Counted from the file's own folder as level 0, so ten folders are looked at in total.
constexpr int kKindFolderSearchDepth = 10;

// The + 1 writes the terminating 0 byte as well, so "XML" takes 4 bytes and "DATA" takes 5.
void WriteMarker(juce::OutputStream& out, const char* marker)
{
    out.write(marker, std::strlen(marker) + 1);
}

// Shared by WriteFile and RewriteFileHeader so both lay out the front of a file alike. A 200-byte
// header gives 4 + 4 + 200 + 5 = 213 bytes before the flag word, which the caller writes next.
bool WriteHeaderAndMarker(juce::OutputStream& out, const juce::MemoryBlock& header)
{
    WriteMarker(out, kXmlMarker);
    out.writeInt(static_cast<int>(header.getSize()));
    out.write(header.getData(), header.getSize());
    WriteMarker(out, kDataMarker);
    return true;
}

} // namespace

// Tells InflateWhole how much model data to expect. A reader with no data header can't state a
// limit, so its bound carries just the known segment. Otherwise the lambda keeps a reference to
// the reader, so the bound must not outlive it.
PresetFiles::InflateBound DataBound(const MorvanePresetChunkInterface& reader)
{
    if (reader.DataHeaderBytes() == 0)
    {
        PresetFiles::InflateBound bound;
        bound.known = reader.KnownDeflateSegment();
        return bound;
    }
    return { reader.DataHeaderBytes(),
             [&reader](std::span<const std::uint8_t> header) { return reader.MaxDataBytes(header); },
             reader.KnownDeflateSegment() };
}

// The copy has the same owner, id and file as its source; CreateUserCopy gives it an id and file
// of its own.
MorvanePreset::MorvanePreset(const MorvanePreset& other) = default;

// For a file that may already exist: nothing is read here, so the id and attributes are not
// available until ReadHeader or Load has run.
MorvanePreset::MorvanePreset(MorvanePresetManagerInterface* owner, const juce::File& file, const juce::String& tagName)
    : m_owner(owner), m_tagName(tagName), m_fileExtension(file.getFileExtension()), m_file(file)
{
}

// A new user preset, marked modified because nothing is on disk yet. Its path is made from the
// fresh id, for example <root>/User/U_1000.dat, but no file or folder is created. Without a
// library root the file stays empty.
MorvanePreset::MorvanePreset(MorvanePresetManagerInterface* owner, const juce::String& tagName,
                             const juce::String& fileExtension, const juce::File& libraryRoot)
    : m_owner(owner), m_tagName(tagName), m_id(MakeUserId()), m_fileExtension(fileExtension),
      m_libraryRoot(libraryRoot), m_modified(true), m_version(kHeaderVersion)
{
    if (libraryRoot != juce::File())
        m_file = libraryRoot.getChildFile(kUser).getChildFile(m_id + m_fileExtension);
    // These calls notify, so an owner receives this pointer before the constructor has returned
    // and before it can have listed the preset.
    SetAttribute(kFactUser, kUser, true);
    SetAttribute(kDemo, kFalse, true);
}

MorvanePreset::~MorvanePreset() = default;

juce::String MorvanePreset::MakeUserId()
{
    // Two presets made within one millisecond would otherwise share their id and file.
    static std::atomic<juce::int64> s_lastIssued { 0 };
    const juce::int64 now = juce::Time::currentTimeMillis();
    juce::int64 last = s_lastIssued.load();
    juce::int64 next = 0;
    // Takes the clock, or one more than the last id when the clock has not moved on: with 1000
    // issued and the clock still at 1000, the next is 1001. It also keeps rising if the clock is
    // set back. A failed exchange reloads `last`, so the maximum is worked out again against the
    // other thread's value.
    do
        next = std::max(now, last + 1);
    while (!s_lastIssued.compare_exchange_weak(last, next));
    return "U_" + juce::String(next);
}

// Clones this preset, then gives the clone its own id, file and user kind; the source is left
// unchanged. An empty name keeps the source's name. The caller owns the result and gets it even
// when the file could not be copied, so a returned preset does not prove that a file exists.
std::unique_ptr<MorvanePreset> MorvanePreset::CreateUserCopy(MorvanePresetChunkInterface*, const juce::File& folder,
                                                             const juce::String& name)
{
    std::unique_ptr<MorvanePreset> copy = Clone();
    copy->m_id = MakeUserId();
    if (name.isNotEmpty() && name != copy->m_name)
    {
        copy->m_name = name;
        copy->m_modified = true;
        // The owner gets a raw pointer to a preset the caller will own, so the copy has to live as
        // long as the owner may still use it.
        if (m_owner != nullptr)
            m_owner->OnPresetRenamed(copy.get());
    }
    copy->m_file = folder.getChildFile(MakeLegalFileName(copy->GetFileName()));
    copy->m_modified = true;
    copy->SetAttribute(kFactUser, kUser, true);
    copy->SetAttribute(kDemo, kFalse, true);

    // A preset that was never saved has no file yet: the copy gets one when it is saved.
    if (m_file.existsAsFile())
    {
        // The copied file still carries the source's id, name and kind. RewriteFileHeader replaces
        // them from the copy's members, which is why those are all set before this point.
        if (CopyFileReplacing(m_file, copy->m_file))
            copy->RewriteFileHeader();
        else
            MORVANE_LOG(kPresetLog, kLogError, "cannot copy preset ", m_file.getFullPathName());
    }
    return copy;
}

bool MorvanePreset::IsUserPreset() const
{
    return GetAttribute(kFactUser) == kUser;
}

// On failure the modified flag stays as it was and the owner hears nothing. A null chunk interface
// is accepted and gives a file whose data block holds no model state.
bool MorvanePreset::Save(MorvanePresetChunkInterface* chunkInterface, bool notify)
{
    if (!WriteFile(chunkInterface, nullptr))
    {
        MORVANE_LOG(kPresetLog, kLogError, "preset not saved: ", m_file.getFullPathName());
        return false;
    }
    // The owner is called while the modified flag still has its old value; it is cleared
    // afterwards.
    if (notify && m_owner != nullptr)
        m_owner->OnPresetSaved(this);
    m_modified = false;
    return true;
}

// A file that does not exist counts as deleted, so a preset that was never saved gives true.
bool MorvanePreset::DeleteFile()
{
    if (!m_file.existsAsFile())
        return true;
    if (m_file.deleteFile())
        return true;
    MORVANE_LOG(kPresetLog, kLogError, "cannot delete ", m_file.getFullPathName());
    return false;
}

// Unlike Load, this requires a chunk interface. The id, name and attributes are taken from the
// stream, while m_file keeps its path.
bool MorvanePreset::LoadFromStream(MorvanePresetChunkInterface* chunkInterface, juce::InputStream& stream)
{
    if (chunkInterface == nullptr)
        return false;
    return Load(chunkInterface, &stream);
}

// Writes the same bytes as a file would hold, but neither clears the modified flag nor tells the
// owner.
bool MorvanePreset::SaveToStream(MorvanePresetChunkInterface* chunkInterface, juce::OutputStream& stream)
{
    if (chunkInterface == nullptr)
        return false;
    return WriteFile(chunkInterface, &stream);
}

std::unique_ptr<MorvanePreset> MorvanePreset::Clone() const
{
    return std::make_unique<MorvanePreset>(*this);
}

juce::String MorvanePreset::GetFileName() const
{
    return m_id + m_fileExtension;
}

void MorvanePreset::CopyAttributesFrom(const MorvanePreset& other)
{
    if (&other != this)
        m_attributes = other.m_attributes;
}

bool MorvanePreset::IsValid() const
{
    return true;
}

// Compares in one direction: attributes this preset has and the element lacks do not count as a
// difference. A null element or one with another tag gives true, in line with ReadXml, which
// ignores both.
bool MorvanePreset::MatchesXml(const juce::XmlElement* element) const
{
    if (element == nullptr || element->getTagName() != m_tagName)
        return true;
    for (const auto* child : element->getChildIterator())
    {
        if (child->getTagName() == kPresetIdTag)
        {
            if (child->getStringAttribute("ids") != m_id || child->getStringAttribute("name", kUntitled) != m_name
                || child->getIntAttribute("version", kHeaderVersion) != m_version)
                return false;
        }
        else if (child->getTagName() == kPresetAttributesTag)
        {
            for (int i = 0; i < child->getNumAttributes(); ++i)
            {
                const auto found = m_attributes.find(child->getAttributeName(i));
                if (found == m_attributes.end() || found->second != child->getAttributeValue(i))
                    return false;
            }
        }
    }
    return true;
}

// Replaces id, name and version but only adds attributes, so Load and ReadHeader clear
// m_attributes first. A missing name becomes kUntitled and a missing version counts as the current
// one.
void MorvanePreset::ReadXml(const juce::XmlElement* element)
{
    if (element == nullptr || element->getTagName() != m_tagName)
        return;
    for (const auto* child : element->getChildIterator())
    {
        if (child->getTagName() == kPresetIdTag)
        {
            m_id = child->getStringAttribute("ids");
            m_name = child->getStringAttribute("name", kUntitled);
            m_version = child->getIntAttribute("version", kHeaderVersion);
        }
        else if (child->getTagName() == kPresetAttributesTag)
        {
            // Entries go straight into the map instead of through SetAttribute, so reading a
            // header does not notify the owner or mark the preset modified.
            for (int i = 0; i < child->getNumAttributes(); ++i)
                m_attributes.emplace(child->getAttributeName(i), child->getAttributeValue(i));
        }
    }
}

void MorvanePreset::WriteXml(juce::XmlElement& element) const
{
    auto* id = element.createNewChildElement(kPresetIdTag);
    id->setAttribute("ids", m_id);
    id->setAttribute("name", m_name);
    // The current version is written whatever m_version says, so a legacy preset that is saved
    // again is no longer read as legacy. m_version itself changes when a header is next read.
    id->setAttribute("version", kHeaderVersion);
    for (const auto& [key, value] : m_attributes)
    {
        // Without an owner there is no one to ask, and every attribute with a valid name is
        // written.
        if (m_owner != nullptr && !m_owner->IsSavedAttribute(key))
            continue;
        // A key that is no XML name would make the whole header unreadable.
        if (!juce::XmlElement::isValidXmlName(key))
        {
            MORVANE_LOG(kPresetLog, kLogWarning, "attribute not saved, not an XML name: ", key);
            continue;
        }
        // Each entry gets an element of its own, because one XML element cannot carry the same
        // attribute name twice and a key may have several values.
        element.createNewChildElement(kPresetAttributesTag)->setAttribute(juce::Identifier(key), value);
    }
}

int MorvanePreset::GetTypeCode() const
{
    return kBaseTypeCode;
}

// Called by Load after header and data were read, when the version is kLegacyVersion. Nothing is
// converted here.
void MorvanePreset::UpgradeLegacyPreset()
{
}

juce::String MorvanePreset::GetAttribute(const juce::String& key) const
{
    return GetAttributeFromMap(m_attributes, key);
}

// A missing key and an empty value both give an empty text, so callers cannot tell them apart.
juce::String MorvanePreset::GetAttributeFromMap(const AttributeMap& map, const juce::String& key)
{
    const auto found = map.find(key);
    return found != map.end() ? found->second : juce::String();
}

// Appends to `values` without clearing it, so results for several keys can be gathered in one
// array.
void MorvanePreset::GetAttributeValues(const juce::String& key, juce::StringArray& values) const
{
    const auto [first, last] = m_attributes.equal_range(key);
    for (auto entry = first; entry != last; ++entry)
        values.add(entry->second);
}

void MorvanePreset::SetAttribute(const juce::String& key, const juce::String& value, bool notify)
{
    SetAttributeInMap(m_attributes, key, value, notify);
}

// For a multi-value key the value is added beside the others, without checking whether it is
// already there. Any other key has its value replaced, and setting the value it already has
// returns before the owner is told or the preset marked modified. With notify false the modified
// flag stays as it was, so a caller such as ChangeKind sets it itself.
void MorvanePreset::SetAttributeInMap(AttributeMap& map, const juce::String& key, const juce::String& value,
                                      bool notify)
{
    if (m_owner != nullptr && m_owner->IsMultiValueAttribute(key))
    {
        map.emplace(key, value);
    }
    else
    {
        const auto found = map.find(key);
        if (found == map.end())
            map.emplace(key, value);
        else if (found->second == value)
            return;
        else
            found->second = value;
    }
    if (notify)
    {
        if (m_owner != nullptr)
            m_owner->OnPresetChanged(this);
        m_modified = true;
    }
}

void MorvanePreset::RemoveAttribute(const juce::String& key, const juce::String& value)
{
    RemoveAttributeFromMap(m_attributes, key, value, true);
}

void MorvanePreset::RemoveAttributeFromMap(AttributeMap& map, const juce::String& key, const juce::String& value,
                                           bool notify)
{
    // An empty value stands for the whole key: all its entries go. The preset is marked modified
    // even if the key was not present.
    if (value.isEmpty())
    {
        map.erase(key);
        if (notify && m_owner != nullptr)
            m_owner->OnPresetChanged(this);
        m_modified = true;
        return;
    }
    const auto [first, last] = map.equal_range(key);
    for (auto entry = first; entry != last; ++entry)
    {
        if (entry->second == value)
        {
            // Erasing invalidates `entry`, so the loop must not step on from it. Returning here
            // also means that one call removes at most one entry.
            map.erase(entry);
            if (m_owner != nullptr)
                m_owner->OnPresetChanged(this);
            m_modified = true;
            return;
        }
    }
}

// Changes the display name only; the file is named after the id and stays where it is.
void MorvanePreset::SetName(const juce::String& name)
{
    if (name == m_name)
        return;
    m_name = name;
    m_modified = true;
    if (m_owner != nullptr)
        m_owner->OnPresetRenamed(this);
}

// m_file is not updated, so after this GetFileName, which is built from the id, can differ from
// the name of the actual file.
void MorvanePreset::SetId(const juce::String& id)
{
    m_id = id;
}

// Returns whether the flag really changed, so the caller can decide about notifying; the owner is
// not told from here.
bool MorvanePreset::SetModified(bool modified)
{
    const bool changed = modified != m_modified;
    m_modified = modified;
    return changed;
}

// Serialises the header on one line without an XML declaration. The 0 byte is part of the block
// and so of the size in the file: 150 bytes of text give a size of 151.
juce::MemoryBlock MorvanePreset::BuildHeaderBlock() const
{
    juce::XmlElement root(m_tagName);
    WriteXml(root);
    const juce::String text = root.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    juce::MemoryBlock block(text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);   // with its 0 byte
    return block;
}

// Writes to the given stream, or to m_file when it is null. The flag word goes out uncompressed,
// ahead of the compressor, because ReadDataBlock has to see it before it knows whether to inflate.
bool MorvanePreset::WriteFile(MorvanePresetChunkInterface* chunkInterface, juce::OutputStream* stream)
{
    const juce::MemoryBlock header = BuildHeaderBlock();
    const auto writeAll = [&](juce::OutputStream& out) {
        WriteHeaderAndMarker(out, header);
        out.writeInt(kDataCompressed);
        // The model may splice in what it compresses once (PresetFiles::ZlibOutputStream).
        PresetFiles::ZlibOutputStream compressor(out, kCompressionLevel);
        if (chunkInterface != nullptr && !chunkInterface->WriteChunk(compressor, this))
        {
            MORVANE_LOG(kPresetLog, kLogError, "model state not written for ", m_file.getFullPathName());
            return false;
        }
        // Finish ends the compressed data and its result decides success, so it must come after
        // the last write of the model.
        return compressor.Finish();
    };

    // When writing fails, bytes already sent to a caller's stream stay there; the caller has to
    // discard them.
    if (stream != nullptr)
        return writeAll(*stream);
    return WriteFileAtomically(m_file, writeAll);
}

// kSkipped means there was no header for this preset type, yet Load may still try the data that
// follows. kRefused means the header was damaged and reading has to stop. The members are changed
// only for kRead.
MorvanePreset::HeaderRead MorvanePreset::ReadHeaderBlock(juce::InputStream& in)
{
    if (ReadMarker(in) != kXmlMarker)
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "no preset header in ", m_file.getFullPathName());
        return HeaderRead::kSkipped;
    }

    // The header text and its 0 byte: no longer than any XML we read.
    std::int32_t size = 0;
    // The size is checked before it is used to read a block. A negative size such as -1 would turn
    // into a huge unsigned number in the cast and exceed the limit too. The + 1 leaves room for
    // the 0 byte after a text of the greatest length.
    if (!ReadInt32(in, size) || !CountFits(in, size, 1) || static_cast<std::size_t>(size) > kXmlMaxBytes + 1)
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "preset header size out of range: ", size, " in ",
                    m_file.getFullPathName());
        return HeaderRead::kRefused;
    }
    juce::MemoryBlock block;
    if (size > 0 && in.readIntoMemoryBlock(block, size) != static_cast<size_t>(size))
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "preset header cut short in ", m_file.getFullPathName());
        return HeaderRead::kRefused;
    }

    // The text ends at its first 0 byte, or at the end of the block.
    const char* text = static_cast<const char*>(block.getData());
    // With size 0 the block holds no data and `text` may be null, so strnlen must not be called. A
    // 151-byte block ending in its 0 byte gives a length of 150.
    const size_t length = size > 0 ? strnlen(text, block.getSize()) : 0;
    std::string reason;
    const auto element = ParseXmlElement(std::string_view(text, length), &reason);
    if (element == nullptr)
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "damaged preset header (", reason, ") in ", m_file.getFullPathName());
        return HeaderRead::kRefused;
    }
    // The whole header has been consumed, so the stream stands at the data marker. That is why
    // this is a skip: Load still offers the data to the model but reports the load as incomplete.
    if (element->getTagName() != m_tagName)
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "header of another preset type (", element->getTagName(), ") in ",
                    m_file.getFullPathName());
        return HeaderRead::kSkipped;
    }
    ReadXml(element.get());
    return HeaderRead::kRead;
}

// Returns false only for damaged or refused data. A preset without data, or a call without a chunk
// interface, gives true.
bool MorvanePreset::ReadDataBlock(MorvanePresetChunkInterface* chunkInterface, juce::InputStream& in)
{
    juce::String marker;
    const bool markerRead = ReadText(in, marker, kMaxMarkerBytes);
    // A failed read that still produced some characters is a marker broken off midway and counts
    // as damage. One that produced none means the preset ends after its header, which is allowed.
    if (!markerRead && marker.isNotEmpty())
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "preset data cut short in ", m_file.getFullPathName());
        return false;
    }
    if (!markerRead || marker != kDataMarker)
        return true;   // a preset without data
    std::int32_t flags = 0;
    if (!ReadInt32(in, flags))
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "preset data cut short in ", m_file.getFullPathName());
        return false;
    }
    if (chunkInterface == nullptr)
        return true;
    // Only this bit is tested. Uncompressed data goes to the model directly from the stream,
    // without the check of the whole block that compressed data gets.
    if ((flags & kDataCompressed) == 0)
        return HandOverData(chunkInterface, in);

    // Inflated whole first: data cut short or damaged never reaches the model half read. The
    // model's known runs are left out, for it to read or fill (KnownDeflateSegment).
    juce::MemoryBlock inflated;
    std::vector<PresetFiles::InflatedHole> holes;
    // DataBound asks for the known segment again, so both calls have to give the same one: holes
    // left out while inflating are described to the model's stream by this pointer.
    const PresetFiles::DeflateSegment* known = chunkInterface->KnownDeflateSegment();
    if (!InflateWhole(in, inflated, DataBound(*chunkInterface), known != nullptr ? &holes : nullptr))
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "preset data damaged in ", m_file.getFullPathName());
        return false;
    }
    PresetFiles::InflatedInputStream block(inflated, std::move(holes), known);
    return HandOverData(chunkInterface, block);
}

bool MorvanePreset::HandOverData(MorvanePresetChunkInterface* chunkInterface, juce::InputStream& data)
{
    if (chunkInterface->ReadChunk(data, this))
        return true;
    MORVANE_LOG(kPresetLog, kLogWarning, "model state refused from ", m_file.getFullPathName());
    return false;
}

bool MorvanePreset::Load(MorvanePresetChunkInterface* chunkInterface)
{
    return Load(chunkInterface, nullptr);
}

// Reads from the given stream, or from m_file when it is null. Returns true only if the header
// belonged to this type and the data was accepted. Attributes are cleared first, so a failed load
// loses the old ones, while id and name keep their values unless a header was read. A null chunk
// interface loads just the header.
bool MorvanePreset::Load(MorvanePresetChunkInterface* chunkInterface, juce::InputStream* stream)
{
    m_attributes.clear();

    std::unique_ptr<juce::InputStream> file;
    if (stream == nullptr && m_file.existsAsFile())
    {
        file = OpenBuffered(m_file);
        if (file != nullptr)
            stream = file.get();
        else
            MORVANE_LOG(kPresetLog, kLogError, "cannot open ", m_file.getFullPathName());
    }

    bool complete = false;
    if (stream != nullptr)
    {
        const HeaderRead header = ReadHeaderBlock(*stream);
        if (header != HeaderRead::kRefused)
        {
            const bool dataRead = ReadDataBlock(chunkInterface, *stream);
            complete = header == HeaderRead::kRead && dataRead;
        }
    }
    // When the file was opened here, `stream` pointed into it and must not be used after this.
    file.reset();

    // The folder decides the kind only for version 0; for other versions the attributes from the
    // header stand. ReadHeader, by contrast, always asks the folder.
    if (m_version == 0)
        DeriveKindFromFolder();
    if (m_version == kLegacyVersion)
        UpgradeLegacyPreset();
    // Cleared last, and after a failed load too.
    m_modified = false;
    return complete;
}

// Reads the header without the model state. The folder is consulted afterwards and wins over the
// header, even if the file is missing: a header that says Factory in a file below User ends up as
// User.
bool MorvanePreset::ReadHeader()
{
    m_attributes.clear();
    bool read = false;
    if (m_file.existsAsFile())
    {
        if (const auto in = OpenBuffered(m_file))
            read = ReadHeaderBlock(*in) == HeaderRead::kRead;
        else
            MORVANE_LOG(kPresetLog, kLogError, "cannot open ", m_file.getFullPathName());
    }
    DeriveKindFromFolder();
    return read;
}

// Replaces the header and carries everything after the data marker over as raw bytes, so no model
// is needed and nothing is inflated. Any doubt about the layout leaves the file untouched and
// gives false.
bool MorvanePreset::RewriteFileHeader()
{
    if (!m_file.existsAsFile())
        return false;

    // The inner scope closes the input before the file is replaced below. The rest must be
    // completely in memory by then, since it comes from the very file being replaced.
    juce::MemoryBlock rest;
    {
        const auto file = OpenBuffered(m_file);
        if (file == nullptr)
        {
            MORVANE_LOG(kPresetLog, kLogError, "cannot open ", m_file.getFullPathName());
            return false;
        }
        juce::InputStream& in = *file;
        std::int32_t size = 0;
        if (ReadMarker(in) != kXmlMarker || !ReadInt32(in, size) || !CountFits(in, size, 1))
        {
            MORVANE_LOG(kPresetLog, kLogWarning, "header not rewritten, unreadable file ", m_file.getFullPathName());
            return false;
        }
        // The old header is jumped over, not parsed, so its text may be damaged as long as its
        // size is right. The new one may have another length: going from 151 to 180 bytes moves
        // the data back by 29.
        in.setPosition(in.getPosition() + size);
        if (ReadMarker(in) != kDataMarker)
        {
            MORVANE_LOG(kPresetLog, kLogWarning, "header not rewritten, no data block in ", m_file.getFullPathName());
            return false;
        }
        in.readIntoMemoryBlock(rest);   // the flag word and the data, unchanged
    }

    const juce::MemoryBlock header = BuildHeaderBlock();
    return WriteFileAtomically(m_file, [&](juce::OutputStream& out) {
        WriteHeaderAndMarker(out, header);
        return rest.isEmpty() || out.write(rest.getData(), rest.getSize());
    });
}

// Writes id, length and file bytes. An unreadable file still gets a record, with length 0, so the
// records after it stay readable; the result tells the caller. A 5000-byte file with the id "Kick"
// takes 5 + 4 + 5000 = 5009 bytes.
bool MorvanePreset::WriteBundleRecord(juce::OutputStream& stream) const
{
    juce::MemoryBlock bytes;
    bool readable = m_file.existsAsFile() && m_file.loadFileAsData(bytes);
    // The length is written as a 32-bit int, so a larger file cannot be described by a record.
    if (readable && bytes.getSize() > static_cast<size_t>(std::numeric_limits<std::int32_t>::max()))
        readable = false;
    if (!readable)
    {
        MORVANE_LOG(kBundleLog, kLogError, "preset file not exported: ", m_file.getFullPathName());
        bytes.reset();
    }
    stream.writeString(m_id);
    stream.writeInt(static_cast<int>(bytes.getSize()));
    if (!bytes.isEmpty())
        stream.write(bytes.getData(), bytes.getSize());
    return readable;
}

// Moves the file between kind folders, keeping its path below them: with User as source and
// Factory as target, <root>/User/Kick/Kick.dat becomes <root>/Factory/Kick/Kick.dat. Path and
// attributes change only after the move has worked, so a failure leaves the preset as it was.
bool MorvanePreset::ChangeKind(const juce::File& sourceFolder, const juce::File& targetFolder, const char* factUser,
                               const char* demo)
{
    if (m_libraryRoot == juce::File())
    {
        MORVANE_LOG(kPresetLog, kLogError, "preset kind not changed, no library folder: ", m_file.getFullPathName());
        return false;
    }

    // Without a source kind folder the file keeps its place.
    juce::File target = m_file;
    if (sourceFolder != juce::File())
        target = targetFolder.getChildFile(m_file.getRelativePathFrom(sourceFolder));
    // A file that is not below the source folder gets a relative path with ".." in it, which can
    // lead out of the library; such a target is refused. A file that keeps its place is not
    // tested.
    if (target != m_file && !target.isAChildOf(m_libraryRoot))
    {
        MORVANE_LOG(kPresetLog, kLogError, "preset kind not changed, ", m_file.getFullPathName(),
                    " is not in the library");
        return false;
    }

    if (target != m_file)
    {
        const bool folderMade = CreateFolderRecursive(target.getParentDirectory());
        // A preset without a file has nothing to move, so only its path changes, and it does so
        // even if the folder could not be made.
        if (m_file.existsAsFile() && !(folderMade && MoveFileReplacing(m_file, target)))
        {
            MORVANE_LOG(kPresetLog, kLogError, "preset kind not changed, cannot move ", m_file.getFullPathName(),
                        " to ", target.getFullPathName());
            return false;
        }
    }
    m_file = target;
    // Set without notifying, so telling others is left to the caller. The file's header keeps the
    // old kind until it is rewritten or saved, hence the modified flag below.
    SetAttribute(kDemo, demo, false);
    SetAttribute(kFactUser, factUser, false);
    m_modified = true;
    return true;
}

// A demo preset leaves the nested folder: <root>/Factory/Demo/Kick/Kick.dat becomes
// <root>/Factory/Kick/Kick.dat. kDemo serves both as attribute key and as folder name. If neither
// case below applies, the empty source makes ChangeKind leave the file in place.
bool MorvanePreset::MakeFactory()
{
    const juce::String factUser = GetAttribute(kFactUser);
    const juce::String demo = GetAttribute(kDemo);
    if (factUser == kFactory && demo == kFalse)
        return true;
    juce::File source;
    if (factUser == kUser)
        source = m_libraryRoot.getChildFile(kUser);
    else if (demo == kTrue)
        source = m_libraryRoot.getChildFile(kFactory).getChildFile(kDemo);
    return ChangeKind(source, m_libraryRoot.getChildFile(kFactory), kFactory, kFalse);
}

// Demo presets are factory presets one folder deeper, so <root>/Factory/Kick/Kick.dat becomes
// <root>/Factory/Demo/Kick/Kick.dat.
bool MorvanePreset::MakeDemo()
{
    const juce::String factUser = GetAttribute(kFactUser);
    const juce::String demo = GetAttribute(kDemo);
    if (factUser == kFactory && demo == kTrue)
        return true;
    juce::File source;
    if (factUser == kUser)
        source = m_libraryRoot.getChildFile(kUser);
    else if (factUser == kFactory)
        source = m_libraryRoot.getChildFile(kFactory);
    return ChangeKind(source, m_libraryRoot.getChildFile(kFactory).getChildFile(kDemo), kFactory, kTrue);
}

bool MorvanePreset::MakeUser()
{
    const juce::String factUser = GetAttribute(kFactUser);
    if (factUser == kUser)
        return true;
    juce::File source;
    // Demo has to be tested before plain Factory, as a demo preset is both. With Factory as its
    // source the relative path would keep the Demo folder and give <root>/User/Demo/Kick/Kick.dat,
    // which DeriveKindFromFolder reads as a demo again.
    if (factUser == kFactory && GetAttribute(kDemo) == kTrue)
        source = m_libraryRoot.getChildFile(kFactory).getChildFile(kDemo);
    else if (factUser == kFactory)
        source = m_libraryRoot.getChildFile(kFactory);
    return ChangeKind(source, m_libraryRoot.getChildFile(kUser), kUser, kFalse);
}

// Walks up from the file's folder, and the nearest kind folder wins. For
// /lib/Factory/Demo/Kick/Kick.dat, level 0 is Kick and level 1 is Demo, so the preset is a demo
// with /lib as root. If no kind folder is found, the attributes and root stay unchanged.
bool MorvanePreset::DeriveKindFromFolder()
{
    juce::File folder = m_file.getParentDirectory();
    for (int level = 0; level < kKindFolderSearchDepth; ++level)
    {
        const juce::String name = folder.getFileName();
        if (name == kDemo)
        {
            SetAttribute(kDemo, kTrue, false);
            SetAttribute(kFactUser, kFactory, false);
            // Demo lies inside Factory, so the root is two folders up, not one as for Factory and
            // User.
            m_libraryRoot = folder.getParentDirectory().getParentDirectory();
            return true;
        }
        if (name == kFactory || name == kUser)
        {
            SetAttribute(kDemo, kFalse, false);
            SetAttribute(kFactUser, name == kFactory ? kFactory : kUser, false);
            m_libraryRoot = folder.getParentDirectory();
            return true;
        }
        folder = folder.getParentDirectory();
    }
    return false;
}

bool MorvanePreset::CreateFolderRecursive(const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    // The top of a file system is its own parent. If it does not exist, as with a missing drive,
    // the recursion would never end without this test.
    if (folder == juce::File() || folder.getParentDirectory() == folder)
        return false;
    return CreateFolderRecursive(folder.getParentDirectory()) && folder.createDirectory().wasOk();
}

// Turns any text into a usable file name by replacing characters: "A/B:C" gives "A_B_C", "~x"
// gives "_x", ".." gives "_.." and an empty text gives "_". Different names can give the same
// result, so it does not keep them unique.
juce::String MorvanePreset::MakeLegalFileName(const juce::String& name)
{
    juce::String legal;
    for (auto c : name)
    {
        const bool illegal = c < 32 || c == 127 || juce::String("/\\:*?\"<>|").containsChar(c);
        legal += illegal ? juce::juce_wchar('_') : c;
    }
    // getChildFile("~...") leaves the folder for a home folder.
    if (legal.startsWithChar('~'))
        legal = "_" + legal.substring(1);
    if (legal.isEmpty() || legal == "." || legal == "..")
        legal = "_" + legal;
    return legal;
}

// Tests a text that is to be used unchanged as one file or folder name, and rejects where
// MakeLegalFileName would replace: "Kick" passes, "../Kick" fails because of its slash.
bool MorvanePreset::IsSafePathComponent(const juce::String& text)
{
    if (text.isEmpty() || text == "." || text == ".." || text.containsAnyOf("/\\") || text.startsWithChar('~'))
        return false;
    for (auto c = text.getCharPointer(); !c.isEmpty(); ++c)
        if (*c < 0x20 || *c == 0x7f)
            return false;
    // "C:name" names a file relative to another drive's current folder.
    return !(text.length() >= 2 && text[1] == ':' && juce::CharacterFunctions::isLetter(text[0]));
}

bool MorvanePreset::IsSafePathComponent(std::string_view bytes)
{
    // Both tests come before the conversion: a juce::String ends at its first 0 byte, so whatever
    // follows one would go untested, and fromUTF8 expects valid UTF-8.
    if (bytes.find('\0') != std::string_view::npos || !IsValidUtf8(bytes))
        return false;
    return IsSafePathComponent(juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size())));
}

} // namespace Morvane
