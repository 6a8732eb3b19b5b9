#include "ui/testing/TestSkinBuilder.h"

#include "ui/skin/ParametersAttributes.h"
#include "ui/testing/RecordingControllers.h"

namespace Morvane::Testing {

TestSkinBuilder::TestSkinBuilder(SmartComponent* root,
                                 JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator& generator,
                                 JuceMorvaneLib::IMidiAssignmentManager* midiManager,
                                 JuceMorvaneLib::IPresetManager* presetManager)
    : UIBuilder(presetManager, midiManager, root), m_generator(generator)
{
}

std::unique_ptr<JuceMorvaneLib::IParameterController>
TestSkinBuilder::CreateParameterController(int parameterId, SmartComponent* owner,
                                           JuceMorvaneLib::DeclarativeUI::IViewControlled* view)
{
    return m_generator.CreateParameterController(parameterId, owner, view);
}

std::unique_ptr<TestSkinBuilder::SmartComponent> TestSkinBuilder::CreateComponent(XmlNode* node,
                                                                                   const std::string& title)
{
    if (std::string(node->name()) != "test-view")
        return nullptr;
    const auto parameters = JuceMorvaneLib::DeclarativeUI::ReadMultiParametersAttributes(node, title, GetContext());
    std::vector<int> ids = parameters.ids;
    if (ids.empty() && parameters.id >= 0)
        ids.push_back(parameters.id);
    return std::make_unique<RecordingView>(title, this, ids);
}

unsigned TestSkinBuilder::GetParameterIdFromString(const std::string& title, const std::string& name, bool& internal)
{
    if (m_names)
        if (const unsigned id = m_names(name); id != static_cast<unsigned>(-1))
            return id;
    return UIBuilder::GetParameterIdFromString(title, name, internal);
}

} // namespace Morvane::Testing
