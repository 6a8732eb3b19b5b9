// Kelto_vst played directly (kelto-host's library form) and through the built Quillax (our
// test host's library form), block by block after the first: what the adapter adds to the
// guest's own cost, once idle and once with the plug-in tests' kit restored and all sixteen
// pads held (each checked sounding first). Inputs, outputs and MIDI stay as the hosts leave
// them between blocks. The busy kit is also played directly under the large largest block
// Quillax announces, and the three side by side in one process.

#include "TestKitSupport.h"

#include "kelto-host/PluginHost.h"
#include "kelto-host/Render.h"
#include "quillax-host/CommandLine.h"
#include "quillax-host/Instance.h"
#include "quillax-host/PluginModule.h"
#include "testing/QuietStdout.h"
#include "testing/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Morvane;
using Morvane::Testing::QuietStdout;
using Morvane::Kelto::Testing::Bytes;

constexpr double kSettleSeconds = 60.0;
constexpr double kQuillaxSettleSeconds = 5.0;
constexpr double kHoldSeconds = 10.0;
constexpr double kRate = 44100.0;
constexpr int kPads = 16;

// The user's folders of a process of its own, and no dialogs: the kit's note mapping goes
// there, and the guests read it.
const Morvane::Testing::ScopedTempFolder& PrivateFolders()
{
    static const Morvane::Testing::ScopedTempFolder folder("quillax-bench");
    static const bool set = [] {
        ::setenv("XDG_DATA_HOME", (folder.Path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder.Path() / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder.Path() / "cache").c_str(), 1);
        ::setenv("KELTO_NO_DIALOGS", "1", 1);
        return true;
    }();
    (void)set;
    return folder;
}

// The test kit with pad 1 on the main pair and pads 2-16 each on a pair of its own (outputs
// 2-31): each pad's sound is told apart by its outputs.
const Bytes& Kit()
{
    PrivateFolders();
    static const Bytes kit = [] {
        const QuietStdout quiet;
        // The model that writes the kit wants a message manager of its own.
        const juce::ScopedJuceInitialiser_GUI juce;
        return Morvane::Kelto::Testing::TestKitChunk({}, true, false, [](Morvane::Kelto::Testing::ProjectModel& project) {
            for (int pad = 1; pad < kPads; ++pad)
                Morvane::Kelto::Testing::RoutePad(project, pad, pad);
        });
    }();
    return kit;
}

// Holds all sixteen pads. A restored kit reports its load before every part is ready to play,
// so the note-ons of the pads whose pair is still silent are sent again block by block, for
// at most `seconds`. `play(notes)` renders one block with those note numbers, `output(c)`
// gives output c's block. False, with the silent pads and the level in `error`, when a pad
// never sounded; else the level of all sixteen pairs over a further second in `level`
// (dBFS RMS over the 32 outputs).
template <class Play, class Output>
bool HoldAllPads(int block, double seconds, Play&& play, Output&& output, double& level, std::string& error)
{
    std::vector<int> silent;
    for (int pad = 0; pad < kPads; ++pad)
        silent.push_back(pad);
    const int blocks = static_cast<int>(seconds * kRate / block);
    for (int i = 0; i < blocks && !silent.empty(); ++i)
    {
        std::vector<std::uint8_t> notes;
        for (int pad : silent)
            notes.push_back(static_cast<std::uint8_t>(Morvane::Kelto::Testing::kFirstNote + pad));
        play(notes);
        std::erase_if(silent, [&](int pad) {
            const float* left = output(2 * pad);
            return std::any_of(left, left + block, [](float sample) { return sample != 0.0f; });
        });
    }
    double squares = 0.0;
    long samples = 0;
    for (int i = 0; i < static_cast<int>(kRate / block); ++i)
    {
        play({});
        for (int c = 0; c < 2 * kPads; ++c)
            for (int k = 0; k < block; ++k, ++samples)
                squares += static_cast<double>(output(c)[k]) * output(c)[k];
    }
    level = Morvane::Testing::Decibels(std::sqrt(squares / static_cast<double>(samples)));
    if (silent.empty() && level > -40.0)
        return true;
    error = "the kit does not sound: its outputs at " + std::to_string(level) + " dBFS, pads silent:";
    for (int pad : silent)
        error += " " + std::to_string(pad + 1);
    return false;
}

// The guest's process call on buffers of the benchmark's, as a host makes it block after block
// (the host's own buffer set-up left out, as the Quillax half leaves out our test host's).
class GuestCall
{
public:
    GuestCall(Vst2::AEffect& effect, int block)
        : m_effect(effect), m_block(block),
          m_buffers(static_cast<std::size_t>(effect.numInputs + effect.numOutputs),
                    std::vector<float>(static_cast<std::size_t>(block)))
    {
        for (auto& buffer : m_buffers)
            m_pointers.push_back(buffer.data());
    }

    void operator()()
    {
        m_effect.processReplacing(&m_effect, m_pointers.data(), m_pointers.data() + m_effect.numInputs, m_block);
    }

private:
    Vst2::AEffect& m_effect;
    int m_block;
    std::vector<std::vector<float>> m_buffers;
    std::vector<float*> m_pointers;
};

void KeltoVstDirect(benchmark::State& state)
{
    const auto block = static_cast<int>(state.range(0));
    std::unique_ptr<KeltoHost::PluginHost> host;
    {
        const QuietStdout quiet;
        host = std::make_unique<KeltoHost::PluginHost>(KELTO_VST_LIBRARY);
        host->Start(44100.0, block);
        host->ProcessBlock(block);
    }
    GuestCall call(host->Effect(), block);
    for (auto _ : state)
    {
        call();
        benchmark::ClobberMemory();
    }
    const QuietStdout quiet;
    host.reset();
}
BENCHMARK(KeltoVstDirect)->ArgName("block")->Arg(32)->Arg(512)->Unit(benchmark::kMicrosecond);

void KeltoVstThroughQuillax(benchmark::State& state)
{
    const auto block = static_cast<std::int32_t>(state.range(0));
    std::unique_ptr<QuillaxHost::PluginModule> module;
    std::unique_ptr<QuillaxHost::Instance> instance;
    std::vector<void*> contexts;
    {
        const QuietStdout quiet;
        module = std::make_unique<QuillaxHost::PluginModule>(QUILLAX_LIBRARY);
        const QuillaxHost::Description description = module->Describe();
        instance = QuillaxHost::Instance::Open(description.effects.at(0),
                                               module->ClassFactory(Aax::kAAX_ProcPtrID_Create_EffectParameters),
                                               44100.0f, block);
        contexts.push_back(instance->Context());
        QuillaxHost::ProcessBlock({instance.get()}, block);  // the guest is prepared here
        instance->Prepare(block);
    }
    for (auto _ : state)
    {
        QuillaxHost::CallProcessProc(instance->GetComponent(), contexts.data(), 1);
        benchmark::ClobberMemory();
    }
    const QuietStdout quiet;
    instance->Finish();
    instance.reset();
    module.reset();
}
BENCHMARK(KeltoVstThroughQuillax)->ArgName("block")->Arg(32)->Arg(512)->Unit(benchmark::kMicrosecond);

// Kelto_vst restored from the kit, told `announced` as its largest block (Quillax tells it at
// least 1024), with all sixteen pads held in blocks of `block`. Null, with `error` set, when
// the kit does not load or sound; `level` is its level.
std::unique_ptr<KeltoHost::PluginHost> HeldKitGuest(int block, int announced, double& level, std::string& error)
{
    // The kit first: the guest finds the user's folders when it loads.
    const Bytes& kit = Kit();
    const QuietStdout quiet;
    auto host = std::make_unique<KeltoHost::PluginHost>(KELTO_VST_LIBRARY);
    host->SetChunk(kit);
    KeltoHost::StartStopped(*host, kRate, announced, 120.0);
    if (!KeltoHost::SettlePlugin(*host, kSettleSeconds))
        error = "the kit did not load";
    else if (!HoldAllPads(
                 block, kHoldSeconds,
                 [&](const std::vector<std::uint8_t>& notes) {
                     std::vector<KeltoHost::MidiEvent> events;
                     for (std::uint8_t note : notes)
                         events.push_back({0, {0x90, note, 100}});
                     host->ProcessBlock(block, events);
                 },
                 [&](int c) { return host->Output(c).data(); }, level, error))
        error = "direct: " + error;
    if (error.empty())
        return host;
    host.reset();
    return nullptr;
}

// The guest is told `announced` as its largest block and is played blocks of `block`.
void BusyKitDirect(benchmark::State& state)
{
    const auto block = static_cast<int>(state.range(0));
    const auto announced = static_cast<int>(state.range(1));
    double level = 0.0;
    std::string error;
    std::unique_ptr<KeltoHost::PluginHost> host = HeldKitGuest(block, announced, level, error);
    if (host == nullptr)
    {
        state.SkipWithError(error.c_str());
        return;
    }
    GuestCall call(host->Effect(), block);
    for (auto _ : state)
    {
        call();
        benchmark::ClobberMemory();
    }
    state.counters["kit_dBFS"] = level;
    const QuietStdout quiet;
    host.reset();
}
BENCHMARK(BusyKitDirect)
    ->ArgNames({"block", "announced"})
    ->Args({32, 32})
    ->Args({512, 512})
    ->Args({32, 1024})
    ->Unit(benchmark::kMicrosecond);

// The built Quillax with the kit restored into its guest, all sixteen pads held in blocks of
// `block`, prepared for its next context. `error` is set when the kit does not sound; `level`
// is its level.
struct QuillaxWithKit
{
    std::unique_ptr<QuillaxHost::PluginModule> module;
    std::unique_ptr<QuillaxHost::Instance> instance;
    std::vector<void*> contexts;

    QuillaxWithKit(std::int32_t block, double& level, std::string& error)
    {
        const Bytes& kit = Kit();
        const QuietStdout quiet;
        module = std::make_unique<QuillaxHost::PluginModule>(QUILLAX_LIBRARY);
        const QuillaxHost::Description description = module->Describe();
        instance = QuillaxHost::Instance::Open(description.effects.at(0),
                                               module->ClassFactory(Aax::kAAX_ProcPtrID_Create_EffectParameters),
                                               static_cast<float>(kRate), block);
        // Quillax's chunk counts the record's 60-byte header in its size.
        Bytes wrapped = kit;
        wrapped.resize(wrapped.size() + 60);
        instance->RestoreChunks({QuillaxHost::Chunk{Aax::AAX_FourCharCode("MvZK"), wrapped}});
        contexts.push_back(instance->Context());
        QuillaxHost::Settle(*instance, kQuillaxSettleSeconds, block);
        if (!HoldAllPads(
                block, kHoldSeconds,
                [&](const std::vector<std::uint8_t>& notes) {
                    for (std::uint8_t note : notes)
                    {
                        Aax::AAX_CMidiPacket packet;
                        packet.mTimestamp = 0;
                        packet.mLength = 3;
                        packet.mData[0] = 0x90;
                        packet.mData[1] = note;
                        packet.mData[2] = 100;
                        instance->QueueMidi(packet);
                    }
                    QuillaxHost::ProcessBlock({instance.get()}, block);
                },
                [&](int c) { return instance->Output(c); }, level, error))
            error = "through Quillax: " + error;
        instance->Prepare(block);
    }

    QuillaxWithKit(const QuillaxWithKit&) = delete;
    QuillaxWithKit& operator=(const QuillaxWithKit&) = delete;

    ~QuillaxWithKit()
    {
        const QuietStdout quiet;
        instance->Finish();
        instance.reset();
        module.reset();
    }

    void operator()() { QuillaxHost::CallProcessProc(instance->GetComponent(), contexts.data(), 1); }
};

void BusyKitThroughQuillax(benchmark::State& state)
{
    const auto block = static_cast<std::int32_t>(state.range(0));
    double level = 0.0;
    std::string error;
    QuillaxWithKit quillax(block, level, error);
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
    {
        quillax();
        benchmark::ClobberMemory();
    }
    state.counters["kit_dBFS"] = level;
}
BENCHMARK(BusyKitThroughQuillax)->ArgName("block")->Arg(32)->Arg(512)->Unit(benchmark::kMicrosecond);

double ThreadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Three players of the busy kit in one process, all played blocks of `block`: the guest told
// the block as its largest, the guest told 1024, and Quillax with its guest (which it tells at
// least 1024). Each iteration times a round of blocks on each (64000 samples), in a random
// order, by this thread's CPU time: separate runs on a loaded machine differ by more than the
// effects sought, side by side all three meet the same load. The counters are microseconds
// per block: each player's fastest round and its tenth percentile; and Quillax against each
// guest in percent, the median over the iterations of the two rounds' difference within one
// iteration (rounds of the same moment, so a change of load between iterations cancels).
void BusyKitSideBySide(benchmark::State& state)
{
    const auto kSideBlock = static_cast<std::int32_t>(state.range(0));
    const int kRound = 64000 / kSideBlock;
    std::string error;
    double level = 0.0;
    std::unique_ptr<KeltoHost::PluginHost> toldBlock;
    std::unique_ptr<KeltoHost::PluginHost> told1024;
    std::unique_ptr<QuillaxWithKit> quillax;
    // Argument 2 picks the order the three are made in, one of the six: where an instance's
    // memory lands moves its speed by a few per cent, as much as the effect sought, and the
    // order decides that. Read the mean over the six orders.
    std::array<int, 3> makeOrder{0, 1, 2};
    for (std::int64_t k = 0; k < state.range(1); ++k)
        std::next_permutation(makeOrder.begin(), makeOrder.end());
    for (const int which : makeOrder)
    {
        if (!error.empty())
            break;
        if (which == 0)
            toldBlock = HeldKitGuest(kSideBlock, kSideBlock, level, error);
        else if (which == 1)
            told1024 = HeldKitGuest(kSideBlock, 1024, level, error);
        else
            quillax = std::make_unique<QuillaxWithKit>(kSideBlock, level, error);
    }
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        const QuietStdout quiet;
        quillax.reset();
        told1024.reset();
        toldBlock.reset();
        return;
    }
    GuestCall callBlock(toldBlock->Effect(), kSideBlock);
    GuestCall call1024(told1024->Effect(), kSideBlock);
    const std::array<const char*, 3> names{"toldBlock", "told1024", "quillax"};
    const std::array<std::function<void()>, 3> players{[&] { callBlock(); }, [&] { call1024(); }, [&] { (*quillax)(); }};
    std::array<std::vector<double>, 3> rounds;
    std::mt19937 random(35);
    for (auto _ : state)
    {
        std::array<std::size_t, 3> order{0, 1, 2};
        std::shuffle(order.begin(), order.end(), random);
        for (const std::size_t i : order)
        {
            const double start = ThreadCpuSeconds();
            for (int k = 0; k < kRound; ++k)
            {
                players[i]();
                benchmark::ClobberMemory();
            }
            rounds[i].push_back((ThreadCpuSeconds() - start) * 1e6 / kRound);
        }
    }
    // Quillax's rounds against each guest's of the same iteration, before the rounds are sorted.
    const auto medianExcess = [&](std::size_t guest) {
        std::vector<double> excess;
        for (std::size_t k = 0; k < rounds[2].size(); ++k)
            excess.push_back(100.0 * (rounds[2][k] / rounds[guest][k] - 1.0));
        std::nth_element(excess.begin(), excess.begin() + static_cast<std::ptrdiff_t>(excess.size() / 2), excess.end());
        return excess[excess.size() / 2];
    };
    state.counters["quillax_vs_toldBlock_pct"] = medianExcess(0);
    state.counters["quillax_vs_told1024_pct"] = medianExcess(1);
    for (std::size_t i = 0; i < rounds.size(); ++i)
    {
        std::sort(rounds[i].begin(), rounds[i].end());
        state.counters[std::string(names[i]) + "_min_us"] = rounds[i].front();
        state.counters[std::string(names[i]) + "_p10_us"] = rounds[i][rounds[i].size() / 10];
    }
    const QuietStdout quiet;
    quillax.reset();
    told1024.reset();
    toldBlock.reset();
}
BENCHMARK(BusyKitSideBySide)
    ->ArgsProduct({{32, 512}, {0, 1, 2, 3, 4, 5}})
    ->ArgNames({"block", "made"})
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond);

} // namespace
