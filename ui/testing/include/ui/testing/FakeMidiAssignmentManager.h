#pragma once

// A MIDI assignment manager for widget tests, standing in for the product's: a real
// configuration store (learn, unlearn and lookups work as shipped) whose questions answer as
// the test sets them: the geometry check (and the geometry asked), whether learning is shown,
// the learn-mode and assignment-notice parameters, and the parameter names (a set name, else
// "Param <id>"). Controller 128 is aftertouch and 129 pitch-bend, as on the product.

#include "ui/skin/IMidiAssignmentManager.h"

#include <map>
#include <string>
#include <utility>

namespace Morvane::Testing {

class StubMidiAssignmentManager : public JuceMorvaneLib::IMidiAssignmentManager
{
public:
    bool CheckConfigDimensions(int channels, int controllersPerChannel) override
    {
        asked = { channels, controllersPerChannel };
        return accept;
    }
    bool IsAftertouch(int controller) override { return controller == 128; }
    bool IsPitchBend(int controller) override { return controller == 129; }
    bool IsLearning() const override { return learning; }
    JuceMorvaneLib::ParamId GetLearnModeParamId() override { return JuceMorvaneLib::ParamId{learnModeParamId}; }
    JuceMorvaneLib::ParamId GetAssignmentNotifierParamId() override
    {
        return JuceMorvaneLib::ParamId{notifierParamId};
    }
    std::string GetParamName(JuceMorvaneLib::ParamId parameterId) override
    {
        const auto named = names.find(parameterId);
        return named != names.end() ? named->second : "Param " + std::to_string(parameterId);
    }

    bool accept = true;
    bool learning = false;
    int learnModeParamId = -1;
    int notifierParamId = -1;
    std::map<int, std::string> names;
    std::pair<int, int> asked { 0, 0 };
};

} // namespace Morvane::Testing
