#pragma once

// The library's preset records and their files. A preset file, and every entry of a bank
// bundle, is one Boost text archive whose root object is one PresetData; the members are
// archived in the order of the `serialize` members (src/PresetArchive.cpp), which is the
// stored format. Files lie at root + "/" + ("Factory" or "User") + "/" + bank + "/" + name.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Morvane::JuceMorvaneLib {

// Files and bundle entries above this are refused unread: a preset of thousands of values
// is tens of kilobytes.
constexpr std::size_t kMaxPresetFileBytes = std::size_t(4) << 20;

// Who a preset is. Texts are 8-bit, compared byte by byte as unsigned values.
struct PresetDataId
{
    PresetDataId() = default;
    PresetDataId(std::string bank, std::string name, std::string type);

    std::string mName;
    std::string mBank;
    std::string mType = "Unknown";
    bool mIsFactory = false;

    bool operator==(const PresetDataId& other) const = default;
    // User presets before factory ones, then bank, type and name.
    bool operator<(const PresetDataId& other) const;

    // "p : " name " b : " bank " t : " type " (User)" or " (Factory)": for log lines.
    std::string ToString() const;

    template <class Archive>
    void serialize(Archive& archive, unsigned int version);
};

// What a preset holds.
struct PresetData
{
    enum Kind : std::int32_t
    {
        kSingle = 0,
        kMulti = 1,     // the singles of its groups, named in mChildren
        kWhole = 2,     // applied and captured as a whole
        kAnyKind = 3,   // list queries only
    };

    std::map<std::string, float> VstValues;
    std::map<std::string, std::string> InternalValues;
    PresetDataId mId;
    // Carried, compared and archived; nothing reads them.
    bool mReservedFlag = false;
    std::uint8_t mReserved1 = 0;
    std::uint8_t mReserved2 = 0;
    std::uint8_t mReserved3 = 0;
    std::int32_t mKind = kSingle;
    std::vector<PresetDataId> mChildren;

    // Floats compare exactly.
    bool operator==(const PresetData& other) const = default;
    // The order of the ids.
    bool operator<(const PresetData& other) const { return mId < other.mId; }

    // The id text, then "\n Single - " and the text of each child.
    std::string ToString() const;

    void SetInternalValue(const std::string& key, const std::string& value) { InternalValues[key] = value; }

    // Writes the record to its file below the root (see the file's comment above): into a new
    // file beside it, read back and compared, then moved over the old file. False, the old
    // file kept, when the name or bank is empty or cannot name a file, or anything fails.
    bool SaveToFile(const std::string& root) const;
    // Removes the record's file below the root; false when there was none or it stayed.
    bool DeleteFile(const std::string& root) const;

    template <class Archive>
    void serialize(Archive& archive, unsigned int version);
};

// The file of a record below the root, by plain concatenation: a root ending in "/" gives a
// doubled separator, which the file system accepts.
std::string GetPresetFilePath(const std::string& root, const PresetDataId& id);

// One text archive of the record (archive flags 0: with its header, in Boost's own library
// version). Throws when the stream fails.
void WritePresetArchive(std::ostream& out, const PresetData& preset);
std::string WritePresetArchive(const PresetData& preset);

// Reads one text archive of any library version Boost reads (those of version 10 included)
// into the record, member by member. Throws boost::archive::archive_exception on a damaged,
// cut or over-long text; a count or length larger than the bytes left is refused before
// anything is allocated for it.
void ReadPresetArchive(PresetData& preset, std::string_view bytes);

// Appends one record for every preset file at root/<any folder>/<bank folder>/<file>, named
// after the file and its folder; every other field comes from the file. Files that are not
// preset archives are skipped with a log line. Timed on "timing" as "[Preset] Loading time".
void LoadPresetFiles(const std::string& root, std::vector<PresetData>& presets);

// The distinct banks (types) of the ids, in text order; userOnly leaves factory ids out.
std::set<std::string> GetBankNames(const std::vector<PresetDataId>& ids, bool userOnly);
std::set<std::string> GetTypeNames(const std::vector<PresetDataId>& ids, bool userOnly);

} // namespace Morvane::JuceMorvaneLib
