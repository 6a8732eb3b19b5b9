#pragma once

// The MIDI-learn manager the product's skin builders hand to the UI library: the product learns
// through its own CC bubble, so this one assigns nothing. Its configuration store stays empty
// (the current configuration is the all-zero table of 16 x 130 controllers); it accepts the
// builder's geometry check. One per process, made on first use.

#include "ui/skin/IMidiAssignmentManager.h"

#include "base/core/Singleton.h"

namespace Morvane::Kelto {

class DummyMidiAssignmentManager : public JuceMorvaneLib::IMidiAssignmentManager,
                                   public CSingleton<DummyMidiAssignmentManager>
{
public:
    bool IsAftertouch(int) override { return false; }
    bool IsPitchBend(int) override { return false; }
    bool CheckConfigDimensions(int, int) override { return true; }
    bool IsLearning() const override { return false; }
    ParamId GetLearnModeParamId() override { return ParamId(); }
    ParamId GetAssignmentNotifierParamId() override { return ParamId(); }
    std::string GetParamName(ParamId) override { return {}; }
};

} // namespace Morvane::Kelto
