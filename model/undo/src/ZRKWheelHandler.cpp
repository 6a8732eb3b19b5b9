/*
 * Listens to the MIDI manager's parameters from construction to destruction, so the manager must
 * outlive it.
 */
#include "model/undo/ZRKWheelHandler.h"

namespace Morvane::Kelto {

ZRKWheelHandler::ZRKWheelHandler(MorvaneMidiManagerInterface& midi) : m_midi(midi)
{
    m_midi.AddParameterListener(this);
}

ZRKWheelHandler::~ZRKWheelHandler()
{
    m_midi.RemoveParameterListener(this);
}

} // namespace Morvane::Kelto
