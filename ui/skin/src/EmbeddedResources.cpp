/*
 * Looks up registered resource bytes and their decoded images by variant, id and sub-id, through
 * one instance for the whole process. SetRegistrationList has to run before the first lookup,
 * because the constructor copies the list into its maps; a later list is only seen after Destroy.
 * Each lookup first goes through Resolve, which falls back to sub-id 0 or variant 0, and then
 * takes the image or the entry under the resulting key.
 */
#include "ui/skin/EmbeddedResources.h"

#include "ui/skin/ImageDecoding.h"

#include "base/core/Singleton.h"

#include <memory>

namespace Morvane::JuceMorvaneLib {

namespace {

// A static inside the function is made on first use, so the list can be set even during the
// start-up of other static objects. The span does not own the lines it points to.
std::span<const EmbeddedResourceRegistration>& RegistrationList()
{
    static std::span<const EmbeddedResourceRegistration> list;
    return list;
}

// Anything other than 1 counts as 0, which keeps the index within the two variants.
int VariantIndex(int variant)
{
    return variant == 1 ? 1 : 0;
}

// The image of bytes in the library, decoded once per address for the whole process.
juce::Image ImageOfBytes(const EmbeddedResourceEntry& entry)
{
    // The address of the bytes is the cache key, so entries that share the same data also share
    // one decoded image.
    const auto hash = static_cast<juce::int64>(reinterpret_cast<juce::pointer_sized_int>(entry.data));
    juce::Image image = juce::ImageCache::getFromHashCode(hash);
    if (!image.isValid())
    {
        image = DecodeImage(entry.data, entry.size > 0 ? static_cast<std::size_t>(entry.size) : 0);
        if (image.isValid())
            juce::ImageCache::addImageToCache(image, hash);
    }
    return image;
}

} // namespace

void EmbeddedResources::SetRegistrationList(std::span<const EmbeddedResourceRegistration> list)
{
    RegistrationList() = list;
}

EmbeddedResources::EmbeddedResources(std::span<const EmbeddedResourceRegistration> list)
{
    // Where two lines have the same variant, id and sub-id, the later one wins.
    for (const EmbeddedResourceRegistration& line : list)
        m_data[VariantIndex(line.variant)][line.id][line.subId] = EmbeddedResourceEntry { line.data, line.size };
}

EmbeddedResources::~EmbeddedResources() = default;

EmbeddedResources& EmbeddedResources::Instance()
{
    auto& owner = ProcessWideOwner<EmbeddedResources>();
    if (owner == nullptr)
        owner.reset(new EmbeddedResources(RegistrationList()));
    return *owner;
}

void EmbeddedResources::Create()
{
    Instance();
}

void EmbeddedResources::Destroy()
{
    ProcessWideOwner<EmbeddedResources>().reset();
}

bool EmbeddedResources::Exists()
{
    return ProcessWideOwner<EmbeddedResources>() != nullptr;
}

// Falls back without checking that the result exists. If id 7 has no sub-id 3 in variant 1, the
// key becomes sub-id 0 of variant 1; if variant 1 lacks id 7 altogether, it becomes sub-id 0 of
// variant 0, even when variant 0 has a sub-id 3.
EmbeddedResources::Key EmbeddedResources::Resolve(int id, int subId, int variant) const
{
    Key key { id, subId, VariantIndex(variant) };
    const DataMap& data = m_data[key.variant];
    const auto found = data.find(id);
    if (found != data.end() && found->second.contains(subId))
        return key;
    key.subId = 0;
    if (found == data.end() || found->second.empty())
        key.variant = 0;
    return key;
}

const EmbeddedResourceEntry* EmbeddedResources::EntryOf(const Key& key) const
{
    const DataMap& data = m_data[key.variant];
    const auto id = data.find(key.id);
    if (id == data.end())
        return nullptr;
    const auto entry = id->second.find(key.subId);
    return entry == id->second.end() ? nullptr : &entry->second;
}

juce::Image& EmbeddedResources::ImageOf(const Key& key)
{
    auto& images = m_images[key.variant][key.id];
    if (const auto found = images.find(key.subId); found != images.end())
        return found->second;
    // The first request of an id decodes all its sub-ids.
    if (const auto data = m_data[key.variant].find(key.id); data != m_data[key.variant].end())
        for (const auto& [subId, entry] : data->second)
            images[subId] = ImageOfBytes(entry);
    // For an unknown key this inserts an empty image, so the next request is answered by the
    // search at the top.
    return images[key.subId];
}

juce::Image EmbeddedResources::GetImage(int id, int subId, int variant)
{
    EmbeddedResources& registry = Instance();
    return registry.ImageOf(registry.Resolve(id, subId, variant));
}

const unsigned char* EmbeddedResources::GetData(int id, int subId, int variant)
{
    EmbeddedResources& registry = Instance();
    const Key key = registry.Resolve(id, subId, variant);
    registry.ImageOf(key);
    const EmbeddedResourceEntry* entry = registry.EntryOf(key);
    // These are the registered bytes as they stand, not the decoded pixels.
    return entry == nullptr ? nullptr : entry->data;
}

std::int32_t EmbeddedResources::GetSize(int id, int subId, int variant)
{
    EmbeddedResources& registry = Instance();
    const EmbeddedResourceEntry* entry = registry.EntryOf(registry.Resolve(id, subId, variant));
    return entry == nullptr ? 0 : entry->size;
}

} // namespace Morvane::JuceMorvaneLib
