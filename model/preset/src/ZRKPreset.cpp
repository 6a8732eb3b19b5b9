/*
 * Implements a preset that keeps one attribute map per instrument besides the attributes of its
 * base class. The maps travel with the XML header of the preset file, while the model state sits
 * in a data block behind it and is handed to a chunk interface. On top of that come user copies,
 * moves between the library's user and factory areas, and loading just a kit, an instrument or the
 * patterns from another preset's file. File operations rely on GetFile() pointing at the right
 * place, so the order of SetFile and RewriteFileHeader matters throughout.
 */
#include "model/preset/ZRKPreset.h"

#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/files/XmlFile.h"
#include "base/presets/MorvanePresetManager.h"
#include "model/DrumCategories.h"
#include "model/preset/ZRKPresetChunkInterface.h"

#include <ctime>
#include <functional>

namespace Morvane::Kelto {

using namespace PresetFiles;

namespace {

constexpr const char* kXmlMarker = "XML";
constexpr const char* kDataMarker = "DATA";

// Every file below the folder, by path relative to it, with its size.
std::map<juce::String, juce::int64> FolderContent(const juce::File& folder)
{
    std::map<juce::String, juce::int64> content;
    for (const juce::File& file : folder.findChildFiles(juce::File::findFiles, true, "*"))
        content.emplace(file.getRelativePathFrom(folder), file.getSize());
    return content;
}

// The source file of a grain: its header element (null when it has none or it does not parse)
// and, when it holds a data block, that block inflated whole.
struct SourceFile
{
    std::unique_ptr<juce::XmlElement> header;
    bool hasData = false;
    // Set when a size, a read or the inflating fails. A header that merely does not parse leaves
    // it false, so the data block can still be used.
    bool damaged = false;
    juce::MemoryBlock data;
};

// Expects an optional "XML" marker with a 32-bit size and the header text, then a "DATA" marker
// with 32-bit flags and the data up to the end of the stream. A file without a data marker is not
// damaged; hasData just stays false.
SourceFile ReadSourceFile(const juce::File& file, bool parseHeader, const MorvanePresetChunkInterface* reader)
{
    SourceFile source;
    const auto in = OpenBuffered(file);
    if (in == nullptr)
    {
        MORVANE_LOG(kPresetLog, kLogError, "cannot open ", file.getFullPathName());
        return source;
    }

    juce::String marker = ReadMarker(*in);
    if (marker == kXmlMarker)
    {
        std::int32_t size = 0;
        // Checked before the size is used to allocate or skip. A negative size becomes huge in the
        // cast and so exceeds the limit too.
        if (!ReadInt32(*in, size) || !CountFits(*in, size, 1) || static_cast<std::size_t>(size) > kXmlMaxBytes + 1)
        {
            MORVANE_LOG(kPresetLog, kLogWarning, "preset header size out of range in ", file.getFullPathName());
            source.damaged = true;
            return source;
        }
        if (parseHeader)
        {
            juce::MemoryBlock block;
            if (size > 0 && in->readIntoMemoryBlock(block, size) != static_cast<size_t>(size))
            {
                source.damaged = true;
                return source;
            }
            const char* text = static_cast<const char*>(block.getData());
            // The text ends at the first zero byte or at the end of the block, so a header without
            // a terminator is not read past its end. A size of 0 gives empty text.
            const size_t length = size > 0 ? strnlen(text, block.getSize()) : 0;
            std::string reason;
            source.header = ParseXmlElement(std::string_view(text, length), &reason);
            if (source.header == nullptr)
                MORVANE_LOG(kPresetLog, kLogWarning, "preset header not read (", reason, ") in ",
                            file.getFullPathName());
        }
        else
        {
            // The header must be passed over even when it is not wanted, because the next marker
            // is read from right behind it.
            in->skipNextBytes(size);
        }
        marker = ReadMarker(*in);
    }
    else if (marker != kDataMarker)
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "no preset header in ", file.getFullPathName());
        // An unknown first marker is passed over, and the one after it still gets a chance to be
        // the data marker.
        marker = ReadMarker(*in);
    }
    if (marker != kDataMarker)
        return source;

    std::int32_t flags = 0;
    if (!ReadInt32(*in, flags))
    {
        source.damaged = true;
        return source;
    }
    if ((flags & MorvanePreset::kDataCompressed) != 0)
    {
        // The chunk interface, when there is one, supplies the bound for inflating; without it a
        // default bound is used.
        if (!InflateWhole(*in, source.data, reader != nullptr ? DataBound(*reader) : InflateBound{}))
        {
            MORVANE_LOG(kPresetLog, kLogWarning, "preset data damaged in ", file.getFullPathName());
            source.damaged = true;
            return source;
        }
    }
    else
    {
        // Uncompressed data is simply the rest of the stream. The output stream grows the block
        // ahead of need, and flush() trims it to the bytes written.
        juce::MemoryOutputStream data(source.data, false);
        data.writeFromInputStream(*in, -1);
        data.flush();
    }
    source.hasData = true;
    return source;
}

} // namespace

std::unique_ptr<MorvanePreset> ZRKPreset::Clone() const
{
    return std::make_unique<ZRKPreset>(*this);
}

juce::String ZRKPreset::GetFileName() const
{
    return MakeLegalFileName(GetName()) + GetFileExtension();
}

int ZRKPreset::GetTypeCode() const
{
    return kTypeCode;
}

// An index out of range gives an empty string, and the setter and remover below ignore one, so
// callers may pass unchecked indexes to all three.
juce::String ZRKPreset::GetInstrumentAttribute(int instrument, const juce::String& key) const
{
    if (!IsInstrument(instrument))
        return {};
    return GetAttributeFromMap(m_instrumentAttributes[static_cast<std::size_t>(instrument)], key);
}

void ZRKPreset::SetInstrumentAttribute(int instrument, const juce::String& key, const juce::String& value, bool notify)
{
    if (IsInstrument(instrument))
        SetAttributeInMap(Map(instrument), key, value, notify);
}

void ZRKPreset::RemoveInstrumentAttribute(int instrument, const juce::String& key, const juce::String& value,
                                          bool notify)
{
    if (IsInstrument(instrument))
        RemoveAttributeFromMap(Map(instrument), key, value, notify);
}

// Unlike the accessors above, this throws std::out_of_range for a bad index; a negative one
// becomes huge in the cast. Callers here check the index or loop within kInstrumentCount first.
const MorvanePreset::AttributeMap& ZRKPreset::GetInstrumentAttributes(int instrument) const
{
    return m_instrumentAttributes.at(static_cast<std::size_t>(instrument));
}

// Zero-based, so the first instrument is "Instrument0Attributes". The name is part of the file
// format: reading, writing, matching and LoadGrain all find their elements by it.
juce::String ZRKPreset::InstrumentElementName(int instrument)
{
    return "Instrument" + juce::String(instrument) + "Attributes";
}

void ZRKPreset::WriteInstrumentAttributes(int instrument, juce::XmlElement& parent) const
{
    if (!IsInstrument(instrument))
        return;
    auto* element = parent.createNewChildElement(InstrumentElementName(instrument));
    for (const auto& [key, value] : GetInstrumentAttributes(instrument))
    {
        // The owner decides which keys are saved; a preset without an owner writes all that are
        // valid XML names.
        if (GetOwner() != nullptr && !GetOwner()->IsSavedAttribute(key))
            continue;
        // A key that is no XML name would make the whole header unreadable.
        if (!juce::XmlElement::isValidXmlName(key))
        {
            MORVANE_LOG(kPresetLog, kLogWarning, "instrument attribute not saved, not an XML name: ", key);
            continue;
        }
        element->setAttribute(juce::Identifier(key), value);
    }
}

void ZRKPreset::ReadInstrumentAttributes(int instrument, const juce::XmlElement& root)
{
    if (!IsInstrument(instrument))
        return;
    AttributeMap& map = Map(instrument);
    // Cleared before the search, so an instrument whose element is absent from the file ends up
    // empty instead of keeping its old attributes.
    map.clear();
    const juce::String tag = InstrumentElementName(instrument);
    for (const auto* child : root.getChildIterator())
    {
        if (child->getTagName() != tag)
            continue;
        for (int a = 0; a < child->getNumAttributes(); ++a)
        {
            const juce::String key = child->getAttributeName(a);
            juce::String value = child->getAttributeValue(a);
            // Files of version 1 kept the category's number.
            if (GetVersion() <= 1 && key == kDrum && value.isNotEmpty())
                value = GetDrumCategoryName(ReadDrumCategory(value.toStdString()).value_or(0));
            SetAttributeInMap(map, key, value, false);
        }
    }
}

void ZRKPreset::ReadXml(const juce::XmlElement* element)
{
    MorvanePreset::ReadXml(element);
    // A null element or one with another tag leaves the instrument maps as they are, whereas a
    // matching element replaces all of them.
    if (element == nullptr || element->getTagName() != GetTagName())
        return;
    for (int i = 0; i < kInstrumentCount; ++i)
        ReadInstrumentAttributes(i, *element);
}

void ZRKPreset::WriteXml(juce::XmlElement& element) const
{
    MorvanePreset::WriteXml(element);
    for (int i = 0; i < kInstrumentCount; ++i)
        WriteInstrumentAttributes(i, element);
}

// The comparison runs one way: each instrument attribute in the element must be in the map with
// the same value. Extra entries in the map, or an instrument without an element, do not count as a
// difference.
bool ZRKPreset::MatchesXml(const juce::XmlElement* element) const
{
    if (!MorvanePreset::MatchesXml(element))
        return false;
    if (element == nullptr || element->getTagName() != GetTagName())
        return true;
    for (int i = 0; i < kInstrumentCount; ++i)
    {
        const juce::String tag = InstrumentElementName(i);
        const AttributeMap& map = GetInstrumentAttributes(i);
        for (const auto* child : element->getChildIterator())
        {
            if (child->getTagName() != tag)
                continue;
            for (int a = 0; a < child->getNumAttributes(); ++a)
            {
                const auto found = map.find(child->getAttributeName(a));
                if (found == map.end() || found->second != child->getAttributeValue(a))
                    return false;
            }
        }
    }
    return true;
}

void ZRKPreset::CopyAttributesFrom(const MorvanePreset& other)
{
    if (&other == this)
        return;
    MorvanePreset::CopyAttributesFrom(other);
    // A preset of another type hands over only the base attributes, and the instrument maps here
    // stay as they are.
    if (const auto* product = dynamic_cast<const ZRKPreset*>(&other))
        m_instrumentAttributes = product->m_instrumentAttributes;
}

juce::File ZRKPreset::GetStoredAuthorImage() const
{
    const juce::String stored = GetAttribute(kAuthorImage);
    // The stored name has to be a single path component, so the attribute cannot lead out of the
    // preset's folder. The file returned need not exist; CreateUserCopy tests that itself.
    if (!IsSafePathComponent(stored))
        return {};
    return GetFolder().getChildFile(stored);
}

// Clones the attributes in memory and copies the preset file as it is on disk, so the model state
// comes from that file and not from the running model. This preset is not changed. A failed file
// copy is only logged, and the copy is still returned.
std::unique_ptr<MorvanePreset> ZRKPreset::CreateUserCopy(MorvanePresetChunkInterface*, const juce::File& folder,
                                                         const juce::String& name)
{
    std::unique_ptr<MorvanePreset> made = Clone();
    auto& copy = static_cast<ZRKPreset&>(*made);
    copy.SetName(name);

    const juce::String folderName = MakeLegalFileName(name);
    copy.SetFile(folder.getChildFile(folderName).getChildFile(copy.GetFileName()));
    if (GetFile().existsAsFile() && !CopyFileReplacing(GetFile(), copy.GetFile()))
        MORVANE_LOG(kPresetLog, kLogError, "cannot copy preset ", GetFile().getFullPathName());

    // The time has a resolution of one second, so two copies made within the same second start
    // with the same id. The manager, when the owner is one, is asked for a unique form.
    juce::String id = "U_" + juce::String(static_cast<juce::int64>(std::time(nullptr)));
    if (auto* manager = dynamic_cast<MorvanePresetManager*>(GetOwner()))
        id = manager->MakeUniqueId(id);
    copy.SetId(id);
    copy.SetModified(true);
    copy.SetAttribute(kFactUser, kUser, false);
    copy.SetAttribute(kDemo, kFalse, false);

    // Only a plain name of this preset's folder counts as its author image.
    juce::File image = GetStoredAuthorImage();
    // Without a usable stored image, a .png named after the preset in the same folder is taken
    // instead.
    if (!image.existsAsFile())
        image = GetFolder().getChildFile(MakeLegalFileName(GetName()) + ".png");
    if (GetFile() != juce::File() && image.existsAsFile() && image.getSize() > 0)
    {
        const juce::File target = copy.GetFolder().getChildFile(image.getFileName());
        // The target equals the image when the copy lands in the same folder, and then nothing
        // needs copying. The attribute is set only once the file is in place.
        if (target == image || CopyFileReplacing(image, target))
            copy.SetAttribute(kAuthorImage, image.getFileName(), true);
    }

    // Comes last, so the header in the copied file receives the new id, area and author image set
    // above.
    copy.RewriteFileHeader();
    return made;
}

// With a library root, the location follows from the area and the current name: root, area, a
// folder named after the preset, then the file. A preset renamed since its last save is therefore
// written to a new folder. Without a root the current file is kept.
bool ZRKPreset::Save(MorvanePresetChunkInterface* chunkInterface, bool notify)
{
    const juce::File root = GetLibraryRoot();
    if (root != juce::File())
    {
        const juce::File area = root.getChildFile(IsUserPreset() ? kUser : kFactory);
        SetFile(area.getChildFile(MakeLegalFileName(GetName())).getChildFile(GetFileName()));
    }
    return MorvanePreset::Save(chunkInterface, notify);
}

bool ZRKPreset::SaveAs(MorvanePresetChunkInterface* chunkInterface, const juce::File& file)
{
    SetFile(file);
    return WriteFile(chunkInterface, nullptr);
}

namespace {

// Hands the model state over with the preset's file in place: the state's sample paths are
// relative to the preset's folder. The model only reads the preset while it takes the state.
class DetachedStateReader : public MorvanePresetChunkInterface
{
public:
    DetachedStateReader(MorvanePresetChunkInterface& model, std::function<void(bool)> placeFile)
        : m_model(model), m_placeFile(std::move(placeFile))
    {
    }

    bool MatchesChunk(juce::InputStream& stream, MorvanePreset* preset) override
    {
        return m_model.MatchesChunk(stream, preset);
    }
    bool ReadChunk(juce::InputStream& stream, MorvanePreset* preset) override
    {
        // The file is in place only for this call. Matching, writing and the size queries pass
        // straight through without it.
        m_placeFile(true);
        const bool read = m_model.ReadChunk(stream, preset);
        m_placeFile(false);
        return read;
    }
    bool WriteChunk(juce::OutputStream& stream, MorvanePreset* preset) override
    {
        return m_model.WriteChunk(stream, preset);
    }
    std::size_t DataHeaderBytes() const override { return m_model.DataHeaderBytes(); }
    juce::int64 MaxDataBytes(std::span<const std::uint8_t> header) const override
    {
        return m_model.MaxDataBytes(header);
    }
    const PresetFiles::DeflateSegment* KnownDeflateSegment() const override
    {
        return m_model.KnownDeflateSegment();
    }

private:
    // Held by reference, not owned. The reader lives on the stack of LoadDetached, so the model
    // and the file captured by the callback outlast it.
    MorvanePresetChunkInterface& m_model;
    std::function<void(bool)> m_placeFile;
};

} // namespace

bool ZRKPreset::LoadDetached(MorvanePresetChunkInterface* chunkInterface, juce::InputStream& stream)
{
    if (chunkInterface == nullptr)
        return false;
    const juce::File file = GetFile();
    DetachedStateReader reader(*chunkInterface, [this, &file](bool inPlace) { SetFile(inPlace ? file : juce::File()); });
    // The preset has no file while the stream is parsed, except inside ReadChunk. It is put back
    // afterwards whether or not loading succeeded.
    SetFile({});
    const bool loaded = LoadFromStream(&reader, stream);
    SetFile(file);
    return loaded;
}

void ZRKPreset::UpgradeLegacyPreset()
{
    if (GetAttribute(kFrwPreset) != kTrue)
        return;
    // Replaces the old flag with a version code in two separate writes. If the run ends between
    // them, the file holds both, and the next call finishes by removing the flag.
    if (GetAttribute(kByGenreVersion) != "FRW")
    {
        SetAttribute(kByGenreVersion, "FRW", true);
        RewriteFileHeader();
    }
    RemoveAttribute(kFrwPreset, {});
    RewriteFileHeader();
}

void ZRKPreset::SetByGenreVersion(const juce::String& code, bool set)
{
    // Only an exact match counts as present. Clearing a code that is not the current one does
    // nothing, while setting one replaces whatever code was there.
    const bool present = GetAttribute(kByGenreVersion) == code;
    if (set == present)
        return;
    if (set)
        SetAttribute(kByGenreVersion, code, true);
    else
        RemoveAttribute(kByGenreVersion, {});
    RewriteFileHeader();
}

// Copies the folder, checks the copy, rewrites the header there and deletes the original last, so
// each failure that returns false leaves the old folder on disk. The adjust callback changes the
// attributes for the new area and runs only after the copy has been checked.
bool ZRKPreset::MoveFolder(const juce::File& sourceArea, const juce::File& targetArea,
                           const std::function<void()>& adjust)
{
    const juce::File folder = GetFolder();
    // Only a preset folder inside the area moves, never the area itself or anything beside it.
    if (sourceArea == juce::File() || !folder.isAChildOf(sourceArea))
    {
        MORVANE_LOG(kPresetLog, kLogError, "preset not moved, not inside ", sourceArea.getFullPathName(), ": ",
                    GetFile().getFullPathName());
        return false;
    }
    // Keeps the path below the source area, so a preset in a subfolder lands in the same subfolder
    // of the target area.
    const juce::File destination = targetArea.getChildFile(folder.getRelativePathFrom(sourceArea));
    // An existing destination is refused and never merged into. The deleteRecursively calls on it
    // further down rely on this, as they must remove only what this call has copied.
    if (destination.exists())
    {
        MORVANE_LOG(kPresetLog, kLogError, "preset not moved, ", destination.getFullPathName(), " exists");
        return false;
    }
    // Recorded before copying, to compare with the result. Paths and sizes must agree; the bytes
    // themselves and empty subfolders are not compared.
    const auto content = FolderContent(folder);
    if (!CreateFolderRecursive(destination.getParentDirectory()) || !folder.copyDirectoryTo(destination)
        || FolderContent(destination) != content)
    {
        MORVANE_LOG(kPresetLog, kLogError, "preset not moved, cannot copy ", folder.getFullPathName(), " to ",
                    destination.getFullPathName());
        destination.deleteRecursively();
        return false;
    }

    // Taken before adjust() changes anything, as it is the only source for the rollback below.
    const std::unique_ptr<MorvanePreset> before = Clone();
    const juce::File oldFile = GetFile();
    const bool wasModified = IsModified();
    adjust();
    SetModified(true);
    // Has to precede RewriteFileHeader, so that the header is rewritten in the copy and the
    // original file keeps its old one.
    SetFile(destination.getChildFile(oldFile.getFileName()));
    if (oldFile.existsAsFile() && !RewriteFileHeader())
    {
        // The copy goes; the preset stays where and as it was.
        destination.deleteRecursively();
        MorvanePreset::CopyAttributesFrom(*before);
        m_instrumentAttributes = static_cast<const ZRKPreset&>(*before).m_instrumentAttributes;
        SetFile(oldFile);
        // Restored last, so that none of the calls before it can leave the flag changed.
        SetModified(wasModified);
        return false;
    }
    // By now the preset belongs to its new folder, so a leftover old folder is only logged and the
    // move still counts as done.
    if (!folder.deleteRecursively())
        MORVANE_LOG(kPresetLog, kLogWarning, "old preset folder not removed: ", folder.getFullPathName());
    return true;
}

bool ZRKPreset::MoveToFactory()
{
    const juce::String factUser = GetAttribute(kFactUser);
    const juce::String demo = GetAttribute(kDemo);
    if (factUser == kFactory && demo == kFalse)
        return true;
    const juce::File root = GetLibraryRoot();
    // Stays empty if the preset is marked neither as user nor as demo, and MoveFolder then refuses
    // the move.
    juce::File source;
    if (factUser == kUser)
        source = root.getChildFile(kUser);
    else if (demo == kTrue)
        source = root.getChildFile(kFactory).getChildFile(kDemo);
    return MoveFolder(source, root.getChildFile(kFactory), [this] {
        SetAttribute(kDemo, kFalse, false);
        SetAttribute(kFactUser, kFactory, false);
        // The bank of a user preset becomes the version code of a factory preset. MoveToUser does
        // the reverse, so the value survives a move there and back.
        const juce::String bank = GetAttribute(kBank);
        if (bank.isNotEmpty())
        {
            SetAttribute(kByGenreVersion, bank, false);
            RemoveAttribute(kBank, {});
        }
    });
}

bool ZRKPreset::MoveToUser()
{
    if (IsUserPreset())
        return true;
    const juce::File root = GetLibraryRoot();
    // For a demo preset the area is the demo folder itself, so the path below it, and hence the
    // destination, does not contain the demo folder again.
    const juce::File source = GetAttribute(kDemo) == kTrue ? root.getChildFile(kFactory).getChildFile(kDemo)
                                                           : root.getChildFile(kFactory);
    return MoveFolder(source, root.getChildFile(kUser), [this] {
        SetAttribute(kDemo, kFalse, false);
        SetAttribute(kFactUser, kUser, false);
        const juce::String code = GetAttribute(kByGenreVersion);
        if (code.isNotEmpty())
        {
            SetAttribute(kBank, code, false);
            RemoveAttribute(kByGenreVersion, {});
        }
    });
}

// Takes one part of another preset: first its attributes from the file header, then its model
// state through the chunk interface. This preset is marked modified in every case, even when
// loading fails. An instrument index out of range or a source without a file counts as success
// with nothing loaded.
bool ZRKPreset::LoadGrain(ZRKPresetChunkInterface* chunkInterface, const ZRKPreset& source, Grain grain, int from,
                          int to)
{
    SetModified(true);
    if ((grain == Grain::kInstrument && (!IsInstrument(from) || !IsInstrument(to))) || !source.GetFile().existsAsFile())
        return true;

    const SourceFile file = ReadSourceFile(source.GetFile(), grain != Grain::kPatterns, chunkInterface);
    // Tested before any map is cleared, so a damaged source leaves the attributes untouched.
    if (file.damaged)
        return false;

    // Kept because the attributes are replaced before the model has accepted the state; a refusal
    // puts them back.
    const auto before = m_instrumentAttributes;
    if (grain == Grain::kKit)
    {
        for (AttributeMap& map : m_instrumentAttributes)
            map.clear();
        if (file.header != nullptr)
            for (int i = 0; i < kInstrumentCount; ++i)
                ReadInstrumentAttributes(i, *file.header);
    }
    else if (grain == Grain::kInstrument)
    {
        // Copied as stored: no conversion of old category numbers.
        AttributeMap& map = Map(to);
        map.clear();
        // Read under the source index but stored under the target one: with from = 3 and to = 5,
        // "Instrument3Attributes" fills the map of instrument 5.
        const juce::String tag = InstrumentElementName(from);
        if (file.header != nullptr)
            for (const auto* element : file.header->getChildIterator())
                if (element->getTagName() == tag)   // tags compare with case
                    for (int a = 0; a < element->getNumAttributes(); ++a)
                        SetAttributeInMap(map, element->getAttributeName(a), element->getAttributeValue(a), false);
    }

    // Without a data block or a model, the attributes alone are a complete result.
    if (!file.hasData || chunkInterface == nullptr)
        return true;
    // Reads directly from the block without copying it, so file must stay alive until the model
    // has taken the state.
    juce::MemoryInputStream data(file.data, false);
    auto* sourcePreset = const_cast<ZRKPreset*>(&source);
    bool loaded = false;
    switch (grain)
    {
    case Grain::kKit:
        loaded = chunkInterface->LoadKitFromState(data, sourcePreset, this);
        break;
    case Grain::kInstrument:
        loaded = chunkInterface->LoadInstrumentFromState(data, from, to, sourcePreset, this);
        break;
    case Grain::kPatterns:
        loaded = chunkInterface->LoadPatternsFromState(data);
        break;
    }
    if (!loaded)
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "model state refused from ", source.GetFile().getFullPathName());
        m_instrumentAttributes = before;
    }
    return loaded;
}

bool ZRKPreset::LoadKitFrom(ZRKPresetChunkInterface* chunkInterface, const ZRKPreset& source)
{
    // The indexes matter only for a single instrument; for a kit or the patterns the zeros are
    // ignored.
    return LoadGrain(chunkInterface, source, Grain::kKit, 0, 0);
}

bool ZRKPreset::LoadInstrumentFrom(ZRKPresetChunkInterface* chunkInterface, const ZRKPreset& source, int from, int to)
{
    return LoadGrain(chunkInterface, source, Grain::kInstrument, from, to);
}

bool ZRKPreset::LoadPatternsFrom(ZRKPresetChunkInterface* chunkInterface, const ZRKPreset& source)
{
    return LoadGrain(chunkInterface, source, Grain::kPatterns, 0, 0);
}

void ZRKPreset::ClearInstrument(ZRKPresetChunkInterface* chunkInterface, int instrument, int kind)
{
    if (IsInstrument(instrument))
    {
        Map(instrument).clear();
        // The attributes are cleared even without a model; with one, the instrument is also reset
        // there to the given kind. An index out of range changes nothing but the modified flag.
        if (chunkInterface != nullptr)
            chunkInterface->ResetInstrument(kind, instrument);
    }
    SetModified(true);
}

} // namespace Morvane::Kelto
