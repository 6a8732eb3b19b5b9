#include "model/SongArchive.h"

#include "base/core/Log.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/detail/iserializer.hpp>
#include <boost/archive/detail/oserializer.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/singleton.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>

#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>

namespace Morvane::Kelto {
namespace {

constexpr std::size_t kMaxGroups = Song::kGroupCount;
constexpr std::size_t kMaxGroupPatterns = PatternGroup::kCapacity;
constexpr std::int32_t kUnsetPattern = -1;

// The loading side of the two vectors, with their counts checked before anything is
// allocated. Each stands where Boost would load the vector itself and carries the same
// archive traits, so the text it reads is the text Boost writes for the vector.
struct GroupListLoader
{
    std::vector<PatternGroup>* groups;
};

struct PatternListLoader
{
    std::vector<std::int32_t>* patterns;
};

[[noreturn]] void Refuse(const char* what)
{
    throw std::runtime_error(what);
}

} // namespace
} // namespace Morvane::Kelto

// Same traits as Boost gives std::vector<PatternGroup> (class information written) and
// std::vector<int> (a primitive collection: no class information, never tracked).
BOOST_CLASS_IMPLEMENTATION(Morvane::Kelto::PatternListLoader, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(Morvane::Kelto::PatternListLoader, boost::serialization::track_never)

namespace boost::serialization {

template <class Archive>
void ReadCount(Archive& archive, collection_size_type& count)
{
    archive >> count;
    item_version_type itemVersion(0);
    if (boost::archive::library_version_type(3) < archive.get_library_version())
        archive >> itemVersion;
}

template <class Archive>
void serialize(Archive& archive, Morvane::Kelto::PatternListLoader& loader, const unsigned int)
{
    collection_size_type count;
    ReadCount(archive, count);
    if (count > Morvane::Kelto::kMaxGroupPatterns)
        Morvane::Kelto::Refuse("too many patterns in a group");
    loader.patterns->clear();
    for (std::size_t i = 0; i < count; ++i)
    {
        std::int32_t number = 0;
        archive >> number;
        if (number != Morvane::Kelto::kUnsetPattern && (number < 0 || number >= Morvane::Kelto::Song::kPatternLimit))
            Morvane::Kelto::Refuse("pattern number out of range");
        loader.patterns->push_back(number);
    }
}

template <class Archive>
void serialize(Archive& archive, Morvane::Kelto::GroupListLoader& loader, const unsigned int)
{
    collection_size_type count;
    ReadCount(archive, count);
    if (count > Morvane::Kelto::kMaxGroups)
        Morvane::Kelto::Refuse("too many groups");
    std::vector<Morvane::Kelto::PatternGroup> groups;
    groups.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        // A new group (room for 8, flag 1), then what the archive holds.
        Morvane::Kelto::PatternGroup group;
        archive >> group;
        groups.push_back(std::move(group));
    }
    *loader.groups = std::move(groups);
}

template <class Archive>
void save(Archive& archive, const Morvane::Kelto::PatternGroup& group, const unsigned int)
{
    archive << group.patterns;
    archive << group.flag;
}

template <class Archive>
void load(Archive& archive, Morvane::Kelto::PatternGroup& group, const unsigned int)
{
    Morvane::Kelto::PatternListLoader patterns{&group.patterns};
    archive >> patterns;
    archive >> group.flag;
}

template <class Archive>
void save(Archive& archive, const Morvane::Kelto::Song& song, const unsigned int)
{
    archive << song.GetGroups();
}

template <class Archive>
void load(Archive& archive, Morvane::Kelto::Song& song, const unsigned int)
{
    Morvane::Kelto::GroupListLoader groups{&song.GetGroups()};
    archive >> groups;
}

} // namespace boost::serialization

BOOST_SERIALIZATION_SPLIT_FREE(Morvane::Kelto::PatternGroup)
BOOST_SERIALIZATION_SPLIT_FREE(Morvane::Kelto::Song)

namespace Morvane::Kelto {
namespace {

constexpr std::string_view kArchiveSignature = "serialization::archive";

// Boost reads the signature as a length and that many characters: a made-up length would
// have it allocate whatever the text says. Only the signature Boost itself writes is let in.
bool HasArchiveSignature(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t'))
        ++i;
    const std::string_view rest = text.substr(i);
    return rest.size() > 3 + kArchiveSignature.size() && rest.substr(0, 2) == "22" &&
           (rest[2] == ' ' || rest[2] == '\n') && rest.substr(3, kArchiveSignature.size()) == kArchiveSignature;
}

// Boost keeps one serializer per archive and type in objects destroyed with the process's
// (or the library's) statics, and asserts when one is used after that. A plug-in's message
// thread may still be restoring a state while a host ends or unloads it: the song is then
// refused instead, without a log line (the log may be gone too).
template <class Archive, template <class, class> class Serializer>
bool SerializersGone()
{
    using boost::serialization::singleton;
    return singleton<Serializer<Archive, Song>>::is_destroyed() ||
           singleton<Serializer<Archive, PatternGroup>>::is_destroyed() ||
           singleton<Serializer<Archive, GroupListLoader>>::is_destroyed();
}

std::uint32_t ReadUint32(const std::uint8_t* bytes)
{
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

} // namespace

std::string WriteSongArchive(const Song& song)
{
    // Boost writes its own library version in the header (18 for 1.74); our archives carry
    // 10, whose text the body shares, so the header is written here.
    std::ostringstream body;
    {
        boost::archive::text_oarchive archive(body, boost::archive::no_header);
        archive << song;
    }
    return "22 " + std::string(kArchiveSignature) + " " + std::to_string(kSongArchiveLibraryVersion) + " " +
           body.str();
}

bool ReadSongArchive(std::string_view text, Song& song)
{
    if (!HasArchiveSignature(text))
    {
        MORVANE_LOG("preset", kLogError, "song archive without its signature");
        return false;
    }
    if (SerializersGone<boost::archive::text_iarchive, boost::archive::detail::iserializer>())
        return false;
    try
    {
        std::istringstream in{std::string(text)};
        boost::archive::text_iarchive archive(in);
        Song loaded;
        archive >> loaded;
        song = std::move(loaded);
        return true;
    }
    catch (const boost::archive::archive_exception& e)
    {
        MORVANE_LOG("preset", kLogError, "song archive unreadable: ", e.what());
    }
    catch (const std::bad_alloc&)
    {
        MORVANE_LOG("preset", kLogError, "song archive too large");
    }
    catch (const std::exception& e)
    {
        MORVANE_LOG("preset", kLogError, "song archive refused: ", e.what());
    }
    return false;
}

void WriteSongChunk(std::vector<std::uint8_t>& out, const Song& song)
{
    const std::string text = WriteSongArchive(song);
    const auto length = static_cast<std::uint32_t>(text.size());
    out.insert(out.end(), kSongChunkId, kSongChunkId + 4);
    std::uint8_t lengthBytes[4];
    std::memcpy(lengthBytes, &length, sizeof(length));
    out.insert(out.end(), lengthBytes, lengthBytes + 4);
    out.insert(out.end(), text.begin(), text.end());
}

std::size_t GetSongChunkBytes(const std::uint8_t* bytes, std::size_t size, std::size_t position)
{
    if (position > size)
        return 0;
    const std::size_t left = size - position;
    if (left >= kSongChunkHeaderBytes && std::memcmp(bytes + position, kSongChunkId, 4) == 0)
    {
        const std::size_t length = ReadUint32(bytes + position + 4);
        return length <= left - kSongChunkHeaderBytes ? kSongChunkHeaderBytes + length : 0;
    }
    if (left >= 4 && std::memcmp(bytes + position, kSongChunkId, 4) == 0)
        return 0;
    return left >= kOldSongBytes ? kOldSongBytes : 0;
}

SongChunkResult ReadSongChunk(Song& song, const std::uint8_t* bytes, std::size_t size, std::size_t& position)
{
    const std::size_t chunkBytes = GetSongChunkBytes(bytes, size, position);
    if (chunkBytes == 0)
        return SongChunkResult::kTruncated;
    const std::uint8_t* chunk = bytes + position;
    position += chunkBytes;
    song.ClearPatterns();

    if (std::memcmp(chunk, kSongChunkId, 4) == 0)
    {
        const std::string_view text(reinterpret_cast<const char*>(chunk + kSongChunkHeaderBytes),
                                    chunkBytes - kSongChunkHeaderBytes);
        if (ReadSongArchive(text, song))
            return SongChunkResult::kRead;
        song = Song();
        return SongChunkResult::kUnreadable;
    }

    // The older song: the first n signed numbers.
    const int count = chunk[kOldSongNumbers];
    if (count > kOldSongNumbers)
    {
        MORVANE_LOG("preset", kLogError, "older song with a count of ", count);
        return SongChunkResult::kRefused;
    }
    std::vector<std::int32_t> numbers;
    numbers.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const auto number = static_cast<std::int8_t>(chunk[i]);
        if (number < 0)
        {
            MORVANE_LOG("preset", kLogError, "older song with a negative pattern number");
            return SongChunkResult::kRefused;
        }
        numbers.push_back(number);
    }
    if (!song.SetFromPatternList(numbers))
        return SongChunkResult::kRefused;
    return SongChunkResult::kRead;
}

} // namespace Morvane::Kelto
