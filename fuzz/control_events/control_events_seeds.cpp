// Seeds for the control-events target: records written by the target's own writer that
// press and release pads, buttons, step and effect buttons in every pad and step mode, move
// patterns, banks and the transport, and set parameters with plain, normalised and NaN values.

#include "FuzzRegistry.h"
#include "ControlEventInput.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace Morvane::Kelto::Fuzzing;

// Builds short scripts of control records and writes each as one seed file. Event and Change fill
// a record for one of the three event kinds, a default record stands for a rendered block, and
// Write packs them in list order through AppendControlRecord, 8 bytes each. Order matters, since
// the target replays records one after another and later events meet the modes set by earlier
// ones.
ControlRecord Event(int id, int status, int velocity, int source = 4, int note = 0)
{
    ControlRecord r;
    r.kind = kControlEvent;
    r.id = static_cast<std::uint16_t>(id);
    r.status = static_cast<std::uint8_t>(status);
    r.velocity = static_cast<std::uint8_t>(velocity);
    r.source = static_cast<std::uint8_t>(source);
    r.note = static_cast<std::uint8_t>(note);
    return r;
}

ControlRecord Change(int id, float value, bool kernel = false)
{
    ControlRecord r;
    r.kind = kernel ? kKernelChange : kProcessorChange;
    r.id = static_cast<std::uint16_t>(id);
    r.value = value;
    // All eight bits are set, so a processor change turns on every flag the target decodes; a
    // kernel change reads bit 0 alone.
    r.flags = 0xFF;
    return r;
}

void Write(const std::string& folder, const std::string& name, const std::vector<ControlRecord>& records)
{
    std::vector<std::uint8_t> bytes;
    for (const ControlRecord& r : records)
        AppendControlRecord(bytes, r);
    // fopen creates no directories, so the folder has to exist before this runs.
    if (std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    // A default record has kind kRenderBlock, which closes the kernel block that the records
    // before it run in.
    const ControlRecord render{};
    // Two renders split the six events into blocks of two, three and one. Releases come both as
    // 0x80 and as 0x90 with velocity 0.
    Write(folder, "pads", {Event(3046, 0x90, 100, 3), Event(3046, 0x80, 0, 3), render, Event(3050, 0x90, 90, 0),
                           Event(3050, 0x90, 0, 2), Event(3061, 0x90, 127, 1), render, Event(3055, 0x80, 0, 4)});
    // Source precedes note in Event's arguments, so 3122 is sent with source 3 and note 15.
    Write(folder, "modes", {Event(3131, 0x90, 40), Event(7, 0x90, 100), Event(3131, 0x90, 39), Event(23, 0x90, 100),
                            render, Event(3131, 0x90, 38), Event(3131, 0x80, 0), Event(3898, 0x90, 19),
                            Event(3122, 0x90, 100, 3, 15), Event(3837, 0x90, 2), Event(3066, 0x90, 100),
                            Event(3062, 0x90, 100)});
    // The last four events overlap: 2 and 5 both go down before either is released.
    Write(folder, "steps", {Change(3131, 1.0f), Event(3820, 0x90, 10), Event(3820, 0x90, 8), render,
                            Change(3131, 0.0f), Change(3898, 4.0f), Event(3820, 0x90, 3), Event(3820, 0x80, 3),
                            Change(3898, 3.0f), Event(3820, 0x90, 2), Change(3898, 0.0f), Change(3925, 0.0f),
                            Event(3820, 0x90, 2), Event(3820, 0x90, 5), Event(3820, 0x80, 2), Event(3820, 0x80, 5)});
    // The final event releases 2, which was not pressed before in this seed.
    Write(folder, "effects", {Event(3917, 0x90, 0), Event(3917, 0x80, 0), Event(3917, 0x90, 1), Event(3917, 0x80, 1),
                              Change(3131, 1.0f), Event(3917, 0x90, 4), Event(3917, 0x80, 4), Event(3917, 0x80, 2)});
    Write(folder, "transport", {Change(3156, 1.0f), render, Change(3143, 3.0f), Change(3154, 1.0f), render,
                                Change(3142, 2.0f), Change(3848, 1.0f), Change(3848, 1.0f), Change(3131, 1.0f),
                                Change(3859, 0.0f), Change(3858, 0.0f), Change(3150, 1.0f), Change(3820, 36.0f),
                                Change(3157, 1.0f)});
    // The target clamps 1e30 to 40000 and -1e30 to -40000 but lets NaN through. Id 5399 is the
    // highest that its modulo 5400 leaves unchanged.
    Write(folder, "values", {Change(39, 0.5f), Change(57, NAN), Change(3120, 0.4f, true), Change(3143, NAN, true),
                             Change(3143, 1e30f, true), Change(3142, -1e30f, true), Change(1751, 1.0f),
                             Change(600, 0.75f), Change(5383, 1.0f), Change(5399, 1.0f, true), Change(3122, 2.0f)});
    return 0;
}

KELTO_FUZZ_SEED_WRITER(control_events, WriteSeeds);
