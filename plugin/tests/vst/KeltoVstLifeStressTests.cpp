// Kelto_vst's life under a host's threads, as a session start gives it: the library loaded
// with dlopen and its entry called on the host's thread, while another thread (the host's
// process graph) already calls processReplacing and effProcessEvents without waiting for the
// set-up. Each round starts the blocks at another step (before effOpen, during the first
// rate or block size, the resume, the first chunk, the editor), adds a second instance while
// the first plays, opens and closes the editors, changes the rate while running, and closes
// the first instance while the second still plays. In every third round the process thread
// also switches the instance off, sizes its blocks and switches it on as it starts, as a
// host's engine thread does while the host's interface thread sets the instance up. Under the sanitizers any race, use before
// initialisation or crash fails the run; the test itself checks that every block is finite
// and that each instance plays and answers a chunk after its start.
//
// KELTO_LIFE_ROUNDS sets the number of rounds (a longer soak); each instance takes seconds
// to make under the sanitizers, so the default is two rounds (see kRoundSteps).

#include "platform/vst2/AEffect.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

// After gtest: Xlib's macros would clash with its names.
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace {

namespace Vst2 = Morvane::Vst2;
using Vst2::AEffect;
using Vst2::VstInt32;
using Vst2::VstIntPtr;

constexpr int kChannels = 32;        // more than the plug-in has: the rest stay unused
constexpr int kAnnouncedBlock = 256;
constexpr int kMaxBlock = 1024;      // some host blocks are longer than announced

// The step of the set-up just before which the process thread starts.
enum class Step
{
    kBeforeOpen,
    kSampleRate,
    kBlockSize,
    kResume,
    kChunk,
    kEditor,
    kAfterSetUp,
};

constexpr const char* StepName(Step step)
{
    switch (step)
    {
        case Step::kBeforeOpen: return "before effOpen";
        case Step::kSampleRate: return "with the first sample rate";
        case Step::kBlockSize: return "with the first block size";
        case Step::kResume: return "with the resume";
        case Step::kChunk: return "with the first chunk";
        case Step::kEditor: return "with the editor opening";
        default: return "after the set-up";
    }
}

// The process thread's own transport: it plays from its second half of a round.
thread_local bool tIsProcessThread = false;
thread_local Vst2::VstTimeInfo tTime{};

VstIntPtr HostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    switch (opcode)
    {
        case Vst2::audioMasterVersion: return 2400;
        case Vst2::audioMasterGetTime: return tIsProcessThread ? reinterpret_cast<VstIntPtr>(&tTime) : 0;
        case Vst2::audioMasterGetCurrentProcessLevel:
            return tIsProcessThread ? Vst2::kVstProcessLevelRealtime : Vst2::kVstProcessLevelUser;
        case Vst2::audioMasterGetSampleRate: return 48000;
        case Vst2::audioMasterGetBlockSize: return kAnnouncedBlock;
        default: return 0;
    }
}

class Library
{
public:
    Library() : m_handle(::dlopen(KELTO_VST_LIBRARY, RTLD_NOW | RTLD_LOCAL))
    {
        if (m_handle != nullptr)
            m_entry = reinterpret_cast<Vst2::VSTPluginMainProc>(::dlsym(m_handle, "VSTPluginMain"));
    }
    ~Library()
    {
        if (m_handle != nullptr)
            ::dlclose(m_handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    Vst2::VSTPluginMainProc Entry() const { return m_entry; }

private:
    void* m_handle = nullptr;
    Vst2::VSTPluginMainProc m_entry = nullptr;
};

// One instance and the host's process thread for it.
class Instance
{
public:
    explicit Instance(AEffect* effect, int seed) : m_effect(effect), m_seed(seed) {}
    ~Instance() { StopProcessing(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AEffect* Effect() const { return m_effect; }

    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
    }

    void StartProcessing()
    {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { ProcessLoop(); });
    }

    void StopProcessing()
    {
        m_running.store(false);
        if (m_thread.joinable())
            m_thread.join();
    }

    // Blocks rendered since the set-up ended (MarkSetUpDone).
    int BlocksAfterSetUp() const { return m_blocksAfterSetUp.load(); }
    bool AllFinite() const { return m_allFinite.load(); }
    void MarkSetUpDone() { m_setUpDone.store(true); }

private:
    void ProcessLoop()
    {
        tIsProcessThread = true;
        tTime = {};
        tTime.sampleRate = 48000.0;
        tTime.tempo = 120.0;
        tTime.timeSigNumerator = 4;
        tTime.timeSigDenominator = 4;
        std::vector<std::vector<float>> buffers(kChannels, std::vector<float>(kMaxBlock));
        std::array<float*, kChannels> pointers{};
        for (int c = 0; c < kChannels; ++c)
            pointers[static_cast<size_t>(c)] = buffers[static_cast<size_t>(c)].data();

        Vst2::VstMidiEvent note{};
        note.type = Vst2::kVstMidiType;
        note.byteSize = sizeof(Vst2::VstMidiEvent);
        Vst2::VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<Vst2::VstEvent*>(&note);

        const int inputs = std::min(m_effect->numInputs, kChannels);
        const int outputs = std::min(m_effect->numOutputs, kChannels);
        unsigned block = 0;
        // Some hosts change the block size from their engine's thread as it starts (switch
        // off, size, switch on), while their interface thread still sets the instance up.
        if (m_seed % 3 == 0)
        {
            m_effect->dispatcher(m_effect, Vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
            m_effect->dispatcher(m_effect, Vst2::effSetBlockSize, 0, kAnnouncedBlock, nullptr, 0.0f);
            m_effect->dispatcher(m_effect, Vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
        }
        while (m_running.load())
        {
            // Lengths as hosts give them: the announced one, shorter, longer, odd.
            static constexpr std::array<int, 5> kLengths{kAnnouncedBlock, 64, 1, kMaxBlock, 333};
            const int frames = kLengths[(block + static_cast<unsigned>(m_seed)) % kLengths.size()];
            const bool playing = block > 40 && (block / 20) % 2 == 0;
            tTime.flags = Vst2::kVstPpqPosValid | Vst2::kVstTempoValid | Vst2::kVstTimeSigValid |
                          (playing ? Vst2::kVstTransportPlaying : 0);
            tTime.ppqPos = tTime.samplePos / 48000.0 * 2.0;

            // A note on one block, its release on the next: every pad's notes in turn.
            const bool on = block % 2 == 0;
            note.midiData[0] = static_cast<char>(on ? 0x90 : 0x80);
            note.midiData[1] = static_cast<char>(36 + (block / 2) % 16);
            note.midiData[2] = static_cast<char>(on ? 100 : 0);
            note.deltaFrames = static_cast<VstInt32>(block % static_cast<unsigned>(frames));
            m_effect->dispatcher(m_effect, Vst2::effProcessEvents, 0, 0, &events, 0.0f);

            for (int c = 0; c < inputs; ++c)
                std::fill_n(pointers[static_cast<size_t>(c)], frames, 0.0f);
            m_effect->processReplacing(m_effect, pointers.data(), pointers.data(), frames);
            for (int c = 0; c < outputs && m_allFinite.load(std::memory_order_relaxed); ++c)
                for (int i = 0; i < frames; ++i)
                    if (!std::isfinite(pointers[static_cast<size_t>(c)][static_cast<size_t>(i)]))
                    {
                        m_allFinite.store(false);
                        break;
                    }
            tTime.samplePos += frames;
            if (m_setUpDone.load())
                m_blocksAfterSetUp.fetch_add(1);
            ++block;
            // A real process thread waits for the next period; a short pause lets the other
            // threads run on a loaded machine without turning the race into a queue.
            if (block % 4 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    AEffect* m_effect;
    int m_seed;
    std::thread m_thread;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_setUpDone{false};
    std::atomic<int> m_blocksAfterSetUp{0};
    std::atomic<bool> m_allFinite{true};
};

// The host's window an editor opens in, on the display the run has (none: no editor).
class ParentWindow
{
public:
    explicit ParentWindow(bool wanted = true)
        : m_display(wanted && std::getenv("DISPLAY") != nullptr ? XOpenDisplay(nullptr) : nullptr)
    {
        if (m_display == nullptr)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1000, 800, 0, 0, 0);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~ParentWindow()
    {
        if (m_display != nullptr)
        {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    bool Available() const { return m_display != nullptr; }
    void* Handle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_window)); }
    void Sync() { XSync(m_display, False); }

private:
    Display* m_display;
    Window m_window = 0;
};

// Where the process thread starts for the two instances of each round, the telling steps
// first: the default rounds cover the first call, the resume, the first chunk and the
// editor; a longer run goes through every step.
constexpr std::array<std::pair<Step, Step>, 4> kRoundSteps{{
    {Step::kBeforeOpen, Step::kChunk},
    {Step::kResume, Step::kEditor},
    {Step::kSampleRate, Step::kBlockSize},
    {Step::kAfterSetUp, Step::kChunk},
}};

int Rounds()
{
    const char* text = std::getenv("KELTO_LIFE_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 2;
}

std::vector<char> ChunkOf(Instance& instance)
{
    void* data = nullptr;
    const VstIntPtr size = instance.Dispatch(Vst2::effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr)
        return {};
    const auto* bytes = static_cast<const char*>(data);
    return std::vector<char>(bytes, bytes + size);
}

// The editor opened, shown for a few idles, closed: all on the host's thread, as a host's
// interface does (with no window, nothing).
void ShowEditor(Instance& instance, ParentWindow& window)
{
    if (!window.Available() || (instance.Effect()->flags & Vst2::effFlagsHasEditor) == 0)
        return;
    Vst2::ERect* rect = nullptr;
    instance.Dispatch(Vst2::effEditGetRect, 0, 0, &rect);
    if (instance.Dispatch(Vst2::effEditOpen, 0, 0, window.Handle()) == 0)
        return;
    for (int i = 0; i < 5; ++i)
    {
        instance.Dispatch(Vst2::effEditIdle);
        window.Sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    instance.Dispatch(Vst2::effEditClose);
}

// Creates an instance and sets it up as a host's session start does, the process thread
// starting just before `processFrom`.
std::unique_ptr<Instance> StartInstance(const Library& library, Step processFrom, int seed,
                                        const std::vector<char>& chunk, ParentWindow& window)
{
    AEffect* effect = library.Entry()(&HostCallback);
    if (effect == nullptr)
        return nullptr;
    auto instance = std::make_unique<Instance>(effect, seed);
    const auto step = [&](Step reached) {
        if (reached == processFrom)
            instance->StartProcessing();
    };

    step(Step::kBeforeOpen);
    instance->Dispatch(Vst2::effOpen);
    step(Step::kSampleRate);
    instance->Dispatch(Vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    step(Step::kBlockSize);
    instance->Dispatch(Vst2::effSetBlockSize, 0, kAnnouncedBlock);
    // A host restores its own controls first: every parameter set to what it reads.
    for (VstInt32 index = 0; index < effect->numParams; ++index)
        effect->setParameter(effect, index, effect->getParameter(effect, index));
    step(Step::kResume);
    instance->Dispatch(Vst2::effMainsChanged, 0, 1);
    step(Step::kChunk);
    if (!chunk.empty())
        instance->Dispatch(Vst2::effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), const_cast<char*>(chunk.data()));
    step(Step::kEditor);
    ShowEditor(*instance, window);
    step(Step::kAfterSetUp);
    instance->MarkSetUpDone();
    return instance;
}

// Waits (boundedly) until the instance has rendered a few blocks after its set-up.
bool PlaysAfterSetUp(const Instance& instance)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (instance.BlocksAfterSetUp() < 8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return instance.BlocksAfterSetUp() >= 8;
}

void Close(std::unique_ptr<Instance> instance)
{
    instance->Dispatch(Vst2::effMainsChanged, 0, 0);
    instance->StopProcessing();
    AEffect* effect = instance->Effect();
    instance.reset();
    effect->dispatcher(effect, Vst2::effClose, 0, 0, nullptr, 0.0f);
}

TEST(KeltoVstLifeStress, InstancesStartedWhileAnotherThreadProcessesLiveCleanly)
{
    Library library;
    ASSERT_NE(library.Entry(), nullptr) << ::dlerror();
    ParentWindow window;
    // Editors are slow to build under the sanitizers: not every instance opens one.
    ParentWindow noWindow(false);

    // The chunk a saved session gives back: an instance's own, taken while it runs.
    std::vector<char> chunk;
    {
        auto first = StartInstance(library, Step::kAfterSetUp, 0, {}, noWindow);
        ASSERT_NE(first, nullptr);
        chunk = ChunkOf(*first);
        Close(std::move(first));
    }
    ASSERT_FALSE(chunk.empty());

    const int rounds = Rounds();
    for (int round = 0; round < rounds; ++round)
    {
        const auto [from, secondFrom] = kRoundSteps[static_cast<size_t>(round) % kRoundSteps.size()];
        SCOPED_TRACE(testing::Message() << "round " << round << ": blocks from " << StepName(from)
                                        << ", second instance's from " << StepName(secondFrom));

        auto first = StartInstance(library, from, round, chunk, window);
        ASSERT_NE(first, nullptr);
        first->StartProcessing();
        // A second track's instance is made while the first plays.
        auto second = StartInstance(library, secondFrom, round + 1, round % 2 == 0 ? chunk : std::vector<char>{},
                                    round % 2 == 0 ? noWindow : window);
        ASSERT_NE(second, nullptr);
        second->StartProcessing();

        EXPECT_TRUE(PlaysAfterSetUp(*first));
        EXPECT_TRUE(PlaysAfterSetUp(*second));
        // The host's rate changes while both run, then it saves.
        first->Dispatch(Vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        EXPECT_FALSE(ChunkOf(*first).empty());
        EXPECT_FALSE(ChunkOf(*second).empty());
        EXPECT_TRUE(first->AllFinite());
        EXPECT_TRUE(second->AllFinite());

        // The first track goes while the second plays on.
        Close(std::move(first));
        Close(std::move(second));
    }
}

} // namespace
