/*
 * Stores a preset together with its model state and rebuilds both from a stream. Writing puts the
 * preset's identity first, then a 16-bit marker, then the complete preset image. Reading looks the
 * identity up through the caller's find function, loads into a copy of the listed preset, and lets
 * the marker decide whether an image or a bare model state follows. An empty result means that
 * nothing was restored.
 */
#include "model/preset/HostStateFormat.h"

#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "model/preset/ZRKPreset.h"

namespace Morvane::Kelto {

using namespace PresetFiles;

namespace {

// Passes the state on to the model and notes that it was taken.
class StateReader : public MorvanePresetChunkInterface
{
public:
    explicit StateReader(MorvanePresetChunkInterface* model) : m_model(model) {}

    bool MatchesChunk(juce::InputStream& stream, MorvanePreset* preset) override
    {
        return m_model->MatchesChunk(stream, preset);
    }
    bool ReadChunk(juce::InputStream& stream, MorvanePreset* preset) override
    {
        // Stays false when the loader never reaches a data block, which is how Read tells a header
        // without state from a full image.
        taken = m_model->ReadChunk(stream, preset);
        return taken;
    }
    bool WriteChunk(juce::OutputStream& stream, MorvanePreset* preset) override
    {
        return m_model->WriteChunk(stream, preset);
    }
    std::size_t DataHeaderBytes() const override { return m_model->DataHeaderBytes(); }
    juce::int64 MaxDataBytes(std::span<const std::uint8_t> header) const override
    {
        return m_model->MaxDataBytes(header);
    }
    const PresetFiles::DeflateSegment* KnownDeflateSegment() const override
    {
        return m_model->KnownDeflateSegment();
    }

    bool taken = false;

private:
    MorvanePresetChunkInterface* m_model;
};

} // namespace

bool HostStateFormat::Write(MorvanePreset& project, MorvanePresetChunkInterface* model, juce::OutputStream& stream)
{
    // The whole image first: a model that cannot be written leaves the stream untouched.
    juce::MemoryOutputStream image;
    if (!project.SaveToStream(model, image))
    {
        MORVANE_LOG(kPresetLog, kLogError, "state not written: the model could not be written");
        return false;
    }
    stream.writeString(project.GetId());
    stream.writeShort(kMarker);
    stream.write(image.getData(), image.getDataSize());
    return true;
}

HostStateFormat::Restored HostStateFormat::Read(juce::InputStream& stream, MorvanePresetChunkInterface* model,
                                                const std::function<const ZRKPreset*(const juce::String&)>& find)
{
    juce::String id;
    if (!ReadText(stream, id))
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "state cut short in the preset identity");
        return {};
    }
    // The stream holds only the identity of the preset, so an identity that find does not know
    // ends the restore here.
    const ZRKPreset* listed = find(id);
    if (listed == nullptr)
        return {};

    // Kept because in an unmarked state the next two bytes already belong to the model state and
    // must be read again.
    const juce::int64 markerAt = stream.getPosition();
    unsigned char bytes[2] = { 0, 0 };
    if (stream.read(bytes, 2) != 2)
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "state cut short after the preset identity");
        return {};
    }
    // Low byte first, matching writeShort: the bytes 0x34 0x12 give 0x1234. A second byte of 0x80
    // or more gives a negative number.
    const auto marker = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));

    // Loading works on a copy, so a refused state leaves the listed preset as it was.
    Restored restored { std::make_unique<ZRKPreset>(*listed), marker >= kMarker };
    if (!restored.marked)
    {
        // Older states hold the model state itself after the identity.
        if (!stream.setPosition(markerAt) || model == nullptr || !model->ReadChunk(stream, restored.project.get()))
        {
            MORVANE_LOG(kPresetLog, kLogWarning, "state refused; the current preset stays");
            return {};
        }
        return restored;
    }
    // A header alone is no state: the model must have taken the data block.
    StateReader reader(model);
    // The null test must come first: the reader passes calls on to the model without checking it.
    if (model == nullptr || !restored.project->LoadDetached(&reader, stream) || !reader.taken)
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "state cut short or refused; the current preset stays");
        return {};
    }
    return restored;
}

} // namespace Morvane::Kelto
