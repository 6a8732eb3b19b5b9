/*
 * Reads the learn targets for MIDI learn, each getter opening its own read scope and returning
 * plain values that outlive it.
 */
#include "base/midi/MidiMappingTables.h"

namespace Morvane {

int MidiMappingTables::GetControllerLearnTarget() const
{
    ReadScope copy(*this);
    return copy->controllerLearnTarget;
}

int MidiMappingTables::GetNoteLearnTarget() const
{
    ReadScope copy(*this);
    return copy->noteLearnTarget;
}

MidiLearnState MidiMappingTables::GetControllerLearn() const
{
    ReadScope copy(*this);
    // Both fields come from one scope, so the request number belongs to this target.
    return { copy->controllerLearnTarget, copy->controllerLearnRequest };
}

MidiLearnState MidiMappingTables::GetNoteLearn() const
{
    ReadScope copy(*this);
    return { copy->noteLearnTarget, copy->noteLearnRequest };
}

} // namespace Morvane
