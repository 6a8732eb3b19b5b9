#pragma once

// The compressed images the undoable actions keep: zlib streams (JUCE's GZIP classes, default
// window) in memory blocks, and the images of the model's parts the load actions take and put
// back. Nothing checks an image before it is inflated: they are the model's own, and an image
// that yields fewer bytes than its target leaves the rest of the target as it was.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace Morvane::Kelto {

struct ParameterValueStore;
class UIEventManagerInterface;
class ZRKPreset;

// The load actions' images are small and kept long; the pattern area is 38.5 MB and taken on
// every erase, copy and recording pass.
constexpr int kLoadImageLevel = 9;
constexpr int kPatternImageLevel = 1;

// The image (emptied first) of the bytes / of what write writes.
void CompressImage(const void* data, std::size_t size, int level, juce::MemoryBlock& image);
void CompressImage(const std::function<void(juce::OutputStream&)>& write, int level, juce::MemoryBlock& image);
// Inflates the image over at most size bytes of target; returns how many it wrote.
std::size_t InflateImageOver(const juce::MemoryBlock& image, void* target, std::size_t size);
// The whole inflated image.
juce::MemoryBlock InflateImage(const juce::MemoryBlock& image);

// The 21,376 bytes of the value store, each value read and written atomically (the audio
// thread writes values meanwhile). The restore leaves the live state (kLiveStateParameters)
// as it is.
void TakeValueImage(const ParameterValueStore& store, juce::MemoryBlock& image);
void RestoreValueImage(ParameterValueStore& store, const juce::MemoryBlock& image);

// The current preset of the owner's project filter manager, or null.
ZRKPreset* GetCurrentProjectPreset(UIEventManagerInterface& owner);

// What a load changes of one pad besides the values: its program, the model's sample-path
// chunks (from which the pad's own list is read back) and the pad's instrument attributes, as
// an XML document under the root "old_xml" (before the load) or "new_xml" (after it).
struct InstrumentImages
{
    static constexpr const char* kBeforeRoot = "old_xml";
    static constexpr const char* kAfterRoot = "new_xml";

    juce::MemoryBlock program;
    juce::MemoryBlock samplePaths;
    juce::MemoryBlock attributes;

    // Pad 0-15 (the chunk manager's program pad + 1).
    void Take(UIEventManagerInterface& owner, int pad, const char* root);
    // Program, then the pad's sample-path list, then its attributes.
    void Restore(UIEventManagerInterface& owner, int pad) const;
};

// The instrument attributes of the pads, one element each, under root, as the images hold
// them: the XML header, UTF-8, lines wrapped at 60 characters.
juce::String WriteAttributeDocument(const ZRKPreset& preset, int firstPad, int pastLastPad, const char* root);
// The root element of an attribute image; null for an empty or unreadable one.
std::unique_ptr<juce::XmlElement> ParseAttributeImage(const juce::MemoryBlock& image);
// Reads pad's element from the image into the preset's attributes of that pad.
void ReadAttributeDocument(ZRKPreset& preset, const juce::MemoryBlock& image, int pad);

} // namespace Morvane::Kelto
