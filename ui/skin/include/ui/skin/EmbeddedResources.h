#pragma once

#include "ui/skin/EmbeddedResourceRegistration.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <map>
#include <span>

namespace Morvane::JuceMorvaneLib {

// Where one registered resource's bytes are (never copied, never freed).
struct EmbeddedResourceEntry
{
    const unsigned char* data = nullptr;
    std::int32_t size = 0;
};

// The images compiled into the library, by (id, sub-id, variant 0 or 1), decoded on demand
// and shared through JUCE's image cache (keyed by the bytes' address, so bytes registered
// under several keys are decoded once). A missing sub-id falls back to sub-id 0 of the same
// variant; an id the variant does not carry falls back to variant 0, never to variant 1.
// Created by the first processor's set-up or the first lookup, destroyed by the last
// processor. Message thread only.
class EmbeddedResources
{
public:
    // The list the registry is filled from when it is created; kept by reference (it lives
    // in the library's read-only data). The build makes such lists from image files
    // (kelto_embed_resources in cmake/KeltoEmbedResources.cmake).
    static void SetRegistrationList(std::span<const EmbeddedResourceRegistration> list);

    // Creates and fills the registry when it does not exist.
    static void Create();
    // Frees the registry; the next lookup creates and fills it again.
    static void Destroy();
    static bool Exists();

    // The image of the key after the fallbacks; a null image when it has no resource.
    static juce::Image GetImage(int id, int subId, int variant);
    // The bytes and their size after the fallbacks (null and 0 without a resource); the
    // image of the key is made available as GetImage would.
    static const unsigned char* GetData(int id, int subId, int variant);
    static std::int32_t GetSize(int id, int subId, int variant);

    ~EmbeddedResources();

private:
    using DataMap = std::map<int, std::map<int, EmbeddedResourceEntry>>;
    using ImageMap = std::map<int, std::map<int, juce::Image>>;

    explicit EmbeddedResources(std::span<const EmbeddedResourceRegistration> list);
    static EmbeddedResources& Instance();

    struct Key
    {
        int id;
        int subId;
        int variant;
    };
    Key Resolve(int id, int subId, int variant) const;
    juce::Image& ImageOf(const Key& key);
    const EmbeddedResourceEntry* EntryOf(const Key& key) const;

    DataMap m_data[2];
    ImageMap m_images[2];
};

} // namespace Morvane::JuceMorvaneLib
