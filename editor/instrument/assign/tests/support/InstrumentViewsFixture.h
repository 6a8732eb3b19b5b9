#pragma once

// What the instrument views' tests share: a model (parameter handler and chunk manager), a GUI
// interface over fakes, a current project preset in a filter manager, the knob film in a
// private resources folder, parameter controllers that hold values, and a small program for
// instrument 4: Keyboard, Oscillator 1, Filter 1, Envelope 1, Output 1, Sampler and Rex Player,
// with the cables Oscillator -> Filter -> Output, Envelope -> Filter (a modulation input) and
// Keyboard -> Output (a modulation input).

#include "editor/instrument/paths/ModulePathVocabulary.h"
#include "editor/testing/FakeGuiInterface.h"

#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "testing/TestEnvironment.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/ValueControllers.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace Morvane::Kelto::Testing {

constexpr int kKeyboardSlot = 0;
constexpr int kOscillatorSlot = 1;
constexpr int kFilterSlot = 10;
constexpr int kEnvelopeSlot = 14;
constexpr int kOutputSlot = 20;
constexpr int kSamplerSlot = 45;
constexpr int kRexSlot = 46;
constexpr const char* kDialFilm = "Resources/GUI/Images/studio/SmallWhiteDialsFilm.png";

// The first input of the kind whose type is the given one (input numbering), or -1.
inline int FirstInputOfType(int kind, int type)
{
    for (int input = 0; input < getModuleInputCount(kind); ++input)
        if (getModuleInputType(kind, input) == type)
            return input;
    return -1;
}

inline int FirstModulationInput(int kind)
{
    for (int type : { CableInput::FastModulation, CableInput::MediumModulation, CableInput::SlowModulation,
                      CableInput::EnvModulation })
        if (const int input = FirstInputOfType(kind, type); input >= 0)
            return input;
    return -1;
}

class InstrumentViewsFixture : public ::testing::Test
{
protected:
    static constexpr int kInstrument = 4;

    InstrumentViewsFixture()
    {
        // A 65-frame film of 39 x 49 frames: a white dial over a clear bottom, where the
        // captions show.
        juce::Image film(juce::Image::ARGB, 39, 49 * 65, true);
        {
            juce::Graphics g(film);
            g.setColour(juce::Colours::white);
            for (int frame = 0; frame < 65; ++frame)
                g.fillEllipse(4.0f, 49.0f * frame + 2.0f, 31.0f, 31.0f);
        }
        m_resources.WritePng(kDialFilm, film);
        m_preset.SetInstrumentAttribute(0, "Drum", "Bass Drum", false);
        m_filters.SetCurrentPresetPtr(&m_preset);
        BuildProgram();
    }

    ZRKProgramPreset& Program() { return *m_chunks->GetProgramAt(kInstrument); }

    std::int16_t* Table(int* words = nullptr)
    {
        int length = 0;
        std::int16_t* record = Program().GetRecord(56, &length);
        if (words != nullptr)
            *words = length;
        return record;
    }
    // Word w of entry e of the table, read as stored bytes (little-endian).
    std::int16_t EntryWord(int e, int w)
    {
        std::int16_t value = 0;
        std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(Table()) + 8 + 30 * e + 2 * w, sizeof value);
        return value;
    }

    int ConnectionIndex(int source, int output, int target, int input)
    {
        return Program().GetConnectionManager().FindConnection(source, output, 0, target, input);
    }

    const Morvane::Testing::FakeGuiInterface::Write* LastWrite(Morvane::Kelto::ParamId id) const { return m_gui.LastWrite(id); }

    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::ScopedTempFolder m_folder { "kelto-instrument-views" };
    std::unique_ptr<ZRKParameterHandler> m_handler =
        std::make_unique<ZRKParameterHandler>(0, juce::File(juce::String((m_folder.Path() / "p.prefs").string())));
    std::unique_ptr<ZRKPresetChunkManager> m_chunks = std::make_unique<ZRKPresetChunkManager>(m_handler.get());
    ZRKPresetFilterManager m_filters;
    ZRKPreset m_preset { nullptr, juce::File(), "ZRKProject" };
    Morvane::Testing::FakeGuiInterface m_gui;
    Morvane::Testing::ValueControllerGenerator m_controllers;
    int m_filterModulation = -1;
    int m_outputModulation = -1;

private:
    void BuildProgram()
    {
        ZRKProgramPreset& program = Program();
        program.ResetToDefaults(true);
        int placement = 0;
        for (int slot : { kKeyboardSlot, kOscillatorSlot, kFilterSlot, kEnvelopeSlot, kOutputSlot, kSamplerSlot, kRexSlot })
            ASSERT_EQ(program.AddModule(slot, placement++, 10, 10), 0) << slot;
        const int filterAudio = FirstInputOfType(4, CableInput::Audio);
        const int outputAudio = FirstInputOfType(7, CableInput::Audio);
        m_filterModulation = FirstModulationInput(4);
        m_outputModulation = FirstModulationInput(7);
        ASSERT_GE(program.AddConnection(kOscillatorSlot, 0, kFilterSlot, filterAudio, 16256, 0, 0), 0);
        ASSERT_GE(program.AddConnection(kFilterSlot, 0, kOutputSlot, outputAudio, 16256, 0, 0), 0);
        ASSERT_GE(program.AddConnection(kEnvelopeSlot, 0, kFilterSlot, m_filterModulation, 8000, 0, 0), 0);
        ASSERT_GE(program.AddConnection(kKeyboardSlot, 1, kOutputSlot, m_outputModulation, 16256, 0, 0), 0);
    }
};

} // namespace Morvane::Kelto::Testing
