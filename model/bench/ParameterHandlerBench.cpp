// The parameter handler's hot paths: the names of every id of the state's parameter list
// (every state save asks for them all) and single value reads and writes (hosts and the
// kernel call them on the audio thread).

#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/ZRKParameterHandler.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace Morvane::Kelto;

// A handler whose names read a current preset with a category and knob labels on every pad.
class NamedHandler
{
public:
    NamedHandler()
    {
        // mkdtemp replaces the X characters in this buffer in place and returns null on failure,
        // so the folder name is taken only once the folder exists.
        std::string pattern = (std::filesystem::temp_directory_path() / "kelto-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_folder = pattern;
        handler = std::make_unique<ZRKParameterHandler>(0, juce::File(juce::String((m_folder / "p.prefs").string())));
        for (int pad = 0; pad < ZRKPreset::kInstrumentCount; ++pad)
        {
            m_preset.SetInstrumentAttribute(pad, "Drum", "Snare Drum", false);
            for (int knob = 0; knob < 6; ++knob)
                m_preset.SetInstrumentAttribute(pad, "AssignParameter_" + juce::String(knob), "Decay", false);
        }
        m_manager.SetCurrentPresetPtr(&m_preset);
        handler->SetFilterManager(&m_manager);
        // These are ProjectFxType1 to ProjectFxType4. With the per-pad effect types below they are
        // set before a benchmark asks for names.
        for (int id : {834, 835, 836, 837})
            handler->SetParameter(ParamId{id}, 6.0f);
        for (int pad = 0; pad < 16; ++pad)
        {
            handler->SetParameter(ParamId::FirstEffectType1 + pad, 41.0f);
            handler->SetParameter(ParamId::SecondEffectType1 + pad, 2.0f);
        }
    }

    ~NamedHandler()
    {
        // The handler is declared first, so by default it would be destroyed last, after the
        // manager and preset it was wired to. Resetting it here ends it while they and JUCE are
        // still alive, and before its folder is removed.
        handler.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::unique_ptr<ZRKParameterHandler> handler;

private:
    // Declared ahead of the manager and the preset so that JUCE is initialised before they are
    // built; the handler follows later, in the constructor body.
    juce::ScopedJuceInitialiser_GUI m_juce;
    std::filesystem::path m_folder;
    ZRKPresetFilterManager m_manager;
    ZRKPreset m_preset { nullptr, juce::File(), "ZRKProject" };
};

void BM_NamesOfTheStateParameterList(benchmark::State& state)
{
    NamedHandler named;
    char buffer[ZRKParameterHandler::kNameBytes];
    for (auto _ : state)
        for (int id = 0; id < kHostParameterCount; ++id)
        {
            int length = 0;
            named.handler->FormatParameterName(ParamId{id}, buffer, length);
            benchmark::DoNotOptimize(length);
        }
    // One iteration formats the whole list, so the count is multiplied to give a rate per name.
    state.SetItemsProcessed(state.iterations() * kHostParameterCount);
}
BENCHMARK(BM_NamesOfTheStateParameterList)->Unit(benchmark::kMillisecond);

void BM_GetParameter(benchmark::State& state)
{
    NamedHandler named;
    KernelParameterReader& reader = *named.handler;
    int id = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(reader.GetParameter(ParamId{id}));
        // Walks ids 0 to 5399 and wraps, so successive reads touch different parameters.
        id = id == 5399 ? 0 : id + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetParameter);

void BM_SetParameter(benchmark::State& state)
{
    NamedHandler named;
    ZRKParameterHandler& handler = *named.handler;
    int id = 0;
    float value = 0.0f;
    for (auto _ : state)
    {
        handler.SetParameter(ParamId{id}, value);
        id = id == 5399 ? 0 : id + 1;
        // The value returns to 0 after passing 1, about a thousand writes, while the ids need 5400
        // to come round, so an id meets a different value on its next turn.
        value = value > 1.0f ? 0.0f : value + 0.001f;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetParameter);

} // namespace
