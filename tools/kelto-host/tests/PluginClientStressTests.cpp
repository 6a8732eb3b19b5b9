// The VST2 client under a host whose threads overlap: run under ThreadSanitizer, whatever
// the interleaving, no two threads touch the client's buffers at once.

#include "kelto-host/PluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Morvane::KeltoHost {
namespace {

using namespace Morvane::Vst2;

// The host switches the effect off and on while its audio thread keeps sending blocks with
// events. A block the client skips (switched off, or the switch holding its lock) leaves the
// event buffer to the switch, which empties and sizes it.
TEST(PluginClientStress, SwitchingOffAndOnWhileBlocksComeSharesNoBuffer)
{
    PluginHost host(KELTO_FIXTURE_PLUGIN);
    host.Start(44100.0, 64);
    std::atomic<bool> done { false };
    std::thread audio([&] {
        const std::vector<MidiEvent> events { { 3, { 0x90, 60, 100 } }, { 40, { 0x80, 60, 0 } } };
        while (!done.load())
            host.ProcessBlock(64, events);
    });
    for (int i = 0; i < 300; ++i)
    {
        host.Dispatch(effMainsChanged, 0, 0);
        host.Dispatch(effMainsChanged, 0, 1);
    }
    done.store(true);
    audio.join();
    host.Stop();
}

} // namespace
} // namespace Morvane::KeltoHost
