/*
 * Resolves skin parameter names against the module at one voice slot; everything else about the
 * build is inherited from KeltoUIBuilder.
 */
#include "editor/shell/builder/ModularUIBuilder.h"

#include "model/ParameterMaps.h"

namespace Morvane::Kelto {

ModularUIBuilder::ModularUIBuilder(TQGuiInterface& gui, SmartComponent* root, int slot)
    : KeltoUIBuilder(gui, root), m_slot(slot)
{
}

ParamId ModularUIBuilder::GetParameterIdFromString(const std::string&, const std::string& name, bool&)
{
    return ParamId{GetModuleParameterId(m_slot, name)};
}

} // namespace Morvane::Kelto
