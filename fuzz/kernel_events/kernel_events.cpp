// Arbitrary kernel events through the dispatcher's handling: nothing may read beyond an
// event, crash or throw.

#include "FuzzRegistry.h"
#include "FuzzInput.h"
#include "FuzzSupport.h"
#include "KernelEventInput.h"

#include "base/midi/MorvaneMidiManager.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/product/PatternRecord.h"
#include "engine/product/ZRKKernelGlobals.h"
#include "events/TQParameterMessenger.h"
#include "events/ZRKKernelEventDispatcher.h"
#include "events/ZRKUIEventManager.h"
#include "events/display/ValueDisplayState.h"
#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Morvane::Kelto;
using Morvane::Quillax::Fuzzing::Input;

namespace {

class Host : public KernelEventHost
{
public:
    float GetParameterValue(ParamId id) override { return id == 3140 ? bank : id == 3141 ? pattern : id == 3122 ? instrument : 0.0f; }
    void NotifyHostOfParameter(ParamId, float) override {}
    void BeginHostGesture(ParamId) override {}
    void EndHostGesture(ParamId) override {}
    void Undo() override {}
    void Redo() override {}
    // Every other recording pass finds the image ready.
    const std::uint8_t* TryGetPatternSnapshot() override { return (++asks & 1) != 0 ? image.data() : nullptr; }

    float bank = 0.0f;
    float pattern = 0.0f;
    float instrument = 0.0f;
    int asks = 0;
    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kPatternStoreBytes);
};

class SilentMidiManager : public Morvane::MorvaneMidiManager
{
public:
    void HandleIncomingMidi(const juce::MidiMessage& message) override { Touch(message.getRawData(), message.getRawDataSize()); }
    void LearnController(int) override {}
    void LearnNote(int) override {}
    void NotifyParameterValue(int, float) override {}
    void NotifyActivity() override {}

private:
    void Touch(const std::uint8_t* data, int size)
    {
        for (int i = 0; i < size; ++i)
            sum += data[i];
    }
    unsigned sum = 0;
};

// Reads every word it is given, so that a count beyond the event shows.
class ReadingListener : public Morvane::TQKernelListener
{
public:
    void OnKernelMessage(int, const std::int32_t* words, int wordCount) override
    {
        Morvane::Quillax::Fuzzing::Check(wordCount >= 0 && wordCount <= 66, "listener word count");
        for (int i = 0; i < wordCount; ++i)
            sum += static_cast<unsigned>(words[i]);
    }
    unsigned sum = 0;
};

// JUCE comes first: the managers listen for messages and start timers.
struct JuceUp
{
    JuceUp() { Morvane::Fuzz::InitialiseJuce(); }
};

struct Fixture
{
    Fixture()
    {
        state.SetModelLink(&model, &handler);
        for (int subKind : { 3, 2, 24, 36, 37, 77, 127 })
            messenger.AddObjectListener(subKind, &listener);
    }

    void DrainCommands()
    {
        KernelMessage message;
        while (proxy.PopUiMessage(message))
        {
        }
    }

    JuceUp juce;
    ZRKParameterHandler handler { 0, juce::File("/nonexistent/kelto-fuzz.prefs") };
    ZRKPresetChunkManager model { &handler };
    ZRKKernelGlobals kernel;
    ValueDisplayState state { &kernel };
    // Room for a whole-project transfer: a full queue would make it wait.
    AudioKernelProxy proxy { 64, 32768, 64 };
    ZRKPresetFilterManager browser;
    ZRKPresetFilterManager instruments;
    juce::UndoManager undo { 100, 10 };
    ZRKUIEventManager manager { proxy, &kernel, state, handler, model, browser, instruments, &undo };
    Host host;
    ZRKKernelEventDispatcher dispatcher { proxy, manager, host };
    SilentMidiManager midi;
    Morvane::TQParameterMessenger messenger;
    ReadingListener listener;
};

Fixture& TheFixture()
{
    static Fixture* fixture = new Fixture(); // lives as long as the process
    return *fixture;
}

float FloatOf(std::uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fixture& f = TheFixture();
    Input input(data, size);
    const bool editor = (input.Number(1) & 1) != 0;
    f.dispatcher.SetEditor(editor ? &f.midi : nullptr, editor ? &f.messenger : nullptr);
    f.host.bank = FloatOf(static_cast<std::uint32_t>(input.Number(4)));
    f.host.pattern = FloatOf(static_cast<std::uint32_t>(input.Number(4)));
    f.host.instrument = FloatOf(static_cast<std::uint32_t>(input.Number(4)));
    for (int n = 0; n < KernelEventFuzz::kMaxEvents && !input.Empty(); ++n)
    {
        const auto length = static_cast<std::size_t>(input.Number(2) % (KernelEventFuzz::kSlotBytes + 1));
        const std::vector<std::uint8_t> bytes = input.Bytes(length);
        KernelMessage event;
        event.Clear();
        if (!bytes.empty())
            std::memcpy(event.words, bytes.data(), bytes.size());
        f.dispatcher.HandleKernelMessage(event);
        f.DrainCommands();
    }
    f.undo.clearUndoHistory();
    f.dispatcher.SetEditor(nullptr, nullptr);
    return 0;
}

KELTO_FUZZ_TARGET(kernel_events, TestOneInput);
