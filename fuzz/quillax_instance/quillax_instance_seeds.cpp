// Seeds for the Quillax instance target: sessions of host calls around the chunks an
// instance of ours saves (the kit's parameter chunk and the guest's), blocks of several
// lengths, bypass words and view calls.

#include "FuzzRegistry.h"
#include "QuillaxInstanceInput.h"
#include "QuillaxTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace Morvane;
using namespace Morvane::Quillax;
using namespace Morvane::Quillax::Fuzzing;
using namespace Morvane::Quillax::Testing;

// Writes three sessions, session-0 to session-2, in the byte form the instance target reads. A
// fake instance is changed and saved first, and its chunks become the arguments of the restore
// calls. The helpers append one whole call each, and calls without a helper are spelled out byte
// by byte. The form has no separators, so a missing or extra byte would change the meaning of all
// that follows in that session.
void SetParameter(std::vector<std::uint8_t>& out, std::uint8_t parameter, double value)
{
    out.push_back(kSetParameter);
    out.push_back(parameter);
    AppendDouble(out, value);
}

// The length is stored one higher because the target subtracts one: 512 is written as 513. The
// last byte carries the null fields in bits 0-4 and the guest's throw in bit 5.
void Process(std::vector<std::uint8_t>& out, std::uint16_t length, std::uint8_t nullFields = 0)
{
    out.push_back(kProcess);
    Append(out, length + 1u, 2);
    out.push_back(nullFields);
}

// The size field is the caller's claim, while the capacity is the real data size. That has two
// bytes, so a chunk must stay below 65536 bytes. An id other than kProductCode is written as the
// kit's.
void SetChunk(std::vector<std::uint8_t>& out, const QuillaxHost::Chunk& chunk, std::int32_t sizeField)
{
    out.push_back(kSetChunk);
    out.push_back(chunk.id == kProductCode ? 1 : 0);
    Append(out, static_cast<std::uint32_t>(sizeField), 4);
    Append(out, chunk.data.size(), 2);
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
}

void View(std::vector<std::uint8_t>& out, std::uint8_t call)
{
    out.push_back(kView);
    out.push_back(call);
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <seed-folder>\n", argc > 0 ? argv[0] : "seeds");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    // The chunks an instance saves after a few changes, with a guest chunk of 200 bytes.
    FakeInstance saved(12);
    saved.fake->chunk.resize(200);
    // Since 7 is odd, the products modulo 256 don't repeat within 200 steps, so all the bytes
    // differ.
    for (std::size_t i = 0; i < saved.fake->chunk.size(); ++i)
        saved.fake->chunk[i] = static_cast<std::uint8_t>(i * 7);
    saved.instance->SetParameter("3", 0.7);
    saved.instance->SetParameter(kBypassParameterID, 1.0);
    const std::vector<QuillaxHost::Chunk> chunks = saved.instance->SaveChunks();

    std::vector<std::vector<std::uint8_t>> seeds;
    {
        // The same number of guest parameters as the instance that saved the chunks.
        std::vector<std::uint8_t> session{12};
        for (const QuillaxHost::Chunk& chunk : chunks)
            SetChunk(session, chunk, static_cast<std::int32_t>(chunk.data.size()));
        Process(session, 512);
        // Choice 0 is the bypass, which was saved as 1.0; the next blocks run after it is set to
        // 0.
        SetParameter(session, 0, 0.0);
        Process(session, 64);
        Process(session, 0);
        session.push_back(kGetChunk);
        session.push_back(1);
        // 60 more than the 200 bytes the guest saved.
        Append(session, 260, 2);
        session.push_back(kChunkQueries);
        session.push_back(1);
        seeds.push_back(session);
    }
    {
        std::vector<std::uint8_t> session{4};
        // Choice 2 is the parameter "1". Two changes follow each other with no block between them.
        SetParameter(session, 2, 0.25);
        SetParameter(session, 2, 0.9);
        session.push_back(kGuestAutomates);
        session.push_back(1);
        AppendDouble(session, 0.4);
        session.push_back(kBypassWord);
        Append(session, 1, 4);
        Process(session, 4096);
        // 0x10 takes only the private data away for this block.
        Process(session, 128, 0x10);
        // Open, timer, size, close.
        View(session, 0);
        View(session, 2);
        View(session, 3);
        View(session, 1);
        seeds.push_back(session);
    }
    {
        // Records that claim more than they hold, and the guest's chunk cut below 60.
        std::vector<std::uint8_t> session{1};
        SetChunk(session, chunks.at(1), static_cast<std::int32_t>(chunks.at(1).data.size()) + 1);
        SetChunk(session, {kProductCode, std::vector<std::uint8_t>(59, 1)}, 59);
        // Written as four 0xFF bytes, which the target reads back as -1.
        SetChunk(session, chunks.at(0), -1);
        session.push_back(kGetChunk);
        session.push_back(1);
        // Room for 10 bytes only, to ask for the guest's chunk with a record that is too small.
        Append(session, 10, 2);
        // 0x20 leaves the fields in place and makes the guest throw.
        Process(session, 256, 0x20);
        seeds.push_back(session);
    }

    for (std::size_t i = 0; i < seeds.size(); ++i)
    {
        std::ofstream out(folder / ("session-" + std::to_string(i)), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(quillax_instance, WriteSeeds);
