#pragma once

// What the controller's lamp state and item mappings ask of their processor besides its
// parameters: the processor's lamp entry, its pattern store, whether it refuses controller
// events, and the roller range. The processor implements it beside AudioProcessorInterface;
// SurfaceServicesOf finds it on a processor that has it.
//
// Threads: SendControllerValue comes from the processor's threads and the controller's
// (never waiting on the audio thread); the rest from the MIDI input thread and the
// controller thread.

namespace Morvane {
class AudioProcessorInterface;
}

namespace Morvane::Kelto {

class ZRKPatternRecallInfoReader;

class ControllerSurfaceServices
{
public:
    virtual ~ControllerSurfaceServices() = default;

    // Queues (element, value) for the controller's lamps. With post the editor's picture of
    // the controller follows; with wake the controller thread wakes (never from the audio
    // thread).
    virtual void SendControllerValue(int element, int value, bool post, bool wake) = 0;
    // The steps the step lamps show and held steps edit (null: none).
    virtual ZRKPatternRecallInfoReader* GetPatternStore() = 0;
    // True while controller events are refused (a WAV render runs).
    virtual bool AreControllerEventsBlocked() = 0;
    // The roller's range on the touch strip: 1 or 3.
    virtual int GetControllerLedMode() = 0;
    // A parameter's name and value went onto the controller's display (the controller
    // thread): the display's message time starts now.
    virtual void OnParameterDisplayed() = 0;
};

// The services of a processor that has them, else null.
ControllerSurfaceServices* SurfaceServicesOf(AudioProcessorInterface* processor);

} // namespace Morvane::Kelto
