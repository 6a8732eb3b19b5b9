/*
 * Supplies a googletest fixture whose constructor writes the panels' skins into a scoped resources
 * folder and wires the recording GUI to the model. A test then calls BuildProgram to fill an
 * instrument's program, and may aim knob table entries at its parameters or cables with
 * AssignModule and AssignCable, which both start from TableEntry. The static lookups turn a module
 * kind and a pin type into the pin numbers these calls need. The helpers check with ASSERT macros,
 * which end only the helper itself, so a test that depends on them has to check for a fatal
 * failure before going on.
 */
#pragma once

// What the canvas and main panel tests share: a model with a real UI event manager, a GUI
// interface recording writes and GUI messages (and giving the model's display state), the
// module panels' skins, a scripted modal runner, and a program for instrument 4 with the
// pad, an oscillator, a filter, an envelope, both outputs and four connections.

#include "InstrumentModel.h"

#include "editor/instrument/assign/KnobAssignmentTable.h"
#include "editor/instrument/canvas/GraphEditorPanel.h"
#include "editor/instrument/cables/CableViews.h"
#include "editor/instrument/paths/ModulePathVocabulary.h"
#include "editor/testing/FakeGuiInterface.h"

#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleSlotTable.h"
#include "interface/ParameterIds.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace Morvane::Kelto::Testing {

class RecordingGui : public ::Morvane::Testing::FakeGuiInterface
{
public:
    struct Sent
    {
        int kind;
        bool now;
        std::vector<std::int32_t> ints;
    };

    void SendGuiMessage(int kind, std::unique_ptr<TQGuiMessage> message, bool now) override
    {
        // The message is destroyed when this call returns, so its ints are copied out here. A null
        // message is still recorded, with an empty list.
        sent.push_back({kind, now, message != nullptr ? message->m_ints : std::vector<std::int32_t>{}});
    }
    ValueDisplayState* GetValueDisplayState() override { return state; }
    ZRKUIEventManager* GetUIEventManager() override { return events; }

    // Counts over the whole recording, whatever the now flag. Nothing here empties the list, so to
    // count only later messages a test compares with an earlier count or clears sent first.
    int SentCount(int kind) const
    {
        int count = 0;
        for (const Sent& s : sent)
            count += s.kind == kind ? 1 : 0;
        return count;
    }

    std::vector<Sent> sent;
    // Neither pointer is owned. Both stay null until the fixture's constructor points them at its
    // model.
    ValueDisplayState* state = nullptr;
    ZRKUIEventManager* events = nullptr;
};

// Reads a file from the source tree in binary mode, so its bytes arrive unchanged. A file that
// can't be opened gives an empty string, not an error.
inline std::string ShippedResource(const std::string& relative)
{
    std::ifstream in(std::filesystem::path(KELTO_SOURCE_DIR) / "resources/GUI" / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CanvasFixture : public ::testing::Test
{
protected:
    static constexpr int kInstrument = 4;
    static constexpr int kPad = 0;
    static constexpr int kOscillator = 1;
    static constexpr int kFilter = 10;
    static constexpr int kEnvelope = 14;
    static constexpr int kOutput1 = 20;
    static constexpr int kOutput2 = 21;
    // BuildProgram does not place these two, so a test that needs one adds it itself. Slot 46 is
    // the last of a path.
    static constexpr int kSampler = 45;
    static constexpr int kRex = 46;

    CanvasFixture()
    {
        for (const char* kind : {"oscillator", "filter", "envelope", "lfo", "mini_mixer", "ring_mod", "bod_shift",
                                 "cv_modulator", "stereo_filter", "karplus_strong", "spring_mass"})
        {
            // Folder and file share the kind's name: "filter" gives modular/filter/filter.xml,
            // read from the source tree and written under the same relative path.
            const std::string relative = std::string("modular/") + kind + "/" + kind + ".xml";
            m_resources.Write("Resources/GUI/" + relative, ShippedResource(relative));
        }
        // The image is 24 by 1560 pixels, the size of 65 square frames of 24 in one strip. Plain
        // grey is enough where only the dimensions matter.
        m_resources.WritePng("Resources/GUI/Images/modular/ModuleDialsFilm.png", 24, 24 * 65, juce::Colours::grey);
        m_gui.state = m_model.state.get();
        m_gui.events = &m_model.events;
        // The pad type parameters are numbered by instrument from PadType1, so this sets the one
        // for instrument 4, the default of BuildProgram.
        m_gui.SetStored(ParamId::PadType1 + kInstrument, 1.0f);
        m_gui.SetStored(ParamId::AlertsEnabled, 1.0f);
    }

    // The program is dereferenced without a null check, so instrument must be one the model has a
    // program for.
    ZRKProgramPreset& Program(int instrument = kInstrument) { return *m_model.model->GetProgramAt(instrument); }

    // The pad, oscillator, filter, envelope and both outputs placed (the envelope without a
    // position), with Osc -> Filter -> Output 1 audio, Env -> Filter modulation and
    // Pad trig -> Env.
    void BuildProgram(int instrument = kInstrument)
    {
        ZRKProgramPreset& program = Program(instrument);
        program.ResetToDefaults(true);
        // Counts up in list order, so the pad gets 0, the oscillator 1 and the second output 5.
        // Reordering the list changes these numbers.
        int placement = 0;
        const std::vector<std::array<int, 3>> modules = {
            {kPad, 30, 600}, {kOscillator, 500, 500}, {kFilter, 1000, 100}, {kEnvelope, -1, -1}, {kOutput1, 1500, 90},
            {kOutput2, 1500, 500}};
        for (const auto& [slot, x, y] : modules)
            ASSERT_EQ(program.AddModule(slot, placement++, x, y), 0) << slot;
        // Inputs are looked up by type, so the wiring doesn't depend on where a kind keeps them. A
        // type the kind lacks gives -1.
        const int filterAudio = FirstInput(GetPathSlotKind(kFilter), CableInput::Audio);
        const int filterModulation = FirstModulation(GetPathSlotKind(kFilter));
        const int outputAudio = FirstInput(GetPathSlotKind(kOutput1), CableInput::Audio);
        const int envelopeTrig = FirstInput(GetPathSlotKind(kEnvelope), CableInput::Trig);
        ASSERT_GE(program.AddConnection(kOscillator, 0, kFilter, filterAudio, 16256, 0, 0), 0);
        ASSERT_GE(program.AddConnection(kFilter, 0, kOutput1, outputAudio, 16256, 0, 0), 0);
        ASSERT_GE(program.AddConnection(kEnvelope, 0, kFilter, filterModulation, 8000, 0, 0), 0);
        // The pad's output is looked up because the trig pin need not be its first, and
        // AddConnection is given the engine's output number, not the pin's.
        ASSERT_GE(program.AddConnection(kPad, OutputOfType(GetPathSlotKind(kPad), CableOutput::Trig), kEnvelope,
                                        envelopeTrig, 16256, 0, 0),
                  0);
    }

    // Destination e of the instrument's knob table aimed at a module's parameter word, or at
    // the cable (source, output) -> (destination, input), over the range low..high.
    void AssignModule(int instrument, int e, int slot, int word, std::int16_t low = 0, std::int16_t high = 16256)
    {
        std::int16_t* entry = TableEntry(instrument, e, kControlModuleParameter, slot, low, high);
        ASSERT_NE(entry, nullptr);
        entry[ControlEntryWords::kWord] = static_cast<std::int16_t>(word);
    }
    // The source module goes into the entry's own kind and instance words through TableEntry, and
    // the destination into separate words. The default range is symmetric around zero, unlike
    // AssignModule's, which starts at 0.
    void AssignCable(int instrument, int e, int source, int output, int destination, int input,
                     std::int16_t low = -16256, std::int16_t high = 16256)
    {
        using namespace ControlEntryWords;
        std::int16_t* entry = TableEntry(instrument, e, kControlConnectionAmount, source, low, high);
        ASSERT_NE(entry, nullptr);
        // A cable has no parameter word, so -1 takes its place.
        entry[kWord] = -1;
        entry[kDestinationProgramKind] = kSectionVoice;
        entry[kDestinationKind] = static_cast<std::int16_t>(GetPathSlotKind(destination));
        entry[kDestinationInstance] = static_cast<std::int16_t>(GetPathSlotInstance(destination));
        entry[kSourceOutput] = static_cast<std::int16_t>(output);
        entry[kDestinationInput] = static_cast<std::int16_t>(input);
    }
    // Fills the words both kinds of target share and returns the entry for the caller to complete,
    // or null when the instrument has no table. The index e is not checked here.
    std::int16_t* TableEntry(int instrument, int e, int kind, int slot, std::int16_t low, std::int16_t high)
    {
        using namespace ControlEntryWords;
        const std::span<std::int16_t> table = KnobAssign::GetTable(m_model.model.get(), instrument);
        if (table.empty())
            return nullptr;
        std::int16_t* entry = KnobAssign::Entry(table, e);
        entry[kTargetKind] = static_cast<std::int16_t>(kind);
        entry[kInstrument] = static_cast<std::int16_t>(instrument + 1);
        entry[kProgramKind] = kSectionVoice;
        // The entry names a module by kind and instance, so the path slot is split into the two.
        entry[kKind] = static_cast<std::int16_t>(GetPathSlotKind(slot));
        entry[kInstance] = static_cast<std::int16_t>(GetPathSlotInstance(slot));
        entry[kRangeStart] = low;
        entry[kRangeEnd] = high;
        return entry;
    }

    // Returns the lowest matching input among those the kind shows, or -1 when there is none.
    static int FirstInput(int kind, int type)
    {
        for (int input = 0; input < getModuleShownInputCount(kind); ++input)
            if (getModuleInputType(kind, input) == type)
                return input;
        return -1;
    }
    static int FirstModulation(int kind)
    {
        // The order of types decides, not the order of inputs: with a medium input at 1 and a fast
        // one at 3, the result is 3.
        for (int type : {CableInput::FastModulation, CableInput::MediumModulation, CableInput::SlowModulation,
                         CableInput::EnvModulation})
            if (const int input = FirstInput(kind, type); input >= 0)
                return input;
        return -1;
    }
    // The engine output of the kind's first output pin of the type.
    static int OutputOfType(int kind, int type)
    {
        for (int pin = 0; pin < getModuleOutputCount(kind); ++pin)
            if (getModuleOutputType(kind, pin) == type)
                return toEngineOutput(kind, pin);
        return -1;
    }

    ::Morvane::Testing::ScopedResourcesFolder m_resources;
    ::Morvane::Testing::ScopedSkinSingletons m_singletons;
    ::Morvane::Testing::ScriptedModalRunner m_runner;
    ::Morvane::Testing::InstrumentModel m_model;
    // Declared after m_model so that it is destroyed first, and its pointers into the model never
    // dangle.
    RecordingGui m_gui;
};

} // namespace Morvane::Kelto::Testing
