#pragma once

// The editor's edits and commands, behind the UI event manager's entry points of the same
// names (ZRKUIEventManager.h says what each does): module words, modules, connections by
// their ends or keys, pads as MIDI, sample-path lists, short requests and the browser's
// filter presets. Each changes the model first, then posts its command into the kernel's
// editor-command queue through the proxy's builders; a full queue drops the command, nothing
// waits for the kernel except PlayPad's 10 ms between note-on and note-off. Message thread
// only.

#include "interface/ParameterIds.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Morvane {
class MorvanePreset;
}

namespace Morvane::Kelto {

class AudioKernelProxy;
class ZRKKernelGlobals;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;
enum class ShortRequest : std::uint8_t;

class EditorCommands
{
public:
    // What the edits need of the UI event manager they belong to.
    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual ZRKPresetChunkManager& Model() = 0;
        virtual AudioKernelProxy& KernelProxy() = 0;
        // The browser's filter manager.
        virtual ZRKPresetFilterManager& Browser() = 0;
        // The kernel's globals the module setters run with (null before a kernel).
        virtual ZRKKernelGlobals* SetterContext() = 0;
        virtual float GetParameter(ParamId id) = 0;
        // One module of a program (0 the project) in the kernel's form, as a transfer sends
        // it; empty when the model holds none.
        virtual std::vector<std::uint8_t> BuildModuleState(int program, int programKind, int kind, int instance) = 0;
    };

    explicit EditorCommands(Owner& owner) : m_owner(owner) {}
    EditorCommands(const EditorCommands&) = delete;
    EditorCommands& operator=(const EditorCommands&) = delete;

    bool PostShortRequest(ShortRequest kind, int a, int b);

    // Module words and modules.
    bool SetModuleParameter(int instrument, int slot, int parameter, std::int16_t value, bool post);
    bool SetEffectParameter(int instrument, int effect, int parameter, std::int16_t value);
    // The slot's module state from the model (program 0 the project, 1-16) into the kernel,
    // as a load (command 71) or as a raw copy (72). False when the slot holds no module or a
    // chunk was dropped.
    bool SendModuleState(int program, int slot, bool asLoad);
    // A module state built elsewhere, cut into chunks of 128 words.
    bool PostModuleState(int program, int programKind, int kind, int instance, std::span<const std::uint8_t> state,
                         bool asLoad);
    int AddModule(int instrument, int slot, int placement, int x, int y);
    bool RemoveModule(int instrument, int slot);

    // Pads as MIDI.
    bool PadNoteOn(int pad);
    void PlayPad(int pad);
    bool SendPadAftertouch(int pad, int pressure);
    void TriggerPad(int pad, int velocity);
    void ReleasePad(int pad, int velocity);

    void SwapAllSamplePathLists();
    void SwapSamplePathList(int program);

    // Connections.
    int AddConnection(int instrument, int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput);
    int RemoveConnection(int instrument, int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput);
    bool SetConnectionAmount(int instrument, std::uint32_t key, std::int16_t amount);
    bool SetConnectionMode(int instrument, std::uint32_t key, int mode);
    int GetConnectionAmount(int instrument, std::uint32_t key);
    float GetConnectionAmountNormalised(int instrument, std::uint32_t key);
    int GetConnectionMode(int instrument, std::uint32_t key);

    bool RequestControllerConnection();
    void SetPresetFilterDirty(MorvanePreset* preset);
    bool ApplyFilterPreset(MorvanePreset* preset);

private:
    // The velocity the editor plays pads with.
    std::uint8_t PadVelocity();
    // Each of the program's assignable-control destinations reads its target again.
    void RefreshAssignedValues(int instrument);

    Owner& m_owner;
};

} // namespace Morvane::Kelto
