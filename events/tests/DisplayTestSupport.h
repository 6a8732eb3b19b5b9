#pragma once

// A model with its parameter handler, the kernel context and a display state linked to them,
// as the processor builds them, for the translation and text tests; and a sample editor that
// records the field edits it is handed.

#include "engine/product/ParameterTranslation.h"
#include "engine/product/SampleEditorListener.h"
#include "events/display/ValueDisplayState.h"

#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/product/ZRKKernelGlobals.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "testing/TestEnvironment.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace Morvane::Kelto {

// Pops every editor command queued so far: (code, byte 1) each; the last one popped is left
// in `last`.
inline std::vector<std::pair<int, int>> TakeEditorCommands(AudioKernelProxy& proxy, KernelMessage& last)
{
    std::vector<std::pair<int, int>> commands;
    KernelMessage message;
    while (proxy.PopUiMessage(message))
    {
        const auto header = static_cast<std::uint32_t>(message.words[1]);
        commands.push_back({ static_cast<int>(header & 0x7F), static_cast<int>((header >> 8) & 0xFF) });
        last = message;
    }
    return commands;
}

struct RecordedFieldEdit
{
    int type = 0;
    SampleInstrumentItem item;
    int index = 0;
    ModuleFieldValue value;
};

class RecordingSampleEditor : public SampleEditorListener
{
public:
    void SetSampleInstrumentItemValue(int type, const SampleInstrumentItem& item, int index,
                                      ModuleFieldValue& value) override
    {
        edits.push_back({type, item, index, value});
    }

    std::vector<RecordedFieldEdit> edits;
};

struct TranslationResult
{
    ModuleParamWrites writes;
    int entry = 0;
    float display = 0.0f;
    int unit = 0;
};

class DisplayFixture
{
public:
    DisplayFixture()
    {
        state->SetModelLink(model.get(), handler.get());
        state->SetModelEditSink(&editor);
        // The master filter type the filter ids follow.
        handler->SetParameter(ParamId::MasterFilterType, 0.0f);
    }

    TranslationResult Translate(int id, float value, unsigned effects = kTranslationAllEffects)
    {
        TranslationResult r;
        ResetModuleParamWrites(r.writes);
        MapParameterToModuleWrites(*state, ParameterChange{ParamId{id}, value}, r.writes, r.entry,
                                   r.display, r.unit, effects);
        return r;
    }

    // The stored record of a slot of program p (1-16), writable.
    std::int16_t* Record(int program, int slot, int* lengthWords = nullptr)
    {
        int length = 0;
        std::int16_t* record = model->GetProgramPreset(program)->GetRecord(slot, &length);
        if (lengthWords != nullptr)
            *lengthWords = length;
        return record;
    }

    // Writes destination d of macro knob g of program p.
    void SetKnobAssignment(int program, int knob, int destination, const KnobAssignment& assignment)
    {
        auto* bytes = reinterpret_cast<std::uint8_t*>(Record(program, 56));
        std::memcpy(bytes + kKnobAssignmentFirstByte + kKnobAssignmentKnobBytes * knob +
                        KnobAssignment::kBytes * destination,
                    assignment.words, KnobAssignment::kBytes);
    }

    // The effect kind of an effect slot record: byte 23 (the embedded record's kind byte).
    static void SetEffectKind(std::int16_t* record, int kind)
    {
        reinterpret_cast<std::uint8_t*>(record)[23] = static_cast<std::uint8_t>(kind);
    }

    void SetEveryEffectKind(int kind)
    {
        for (int program = 1; program <= 16; ++program)
            for (int b = 0; b < 2; ++b)
                SetEffectKind(model->GetProgramPreset(program)->GetFxSlotRecord(b), kind);
        for (int slot = 1294; slot <= 1297; ++slot)
            SetEffectKind(model->GetProject().GetRecord(slot), kind);
    }

    Morvane::Testing::ScopedTempFolder folder{"kelto-display"};
    std::unique_ptr<ZRKParameterHandler> handler =
        std::make_unique<ZRKParameterHandler>(0, juce::File(juce::String((folder.Path() / "p.prefs").string())));
    std::unique_ptr<ZRKPresetChunkManager> model = std::make_unique<ZRKPresetChunkManager>(handler.get());
    std::unique_ptr<ZRKKernelGlobals> kernel = std::make_unique<ZRKKernelGlobals>();
    std::unique_ptr<ValueDisplayState> state = std::make_unique<ValueDisplayState>(kernel.get());
    RecordingSampleEditor editor;
};

// A current project whose instrument 1 is a "Bass Drum", given to the handler for the
// parameter names it reads; taken back on destruction.
class NamedProject
{
public:
    explicit NamedProject(ZRKParameterHandler& handler)
        : m_handler(handler)
    {
        m_preset.SetInstrumentAttribute(0, "Drum", "Bass Drum", false);
        m_manager.SetCurrentPresetPtr(&m_preset);
        m_handler.SetFilterManager(&m_manager);
    }
    ~NamedProject() { m_handler.SetFilterManager(nullptr); }

    NamedProject(const NamedProject&) = delete;
    NamedProject& operator=(const NamedProject&) = delete;

private:
    ZRKParameterHandler& m_handler;
    juce::ScopedJuceInitialiser_GUI m_juce;
    ZRKPresetFilterManager m_manager;
    ZRKPreset m_preset{nullptr, juce::File(), "ZRKProject"};
};

} // namespace Morvane::Kelto
