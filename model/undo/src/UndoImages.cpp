/*
 * Turns parts of the model into compressed memory blocks and back. The CompressImage that takes a
 * writer makes every image; InflateImageOver lays one over an area of fixed size, and InflateImage
 * returns a block for the stream and XML readers. On top of these sit the parameter values, the
 * XML attribute document and InstrumentImages, which joins program, sample paths and attributes
 * for one pad. An empty image stands for a part that was not taken, and restoring it leaves that
 * part of the model as it is.
 */
#include "model/undo/UndoImages.h"

#include "model/UIEventManagerInterface.h"
#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include "base/files/MorvanePresetFiles.h"
#include "base/files/XmlFile.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace Morvane::Kelto {

// The writer must not flush the stream it is given: flushing the compressor finishes the
// compressed data, and nothing can be written after that. The flush here does so once the writer
// is done.
void CompressImage(const std::function<void(juce::OutputStream&)>& write, int level, juce::MemoryBlock& image)
{
    image.reset();
    juce::MemoryOutputStream out(image, false);
    {
        juce::GZIPCompressorOutputStream zlib(out, level);
        write(zlib);
        zlib.flush();
    }
    // The block may have grown beyond the data while it was written; this flush trims it to the
    // bytes actually used.
    out.flush();
}

void CompressImage(const void* data, std::size_t size, int level, juce::MemoryBlock& image)
{
    CompressImage(
        [data, size](juce::OutputStream& out) {
            const auto* bytes = static_cast<const char*>(data);
            std::size_t done = 0;
            while (done < size)
            {
                // A piece is at most 1073741823 bytes: 2500000000 bytes go out as two full pieces
                // and one of 352516354.
                const std::size_t piece = std::min<std::size_t>(size - done, std::numeric_limits<int>::max() / 2);
                out.write(bytes + done, piece);
                done += piece;
            }
        },
        level, image);
}

// Writes straight into the target and returns how many bytes it filled. A longer image is cut at
// size; a shorter one leaves the rest of the target untouched, which RestoreValueImage relies on.
std::size_t InflateImageOver(const juce::MemoryBlock& image, void* target, std::size_t size)
{
    if (image.isEmpty() || target == nullptr)
        return 0;
    juce::MemoryInputStream in(image, false);
    juce::GZIPDecompressorInputStream zlib(in);
    auto* bytes = static_cast<char*>(target);
    std::size_t done = 0;
    while (done < size)
    {
        // The stream counts in int, so a larger remainder has to be split before the cast.
        const int piece = static_cast<int>(std::min<std::size_t>(size - done, std::numeric_limits<int>::max() / 2));
        const int got = zlib.read(bytes + done, piece);
        // Zero means the image has ended and a negative count that the read failed; both keep what
        // has been written so far.
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

juce::MemoryBlock InflateImage(const juce::MemoryBlock& image)
{
    juce::MemoryBlock whole;
    if (image.isEmpty())
        return whole;
    // A kit's image holds the whole project stream, forty megabytes: inflated whole, not into
    // a block grown 1 MB at a time, which copied it some forty times on every undo and redo.
    juce::MemoryInputStream in(image, false);
    PresetFiles::InflateWhole(in, whole);
    return whole;
}

void TakeValueImage(const ParameterValueStore& store, juce::MemoryBlock& image)
{
    std::array<std::uint8_t, kParameterValueImageBytes> values;
    CopyParameterValueImage(store, values.data());
    CompressImage(values.data(), values.size(), kLoadImageLevel, image);
}

void RestoreValueImage(ParameterValueStore& store, const juce::MemoryBlock& image)
{
    // What a short image leaves out keeps its present value, and so does the live state: an
    // undo puts back what the load changed, not the transport or the selection of its time.
    std::array<std::uint8_t, kParameterValueImageBytes> values;
    CopyParameterValueImage(store, values.data());
    InflateImageOver(image, values.data(), values.size());
    RestoreLoadedParameterValues(store, values.data());
}

// Null when there is no filter manager, no current preset, or one of another class. Callers then
// leave out the attributes and pass the null on to the sample path functions.
ZRKPreset* GetCurrentProjectPreset(UIEventManagerInterface& owner)
{
    ZRKPresetFilterManager* manager = owner.GetProjectFilterManager();
    return manager != nullptr ? dynamic_cast<ZRKPreset*>(manager->GetCurrentPreset()) : nullptr;
}

// The range excludes pastLastPad: 3 and 4 write pad 3 alone, 0 and kModelPadCount the whole kit,
// all under one root element.
juce::String WriteAttributeDocument(const ZRKPreset& preset, int firstPad, int pastLastPad, const char* root)
{
    juce::XmlElement element(root);
    for (int pad = firstPad; pad < pastLastPad; ++pad)
        preset.WriteInstrumentAttributes(pad, element);
    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    return element.toString(format);
}

std::unique_ptr<juce::XmlElement> ParseAttributeImage(const juce::MemoryBlock& image)
{
    const juce::MemoryBlock text = InflateImage(image);
    if (text.isEmpty())
        return nullptr;
    // The image was made without a terminating zero, so the length has to go along with the text.
    return ParseXmlElement(std::string_view(static_cast<const char*>(text.getData()), text.getSize()));
}

void ReadAttributeDocument(ZRKPreset& preset, const juce::MemoryBlock& image, int pad)
{
    if (const std::unique_ptr<juce::XmlElement> root = ParseAttributeImage(image))
        preset.ReadInstrumentAttributes(pad, *root);
}

// Pads count from 0 and programs from 1, so pad 0 takes its image from program 1. All three images
// are emptied first: a part whose source is absent ends up empty instead of keeping what an
// earlier call took.
void InstrumentImages::Take(UIEventManagerInterface& owner, int pad, const char* root)
{
    ZRKPresetChunkManager* model = owner.GetChunkManager();
    ZRKPreset* preset = GetCurrentProjectPreset(owner);
    ZRKProgramPreset* programPreset = model != nullptr ? model->GetProgramPreset(pad + 1) : nullptr;
    program.reset();
    samplePaths.reset();
    attributes.reset();
    if (programPreset != nullptr)
        CompressImage([programPreset](juce::OutputStream& out) { programPreset->WriteToStream(out); },
                      kLoadImageLevel, program);
    // This writer is given no pad; Restore narrows the chunks down by passing the pad when it
    // reads them.
    if (model != nullptr)
        CompressImage([model, preset](juce::OutputStream& out) { model->WriteSamplePathChunks(out, preset); },
                      kLoadImageLevel, samplePaths);
    if (preset != nullptr)
    {
        const juce::String text = WriteAttributeDocument(*preset, pad, pad + 1, root);
        CompressImage(text.toRawUTF8(), text.getNumBytesAsUTF8(), kLoadImageLevel, attributes);
    }
}

// Each part is restored on its own, so an absent model or an empty image skips that part and the
// others still go back.
void InstrumentImages::Restore(UIEventManagerInterface& owner, int pad) const
{
    ZRKPresetChunkManager* model = owner.GetChunkManager();
    ZRKPreset* preset = GetCurrentProjectPreset(owner);
    if (model != nullptr)
    {
        if (ZRKProgramPreset* programPreset = model->GetProgramPreset(pad + 1); programPreset != nullptr
                                                                                && !program.isEmpty())
        {
            const juce::MemoryBlock stream = InflateImage(program);
            // The stream refers to the inflated block without copying it, so the block has to stay
            // alive until the load is done.
            juce::MemoryInputStream in(stream, false);
            programPreset->LoadFromStream(&in);
            programPreset->RecountModules();
        }
        if (!samplePaths.isEmpty())
        {
            const juce::MemoryBlock chunks = InflateImage(samplePaths);
            juce::MemoryInputStream in(chunks, false);
            model->LoadSamplePathListForTarget(in, pad, pad, preset);
        }
    }
    if (preset != nullptr)
        ReadAttributeDocument(*preset, attributes, pad);
}

} // namespace Morvane::Kelto
