#pragma once

// Ties parameters together without showing anything: bound as a view with no widget to an
// ordered list of parameters, it writes the others whenever one changes. "notified": every
// active parameter takes the changed value; "increasing": the values stay non-decreasing
// along the list. The slot "Parameter_NotifyIdx" (index, active) switches one parameter in or
// out of the link. A skin action ("view_linked"). Message thread only.

#include "ui/skin/BuildContext.h"
#include "ui/skin/IViewControlled.h"
#include "ui/skin/LinkSuspension.h"
#include "ui/skin/SignalsSlots.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

enum LinkMode : int
{
    kLinkNotified = 0,
    kLinkIncreasing = 1,
};

class ViewLinked : public ISmartComponentListener, public IViewControlled, public Slots
{
public:
    // The node's "multi-param" or "multiple_params" ids (a plain "param" gives a link over no
    // parameter, which writes nothing) and "mode" ("notified" when absent). Any other mode
    // throws CException "Unknown mode " + text + " for ViewLinked".
    static std::unique_ptr<ViewLinked> Create(XmlNode* node, const std::string& title, ILinkSuspension* presetManager,
                                              const UIBuildContext& context);

    // Every parameter starts active. The preset manager (may be null) is asked before each
    // propagation whether the link is suspended.
    ViewLinked(const std::string& name, ILinkSuspension* presetManager, IParameterControllerGenerator* generator,
               const std::vector<ParamId>& parameterIds, int mode);

    // Propagates a change of a linked parameter; the writes it makes start no second
    // propagation.
    void UpdateFromParameter(ParamId parameterId) override;

    void onSmartComponentClicked(SmartComponent*, const juce::MouseEvent&) override {}

    int GetMode() const { return m_mode; }
    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
    ILinkSuspension* m_presetManager;
    bool m_updating = false;
    int m_mode;
};

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
