#pragma once

// A GUI interface over a table of parameter values for the editor targets: writes are stored,
// reads of ids never written give 0, messages and alerts go nowhere.

#include "base/messages/TQGuiInterface.h"

#include <map>
#include <memory>

namespace Morvane::Fuzz {

class StoreGui : public TQGuiInterface
{
public:
    void SendGuiMessage(int, std::unique_ptr<TQGuiMessage>, bool) override {}
    void SetParameterValue(Kelto::ParamId id, float value, int) override { values[id] = value; }
    float GetParameterValue(Kelto::ParamId id) override
    {
        const auto found = values.find(id);
        return found != values.end() ? found->second : 0.0f;
    }

    std::map<int, float> values;
};

} // namespace Morvane::Fuzz
