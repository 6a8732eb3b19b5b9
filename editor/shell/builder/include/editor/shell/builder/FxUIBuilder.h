#pragma once

// The skin builder of one effect of one track: parameter names are the effect's own ("Rate",
// "dry_wet", or "multi-param2" + name for the effect's second block) and resolve to that
// slot's ids; the controllers take the effect's own descriptions (its parameter file, read at
// construction), or the default one where it has none. Message thread only.

#include "editor/shell/builder/KeltoUIBuilder.h"

#include "model/ParameterDescription.h"

#include <map>

namespace Morvane::Kelto {

class FxUIBuilder : public KeltoUIBuilder
{
public:
    // track: 0-15 the instruments' effects, 16-18 the further effect tracks; slot 0 or 1;
    // type the effect's module kind. A type without a parameter file, or a file not found,
    // leaves every description the default one.
    FxUIBuilder(TQGuiInterface& gui, SmartComponent* root, int track, int slot, int type);
    ~FxUIBuilder() override;

    std::unique_ptr<JuceMorvaneLib::IParameterController>
    CreateParameterController(ParamId parameterId, SmartComponent* owner,
                              JuceMorvaneLib::DeclarativeUI::IViewControlled* view) override;
    // The id of the effect parameter the name gives, ParamId() when the effect has no such
    // parameter or the track no second block. Exactly "multi-param" throws CException naming
    // the node.
    ParamId GetParameterIdFromString(const std::string& title, const std::string& name, bool& internal) override;

    int GetTrack() const { return m_track; }
    int GetSlot() const { return m_slot; }
    int GetEffectType() const { return m_type; }
    const std::map<ParamId, ParameterDescription>& GetDescriptions() const { return m_descriptions; }

private:
    int m_track;
    int m_slot;
    int m_type;
    std::map<ParamId, ParameterDescription> m_descriptions;
};

} // namespace Morvane::Kelto
