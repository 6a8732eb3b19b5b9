// Seeds for the keyboard-host target: the calls such a host makes (the property reads,
// descriptions and view and version settings), confirmed and unconfirmed, with pad notes.

#include "FuzzRegistry.h"
#include "NksVendorInput.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Morvane::Kelto::Fuzzing;

// Builds three files of 28-byte call records in the layout the target reads back. Append packs one
// call into a record and adds it to a byte vector, WriteSeeds gathers a group of calls per vector,
// and Write stores that vector as one file. Order within a vector matters, since the target plays
// a file's records in sequence on one open effect.
void Append(std::vector<std::uint8_t>& out, int family, int id, std::int64_t value, std::uint8_t flags,
            std::int64_t contents)
{
    std::uint8_t record[kNksRecordBytes] {};
    record[0] = static_cast<std::uint8_t>(family);
    record[1] = static_cast<std::uint8_t>(id);
    record[2] = static_cast<std::uint8_t>(id >> 8);
    std::memcpy(record + 3, &value, sizeof(value));
    record[11] = flags;
    // The contents fill the first 8 bytes of the 16-byte pointer buffer; the other 8 stay zero
    // from the initialiser.
    std::memcpy(record + 12, &contents, sizeof(contents));
    out.insert(out.end(), record, record + kNksRecordBytes);
}

void Write(const std::string& folder, const char* name, const std::vector<std::uint8_t>& bytes)
{
    if (std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];

    std::vector<std::uint8_t> reads;
    for (const int id : { 12, 13, 22, 28, 29, 32 })
    {
        Append(reads, 0, id, 0, 0, 0);
        Append(reads, 1, id, 0, 0, 0);
        Append(reads, 0, id, 0, kNksNullPointer, 0);
    }
    Write(folder, "reads", reads);

    std::vector<std::uint8_t> sets;
    for (const int view : { 0, 1, 2 })
        Append(sets, 2, 13, 4, 0, view);
    Append(sets, 2, 32, 8, 0, 1234);
    Append(sets, 2, 13, 8, 0, 2);
    Append(sets, 2, 13, 4, kNksNullPointer, 0);
    Write(folder, "sets", sets);

    std::vector<std::uint8_t> keys;
    Append(keys, 0, 12, 0, kNksHostConfirms | kNksPadNote, 0);
    Append(keys, 1, 13, 0, kNksPadNote, 0);
    // Family byte 7 is above 2, so the target forms the family as 7 | record[2] << 8. Id 12 has a
    // zero high byte, which gives family 7, an unknown call that must leave the buffer untouched.
    Append(keys, 7, 12, 0, kNksHostConfirms, 0);
    Write(folder, "keys", keys);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(nks_vendor, WriteSeeds);
