/*
 * Binds one effect's widgets to that effect's own ids and descriptions. The constructor reads the
 * parameter file once into a map keyed by plug-in id; later, name lookup turns skin names into ids
 * and controller creation looks those ids up in the map. Constructor and lookup both form an id as
 * block base plus parameter index, so first-block names meet their descriptions.
 */
#include "editor/shell/builder/FxUIBuilder.h"

#include "model/FxSlotCatalogue.h"
#include "model/LoadParameterUtil.h"
#include "model/ParameterMaps.h"

#include "base/core/Exception.h"
#include "base/core/Resources.h"

#include <string_view>

namespace Morvane::Kelto {

using namespace JuceMorvaneLib;
using namespace JuceMorvaneLib::DeclarativeUI;

namespace {

constexpr std::string_view kMultiParamPrefix = "multi-param";

} // namespace

FxUIBuilder::FxUIBuilder(TQGuiInterface& gui, SmartComponent* root, int track, int slot, int type)
    : KeltoUIBuilder(gui, root), m_track(track), m_slot(slot), m_type(type)
{
    const char* fileName = GetFxParameterFileName(type);
    const int base = GetFxParameterBaseIndex(track, slot, true);
    std::string path;
    if (fileName == nullptr || base < 0 || !Resources::GetInstance()->FindFile(fileName, path, false))
        return;
    std::map<int, ParameterDescription> read;
    // A broken file leaves what was read before the fault (usually nothing): the rest stays
    // the default description.
    LoadParameterUtil::LoadXML(path, read, [type](const std::string& name) { return GetFxParameterIndex(type, name); });
    for (auto& [index, description] : read)
    {
        // The file is read into indices relative to the effect; adding the base makes them plug-in
        // ids, so with base 200 index 3 is stored under 203.
        description.id = base + index;
        m_descriptions.insert_or_assign(ParamId{base + index}, std::move(description));
    }
}

FxUIBuilder::~FxUIBuilder() = default;

std::unique_ptr<IParameterController> FxUIBuilder::CreateParameterController(ParamId parameterId, SmartComponent*,
                                                                             IViewControlled* view)
{
    // An id outside the map, for instance because no file was read, gets a default description.
    const auto found = m_descriptions.find(parameterId);
    return std::make_unique<KeltoParameterController>(
        GetGui(), parameterId, view, found != m_descriptions.end() ? found->second : ParameterDescription());
}

ParamId FxUIBuilder::GetParameterIdFromString(const std::string& title, const std::string& name, bool&)
{
    std::string_view effectName = name;
    bool secondBlock = false;
    if (effectName.starts_with(kMultiParamPrefix))
    {
        if (effectName.size() == kMultiParamPrefix.size())
            throw CException("Effect parameter name missing after multi-param on node " + title, __FILE__, __LINE__);
        // The character after the prefix selects the block: "multi-param2dry_wet" gives the second
        // block and "dry_wet", while any other character there is dropped as well and keeps the
        // first block.
        secondBlock = effectName[kMultiParamPrefix.size()] == '2';
        effectName.remove_prefix(kMultiParamPrefix.size() + 1);
        if (secondBlock && m_track >= 16)
            return ParamId();
    }
    const int base = secondBlock ? GetFxInternalParameterBaseIndex(m_track, m_slot)
                                 : GetFxParameterBaseIndex(m_track, m_slot, true);
    const int index = GetFxParameterIndex(m_type, effectName);
    // Either negative value has to stop here, since the sum of the two could still look like a
    // valid id.
    if (base < 0 || index < 0)
        return ParamId();
    return ParamId{base + index};
}

} // namespace Morvane::Kelto
