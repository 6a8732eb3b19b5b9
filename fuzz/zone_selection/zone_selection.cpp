// Random zone, zone-group and Sample records into the players' sample selection: the input
// fills the zones, then the groups, then the Sample records (the rest stays zero); its first
// bytes choose the note, velocity, capacity, group and random state. Streams "open" for every
// UID but a few, without a server.

#include "FuzzRegistry.h"
#include "dsp/SamplePlayers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace Morvane::Kelto;

namespace {

struct Tables
{
    SampleZoneRecord zones[kZoneCount];
    SampleZoneGroupRecord groups[kZoneGroupCount];
    SampleRecord samples[kSampleRecordCount];
};

std::int32_t OpenMost(std::int32_t, std::uint16_t uid)
{
    return uid % 7 == 3 ? -1 : uid;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kHead = 8;
    if (size < kHead)
        return 0;
    static auto tables = std::make_unique<Tables>();
    std::memset(tables.get(), 0, sizeof(Tables));
    std::memcpy(tables.get(), data + kHead, std::min(size - kHead, sizeof(Tables)));

    const int note = data[0] & 0x7F;
    const int velocity = data[1] & 0x7F;
    const int capacity = static_cast<std::int8_t>(data[2]); // negative and large ones too
    const int group = static_cast<std::int8_t>(data[3]) % 10; // a few outside 0..7
    std::uint32_t random;
    std::memcpy(&random, data + 4, sizeof random);

    const PartSampleTables part { tables->groups, tables->zones, tables->samples };
    std::int32_t ids[kMaxSampleLayers];
    const SampleRecord* layers[kMaxSampleLayers];
    const int count = SelectZoneSamples(0, group, note, velocity, part, capacity, ids, layers, random, &OpenMost);
    if (count < 0 || count > kMaxSampleLayers || count > std::max(capacity, 0))
        std::abort();
    for (int i = 0; i < count; ++i)
    {
        if (layers[i] < tables->samples || layers[i] >= tables->samples + kSampleRecordCount)
            std::abort();
        if (ids[i] != SampleStreamUid(*layers[i]))
            std::abort();
    }
    return 0;
}

KELTO_FUZZ_TARGET(zone_selection, TestOneInput);
