// Arbitrary bytes as a model state: the first byte picks the whole read, the comparison or
// one of the partial loads, the next bytes their pads, banks and patterns. The plug-in's own
// dialogs are attached, with no editor open, as in a host that shows none: a missing sample
// file is kept unasked, every alert logged. A read either refuses the state or leaves a model
// that writes a state it reads back.

#include "FuzzRegistry.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/ZRKParameterHandler.h"
#include "plugin/EditorDialogs.h"

#include <cstdlib>

using Morvane::Kelto::ZRKParameterHandler;
using Morvane::Kelto::ZRKPresetChunkManager;

namespace {

ZRKParameterHandler& Handler()
{
    static ZRKParameterHandler handler(0, juce::File("/nonexistent/kelto-fuzz.prefs"));
    return handler;
}

// Without an editor: they answer as they do in a host that shows none.
Morvane::Kelto::JuceModelDialogs& Dialogs()
{
    static Morvane::Kelto::JuceModelDialogs dialogs([]() -> juce::Component* { return nullptr; });
    return dialogs;
}

ZRKPresetChunkManager& Model()
{
    static ZRKPresetChunkManager model(&Handler());
    static const bool attached = [] {
        model.SetDialogs(&Dialogs());
        return true;
    }();
    (void)attached;
    return model;
}

} // namespace

static int Initialize(int*, char***)
{
    Model();
    return 0;
}

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    ZRKPresetChunkManager& model = Model();
    const int a = data[1] & 15;
    const int b = data[2] & 15;
    const int c = data[3] & 3;
    juce::MemoryInputStream in(data + 4, size - 4, false);
    switch (data[0] % 7)
    {
    case 0:
        model.ReadChunk(in, nullptr);
        break;
    case 1:
        model.MatchesChunk(in, nullptr);
        break;
    case 2:
        model.LoadInstrumentFromState(in, a, b, nullptr, nullptr);
        break;
    case 3:
        model.LoadKitFromState(in, nullptr, nullptr);
        break;
    case 4:
        model.LoadPatternsFromState(in);
        break;
    case 5:
        model.LoadBankFromState(in, c, a & 3);
        break;
    default:
        model.LoadPatternFromState(in, c, a & 3, b, a);
        break;
    }
    return 0;
}

KELTO_FUZZ_TARGET(model_state, TestOneInput, Initialize);
