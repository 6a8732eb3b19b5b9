// Costs of the kernel's plumbing: queue push and pop, message building, command parsing
// and execution, and the resident memory of a freshly built set of pools.

#include "engine/kernel/PluginSoftwareKernel.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/DelayLineServer.h"
#include "engine/plumbing/KernelCommandExecutor.h"
#include "engine/plumbing/KernelCommandParser.h"
#include "engine/plumbing/KernelFatalError.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/KernelMemoryPool.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/plumbing/SignalBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace Morvane::Kelto;

namespace {

// Times the kernel's message path and measures its memory with Google Benchmark. The helpers pack
// command words into full messages, which the timed loops send through the proxy queue, the
// parser, the command FIFO and the executor, together or one stage at a time. NullKernel takes the
// place of the real kernel on both sides, as the parser's hooks and as the executor's target, so
// that almost no time goes into the commands' effects. The memory benchmarks instead compare the
// process's resident size before and after construction, so the objects must still be alive at the
// second reading.
class NullKernel : public KernelCommandParserHooks, public KernelCommandTarget
{
public:
    // Gives nearly every override a side effect of its own, so the calls do some work without
    // touching kernel state.
    std::int64_t calls = 0;

    bool HandleMidi(std::uint8_t, std::uint8_t, std::uint8_t, int) override { return false; }
    // The count is raised before the test, so the first call already compares 1 with 0 and reports
    // true.
    bool RouteNote(int, int, int, int) override { return ++calls != 0; }
    void SetVoiceWeights(int, std::int32_t, std::int32_t) override { ++calls; }
    void SetParameter(Morvane::Kelto::ParamId, float, Morvane::ParameterChangeFlags) override { ++calls; }
    void SetConnectionAmount(int, int, std::int16_t) override { ++calls; }
    void SetConnectionAmount2(int, int, std::int16_t) override { ++calls; }
    void SetConnectionMode(int, int, std::int16_t) override { ++calls; }
    void InsertConnection(int, int, const std::uint32_t (&)[4]) override { ++calls; }
    void RemoveConnection(int, int) override { ++calls; }
    void ApplyChannelMidi(const ChannelMidiEvent&) override { ++calls; }
    void SetPartEnabled(int, bool) override { ++calls; }
    void VoiceOn(std::uint32_t, std::uint32_t, bool) override { ++calls; }
    void VoiceOff(std::uint32_t, std::uint32_t) override { ++calls; }
    void BeginPartLoad(int, bool, int) override { ++calls; }
    void FinishPartLoad(int, bool) override { ++calls; }
    void SetXYPosition(int, int, float, float) override { ++calls; }
    void ResetAllParts() override { ++calls; }
    void SelectProgram(int, int) override { ++calls; }
    void SetGlobalValue(float) override { ++calls; }
    void WriteModuleBlock(std::uint32_t, std::span<const std::uint32_t>, bool) override { ++calls; }
    void SwapPartProgram(int, bool) override { ++calls; }
    void StopVoice(int, int, bool) override { ++calls; }
    void WriteModuleWords(int, int, std::span<const std::uint8_t>, std::span<const std::uint32_t>) override { ++calls; }
    void SetHold(int, bool) override { ++calls; }
    void SetUserWord(int, int, int) override { ++calls; }
    void WriteModuleParamValue(std::uint32_t, std::span<const std::uint32_t>) override { ++calls; }
    // Masking with 0 makes the result 0 whatever the count, while the increment still happens:
    // with calls at 7 it becomes 8, and 8 & 0 is returned.
    int DispatchCommand(std::uint32_t, std::span<const std::uint32_t>) override { return static_cast<int>(++calls & 0); }
};

// Splits each word into bytes by shifting, lowest byte first, so the stream is the same on any
// host: 0x0000648C becomes 8C 64 00 00. The words must fit into one message; both callers pass 66
// words, which is 264 bytes.
KernelMessage MessageOfWords(const std::vector<std::uint32_t>& words)
{
    KernelMessage m;
    m.Clear();
    int k = 0;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            m.SetByte(k++, static_cast<std::uint8_t>(w >> (8 * i)));
    m.SetByteCount(k);
    return m;
}

// A full message of 33 parameter commands (8 bytes each).
KernelMessage ParameterMessage()
{
    std::vector<std::uint32_t> words;
    for (int i = 0; i < 33; ++i)
    {
        // The shift binds tighter than the OR, so i + 100 lands in the second byte: i = 0 gives
        // 0x0000648C and i = 32 gives 0x0000848C. The values 100 to 132 stay below 256 and so
        // never spill into the upper half.
        words.push_back(0x0000008Cu | static_cast<std::uint32_t>(i + 100) << 8);
        words.push_back(0x3F000000u); // 0.5f
    }
    return MessageOfWords(words);
}

// A full message of 66 note commands (4 bytes each).
KernelMessage NoteMessage()
{
    std::vector<std::uint32_t> words;
    // The base word has a zero third byte, which takes the note number without mixing bits. Notes
    // run from 36 to 51 and then repeat: i = 0 gives 0x64249012, and so does i = 16.
    for (int i = 0; i < 66; ++i)
        words.push_back(0x64009012u | static_cast<std::uint32_t>(36 + i % 16) << 16);
    return MessageOfWords(words);
}

// Reads the first two fields of Linux's statm, both counted in pages, and scales the second to
// bytes: 2560 pages of 4096 bytes are 10485760. A failed read gives -1, so if both readings of a
// pair fail, their difference shows as 0.
std::int64_t ResidentBytes()
{
    long size = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return -1;
    const int read = std::fscanf(f, "%ld %ld", &size, &resident);
    // Closed before the result is checked, so a failed parse does not leave the file open.
    std::fclose(f);
    return read == 2 ? static_cast<std::int64_t>(resident) * sysconf(_SC_PAGESIZE) : -1;
}

// Resident memory of a fresh kernel: built and initialised, no part loaded. Its pools,
// line memory and memory pool are reserved but stay zero pages until used. Run it alone
// (--benchmark_filter), so that no memory freed by other benchmarks is reused and hides it.
void BM_FreshKernelResidentMemory(benchmark::State& state)
{
    constexpr double kMB = 1024.0 * 1024.0;
    for (auto _ : state)
    {
        const std::int64_t start = ResidentBytes();
        auto kernel = std::make_unique<PluginSoftwareKernel>();
        kernel->Init();
        // Read while the kernel is still alive; it is destroyed at the end of the loop body.
        state.counters["resident_MB"] = static_cast<double>(ResidentBytes() - start) / kMB;
        benchmark::DoNotOptimize(kernel.get());
    }
}
// One fixed pass, because a repeated one could reuse pages the first had already made resident and
// would then show too little growth.
BENCHMARK(BM_FreshKernelResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Resident memory added by building one kernel's pools, servers, globals and queues.
// Registered first, so that no memory freed by other benchmarks is reused and hides it.
void BM_FreshPoolsResidentMemory(benchmark::State& state)
{
    constexpr double kMB = 1024.0 * 1024.0;
    for (auto _ : state)
    {
        const std::int64_t start = ResidentBytes();
        std::int64_t last = start;
        // Charges the growth since the previous call to the given name, then moves the mark.
        // Readings of 100, 140 and 150 MB give 40 and 10. Each call must directly follow the
        // construction it names, or the growth goes to the wrong counter.
        auto step = [&](const char* name) {
            const std::int64_t now = ResidentBytes();
            state.counters[name] = static_cast<double>(now - last) / kMB;
            last = now;
        };

        auto modulePools = std::make_unique<ModulePoolSet>();
        step("modulePools_MB");
        auto memoryPool = std::make_unique<KernelMemoryPool>();
        step("blockAllocator_MB");
        auto signalPools = std::make_unique<SignalBufferPools>();
        auto globals = std::make_unique<KernelGlobals>();
        // Initialisation needs the error record inside the globals, so both objects exist before
        // it and share one measurement.
        InitSignalBufferPools(*signalPools, &globals->errors);
        step("signalPools_globals_MB");
        auto delayLines = std::make_unique<DelayLineServer>();
        delayLines->Init(globals.get());
        step("delayLines_MB");
        auto proxy = std::make_unique<AudioKernelProxy>(1024, 1024, 4096);
        auto fifo = std::make_unique<KernelCommandFifo>();
        step("queues_fifo_MB");

        // Adds up the sizes from the constants, not from a measurement, for comparison with what
        // is really resident. The cast widens the block count before the multiplication.
        std::size_t reserved = static_cast<std::size_t>(KernelMemoryPool::kBlockCount) * KernelMemoryPool::kBlockBytes +
                               DelayLineServer::kMemoryBytes + KernelGlobals::kWorkBufferWords * sizeof(float);
        for (const ModulePoolLayout& layout : kModulePoolLayouts)
            reserved += static_cast<std::size_t>(layout.elementCount) * layout.elementSize;
        state.counters["reserved_MB"] = static_cast<double>(reserved) / kMB;
        // Measured from the very first reading, so it spans all the steps above.
        state.counters["resident_MB"] = static_cast<double>(ResidentBytes() - start) / kMB;
        benchmark::DoNotOptimize(fifo.get());
    }
}
BENCHMARK(BM_FreshPoolsResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The per-block line transfer with 16 open lines (8 short, 4 long, 4 of 16384 samples),
// each advanced by its module as a block would.
void BM_DelayLineTransfer(benchmark::State& state)
{
    auto globals = std::make_unique<KernelGlobals>();
    auto server = std::make_unique<DelayLineServer>();
    server->Init(globals.get());
    std::vector<DelayLineHandle> lines(16);
    for (int i = 0; i < 16; ++i)
    {
        const int type = i < 8 ? DelayLineServer::kShortLine : (i < 12 ? DelayLineServer::kLongLine : DelayLineServer::kMediumLine);
        // The third argument cycles through 1 to 4. Opening comes first because the delay is then
        // looked up by the handle's lineIndex; the delays run from 1000 to 1555.
        server->OpenLine(lines[static_cast<std::size_t>(i)], type, 1 + i % 4, 100);
        *server->Delay(lines[static_cast<std::size_t>(i)].lineIndex) = 1000 + 37 * i;
    }
    for (auto _ : state)
    {
        // Moves every line on by 32 and wraps at its own length: with 16384, position 16352 goes
        // to 0. This small cost is part of the timing.
        for (DelayLineHandle& line : lines)
            *line.writePosition = (*line.writePosition + 32) % line.record->length;
        server->Transfer();
        benchmark::DoNotOptimize(lines[0].readBlock[0]);
    }
    // One item is a whole transfer over the 16 lines, not a single line.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DelayLineTransfer);

void BM_QueuePushPop(benchmark::State& state)
{
    AudioKernelProxy proxy(1024, 1024, 4096);
    const KernelMessage m = ParameterMessage();
    KernelMessage out;
    for (auto _ : state)
    {
        // Each post is followed by a pop, so messages do not pile up from pass to pass.
        proxy.PostToKernel(m);
        proxy.PopUiMessage(out);
        benchmark::DoNotOptimize(out.words[1]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueuePushPop);

void BM_QueueFillAndDrain(benchmark::State& state)
{
    AudioKernelProxy proxy(1024, 1024, 4096);
    const KernelMessage m = ParameterMessage();
    KernelMessage out;
    for (auto _ : state)
    {
        // All 1024 posts come before the first pop, so this covers a long backlog, unlike
        // BM_QueuePushPop.
        for (int i = 0; i < 1024; ++i)
            proxy.PostToKernel(m);
        for (int i = 0; i < 1024; ++i)
            proxy.PopUiMessage(out);
        benchmark::DoNotOptimize(out.words[1]);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_QueueFillAndDrain);

void BM_PostParameterValue(benchmark::State& state)
{
    AudioKernelProxy proxy(1024, 1024, 4096);
    KernelMessage out;
    for (auto _ : state)
    {
        // The message is built from the value on every pass, so building is timed along with the
        // queue.
        proxy.PostParameterValue(ParamId{1234}, 0.5f, {.updateController = true});
        proxy.PopUiMessage(out);
        benchmark::DoNotOptimize(out.words[1]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostParameterValue);

void BM_ParseParameterCommands(benchmark::State& state)
{
    auto fifo = std::make_unique<KernelCommandFifo>();
    KernelCommandParser parser;
    NullKernel kernel;
    const KernelMessage m = ParameterMessage();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(parser.ParseCommandBytes(m.Stream(), m.ByteCount(), *fifo, kernel));
        // Nothing executes the parsed commands here, so they are discarded before the next pass
        // adds its own.
        fifo->Reset();
    }
    state.SetBytesProcessed(state.iterations() * m.ByteCount());
    state.SetItemsProcessed(state.iterations() * 33);
}
BENCHMARK(BM_ParseParameterCommands);

void BM_ParseNotes(benchmark::State& state)
{
    auto fifo = std::make_unique<KernelCommandFifo>();
    KernelCommandParser parser;
    NullKernel kernel;
    const KernelMessage m = NoteMessage();
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.ParseCommandBytes(m.Stream(), m.ByteCount(), *fifo, kernel));
    // 66 notes of 4 bytes make 264 bytes, as many as the 33 parameter commands of 8, so the byte
    // rates of both parse benchmarks compare directly.
    state.SetBytesProcessed(state.iterations() * m.ByteCount());
    state.SetItemsProcessed(state.iterations() * 66);
}
BENCHMARK(BM_ParseNotes);

// One busy block: 64 full messages drained from the editor queue, parsed and executed.
void BM_DrainParseExecuteBlock(benchmark::State& state)
{
    AudioKernelProxy proxy(1024, 1024, 4096);
    auto fifo = std::make_unique<KernelCommandFifo>();
    KernelCommandParser parser;
    NullKernel kernel;
    ExternalMidiClock clock;
    KernelErrorRecord errors;
    const KernelMessage m = ParameterMessage();
    KernelMessage in;
    for (auto _ : state)
    {
        // Filling the queue is kept out of the timing; only draining, parsing and execution count.
        state.PauseTiming();
        for (int i = 0; i < 64; ++i)
            proxy.PostToKernel(m);
        state.ResumeTiming();
        // Runs until the queue is empty, so no message is left for the next pass. All 64 messages
        // are parsed before the single execution below.
        while (proxy.PopUiMessage(in))
            parser.ParseCommandBytes(in.Stream(), in.ByteCount(), *fifo, kernel);
        ExecuteCommands(*fifo, kernel, clock, 1.0f / 44100.0f, errors);
    }
    // Counts commands, not messages: 64 * 33 = 2112 per pass.
    state.SetItemsProcessed(state.iterations() * 64 * 33);
}
BENCHMARK(BM_DrainParseExecuteBlock);


} // namespace
