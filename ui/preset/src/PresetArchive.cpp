// The preset records as Boost text archives. Writing is Boost's own text archive; reading
// goes through PresetTextIArchive, Boost's text input archive with every length and count
// checked against the bytes left before anything is allocated for it (Boost would allocate
// whatever a damaged file claims: 4,000,000,000 items end in std::bad_alloc).

#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetData.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>

// The derived archive's own instances of Boost's archive templates.
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>

#include <istream>
#include <ostream>
#include <sstream>
#include <streambuf>

namespace Morvane::JuceMorvaneLib {
// Not in the anonymous namespace: the archive below, which has linkage, holds one.
namespace PresetArchiveReading {

// The bytes of a whole archive as a read-only stream buffer, which tells how many are left.
class MemoryStreamBuffer : public std::streambuf
{
public:
    explicit MemoryStreamBuffer(std::string_view bytes)
    {
        char* begin = const_cast<char*>(bytes.data());   // only ever read
        setg(begin, begin, begin + bytes.size());
    }

    std::size_t Left() const { return static_cast<std::size_t>(egptr() - gptr()); }
};

} // namespace PresetArchiveReading

namespace {

[[noreturn]] void RefuseInput(const char* what)
{
    throw boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error, what);
}

} // namespace

class PresetTextIArchive : public boost::archive::text_iarchive_impl<PresetTextIArchive>
{
    using Base = boost::archive::text_iarchive_impl<PresetTextIArchive>;
    friend class boost::archive::detail::interface_iarchive<PresetTextIArchive>;
    friend class boost::archive::detail::common_iarchive<PresetTextIArchive>;
    friend class boost::archive::basic_text_iarchive<PresetTextIArchive>;
    friend class boost::archive::load_access;

public:
    PresetTextIArchive(std::istream& in, const PresetArchiveReading::MemoryStreamBuffer& buffer)
        : Base(in, 0), m_buffer(buffer)
    {
        init();
    }

protected:
    template <class T>
    void load(T& value)
    {
        Base::load(value);
    }

    // Every item of a collection takes at least one byte of text.
    void load(boost::serialization::collection_size_type& count)
    {
        std::size_t claimed = 0;
        Base::load(claimed);
        if (claimed > m_buffer.Left())
            RefuseInput("a count larger than the bytes left");
        count = boost::serialization::collection_size_type(claimed);
    }

    // The length, one blank, then that many bytes.
    void load(std::string& text)
    {
        std::size_t length = 0;
        Base::load(length);
        is.get();
        if (length > m_buffer.Left())
            RefuseInput("a text longer than the bytes left");
        text.resize(length);
        if (length > 0 && !is.read(text.data(), static_cast<std::streamsize>(length)))
            RefuseInput("a text cut short");
    }

private:
    const PresetArchiveReading::MemoryStreamBuffer& m_buffer;
};

// The children's list and the manager's group states are read item by item where Boost
// reserves room for the count first: an id takes a hundred bytes in memory for a few of text.
// The text read is the one Boost writes for the vector (found by argument-dependent lookup,
// chosen as the closer match).
template <class Archive, class Item>
void LoadItemByItem(Archive& archive, std::vector<Item>& items)
{
    boost::serialization::collection_size_type count;
    archive >> BOOST_SERIALIZATION_NVP(count);
    boost::serialization::item_version_type itemVersion(0);
    if (boost::archive::library_version_type(3) < archive.get_library_version())
        archive >> BOOST_SERIALIZATION_NVP(itemVersion);
    items.clear();
    for (std::size_t i = 0; i < count; ++i)
    {
        Item item;
        archive >> boost::serialization::make_nvp("item", item);
        items.push_back(std::move(item));
    }
}

template <class Archive>
void load(Archive& archive, std::vector<PresetDataId>& ids, const unsigned int)
{
    LoadItemByItem(archive, ids);
}

template <class Archive>
void load(Archive& archive, std::vector<IPresetManager::SPresetState>& states, const unsigned int)
{
    LoadItemByItem(archive, states);
}

template <class Archive>
void PresetDataId::serialize(Archive& archive, unsigned int)
{
    archive & mName & mBank & mType & mIsFactory;
}

// The stored order: the small values, kind and flag first, the two maps last.
template <class Archive>
void PresetData::serialize(Archive& archive, unsigned int)
{
    archive & mReserved1 & mReserved2 & mReserved3 & mKind & mReservedFlag & mId & mChildren & VstValues &
        InternalValues;
}

template <class Archive>
void IPresetManager::SPresetState::serialize(Archive& archive, unsigned int)
{
    archive & mPreset & mModified;
}

// The current state, then the group states.
template <class Archive>
void IPresetManager::serialize(Archive& archive, unsigned int)
{
    archive & mCurrentState & mGroupStates;
}

template void PresetDataId::serialize(boost::archive::text_oarchive&, unsigned int);
template void PresetDataId::serialize(PresetTextIArchive&, unsigned int);
template void PresetData::serialize(boost::archive::text_oarchive&, unsigned int);
template void PresetData::serialize(PresetTextIArchive&, unsigned int);
template void IPresetManager::SPresetState::serialize(boost::archive::text_oarchive&, unsigned int);
template void IPresetManager::SPresetState::serialize(PresetTextIArchive&, unsigned int);
template void IPresetManager::serialize(boost::archive::text_oarchive&, unsigned int);
template void IPresetManager::serialize(PresetTextIArchive&, unsigned int);

namespace {

// The root object as one text archive (flags 0: with its header).
template <class Root>
std::string WriteArchive(const Root& root)
{
    std::ostringstream out;
    {
        // The archive ends its text when it goes.
        boost::archive::text_oarchive archive(out, 0);
        archive << root;
    }
    return std::move(out).str();
}

template <class Root>
void ReadArchive(Root& root, std::string_view bytes)
{
    PresetArchiveReading::MemoryStreamBuffer buffer(bytes);
    std::istream in(&buffer);
    PresetTextIArchive archive(in, buffer);
    archive >> root;
}

} // namespace

void WritePresetArchive(std::ostream& out, const PresetData& preset)
{
    boost::archive::text_oarchive archive(out, 0);
    archive << preset;
}

std::string WritePresetArchive(const PresetData& preset)
{
    return WriteArchive(preset);
}

void ReadPresetArchive(PresetData& preset, std::string_view bytes)
{
    ReadArchive(preset, bytes);
}

std::string WritePresetManagerArchive(const IPresetManager& manager)
{
    return WriteArchive(manager);
}

void ReadPresetManagerArchive(IPresetManager& manager, std::string_view bytes)
{
    IPresetManager::SPresetState current = manager.mCurrentState;
    std::vector<IPresetManager::SPresetState> groups = manager.mGroupStates;
    try
    {
        ReadArchive(manager, bytes);
    }
    catch (...)
    {
        // Whatever was read so far goes: the manager keeps its states.
        manager.mCurrentState = std::move(current);
        manager.mGroupStates = std::move(groups);
        throw;
    }
}

} // namespace Morvane::JuceMorvaneLib

namespace boost::archive {
template class detail::archive_serializer_map<Morvane::JuceMorvaneLib::PresetTextIArchive>;
template class basic_text_iarchive<Morvane::JuceMorvaneLib::PresetTextIArchive>;
template class text_iarchive_impl<Morvane::JuceMorvaneLib::PresetTextIArchive>;
} // namespace boost::archive
