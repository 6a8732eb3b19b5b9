#pragma once

// Helpers shared by the fuzz targets and their seed programs: a private scratch folder,
// JUCE's message manager, a preset library with a folder finder, and the model data of
// presets as the targets write and read it.

#include "base/files/MorvaneFindFolder.h"
#include "base/presets/MorvanePreset.h"

#include <juce_events/juce_events.h>

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace Morvane::Fuzz {

constexpr const char* kTag = "TestPreset";
constexpr const char* kExtension = ".dat";

// A private folder, made on first use and removed with everything in it when the process ends.
inline const std::filesystem::path& ScratchFolder()
{
    struct Folder
    {
        Folder()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "kelto-fuzz-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr)
            {
                std::perror("mkdtemp");
                std::abort();
            }
            path = std::filesystem::canonical(pattern);
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::filesystem::path path;
    };
    static Folder folder;
    return folder.path;
}

inline juce::File ToFile(const std::filesystem::path& path)
{
    return juce::File(juce::String(path.string()));
}

// Whether an attribute of the element or of one below it names an existing folder outside
// the scratch folder: the browsers' states list and open the folders they name, and a
// listing of a large system folder is slow, not a fault the targets look for.
inline bool NamesAFolderOutside(const juce::XmlElement& element, const juce::File& scratch)
{
    for (int a = 0; a < element.getNumAttributes(); ++a)
    {
        const juce::String value = element.getAttributeValue(a).trim();
        if (!juce::File::isAbsolutePath(value))
            continue;
        const juce::File folder(value);
        if (folder.isDirectory() && folder != scratch && !folder.isAChildOf(scratch))
            return true;
    }
    for (const auto* child : element.getChildIterator())
        if (NamesAFolderOutside(*child, scratch))
            return true;
    return false;
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ToStd(const juce::MemoryOutputStream& out)
{
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// Seed programs: the seed folder from the command line, or a usage message and false.
inline bool SeedFolder(int argc, char** argv, std::filesystem::path& folder)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <seed-folder>\n", argc > 0 ? argv[0] : "seeds");
        return false;
    }
    folder = argv[1];
    std::filesystem::create_directories(folder);
    return true;
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

// JUCE set up once for the process (the preset classes post messages).
inline void InitialiseJuce()
{
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI();   // lives as long as the process
    (void)juce;
}

// Delivers every message posted so far, so that none pile up from one input to the next.
inline void DeliverMessages()
{
    auto delivered = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([delivered] { *delivered = true; });
    while (!*delivered)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
}

// The model data of a preset: a 32-bit length and that many bytes. The reader takes the
// bytes in small steps, so that a large length allocates no more than the stream holds; the
// length is the data's header, so compressed data is inflated no further than it allows.
class PayloadChunk : public MorvanePresetChunkInterface
{
public:
    explicit PayloadChunk(std::string data = {}) : payload(std::move(data)) {}

    std::size_t DataHeaderBytes() const override { return 4; }
    juce::int64 MaxDataBytes(std::span<const std::uint8_t> header) const override
    {
        std::int32_t size = 0;
        std::memcpy(&size, header.data(), sizeof size);
        return 4 + std::max<juce::int64>(size, 0);
    }

    bool MatchesChunk(juce::InputStream&, MorvanePreset*) override { return false; }

    bool WriteChunk(juce::OutputStream& stream, MorvanePreset*) override
    {
        stream.writeInt(static_cast<int>(payload.size()));
        stream.write(payload.data(), payload.size());
        return true;
    }

    bool ReadChunk(juce::InputStream& stream, MorvanePreset*) override
    {
        read.clear();
        std::int32_t size = stream.readInt();
        char block[4096];
        while (size > 0)
        {
            const int got = stream.read(block, std::min<int>(size, static_cast<int>(sizeof block)));
            if (got <= 0)
                break;
            read.append(block, static_cast<std::size_t>(got));
            size -= got;
        }
        return true;
    }

    std::string payload;
    std::string read;
};

// A preset library under the scratch folder, found through the process-wide folder finder
// (made here, with the environment pointed into the scratch folder): Factory and User
// presets with attributes. Made once; returns its root.
inline juce::File PresetLibrary()
{
    static const juce::File root = [] {
        InitialiseJuce();
        const std::filesystem::path scratch = ScratchFolder();
        for (const char* variable : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR" })
        {
            const std::filesystem::path folder = scratch / "environment" / variable;
            std::filesystem::create_directories(folder);
            ::setenv(variable, folder.c_str(), 1);
        }
        const std::filesystem::path base = scratch / "base";
        std::filesystem::create_directories(base / MorvaneFindFolder::kLibraryName);
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(juce::String(base.string()));
        const juce::File library = MorvaneFindFolder::GetInstance()->GetSavePresetFolder();

        struct Entry
        {
            const char* kind;
            const char* name;
            const char* style;
        };
        for (const Entry& entry : { Entry { "Factory", "Alpha", "House" }, Entry { "Factory", "Beta", "Techno" },
                                    Entry { "User", "Gamma", "house" } })
        {
            const juce::String name(entry.name);
            MorvanePreset preset(nullptr,
                                 library.getChildFile(entry.kind).getChildFile(name).getChildFile(name + kExtension),
                                 kTag);
            preset.SetId("P_" + name.toLowerCase());
            preset.SetName(name);
            preset.SetAttribute("Style", entry.style, false);
            PayloadChunk chunk(name.toStdString() + " model");
            preset.Save(&chunk, false);
        }
        return library;
    }();
    return root;
}

} // namespace Morvane::Fuzz
