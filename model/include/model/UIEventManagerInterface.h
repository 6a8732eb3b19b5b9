#pragma once

// What the model asks of the UI event manager: the parameter values it holds and the jobs it
// runs. The UI event manager implements it; the model holds it only as this interface.

namespace Morvane {
class MorvanePreset;
}

namespace Morvane::Kelto {

class UIEventManagerInterface
{
public:
    virtual ~UIEventManagerInterface() = default;
    virtual float GetParameter(int id) = 0;
    // Starts the save job of the preset: with copySamples its samples are copied beside it;
    // notCurrent tells that the preset is not the current project. Refused (false) while
    // another job runs.
    virtual bool StartPresetSaver(MorvanePreset* preset, bool copySamples, bool notCurrent) = 0;
};

} // namespace Morvane::Kelto
