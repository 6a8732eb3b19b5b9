/*
 * Builds a project state outside the plug-in and packs it the way the plug-in stores its host
 * chunk. A ProjectModel gets its contents from Fill or LoadImage and returns them from Image as
 * plain bytes. Join puts the preset identity and the marker in front of such an image and Deflate
 * compresses the result; Inflate and then Split undo this in the opposite order. A test can
 * therefore take a chunk from the plug-in, change the model behind it and hand it back under the
 * same identity.
 */
#pragma once

// A project model of the test's own, written through the model and handed to the built
// Kelto_vst as a host chunk, and the chunk's layers (zlib, preset identity, marker).

#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {

using Bytes = std::vector<std::uint8_t>;

// Stored as a 16-bit value between identity and image. Join writes it and Split expects it, so
// both follow a change here.
constexpr int kStateMarker = 4;
constexpr int kFirstMixerSlot = 1291;
constexpr int kFirstMasterEffectSlot = 1294;

// A model of its own, bound to a project preset, in a folder of its own.
class ProjectModel
{
public:
    // The handler gets the manager, and the manager the preset, before the chunk manager is built
    // on the handler. The preset's file is only named, not created; contents travel through memory
    // streams.
    ProjectModel()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelto-project-chunk-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_folder = pattern;
        m_parameters = std::make_unique<ZRKParameterHandler>(0, juce::File(juce::String(m_folder + "/p.prefs")));
        m_parameters->SetFilterManager(&m_manager);
        m_preset = std::make_unique<ZRKPreset>(nullptr, juce::File(juce::String(m_folder + "/song/song.dat")), "ZRKProject");
        m_manager.SetCurrentPresetPtr(m_preset.get());
        model = std::make_unique<ZRKPresetChunkManager>(m_parameters.get());
    }

    ~ProjectModel()
    {
        // The handler was given the address of a member of this object, so it is detached while
        // both still exist.
        m_parameters->SetFilterManager(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Sampled, modelled and REX pads with sample paths, steps and motion in every pattern, a
    // song, mixer and effect words, changed values; mutes and solos left at their defaults.
    void Fill()
    {
        ZRKPatternRecallInfoReader& patterns = model->GetPatternInfoReader();
        for (int bank = 0; bank < kPatternBanks; ++bank)
            for (int pattern = 0; pattern < kPatternsPerBank; pattern += 3)
                for (int track = 0; track < kPatternTracks; ++track)
                    for (int step = 0; step < kPatternSteps; step += 2)
                    {
                        // The position differs from step to step (128, 130, 132 and so on), so
                        // steps that change places in a round trip do not compare equal.
                        patterns.SetStepTrigAndPosition(bank, pattern, step, track, 100, 128 + step);
                        // Steps are even here, so step % 4 picks field 0 or 2.
                        patterns.SetStepField(track % 6, bank, pattern, track, step, step % 4, 0.5f);
                    }
        Song song;
        song.SetFromPatternList({ 0, 3, 6, 9, 16, 19, 35, 48 });
        patterns.SetSong(song);

        std::filesystem::create_directories(m_folder + "/samples");
        for (int pad = 0; pad < kModelPadCount; ++pad)
        {
            ZRKProgramPreset& program = *model->GetProgramAt(pad);
            // Modelled, sample player and REX player pads.
            constexpr int kTemplates[] = { 1, 3, 4 };
            // Pads take the templates in turn: pad 0 gets 1, pad 1 gets 3, pad 2 gets 4, pad 3
            // gets 1 again.
            program.ResetToTemplate(kTemplates[pad % 3]);
            program.SetInstrumentNumber(pad + 1);
            // Fetched after the reset, so the selector is the one the new template uses. It is a
            // reference: the entries below go straight into the program.
            SamplePathList& list = program.GetSamplePathList(program.GetSamplePathSelector());
            for (int layer = 0; layer < 3; ++layer)
            {
                // Present but no audio: the paths are kept, the loads fail.
                const std::string path = m_folder + "/samples/pad" + std::to_string(pad) + "-" + std::to_string(layer) + ".wav";
                // The temporary stream closes at the end of the statement, so the file is on disk
                // before its path is entered.
                std::ofstream(path) << "x";
                SamplePathEntry entry;
                entry.path = juce::String(path);
                entry.found = 1;
                // Each pad owns three consecutive slots: pad 2, layer 1 is the first sample slot
                // plus 7.
                list[kFirstSampleSlot + 3 * pad + layer] = entry;
            }
        }

        const int none[4] = { 0, 0, 0, 0 };
        const std::uint32_t zeros[4] = { 0, 0, 0, 0 };
        // Covers slots 1291 to 1297 and writes 91 to 97, a different value for each slot. A failed
        // ASSERT leaves Fill at once, with the parameters below still unset; the caller goes on
        // running.
        for (int slot = kFirstMixerSlot; slot < kFirstMasterEffectSlot + 4; ++slot)
            ASSERT_EQ(model->GetProject().SetRecordWords(slot, 14, static_cast<std::uint16_t>(slot - 1200), none, zeros), 0)
                << "slot " << slot;

        // Ids a restore sets by itself (mutes and solos 7-38, the pads' checked and fixed-up values 770-869, 110, 767, 768) keep their defaults.
        for (int id = 39; id < kHostParameterCount; id += 7)
            if (id != 110 && id != 767 && id != 768 && (id < 770 || id > 869))
                m_parameters->SetParameter(ParamId{id}, 0.25f);
    }

    // The image alone, without identity or marker; Join has to add them before the plug-in can
    // take it as a state.
    Bytes Image()
    {
        juce::MemoryOutputStream out;
        m_preset->SaveToStream(model.get(), out);
        return Bytes(static_cast<const std::uint8_t*>(out.getData()),
                     static_cast<const std::uint8_t*>(out.getData()) + out.getDataSize());
    }

    // The stream reads the caller's bytes without copying them, so they must stay valid until the
    // call returns.
    bool LoadImage(const std::uint8_t* data, std::size_t size)
    {
        juce::MemoryInputStream in(data, size, false);
        return m_preset->LoadFromStream(model.get(), in);
    }

    // Writes the other model to memory and lets this one compare itself with that stream. A failed
    // write counts as no match.
    bool Matches(ProjectModel& other)
    {
        juce::MemoryBlock state;
        {
            // The inner scope matters: the stream trims the block to the bytes really written when
            // it is destroyed, and the block is read right after.
            juce::MemoryOutputStream out(state, false);
            if (!other.model->WriteChunk(out, other.m_preset.get()))
                return false;
        }
        juce::MemoryInputStream in(state, false);
        return model->MatchesChunk(in, m_preset.get());
    }

    float Value(int id) { return m_parameters->GetParameter(ParamId{id}); }
    void SetValue(int id, float value) { m_parameters->SetParameter(ParamId{id}, value); }

    std::unique_ptr<ZRKPresetChunkManager> model;

private:
    std::string m_folder;
    ZRKPresetFilterManager m_manager;
    std::unique_ptr<ZRKParameterHandler> m_parameters;
    std::unique_ptr<ZRKPreset> m_preset;
};

inline Bytes Deflate(const Bytes& plain, int level)
{
    juce::MemoryBlock packed;
    {
        juce::MemoryOutputStream out(packed, false);
        juce::GZIPCompressorOutputStream zlib(out, level);
        zlib.write(plain.data(), plain.size());
        // Flushing finishes the zlib stream, so nothing can be written after it. The scope then
        // ends the output stream, which sets the block's final size.
        zlib.flush();
    }
    return Bytes(static_cast<const std::uint8_t*>(packed.getData()),
                 static_cast<const std::uint8_t*>(packed.getData()) + packed.getSize());
}

inline Bytes Inflate(const Bytes& packed)
{
    juce::MemoryInputStream source(packed.data(), packed.size(), false);
    juce::GZIPDecompressorInputStream zlib(source);
    juce::MemoryBlock out;
    // -1 reads to the end of the compressed data. The output stream is a temporary, so the block
    // has its final size before the copy below.
    juce::MemoryOutputStream(out, false).writeFromInputStream(zlib, -1);
    return Bytes(static_cast<const std::uint8_t*>(out.getData()),
                 static_cast<const std::uint8_t*>(out.getData()) + out.getSize());
}

// The state's preset identity, its marker and the model image behind them.
struct State
{
    juce::String id;
    Bytes image;
};

// A wrong marker fails the test but does not stop the split, so the caller still gets a state.
inline State Split(const Bytes& plain)
{
    juce::MemoryInputStream in(plain.data(), plain.size(), false);
    State state;
    state.id = in.readString();
    EXPECT_EQ(in.readShort(), kStateMarker);
    // The read position is now the image's start: a five-letter ASCII identity takes 5 bytes, its
    // terminator 1 and the marker 2, so the image begins at byte 8.
    state.image.assign(plain.begin() + in.getPosition(), plain.end());
    return state;
}

// Must write the fields in the order and widths Split reads: the zero-terminated identity, the
// 16-bit marker, then the image up to the end with no length in front.
inline Bytes Join(const juce::String& id, const Bytes& image)
{
    juce::MemoryOutputStream out;
    out.writeString(id);
    out.writeShort(kStateMarker);
    out.write(image.data(), image.size());
    return Bytes(static_cast<const std::uint8_t*>(out.getData()),
                 static_cast<const std::uint8_t*>(out.getData()) + out.getDataSize());
}

} // namespace Morvane::Kelto::Testing
