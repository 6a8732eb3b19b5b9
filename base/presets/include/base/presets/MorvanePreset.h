#pragma once

#include "base/files/MorvanePresetFiles.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string_view>

namespace Morvane {

class MorvanePreset;

// Writes and reads the data block of a preset: the product's model state. The preset base
// calls only ReadChunk and WriteChunk: ReadChunk gets the whole inflated "DATA" block, already
// checked to be complete; WriteChunk writes into the zlib stream of the file being written.
class MorvanePresetChunkInterface
{
public:
    virtual ~MorvanePresetChunkInterface() = default;
    // Whether stored state (of the preset's file) equals the current model.
    virtual bool MatchesChunk(juce::InputStream& stream, MorvanePreset* preset) = 0;
    // False when the state was refused; the model is then as it was.
    virtual bool ReadChunk(juce::InputStream& stream, MorvanePreset* preset) = 0;
    // False when the state could not be written; the file being written is then dropped.
    virtual bool WriteChunk(juce::OutputStream& stream, MorvanePreset* preset) = 0;

    // What the state's own header allows: a compressed data block is inflated only as far as
    // the most bytes MaxDataBytes gives for its first DataHeaderBytes() bytes (0: the data is
    // refused), so that a block that inflates past any state is refused as soon as it passes
    // that. Without a header (0 bytes, the default) only the inflater's cap holds.
    virtual std::size_t DataHeaderBytes() const { return 0; }
    virtual juce::int64 MaxDataBytes(std::span<const std::uint8_t> header) const
    {
        (void)header;
        return 0;
    }
    // A run the state often holds, written compressed once: WriteChunk gets a
    // PresetFiles::ZlibOutputStream and may splice it in; the read recognises it. ReadChunk
    // then gets a PresetFiles::InflatedInputStream that may leave such runs out: a reader that
    // takes its bytes in place fills them first, or keeps the holes it can read.
    virtual const PresetFiles::DeflateSegment* KnownDeflateSegment() const { return nullptr; }
};

// The reader's header rule as a bound for InflateWhole.
PresetFiles::InflateBound DataBound(const MorvanePresetChunkInterface& reader);

// What a preset tells its owner (the preset manager) and asks of it.
class MorvanePresetManagerInterface
{
public:
    virtual ~MorvanePresetManagerInterface() = default;
    virtual void OnPresetChanged(MorvanePreset* preset) = 0;
    virtual void OnPresetRenamed(MorvanePreset* preset) = 0;
    virtual void OnPresetSaved(MorvanePreset* preset) = 0;
    virtual void OnPresetNotice(MorvanePreset* preset) = 0;
    virtual void OnPresetModifiedChanged(MorvanePreset* preset) = 0;
    virtual bool IsMultiValueAttribute(const juce::String& key) = 0;
    virtual bool IsSavedAttribute(const juce::String& key) = 0;
};

// One preset: one file in the preset library, made of an XML header (identity and
// attributes) and a zlib-compressed data block written by a chunk interface:
//
//   "XML\0", int32 N, N bytes of one-line XML ending in a 0 byte,
//   "DATA\0", int32 flags (bit 0: compressed; always written as 1), zlib stream (level 9).
//
// The library root holds "Factory" (factory presets), "Factory"/"Demo" (demo presets) and
// "User" (user presets). Files are replaced atomically: a failed write keeps the old file.
class MorvanePreset
{
public:
    using AttributeMap = std::multimap<juce::String, juce::String>;

    static constexpr int kHeaderVersion = 3;
    static constexpr int kLegacyVersion = 5;
    static constexpr int kBaseTypeCode = 10000;
    static constexpr std::int32_t kDataCompressed = 1;

    static constexpr const char* kFactUser = "Fact_User";
    static constexpr const char* kDemo = "Demo";
    static constexpr const char* kStartUp = "StartUp";
    static constexpr const char* kFactory = "Factory";
    static constexpr const char* kUser = "User";
    static constexpr const char* kTrue = "True";
    static constexpr const char* kFalse = "False";
    static constexpr const char* kUntitled = "Untitled";

    MorvanePreset(const MorvanePreset& other);
    // A preset listed from an existing file; its header is read separately (ReadHeader).
    MorvanePreset(MorvanePresetManagerInterface* owner, const juce::File& file, const juce::String& tagName);
    // A new user preset with a fresh "U_" id, in libraryRoot/"User".
    MorvanePreset(MorvanePresetManagerInterface* owner, const juce::String& tagName, const juce::String& fileExtension,
                  const juce::File& libraryRoot);
    MorvanePreset& operator=(const MorvanePreset&) = delete;

    // A copy with a fresh "U_" id and the user kind, whose file (in `folder`, named after
    // GetFileName made legal) is a copy of this preset's file under the copy's header.
    virtual std::unique_ptr<MorvanePreset> CreateUserCopy(MorvanePresetChunkInterface* chunkInterface,
                                                          const juce::File& folder, const juce::String& name);
    virtual ~MorvanePreset();
    virtual bool IsUserPreset() const;
    // Writes the file; false (logged, modified kept, no saved notice) when it could not be written.
    virtual bool Save(MorvanePresetChunkInterface* chunkInterface, bool notify);
    virtual bool DeleteFile();
    // Header and data from / into a stream the caller owns; nothing without a chunk interface.
    virtual bool LoadFromStream(MorvanePresetChunkInterface* chunkInterface, juce::InputStream& stream);
    virtual bool SaveToStream(MorvanePresetChunkInterface* chunkInterface, juce::OutputStream& stream);
    virtual std::unique_ptr<MorvanePreset> Clone() const;
    // id + file extension.
    virtual juce::String GetFileName() const;
    virtual void CopyAttributesFrom(const MorvanePreset& other);
    virtual bool IsValid() const;
    // False when the element is this preset's element and differs from the identity or attributes.
    virtual bool MatchesXml(const juce::XmlElement* element) const;
    virtual void ReadXml(const juce::XmlElement* element);
    virtual void WriteXml(juce::XmlElement& element) const;
    virtual int GetTypeCode() const;
    // Called after loading a preset whose header has version 5.
    virtual void UpgradeLegacyPreset();

    // Attributes. Keys and values compare case-sensitively; several values of a key keep
    // their insertion order.
    juce::String GetAttribute(const juce::String& key) const;
    static juce::String GetAttributeFromMap(const AttributeMap& map, const juce::String& key);
    void GetAttributeValues(const juce::String& key, juce::StringArray& values) const;
    void SetAttribute(const juce::String& key, const juce::String& value, bool notify);
    void SetAttributeInMap(AttributeMap& map, const juce::String& key, const juce::String& value, bool notify);
    // An empty value removes every entry of the key.
    void RemoveAttribute(const juce::String& key, const juce::String& value);
    void RemoveAttributeFromMap(AttributeMap& map, const juce::String& key, const juce::String& value, bool notify);
    const AttributeMap& GetAttributes() const { return m_attributes; }

    MorvanePresetManagerInterface* GetOwner() const { return m_owner; }
    const juce::String& GetTagName() const { return m_tagName; }
    const juce::String& GetId() const { return m_id; }
    const juce::String& GetName() const { return m_name; }
    const juce::String& GetFileExtension() const { return m_fileExtension; }
    const juce::File& GetFile() const { return m_file; }
    const juce::File& GetLibraryRoot() const { return m_libraryRoot; }
    int GetVersion() const { return m_version; }
    bool IsModified() const { return m_modified; }

    void SetName(const juce::String& name);
    void SetId(const juce::String& id);
    // Returns true when the flag changed.
    bool SetModified(bool modified);

    // From the preset file. False when the file is missing, holds no header of this preset's
    // element, or is cut short or damaged, or the chunk interface refused its data (logged).
    // A header that is cut short or not well-formed XML stops the load before the data, and
    // the data reaches the chunk interface only when all of it could be inflated.
    bool Load(MorvanePresetChunkInterface* chunkInterface);
    // Identity and attributes from the file's header only, then the kind from the folder.
    // True when a header of this preset's element was read.
    bool ReadHeader();
    // Writes the current header in front of the file's unchanged data block.
    bool RewriteFileHeader();
    // The id, the file size as int32 and the file's bytes. A file that cannot be read gives
    // a record of size 0 and false.
    bool WriteBundleRecord(juce::OutputStream& stream) const;

    // Kind changes move the file between the kind folders of the library root, keeping its
    // path below the kind folder. A file that cannot be moved stays where it is, and then
    // the path and kind are left unchanged and the result is false.
    bool MakeFactory();
    bool MakeDemo();
    bool MakeUser();
    // Kind and library root from the nearest "Demo", "Factory" or "User" folder among the
    // ten above the file. False when none matches.
    bool DeriveKindFromFolder();

    static bool CreateFolderRecursive(const juce::File& folder);
    // A file name that names a file inside its folder on every system: characters that
    // separate paths or are not allowed in file names become "_", as does a leading "~"
    // (juce::File takes "~" and "~user" for home folders), and "", "." and ".." are prefixed
    // with "_".
    static juce::String MakeLegalFileName(const juce::String& name);
    // True when the text can name one entry of a folder as it is: not empty, not "." or
    // "..", without a path separator, a drive prefix, a leading "~" or a control character
    // (a line break in a name would split the log lines and listings that show it).
    static bool IsSafePathComponent(const juce::String& text);
    // The same rule for 8-bit text: it must also be UTF-8 (the form file names take here)
    // without a 0 byte, which would end the name early.
    static bool IsSafePathComponent(std::string_view bytes);
    static bool IsSafePathComponent(const char* bytes) { return IsSafePathComponent(std::string_view(bytes)); }
    // A "U_" id from the current time in milliseconds, never the same twice in a process.
    static juce::String MakeUserId();

protected:
    // The header text (one line, UTF-8) followed by its 0 byte.
    juce::MemoryBlock BuildHeaderBlock() const;
    bool WriteFile(MorvanePresetChunkInterface* chunkInterface, juce::OutputStream* stream);
    // stream null: the preset file.
    bool Load(MorvanePresetChunkInterface* chunkInterface, juce::InputStream* stream);
    void SetFile(const juce::File& file) { m_file = file; }
    void SetVersion(int version) { m_version = version; }

private:
    enum class HeaderRead
    {
        kRead,      // this preset's element was read
        kSkipped,   // no "XML" marker or another element: the data may follow
        kRefused,   // size out of range, cut short or damaged XML: nothing more is read
    };
    HeaderRead ReadHeaderBlock(juce::InputStream& in);
    bool ReadDataBlock(MorvanePresetChunkInterface* chunkInterface, juce::InputStream& in);
    bool HandOverData(MorvanePresetChunkInterface* chunkInterface, juce::InputStream& data);
    bool ChangeKind(const juce::File& sourceFolder, const juce::File& targetFolder, const char* factUser,
                    const char* demo);

    MorvanePresetManagerInterface* m_owner;
    juce::String m_tagName;
    juce::String m_id;
    juce::String m_name { kUntitled };
    juce::String m_fileExtension;
    juce::File m_file;
    juce::File m_libraryRoot;
    bool m_modified = false;
    AttributeMap m_attributes;
    int m_version = 0;
};

} // namespace Morvane
