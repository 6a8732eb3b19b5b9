#pragma once

// MIDI packets of one block into what a VST3 guest takes: notes and poly pressure become
// events of the input event list; controllers, channel aftertouch and pitch bend points of
// the parameters the guest maps them to; program changes values of the channel's
// program-change parameter for the processor. Every value set also goes to the controller
// update ring, from which the edit controller learns it. Runs on the audio thread; keeps no
// state and allocates nothing.

#include "quillax/vst3/ControllerUpdateRing.h"
#include "quillax/vst3/MidiTables.h"

#include "platform/aax/AAX_BinaryInterface.h"
#include "platform/vst3host/ParameterChangeTransfer.h"
#include "platform/vst3host/Vst3Kit.h"

#include <cstdint>

namespace Morvane::Quillax {

class CHandleMidi
{
public:
    // Where one block's MIDI goes; any of them may be absent.
    struct Targets
    {
        const MidiTables* tables = nullptr;
        Vst3::SbVst::IEventList* events = nullptr;
        Vst3::SbVst::IParameterChanges* changes = nullptr;
        Vst3::ParameterChangeTransfer* toProcessor = nullptr;  // program changes
        ControllerUpdateRing* controllerUpdates = nullptr;
    };

    static void PushInputMidiEvents(Aax::AAX_IMIDINode* node, const Targets& targets);
    // One packet (the block's packets in order are what PushInputMidiEvents gives here).
    static void PushPacket(const Aax::AAX_CMidiPacket& packet, const Targets& targets);
};

} // namespace Morvane::Quillax
