#pragma once

// The skin builder of one module of a modular instrument: parameter names are the module
// kind's own ("Coarse") and resolve to the ids of the module at its voice slot. Controllers,
// widgets and look are the product builder's. Message thread only.

#include "editor/shell/builder/KeltoUIBuilder.h"

namespace Morvane::Kelto {

class ModularUIBuilder : public KeltoUIBuilder
{
public:
    // slot: the module's voice slot (as GetModuleParameterId takes it).
    ModularUIBuilder(TQGuiInterface& gui, SmartComponent* root, int slot);

    // The id of the named parameter of the module, ParamId() when its kind has none.
    ParamId GetParameterIdFromString(const std::string& title, const std::string& name, bool& internal) override;

    int GetSlot() const { return m_slot; }

private:
    int m_slot;
};

} // namespace Morvane::Kelto
