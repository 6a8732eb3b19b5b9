// Writes seed inputs: a few instruments' zone tables as the selection fuzzer reads them
// (eight head bytes, then zones, groups and Sample records), one per zone mode.

#include "FuzzRegistry.h"
#include "dsp/SamplePlayers.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Morvane::Kelto;

// Writes one file per zone mode, zones0 to zones6, each holding eight head bytes and then the raw
// tables. The instruments differ only in the mode byte: four zones split the keyboard, and group 0
// lists them. The tables must keep the member order of the fuzz target's own, which copies the
// bytes straight over them.
static int WriteSeeds(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    struct Tables
    {
        SampleZoneRecord zones[kZoneCount];
        SampleZoneGroupRecord groups[kZoneGroupCount];
        SampleRecord samples[kSampleRecordCount];
    };
    for (int mode = 0; mode <= 6; ++mode)
    {
        auto tables = std::make_unique<Tables>();
        std::memset(tables.get(), 0, sizeof(Tables));
        for (int z = 0; z < 4; ++z)
        {
            SampleZoneRecord& zone = tables->zones[z];
            // Zones cover 32 keys each: 0-31, 32-63, 64-95 and 96-127.
            zone.bytes[SampleZoneBytes::kKeyLow] = static_cast<std::uint8_t>(z * 32);
            zone.bytes[SampleZoneBytes::kKeyHigh] = static_cast<std::uint8_t>(z * 32 + 31);
            zone.bytes[SampleZoneBytes::kVelocityHigh] = 127;
            zone.bytes[SampleZoneBytes::kMode] = static_cast<std::uint8_t>(mode);
            zone.bytes[SampleZoneBytes::kSizeX] = 3;
            zone.bytes[SampleZoneBytes::kSizeY] = 2;
            zone.bytes[SampleZoneBytes::kSizeZ] = 2;
            // Each zone names the 3 x 2 x 2 = 12 samples its sizes span, and -1 fills the rest.
            // Zone 3 ends at 3 * 12 + 11 = 47, hence the 48 samples numbered below.
            for (int r = 0; r < kZoneReferenceCount; ++r)
                zone.words[r] = static_cast<std::int16_t>(r < 12 ? z * 12 + r : -1);
            for (int t = 0; t < 11; ++t)
                zone.signedBytes[t] = static_cast<std::int8_t>(10 * (t + 1));
            zone.terminator = -1;
            tables->groups[0].words[z] = static_cast<std::int16_t>(z);
        }
        // The cleared entries would otherwise read 0 and name zone 0 again.
        for (int z = 4; z < kZoneCount; ++z)
            tables->groups[0].words[z] = -1;
        tables->groups[0].floats[0] = 0.5f;
        tables->groups[0].floats[1] = 1.0f;
        for (int n = 0; n < 48; ++n)
            tables->samples[n].word0 = n;

        // Note 40 at velocity 100 falls in zone 1; then come capacity 8, group 0 and four bytes of
        // random state.
        const std::uint8_t head[8] = { 40, 100, 8, 0, 1, 2, 3, 4 };
        std::ofstream out(std::string(argv[1]) + "/zones" + std::to_string(mode), std::ios::binary);
        out.write(reinterpret_cast<const char*>(head), sizeof head);
        out.write(reinterpret_cast<const char*>(tables.get()), sizeof(Tables));
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(zone_selection, WriteSeeds);
