/*
 * Links a group of parameters so that a change of one is carried over to others. Create reads the
 * parameter ids and the link mode from the skin, the constructor registers a slot through which a
 * signal can switch single members on and off, and UpdateFromParameter does the copying. Its
 * writes can lead back to itself, so the m_updating flag marks a propagation in progress and
 * further calls return at once.
 */
#include "ui/skin/ViewLinked.h"

#include "ui/skin/ParametersAttributes.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kLinkedLog = "gui";

// Clears the flag however the propagation ends.
class UpdatingScope
{
public:
    // The destructor always sets the flag to false and does not restore an earlier value, so
    // scopes on one flag must not be nested. UpdateFromParameter ensures this by returning first
    // when the flag is set.
    explicit UpdatingScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~UpdatingScope() { m_flag = false; }
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
    bool& m_flag;
};

} // namespace

std::unique_ptr<ViewLinked> ViewLinked::Create(XmlNode* node, const std::string& title, ILinkSuspension* presetManager,
                                               const UIBuildContext& context)
{
    const ParametersAttributes parameters = ReadMultiParametersAttributes(node, title, context);
    // Without a "mode" attribute the link is "notified"; any other text than the two known ones
    // throws.
    int mode = kLinkNotified;
    if (const XmlAttribute* modeAttribute = node->first_attribute("mode"))
    {
        const std::string text = AttributeValue(modeAttribute);
        if (text == "notified")
            mode = kLinkNotified;
        else if (text == "increasing")
            mode = kLinkIncreasing;
        else
            throw CException("Unknown mode " + text + " for ViewLinked", __FILE__, __LINE__);
    }
    return std::make_unique<ViewLinked>(title, presetManager, context.controllerGenerator, parameters.ids, mode);
}

ViewLinked::ViewLinked(const std::string& name, ILinkSuspension* presetManager,
                       IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds, int mode)
    : ISmartComponentListener(name), IViewControlled(generator, parameterIds, nullptr, EmptyListAccepted {}),
      m_name(name), m_presetManager(presetManager), m_mode(mode)
{
    // The slot takes the member's position in the group, not its parameter id.
    RegisterSlot<void(int, int)>("Parameter_NotifyIdx", kSignalIntInt,
                                 [this](int index, int active) { SetParameterActive(index, active); });
    // Every member starts active, so the link works before any signal arrives.
    for (std::size_t i = 0; i < GetParameterCount(); ++i)
        SetParameterActive(static_cast<int>(i), 1);
}

void ViewLinked::UpdateFromParameter(ParamId parameterId)
{
    if (m_updating)
        return;
    // A suspended parameter is left out before anything is written. Without a preset manager,
    // links are never suspended.
    if (m_presetManager != nullptr && m_presetManager->IsParameterLinkSuspended(parameterId))
        return;
    const UpdatingScope updating(m_updating);
    const int index = GetIndexOfParamId(parameterId);
    MORVANE_LOG(kLinkedLog, kLogInfo, "Update view for param ", parameterId.value, ", (idx:", index, ") on component ",
                m_name);
    if (!IsParameterActive(index))
        return;
    const float value = GetParameterController(parameterId)->GetValue();
    const int count = static_cast<int>(GetParameterCount());
    for (int i = 0; i < count; ++i)
    {
        const ParamId id = GetParamIdAtIndex(i);
        const float current = GetParameterController(id)->GetValue();
        bool write = false;
        // "Notified" copies the value to the other active members. The other mode keeps values
        // from falling as the index rises: with 0.2, 0.5, 0.8, raising the first to 0.6 lifts the
        // second to 0.6 and leaves 0.8, while lowering the last to 0.3 pulls the second down to
        // 0.3 and leaves 0.2.
        if (m_mode == kLinkNotified)
            write = i != index && IsParameterActive(i) && current != value;
        else
            write = (i > index && current < value) || (i < index && current > value);
        if (write)
            SetValueOf(id, value, true);
    }
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
