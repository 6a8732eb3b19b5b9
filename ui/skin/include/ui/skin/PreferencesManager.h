#pragma once

// Applies the editor's user preferences to a built view: whether show and hide animations play
// ("show-animation") and whether parameter tooltips show ("show-tooltip"). Each preference is
// a parameter; the manager is a view bound to them and switches the view's animations or its
// parameter tooltip manager when one changes. It keeps no value of its own; building it
// applies nothing. A shared component of a skin ("preferences"), owned by the builder. Also
// the conversions between normalised values and 7-bit MIDI values. Message thread only.

#include "ui/skin/BuildContext.h"
#include "ui/skin/IViewControlled.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

enum PreferenceKind : int
{
    kPreferenceShowAnimation = 0,
    kPreferenceShowTooltip = 1,
};

class PreferencesManager : public IViewControlled
{
public:
    // Children "show-animation" and "show-tooltip", each with its parameter (a kind given
    // twice keeps the last). Any other child throws CException "preferences - Node not
    // existing " + name; a child without parameter "No parameter attribute for node " + title.
    // No child: a manager over no parameter, which does nothing.
    static std::unique_ptr<PreferencesManager> Create(XmlNode* node, const std::string& title,
                                                      UIBuildContext& context);

    PreferencesManager(const std::map<int, ParamId>& preferenceIds, UIBuildContext* context);

    // Applies the changed preference to the context's animations or parameter tooltips.
    void UpdateFromParameter(ParamId parameterId) override;

    const std::map<int, ParamId>& GetPreferenceIds() const { return m_preferenceIds; }

private:
    static std::vector<ParamId> IdsInKindOrder(const std::map<int, ParamId>& preferenceIds);

    std::map<int, ParamId> m_preferenceIds;
    UIBuildContext* m_context;
};

// x * 127 rounded half away from zero.
int NormalizedToMidiValue(float value);
// The low 8 bits of v divided by 127 (values above 127 give more than 1).
float MidiValueToNormalized(int value);

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
